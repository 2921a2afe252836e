// Animation clips in prefab data.
#include <gtest/gtest.h>

#include "animation_support.h"
#include "platform/animation/animation_components.h"
#include "platform/core/log.h"
#include "platform/scene/scene_data.h"
#include "test_support.h"

namespace gs {
namespace {

// Registration runs once, before any test loads a prefab that names the component. TearDown
// destroys the engine while log still exists: receivers hold a pointer to log, and as a member of
// the derived class it would otherwise go before the base that owns the engine.
class AnimationDataTest : public ::testing::Test, public test::EngineFixture {
protected:
    static void SetUpTestSuite() { RegisterAnimationComponents(); }
    void TearDown() override { engine.reset(); }
    // Parse and field errors leave as exceptions, which the malformed cases rely on.
    SceneNode* Load(const std::string& doc) {
        scene::LoadOptions options;
        options.sourceName = "fx.prefab";
        return scene::InstantiatePrefab(scene::ParseJson(doc, "fx.prefab"), nullptr, options);
    }
    test::Log log;
};

// Mixes the accepted forms: wrapMode as a name and as a number, a clip with no length or events,
// events listed out of time order, and a reference to a child that appears later in the document.
const char* kFx = R"({"root": {"name": "Fx", "components": [
    {"type": "Animation", "fields": {
        "clip": "burst", "playAutomatically": true, "speed": 2,
        "clips": [
          {"name": "burst", "length": 1, "wrapMode": "Loop", "events": [
              {"time": 0.5, "functionName": "OnTriggerEvent", "floatParameter": 1.5, "intParameter": 3,
               "stringParameter": "boom", "objectReferenceParameter": {"$node": "Fx/Target"}},
              {"time": 0, "functionName": "Begin"}]},
          {"name": "fade", "wrapMode": 1}]}}],
    "children": [{"name": "Target"}]}})";

TEST_F(AnimationDataTest, ClipsLoadFromPrefabFieldsAndPlay) {
    SceneNode* root = Load(kFx);
    auto* anim = root->GetComponent<Animation>();
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->clip, "burst");
    EXPECT_TRUE(anim->playAutomatically);
    EXPECT_FLOAT_EQ(anim->speed, 2.0f);
    ASSERT_EQ(anim->clips.size(), 2u);
    const AnimationClip& burst = anim->clips[0];
    EXPECT_EQ(burst.wrapMode, WrapMode::Loop);
    EXPECT_FLOAT_EQ(burst.length, 1.0f);
    ASSERT_EQ(burst.events.size(), 2u);
    // Loading keeps the order of the document, so the 0.5 event stays in front of the one at 0.
    const AnimationEvent& e = burst.events[0];
    EXPECT_EQ(e.functionName, "OnTriggerEvent");
    EXPECT_FLOAT_EQ(e.time, 0.5f);
    EXPECT_FLOAT_EQ(e.floatParameter, 1.5f);
    EXPECT_EQ(e.intParameter, 3);
    EXPECT_EQ(e.stringParameter, "boom");
    EXPECT_EQ(e.objectReferenceParameter.Get(), root->FindChild("Target"));
    // The number 1 is read as Once, and a missing length becomes 1.
    const AnimationClip& fade = anim->clips[1];
    EXPECT_EQ(fade.wrapMode, WrapMode::Once);
    EXPECT_FLOAT_EQ(fade.length, 1.0f);
    EXPECT_TRUE(fade.events.empty());

    // Loading has not advanced the clip, so a receiver added now still hears the event at time 0.
    root->AddComponent<test::Receiver>()->log = &log;
    Tick(0.25);  // speed 2: clip time 0 .. 0.5
    // Begin comes first although it is listed second, and an event exactly at the end of the step,
    // 0.25 * 2 = 0.5, belongs to that step.
    EXPECT_EQ(log, (test::Log{"Begin@0", "OnTriggerEvent@0.5"}));

    // A copy carries the clips, its references point into the copy.
    SceneNode* copy = root->Clone();
    auto* copied = copy->GetComponent<Animation>();
    ASSERT_EQ(copied->clips.size(), 2u);
    EXPECT_EQ(copied->clips[0].events[0].objectReferenceParameter.Get(), copy->FindChild("Target"));
    EXPECT_EQ(copied->clips[0].wrapMode, WrapMode::Loop);
}

// Each case breaks one thing. The message must contain the specific complaint and also
// "Animation.clips", so that an author can find the field.
TEST_F(AnimationDataTest, MalformedClipsNameTheField) {
    struct Case {
        const char* clips;
        const char* expect;
    };
    const Case cases[] = {
        {R"([{"length": 1}])", "clip without a \"name\""},
        {R"([{"name": "a", "wrapMode": "PingPong"}])", "wrap mode \"Once\" or \"Loop\""},
        {R"([{"name": "a", "wrapMode": 4}])", "wrap mode"},
        {R"([{"name": "a", "length": -1}])", "clip.length"},
        {R"([{"name": "a", "events": [{"time": "soon"}]}])", "event.time: number expected"},
        {R"([{"name": "a", "events": {}}])", "clip.events: array expected"},
        {R"(["a"])", "clip object expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clips);
        // The clips text is spliced in as raw JSON; the tail closes fields, component, component
        // list, root and document in that order.
        std::string doc = std::string(R"({"root": {"name": "Fx", "components": [{"type": "Animation", "fields": {"clips": )") +
                          c.clips + "}}]}}";
        try {
            Load(doc);
            // ADD_FAILURE records the miss and lets the remaining cases run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "no error";
        } catch (const scene::SceneDataError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Animation.clips"), std::string::npos) << e.what();
        }
    }
}

TEST_F(AnimationDataTest, UnknownKeysAreSkippedWithAWarning) {
    std::vector<std::string> warnings;
    uint64_t sub = Log::Subscribe([&](LogLevel l, const std::string& m) {
        if (l == LogLevel::Warning) warnings.push_back(m);
    });
    SceneNode* root = Load(R"({"root": {"name": "Fx", "components": [{"type": "Animation", "fields": {"clips":
        [{"name": "a", "loop": true, "events": [{"time": 0, "fn": "x"}]}]}}]}})");
    // Ends the subscription before the ASSERT lines, which return early on failure, because the
    // lambda refers to the local vector.
    Log::Unsubscribe(sub);
    // The unknown keys cost nothing but the warnings: the clip is still loaded, with one warning
    // for the clip's key and then one for the event's.
    ASSERT_EQ(root->GetComponent<Animation>()->clips.size(), 1u);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("\"loop\""), std::string::npos);
    EXPECT_NE(warnings[1].find("\"fn\""), std::string::npos);
}

}  // namespace
}  // namespace gs
