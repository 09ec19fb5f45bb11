// The program's side of the seams (common/seams.h) that the main window and the application
// serve: the device code's look-up, the capture loop's host, the browser bridge's host and the
// update dialog's host.
#pragma once

#include "common/seams.h"

#include <memory>

class Window;

// The capture loop's host of window (the main window when null) and the application, as they
// are when it is made.
std::shared_ptr<DeviceFilterHost> windowHost(Window* window = nullptr);

// Registers the look-up, windowHost() as the maker of a filter's default host, the bridge's host
// and the update dialog's host. Each resolves the main window and the application at each call.
// The program calls it as it makes the main window, before the window's first device binding,
// view or dialog exists.
void registerMainWindowSeams();
