/*
 * Opens the test's own X connection, finds the root window of the display's default screen, and
 * reads what the window manager keeps for a window: its WM_STATE and its place in the root's
 * _NET_CLIENT_LIST. hostTray claims the screen's tray selection with a hidden window and announces
 * it on the root. Each query interns its atom again and waits for the reply. valid() depends on
 * the constructor having found the root.
 */
#include "x_desktop.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace e2e {

XDesktop::XDesktop()
{
    m_c = xcb_connect(nullptr, &m_screen);
    if (xcb_connection_has_error(m_c))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
    // Steps to the screen numbered m_screen; if the list runs out first, m_root stays 0 and
    // valid() is false.
    for (int i = 0; i < m_screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (it.rem)
        m_root = it.data->root;
}

// Closing the connection also lets the server drop the tray window and the selection it owns.
XDesktop::~XDesktop() { xcb_disconnect(m_c); }

xcb_atom_t XDesktop::atom(const char* name) const
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

XDesktop::State XDesktop::stateOf(WId window) const
{
    const xcb_atom_t wmState = atom("WM_STATE");
    xcb_get_property_reply_t* reply
        = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, xcb_window_t(window), wmState, wmState, 0, 2), nullptr);
    State state = State::Withdrawn;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        const uint32_t value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        // Any other value, unknown ones included, reports Withdrawn.
        if (value == uint32_t(State::Normal) || value == uint32_t(State::Iconic))
            state = State(value);
    }
    std::free(reply);
    return state;
}

bool XDesktop::listed(WId window) const
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        m_c, xcb_get_property(m_c, 0, m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096), nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        // The length is in bytes: 12 bytes give 3 windows.
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4 && !found; ++i)
            found = windows[i] == xcb_window_t(window);
    }
    std::free(reply);
    return found;
}

bool XDesktop::hostTray()
{
    if (!valid() || m_tray)
        return false;
    const xcb_atom_t selection = atom(("_NET_SYSTEM_TRAY_S" + std::to_string(m_screen)).c_str());
    m_tray = xcb_generate_id(m_c);
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_tray, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(m_c, m_tray, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner
        = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, selection), nullptr);
    // Setting an owner has no reply, so reading it back shows whether another tray host kept the
    // selection.
    const bool owned = owner && owner->owner == m_tray;
    std::free(owner);
    if (!owned)
        return false;
    // A tray host that starts says so to the clients waiting for one.
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = m_root;
    manager.type = atom("MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = m_tray;
    xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
    xcb_flush(m_c);
    return true;
}

} // namespace e2e
