// The main window's test hooks: the services and clock its page commands and macro workers use,
// a page file changed in its cache directly, its popups closed at once, and the entries of the
// device hot-key routine that nothing in the program fills.
#pragma once

#include "app/window.h"
#include "app/window_services.h"

#include <memory>

struct WindowTestPeer {
    static void setDeviceServices(Window& window, std::unique_ptr<DeviceServices> services)
    {
        window.setDeviceServices(std::move(services));
    }
    static void setDesktopServices(Window& window, std::unique_ptr<DesktopServices> services)
    {
        window.setDesktopServices(std::move(services));
    }
    static void setMacroClock(Window& window, std::shared_ptr<MacroClock> clock)
    {
        window.setMacroClock(std::move(clock));
    }
    static PageFileCache::Result modifyCachedFile(Window& window, const QString& path, const QString& text)
    {
        return window.modifyCachedFile(path, text);
    }
    static void closePopups(Window& window) { window.closePopups(); }
    static void addHotKeyEntry(Window& window, const QString& deviceId) { window.addHotKeyEntry(deviceId); }
    static void clearHotKeys(Window& window) { window.clearHotKeys(); }
};
