// The material effect components: the property names and values each sets,
// frame by frame where it animates (on a stepped clock).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/ui/ui_image.h"
#include "render/material_effects.h"
#include "test_support.h"

namespace gs {
namespace {

// A frame of 1/64 s: exact in binary, so fade times add up without rounding.
constexpr double kStep = 1.0 / 64;

// Records log messages and owns the assets a test makes. The subscription captures this object, so
// it has to end before the message list is destroyed.
class MaterialEffectsTest : public ::testing::Test, public test::EngineFixture {
protected:
    MaterialEffectsTest() {
        logId = Log::Subscribe([this](LogLevel, const std::string& m) { log.push_back(m); });
    }
    ~MaterialEffectsTest() override {
        Log::Unsubscribe(logId);
        for (Object* o : owned)
            if (o) Object::DestroyImmediate(o);
    }
    template <class T>
    T* Own(T* o) {
        owned.push_back(o);
        return o;
    }
    std::vector<std::string> log;
    uint64_t logId = 0;
    std::vector<Object*> owned;
};

TEST_F(MaterialEffectsTest, FlowMaterialOnAnImageTakesTheSpritesPlaceInItsTexture) {
    auto* tex = Own(new Texture2D(512, 256));
    // The sprite is the right half of the texture, so the expected rates are 256 / 512 = 0.5 for
    // width and x offset, 256 / 256 = 1 for height and 0 for the y offset.
    auto* sprite = Own(new Sprite("right", Handle<Texture2D>(tex), SpriteRect{256, 0, 256, 256}));
    auto* flow = Own(new Texture2D(4, 4));
    SceneNode* n = SceneNode::Create("Image");
    auto* image = n->AddComponent<UiImage>();
    image->SetSprite(sprite);
    // Drops messages from the setup, so the last entry checked below comes from adding the
    // component.
    log.clear();
    auto* fx = n->AddComponent<SetFlowTexMaterial>();
    // The fields are set after the component is added but before its first tick. The rates are
    // already worked out by then, while these values reach the material when it starts.
    fx->flowTex = Handle<Texture2D>(flow);
    fx->tintCol = {1, 0.5f, 0, 1};
    fx->tiling = {2, 3};
    ASSERT_NE(image->material(), nullptr);
    EXPECT_EQ(image->material()->shaderName, "UI/Unlit/Flowlight");
    EXPECT_EQ(fx->widthRateValue(), 0.5f);
    EXPECT_EQ(fx->heightRateValue(), 1.0f);
    EXPECT_EQ(fx->xOffsetRateValue(), 0.5f);
    EXPECT_EQ(fx->yOffsetRateValue(), 0.0f);
    ASSERT_FALSE(log.empty());
    // Compared byte for byte: the first separator is a plain comma, the other two are the
    // three-byte sequence written as escapes.
    EXPECT_EQ(log.back(), " widthRate0.5, heightRate1\xEF\xBC\x8C xOffsetRate0.5\xEF\xBC\x8C yOffsetRate0");

    Tick(kStep);  // starts: SetShader
    const Material* m = image->material();
    EXPECT_EQ(m->GetTexture("_FlowTex"), flow);
    EXPECT_EQ(m->GetColor("_FlowlightColor").g, 0.5f);
    struct F {
        const char* name;
        float value;
    };
    for (const F& f : {F{"_MoveSpeed", 2}, F{"_AmScale", 0.05f}, F{"_WidthRate", 0.5f}, F{"_HeightRate", 1},
                       F{"_XOffset", 0.5f}, F{"_YOffset", 0}, F{"_ClipSoftX", 10}, F{"_ClipSoftY", 10}, F{"_Width", 1}})
        EXPECT_EQ(m->GetFloat(f.name), f.value) << f.name;
    // The tiling has two components; the vector's other two must be filled with 0.
    Vector4 tiling = m->GetVector("_Tiling");
    EXPECT_EQ(tiling.x, 2);
    EXPECT_EQ(tiling.y, 3);
    EXPECT_EQ(tiling.z, 0);
    EXPECT_EQ(tiling.w, 0);
    // Changing the field after the start has no effect on the material until SetShader is called
    // again.
    fx->speed = 9;
    Tick(kStep);
    EXPECT_EQ(m->GetFloat("_MoveSpeed"), 2) << "set once";
    fx->SetShader();
    EXPECT_EQ(m->GetFloat("_MoveSpeed"), 9);
}

// Without a sprite there is no rectangle to measure, so the rates fall back to 1 and the offsets
// to 0. The graphic's existing material is kept and the properties are written straight into it.
TEST_F(MaterialEffectsTest, FlowMaterialOnAnotherGraphicKeepsItsMaterialWithRatesOfTheWholeTexture) {
    auto* own = Own(new Material("UI/Default"));
    SceneNode* n = SceneNode::Create("Plain");
    auto* g = n->AddComponent<UiGraphic>();
    g->SetMaterial(own);
    log.clear();
    n->AddComponent<SetFlowTexMaterial>();
    EXPECT_EQ(g->material(), own);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), " widthRate1, heightRate1\xEF\xBC\x8C xOffsetRate0\xEF\xBC\x8C yOffsetRate0");
    Tick(kStep);
    EXPECT_EQ(own->GetFloat("_WidthRate"), 1);
    EXPECT_EQ(own->GetFloat("_ClipSoftY"), 10);
    EXPECT_EQ(own->GetFloat("_MoveSpeed"), 2);
}

TEST_F(MaterialEffectsTest, ShadowCameraDrawsIntoATextureThePlaneShowsEveryFrame) {
    SceneNode* sceneRoot = SceneNode::Create("SceneRoot");
    // The test doesn't assign this camera to the script; the script has to find it by itself when
    // it starts.
    auto* cam = SceneNode::Create("ShadowCamera", sceneRoot)->AddComponent<Camera>();
    SceneNode* plane = SceneNode::Create("Plane");
    auto* shared = Own(new Material("Unlit/Texture"));
    auto* r = plane->AddComponent<MeshRenderer>();
    r->SetSharedMaterial(shared);
    auto* s = SceneNode::Create("Shadow")->AddComponent<ShadowScript>();
    s->plane = Handle<SceneNode>(plane);
    Tick(kStep);
    EXPECT_EQ(s->ShadowCamera.Get(), cam);
    Texture2D* t = s->texture();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isRenderTarget());
    EXPECT_EQ(t->GetWidth(), 256);
    EXPECT_EQ(t->GetHeight(), 256);
    int number = std::stoi(t->GetName());
    EXPECT_GE(number, 0);
    EXPECT_LT(number, 100);
    // The round trip through text rejects names that stoi would accept in part, such as "7x" or
    // "07".
    EXPECT_EQ(std::to_string(number), t->GetName());
    EXPECT_EQ(cam->targetTexture.Get(), t);
    Material* m = r->sharedMaterial();
    EXPECT_NE(m, shared) << "the renderer's own instance";
    EXPECT_EQ(m->mainTexture(), t);
    EXPECT_EQ(shared->mainTexture(), nullptr);
    // Clears the texture by hand: a script that assigned it once at the start would leave it null
    // after the next tick.
    m->SetMainTexture(nullptr);
    Tick(kStep);
    EXPECT_EQ(m->mainTexture(), t) << "set again every frame";
}

TEST_F(MaterialEffectsTest, ShadowScriptWithoutTheCameraNodeDoesNothing) {
    // Two ticks cover both the start and a later update, so a null camera has to be handled in
    // each.
    auto* s = SceneNode::Create("Shadow")->AddComponent<ShadowScript>();
    Tick(kStep);
    Tick(kStep);
    EXPECT_EQ(s->ShadowCamera.Get(), nullptr);
    EXPECT_EQ(s->texture(), nullptr);
}

TEST_F(MaterialEffectsTest, PlanarShadowParametersReachEveryMeshMaterialThatStillExists) {
    SceneNode* root = SceneNode::Create("Actor");
    root->SetPosition({1, 2, 3});
    auto* shared = Own(new Material("Unlit/Color"));
    std::vector<MeshRenderer*> renderers;
    for (const char* name : {"A", "B", "C"}) {
        auto* r = SceneNode::Create(name, root)->AddComponent<MeshRenderer>();
        r->SetSharedMaterial(shared);
        renderers.push_back(r);
    }
    SceneNode* lightNode = SceneNode::Create("Light");
    // Turning 90 degrees about X swings the forward axis from +Z to -Y, hence the expected
    // direction (0, -1, 0). The sines and cosines round, so it is compared with a tolerance.
    lightNode->SetLocalEulerAngles({90, 0, 0});  // pointing down
    auto* light = lightNode->AddComponent<Light>();
    auto* ts = root->AddComponent<TestShadow>();
    ts->mLight = Handle<Light>(light);
    // The instance and the material list are checked before any tick, so both have to be set up as
    // the component is added.
    EXPECT_EQ(TestShadow::Instance(), ts);
    ASSERT_EQ(ts->materials().size(), 3u);
    // Destroys one of the collected materials while the list still holds its handle. The update
    // must skip that entry and still reach the one after it, which is why indices 0 and 2 are
    // checked.
    Object::DestroyImmediate(ts->materials()[1].Get());
    Tick(kStep);
    for (size_t i : {size_t{0}, size_t{2}}) {
        const Material* m = ts->materials()[i].Get();
        ASSERT_NE(m, nullptr);
        Vector4 wp = m->GetVector("_WorldPos"), dir = m->GetVector("_ShadowProjDir");
        EXPECT_EQ(wp.x, 1);
        EXPECT_EQ(wp.y, 2);
        EXPECT_EQ(wp.z, 3);
        EXPECT_EQ(wp.w, 0);
        EXPECT_NEAR(dir.x, 0, 1e-5);
        EXPECT_NEAR(dir.y, -1, 1e-5);
        EXPECT_NEAR(dir.z, 0, 1e-5);
        EXPECT_EQ(dir.w, 0);
        Vector4 plane = m->GetVector("_ShadowPlane"), fade = m->GetVector("_ShadowFadeParams");
        EXPECT_EQ(plane.y, 1);
        EXPECT_EQ(plane.w, 0.1f);
        EXPECT_EQ(fade.y, 1.5f);
        EXPECT_EQ(fade.z, 0.7f);
        EXPECT_EQ(m->GetFloat("_ShadowFalloff"), 1.35f);
    }
    EXPECT_FALSE(shared->HasProperty("_WorldPos")) << "own instances, not the shared material";
    root->SetPosition({4, 0, 0});
    Tick(kStep);
    EXPECT_EQ(ts->materials()[0]->GetVector("_WorldPos").x, 4) << "every frame";
    // Destroying the component must clear the static instance too, or later code would reach a
    // destroyed object through it.
    Object::DestroyImmediate(root);
    EXPECT_EQ(TestShadow::Instance(), nullptr);
}

// Sets up a tagged main camera and a wall at the origin with the fade on it. The tests steer the
// fade by moving the camera: its distance is taken in y and z, so x has no influence.
class WallMatFadeTest : public MaterialEffectsTest {
protected:
    WallMatFadeTest() {
        camNode = SceneNode::Create("Main Camera");
        camNode->SetTag("MainCamera");
        camNode->AddComponent<Camera>();
        SceneNode* wall = SceneNode::Create("Wall");
        auto* r = wall->AddComponent<MeshRenderer>();
        r->SetSharedMaterial(Own(new Material("Unlit/Texture")));
        renderer = r;
        fade = wall->AddComponent<WallMatFade>();
    }
    // Asks the renderer for its material on each call, because the renderer may have replaced the
    // shared one with its own instance since the last read.
    float Value() const { return renderer->sharedMaterial()->GetFloat("_animation"); }
    SceneNode* camNode;
    MeshRenderer* renderer;
    WallMatFade* fade;
};

TEST_F(WallMatFadeTest, ShowsFromWhereTheMaterialIsInTheRemainingFractionOfTheTime) {
    camNode->SetPosition({100, 0, 5});  // 5 from the X axis: near
    Tick(kStep);
    EXPECT_FALSE(fade->showPlaying()) << "nothing while near at start";
    // Starting halfway leaves half of the full 0.7 s: (1 - 0.5) * 0.7 = 0.35 s.
    renderer->OwnMaterial()->SetFloat("_animation", 0.5f);
    // The distance is sqrt(9 + 16.08), about 5.008, just over the limit of 5.
    camNode->SetPosition({0, 3, 4.01f});
    // 0.5 -> 1 over 0.35 s: the update starts the fade, whose first step
    // changes nothing and waits for the end of the frame; each later step
    // (one at each frame's end, the first in the same frame) sets
    // lerp(0.5, 1, t / 0.35) with t the frame times gone by.
    std::vector<float> got;
    // The empty check forces a first tick, as no fade is playing before it; the limit of 30 ends
    // the loop should the fade never finish.
    for (int f = 0; f < 30 && (got.empty() || fade->showPlaying()); ++f) {
        Tick(kStep);
        got.push_back(Value());
    }
    ASSERT_GE(got.size(), 3u);
    for (size_t i = 0; i + 1 < got.size(); ++i) {
        // Step i has seen i + 1 frame times: the first gives t = 0.015625 and a value of about
        // 0.522.
        float t = static_cast<float>((i + 1) * kStep);
        EXPECT_FLOAT_EQ(got[i], 0.5f + 0.5f * std::min(1.0f, t / 0.35f)) << "frame " << i;
    }
    EXPECT_EQ(got.back(), 1.0f);
    // t reaches 0.35 at the end of frame ceil(0.35 * 64) = 23.
    EXPECT_EQ(got.size(), 23u);
    EXPECT_TRUE(fade->shown());
    EXPECT_FALSE(fade->showPlaying());
}

TEST_F(WallMatFadeTest, ADistanceOfExactlyNDistanceIsNearAndTurnsAShowIntoAHide) {
    camNode->SetPosition({0, 0, 10});
    // The full fade takes 0.7 * 64 = 44.8, so 45 frames; 60 leaves some to spare.
    for (int f = 0; f < 60; ++f) Tick(kStep);  // 0 -> 1 over 0.7 s
    ASSERT_TRUE(fade->shown());
    ASSERT_EQ(Value(), 1.0f);
    camNode->SetPosition({100, 3, 4});  // d = 5: not greater than 5
    Tick(kStep);
    EXPECT_TRUE(fade->hidePlaying());
    // With the tick above, 11 frames or about 0.17 s have gone by, so the hide is caught part-way
    // and the value lies strictly between 0 and 1.
    for (int f = 0; f < 10; ++f) Tick(kStep);
    float mid = Value();
    EXPECT_LT(mid, 1.0f);
    EXPECT_GT(mid, 0.0f);
    // Far again: the hide stops and a show starts from the current value.
    camNode->SetPosition({0, 0, 10});
    Tick(kStep);
    EXPECT_FALSE(fade->hidePlaying());
    EXPECT_TRUE(fade->showPlaying());
    // The time shrinks with the distance left to cover, which keeps the speed constant: from 0.8
    // it would be 0.2 * 0.7 = 0.14 s.
    const float duration = (1.0f - mid) * 0.7f;
    EXPECT_FLOAT_EQ(Value(), mid + (1 - mid) * static_cast<float>(kStep) / duration) << "from the current value";
    // Starts at 1 because the tick that began the show already made one step.
    int frames = 1;
    while (fade->showPlaying() && frames < 100) {
        Tick(kStep);
        ++frames;
    }
    EXPECT_EQ(Value(), 1.0f);
    // (1 - mid) * 0.7 s remain.
    EXPECT_EQ(frames, static_cast<int>(std::ceil(duration * 64)));
}

TEST_F(WallMatFadeTest, AFadeAlreadyAtItsTargetEndsOnItsFirstStep) {
    // Nothing is left to fade, so the duration is (1 - 1) * 0.7 = 0. The show must end within the
    // tick that starts it and leave the value at exactly 1.
    renderer->OwnMaterial()->SetFloat("_animation", 1);
    camNode->SetPosition({0, 8, 0});
    Tick(kStep);
    EXPECT_TRUE(fade->shown());
    EXPECT_FALSE(fade->showPlaying());
    EXPECT_EQ(Value(), 1.0f);
}

}  // namespace
}  // namespace gs
