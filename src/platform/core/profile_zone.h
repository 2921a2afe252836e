#pragma once
// Frame-phase zones: the engine's phases (frame, input, updates, routines,
// UI layout, render, audio mix, net, bundle loads, Lua GC) mark where they
// begin and end, so a profiler can show where a frame's time goes.
//
// Off (the default), a zone is one test of a flag: no clock is read, nothing
// is recorded, no call is made. A profiler switches zones on by installing a
// ZoneSink; zones then call it on whichever thread they run (main, I/O,
// audio, workers), so a sink is thread-safe.
//
//   void Renderer::Draw() {
//       GS_ZONE("Render");
//       ...
//       GS_ZONE_ARG("drawCalls", stats.drawCalls);
//   }
//
// Names are string literals (they are kept, not copied). A zone may carry a
// few arguments (integers or text) that are shown with it.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace gs::profile {

class ZoneSink {
public:
    virtual ~ZoneSink() = default;
    virtual void BeginZone(const char* name) = 0;
    virtual void EndZone() = 0;
    // An argument of the innermost zone open on this thread.
    virtual void ZoneArg(const char* key, int64_t value) = 0;
    virtual void ZoneArg(const char* key, std::string_view value) = 0;
    // The calling thread's name changed (SetThreadName).
    virtual void ThreadNamed(const std::string& name) = 0;
};

namespace detail {
inline std::atomic<bool> g_zonesOn{false};
inline std::atomic<ZoneSink*> g_sink{nullptr};
}  // namespace detail

// Whether zones record now.
inline bool ZonesOn() { return detail::g_zonesOn.load(std::memory_order_relaxed); }

// Installs (or, with nullptr, removes) the sink and switches zones on or off
// with it. The sink must live until no thread can still be inside a zone it
// saw begin: profilers keep theirs for the whole process.
void SetZoneSink(ZoneSink* sink);
ZoneSink* CurrentZoneSink();

// Names the calling thread for traces ("main", "I/O", "audio", "worker").
// Cheap and done once per thread; the name is kept whether zones are on or
// not, so a trace started later still names the thread.
void SetThreadName(const char* name);
// The calling thread's name ("" when never named).
const std::string& ThreadName();

class Zone {
public:
    explicit Zone(const char* name) : m_sink(ZonesOn() ? detail::g_sink.load(std::memory_order_acquire) : nullptr) {
        if (m_sink) m_sink->BeginZone(name);
    }
    ~Zone() {
        if (m_sink) m_sink->EndZone();
    }
    bool active() const { return m_sink != nullptr; }
    void Arg(const char* key, int64_t value) const {
        if (m_sink) m_sink->ZoneArg(key, value);
    }
    void Arg(const char* key, std::string_view value) const {
        if (m_sink) m_sink->ZoneArg(key, value);
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    ZoneSink* m_sink;
};

}  // namespace gs::profile

#define GS_ZONE_CAT2(a, b) a##b
#define GS_ZONE_CAT(a, b) GS_ZONE_CAT2(a, b)
// A zone from here to the end of the enclosing block.
#define GS_ZONE(name) ::gs::profile::Zone GS_ZONE_CAT(gsZone_, __LINE__)(name)
// A named zone object, for arguments: GS_ZONE_NAMED(z, "Render"); z.Arg(...).
#define GS_ZONE_NAMED(var, name) ::gs::profile::Zone var(name)
