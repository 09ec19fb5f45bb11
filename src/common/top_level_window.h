// What the top-level windows of every subsystem share: the Windows message of a native event, and
// the size a window may take.
#pragma once

#include "windows.h"

#include <QByteArray>
#include <QSize>

// The Windows message that a native event handler or filter was given; nullptr for any other
// platform's native events, which reach the same handlers.
const MSG* psWindowsMessage(const QByteArray& eventType, const void* message);

// Sides of a window without a screen to measure against.
constexpr int kMaxWindowSide = 4096;
// A window size that a page or the configuration asks for, each side bounded to the primary
// screen's available area (to kMaxWindowSide without a screen) and at least 1.
QSize boundedWindowSize(const QSize& size);
