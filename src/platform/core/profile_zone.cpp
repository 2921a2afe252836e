/*
 * Switches zone recording on or off for the whole process and keeps each thread's name, passing a
 * new name to the sink only while zones are on.
 */
#include "platform/core/profile_zone.h"

namespace gs::profile {

namespace {
thread_local std::string t_threadName;
}

void SetZoneSink(ZoneSink* sink) {
    if (sink) {
        detail::g_sink.store(sink, std::memory_order_release);
        detail::g_zonesOn.store(true, std::memory_order_release);
    } else {
        detail::g_zonesOn.store(false, std::memory_order_release);
        detail::g_sink.store(nullptr, std::memory_order_release);
    }
}

ZoneSink* CurrentZoneSink() { return detail::g_sink.load(std::memory_order_acquire); }

void SetThreadName(const char* name) {
    // A null name becomes "", since a std::string cannot be assigned from a null pointer.
    t_threadName = name ? name : "";
    if (ZoneSink* s = ZonesOn() ? CurrentZoneSink() : nullptr) s->ThreadNamed(t_threadName);
}

const std::string& ThreadName() { return t_threadName; }

}  // namespace gs::profile
