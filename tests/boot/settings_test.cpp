/*
 * Checks how a component that exists once per engine is found, created and forgotten, and which
 * values the boot settings start with. instance() first looks for a living component and creates a
 * node of its own only when there is none, while storedInstance() shows just what has been
 * remembered. The tests reach both through a loaded scene, direct AddComponent calls, destruction
 * and the quit notice, and tell finding from creating by whether Init ran. That count is static,
 * so the fixture sets it back to zero before each test.
 */
#include <gtest/gtest.h>

#include "boot/project_setting.h"
#include "platform/scene/scene_data.h"
#include "test_support.h"

namespace gs {
namespace {

// The full name differs from TypeName(), so the node name checked below shows that the full one is
// used when a type declares it.
struct Counted : MonoSingleton<Counted> {
    static const char* FullTypeName() { return "gs.test.Counted"; }
    const char* TypeName() const override { return "Counted"; }
    void Init() override { ++inits; }
    static inline int inits = 0;
};

class SettingsTest : public ::testing::Test, public test::EngineFixture {
protected:
    void SetUp() override {
        RegisterBootSettingComponents();
        Counted::inits = 0;
    }
};

TEST_F(SettingsTest, AbsentSingletonIsCreatedWithDefaultsAndInitOnce) {
    ProjectSetting* s = ProjectSetting::instance();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->node()->GetName(), "Singleton of ProjectSetting");
    EXPECT_EQ(ProjectSetting::instance(), s);
    EXPECT_FALSE(s->localMode);
    EXPECT_FALSE(s->showLog);
    EXPECT_EQ(s->unpackMode, UnpackMode::Debug);
    EXPECT_EQ(s->GetUnpackMode(), "Debug");
    EXPECT_EQ(s->androidVersion, "1.0");
    EXPECT_EQ(s->androidBuild, 1);
    EXPECT_EQ(s->iosBuild, "1");
    EXPECT_EQ(s->packageVersion, 1);
    EXPECT_EQ(s->commonResVer, 1);
    // Only the shape is pinned here, 32 upper-case hexadecimal digits, so another ID can be put in
    // without touching the test.
    EXPECT_EQ(s->analyticsAppID.size(), 32u);
    EXPECT_EQ(s->analyticsAppID.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(s->debugResHotURL.rfind("http://", 0), 0u);
    EXPECT_EQ(s->debugResHotURL.substr(s->debugResHotURL.size() - 8), "/LuaTest");
    EXPECT_EQ(s->debugConfigURL.rfind("https://", 0), 0u);
    EXPECT_EQ(s->debugConfigURL.back(), '/');

    Counted* c = Counted::instance();
    EXPECT_EQ(c->node()->GetName(), "Singleton of gs.test.Counted");
    // A second call has to find the first instance; if it created another one, the count below
    // would be 2.
    Counted::instance();
    EXPECT_EQ(Counted::inits, 1);
}

TEST_F(SettingsTest, SceneInstanceIsFoundWithoutInitAndSurvivesSceneChanges) {
    scene::LoadOptions opt;
    opt.sourceName = "boot";
    scene::LoadScene(scene::Json::parse(R"({"nodes": [{"name": "GameMain", "components": [
        {"type": "ProjectSetting", "fields": {"unpackMode": "Tap", "packageVersion": 7}}]}]})"),
                     "Boot", opt);
    ProjectSetting* s = ProjectSetting::instance();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->node()->GetName(), "GameMain");
    EXPECT_EQ(s->GetUnpackMode(), "Tap");
    EXPECT_EQ(s->packageVersion, 7);
    // The component was loaded with the scene "Boot" but now lives in the persistent scene, which
    // is why the scene change below leaves it alone.
    EXPECT_EQ(s->node()->scene(), engine->persistentScene());
    engine->LoadEmptyScene("Next");
    EXPECT_EQ(ProjectSetting::instance(), s);
}

TEST_F(SettingsTest, AMonoSingletonStoresTheFirstCreatedInstanceOnly) {
    Counted* first = SceneNode::Create("a")->AddComponent<Counted>();
    Counted* second = SceneNode::Create("b")->AddComponent<Counted>();
    EXPECT_EQ(Counted::storedInstance(), first);
    EXPECT_EQ(Counted::instance(), first);
    EXPECT_TRUE(Handle<Counted>(second));  // not destroyed
    EXPECT_EQ(Counted::inits, 0);
}

TEST_F(SettingsTest, QuitClearsTheInstanceAndADestroyedOneCountsAsAbsent) {
    Counted* c = Counted::instance();
    // The remembered instance now refers to a destroyed object, so the next instance() has to
    // treat it as absent, create a new one and run Init a second time.
    Object::DestroyImmediate(c->node());
    Counted* again = Counted::instance();
    EXPECT_EQ(Counted::inits, 2);
    engine->NotifyQuit();
    EXPECT_EQ(Counted::storedInstance(), nullptr);
    EXPECT_EQ(Counted::instance(), again);  // found by the search again
    EXPECT_EQ(Counted::inits, 2);
}

TEST_F(SettingsTest, UnpackModeNamesAndConstants) {
    const std::pair<UnpackMode, const char*> names[] = {{UnpackMode::Debug, "Debug"},   {UnpackMode::Release, "Release"},
                                                        {UnpackMode::Tap, "Tap"},       {UnpackMode::HaoYou, "HaoYou"},
                                                        {UnpackMode::SiShan, "SiShan"}, {UnpackMode::Ios, "Ios"}};
    // The index is also the expected numeric value, so the table has to stay in order from Debug,
    // 0, to Ios, 5.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(static_cast<int>(names[i].first), i);
        EXPECT_STREQ(UnpackModeName(names[i].first), names[i].second);
    }
    ProjectSetting s;
    // No mode has the value 9, and the name then falls back to the number written as text.
    s.unpackMode = static_cast<UnpackMode>(9);
    EXPECT_EQ(s.GetUnpackMode(), "9");
    EXPECT_STREQ(AppConst::ExtName, ".gamepak");
    EXPECT_FALSE(AppConst::LuaByteMode);
    EXPECT_FALSE(AppConst::IsEditor());
    EXPECT_FALSE(AppConst::IsOSXEditor());
    GameResVerData v(3, "battle");
    EXPECT_EQ(v.Version, 3);
    EXPECT_EQ(v.GameModule, "battle");
    EXPECT_EQ(GameResVerData().Version, 1);
}

}  // namespace
}  // namespace gs
