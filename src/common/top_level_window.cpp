/*
 * Recognises Windows messages by Qt's native event type names and clamps requested window sizes to
 * the primary screen.
 */
#include "common/top_level_window.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

const MSG* psWindowsMessage(const QByteArray& eventType, const void* message)
{
    if (!message || (eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG"))
        return nullptr;
    return static_cast<const MSG*>(message);
}

QSize boundedWindowSize(const QSize& size)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize most = screen ? screen->availableGeometry().size() : QSize(kMaxWindowSide, kMaxWindowSide);
    // qMax(1, …) keeps each upper bound at least 1, as qBound needs; 5000×0 on a 1920×1040 area
    // gives 1920×1.
    return QSize(qBound(1, size.width(), qMax(1, most.width())), qBound(1, size.height(), qMax(1, most.height())));
}
