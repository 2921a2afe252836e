#pragma once
// The frame profiler: records the engine's zones (src/platform/core/
// profile_zone.h) from every thread and the samples of LuaJIT's sampling
// profiler, and writes them as a trace in the Chrome trace event format
// (a JSON object with "traceEvents", which Perfetto and chrome://tracing
// open) and as folded stacks ("a;b;c N", the input of flame graph tools).
//
// One profiler serves the process (Profiler::Get()); it is off until
// Start(). While it runs it is the zone sink, so zones cost a clock read and
// an append; stopped, zones are a branch on a flag again.
//
// Besides the trace it keeps, for the last frames, how long each phase of
// the frame took on the main thread (the stats line of the debug console).
#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/profile_zone.h"

namespace gs::devtools {

class Profiler : public profile::ZoneSink {
public:
    static Profiler& Get();

    // Starts from an empty record. `recordTrace` false keeps only the frame
    // statistics (no events are stored). Call on the main thread: it is the
    // thread named "main" in the trace.
    void Start(bool recordTrace = true);
    // Stops recording (the record stays until the next Start) and the Lua
    // sampling with it.
    void Stop();
    bool Running() const { return m_running.load(std::memory_order_relaxed); }
    bool RecordingTrace() const { return m_recordTrace; }
    // Whether the frame records below are kept (Start(false) keeps them; a
    // trace keeps them once asked for, e.g. by the console's stats line).
    void KeepFrameRecords() { m_keepFrames.store(true, std::memory_order_relaxed); }

    // LuaJIT's sampling profiler on `L`'s state, every `intervalMs`
    // milliseconds of CPU time. One state at a time. False (and `error`) when
    // the profiler is not running or the interval is not in [1, 1000].
    bool StartLuaSampling(lua_State* L, int intervalMs, std::string* error = nullptr);
    void StopLuaSampling();
    bool SamplingLua() const { return m_sampledState != nullptr; }

    // The record as a Chrome trace (a JSON object). Zones still open are
    // closed at the time of the call.
    std::string TraceJson() const;
    bool WriteTrace(const std::string& path, std::string& error) const;
    // Folded stacks of the Lua samples, one "frame;frame;frame count" a line,
    // root first, sorted by stack.
    std::string FoldedStacks() const;
    bool WriteFolded(const std::string& path, std::string& error) const;
    // Lua samples taken since Start (the sum of the folded counts).
    uint64_t SampleCount() const;

    // The main thread's phases of one finished frame.
    struct FrameRecord {
        double totalMs = 0;
        std::vector<std::pair<const char*, double>> phasesMs;  // direct children of the frame zone, summed by name
        std::vector<std::pair<const char*, double>> zonesMs;   // every zone inside it, at any depth, summed by name
        // Milliseconds of the zones called `name` in this frame (any depth).
        double ZoneMs(const char* name) const;
    };
    // The last finished frames, oldest first (at most kFramesKept).
    static constexpr size_t kFramesKept = 120;
    std::vector<FrameRecord> RecentFrames() const;

    // The zone every frame is (Engine::Tick).
    static constexpr const char* kFrameZone = "Frame";

    // ZoneSink.
    void BeginZone(const char* name) override;
    void EndZone() override;
    void ZoneArg(const char* key, int64_t value) override;
    void ZoneArg(const char* key, std::string_view value) override;
    void ThreadNamed(const std::string& name) override;

    // The profiler's clock: the time-stamp counter where there is one (a
    // read costs a few nanoseconds), else the steady clock.
    static uint64_t Ticks();

    // One Lua stack of a sample, root first (test and tool use).
    static std::string LuaStackOf(lua_State* L, int maxDepth = 64);

private:
    Profiler() = default;
    // 24 bytes per event; texts (sample names, arguments) live beside.
    struct Event {
        uint64_t tick;     // Ticks() when it happened
        const char* name;  // literal (zones) or nullptr (samples: the name is in the extra)
        int32_t extra;     // index into ThreadBuf::extras, -1 for none
        char ph;           // 'B', 'E', 'i'
    };
    struct Extra {
        std::string name;
        std::string args;  // JSON members without braces ("\"a\":1,\"b\":\"x\"")
    };
    struct Open {
        const char* name;
        uint64_t tick;
        size_t eventIndex;  // SIZE_MAX when not stored
    };
    // Taken by the buffer's own thread for each event and, rarely, by the
    // writer: almost never contended, so a spin on a flag is enough.
    class SpinLock {
    public:
        void lock() {
            while (m_flag.test_and_set(std::memory_order_acquire)) m_flag.wait(true, std::memory_order_relaxed);
        }
        void unlock() {
            m_flag.clear(std::memory_order_release);
            m_flag.notify_one();
        }

    private:
        std::atomic_flag m_flag;
    };
    struct ThreadBuf {
        SpinLock mutex;
        uint64_t tid = 0;
        std::string name;
        uint64_t generation = 0;
        std::vector<Event> events;
        std::vector<Extra> extras;
        std::vector<Open> open;
        // Main thread: phases of the frame in progress.
        std::vector<std::pair<const char*, double>> framePhases;
        std::vector<std::pair<const char*, double>> frameZones;
    };
    ThreadBuf* Buf();
    static Extra& ExtraOf(ThreadBuf& b, size_t eventIndex);
    double ToUs(uint64_t tick) const;
    static void OnLuaSample(void* data, lua_State* L, int samples, int vmstate);
    void AddSample(lua_State* L, int samples, int vmstate);
    static void AppendArg(std::string& args, const char* key, const std::string& jsonValue);

    std::atomic<bool> m_running{false};
    bool m_recordTrace = true;
    std::atomic<bool> m_keepFrames{false};
    uint64_t m_tick0 = 0;
    double m_usPerTick = 0.001;
    std::atomic<uint64_t> m_generation{0};
    std::thread::id m_mainThread;

    mutable std::mutex m_threadsMutex;
    std::vector<std::shared_ptr<ThreadBuf>> m_threads;

    mutable std::mutex m_framesMutex;
    std::deque<FrameRecord> m_frames;

    lua_State* m_sampledState = nullptr;
    mutable std::mutex m_samplesMutex;
    std::map<std::string, uint64_t> m_folded;
    uint64_t m_sampleCount = 0;
};

}  // namespace gs::devtools
