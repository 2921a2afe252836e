/*
 * Builds node trees from JSON prefabs and scenes and checks the result down to single component
 * fields. Sample and Other are registered once by name, then each test feeds JSON through the
 * loader with the fixture's Options, whose resolver logs asset requests and hands back one shared
 * fake asset. Sample records in Awake what its fields held, which lets tests prove that data and
 * references arrive before creation hooks run. Further tests cover malformed input, very deep
 * nesting, unknown names, cloning, serializing and replacing the active scene.
 */
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/scene/component_registry.h"
#include "platform/scene/scene_data.h"
#include "test_support.h"

namespace gs {
namespace {

enum class Mode { A = 0, B = 1 };

// Carries one member for each kind of value the tests load: plain numbers, text, an enum, vectors,
// a list, and handles to a node, a component and an asset. The two AtAwake members are not
// registered as fields, so JSON cannot set them; the -1 start value tells "Awake never ran" apart
// from a count of 0.
struct Sample : Component {
    const char* TypeName() const override { return "Sample"; }
    bool flag = false;
    int count = 0;
    float speed = 0;
    std::string label;
    Mode mode = Mode::A;
    Vector3 offset;
    Color tint;
    std::vector<std::string> names;
    Handle<SceneNode> target;
    Handle<Component> peer;
    Handle<Object> icon;
    // What Awake saw: fields must be set before creation hooks run.
    int countAtAwake = -1;
    bool targetAtAwake = false;
    void Awake() override {
        countAtAwake = count;
        targetAtAwake = static_cast<bool>(target);
    }
};

struct Other : Component {
    const char* TypeName() const override { return "Other"; }
};

struct FakeAsset : Object {
    const char* TypeName() const override { return "FakeAsset"; }
};

class SceneDataTest : public ::testing::Test, public test::EngineFixture {
protected:
    // Runs once for the whole suite, because the registry is a singleton that outlives single
    // tests. The strings must match the "type" and "fields" keys in the JSON below; a name without
    // a match is skipped with a warning instead of being loaded.
    static void SetUpTestSuite() {
        scene::ComponentRegistry::Instance()
            .Register<Sample>("Sample")
            .Field("flag", &Sample::flag)
            .Field("count", &Sample::count)
            .Field("speed", &Sample::speed)
            .Field("label", &Sample::label)
            .Field("mode", &Sample::mode)
            .Field("offset", &Sample::offset)
            .Field("tint", &Sample::tint)
            .Field("names", &Sample::names)
            .Field("target", &Sample::target)
            .Field("peer", &Sample::peer)
            .Field("icon", &Sample::icon);
        scene::ComponentRegistry::Instance().Register<Other>("Other");
    }
    // The resolver captures this, so the returned options must not be used after the fixture is
    // gone. It joins path, type and sprite with "|", so one string comparison checks all three.
    // The source name matters too: the malformed-data test looks for it in each error.
    scene::LoadOptions Options() {
        scene::LoadOptions o;
        o.sourceName = "test.prefab";
        o.resolveAsset = [this](const scene::AssetRef& ref) -> Object* {
            requested.push_back(ref.path + "|" + ref.type + "|" + ref.sprite);
            return &asset;
        };
        return o;
    }
    FakeAsset asset;
    std::vector<std::string> requested;
};

// Node paths begin with the root's own name, hence "Panel/Button". The references on Panel point
// at a child that appears later in the text, so they can only be resolved once that child exists.
// The tint has three numbers, and the missing alpha is expected to become 1.
const char* kPrefab = R"({"root": {
  "name": "Panel", "tag": "UI", "position": [1, 2, 3],
  "components": [{"type": "Sample", "fields": {
      "flag": true, "count": 5, "speed": 2.5, "label": "hi", "mode": 1,
      "offset": [1, 2, 3], "tint": [1, 0, 0], "names": ["a", "b"],
      "target": {"$node": "Panel/Button"},
      "peer": {"$node": "Panel/Button", "component": "Other"},
      "icon": {"$asset": "UI/Common/Icon.png", "type": "Sprite", "sprite": "icon_01"}}}],
  "children": [{"name": "Button", "active": false, "components": [{"type": "Other"}]}]
}})";

TEST_F(SceneDataTest, PrefabFieldsAndReferencesAreSetBeforeCreationHooks) {
    SceneNode* root = scene::InstantiatePrefab(scene::ParseJson(kPrefab, "test"), nullptr, Options());
    ASSERT_NE(root, nullptr);
    auto* s = root->GetComponent<Sample>();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->flag);
    EXPECT_EQ(s->count, 5);
    EXPECT_FLOAT_EQ(s->speed, 2.5f);
    EXPECT_EQ(s->label, "hi");
    EXPECT_EQ(s->mode, Mode::B);
    EXPECT_EQ(s->offset, Vector3(1, 2, 3));
    EXPECT_EQ(s->tint, Color(1, 0, 0, 1));
    EXPECT_EQ(s->names, (std::vector<std::string>{"a", "b"}));
    SceneNode* button = root->FindChild("Button");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->activeSelf());
    EXPECT_EQ(s->target.Get(), button);
    EXPECT_EQ(s->peer.Get(), button->GetComponent<Other>());
    EXPECT_EQ(s->icon.Get(), &asset);
    // Comparing the whole list also proves that the icon was asked for exactly once.
    EXPECT_EQ(requested, (std::vector<std::string>{"UI/Common/Icon.png|Sprite|icon_01"}));
    EXPECT_EQ(s->countAtAwake, 5);
    EXPECT_TRUE(s->targetAtAwake);
    EXPECT_EQ(root->tag(), "UI");
    EXPECT_FALSE(button->GetComponent<Other>()->IsAwake());  // inactive node: no hook yet
}

// Each case pairs a document with a fragment its error must contain. The fragments pin the
// location as well as the cause, for example "P/C" for a bad position on child C of root P.
TEST_F(SceneDataTest, MalformedDataFailsNamingTheSpotAndLeavesNothingBehind) {
    struct Case {
        const char* doc;
        const char* expect;
    };
    const Case cases[] = {
        {R"({"root": {"components": []}})", "without a \"name\""},
        {R"({"root": {"name": "P", "components": [{"type": "Sample", "fields": {"count": "x"}}]}})",
         "P Sample.count: number expected"},
        {R"({"root": {"name": "P", "children": [{"name": "C", "position": [1, 2]}]}})", "P/C: \"position\""},
        {R"({"root": {"name": "P", "components": [{"type": "Sample", "fields": {"target": {"x": 1}}}]}})",
         "needs \"$node\" or \"$asset\""},
        {R"({"nodes": []})", "needs a \"root\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        try {
            // Json::parse is used directly because these texts are valid JSON; the fault lies in
            // their structure, so the error has to come from InstantiatePrefab.
            scene::InstantiatePrefab(scene::Json::parse(c.doc), nullptr, Options());
            ADD_FAILURE() << "no error";
        } catch (const scene::SceneDataError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("test.prefab"), std::string::npos);
        }
        // Some faults surface after the root has been described, such as the short position on the
        // child, so a partly built tree must be gone from the scene too.
        EXPECT_EQ(engine->activeScene()->rootCount(), 0u);
    }
}

// Guards against code that recurses once per level, which could exhaust the call stack at this
// depth. Destroying the tree puts teardown through the same depth.
TEST_F(SceneDataTest, AHundredThousandLevelsDeepPrefabIsBuilt) {
    const int depth = 100000;
    std::string doc = R"({"root": )";
    for (int i = 0; i < depth; ++i) doc += R"({"name": "n", "position": [1, 0, 0], "children": [)";
    doc += R"({"name": "leaf", "components": [{"type": "Sample", "fields": {"count": 3}}]})";
    for (int i = 0; i < depth; ++i) doc += "]}";
    doc += "}";
    SceneNode* root = scene::InstantiatePrefab(scene::Json::parse(doc), nullptr, Options());
    ASSERT_NE(root, nullptr);
    auto* sample = root->GetComponentInChildren<Sample>();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->countAtAwake, 3);
    // Each of the 100000 wrapping nodes shifts x by 1 and the leaf adds nothing, so the world
    // position is 100000, a whole number that float holds exactly.
    EXPECT_FLOAT_EQ(sample->node()->position().x, depth);
    Object::DestroyImmediate(root);
    // A fault deep down still names its place.
    std::string bad = R"({"root": )";
    for (int i = 0; i < 3; ++i) bad += R"({"name": "n", "children": [)";
    bad += R"({"name": "leaf", "scale": "big"})";
    for (int i = 0; i < 3; ++i) bad += "]}";
    bad += "}";
    try {
        scene::InstantiatePrefab(scene::Json::parse(bad), nullptr, Options());
        ADD_FAILURE() << "no error";
    } catch (const scene::SceneDataError& e) {
        EXPECT_NE(std::string(e.what()).find("n/n/n/leaf: \"scale\""), std::string::npos) << e.what();
    }
}

TEST_F(SceneDataTest, UnreadableTextIsASceneDataError) {
    // Three ways to be unreadable: text that stops early, a number that follows the grammar but is
    // too large for a double, and bytes that are not UTF-8. All must surface as the loader's own
    // error type.
    for (const char* text : {"{\"root\": ", "{\"root\": 555e55552}", "\xff\xfe"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(scene::ParseJson(text, "bad.prefab"), scene::SceneDataError);
    }
}

TEST_F(SceneDataTest, UnknownTypesAndFieldsAreSkippedWithAWarning) {
    std::vector<std::string> warnings;
    uint64_t sub = Log::Subscribe([&](LogLevel l, const std::string& m) {
        if (l == LogLevel::Warning) warnings.push_back(m);
    });
    SceneNode* root = scene::InstantiatePrefab(
        scene::Json::parse(R"({"root": {"name": "P", "components": [{"type": "Nope"},
            {"type": "Sample", "fields": {"nope": 1, "count": 2}}]}})"),
        nullptr, Options());
    // The callback holds a reference to the local vector, so it is removed before that vector goes
    // out of scope.
    Log::Unsubscribe(sub);
    EXPECT_EQ(root->componentCount(), 1u);
    EXPECT_EQ(root->GetComponent<Sample>()->count, 2);
    // One warning for the type "Nope" and one for the field "nope"; the known field next to it is
    // still set to 2.
    EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(SceneDataTest, CloneCopiesFieldsAndRemapsReferencesIntoTheCopy) {
    SceneNode* root = scene::InstantiatePrefab(scene::ParseJson(kPrefab, "test"), nullptr, Options());
    SceneNode* outside = SceneNode::Create("Outside");
    // Points peer at a component outside the cloned tree, while target still points inside it, so
    // one clone exercises both rules.
    root->GetComponent<Sample>()->peer = Handle<Component>(outside->AddComponent<Other>());
    SceneNode* copy = root->Clone();
    auto* s = copy->GetComponent<Sample>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 5);
    EXPECT_EQ(s->label, "hi");
    EXPECT_EQ(s->target.Get(), copy->FindChild("Button"));       // inside: remapped
    EXPECT_EQ(s->peer.Get(), outside->GetComponent<Other>());     // outside: kept
    EXPECT_EQ(s->icon.Get(), &asset);
    EXPECT_EQ(s->countAtAwake, 5);
}

TEST_F(SceneDataTest, SerializeRoundTrip) {
    SceneNode* root = scene::InstantiatePrefab(scene::ParseJson(kPrefab, "test"), nullptr, Options());
    // Assets have no path the serializer could know, so the callback supplies their JSON. Node
    // references are written as paths starting at the serialized root, which is why the result
    // loads again once wrapped in "root".
    scene::Json j = scene::SerializeNode(*root, [](const Object*) { return scene::Json{{"$asset", "ui/common/icon.png"}}; });
    EXPECT_EQ(j["components"][0]["fields"]["target"], (scene::Json{{"$node", "Panel/Button"}}));
    SceneNode* again = scene::InstantiatePrefab(scene::Json{{"root", j}}, nullptr, Options());
    EXPECT_EQ(again->GetComponent<Sample>()->target.Get(), again->FindChild("Button"));
    EXPECT_EQ(again->GetComponent<Sample>()->names, (std::vector<std::string>{"a", "b"}));
}

// "Old" is created first so that its absence afterwards shows the scene was replaced, not added
// to.
TEST_F(SceneDataTest, LoadSceneReplacesTheActiveScene) {
    SceneNode::Create("Old");
    scene::LoadScene(scene::Json::parse(R"({"nodes": [{"name": "A"}, {"name": "B", "children": [{"name": "C"}]}]})"),
                     "Boot", Options());
    EXPECT_EQ(engine->activeScene()->name(), "Boot");
    EXPECT_EQ(SceneNode::Find("Old"), nullptr);
    EXPECT_NE(SceneNode::Find("B/C"), nullptr);
}

}  // namespace
}  // namespace gs
