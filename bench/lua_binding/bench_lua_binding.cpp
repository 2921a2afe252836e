// Cost of the binder against hand-written lua_CFunctions doing the same work,
// measured in the same run, with the JIT on and off.
//
// Each Lua case runs a loop of kCalls calls inside Lua; the C++ callback case
// calls into Lua kCalls times from C++. At the end a table prints the ratio
// bound / hand-written for each pair against its goal.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "../common/bench_ratio.h"
#include "platform/core/math.h"
#include "platform/lua/binder.h"
#include "platform/lua/callback.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/state_context.h"

namespace {

using gs::Vector3;
using gs::lua::LuaState;

constexpr int kCalls = 1000;

struct Probe {
    int value = 3;
    int Add(int x) const { return x + value; }
    int Value() const { return value; }
    static int Twice(int x) { return 2 * x; }
    static double Sum(Vector3 v) { return v.x + v.y + v.z; }
};

// An engine object: Lua holds it by weak handle, so every call checks that
// it still exists.
struct EngineProbe : gs::Object {
    const char* TypeName() const override { return "EngineProbe"; }
    int value = 3;
    int Add(int x) const { return x + value; }
};

// ------------------------------------------------------- hand-written side

constexpr const char* kRawProbe = "RawProbe";            // __index = method table
constexpr const char* kRawProbeProps = "RawProbeProps";  // __index = RawIndex

int RawAdd(lua_State* L) {
    auto* p = *static_cast<Probe**>(luaL_checkudata(L, 1, kRawProbe));
    int x = static_cast<int>(luaL_checkinteger(L, 2));
    lua_pushinteger(L, p->Add(x));
    return 1;
}

// Checked hand-written forms without luaL_checkudata's registry lookup by
// name: here the type is told by comparing the value's metatable with the one
// kept in the function's first upvalue, and the integer is read and
// range-checked the way the binder does (one lua_tonumber on the fast path).
[[noreturn]] void FastArgError(lua_State* L, int idx, const char* expected) {
    luaL_typerror(L, idx, expected);
    std::abort();  // luaL_typerror does not return
}

template <class T>
T* FastSelf(lua_State* L, const char* typeName) {
    void* ud = lua_touserdata(L, 1);
    if (ud == nullptr || !lua_getmetatable(L, 1)) FastArgError(L, 1, typeName);
    const bool same = lua_rawequal(L, -1, lua_upvalueindex(1)) != 0;
    lua_pop(L, 1);
    if (!same) FastArgError(L, 1, typeName);
    return static_cast<T*>(ud);
}

int FastInt(lua_State* L, int idx) {
    const double d = lua_tonumber(L, idx);
    if (d == 0 && !lua_isnumber(L, idx)) FastArgError(L, idx, "number");
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) luaL_argerror(L, idx, "number out of integer range");
    return static_cast<int>(d);
}

int FastAdd(lua_State* L) {
    Probe* p = *FastSelf<Probe*>(L, kRawProbe);
    lua_pushinteger(L, p->Add(FastInt(L, 2)));
    return 1;
}

// The fastest checked form, the baseline of record for a method: the same
// check without asking for the metatable; the userdata starts with a type
// tag (the address of a per-type constant, also kept as the function's
// light-userdata upvalue) and has a known size.
struct TaggedProbe {
    const void* tag;
    Probe* probe;
};
constexpr char kTaggedProbeTag = 0;

int TaggedAdd(lua_State* L) {
    auto* ud = static_cast<TaggedProbe*>(lua_touserdata(L, 1));
    if (ud == nullptr || lua_objlen(L, 1) != sizeof(TaggedProbe) || ud->tag != lua_touserdata(L, lua_upvalueindex(1)))
        FastArgError(L, 1, "TaggedProbe");
    lua_pushinteger(L, ud->probe->Add(FastInt(L, 2)));
    return 1;
}

void PushTaggedProbe(lua_State* L, Probe* p) {
    *static_cast<TaggedProbe*>(lua_newuserdata(L, sizeof(TaggedProbe))) = {&kTaggedProbeTag, p};
    lua_newtable(L);  // metatable
    lua_newtable(L);  // methods
    lua_pushlightuserdata(L, const_cast<char*>(&kTaggedProbeTag));
    lua_pushcclosure(L, TaggedAdd, 1);
    lua_setfield(L, -2, "Add");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
}

// __index of the property baseline: the key compared by hand.
// The physical limit: no type check at all (unsafe; for reference only).
int RawAddUnchecked(lua_State* L) {
    auto* p = *static_cast<Probe**>(lua_touserdata(L, 1));
    lua_pushinteger(L, p->Add(static_cast<int>(lua_tointeger(L, 2))));
    return 1;
}

int RawIndex(lua_State* L) {
    auto* p = *static_cast<Probe**>(luaL_checkudata(L, 1, kRawProbeProps));
    const char* k = luaL_checkstring(L, 2);
    if (std::strcmp(k, "value") == 0) {
        lua_pushinteger(L, p->Value());
        return 1;
    }
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "methods");
    lua_getfield(L, -1, k);
    return 1;
}

// The hand-written form of a weak handle: the userdata holds the object's
// cell; a destroyed object is an error.
constexpr const char* kRawEngineProbe = "RawEngineProbe";
using Cell = std::shared_ptr<gs::detail::ObjectCell>;

int RawEngineAdd(lua_State* L) {
    auto* cell = static_cast<Cell*>(luaL_checkudata(L, 1, kRawEngineProbe));
    if (!(*cell)->object) return luaL_error(L, "attempt to use a destroyed EngineProbe");
    auto* p = static_cast<EngineProbe*>((*cell)->object);
    lua_pushinteger(L, p->Add(static_cast<int>(luaL_checkinteger(L, 2))));
    return 1;
}

int FastEngineAdd(lua_State* L) {
    Cell* cell = FastSelf<Cell>(L, kRawEngineProbe);
    if (!(*cell)->object) return luaL_error(L, "attempt to use a destroyed EngineProbe");
    auto* p = static_cast<EngineProbe*>((*cell)->object);
    lua_pushinteger(L, p->Add(FastInt(L, 2)));
    return 1;
}

int RawEngineGc(lua_State* L) {
    static_cast<Cell*>(lua_touserdata(L, 1))->~Cell();
    return 0;
}

void PushRawEngineProbe(lua_State* L, EngineProbe* p) {
    new (lua_newuserdata(L, sizeof(Cell))) Cell(p->Cell());
    luaL_newmetatable(L, kRawEngineProbe);
    lua_newtable(L);
    lua_pushcfunction(L, RawEngineAdd);
    lua_setfield(L, -2, "Add");
    lua_pushvalue(L, -2);  // the metatable, the type tag of FastAdd
    lua_pushcclosure(L, FastEngineAdd, 1);
    lua_setfield(L, -2, "FastAdd");
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, RawEngineGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
}

int RawTwice(lua_State* L) {
    lua_pushinteger(L, Probe::Twice(static_cast<int>(luaL_checkinteger(L, 1))));
    return 1;
}

int FastTwice(lua_State* L) {
    lua_pushinteger(L, Probe::Twice(FastInt(L, 1)));
    return 1;
}

int RawSum(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_getfield(L, 1, "x");
    lua_getfield(L, 1, "y");
    lua_getfield(L, 1, "z");
    Vector3 v(static_cast<float>(luaL_checknumber(L, -3)), static_cast<float>(luaL_checknumber(L, -2)),
              static_cast<float>(luaL_checknumber(L, -1)));
    lua_pushnumber(L, Probe::Sum(v));
    return 1;
}

void PushRawProbe(lua_State* L, Probe* p, bool propertyStyle) {
    *static_cast<Probe**>(lua_newuserdata(L, sizeof(Probe*))) = p;
    luaL_newmetatable(L, propertyStyle ? kRawProbeProps : kRawProbe);
    lua_newtable(L);
    lua_pushcfunction(L, RawAdd);
    lua_setfield(L, -2, "Add");
    lua_pushcfunction(L, RawAddUnchecked);
    lua_setfield(L, -2, "AddUnchecked");
    lua_pushvalue(L, -2);  // the metatable, the type tag of FastAdd
    lua_pushcclosure(L, FastAdd, 1);
    lua_setfield(L, -2, "FastAdd");
    if (propertyStyle) {
        lua_setfield(L, -2, "methods");
        lua_pushcfunction(L, RawIndex);
    }
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
}

// ------------------------------------------------------------------ setup

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Probe g_probe;
EngineProbe g_engineProbe;

struct World {
    LuaState lua;
    World() {
        lua.SetReader([](const std::string& p) -> std::optional<std::string> {
            if (p == "luabase.lua") return ReadFile(GS_LUABASE_PATH);
            return std::nullopt;
        });
        lua.Start();
        gs::lua::Module g = lua.Global();
        g.Class<Probe>("Probe")
            .Method<&Probe::Add>("Add")
            .Property<&Probe::Value>("value")
            .Static<&Probe::Twice>("Twice")
            .Static<&Probe::Sum>("Sum")
            .Static<[] { return std::shared_ptr<Probe>(&g_probe, [](Probe*) {}); }>("Get");
        g.Class<EngineProbe>("EngineProbe").Method<&EngineProbe::Add>("Add");
        lua_State* L = lua.L();
        gs::lua::PushObject(L, &g_engineProbe);
        lua_setglobal(L, "boundEngine");
        PushRawEngineProbe(L, &g_engineProbe);
        lua_setglobal(L, "rawEngine");
        gs::lua::PushOwned(L, std::shared_ptr<Probe>(&g_probe, [](Probe*) {}));
        lua_setglobal(L, "bound");
        PushRawProbe(L, &g_probe, false);
        lua_setglobal(L, "rawMethods");
        PushTaggedProbe(L, &g_probe);
        lua_setglobal(L, "taggedMethods");
        PushRawProbe(L, &g_probe, true);
        lua_setglobal(L, "rawProps");
        lua_newtable(L);
        lua_pushcfunction(L, RawTwice);
        lua_setfield(L, -2, "Twice");
        lua_pushcfunction(L, FastTwice);
        lua_setfield(L, -2, "FastTwice");
        lua_pushcfunction(L, RawSum);
        lua_setfield(L, -2, "Sum");
        lua_setglobal(L, "RawProbeStatics");
        lua.DoString(R"(
            loops = {}
            local n = ...
            function loops.boundMethod(n) local o, s = bound, 0 for i = 1, n do s = s + o:Add(i) end return s end
            function loops.uncheckedMethod(n) local o, s = rawMethods, 0 for i = 1, n do s = s + o:AddUnchecked(i) end return s end
            function loops.fastMethod(n) local o, s = rawMethods, 0 for i = 1, n do s = s + o:FastAdd(i) end return s end
            function loops.taggedMethod(n) local o, s = taggedMethods, 0 for i = 1, n do s = s + o:Add(i) end return s end
            function loops.rawMethod(n) local o, s = rawMethods, 0 for i = 1, n do s = s + o:Add(i) end return s end
            function loops.boundEngineMethod(n) local o, s = boundEngine, 0 for i = 1, n do s = s + o:Add(i) end return s end
            function loops.fastEngineMethod(n) local o, s = rawEngine, 0 for i = 1, n do s = s + o:FastAdd(i) end return s end
            function loops.rawEngineMethod(n) local o, s = rawEngine, 0 for i = 1, n do s = s + o:Add(i) end return s end
            function loops.boundProperty(n) local o, s = bound, 0 for i = 1, n do s = s + o.value end return s end
            function loops.rawProperty(n) local o, s = rawProps, 0 for i = 1, n do s = s + o.value end return s end
            function loops.boundStatic(n) local P, s = Probe, 0 for i = 1, n do s = s + P.Twice(i) end return s end
            function loops.fastStatic(n) local P, s = RawProbeStatics, 0 for i = 1, n do s = s + P.FastTwice(i) end return s end
            function loops.rawStatic(n) local P, s = RawProbeStatics, 0 for i = 1, n do s = s + P.Twice(i) end return s end
            local v = Vector3.New(1, 2, 3)
            function loops.boundVector3(n) local P, s = Probe, 0 for i = 1, n do s = s + P.Sum(v) end return s end
            function loops.rawVector3(n) local P, s = RawProbeStatics, 0 for i = 1, n do s = s + P.Sum(v) end return s end
            function sink(a, b) total = a + b end
        )");
    }
};

World& TheWorld() {
    static World w;
    return w;
}

void SetJit(lua_State* L, bool on) {
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | (on ? LUAJIT_MODE_ON : LUAJIT_MODE_OFF));
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
}

void LuaLoop(benchmark::State& state, const char* loop) {
    lua_State* L = TheWorld().lua.L();
    SetJit(L, state.range(0) != 0);
    lua_getglobal(L, "loops");
    lua_getfield(L, -1, loop);
    int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        lua_pushinteger(L, kCalls);
        if (lua_pcall(L, 1, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, fn);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

#define LUA_CASE(name)                                                   \
    void BM_##name(benchmark::State& state) { LuaLoop(state, #name); } \
    BENCHMARK(BM_##name)->ArgName("jit")->Arg(1)->Arg(0)

LUA_CASE(uncheckedMethod);
LUA_CASE(fastMethod);
LUA_CASE(taggedMethod);
LUA_CASE(rawMethod);
LUA_CASE(boundMethod);
LUA_CASE(fastEngineMethod);
LUA_CASE(rawEngineMethod);
LUA_CASE(boundEngineMethod);
LUA_CASE(rawProperty);
LUA_CASE(boundProperty);
LUA_CASE(fastStatic);
LUA_CASE(rawStatic);
LUA_CASE(boundStatic);
LUA_CASE(rawVector3);
LUA_CASE(boundVector3);

// C++ -> Lua: a function of two arguments.
void BM_rawCallback(benchmark::State& state) {
    lua_State* L = TheWorld().lua.L();
    SetJit(L, state.range(0) != 0);
    lua_getglobal(L, "sink");
    int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    int tb = TheWorld().lua.shared()->tracebackRef;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            int base = lua_gettop(L);
            lua_rawgeti(L, LUA_REGISTRYINDEX, tb);
            lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
            lua_pushinteger(L, i);
            lua_pushinteger(L, 2);
            if (lua_pcall(L, 2, 0, base + 1) != 0) lua_pop(L, 1);
            lua_settop(L, base);
        }
    }
    luaL_unref(L, LUA_REGISTRYINDEX, fn);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_rawCallback)->ArgName("jit")->Arg(1)->Arg(0);

void BM_boundCallback(benchmark::State& state) {
    lua_State* L = TheWorld().lua.L();
    SetJit(L, state.range(0) != 0);
    lua_getglobal(L, "sink");
    std::function<void(int, int)> cb = gs::lua::ToFunction<void(int, int)>(L, -1);
    lua_pop(L, 1);
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) cb(i, 2);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_boundCallback)->ArgName("jit")->Arg(1)->Arg(0);

}  // namespace

int main(int argc, char** argv) {
    // Defaults: 9 interleaved repetitions reported as aggregates; flags on
    // the command line win.
    std::vector<char*> args(argv, argv + argc);
    static char reps[] = "--benchmark_repetitions=9";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {reps, aggregates});
    int n = static_cast<int>(args.size());
    // bound against the fastest checked hand-written form (the goal: the
    // tagged userdata for the method, else the metatable-upvalue form or
    // the only hand-written one), and against the textbook luaL_checkudata
    // form and the unchecked floor for information.
    struct Case {
        const char* fast;
        const char* tagged;    // nullptr: none
        const char* textbook;  // nullptr: none
        const char* floor;     // nullptr: none
        const char* bound;
        const char* goal;
    };
    const Case cases[] = {
        {"fastMethod", "taggedMethod", "rawMethod", "uncheckedMethod", "boundMethod", "<= 1.25"},
        {"fastEngineMethod", nullptr, "rawEngineMethod", nullptr, "boundEngineMethod", "<= 1.25"},
        {nullptr, nullptr, "rawProperty", nullptr, "boundProperty", "<= 1.5"},
        {"fastStatic", nullptr, "rawStatic", nullptr, "boundStatic", "<= 1.25"},
        {nullptr, nullptr, "rawVector3", nullptr, "boundVector3", "<= 1.5"},
        {nullptr, nullptr, "rawCallback", nullptr, "boundCallback", "<= 1.15"},
    };
    std::vector<gs::bench::RatioPair> pairs;
    for (const char* jit : {"/jit:1", "/jit:0"})
        for (const Case& c : cases) {
            auto name = [&](const char* n) { return std::string("BM_") + n + jit; };
            const std::string bound = name(c.bound);
            if (c.tagged) pairs.push_back({bound, name(c.tagged), c.goal});
            if (c.fast) pairs.push_back({bound, name(c.fast), c.tagged ? "info (metatable in an upvalue)" : c.goal});
            if (c.textbook) pairs.push_back({bound, name(c.textbook), c.fast ? "info (textbook)" : c.goal});
            if (c.floor) pairs.push_back({bound, name(c.floor), "info (unchecked floor)"});
        }
    return gs::bench::RunWithRatios(n, args.data(), pairs);
}
