/*
 * Records timed zones per thread and weighted Lua samples, and turns them into trace JSON, folded
 * stacks and recent frame times. A thread gets its own buffer on first use, and the zone callbacks
 * work on that buffer's stack of open zones under its spin lock. Frames, folded samples and the
 * thread list have separate mutexes. Start clears the old record and sets the time origin before
 * it installs the zone sink; Stop leaves the data in place, so it can still be written afterwards.
 */
#include "devtools/profiler/profiler.h"

#include <luajit.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace gs::devtools {

namespace {

// The calling thread's ThreadBuf, cached so that Buf needs no lock after the first call. It does
// not own the buffer; the shared pointer in m_threads does.
thread_local void* t_buf = nullptr;

std::string JsonString(std::string_view s) {
    // Plain text (the usual file names and function names) is quoted as it
    // is; anything else goes through the JSON library's escaping.
    bool plain = true;
    // Read as unsigned char so that UTF-8 bytes compare as 0x80 and above, not as negative
    // numbers.
    for (unsigned char c : s) plain = plain && c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    if (plain) {
        std::string out;
        out.reserve(s.size() + 2);
        out += '"';
        out += s;
        out += '"';
        return out;
    }
    // With the replace handler, invalid UTF-8 becomes a replacement character; the default handler
    // would throw.
    return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The frame zone, by pointer first (the engine's literal), else by text.
bool IsFrame(const char* name) {
    // The first-letter test is a cheap way out before strcmp. It relies on kFrameZone beginning
    // with 'F', and `name` must not be null.
    return name == Profiler::kFrameZone || (name[0] == 'F' && std::strcmp(name, Profiler::kFrameZone) == 0);
}

std::string Micros(double us) {
    char text[40];
    // Fixed notation keeps exponents out of the timestamps: 1234.5678 becomes "1234.568".
    std::snprintf(text, sizeof text, "%.3f", us);
    return text;
}

const char* VmStateName(int vmstate) {
    switch (vmstate) {
        case 'N': return "compiled";
        case 'I': return "interpreted";
        case 'C': return "C function";
        case 'G': return "garbage collector";
        case 'J': return "JIT compiler";
    }
    return "other";
}

}  // namespace

Profiler& Profiler::Get() {
    static Profiler* p = new Profiler();  // lives for the process: zones on other threads may still end
    return *p;
}

// The unit depends on the platform: processor counter ticks on x86, steady clock counts elsewhere.
// Tick values mean nothing as time until scaled by m_usPerTick.
uint64_t Profiler::Ticks() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

namespace {
// Microseconds per tick, measured once against the steady clock.
double MeasureUsPerTick() {
    using Clock = std::chrono::steady_clock;
    const auto c0 = Clock::now();
    const uint64_t t0 = Profiler::Ticks();
    // Spins for 5 ms so that both clocks advance over the same span. For example, 15,000,000 ticks
    // in 5000 us give 1/3000 us per tick.
    while (Clock::now() - c0 < std::chrono::milliseconds(5)) {
    }
    const uint64_t t1 = Profiler::Ticks();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - c0).count();
    // If the counter did not advance, one tick is taken as a nanosecond, which also avoids
    // dividing by zero.
    return t1 > t0 ? us / static_cast<double>(t1 - t0) : 0.001;
}
}  // namespace

double Profiler::ToUs(uint64_t tick) const {
    // An earlier tick maps to 0, since the unsigned subtraction would otherwise wrap to a huge
    // time.
    return tick >= m_tick0 ? static_cast<double>(tick - m_tick0) * m_usPerTick : 0.0;
}

Profiler::ThreadBuf* Profiler::Buf() {
    if (t_buf) return static_cast<ThreadBuf*>(t_buf);
    auto buf = std::make_shared<ThreadBuf>();
    // Room for 16384 events up front, so that the first zones do not cause repeated reallocation.
    buf->events.reserve(1 << 14);
    buf->tid = static_cast<uint64_t>(::syscall(SYS_gettid));
    buf->name = profile::ThreadName();
    if (buf->name.empty() && std::this_thread::get_id() == m_mainThread) buf->name = "main";
    {
        // The list lock is needed just for registration; later use of the buffer takes its own
        // spin lock.
        std::lock_guard<std::mutex> lock(m_threadsMutex);
        m_threads.push_back(buf);
    }
    t_buf = buf.get();
    return buf.get();
}

void Profiler::Start(bool recordTrace) {
    // Detaches the sink and the Lua sampler before the buffers are cleared and the time origin
    // moves.
    Stop();
    // The caller becomes the main thread, and EndZone builds frame records from that thread alone.
    // Start must therefore be called on the thread that runs the frame zone.
    m_mainThread = std::this_thread::get_id();
    if (profile::ThreadName().empty()) profile::SetThreadName("main");
    {
        std::lock_guard<std::mutex> lock(m_threadsMutex);
        // Buffers are emptied, not dropped, because threads still hold raw pointers to them in
        // t_buf. The open zones go too: their event indices would point into the cleared events.
        for (auto& t : m_threads) {
            std::lock_guard<SpinLock> l(t->mutex);
            t->events.clear();
            t->extras.clear();
            t->open.clear();
            t->framePhases.clear();
            t->frameZones.clear();
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_framesMutex);
        m_frames.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_samplesMutex);
        m_folded.clear();
        m_sampleCount = 0;
    }
    m_recordTrace = recordTrace;
    m_keepFrames = !recordTrace;
    // Static, so the 5 ms measurement is paid on the first Start and reused after that.
    static const double usPerTick = MeasureUsPerTick();
    m_usPerTick = usPerTick;
    m_tick0 = Ticks();
    m_running = true;
    Buf();  // the main thread is the first in the trace
    // Installed last, so zones reach this sink with the origin, scale and flags already set.
    profile::SetZoneSink(this);
}

void Profiler::Stop() {
    StopLuaSampling();
    // Another sink installed in the meantime is left alone.
    if (profile::CurrentZoneSink() == this) profile::SetZoneSink(nullptr);
    m_running = false;
}

void Profiler::ThreadNamed(const std::string& name) {
    if (!Running()) return;
    ThreadBuf* b = Buf();
    std::lock_guard<SpinLock> lock(b->mutex);
    // The name is read when the trace is written, so it also applies to events recorded before the
    // renaming.
    b->name = name;
}

void Profiler::BeginZone(const char* name) {
    if (!Running()) return;
    ThreadBuf* b = Buf();
    // Read after Buf, so that registering a new thread is not counted in its first zone.
    const uint64_t tick = Ticks();
    std::lock_guard<SpinLock> lock(b->mutex);
    // SIZE_MAX marks a zone without a trace event: EndZone then writes no end event and ZoneArg
    // ignores it.
    size_t index = SIZE_MAX;
    if (m_recordTrace) {
        index = b->events.size();
        b->events.push_back({tick, name, -1, 'B'});
    }
    // The name is kept as a pointer, so the text must outlive the record, as a string literal
    // does.
    b->open.push_back({name, tick, index});
}

void Profiler::EndZone() {
    if (!Running()) return;
    ThreadBuf* b = Buf();
    // Read before the lock is taken, so waiting for it and the bookkeeping below do not lengthen
    // the zone.
    const uint64_t tick = Ticks();
    FrameRecord finished;
    bool frameDone = false;
    {
        std::lock_guard<SpinLock> lock(b->mutex);
        if (b->open.empty()) return;  // began before this record started
        Open o = b->open.back();
        b->open.pop_back();
        if (o.eventIndex != SIZE_MAX) b->events.push_back({tick, o.name, -1, 'E'});
        if (m_keepFrames.load(std::memory_order_relaxed) && std::this_thread::get_id() == m_mainThread) {
            // Ticks to microseconds to milliseconds: 3,000,000 ticks at 1/3000 us each are 1000
            // us, or 1 ms.
            const double ms = static_cast<double>(tick - o.tick) * m_usPerTick / 1000.0;
            // Names are literals: the same zone is the same pointer.
            auto add = [&](std::vector<std::pair<const char*, double>>& v) {
                // Repeated zones are summed: one that runs for 2 ms and then 3 ms in a frame has a
                // single entry of 5 ms.
                auto it = std::find_if(v.begin(), v.end(), [&](const auto& p) { return p.first == o.name; });
                if (it == v.end())
                    v.emplace_back(o.name, ms);
                else
                    it->second += ms;
            };
            // The zone is already popped, so an empty stack means it was the outermost one. The
            // swaps hand the sums to the finished record and leave empty lists for the next frame.
            if (b->open.empty() && IsFrame(o.name)) {
                finished.totalMs = ms;
                finished.phasesMs.swap(b->framePhases);
                finished.zonesMs.swap(b->frameZones);
                b->framePhases.reserve(finished.phasesMs.size());
                b->frameZones.reserve(finished.zonesMs.size());
                frameDone = true;
            } else if (!b->open.empty() && IsFrame(b->open[0].name)) {
                // One zone left open means this one sat directly under the frame, which makes it a
                // phase. With Frame > Update > Script, Update goes into both lists and Script into
                // zonesMs alone. A parent's time includes its children, so the zonesMs entries can
                // add up to more than the frame.
                if (b->open.size() == 1) add(b->framePhases);
                add(b->frameZones);
            }
        }
    }
    if (frameDone) {
        // Taken after the buffer's spin lock is released, so the two locks are not nested.
        std::lock_guard<std::mutex> lock(m_framesMutex);
        m_frames.push_back(std::move(finished));
        while (m_frames.size() > kFramesKept) m_frames.pop_front();
    }
}

// Keys are identifiers written in the code: quoted as they are.
void Profiler::AppendArg(std::string& args, const char* key, const std::string& jsonValue) {
    // Builds the inside of a JSON object without its braces, such as "count":3,"file":"a.lua";
    // TraceJson adds them. The value must already be valid JSON.
    if (!args.empty()) args += ',';
    args += '"';
    args += key;
    args += "\":";
    args += jsonValue;
}

Profiler::Extra& Profiler::ExtraOf(ThreadBuf& b, size_t eventIndex) {
    Event& e = b.events[eventIndex];
    // A negative index means the event has no extra yet. The returned reference points into a
    // vector, so it must be used before another extra is added, and with the buffer's lock held.
    if (e.extra < 0) {
        e.extra = static_cast<int32_t>(b.extras.size());
        b.extras.emplace_back();
    }
    return b.extras[static_cast<size_t>(e.extra)];
}

void Profiler::ZoneArg(const char* key, int64_t value) {
    if (!Running() || !m_recordTrace) return;
    ThreadBuf* b = Buf();
    std::lock_guard<SpinLock> lock(b->mutex);
    // Arguments go to the innermost open zone of the calling thread, and are dropped when there is
    // none or it has no trace event.
    if (b->open.empty() || b->open.back().eventIndex == SIZE_MAX) return;
    AppendArg(ExtraOf(*b, b->open.back().eventIndex).args, key, std::to_string(value));
}

void Profiler::ZoneArg(const char* key, std::string_view value) {
    if (!Running() || !m_recordTrace) return;
    ThreadBuf* b = Buf();
    std::lock_guard<SpinLock> lock(b->mutex);
    if (b->open.empty() || b->open.back().eventIndex == SIZE_MAX) return;
    AppendArg(ExtraOf(*b, b->open.back().eventIndex).args, key, JsonString(value));
}

double Profiler::FrameRecord::ZoneMs(const char* name) const {
    double ms = 0;
    // Compares text, since the caller's pointer may differ from the recorded one. Entries are
    // merged by pointer, so the same text can occur more than once and is summed here; an unknown
    // name gives 0.
    for (const auto& [n, v] : zonesMs)
        if (std::strcmp(n, name) == 0) ms += v;
    return ms;
}

std::vector<Profiler::FrameRecord> Profiler::RecentFrames() const {
    std::lock_guard<std::mutex> lock(m_framesMutex);
    // A copy, oldest frame first, so the caller can read it without holding the lock.
    return {m_frames.begin(), m_frames.end()};
}

// ------------------------------------------------------------ Lua samples

std::string Profiler::LuaStackOf(lua_State* L, int maxDepth) {
    std::vector<std::string> frames;
    lua_Debug ar;
    // Level 0 is the running function, so on a stack deeper than maxDepth the outermost callers
    // are the ones cut off.
    for (int level = 0; level < maxDepth && lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sn", &ar)) break;
        std::string frame;
        const char* name = ar.name && *ar.name ? ar.name : nullptr;
        if (ar.what && std::strcmp(ar.what, "C") == 0) {
            frame = std::string("[C] ") + (name ? name : "?");
        } else {
            // A source beginning with '@' is a file name; other chunks, such as loaded strings,
            // use the shortened form. The line added below is where the function is defined, so
            // samples from different lines of one function share a stack.
            std::string file = ar.source && ar.source[0] == '@' ? std::string(ar.source + 1) : std::string(ar.short_src);
            if (ar.what && std::strcmp(ar.what, "main") == 0)
                frame = "main chunk (" + file + ")";
            else
                frame = std::string(name ? name : "anonymous") + " (" + file + ":" + std::to_string(ar.linedefined) + ")";
        }
        // ';' separates frames in folded stacks.
        std::replace(frame.begin(), frame.end(), ';', ',');
        frames.push_back(std::move(frame));
    }
    std::string stack;
    // Joined in reverse, because folded stacks begin with the outermost caller: "main chunk
    // (main.lua);update (game.lua:10)".
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (!stack.empty()) stack += ';';
        stack += *it;
    }
    return stack;
}

void Profiler::OnLuaSample(void* data, lua_State* L, int samples, int vmstate) {
    static_cast<Profiler*>(data)->AddSample(L, samples, vmstate);
}

void Profiler::AddSample(lua_State* L, int samples, int vmstate) {
    if (!Running() || samples <= 0) return;
    std::string stack = LuaStackOf(L);
    // LuaJIT delivers a sample at the next Lua instruction: one taken while
    // C code ran (a C function the Lua code called, or the engine's own code
    // before this Lua code was entered), in the collector or in the JIT
    // compiler gets its state as the leaf, under the Lua stack it was
    // delivered to; the trace's zones tell which engine phase it was.
    if (vmstate == 'C' || vmstate == 'G' || vmstate == 'J') {
        const char* leaf = vmstate == 'C' ? "[C code or engine]" : vmstate == 'G' ? "[garbage collector]" : "[JIT compiler]";
        stack = stack.empty() ? std::string(leaf) : stack + ";" + leaf;
    }
    // Without Lua frames the VM state stands in, for example "[compiled]", so the sample is still
    // counted under a non-empty key.
    if (stack.empty()) stack = std::string("[") + VmStateName(vmstate) + "]";
    {
        std::lock_guard<std::mutex> lock(m_samplesMutex);
        // One callback can stand for several samples, so the count is added as a weight.
        m_folded[stack] += static_cast<uint64_t>(samples);
        m_sampleCount += static_cast<uint64_t>(samples);
    }
    if (!m_recordTrace) return;
    ThreadBuf* b = Buf();
    const uint64_t tick = Ticks();
    // The text after the last ';' names the event: "a;b;c" gives "c", and a single frame is used
    // whole. This works because LuaStackOf replaces ';' inside frame names.
    std::string leaf = stack.substr(stack.rfind(';') == std::string::npos ? 0 : stack.rfind(';') + 1);
    std::string args;
    AppendArg(args, "stack", JsonString(stack));
    AppendArg(args, "samples", std::to_string(samples));
    AppendArg(args, "vm", JsonString(VmStateName(vmstate)));
    std::lock_guard<SpinLock> lock(b->mutex);
    // The name is built at run time, so it lives in the extra and the event's own pointer stays
    // null. The index is the size before the push below; both pushes must stay together under this
    // lock.
    b->events.push_back({tick, nullptr, static_cast<int32_t>(b->extras.size()), 'i'});
    b->extras.push_back({std::move(leaf), std::move(args)});
}

bool Profiler::StartLuaSampling(lua_State* L, int intervalMs, std::string* error) {
    auto fail = [&](const std::string& e) {
        if (error) *error = e;
        return false;
    };
    if (!Running()) return fail("the profiler is not running");
    if (intervalMs < 1 || intervalMs > 1000) return fail("the sampling interval must be 1 to 1000 ms");
    // Reached after the checks, so a rejected interval leaves sampling that is already running
    // untouched.
    StopLuaSampling();
    lua_State* main = L;
    // The callback runs in whichever coroutine is running; the profiler is
    // per state (started on any of its threads).
    // Line granularity: compiled code checks for a pending sample at each
    // new line, so a sample is given to the line (and function) it was taken
    // in, not to wherever compiled code next leaves a function.
    const std::string mode = "li" + std::to_string(intervalMs);
    luaJIT_profile_start(main, mode.c_str(), &Profiler::OnLuaSample, this);
    // Kept for luaJIT_profile_stop, so StopLuaSampling must run before this state is closed.
    m_sampledState = main;
    return true;
}

void Profiler::StopLuaSampling() {
    // Makes repeated calls harmless; Stop, StartLuaSampling and a session's Finish can each get
    // here with nothing running.
    if (!m_sampledState) return;
    luaJIT_profile_stop(m_sampledState);
    m_sampledState = nullptr;
}

uint64_t Profiler::SampleCount() const {
    std::lock_guard<std::mutex> lock(m_samplesMutex);
    return m_sampleCount;
}

std::string Profiler::FoldedStacks() const {
    std::lock_guard<std::mutex> lock(m_samplesMutex);
    std::string out;
    // One line per distinct stack, with its weight last: "a;b 12".
    for (const auto& [stack, n] : m_folded) out += stack + " " + std::to_string(n) + "\n";
    return out;
}

// ------------------------------------------------------------------ output

std::string Profiler::TraceJson() const {
    const long pid = static_cast<long>(::getpid());
    // Zero once stopped, so zones left open are closed at their thread's last event instead of the
    // time of writing.
    const double end = Running() ? ToUs(Ticks()) : 0;
    std::vector<std::shared_ptr<ThreadBuf>> threads;
    {
        std::lock_guard<std::mutex> lock(m_threadsMutex);
        // Copying the shared pointers frees the list lock early; new threads can register while
        // the text is built, but are not in this output.
        threads = m_threads;
    }
    std::string out;
    out.reserve(1 << 16);
    bool first = true;
    auto event = [&](const std::string& body) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "{" + body + "}";
    };
    auto head = [&](char ph, const std::string& name, uint64_t tid, double ts) {
        return "\"ph\":\"" + std::string(1, ph) + "\",\"name\":" + JsonString(name) + ",\"pid\":" +
               std::to_string(pid) + ",\"tid\":" + std::to_string(tid) + ",\"ts\":" + Micros(ts);
    };
    out += "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[";
    event(head('M', "process_name", 0, 0) + ",\"args\":{\"name\":\"gameshell\"}");
    int sortIndex = 0;
    for (const auto& t : threads) {
        std::lock_guard<SpinLock> lock(t->mutex);
        // Buffers that were cleared and not used again get no row, and no sort index is spent on
        // them.
        if (t->events.empty() && t->open.empty()) continue;
        std::string name = t->name.empty() ? "thread " + std::to_string(t->tid) : t->name;
        event(head('M', "thread_name", t->tid, 0) + ",\"args\":{\"name\":" + JsonString(name) + "}");
        event(head('M', "thread_sort_index", t->tid, 0) + ",\"args\":{\"sort_index\":" + std::to_string(sortIndex++) +
              "}");
        double last = 0;
        for (const Event& e : t->events) {
            const double ts = ToUs(e.tick);
            last = ts;
            const Extra* x = e.extra >= 0 ? &t->extras[static_cast<size_t>(e.extra)] : nullptr;
            std::string body = head(e.ph, e.name ? std::string(e.name) : (x ? x->name : std::string()), t->tid, ts);
            if (e.ph == 'i') body += ",\"s\":\"t\",\"cat\":\"lua.sample\"";
            else body += ",\"cat\":\"zone\"";
            if (x && !x->args.empty()) body += ",\"args\":{" + x->args + "}";
            event(body);
        }
        // Zones still open end now (or at the last event of a stopped record).
        const double close = std::max(end, last);
        // Innermost zones end first, so the end events pair up with their begins. Taking the later
        // of `end` and `last` keeps the closing time from falling before an event added after
        // `end` was read.
        for (auto it = t->open.rbegin(); it != t->open.rend(); ++it)
            if (it->eventIndex != SIZE_MAX) event(head('E', it->name, t->tid, close) + ",\"cat\":\"zone\"");
    }
    out += "\n],\"otherData\":{\"luaSamples\":" + std::to_string(SampleCount()) + "}}\n";
    return out;
}

namespace {
bool WriteText(const std::string& path, const std::string& text, std::string& error) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    f << text;
    // Closing flushes the buffered text, so the check after it also catches write errors that
    // appear only then, such as a full disk.
    f.close();
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
}  // namespace

bool Profiler::WriteTrace(const std::string& path, std::string& error) const {
    return WriteText(path, TraceJson(), error);
}

bool Profiler::WriteFolded(const std::string& path, std::string& error) const {
    return WriteText(path, FoldedStacks(), error);
}

}  // namespace gs::devtools
