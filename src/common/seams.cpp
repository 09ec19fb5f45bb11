/*
 * Keeps each registered interface in its own atomic slot. Setters swap the new pointer in with
 * acquire-release ordering and answer the old one. Getters load with acquire ordering, so an
 * object built before it is registered is seen whole on any thread.
 */
#include "common/seams.h"

#include <atomic>

namespace {

std::atomic<DeviceLookup*> g_lookup{nullptr};
std::atomic<DeviceEventSink*> g_sink{nullptr};
std::atomic<DeviceFilterHostMaker> g_filterHostMaker{nullptr};
std::atomic<BridgeHost*> g_bridgeHost{nullptr};
std::atomic<UpdateHost*> g_updateHost{nullptr};

template <typename T>
T replace(std::atomic<T>& slot, T value)
{
    // Reading the old pointer and storing the new one happen as one step, so two setters racing
    // each get back a different predecessor.
    return slot.exchange(value, std::memory_order_acq_rel);
}

template <typename T>
T current(const std::atomic<T>& slot)
{
    return slot.load(std::memory_order_acquire);
}

} // namespace

DeviceLookup* setDeviceLookup(DeviceLookup* lookup) { return replace(g_lookup, lookup); }
DeviceLookup* deviceLookup() { return current(g_lookup); }

DeviceEventSink* setDeviceEventSink(DeviceEventSink* sink) { return replace(g_sink, sink); }
DeviceEventSink* deviceEventSink() { return current(g_sink); }

DeviceFilterHostMaker setDeviceFilterHostMaker(DeviceFilterHostMaker make) { return replace(g_filterHostMaker, make); }
DeviceFilterHostMaker deviceFilterHostMaker() { return current(g_filterHostMaker); }

BridgeHost* setBridgeHost(BridgeHost* host) { return replace(g_bridgeHost, host); }
BridgeHost* bridgeHost() { return current(g_bridgeHost); }

UpdateHost* setUpdateHost(UpdateHost* host) { return replace(g_updateHost, host); }
UpdateHost* updateHost() { return current(g_updateHost); }
