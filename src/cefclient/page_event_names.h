// The page events by name: the native side sends each as a process message of that name to a
// page's renderer, and the renderer's page bridge hands exactly these names to the functions that
// pages register with setMessageCallback. Senders name their event by Event, so none can send a
// name that the bridge would drop.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

namespace page_events {

enum Event {
    KeyDown,
    MouseMove,
    DevicesChanged,
    MacroItem,
    CurrentPropChanged,
    NavStateChanged,
    OnDeviceData,
    OnBrowserMsg,
    OnSwitchVirtualDevice,
};

// Indexed by Event, in the order in which the bridge compares a name with them.
constexpr const char* kNames[] = {"keyDown",         "mouseMove",          "devicesChanged",
                                  "macroItem",       "currentPropChanged", "navStateChanged",
                                  "onDeviceData",    "onBrowserMsg",       "onSwitchVirtualDevice"};
static_assert(std::size(kNames) == std::size_t(OnSwitchVirtualDevice) + 1, "one name for each event");

constexpr const char* name(Event event) { return kNames[event]; }

// Whether the bridge delivers a message of this name to the page's function (compared exactly).
inline bool isDelivered(const std::string& name)
{
    for (const char* n : kNames) {
        if (name == n)
            return true;
    }
    return false;
}

} // namespace page_events
