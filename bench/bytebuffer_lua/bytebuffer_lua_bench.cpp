// ByteBuffer driven from Lua: WriteInt, ReadInt, WriteString and ReadString
// through the binding, against hand-written lua_CFunctions doing the same
// work on a plain byte vector (same encodings: int little-endian, string
// with a 16-bit little-endian byte count). Each case runs with the JIT on
// and off. The hand-written string functions validate UTF-8 with the same
// routine as the buffer (repairing ill-formed text the same way), so both
// sides do the same work; strings are 16 B, 1 KiB and 65535 B (the longest
// a string may be) of ASCII.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "../common/bench_ratio.h"
#include "net/net_lua.h"
#include "platform/core/utf8.h"
#include "platform/lua/lua_state.h"

namespace {

// Runs the same four Lua loops over two kinds of object, the bound ByteBuffer and a RawBuffer
// userdata written here on the plain Lua C API, and reports the ratio of their times. Each run
// builds an Env with its own Lua state and JIT mode and keeps the objects under test in the
// registry. Bound and Raw reset the buffer with the timer paused, then time one Lua function that
// makes N method calls. Pairs rebuilds the names that the GS_ macros register, so the two must
// change together.
constexpr int kCalls = 1000;

// ----------------------------------------------------------- hand-written

struct RawBuffer {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};
const char* kRawMeta = "bench.RawBuffer";

RawBuffer* CheckRaw(lua_State* L) { return static_cast<RawBuffer*>(luaL_checkudata(L, 1, kRawMeta)); }

// Lua hands out uninitialised memory, so the object is constructed in place before the metatable
// is attached; __gc therefore finds a constructed RawBuffer.
int RawNew(lua_State* L) {
    void* p = lua_newuserdata(L, sizeof(RawBuffer));
    new (p) RawBuffer();
    luaL_getmetatable(L, kRawMeta);
    lua_setmetatable(L, -2);
    return 1;
}
int RawGc(lua_State* L) {
    CheckRaw(L)->~RawBuffer();
    return 0;
}
int RawWriteInt(lua_State* L) {
    RawBuffer* b = CheckRaw(L);
    // Going through int32_t and then uint32_t keeps the low 32 bits and makes the shifts well
    // defined for negatives: -2 is stored as FE FF FF FF.
    auto v = static_cast<uint32_t>(static_cast<int32_t>(luaL_checkinteger(L, 2)));
    uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    b->bytes.insert(b->bytes.end(), le, le + 4);
    return 0;
}
int RawReadInt(lua_State* L) {
    RawBuffer* b = CheckRaw(L);
    if (b->pos + 4 > b->bytes.size()) return luaL_error(L, "ReadInt: end of data");
    const uint8_t* p = b->bytes.data() + b->pos;
    b->pos += 4;
    // The top byte is widened to unsigned before the shift, as 0x80 or more shifted by 24 would
    // not fit an int. The cast back restores the sign: FF FF FF FF reads as -1.
    lua_pushinteger(L, static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24));
    return 1;
}
int RawWriteString(lua_State* L) {
    RawBuffer* b = CheckRaw(L);
    size_t n = 0;
    const char* s = luaL_checklstring(L, 2, &n);
    if (n > 65535) return luaL_error(L, "WriteString: too long");
    std::string repaired;
    if (!gs::utf8::IsValid(reinterpret_cast<const uint8_t*>(s), n)) {
        repaired = gs::utf8::Sanitize(std::string_view(s, n));
        if (repaired.size() > 65535) return luaL_error(L, "WriteString: too long");
        s = repaired.data();
        n = repaired.size();
    }
    uint8_t len[2] = {uint8_t(n), uint8_t(n >> 8)};
    b->bytes.insert(b->bytes.end(), len, len + 2);
    b->bytes.insert(b->bytes.end(), s, s + n);
    return 0;
}
int RawReadString(lua_State* L) {
    RawBuffer* b = CheckRaw(L);
    // Both length checks come before pos moves, so a failed read leaves the position unchanged. A
    // count of 05 00 is n = 5 and needs 7 bytes from pos.
    if (b->pos + 2 > b->bytes.size()) return luaL_error(L, "ReadString: end of data");
    size_t n = b->bytes[b->pos] | b->bytes[b->pos + 1] << 8;
    if (b->pos + 2 + n > b->bytes.size()) return luaL_error(L, "ReadString: end of data");
    const uint8_t* p = b->bytes.data() + b->pos + 2;
    b->pos += 2 + n;
    if (gs::utf8::IsValid(p, n)) {
        lua_pushlstring(L, reinterpret_cast<const char*>(p), n);
    } else {
        const std::string repaired = gs::utf8::Sanitize(p, n);
        lua_pushlstring(L, repaired.data(), repaired.size());
    }
    return 1;
}
int RawRewind(lua_State* L) {
    RawBuffer* b = CheckRaw(L);
    b->pos = 0;
    return 0;
}
int RawClear(lua_State* L) {
    CheckRaw(L)->bytes.clear();
    return 0;
}

// Builds one metatable whose __index holds the methods, so b:WriteInt(i) finds them. Each
// lua_setfield pops its value, so the final pop removes the metatable and leaves the stack
// balanced.
void RegisterRaw(lua_State* L) {
    luaL_newmetatable(L, kRawMeta);
    lua_newtable(L);
    const luaL_Reg methods[] = {{"WriteInt", RawWriteInt},       {"ReadInt", RawReadInt}, {"WriteString", RawWriteString},
                                {"ReadString", RawReadString},   {"Rewind", RawRewind},   {"Clear", RawClear},
                                {nullptr, nullptr}};
    luaL_register(L, nullptr, methods);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, RawGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    lua_register(L, "RawBuffer", RawNew);
}

// ----------------------------------------------------------- cases

struct Env {
    gs::lua::LuaState state;
    explicit Env(bool jit, size_t stringBytes = 11) {
        gs::RegisterNetLua(state);
        RegisterRaw(state.L());
        // Index 0 with the ENGINE flag switches the JIT for the whole state, here before the
        // script with the timed loops is loaded.
        luaJIT_setmode(state.L(), 0, LUAJIT_MODE_ENGINE | (jit ? LUAJIT_MODE_ON : LUAJIT_MODE_OFF));
        // Lengths over 4096 use N = 1000 / 20 = 50, which at 65535 bytes is about 3.3 MB per pass;
        // the others use 1000. The loops read N and STR as globals when called.
        state.DoString(R"(
            N = )" + std::to_string(stringBytes > 4096 ? kCalls / 20 : kCalls) + R"(
            STR = string.rep("a", )" + std::to_string(stringBytes) + R"()
            function WriteInts(b) for i = 1, N do b:WriteInt(i) end end
            function WriteStrings(b) local s = STR for i = 1, N do b:WriteString(s) end end
            -- Bound reads run over a readable buffer made once from the bytes.
            function ReadInts(r) local s = 0 for i = 1, N do s = s + r:ReadInt() end return s end
            function ReadStrings(r) local n = 0 for i = 1, N do n = n + #r:ReadString() end return n end
        )");
    }
    lua_State* L() { return state.L(); }
    // Asks for no results, so what the Lua function returns is dropped. A Lua error becomes a C++
    // exception carrying its message.
    void Call(const char* fn, int objectRef) {
        lua_getglobal(L(), fn);
        lua_rawgeti(L(), LUA_REGISTRYINDEX, objectRef);
        if (lua_pcall(L(), 1, 0, 0) != 0) throw std::runtime_error(lua_tostring(L(), -1));
    }
    // Takes a Lua expression, not a statement, and returns the registry key that keeps its value
    // alive until luaL_unref. The global __o also refers to the value until the next Ref
    // overwrites it.
    int Ref(const char* code) {
        state.DoString(std::string("__o = ") + code);
        lua_getglobal(L(), "__o");
        return luaL_ref(L(), LUA_REGISTRYINDEX);
    }
};

enum Kind { kWriteInt, kReadInt, kWriteString, kReadString };

// The int cases are registered without an Arg, so st.range(0) may only be read for the string
// kinds; for ints, 11 is a filler length for STR.
size_t StringBytes(const benchmark::State& st, Kind kind) {
    return (kind == kWriteString || kind == kReadString) ? static_cast<size_t>(st.range(0)) : 11;
}

void Bound(benchmark::State& st, Kind kind, bool jit) {
    Env env(jit, StringBytes(st, kind));
    const bool writes = kind == kWriteInt || kind == kWriteString;
    const char* fn = kind == kWriteInt ? "WriteInts" : kind == kReadInt ? "ReadInts" : kind == kWriteString ? "WriteStrings" : "ReadStrings";
    int writer = env.Ref("ByteBuffer.New()");
    if (!writes) {
        // Read cases need input: the writer is filled once with N values, and its bytes are
        // fetched through the global __w because the Lua chunk cannot use a registry key held in
        // C++. Each reader is then made from __bytes and makes N reads.
        env.Call(kind == kReadInt ? "WriteInts" : "WriteStrings", writer);
        lua_rawgeti(env.L(), LUA_REGISTRYINDEX, writer);
        lua_setglobal(env.L(), "__w");
        env.state.DoString("__bytes = __w:ToBytes()");
    }
    for (auto _ : st) {
        if (writes) {
            st.PauseTiming();
            luaL_unref(env.L(), LUA_REGISTRYINDEX, writer);
            // The last writer's bytes go back to the allocator, as the
            // hand-written side's do (Lua does not see their size, so it
            // would not collect them soon).
            lua_gc(env.L(), LUA_GCCOLLECT, 0);
            writer = env.Ref("ByteBuffer.New()");
            st.ResumeTiming();
            env.Call(fn, writer);
        } else {
            st.PauseTiming();
            // Reading moves the position, so each pass needs a new reader to start at the first
            // value; making and releasing it stays outside the timing.
            int reader = env.Ref("ByteBuffer.New(__bytes)");
            st.ResumeTiming();
            env.Call(fn, reader);
            st.PauseTiming();
            luaL_unref(env.L(), LUA_REGISTRYINDEX, reader);
            st.ResumeTiming();
        }
    }
    lua_getglobal(env.L(), "N");
    st.SetItemsProcessed(st.iterations() * lua_tointeger(env.L(), -1));
    lua_pop(env.L(), 1);
}

void Raw(benchmark::State& st, Kind kind, bool jit) {
    Env env(jit, StringBytes(st, kind));
    const bool writes = kind == kWriteInt || kind == kWriteString;
    const char* fn = kind == kWriteInt ? "WriteInts" : kind == kReadInt ? "ReadInts" : kind == kWriteString ? "WriteStrings" : "ReadStrings";
    int buf = env.Ref("RawBuffer()");
    if (!writes) env.Call(kind == kReadInt ? "WriteInts" : "WriteStrings", buf);
    lua_rawgeti(env.L(), LUA_REGISTRYINDEX, buf);
    // The pointer stays valid after the pop because buf still references the userdata and Lua does
    // not move userdata.
    auto* raw = static_cast<RawBuffer*>(lua_touserdata(env.L(), -1));
    lua_pop(env.L(), 1);
    for (auto _ : st) {
        st.PauseTiming();
        if (writes) {
            raw->bytes.clear();
            raw->bytes.shrink_to_fit();  // the bound writer starts empty each time, too
        } else {
            raw->pos = 0;
        }
        st.ResumeTiming();
        env.Call(fn, buf);
    }
    lua_getglobal(env.L(), "N");
    st.SetItemsProcessed(st.iterations() * lua_tointeger(env.L(), -1));
    lua_pop(env.L(), 1);
}

#define GS_CASES(Name, kind)                                                                            \
    BENCHMARK_CAPTURE(Bound, Name##_jit, kind, true)->Unit(benchmark::kMicrosecond);                    \
    BENCHMARK_CAPTURE(Raw, Name##_jit, kind, true)->Unit(benchmark::kMicrosecond);                      \
    BENCHMARK_CAPTURE(Bound, Name##_nojit, kind, false)->Unit(benchmark::kMicrosecond);                 \
    BENCHMARK_CAPTURE(Raw, Name##_nojit, kind, false)->Unit(benchmark::kMicrosecond);

// Arg is the string length in bytes that StringBytes returns, and it is appended to the name, as
// in Raw/ReadString_nojit/1024. 65535 is the largest length RawWriteString accepts.
#define GS_STRING_CASES(Name, kind)                                                                         \
    BENCHMARK_CAPTURE(Bound, Name##_jit, kind, true)->Unit(benchmark::kMicrosecond)->Arg(16)->Arg(1024)->Arg(65535);    \
    BENCHMARK_CAPTURE(Raw, Name##_jit, kind, true)->Unit(benchmark::kMicrosecond)->Arg(16)->Arg(1024)->Arg(65535);      \
    BENCHMARK_CAPTURE(Bound, Name##_nojit, kind, false)->Unit(benchmark::kMicrosecond)->Arg(16)->Arg(1024)->Arg(65535); \
    BENCHMARK_CAPTURE(Raw, Name##_nojit, kind, false)->Unit(benchmark::kMicrosecond)->Arg(16)->Arg(1024)->Arg(65535);

GS_CASES(WriteInt, kWriteInt)
GS_CASES(ReadInt, kReadInt)
GS_STRING_CASES(WriteString, kWriteString)
GS_STRING_CASES(ReadString, kReadString)

std::vector<gs::bench::RatioPair> Pairs() {
    // Gives 2 modes x (2 int cases + 2 string cases x 3 sizes) = 16 pairs. The parts jit,
    // WriteString and 16 become Bound/WriteString_jit/16 against Raw/WriteString_jit/16, spelled
    // as the macros register them.
    std::vector<gs::bench::RatioPair> pairs;
    for (const char* mode : {"jit", "nojit"}) {
        for (const char* name : {"WriteInt", "ReadInt"}) {
            const std::string c = std::string(name) + "_" + mode;
            pairs.push_back({"Bound/" + c, "Raw/" + c, "<= 1.2x"});
        }
        for (const char* name : {"WriteString", "ReadString"}) {
            for (const char* size : {"16", "1024", "65535"}) {
                const std::string c = std::string(name) + "_" + mode + "/" + size;
                pairs.push_back({"Bound/" + c, "Raw/" + c, std::string(size) == "65535" ? "none (reported)" : "<= 1.2x"});
            }
        }
    }
    return pairs;
}

}  // namespace

int main(int argc, char** argv) { return gs::bench::RunWithRatios(argc, argv, Pairs()); }
