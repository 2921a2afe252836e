// pb.decode and pb.encode of a 30-field message from Lua against
// libprotobuf's generated C++ parsing and serialising the same message
// (ParseFromString into a message kept between calls, SerializeToString
// into a string kept between calls: the fastest sound C++ forms), both in a
// C++ loop and called from a Lua loop through a lua_CFunction (the Lua
// string in, or a Lua string out, as pb gives). The Lua side also builds or
// reads the table. libprotobuf's dynamic-message parse and serialisation
// alone, pb's reflection path, are reported too.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <stdexcept>
#include <string>

#include "bench_profile.pb.h"
#include "bench_ratio.h"
#include "luahost/pb.h"

namespace {

// Messages handled per benchmark iteration. One iteration enters Lua once and loops there, so the
// global lookup and the lua_pcall in LuaSide::Run are spread over 100 messages. The reported time
// is for the whole batch: 250 us means 2.5 us per message.
constexpr int kDecodes = 100;

// The field values are fixed, so separate calls give equal messages. The setup asserts in LuaSide
// depend on this: they compare bytes that come from different calls.
bench::Profile Sample() {
    bench::Profile p;
    p.set_id(1234567);
    p.set_account(9000000000123LL);
    p.set_level(87);
    p.set_exp(1234567890123ULL);
    p.set_delta(-42);
    p.set_balance(-1000000);
    p.set_seed(0xDEADBEEF);
    p.set_stamp(1735000000000ULL);
    p.set_rank(-3);
    p.set_score(99999999);
    p.set_speed(3.5f);
    p.set_ratio(0.618);
    p.set_online(true);
    p.set_name("Aurelia");
    p.set_guild("Knights of the Round Table");
    p.set_token(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16));
    p.set_kind(bench::KIND_MAGE);
    p.set_hp(5400);
    p.set_mp(1200);
    p.set_attack(830);
    p.set_defence(610);
    p.set_gold(250000);
    p.set_gems(320);
    p.set_last_login(1734990000);
    p.set_title("Archmage");
    // The two repeated fields and pos become nested tables on the Lua side, so they are what takes
    // Walk into its recursion and BuildFloor into its table branch.
    for (int s : {101, 102, 205, 310, 311, 402}) p.add_skills(s);
    for (const char* t : {"pvp", "raid", "crafter"}) p.add_tags(t);
    p.mutable_pos()->set_x(12.5f);
    p.mutable_pos()->set_y(-7.25f);
    p.set_vip(5);
    p.set_muted(false);
    return p;
}

// CopyTo writes the definition of this one file only, not of files it imports. If the .proto gains
// an import, that file has to be added to the set first, because DescriptorPool::BuildFile needs
// dependencies built beforehand.
std::string DescriptorSet() {
    google::protobuf::FileDescriptorSet set;
    bench::Profile::descriptor()->file()->CopyTo(set.add_file());
    return set.SerializeAsString();
}

// Owns one Lua state through a raw pointer, so a copy would close the same state twice; Lua()
// hands out references instead.
struct LuaSide {
    lua_State* L = luaL_newstate();
    // The globals have to be in place before the chunk at the end runs, since it reads them into
    // locals straight away. bytes is the encoding that the asserts measure both codecs against.
    LuaSide(const std::string& bytes, bool direct) {
        luaL_openlibs(L);
        lua_pushcfunction(L, luaopen_pb);
        lua_call(L, 0, 1);
        lua_setglobal(L, "pb");
        // Chosen before the chunk runs, so its decode and encode round trip already goes through
        // the path that this state will time.
        gs::pb::SetDirectCodec(L, direct);
        const std::string set = DescriptorSet();
        // Pushed with an explicit length because serialized bytes may contain zeros, where
        // lua_pushstring would stop.
        lua_pushlstring(L, set.data(), set.size());
        lua_setglobal(L, "SET");
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_setglobal(L, "BYTES");
        lua_pushcfunction(L, CppParse);
        lua_setglobal(L, "cppParse");
        lua_pushcfunction(L, CppSerialize);
        lua_setglobal(L, "cppSerialize");
        lua_pushcfunction(L, WalkFloor);
        lua_setglobal(L, "walkFloor");
        lua_pushcfunction(L, BuildFloor);
        lua_setglobal(L, "buildFloor");
        // The functions are kept in locals, so the timed loops reach them as upvalues and not by
        // global lookups. The table t is decoded once and then shared by RunEncode, RunWalkFloor
        // and the KEYS and VALUES lists. Sorting the keys makes the order in which BuildFloor
        // fills its table independent of the order of pairs.
        const std::string code =
            "assert(pb.load(SET))\n"
            "local decode, encode, bytes = pb.decode, pb.encode, BYTES\n"
            "function Run(n) local t for i = 1, n do t = decode('bench.Profile', bytes) end return t end\n"
            "local t = Run(1)\n"
            "assert(t.guild == 'Knights of the Round Table')\n"
            "assert(encode('bench.Profile', t) == bytes)\n"
            "function RunEncode(n) local s for i = 1, n do s = encode('bench.Profile', t) end return s end\n"
            "local parse, serialize = cppParse, cppSerialize\n"
            "function RunCppParse(n) for i = 1, n do parse(bytes) end end\n"
            "function RunCppSerialize(n) local s for i = 1, n do s = serialize() end return s end\n"
            "assert(RunCppSerialize(1) == bytes)\n"
            "local walk, build = walkFloor, buildFloor\n"
            "local keys = {}\n"
            "for k, v in pairs(t) do keys[#keys + 1] = k end\n"
            "table.sort(keys)\n"
            "local values = {}\n"
            "for i, k in ipairs(keys) do values[i] = t[k] end\n"
            "KEYS, VALUES = keys, values\n"
            "function RunWalkFloor(n) local s for i = 1, n do s = walk(t) end return s end\n"
            "function RunBuildFloor(n) local r for i = 1, n do r = build() end return r end\n"
            "assert(#RunWalkFloor(1) == #bytes)";
        // A failed assert in the chunk arrives here too, with its message on top of the stack, so
        // no timing starts from a codec whose output differs from bytes.
        if (luaL_dostring(L, code.c_str()) != 0) throw std::runtime_error(lua_tostring(L, -1));
    }
    ~LuaSide() { lua_close(L); }
    // Asks for zero results, so what the Lua function returns is dropped and the stack is level
    // again after each call. A Lua error becomes a C++ exception.
    void Run(const char* fn, int n) {
        lua_getglobal(L, fn);
        lua_pushinteger(L, n);
        if (lua_pcall(L, 1, 0, 0) != 0) throw std::runtime_error(lua_tostring(L, -1));
    }
    // The generated class behind the two C functions, one message kept.
    static bench::Profile& Kept() {
        // Shared by both Lua states and not destroyed at exit. It starts as the sample, so
        // cppSerialize gives the right bytes even before cppParse has run, and parsing the same
        // bytes again leaves its content equal.
        static bench::Profile* m = new bench::Profile(Sample());
        return *m;
    }
    static int CppParse(lua_State* L) {
        size_t n = 0;
        // Points into the Lua string without copying it; the pointer holds because the argument
        // stays on the stack during the parse.
        const char* s = lua_tolstring(L, 1, &n);
        lua_pushboolean(L, Kept().ParseFromArray(s, static_cast<int>(n)));
        return 1;
    }
    // The least any encoder of a table must do through the C API: visit
    // every entry (nested ones too) with its key's and value's types, and
    // return a string of the message's size.
    static void Walk(lua_State* L, int t) {
        // A nil key starts the traversal. t must be an absolute index, since the keys and values
        // pushed here would shift a relative one.
        lua_pushnil(L);
        while (lua_next(L, t) != 0) {
            benchmark::DoNotOptimize(lua_type(L, -2));
            // The value is on top, so lua_gettop is its absolute index. Each level keeps a key and
            // a value on the stack; much deeper nesting than the sample's would need
            // lua_checkstack.
            if (lua_type(L, -1) == LUA_TTABLE) Walk(L, lua_gettop(L));
            // Drops the value but leaves the key, from which lua_next finds the following entry.
            lua_pop(L, 1);
        }
    }
    static int WalkFloor(lua_State* L) {
        // Built on the first call, which the setup chunk makes through RunWalkFloor(1), so
        // serializing the sample falls outside the timing.
        static const std::string bytes = Sample().SerializeAsString();
        Walk(L, 1);
        lua_pushlstring(L, bytes.data(), bytes.size());
        return 1;
    }
    // The least any decoder must do to build the table: make it and set
    // each of its values (the strings made anew, as from the wire) under keys
    // kept between calls, the nested table and the arrays included.
    static int BuildFloor(lua_State* L) {
        lua_getglobal(L, "KEYS");
        lua_getglobal(L, "VALUES");
        // Absolute indices, as the pushes below move the top. Called without arguments, this gives
        // keys = 1 and values = 2.
        const int keys = lua_gettop(L) - 1;
        const int values = keys + 1;
        const int n = static_cast<int>(lua_objlen(L, keys));
        // Room for n hash entries at once, so filling the table causes no rehash.
        lua_createtable(L, 0, n);
        const int out = lua_gettop(L);
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, keys, i);
            lua_rawgeti(L, values, i);
            if (lua_type(L, -1) == LUA_TSTRING) {
                size_t len = 0;
                const char* s = lua_tolstring(L, -1, &len);
                // VALUES still holds an equal string, so for short strings like these Lua hashes
                // the bytes and finds the interned one without allocating.
                lua_pushlstring(L, s, len);
                lua_replace(L, -2);
            } else if (lua_type(L, -1) == LUA_TTABLE) {
                const int src = lua_gettop(L);
                const int m = static_cast<int>(lua_objlen(L, src));
                // The length tells arrays from maps: six skills give m = 6 and six array slots,
                // while pos has length 0 and gets two hash slots, for x and y. An empty array
                // would take the map branch and come out as an empty table.
                lua_createtable(L, m, m ? 0 : 2);
                if (m) {
                    for (int j = 1; j <= m; ++j) {
                        lua_rawgeti(L, src, j);
                        if (lua_type(L, -1) == LUA_TSTRING) {
                            size_t len = 0;
                            const char* s = lua_tolstring(L, -1, &len);
                            lua_pushlstring(L, s, len);
                            lua_replace(L, -2);
                        }
                        lua_rawseti(L, -2, j);
                    }
                } else {
                    lua_pushnil(L);
                    while (lua_next(L, src) != 0) {
                        // lua_next left key, value. Copying the key and moving the copy below the
                        // value gives key, key, value, with the new table at -4. lua_rawset then
                        // consumes the upper two, and the remaining key continues the traversal.
                        lua_pushvalue(L, -2);
                        lua_insert(L, -2);
                        lua_rawset(L, -4);
                    }
                }
                // Puts the new table in the slot of its source, so that key and value are again
                // the top two, as lua_rawset below expects.
                lua_replace(L, src);
            }
            lua_rawset(L, out);
        }
        return 1;
    }
    static int CppSerialize(lua_State* L) {
        // Kept between calls so that its capacity is reused; the Lua string is still a fresh copy
        // of it.
        static std::string out;
        Kept().SerializeToString(&out);
        lua_pushlstring(L, out.data(), out.size());
        return 1;
    }
};

// pb as it is, and pb with its reflection path alone (the form before the
// direct codec).
LuaSide& Lua(bool direct = true) {
    // Both states are built on the first call, whichever one is asked for, and live until the
    // process ends.
    static LuaSide* lua = new LuaSide(Sample().SerializeAsString(), true);
    static LuaSide* reflection = new LuaSide(Sample().SerializeAsString(), false);
    return direct ? *lua : *reflection;
}

void LuaCase(benchmark::State& st, const char* fn, bool direct = true) {
    // Fetched before the loop, so building the states is not timed. Benchmarks with the same
    // direct value share one state and its heap.
    LuaSide& lua = Lua(direct);
    for (auto _ : st) lua.Run(fn, kDecodes);
    st.SetItemsProcessed(st.iterations() * kDecodes);
}
void BM_LuaDecode(benchmark::State& st) { LuaCase(st, "Run"); }
void BM_LuaEncode(benchmark::State& st) { LuaCase(st, "RunEncode"); }
void BM_LuaDecodeReflection(benchmark::State& st) { LuaCase(st, "Run", false); }
void BM_LuaEncodeReflection(benchmark::State& st) { LuaCase(st, "RunEncode", false); }
// The loop behind this one and the next does not call pb, so it makes no difference which state
// runs it.
void BM_CppParseFromLua(benchmark::State& st) { LuaCase(st, "RunCppParse"); }
void BM_CppSerializeFromLua(benchmark::State& st) { LuaCase(st, "RunCppSerialize"); }
void BM_WalkFloor(benchmark::State& st) { LuaCase(st, "RunWalkFloor"); }
void BM_BuildFloor(benchmark::State& st) { LuaCase(st, "RunBuildFloor"); }

void BM_CppSerialize(benchmark::State& st) {
    const bench::Profile msg = Sample();
    std::string out;
    for (auto _ : st) {
        for (int i = 0; i < kDecodes; ++i) {
            msg.SerializeToString(&out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    st.SetItemsProcessed(st.iterations() * kDecodes);
}

void BM_CppParse(benchmark::State& st) {
    const std::string bytes = Sample().SerializeAsString();
    // Reused for all parses: parsing clears the message but can keep its allocated storage, which
    // makes this a demanding baseline.
    bench::Profile msg;
    for (auto _ : st) {
        for (int i = 0; i < kDecodes; ++i) {
            if (!msg.ParseFromString(bytes)) st.SkipWithError("parse failed");
            benchmark::DoNotOptimize(msg);
        }
    }
    st.SetItemsProcessed(st.iterations() * kDecodes);
    st.counters["message_bytes"] = static_cast<double>(bytes.size());
}

void BM_DynamicParse(benchmark::State& st) {
    const std::string bytes = Sample().SerializeAsString();
    // Declared before the factory, and the factory before the message, because destruction runs in
    // reverse: the message needs its factory's type data, and the factory the pool's descriptors.
    google::protobuf::DescriptorPool pool;
    google::protobuf::FileDescriptorSet set;
    set.ParseFromString(DescriptorSet());
    const auto* file = pool.BuildFile(set.file(0));
    google::protobuf::DynamicMessageFactory factory(&pool);
    // Looked up within the file, so the name goes without its package, unlike 'bench.Profile' on
    // the Lua side.
    std::unique_ptr<google::protobuf::Message> msg(factory.GetPrototype(file->FindMessageTypeByName("Profile"))->New());
    for (auto _ : st) {
        for (int i = 0; i < kDecodes; ++i) {
            if (!msg->ParseFromString(bytes)) st.SkipWithError("parse failed");
            benchmark::DoNotOptimize(msg);
        }
    }
    st.SetItemsProcessed(st.iterations() * kDecodes);
}

void BM_DynamicSerialize(benchmark::State& st) {
    const std::string bytes = Sample().SerializeAsString();
    google::protobuf::DescriptorPool pool;
    google::protobuf::FileDescriptorSet set;
    set.ParseFromString(DescriptorSet());
    const auto* file = pool.BuildFile(set.file(0));
    google::protobuf::DynamicMessageFactory factory(&pool);
    std::unique_ptr<google::protobuf::Message> msg(factory.GetPrototype(file->FindMessageTypeByName("Profile"))->New());
    // Filled once through the wire format, since the type is known only at run time and has no
    // generated setters.
    msg->ParseFromString(bytes);
    std::string out;
    for (auto _ : st) {
        for (int i = 0; i < kDecodes; ++i) {
            msg->SerializeToString(&out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    st.SetItemsProcessed(st.iterations() * kDecodes);
}

BENCHMARK(BM_LuaDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CppParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CppParseFromLua)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CppSerialize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CppSerializeFromLua)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicSerialize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaDecodeReflection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaEncodeReflection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The names must match the registered functions exactly; with no Arg or UseRealTime they carry
    // no suffix. Both sides of each pair handle kDecodes messages per iteration, so a ratio of
    // their times is also the ratio per message.
    return gs::bench::RunWithRatios(argc, argv,
                                    {{"BM_LuaDecode", "BM_CppParse", "<= 3"},
                                     {"BM_LuaDecode", "BM_CppParseFromLua", "(both from Lua)"},
                                     {"BM_DynamicParse", "BM_CppParse", "(dynamic parse alone)"},
                                     {"BM_LuaEncode", "BM_CppSerialize", "<= 3"},
                                     {"BM_LuaEncode", "BM_CppSerializeFromLua", "(both from Lua)"},
                                     {"BM_DynamicSerialize", "BM_CppSerialize", "(dynamic serialisation alone)"},
                                     {"BM_LuaDecodeReflection", "BM_CppParse", "(reflection path alone: before)"},
                                     {"BM_LuaEncodeReflection", "BM_CppSerialize", "(reflection path alone: before)"},
                                     {"BM_BuildFloor", "BM_CppParse", "(the C API floor of building the table)"},
                                     {"BM_LuaDecode", "BM_BuildFloor", "(decode over that floor)"},
                                     {"BM_WalkFloor", "BM_CppSerialize", "(the C API floor of walking the table)"},
                                     {"BM_LuaEncode", "BM_WalkFloor", "(encode over that floor)"}});
}
