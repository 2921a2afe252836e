/*
 * Tests small text, digest, JSON, scene-node and wait helpers. Plain conversions are compared with
 * fixed values, while the node and routine tests run on an engine supplied by their fixtures. The
 * node tests tell a reused component from an added one by pointer or type name together with the
 * component count. The wait tests first compare the identity of the returned objects and then run
 * two routines on one shared wait, to show that sharing does not tie their timing together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "test_support.h"
#include "util/small_helpers.h"
#include "platform/scene/component_registry.h"

namespace gs {
namespace {

TEST(Utils, TextRoundTripsAndInvalidBytesBecomeReplacementCharacters) {
    for (const std::string s : {"", "plain", "\xe4\xbd\xa0\xe5\xa5\xbd", "emoji \xf0\x9f\x98\x80", "nul\0inside"}) {
        // Two classes offer the same pair of conversions, so both are held to the same round trip.
        EXPECT_EQ(Utils::ByteToString(Utils::StringToByteArray(s)), s);
        EXPECT_EQ(StringUtils::ByteToString(StringUtils::StringToByteArray(s)), s);
    }
    // A byte run that could still have become a valid character counts as one error, and a byte
    // that cannot continue the sequence starts a new one. E4 B8 followed by x gives one mark. In
    // ED A0 80 the A0 is not allowed after ED, so the three bytes give three marks.
    const std::pair<std::vector<uint8_t>, std::string> invalid[] = {
        {{0xff}, "\xEF\xBF\xBD"},
        {{'a', 0xc3}, "a\xEF\xBF\xBD"},                       // truncated sequence
        {{0xc0, 0xaf}, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
        {{0xed, 0xa0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        // One U+FFFD per maximal subpart, as ByteBuffer.ReadString decodes.
        {{0xe4, 0xb8, 'x'}, "\xEF\xBF\xBDx"},                  // truncated three-byte sequence
        {{0xf0, 0x9f, 0x98}, "\xEF\xBF\xBD"},                  // truncated four-byte sequence
        {{0xe4, 0xb8, 0xe4, 0xb8, 0xad}, "\xEF\xBF\xBD\xe4\xb8\xad"},  // then a valid one
        {{0x80, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD"},         // stray continuation bytes
    };
    for (auto& [bytes, text] : invalid) EXPECT_EQ(Utils::ByteToString(bytes), text);
}

TEST(Utils, Md5OfAFileAndOfAMissingOne) {
    test::TempDir dir;
    std::ofstream(dir.path() / "f", std::ios::binary) << "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(Utils::md5file((dir.path() / "f").string()), "9e107d9d372bb6826bd81d3542a419d6");
    // Opening the stream creates the file, and the temporary closes it at once, which leaves zero
    // bytes.
    std::ofstream(dir.path() / "empty", std::ios::binary);
    // This is the MD5 of no data: an empty file is valid input and not an error.
    EXPECT_EQ(Utils::md5file((dir.path() / "empty").string()), "d41d8cd98f00b204e9800998ecf8427e");
    try {
        Utils::md5file((dir.path() / "missing").string());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // Just the start of the message is fixed. What follows may describe the system error and
        // is printed if the check fails.
        EXPECT_EQ(std::string(e.what()).rfind("md5file() fail, error:", 0), 0u) << e.what();
    }
}

TEST(JsonUtil, NamedValueRecordsRoundTrip) {
    auto f = JsonUtil::parse<FloatObject>(R"({"name": "speed", "value": 2.5})");
    EXPECT_EQ(f.name, "speed");
    EXPECT_FLOAT_EQ(f.value, 2.5f);
    auto a = JsonUtil::parse<ArrayStringObject>(R"({"name": "tabs", "value": ["a", "b"]})");
    EXPECT_EQ(a.value, (std::vector<std::string>{"a", "b"}));
    // Whole numbers in a float field are written with .0, the name comes before the value, and no
    // spaces are added.
    EXPECT_EQ(JsonUtil::toJson(FloatStringObject{"xs", {1, 2}}), R"({"name":"xs","value":[1.0,2.0]})");
    // Well-formed JSON, but a record has to be an object at the top level.
    EXPECT_THROW(JsonUtil::parse<FloatObject>("[1]"), std::invalid_argument);
    // Text where a number belongs is reported as a FieldError, a different check from the one on
    // the outer shape.
    EXPECT_THROW(JsonUtil::parse<FloatObject>(R"({"value": "x"})"), scene::FieldError);
}

// Adds nothing to its bases. It exists so that nodes are created while an engine is running.
class NodeExtensionTest : public ::testing::Test, public test::EngineFixture {};

TEST_F(NodeExtensionTest, AxisSettersChangeOneComponent) {
    SceneNode* t = SceneNode::Create("t");
    SceneNodeExtension::SetLocalScaleY(t, 2);
    EXPECT_EQ(t->localScale(), Vector3(1, 2, 1));
    t->SetPosition({5, 0, 0});
    SceneNodeExtension::AddPositionX(t, -3);
    EXPECT_EQ(t->position(), Vector3(2, 0, 0));
    SceneNode* child = SceneNode::Create("c", t);
    // The parent sits at y = 0 with a y scale of 2, so world height 7 becomes local 7 / 2 = 3.5.
    // World x stays at 2, which is local 0 under the moved parent.
    SceneNodeExtension::SetPositionY(child, 7);  // a world axis under a moved, scaled parent
    EXPECT_EQ(child->position(), Vector3(2, 7, 0));
    EXPECT_EQ(child->localPosition(), Vector3(0, 3.5f, 0));
    // Adds along the local z axis and must keep the 3.5 set through the world axis.
    SceneNodeExtension::AddLocalPositionZ(child, 1.5f);
    EXPECT_EQ(child->localPosition(), Vector3(0, 3.5f, 1.5f));
    EXPECT_THROW(SceneNodeExtension::SetPositionX(nullptr, 1), std::invalid_argument);
}

TEST_F(NodeExtensionTest, GetOrAddComponentAddsOnce) {
    struct Thing : Component {};
    SceneNode* n = SceneNode::Create("n");
    Thing* a = SceneNodeExtension::GetOrAddComponent<Thing>(n);
    // The second call has to return the component from the first. The count of 1 below shows that
    // no other was added.
    EXPECT_EQ(SceneNodeExtension::GetOrAddComponent<Thing>(n), a);
    EXPECT_EQ(n->componentCount(), 1u);
    EXPECT_THROW(SceneNodeExtension::GetOrAddComponent(n, "NoSuchType"), std::invalid_argument);
}

// This pair forms a small hierarchy for the lookup by name. Each type overrides TypeName, so a
// result shows its real type even through a base pointer.
struct TestBasePart : Component {
    const char* TypeName() const override { return "TestBasePart"; }
};
struct TestDerivedPart : TestBasePart {
    const char* TypeName() const override { return "TestDerivedPart"; }
};

TEST_F(NodeExtensionTest, GetOrAddComponentByNameFindsDerivedTypes) {
    auto& registry = scene::ComponentRegistry::Instance();
    // The lookup by name works through this registry. The loop below also takes the starting
    // components from it, so both names must be registered first.
    registry.Register<TestBasePart>("TestBasePart");
    registry.Register<TestDerivedPart>("TestDerivedPart");
    struct Case {
        const char* has;  // component on the node first, or nullptr
        const char* ask;
        const char* gets;  // type name of the result
        size_t count;      // components afterwards
    };
    // A component satisfies a request for its own type or for a base of it. A derived part
    // therefore answers for the base and the count stays 1, while a base part cannot stand in for
    // the derived one, so a second component is added.
    const Case cases[] = {
        {"TestDerivedPart", "TestBasePart", "TestDerivedPart", 1},  // a derived one counts
        {"TestBasePart", "TestBasePart", "TestBasePart", 1},
        {"TestBasePart", "TestDerivedPart", "TestDerivedPart", 2},  // a base one does not
        {nullptr, "TestBasePart", "TestBasePart", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.has ? c.has : "-") + " / " + c.ask);
        // A new node for each case, so the counts do not add up from row to row.
        SceneNode* n = SceneNode::Create("n");
        if (c.has) registry.Find(c.has)->add(*n);
        Component* got = SceneNodeExtension::GetOrAddComponent(n, c.ask);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got->TypeName(), c.gets);
        EXPECT_EQ(n->componentCount(), c.count);
    }
}

TEST(WaitForUtils, NaNIsRefusedNotServedAnotherDuration) {
    // Puts an entry among the shared waits first. NaN is neither less than nor greater than any
    // number, so an ordered lookup could take it for this entry and hand out half a second.
    auto half = WaitForUtils::WaitForSecond(0.5f);
    EXPECT_THROW(WaitForUtils::WaitForSecond(std::nanf("")), std::invalid_argument);
    // The refused call must leave the shared entry as it was.
    EXPECT_EQ(WaitForUtils::WaitForSecond(0.5f), half);
    EXPECT_EQ(WaitForUtils::WaitForSecond(INFINITY), WaitForUtils::WaitForSecond(INFINITY));
}

TEST(WaitForUtils, GameTimeWaitsAreSharedRealTimeWaitsAreNot) {
    EXPECT_EQ(WaitForUtils::WaitForSecond(0.5f), WaitForUtils::WaitForSecond(0.5f));
    EXPECT_NE(WaitForUtils::WaitForSecond(0.5f), WaitForUtils::WaitForSecond(0.25f));
    // Real-time waits are made anew for each call, even for equal durations, so none may be cached
    // by comparing with an earlier one.
    EXPECT_NE(WaitForUtils::WaitForSecondsRealtime(0.5f), WaitForUtils::WaitForSecondsRealtime(0.5f));
    EXPECT_EQ(&WaitForUtils::WaitFrame(), &WaitForUtils::WaitFrame());
}

class SharedWaitTest : public ::testing::Test, public test::EngineFixture {};

TEST_F(SharedWaitTest, OneSharedWaitServesSeveralRoutines) {
    struct Host : Component {};
    Host* host = SceneNode::Create("h")->AddComponent<Host>();
    std::vector<long long> done;
    // The coroutine reads its captures through the lambda object and the locals it refers to. They
    // must therefore stay alive as long as a started routine can resume, which is why the lambda
    // is a named variable in the test's scope.
    auto r = [&]() -> FrameRoutine {
        co_await *WaitForUtils::WaitForSecond(0.25f);
        done.push_back(engine->frameCount());
    };
    host->StartRoutine(r());
    Tick(0.0625);
    // Starts one tick after the first routine, while that one is still waiting on the same object.
    host->StartRoutine(r());
    for (int i = 0; i < 10; ++i) Tick(0.0625);
    // 0.25 / 0.0625 = 4 ticks. The first routine starts at frame 0 and ends at 4, the second
    // starts at frame 1 and ends at 5. Both steps are exact in binary, so no rounding can move the
    // result by a frame.
    EXPECT_EQ(done, (std::vector<long long>{4, 5}));  // each waits from its own start
}

}  // namespace
}  // namespace gs
