// The X display as a desktop's task bar and tray see it, through a connection of the test's own:
// what the window manager keeps for a window, and a stand-in tray host.
#pragma once

#include <QWindow>

#include <xcb/xcb.h>

namespace e2e {

class XDesktop {
public:
    // The window's state for the window manager (ICCCM WM_STATE); Withdrawn when it keeps none.
    enum class State { Withdrawn = 0, Normal = 1, Iconic = 3 };

    XDesktop();
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    bool valid() const { return m_root != 0; }
    State stateOf(WId window) const;
    // Whether the window manager lists the window among its clients (_NET_CLIENT_LIST), where a
    // task bar finds it.
    bool listed(WId window) const;
    // Becomes the screen's tray host (owns its _NET_SYSTEM_TRAY_S<n> selection and says so on the
    // root window) until this object goes; it never shows an icon. False when it could not.
    bool hostTray();

private:
    xcb_atom_t atom(const char* name) const;

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    int m_screen = 0;
    xcb_window_t m_tray = 0;
};

} // namespace e2e
