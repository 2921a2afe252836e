// The "pb" module: schemas from descriptor sets, encoding and decoding
// between Lua tables and messages, cross-checked against the C++ classes
// protoc generates for the same schema.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/message_differencer.h>

#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include "lua_fixture.h"
#include "luahost/pb.h"
#include "luahost/pb_schema.h"
#include "pbtest.pb.h"
#include "pbtest2.pb.h"
#include "platform/lua/lua_state.h"

#ifndef GS_PB_SETS
#error "GS_PB_SETS must name the folder of the test descriptor sets"
#endif

namespace gs {
namespace {

// A missing or empty file is recorded as a failure carrying its name, but the test goes on with an
// empty string, so a later load failure in the same test may only be the consequence of this one.
std::string ReadSet(const std::string& name) {
    // Binary mode keeps the bytes as they are; text mode would translate line ends on some
    // platforms and damage the set.
    std::ifstream in(std::string(GS_PB_SETS) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
}

// Deep comparison of Lua values, and check(got, want) raising the path of the
// first difference.
const char* kHelpers = R"(
function same(a, b, path)
  if type(a) ~= type(b) then return false, path .. ": " .. tostring(a) .. " vs " .. tostring(b) end
  if type(a) ~= "table" then
    if a ~= b then return false, path .. ": " .. tostring(a) .. " vs " .. tostring(b) end
    return true
  end
  for k, v in pairs(a) do
    local ok, why = same(v, b[k], path .. "." .. tostring(k))
    if not ok then return false, why end
  end
  for k in pairs(b) do
    if a[k] == nil then return false, path .. "." .. tostring(k) .. ": missing" end
  end
  return true
end
function check(got, want)
  local ok, why = same(got, want, "value")
  if not ok then error(why, 2) end
end
)";

// Every case runs on both paths of pb.encode and pb.decode: the direct codec
// (with libprotobuf's dynamic messages behind it for what it declines) and
// the dynamic messages alone.
class PbBase : public ::testing::Test {
protected:
    // SetUp asks this, not a constructor: a virtual call made while the base is being constructed
    // would reach this version and ignore the override in PbTest.
    virtual bool Direct() const { return true; }
    // The module has to be open before the path is chosen and before the helpers and test schemas
    // are loaded through it. A failed assertion here keeps the test body from running.
    void SetUp() override {
        // Opens the module the way require would: the opener runs as a C function and its single
        // result becomes the global "pb".
        lua_pushcfunction(L(), luaopen_pb);
        lua_call(L(), 0, 1);
        lua_setglobal(L(), "pb");
        ASSERT_TRUE(pb::SetDirectCodec(L(), Direct()));
        // The bytes stay in the global ALL after loading, so a test can load the same set again.
        SetBytes("ALL", ReadSet("all.pb"));
        Run(kHelpers);
        // pb.load reports bad data as false and a message; assert turns that pair into a Lua error
        // with the message as its text.
        Run("assert(pb.load(ALL))");
    }
    lua_State* L() { return state.L(); }
    // The "=" makes Lua use the rest of the name unchanged in error positions, so messages begin
    // with "test:1:", which the misuse cases rely on.
    void Run(const std::string& code) { state.DoString(code, "=test"); }
    // The length is passed along, so zero bytes inside encoded messages survive; a plain C string
    // push would stop at the first one.
    void SetBytes(const char* global, const std::string& bytes) {
        lua_pushlstring(L(), bytes.data(), bytes.size());
        lua_setglobal(L(), global);
    }
    // Returns the global as raw bytes, zero bytes included. A value that is neither a string nor a
    // number yields the marker text "<not a string>", which makes a failed comparison readable.
    std::string GetBytes(const char* global) {
        lua_getglobal(L(), global);
        size_t n = 0;
        const char* s = lua_tolstring(L(), -1, &n);
        // The copy has to be made before the pop, because Lua guarantees the pointer only while
        // the string is still on the stack.
        std::string out = s ? std::string(s, n) : std::string("<not a string>");
        lua_pop(L(), 1);
        return out;
    }
    // Goes through tostring, so a test compares text such as "true", "nil" or "7". Just the first
    // result of the expression counts: pb.load returning false and a message reads as "false", and
    // select(2, ...) is needed to see the message. The value passes through the global __eval.
    std::string Eval(const std::string& expr) {
        Run("__eval = tostring(" + expr + ")");
        return GetBytes("__eval");
    }
    // The error message of a chunk that must fail, "" when it does not.
    std::string ErrorOf(const std::string& code) {
        // The code stands on the first line of the chunk, which gives errors raised in it the
        // position "test:1:". pcall catches the error, and __err carries either its text or the
        // empty string out to GetBytes.
        Run("local ok, e = pcall(function() " + code + " end)\n__err = ok and '' or tostring(e)");
        return GetBytes("__err");
    }
    // GoogleTest builds a new fixture for each test, so schemas, options and globals set by one
    // test do not reach the next.
    lua::LuaState state;
};

class PbTest : public PbBase, public ::testing::WithParamInterface<bool> {
protected:
    // The test parameter picks the path, and SetUp hands it to the module before the test body
    // starts.
    bool Direct() const override { return GetParam(); }
};

// The suffix shows which path failed: true is listed as Direct, false as Reflection.
INSTANTIATE_TEST_SUITE_P(BothPaths, PbTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Direct" : "Reflection"; });

// ------------------------------------------------------------------ load

TEST_P(PbTest, LoadingTheSameSetTwiceIsHarmless) {
    // SetUp has loaded ALL once already, so these are the second and third loads of identical
    // bytes in one state.
    EXPECT_EQ(Eval("pb.load(ALL)"), "true");
    EXPECT_EQ(Eval("pb.load(ALL)"), "true");
    // The same file from another protoc run, with source locations.
    SetBytes("COMMON_SRC", ReadSet("common_src.pb"));
    EXPECT_EQ(Eval("pb.load(COMMON_SRC)"), "true");
    // Encodes and decodes after the repeated loads, to show that the types still work and were not
    // merely accepted again.
    EXPECT_EQ(Eval("pb.decode('pbtest.Item', pb.encode('pbtest.Item', {id = 3})).id"), "3");
}

// A set whose message has a field marked weak (nested one level down), which
// the protobuf library cannot parse messages of.
std::string WeakFieldSet() {
    // The set is built by hand and is complete in itself: it has one file without a package and
    // without imports, so the field's full name is simply Outer.Inner.other.
    google::protobuf::FileDescriptorSet set;
    auto* f = set.add_file();
    f->set_name("weak.proto");
    f->set_syntax("proto2");
    auto* outer = f->add_message_type();
    outer->set_name("Outer");
    auto* inner = outer->add_nested_type();
    inner->set_name("Inner");
    auto* field = inner->add_field();
    field->set_name("other");
    field->set_number(1);
    field->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
    field->set_type(google::protobuf::FieldDescriptorProto::TYPE_MESSAGE);
    // The leading dot makes the name absolute. The field refers back to the message that encloses
    // it, so the type resolves and the weak mark is the only thing left to object to.
    field->set_type_name(".Outer");
    field->mutable_options()->set_weak(true);
    return set.SerializeAsString();
}

// Bad data must come back as two results, false and a text, and must not raise. A wrong argument
// type is the other kind of mistake and does raise, as the last check shows.
TEST_P(PbTest, LoadReportsBadInputAsFalseAndAMessage) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // Four 0xff bytes each have the continuation bit set, so the first tag never ends and parsing
    // fails. The empty string does parse, as a set with zero files, and therefore needs a message
    // of its own. ext.pb is a sound set that lacks its import.
    const Case cases[] = {
        {"not a descriptor set", std::string("\xff\xff\xff\xff", 4), "not a serialised FileDescriptorSet"},
        {"empty", "", "holds no files"},
        {"import not loaded", ReadSet("ext.pb"), "pbtest_common.proto"},
        {"weak field", WeakFieldSet(), "weak.proto: field Outer.Inner.other is marked weak, which is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state knows no files. In the fixture's state the import that ext.pb asks for is
        // already there, and that case would not fail.
        lua::LuaState fresh;
        lua_State* F = fresh.L();
        lua_pushcfunction(F, luaopen_pb);
        lua_call(F, 0, 1);
        lua_getfield(F, -1, "load");
        lua_pushlstring(F, c.bytes.data(), c.bytes.size());
        // The call takes the function and the bytes and leaves exactly two results: the status at
        // -2 and the message at -1.
        lua_call(F, 1, 2);
        EXPECT_FALSE(lua_toboolean(F, -2));
        // This has to stop the test, since lua_tostring gives null for a value that is not a
        // string, and the next line builds a std::string from it.
        ASSERT_TRUE(lua_isstring(F, -1));
        EXPECT_NE(std::string(lua_tostring(F, -1)).find(c.message), std::string::npos) << lua_tostring(F, -1);
    }
    EXPECT_NE(ErrorOf("pb.load(nil)").find("pb.load: bad argument #1 (string expected, got nil)"), std::string::npos);
}

TEST_P(PbTest, TypesMayReferToFilesLoadedEarlier) {
    // Uses a state without all.pb, so the types can come only from the two sets loaded here.
    lua::LuaState fresh;
    lua_State* F = fresh.L();
    lua_pushcfunction(F, luaopen_pb);
    lua_call(F, 0, 1);
    lua_setglobal(F, "pb");
    // The order matters: ext.pb alone is refused because it needs pbtest_common.proto, as the
    // bad-input test shows. Here that file arrives in an earlier, separate load.
    for (const char* set : {"common.pb", "ext.pb"}) {
        const std::string bytes = ReadSet(set);
        lua_pushlstring(F, bytes.data(), bytes.size());
        lua_setglobal(F, "SET");
        fresh.DoString("assert(pb.load(SET))");
    }
    // The stamp field has its type in the earlier file, so the round trip shows that the link
    // between the two loads works for encoding as well as decoding.
    fresh.DoString(R"(
        local e = pb.decode("pbext.Event", pb.encode("pbext.Event", {what = "boot", stamp = {at = 12, who = "me"}}))
        assert(e.what == "boot" and e.stamp.at == 12 and e.stamp.who == "me")
    )");
}

// A chain of imports as long as the set, listed importer first (each file
// imports the next one), loads without a deep native stack; a cycle is
// still refused.
TEST_P(PbTest, LongImportChainsLoad) {
    // Long enough that a loader calling itself once per import would need 100000 nested calls.
    constexpr int kFiles = 100000;
    google::protobuf::FileDescriptorSet set;
    // File 0 imports file 1 and so on; the last, chain99999.proto, imports nothing and ends the
    // chain. Each file stands before the one it needs, so adding them in list order would fail at
    // the first.
    for (int i = 0; i < kFiles; ++i) {
        auto* f = set.add_file();
        f->set_name("chain" + std::to_string(i) + ".proto");
        f->set_package("chain");
        if (i + 1 < kFiles) f->add_dependency("chain" + std::to_string(i + 1) + ".proto");
    }
    // Head in file 0 has a field of type Next from file 1, so that an import near the start is
    // really used and not just listed.
    auto* head = set.mutable_file(0)->add_message_type();
    head->set_name("Head");
    auto* field = head->add_field();
    field->set_name("tail");
    field->set_number(1);
    field->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
    field->set_type(google::protobuf::FieldDescriptorProto::TYPE_MESSAGE);
    field->set_type_name(".chain.Next");
    set.mutable_file(1)->add_message_type()->set_name("Next");
    // A message in the very last file lets the test check that the far end of the chain was loaded
    // too.
    auto* tail = set.mutable_file(kFiles - 1)->add_message_type();
    tail->set_name("Tail");
    auto* n = tail->add_field();
    n->set_name("n");
    n->set_number(1);
    n->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
    n->set_type(google::protobuf::FieldDescriptorProto::TYPE_INT32);
    SetBytes("CHAIN", set.SerializeAsString());
    // On success there is no message to select, so "or 'loaded'" supplies a text; on failure the
    // loader's own message appears in the test output.
    EXPECT_EQ(Eval("select(2, pb.load(CHAIN)) or 'loaded'"), "loaded");
    // The empty table for tail must come back as a table and not as nil: a message field that is
    // set keeps its presence even with nothing in it.
    EXPECT_EQ(Eval("type(pb.decode('chain.Head', pb.encode('chain.Head', {tail = {}})).tail)"), "table");
    EXPECT_EQ(Eval("pb.decode('chain.Tail', pb.encode('chain.Tail', {n = 7})).n"), "7");

    // The remainder closes the ring: loop0 imports loop1, loop1 imports loop2, and for i = 2 the
    // sum 3 % 3 leads back to loop0.
    google::protobuf::FileDescriptorSet loop;
    for (int i = 0; i < 3; ++i) {
        auto* f = loop.add_file();
        f->set_name("loop" + std::to_string(i) + ".proto");
        f->add_dependency("loop" + std::to_string((i + 1) % 3) + ".proto");
    }
    SetBytes("LOOP", loop.SerializeAsString());
    // The cycle is reported under loop0.proto, the first file in the set.
    EXPECT_EQ(Eval("select(2, pb.load(LOOP))"), "loop0.proto: the files of the descriptor set import each other in a cycle");
}

// A set is loaded whole or not at all; a file of a known name with other
// content is refused.
TEST_P(PbTest, AFailedLoadAddsNothing) {
    // The sound file comes first on purpose. A loader that added files one by one would have kept
    // it by the time the second one failed.
    google::protobuf::FileDescriptorSet set;
    auto* good = set.add_file();
    good->set_name("fresh.proto");
    good->set_package("fresh");
    good->set_syntax("proto3");
    good->add_message_type()->set_name("Fine");
    auto* bad = set.add_file();
    bad->set_name("broken.proto");
    // This import is neither in the set nor loaded before, which is what breaks the second file.
    bad->add_dependency("nowhere.proto");
    bad->add_message_type()->set_name("Broken");
    SetBytes("MIXED", set.SerializeAsString());
    const std::string why = Eval("select(2, pb.load(MIXED))");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the name of the broken file.
    EXPECT_EQ(why.rfind("broken.proto: ", 0), 0u) << why;
    EXPECT_NE(why.find("Import \"nowhere.proto\" has not been loaded"), std::string::npos) << why;
    // Type lookup gives nil for unknown names, so nil here means that nothing of the sound file
    // stayed behind.
    EXPECT_EQ(Eval("pb.type('fresh.Fine')"), "nil");

    // Reuses the name of a file that the fixture has loaded, with another message in it.
    google::protobuf::FileDescriptorSet clash;
    auto* other = clash.add_file();
    other->set_name("pbtest_common.proto");
    other->set_package("pbcommon");
    other->add_message_type()->set_name("Other");
    SetBytes("CLASH", clash.SerializeAsString());
    EXPECT_EQ(Eval("pb.load(CLASH)"), "false");
    EXPECT_EQ(Eval("pb.type('pbcommon.Other')"), "nil");
    // The refused file must not have displaced the earlier one: its Stamp message still encodes
    // and decodes.
    EXPECT_EQ(Eval("pb.decode('pbcommon.Stamp', pb.encode('pbcommon.Stamp', {who = 'x'})).who"), "x");
}

// ------------------------------------------------------------------ round trips

TEST_P(PbTest, EveryScalarTypeRoundTrips) {
    // The value given and the value read back may differ in form, so each case holds both.
    struct Case {
        const char* field;
        const char* value;  // Lua expression encoded
        const char* back;   // Lua expression expected after decoding
    };
    // 64-bit integers come back as numbers up to 2^53 in size and as decimal strings beyond it,
    // where a double can no longer hold each integer: 9007199254740993 is 2^53 + 1 and would round
    // to 2^53. The form given does not matter, so '123' returns as the number 123. The 32-bit
    // types fit a double and come back as numbers throughout.
    const Case cases[] = {
        {"i32", "-2147483648", "-2147483648"},
        {"i32", "2147483647", "2147483647"},
        {"i32", "'42'", "42"},
        {"u32", "4294967295", "4294967295"},
        {"s32", "-5", "-5"},
        {"f32", "4294967295", "4294967295"},
        {"sf32", "-1", "-1"},
        {"i64", "2^53", "2^53"},
        {"i64", "-2^53", "-2^53"},
        {"i64", "'9007199254740993'", "'9007199254740993'"},
        {"i64", "'9223372036854775807'", "'9223372036854775807'"},
        {"i64", "'-9223372036854775808'", "'-9223372036854775808'"},
        {"i64", "'123'", "123"},
        {"u64", "'18446744073709551615'", "'18446744073709551615'"},
        {"u64", "2^53", "2^53"},
        {"s64", "'-9223372036854775808'", "'-9223372036854775808'"},
        {"f64", "'18446744073709551615'", "'18446744073709551615'"},
        {"sf64", "-2^53", "-2^53"},
        {"sf64", "'9223372036854775807'", "'9223372036854775807'"},
        {"fl", "0.5", "0.5"},
        {"fl", "3.4028234663852886e38", "3.4028234663852886e38"},
        {"fl", "-1/0", "-1/0"},
        {"db", "1e300", "1e300"},
        {"db", "-2.5", "-2.5"},
        {"b", "true", "true"},
        {"s", "'h\\195\\169llo'", "'h\\195\\169llo'"},
        {"by", "'\\0\\1\\255'", "'\\0\\1\\255'"},
        {"colour", "'BLUE'", "'BLUE'"},
        {"colour", "5", "'BLUE'"},
        {"colour", "7", "7"},  // open enum: a value this schema does not know is kept as its number
        // Zero values of proto3 fields are not sent, so they read as absent.
        {"i32", "0", "nil"},
        {"b", "false", "nil"},
        {"s", "''", "nil"},
    };
    // Each case is a message with one field, written as a small Lua chunk. An expected nil works
    // with check as well, since two nils have the same type and compare equal.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.value);
        const std::string f = c.field;
        EXPECT_NO_THROW(Run("local t = pb.decode('pbtest.Scalars', pb.encode('pbtest.Scalars', {" + f + " = " + c.value +
                            "}))\ncheck(t." + f + ", " + c.back + ")"));
    }
    // NaN is unequal to itself, so check would reject it even when it came back correctly; its
    // text is compared instead.
    EXPECT_NE(Eval("pb.decode('pbtest.Scalars', pb.encode('pbtest.Scalars', {db = 0/0})).db"), Eval("0"));
}

// What a Lua table of everything should be, as the C++ message and as Lua.
pbtest::Bag FullBag() {
    // Must stay in step with kFullBagLua below: the two describe the same message, and the tests
    // in both directions compare one with the other. It includes empty list elements, a map value
    // of zero and integers at the edges of 64 bits, which a careless codec would drop or round.
    pbtest::Bag b;
    for (int v : {1, -2, 300}) b.add_packed_ints(v);
    for (int v : {4, 5}) b.add_unpacked_ints(v);
    b.add_names("a");
    b.add_names("");
    auto* item = b.add_items();
    item->set_id(1);
    item->set_name("sword");
    item->set_count(2);
    b.add_items();  // an empty message in a list
    (*b.mutable_counts())["gold"] = 250;
    (*b.mutable_counts())["zero"] = 0;
    (*b.mutable_by_id())[9007199254740993LL].set_name("big");
    (*b.mutable_by_id())[-7].set_id(-7);
    (*b.mutable_flags())[true] = "yes";
    (*b.mutable_flags())[false] = "no";
    b.mutable_best()->set_count(9);
    b.mutable_prize()->set_name("cup");
    b.add_colours(pbtest::RED);
    b.add_colours(pbtest::BLUE);
    b.set_maybe(0);
    // The smallest 64-bit integer is written as a subtraction because 9223372036854775808 without
    // its sign does not fit a long long literal.
    b.mutable_stamp()->set_at(-9223372036854775807LL - 1);
    b.mutable_stamp()->set_who("server");
    b.add_ratios(0.25);
    (*b.mutable_tints())[4000000000u] = pbtest::GREEN;
    b.add_deltas(-1);
    b.add_deltas(9223372036854775807LL);
    return b;
}

// Serves both as the table expected from decoding and as the table to encode, so each value has
// the form that decoding produces: enum values by name, 64-bit integers beyond 2^53 as strings,
// smaller ones as numbers. This holds for map keys too: "9007199254740993" is a string key, while
// -7 is a number key.
const char* kFullBagLua = R"({
  packed_ints = {1, -2, 300}, unpacked_ints = {4, 5}, names = {"a", ""},
  items = {{id = 1, name = "sword", count = 2}, {}},
  counts = {gold = 250, zero = 0},
  by_id = {["9007199254740993"] = {name = "big"}, [-7] = {id = -7}},
  flags = {[true] = "yes", [false] = "no"},
  best = {count = 9}, prize = {name = "cup"}, colours = {"RED", "BLUE"}, maybe = 0,
  stamp = {at = "-9223372036854775808", who = "server"}, ratios = {0.25},
  tints = {[4000000000] = "GREEN"}, deltas = {-1, "9223372036854775807"},
})";

// The order in which C++ writes map entries does not matter here, because check looks entries up
// by key.
TEST_P(PbTest, BytesFromCppDecodeToTheSameTable) {
    SetBytes("CPP", FullBag().SerializeAsString());
    EXPECT_NO_THROW(Run(std::string("check(pb.decode('pbtest.Bag', CPP), ") + kFullBagLua + ")"));
}

// The results are compared as messages and not as bytes, since the order of map entries in the
// encoded bytes is not fixed.
TEST_P(PbTest, OurEncodingParsesBackInCppToAnEqualMessage) {
    Run(std::string("OUT = pb.encode('pbtest.Bag', ") + kFullBagLua + ")");
    pbtest::Bag parsed;
    ASSERT_TRUE(parsed.ParseFromString(GetBytes("OUT")));
    std::string diff;
    google::protobuf::util::MessageDifferencer d;
    // Has to be set before Compare runs, so that the differences found are collected for the
    // failure text.
    d.ReportDifferencesToString(&diff);
    EXPECT_TRUE(d.Compare(FullBag(), parsed)) << diff;
    EXPECT_TRUE(parsed.has_maybe());  // an explicit optional zero is sent
}

// Without maps the encoding is deterministic: the very bytes libprotobuf
// writes (packed fields packed, the unpacked one not).
TEST_P(PbTest, EncodingMatchesCppByteForByte) {
    // Every field here has a value other than zero, because proto3 leaves plain zero fields out of
    // the bytes and they would then show nothing about the encoding.
    pbtest::Scalars s;
    s.set_i32(-1);
    s.set_i64(-9223372036854775807LL - 1);
    s.set_u64(18446744073709551615ULL);
    // The sint types use the zigzag form, in which -2 is written as 3 and -3 as 5, whereas the
    // int32 value -1 above is sign-extended and takes ten bytes.
    s.set_s32(-2);
    s.set_s64(-3);
    s.set_f32(7);
    s.set_f64(8);
    s.set_sf32(-9);
    s.set_sf64(-10);
    s.set_fl(1.5f);
    s.set_db(-0.125);
    s.set_b(true);
    s.set_s("text");
    // The length is given because the string would otherwise end at the leading zero byte. In the
    // Lua text below, the same two bytes are written with Lua's own decimal escape.
    s.set_by(std::string("\0x", 2));
    s.set_colour(pbtest::GREEN);
    Run(R"(OUT = pb.encode('pbtest.Scalars', {i32 = -1, i64 = '-9223372036854775808', u64 = '18446744073709551615',
        s32 = -2, s64 = -3, f32 = 7, f64 = 8, sf32 = -9, sf64 = -10, fl = 1.5, db = -0.125, b = true, s = 'text',
        by = '\0x', colour = 'GREEN'}))");
    EXPECT_EQ(GetBytes("OUT"), s.SerializeAsString());

    // The same three numbers in both forms: the packed field is one tag, the length 3 and three
    // bytes, five in all; the unpacked field repeats its tag before each number and takes six.
    pbtest::Bag b;
    for (int v : {1, 2, 3}) b.add_packed_ints(v);
    for (int v : {1, 2, 3}) b.add_unpacked_ints(v);
    Run("OUT = pb.encode('pbtest.Bag', {packed_ints = {1, 2, 3}, unpacked_ints = {1, 2, 3}})");
    EXPECT_EQ(GetBytes("OUT"), b.SerializeAsString());
}

// A parser must take a packed field written unpacked and the other way round.
TEST_P(PbTest, PackedFieldsDecodeInEitherForm) {
    std::string bytes;
    {
        // The inner block matters: the coded stream writes into a buffer larger than needed and
        // hands back the unused rest when it is destroyed, so bytes has its true length only after
        // the block.
        google::protobuf::io::StringOutputStream raw(&bytes);
        google::protobuf::io::CodedOutputStream out(&raw);
        for (uint32_t v : {7u, 8u}) {  // packed_ints (1) as separate varints
            // A tag is the field number shifted left by three bits plus the wire type: field 1 as
            // a varint gives 8, and field 2 as a length-delimited run, below, gives 18.
            out.WriteTag(1 << 3 | 0);
            out.WriteVarint32(v);
        }
        out.WriteTag(2 << 3 | 2);  // unpacked_ints (2) as one packed run
        // The length counts bytes, not elements. It is 2 because 5 and 6 take one byte each as
        // varints.
        out.WriteVarint32(2);
        out.WriteVarint32(5);
        out.WriteVarint32(6);
    }
    SetBytes("MIXED", bytes);
    EXPECT_NO_THROW(Run("check(pb.decode('pbtest.Bag', MIXED), {packed_ints = {7, 8}, unpacked_ints = {5, 6}})"));
}

TEST_P(PbTest, OneofKeepsTheMemberThatIsSet) {
    // Members of a oneof have presence, so an empty title and an empty prize are sent and read
    // back, whereas a plain proto3 string that is empty reads as absent.
    EXPECT_NO_THROW(Run(R"(
        check(pb.decode('pbtest.Bag', pb.encode('pbtest.Bag', {gold = 5})), {gold = 5})
        check(pb.decode('pbtest.Bag', pb.encode('pbtest.Bag', {title = ''})), {title = ''})
        check(pb.decode('pbtest.Bag', pb.encode('pbtest.Bag', {prize = {}})), {prize = {}})
    )"));
    // Two members in one table are refused. Keeping the later one, as the wire format does when
    // parsing, would silently lose a value.
    EXPECT_NE(ErrorOf("pb.encode('pbtest.Bag', {gold = 5, title = 'x'})").find("oneof 'reward' is already set by field"),
              std::string::npos);
}

TEST_P(PbTest, DefaultValuesOnRequest) {
    // Both messages are encoded once, before the option changes, so the later differences come
    // from decoding alone.
    Run("LEGACY = pb.encode('pbtest2.Legacy', {id = 1}); BAG = pb.encode('pbtest.Bag', {})");
    EXPECT_NO_THROW(Run("check(pb.decode('pbtest2.Legacy', LEGACY), {id = 1})"));
    EXPECT_NO_THROW(Run("check(pb.decode('pbtest.Bag', BAG), {})"));
    // From here on, decoding in this state fills in absent fields, until the option is switched
    // back below.
    Run("pb.option('use_default_values')");
    // The proto2 message gets the defaults that its schema declares, such as level 7 and the name
    // 'nobody', while fields that were sent, such as id, keep their value. Lists and maps become
    // empty tables. An empty byte string is a valid message, so Scalars shows the zero value of
    // each type.
    EXPECT_NO_THROW(Run(R"(
        check(pb.decode('pbtest2.Legacy', LEGACY), {id = 1, name = 'nobody', level = 7, kind = 'KIND_B',
              active = false, values = {}, rate = 1.5, blob = 'x\1', raw = ''})
        -- Messages and the members of a oneof stay absent; proto3 optional and plain fields read zero.
        check(pb.decode('pbtest.Bag', BAG), {packed_ints = {}, unpacked_ints = {}, names = {}, items = {},
              counts = {}, by_id = {}, flags = {}, colours = {}, maybe = 0, ratios = {}, tints = {}, deltas = {}})
        check(pb.decode('pbtest.Scalars', ''), {i32 = 0, i64 = 0, u32 = 0, u64 = 0, s32 = 0, s64 = 0, f32 = 0,
              f64 = 0, sf32 = 0, sf64 = 0, fl = 0, db = 0, b = false, s = '', by = '', colour = 'COLOUR_UNSET'})
    )"));
    // With the option off again, the same bytes must give the short table from before.
    Run("pb.option('no_default_values')");
    EXPECT_NO_THROW(Run("check(pb.decode('pbtest2.Legacy', LEGACY), {id = 1})"));
    EXPECT_NE(ErrorOf("pb.option('fast')").find("pb.option: unknown option 'fast'"), std::string::npos);
}

TEST_P(PbTest, RequiredFieldsMustBeThereBothWays) {
    EXPECT_NE(ErrorOf("pb.encode('pbtest2.Legacy', {name = 'x'})")
                  .find("pb.encode: pbtest2.Legacy: required fields are missing: id"),
              std::string::npos);
    // The bytes without the required id are made with the partial serialiser, as the normal one
    // insists on required fields.
    pbtest2::Legacy partial;
    partial.set_name("x");
    SetBytes("PARTIAL", partial.SerializePartialAsString());
    EXPECT_NE(ErrorOf("pb.decode('pbtest2.Legacy', PARTIAL)").find("required fields are missing: id"), std::string::npos);
    // For a nested message the missing field is named by its path from the top message, here
    // legacy.id.
    EXPECT_NE(ErrorOf("pb.encode('pbtest2.Holder', {legacy = {}})").find("legacy.id"), std::string::npos);
}

// ------------------------------------------------------------------ errors

TEST_P(PbTest, MisuseIsAnErrorNamingTheTypeAndTheField) {
    struct Case {
        const char* call;
        const char* message;
    };
    // The expected texts fix both the wording and the place: the type and field, and for nested
    // values a path with Lua's indexes from 1, such as items[2].id. 2^53 + 2 is an exact double
    // but is still refused as a number, because rounding earlier in the script could have produced
    // it unnoticed; integers that large have to be strings. The proto2 enum is closed and refuses
    // 3, while the proto3 enum keeps unknown numbers. A table that contains itself ends at the
    // depth limit.
    const Case cases[] = {
        {"pb.encode('pbtest.Nope', {})", "test:1: pb.encode: unknown message type 'pbtest.Nope'"},
        {"pb.decode('pbtest.Nope', '')", "pb.decode: unknown message type 'pbtest.Nope'"},
        {"pb.encode('pbtest.Colour', {})", "pb.encode: 'pbtest.Colour' is an enum, not a message type"},
        {"pb.encode(5, {})", "pb.encode: bad argument #1 (type name expected, got number)"},
        {"pb.encode('pbtest.Item', 'x')", "pb.encode: bad argument #2 (table expected, got string)"},
        {"pb.decode('pbtest.Item', {})", "pb.decode: bad argument #2 (string expected, got table)"},
        {"pb.encode('pbtest.Scalars', {nope = 1})", "pb.encode: pbtest.Scalars: no field named 'nope'"},
        {"pb.encode('pbtest.Scalars', {[1] = 5})", "pb.encode: pbtest.Scalars: field names are strings; got a number key"},
        {"pb.encode('pbtest.Scalars', {i32 = true})", "pb.encode: pbtest.Scalars.i32: integer expected, got boolean"},
        {"pb.encode('pbtest.Scalars', {i32 = 'abc'})", "pbtest.Scalars.i32: 'abc' is not a decimal integer"},
        {"pb.encode('pbtest.Scalars', {i32 = 1.5})", "pbtest.Scalars.i32: 1.5 is not an integer"},
        {"pb.encode('pbtest.Scalars', {i32 = 2147483648})", "pbtest.Scalars.i32: 2147483648 is out of range for int32"},
        {"pb.encode('pbtest.Scalars', {u32 = -1})", "pbtest.Scalars.u32: -1 is out of range for uint32"},
        {"pb.encode('pbtest.Scalars', {i64 = 2^53 + 2})", "pbtest.Scalars.i64: 9007199254740994 is beyond 2^53"},
        {"pb.encode('pbtest.Scalars', {i64 = '9223372036854775808'})", "9223372036854775808 is out of range for int64"},
        {"pb.encode('pbtest.Scalars', {u64 = '-1'})", "pbtest.Scalars.u64: '-1' is not a decimal integer"},
        {"pb.encode('pbtest.Scalars', {i64 = {}})", "pbtest.Scalars.i64: integer or decimal string expected, got table"},
        {"pb.encode('pbtest.Scalars', {fl = 1e39})", "pbtest.Scalars.fl: 9.9999999999999994e+38 is out of range for float"},
        {"pb.encode('pbtest.Scalars', {db = '1'})", "pbtest.Scalars.db: number expected, got string"},
        {"pb.encode('pbtest.Scalars', {b = 1})", "pbtest.Scalars.b: boolean expected, got number"},
        {"pb.encode('pbtest.Scalars', {s = 5})", "pbtest.Scalars.s: string expected, got number"},
        {"pb.encode('pbtest.Scalars', {s = '\\255'})", "pbtest.Scalars.s: the string is not valid UTF-8"},
        {"pb.encode('pbtest.Scalars', {colour = 'PURPLE'})", "pbtest.Scalars.colour: 'PURPLE' is not a value of enum pbtest.Colour"},
        {"pb.encode('pbtest2.Legacy', {id = 1, kind = 3})", "pbtest2.Legacy.kind: 3 is not a value of enum pbtest2.Kind"},
        {"pb.encode('pbtest.Bag', {items = {{id = 1}, {id = 'x'}}})", "pbtest.Item.id (at items[2].id): 'x' is not a decimal integer"},
        {"pb.encode('pbtest.Bag', {best = 5})", "pbtest.Bag.best: table expected, got number"},
        {"pb.encode('pbtest.Bag', {names = 'x'})", "pbtest.Bag.names: array (a table) expected, got string"},
        {"pb.encode('pbtest.Bag', {names = {a = 'x'}})", "pbtest.Bag.names: array expected"},
        {"pb.encode('pbtest.Bag', {names = {'a', nil, 'c'}})", "pbtest.Bag.names"},
        {"pb.encode('pbtest.Bag', {counts = {a = 'x'}})", "pbtest.Bag.counts (at counts[\"a\"]): 'x' is not a decimal integer"},
        {"pb.encode('pbtest.Bag', {counts = {[1] = 2}})", "pbtest.Bag.counts (at counts[1]): map keys are strings; got a number key"},
        {"pb.encode('pbtest.Bag', {by_id = {[1.5] = {}}})", "pbtest.Bag.by_id (at by_id[1.5]): 1.5 is not an integer"},
        {"pb.encode('pbtest.Bag', {flags = {yes = 'x'}})", "pbtest.Bag.flags (at flags[\"yes\"]): map keys are booleans; got a string key"},
        {"local t = {name = 'loop'}; t.child = t; pb.encode('pbtest.Node', t)", "nested deeper than 100 levels"},
        {"pb.type(nil)", "pb.type: bad argument #1 (type name expected, got nil)"},
        {"pb.option(1)", "pb.option: bad argument #1 (option name expected, got number)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string e = ErrorOf(c.call);
        // Looks for the text anywhere in the error, so a case may leave out the position or give
        // only the telling part.
        EXPECT_NE(e.find(c.message), std::string::npos) << e;
    }
    // Failed calls must leave nothing on the Lua stack, or a script that catches many errors would
    // slowly fill it.
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_P(PbTest, RawBytesAreFineInBytesFieldsAndProto2Strings) {
    // The byte 255 can never occur in UTF-8. The proto3 string field s refuses it in the misuse
    // test, yet it has to pass unchanged here.
    EXPECT_NO_THROW(Run(R"(
        check(pb.decode('pbtest.Scalars', pb.encode('pbtest.Scalars', {by = '\255\254'})).by, '\255\254')
        check(pb.decode('pbtest2.Legacy', pb.encode('pbtest2.Legacy', {id = 1, raw = '\255'})).raw, '\255')
    )"));
}

TEST_P(PbTest, DamagedBytesAreAnErrorNeverACrash) {
    const std::string whole = FullBag().SerializeAsString();
    int failed = 0;
    // Tries each proper prefix, from no bytes up to all but the last.
    for (size_t n = 0; n < whole.size(); ++n) {
        SetBytes("CUT", whole.substr(0, n));
        const std::string e = ErrorOf("pb.decode('pbtest.Bag', CUT)");
        if (e.empty()) continue;  // a cut between two fields is a valid shorter message
        ++failed;
        EXPECT_NE(e.find("pb.decode: pbtest.Bag: the bytes are not a valid pbtest.Bag message"), std::string::npos) << e;
    }
    // At least shows that the loop met real failures: most cuts fall inside a field, so more than
    // half of them must be refused.
    EXPECT_GT(failed, static_cast<int>(whole.size() / 2));
    // The seed is fixed and the standard defines this generator's sequence, so a failure can be
    // repeated with the same bytes.
    std::mt19937 rng(19);
    for (int i = 0; i < 300; ++i) {
        std::string noise(rng() % 64, '\0');
        for (char& c : noise) c = static_cast<char>(rng());
        SetBytes("NOISE", noise);
        for (const char* type : {"pbtest.Bag", "pbtest.Scalars", "pbtest2.Legacy", "pbtest.Node"}) {
            // Noise may form a valid message by chance, so success is accepted. An error only has
            // to be one raised by pb.decode itself.
            const std::string e = ErrorOf(std::string("pb.decode('") + type + "', NOISE)");
            if (!e.empty()) {
                EXPECT_NE(e.find("pb.decode: "), std::string::npos) << e;
            }
        }
    }
    // Messages nested deeper than the parser allows.
    std::string deep;
    // Each round wraps the bytes so far in one more parent, so the chain grows past the depth that
    // the parser accepts.
    for (int i = 0; i < 200; ++i) {
        pbtest::Node outer;
        outer.mutable_child()->ParseFromString(deep);
        deep = outer.SerializeAsString();
    }
    SetBytes("DEEP", deep);
    EXPECT_NE(ErrorOf("pb.decode('pbtest.Node', DEEP)").find("not a valid pbtest.Node"), std::string::npos);
    EXPECT_EQ(lua_gettop(L()), 0);
}

// The top message and 100 levels below it, as libprotobuf's parser allows;
// one more is refused both ways.
TEST_P(PbTest, NestingLimitIsTheParsersBothWays) {
    std::string bytes;
    // Counts messages, the top one included, so 101 levels are the top and 100 below it. Building
    // up to 102 works because the child parsed in the last round has 101 levels, which the parser
    // still takes.
    for (int levels = 1; levels <= 102; ++levels) {
        pbtest::Node outer;
        if (levels > 1) outer.mutable_child()->ParseFromString(bytes);
        else outer.set_name("leaf");
        bytes = outer.SerializeAsString();
        // The shorter chains serve only as building steps; the checks run on the last depth that
        // fits and the first that does not.
        if (levels < 101) continue;
        SCOPED_TRACE(levels);
        SetBytes("NESTED", bytes);
        // Builds the same chain as a table: the leaf is level 1 and each step from 2 up wraps it
        // once, so 101 levels take 100 wraps.
        Run("local t = {name = 'leaf'}; for i = 2, " + std::to_string(levels) + " do t = {child = t} end; TABLE = t");
        const bool fits = levels == 101;
        EXPECT_EQ(ErrorOf("pb.decode('pbtest.Node', NESTED)").empty(), fits);
        const std::string e = ErrorOf("pb.encode('pbtest.Node', TABLE)");
        // The error text is cut to 80 characters because its path may repeat the field name for
        // each level.
        EXPECT_EQ(e.empty(), fits) << e.substr(0, 80);
        if (!fits) {
            EXPECT_NE(e.find("nested deeper than 100 levels"), std::string::npos);
        }
    }
}

// ------------------------------------------------------------------ introspection

TEST_P(PbTest, TypeAndFieldsDescribeTheSchema) {
    // check compares in both directions, so a field description must have exactly the keys listed:
    // unpacked_ints has no packed key at all, not one set to false. A name may begin with a dot,
    // unknown names give nil, and the entry message that protoc makes for a map is reported as its
    // own kind. Enum values carry their declared numbers, so BLUE is 5 although it stands fourth.
    EXPECT_NO_THROW(Run(R"(
        check(pb.type('pbtest.Bag'), {name = 'Bag', full_name = 'pbtest.Bag', kind = 'message', file = 'pbtest.proto'})
        check(pb.type('.pbtest.Colour'), {name = 'Colour', full_name = 'pbtest.Colour', kind = 'enum', file = 'pbtest.proto'})
        check(pb.type('pbtest.Bag.CountsEntry').kind, 'map_entry')
        check(pb.type('pbtest.Missing'), nil)
        check(pb.fields('pbtest.Missing'), nil)
        check(pb.fields('pbtest.Colour'), {{name = 'COLOUR_UNSET', number = 0}, {name = 'RED', number = 1},
                                           {name = 'GREEN', number = 2}, {name = 'BLUE', number = 5}})
        local byName = {}
        for i, f in ipairs(pb.fields('pbtest.Bag')) do byName[f.name] = f end
        check(#pb.fields('pbtest.Bag'), 17)
        check(pb.fields('pbtest.Bag')[1].name, 'packed_ints')
        check(byName.packed_ints, {name = 'packed_ints', number = 1, type = 'int32', label = 'repeated', packed = true})
        check(byName.unpacked_ints, {name = 'unpacked_ints', number = 2, type = 'int32', label = 'repeated'})
        check(byName.items, {name = 'items', number = 4, type = 'message', label = 'repeated', type_name = 'pbtest.Item'})
        check(byName.by_id, {name = 'by_id', number = 6, type = 'message', label = 'repeated', map = true,
                             type_name = 'pbtest.Bag.ByIdEntry', key_type = 'int64', value_type = 'message',
                             value_type_name = 'pbtest.Item'})
        check(byName.title, {name = 'title', number = 10, type = 'string', label = 'optional', oneof = 'reward'})
        check(byName.maybe, {name = 'maybe', number = 13, type = 'int32', label = 'optional'})
        check(byName.colours, {name = 'colours', number = 12, type = 'enum', label = 'repeated', packed = true,
                               type_name = 'pbtest.Colour'})
        check(byName.deltas.type, 'sint64')
        check(pb.fields('pbtest2.Legacy')[1], {name = 'id', number = 1, type = 'int32', label = 'required'})
    )"));
}

// The message kept per type is lent to one user at a time: a decode that
// starts while another of the same type is under way (a finalizer run by the
// table building) gets a message of its own.
// An array is its keys 1 to n however the table was filled (from the back,
// with the elements in the hash part, after other keys were removed).
TEST_P(PbTest, ArraysEncodeWhateverTheirTablesOrder) {
    // The bytes can be compared directly because no map is involved. The three ways to fill a
    // table lead Lua to store the elements differently and to walk them in different orders, so an
    // encoder that trusted that order would write them wrongly. In the last table the index 4 is
    // missing between 3 and 5, which is an error and not a shorter list.
    Run(R"(
        local want = pb.encode('pbtest.Bag', {packed_ints = {1, 2, 3}, names = {'a', 'b', 'c'}, items = {{id = 1}, {id = 2}, {id = 3}}})
        local function backwards(values)
          local t = {}
          for i = #values, 1, -1 do t[i] = values[i] end
          return t
        end
        local sparse = {x = 1, y = 2}
        sparse.x, sparse.y = nil, nil
        sparse[3], sparse[1], sparse[2] = 3, 1, 2
        local got = pb.encode('pbtest.Bag', {packed_ints = backwards({1, 2, 3}), names = backwards({'a', 'b', 'c'}),
                                             items = backwards({{id = 1}, {id = 2}, {id = 3}})})
        assert(got == want, 'filled from the back')
        got = pb.encode('pbtest.Bag', {packed_ints = sparse, names = {'a', 'b', 'c'}, items = {{id = 1}, {id = 2}, {id = 3}}})
        assert(got == want, 'after removed keys')
        local holes = {1, 2, 3}
        holes[5] = 5
        assert(not pcall(pb.encode, 'pbtest.Bag', {packed_ints = holes}), 'a hole is refused')
    )");
}

// ------------------------------------------------------------------ both paths

// Random messages of every test type, and damaged copies of them, decoded
// by the direct codec and by the dynamic messages alone; every table that
// decodes, and changed copies of it (wrong types, out-of-range numbers,
// unknown fields, two members of a oneof, keys of a map of the wrong
// type), encoded both ways. Both give the same table, the same bytes, or
// the same error.
class PbCrossTest : public PbBase {
protected:
    // Static, so that it can be registered as a plain Lua C function. It lets one script switch
    // the path between two calls in the same state, which the fixed choice in SetUp cannot do.
    static int SetDirect(lua_State* L) {
        pb::SetDirectCodec(L, lua_toboolean(L, 1) != 0);
        return 0;
    }
};

// Compare decodes on both paths, then encodes seven copies with 0, 1, 2, 0, 1, 2 and 0 random
// changes. It returns a text for a mismatch, or nil and whether the bytes decoded. Errors count as
// results and must match word for word. This version of same is stricter than the shared helper:
// NaN equals NaN, and 0 differs from -0 because 1 / a gives opposite infinities. The odd values
// are copied before use so that one change cannot alter the list. The k == k test keeps NaN from
// becoming a table key, which Lua refuses.
const char* kCross = R"(
local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then
    if a ~= a then return b ~= b end
    if a == 0 and b == 0 then return 1 / a == 1 / b end
    return a == b
  end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
local function both(f, ...)
  SetDirect(true)
  local ok1, r1 = pcall(f, ...)
  SetDirect(false)
  local ok2, r2 = pcall(f, ...)
  SetDirect(true)
  return ok1, r1, ok2, r2
end
local function copy(t)
  if type(t) ~= "table" then return t end
  local c = {}
  for k, v in pairs(t) do c[k] = copy(v) end
  return c
end
local odd = {0, 1, -1, 2^31, -2^31 - 1, 2^32, 2^53, 2^53 + 2, -2^63, 1.5, 0 / 0, 1 / 0, -0.0, 3.5e38,
             "12", "-7", "x", "", "\255\254", "18446744073709551615", "99999999999999999999", "1.5",
             true, false, {}, {1, 2}, {3, nil, 4}, {a = 1}, {id = 1}, {{}}, "RED", "BLUE", "KIND_A", "KIND_B"}
local function mutate(t, name, depth)
  local fields = pb.fields(name)
  if not fields or #fields == 0 then return end
  local f = fields[math.random(#fields)]
  local r = math.random()
  local cur = t[f.name]
  if r < 0.1 then
    t["no_such_" .. f.name] = 1
  elseif r < 0.15 then
    t[math.random(3)] = true
  elseif type(cur) == "table" and f.type == "message" and not f.map and f.label ~= "repeated" and depth < 3 then
    mutate(cur, f.type_name, depth + 1)
  elseif type(cur) == "table" and r < 0.6 then
    local keys = {}
    for k in pairs(cur) do keys[#keys + 1] = k end
    if #keys > 0 and math.random() < 0.5 then
      cur[keys[math.random(#keys)]] = copy(odd[math.random(#odd)])
    else
      local k = copy(odd[math.random(#odd)])
      if k == k then cur[k] = copy(odd[math.random(#odd)]) end
    end
  else
    t[f.name] = copy(odd[math.random(#odd)])
  end
end
function Compare(name, bytes, defaults, seed)
  pb.option(defaults and "use_default_values" or "no_default_values")
  local ok1, r1, ok2, r2 = both(pb.decode, name, bytes)
  if ok1 ~= ok2 or (not ok1 and r1 ~= r2) then
    return "decode of " .. name .. ": " .. tostring(r1) .. " | " .. tostring(r2)
  end
  if not ok1 then return nil, false end
  if not same(r1, r2) then return "decode of " .. name .. " gave different tables" end
  math.randomseed(seed)
  for k = 0, 6 do
    local t = copy(r1)
    for _ = 1, k % 3 do mutate(t, name, 0) end
    local e1, b1, e2, b2 = both(pb.encode, name, t)
    if e1 ~= e2 or b1 ~= b2 then
      return "encode of " .. name .. " (change " .. k .. "): " .. tostring(e1 and #b1 or b1) .. " | " ..
             tostring(e2 and #b2 or b2)
    end
  end
  return nil, true
end
)";

TEST_F(PbCrossTest, BothPathsGiveTheSameResults) {
    lua_pushcfunction(L(), SetDirect);
    lua_setglobal(L(), "SetDirect");
    // Leaves just Compare as a new global; its helper functions are local to the chunk and stay
    // alive through it.
    Run(kCross);
    std::mt19937 rng(20270103);
    // Gives a number from 0 to n - 1. n must be above zero, since it is the divisor of a
    // remainder.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto text = [&](bool utf8) {
        std::string s;
        const int n = pick(6);
        for (int i = 0; i < n; ++i)
            s += utf8 ? "ab\xc3\xa9z"[pick(5)] : static_cast<char>(rng());
        return s;
    };
    auto int64 = [&]() -> int64_t {
        switch (pick(5)) {
            case 0: return 0;
            case 1: return pick(300) - 150;
            // A 32-bit number shifted by 31 stays below 2^63, so the result covers large values
            // without ever turning negative.
            case 2: return static_cast<int64_t>(rng()) << 31 | rng();
            case 3: return std::numeric_limits<int64_t>::min();
            // 2^53 + 1, the first integer that a double cannot hold, so the switch between number
            // and string results is met often.
            default: return 9007199254740993LL;
        }
    };
    auto item = [&](pbtest::Item* it) {
        // The cast keeps the low 32 bits, so the special values become small ones: 2^53 + 1 gives
        // 1 and the smallest 64-bit integer gives 0.
        if (pick(2)) it->set_id(static_cast<int32_t>(int64()));
        if (pick(2)) it->set_name(text(true));
        if (pick(2)) it->set_count(pick(5));
    };
    auto bag = [&] {
        pbtest::Bag b;
        // The loops of this form run pick's result times, here 0 to 3, so empty lists are among
        // the cases.
        for (int i = pick(4); i > 0; --i) b.add_packed_ints(static_cast<int32_t>(int64()));
        for (int i = pick(3); i > 0; --i) b.add_unpacked_ints(pick(9) - 4);
        for (int i = pick(3); i > 0; --i) b.add_names(text(true));
        for (int i = pick(3); i > 0; --i) item(b.add_items());
        for (int i = pick(3); i > 0; --i) (*b.mutable_counts())[text(true)] = pick(3);
        for (int i = pick(3); i > 0; --i) item(&(*b.mutable_by_id())[int64()]);
        for (int i = pick(2); i > 0; --i) (*b.mutable_flags())[pick(2) == 1] = text(true);
        if (pick(2)) item(b.mutable_best());
        // Sets at most one member of the oneof; the fourth outcome leaves it unset.
        switch (pick(4)) {
            case 0: b.set_gold(pick(3)); break;
            case 1: b.set_title(text(true)); break;
            case 2: item(b.mutable_prize()); break;
            default: break;
        }
        // Values run from 0 to 6 while the enum knows only 0, 1, 2 and 5, so 3, 4 and 6 test
        // unknown numbers in an open enum.
        for (int i = pick(3); i > 0; --i) b.add_colours(static_cast<pbtest::Colour>(pick(7)));
        if (pick(2)) b.set_maybe(pick(3));
        if (pick(2)) b.mutable_stamp()->set_at(int64());
        // Negative zero compares equal to zero but has other bits. A path that lost the sign would
        // be noticed, because the Lua comparison tells the two apart.
        for (int i = pick(3); i > 0; --i) b.add_ratios(pick(2) ? -0.0 : 0.5 * pick(5));
        for (int i = pick(3); i > 0; --i) (*b.mutable_tints())[rng()] = static_cast<pbtest::Colour>(pick(7));
        for (int i = pick(3); i > 0; --i) b.add_deltas(int64());
        return b.SerializeAsString();
    };
    auto scalars = [&] {
        pbtest::Scalars m;
        if (pick(2)) m.set_i32(static_cast<int32_t>(int64()));
        if (pick(2)) m.set_i64(int64());
        if (pick(2)) m.set_u32(rng());
        if (pick(2)) m.set_u64(static_cast<uint64_t>(int64()));
        if (pick(2)) m.set_s32(static_cast<int32_t>(int64()));
        if (pick(2)) m.set_s64(int64());
        if (pick(2)) m.set_f32(rng());
        if (pick(2)) m.set_f64(static_cast<uint64_t>(int64()));
        if (pick(2)) m.set_sf32(static_cast<int32_t>(rng()));
        if (pick(2)) m.set_sf64(int64());
        if (pick(2)) m.set_fl(pick(2) ? -0.0f : 1.25f * pick(4));
        if (pick(2)) m.set_db(pick(2) ? -0.0 : 1e300 * pick(3));
        if (pick(2)) m.set_b(pick(2));
        if (pick(2)) m.set_s(text(true));
        if (pick(2)) m.set_by(text(false));
        if (pick(2)) m.set_colour(static_cast<pbtest::Colour>(pick(7)));
        return m.SerializeAsString();
    };
    auto node = [&] {
        pbtest::Node n;
        pbtest::Node* at = &n;
        // One message in three is a chain of 70 children, still within the depth limit; the others
        // have 0 to 4. Each step names the current node and moves into a new child, so the
        // innermost one stays empty.
        for (int i = pick(3) == 0 ? 70 : pick(5); i > 0; --i) {
            at->set_name(text(true));
            at = at->mutable_child();
        }
        return n.SerializeAsString();
    };
    auto legacy = [&](pbtest2::Legacy* l) {
        // The required id is left out one time in four, so both paths also have to agree on the
        // error for a missing field.
        if (pick(4)) l->set_id(pick(100));
        if (pick(2)) l->set_name(text(pick(2)));
        if (pick(2)) l->set_kind(pick(2) ? pbtest2::KIND_A : pbtest2::KIND_B);
        for (int i = pick(3); i > 0; --i) l->add_values(pick(9));
        if (pick(2)) l->set_blob(text(false));
    };
    struct Type {
        const char* name;
        std::function<std::string()> make;
    };
    // The generators hold references to the lambdas and the random source above, which is fine as
    // long as this list stays local to the test. The proto2 types use the partial serialiser
    // because their required id may be missing.
    const std::vector<Type> types = {
        {"pbtest.Bag", bag},
        {"pbtest.Scalars", scalars},
        {"pbtest.Node", node},
        {"pbtest.Item", [&] { pbtest::Item i; item(&i); return i.SerializeAsString(); }},
        {"pbtest2.Legacy", [&] { pbtest2::Legacy l; legacy(&l); return l.SerializePartialAsString(); }},
        {"pbtest2.Holder", [&] { pbtest2::Holder h; if (pick(2)) legacy(h.mutable_legacy()); return h.SerializePartialAsString(); }},
    };
    int decoded = 0;
    for (int n = 0; n < 2500; ++n) {
        const Type& type = types[static_cast<size_t>(pick(static_cast<int>(types.size())))];
        std::string bytes = type.make();
        // Four outcomes of six change the bytes and the other two leave them whole, so both
        // refused and accepted input is compared.
        switch (pick(6)) {  // damage some
            case 0:
                // Flips a single bit, which can turn a tag, a length or a value into another one.
                if (!bytes.empty()) bytes[static_cast<size_t>(pick(static_cast<int>(bytes.size())))] ^= static_cast<char>(1 << pick(8));
                break;
            case 1:
                if (!bytes.empty()) bytes.resize(static_cast<size_t>(pick(static_cast<int>(bytes.size()))));
                break;
            case 2: bytes += type.make(); break;  // two messages of a type merge
            case 3:
                // Inserts one to four random bytes. The position is picked from the current size
                // plus one, which allows the very end and keeps pick's argument above zero for an
                // empty message.
                for (int i = pick(4) + 1; i > 0; --i) bytes.insert(bytes.begin() + pick(static_cast<int>(bytes.size()) + 1), static_cast<char>(rng()));
                break;
            default: break;
        }
        // The number is enough to find a failing case again, because the fixed seed produces the
        // same messages in each run.
        SCOPED_TRACE(std::string(type.name) + " #" + std::to_string(n));
        lua_getglobal(L(), "Compare");
        lua_pushstring(L(), type.name);
        lua_pushlstring(L(), bytes.data(), bytes.size());
        // About a third of the messages are decoded with default values filled in.
        lua_pushboolean(L(), pick(3) == 0);
        // The message number also seeds Lua's random changes, so each message has its own series
        // of them.
        lua_pushinteger(L(), n);
        // Compare catches the codec's errors itself, so an error that arrives here means the
        // script has failed, and the test stops.
        ASSERT_EQ(lua_pcall(L(), 4, 2, 0), 0) << lua_tostring(L(), -1);
        // The first result is nil when the paths agree. A mismatch is recorded and the loop goes
        // on, so one run can show several.
        if (!lua_isnil(L(), -2)) ADD_FAILURE() << lua_tostring(L(), -2);
        // Adds 1 when the message decoded. After a mismatch the second result is nil and adds
        // nothing.
        decoded += lua_toboolean(L(), -1);
        // Both results are removed in each round; otherwise 2500 rounds would overflow the Lua
        // stack.
        lua_pop(L(), 2);
    }
    // Encoding is compared only for messages that decode, so too few of them would let the test
    // pass while checking little.
    EXPECT_GT(decoded, 700) << "many messages decode";
}

TEST(PbSchemaTest, AKeptMessageIsLentToOneUserAtATime) {
    // Works on the schema class directly, without a Lua state, because the lending of messages
    // cannot be seen from a script.
    pb::PbSchema schema;
    const std::string set = ReadSet("all.pb");
    // Load returns its error text, so the empty string means success.
    ASSERT_EQ(schema.Load(set.data(), set.size()), "");
    const auto* type = schema.FindMessage(".pbtest.Item");
    ASSERT_NE(type, nullptr);
    const google::protobuf::Message* first = nullptr;
    {
        // Both leases are alive together, so they must refer to different messages; sharing one
        // would let the second user overwrite the first one's fields.
        pb::PbSchema::Lease a(schema, type);
        pb::PbSchema::Lease b(schema, type);
        EXPECT_NE(&*a, &*b);
        // Only the address is kept for the comparison below; the message itself is not used
        // through this pointer after the lease ends.
        first = &*a;
    }
    // Both earlier leases have ended by now. A new one must get the message that the first held,
    // which shows that it is reused and not created anew each time.
    pb::PbSchema::Lease again(schema, type);
    EXPECT_EQ(&*again, first);
}

// ------------------------------------------------------------------ in the shell

class PbShellTest : public test::LuaFixture {};

TEST_F(PbShellTest, GameScriptsLoadDescriptorSetsFromBundles) {
    test::BundleSpec base{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", test::BaseScript()}}, {}};
    test::BundleSpec proto{"proto", {{"assets/proto/all.pb", ReadSet("all.pb")}}, {}};
    // The bundles are written to the package folder before Boot runs, so the booted host finds
    // both the base script and the descriptor set there.
    test::WriteBundleFolder(package(), {base, proto});
    ASSERT_TRUE(Boot());
    pbtest::Item item;
    item.set_id(77);
    item.set_name("shield");
    const std::string bytes = item.SerializeAsString();
    lua_pushlstring(L(), bytes.data(), bytes.size());
    lua_setglobal(L(), "ITEM");
    // Takes the way a game script would: require the module, fetch the set as a text asset and
    // pass its bytes to pb.load. The asset is requested as "Proto/all.pb" although the bundle
    // lists "assets/proto/all.pb", so the lookup has to cope with the other case and the missing
    // root folder. loaded and decoded are globals so that the checks below can read them.
    Run(R"(
        local pb = require("pb")
        local set = CAssetManager.GetAsset("Proto/all.pb", "TextAsset")
        loaded = pb.load(set.bytes)
        local t = pb.decode("pbtest.Item", ITEM)
        decoded = t.name .. " #" .. t.id
    )");
    EXPECT_EQ(Eval("loaded"), "true");
    // The item was serialised by the C++ class, so this also confirms that the schema from the
    // bundle matches the generated one for these fields.
    EXPECT_EQ(Eval("decoded"), "shield #77");
    EXPECT_EQ(lua_gettop(L()), 0);
}

}  // namespace
}  // namespace gs
