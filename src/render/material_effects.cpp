/*
 * Feeds material properties from scene state in four independent components: flow settings on a UI
 * graphic, a camera's render texture on a plane, shadow projection vectors taken from a light, and
 * a wall fade driven by camera distance. Each looks up its targets when it awakes or starts and
 * keeps them as handles, which are tested again on use, so a destroyed target stops the effect
 * without an error. SetFlowTexMaterial and ShadowScript also destroy the material or texture they
 * created. WallMatFade alone spreads its work over frames with routines.
 */
#include "render/material_effects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/ui/ui_image.h"

namespace gs {

namespace {

// A float as the shortest text that reads back as the same float.
std::string FloatText(float v) {
    // The shortest form of a float fits easily in 32 characters, so the error code is not checked.
    // to_chars writes no terminator; the string is built from the returned end.
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

float Lerp(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }

}  // namespace

// --- SetFlowTexMaterial ---------------------------------------------------

SetFlowTexMaterial::~SetFlowTexMaterial() {
    if (Material* m = m_created.Get()) Object::DestroyImmediate(m);
}

// Only a UiImage gets its material here; for other graphics SetShader makes one when needed. The
// rates give the sprite's place in its texture as fractions: a sprite 64 wide at x 128 in a
// texture 256 wide has widthRate 0.25 and xOffsetRate 0.5. Without a usable texture they keep
// their previous values.
void SetFlowTexMaterial::Awake() {
    UiGraphic* g = node()->GetComponent<UiGraphic>();
    maskableGraphic = Handle<UiGraphic>(g);
    if (auto* image = dynamic_cast<UiImage*>(g)) {
        auto* m = new Material(kShaderName);
        m->SetName(kShaderName);
        m_created = Handle<Material>(m);
        image->SetMaterial(m);
        const Sprite* s = image->sprite();
        const Texture2D* t = s ? s->GetTexture().Get() : nullptr;
        if (t && t->GetWidth() > 0 && t->GetHeight() > 0) {
            const SpriteRect& r = s->GetRect();
            const float tw = static_cast<float>(t->GetWidth()), th = static_cast<float>(t->GetHeight());
            widthRate = r.width / tw;
            heightRate = r.height / th;
            xOffsetRate = r.x / tw;
            yOffsetRate = r.y / th;
        }
    }
    Log::Info(" widthRate" + FloatText(widthRate) + ", heightRate" + FloatText(heightRate) + "\xEF\xBC\x8C xOffsetRate" +
              FloatText(xOffsetRate) + "\xEF\xBC\x8C yOffsetRate" + FloatText(yOffsetRate));
}

// Copies the current field values into the material once; a field changed afterwards shows only
// after another call.
void SetFlowTexMaterial::SetShader() {
    UiGraphic* g = maskableGraphic.Get();
    if (!g) return;
    Material* m = g->material();
    if (!m) {
        // A graphic drawing with the default material gets one of its own,
        // so that the properties do not reach every other graphic.
        m = new Material("UI/Default");
        // The handle is about to be overwritten, and with it the only means the destructor has of
        // finding the earlier material, so that one is destroyed first.
        if (Material* old = m_created.Get()) Object::DestroyImmediate(old);
        m_created = Handle<Material>(m);
        g->SetMaterial(m);
    }
    m->SetTexture("_FlowTex", flowTex.Get());
    m->SetColor("_FlowlightColor", tintCol);
    m->SetFloat("_MoveSpeed", speed);
    m->SetVector("_Tiling", {tiling.x, tiling.y, 0, 0});
    m->SetFloat("_AmScale", amScale);
    m->SetFloat("_WidthRate", widthRate);
    m->SetFloat("_HeightRate", heightRate);
    m->SetFloat("_XOffset", xOffsetRate);
    m->SetFloat("_YOffset", yOffsetRate);
    m->SetFloat("_ClipSoftX", 10);
    m->SetFloat("_ClipSoftY", 10);
    m->SetFloat("_Width", width);
    g->SetMaterialDirty();
}

// --- ShadowScript ---------------------------------------------------------

ShadowScript::~ShadowScript() {
    if (Texture2D* t = mTex.Get()) Object::DestroyImmediate(t);
}

void ShadowScript::Start() {
    SceneNode* n = SceneNode::Find(kCameraPath);
    Camera* cam = n ? n->GetComponent<Camera>() : nullptr;
    ShadowCamera = Handle<Camera>(cam);
    if (!cam) return;  // the scene provides the camera; without it nothing is drawn
    auto* t = new Texture2D(kTextureSize, kTextureSize);
    t->MakeRenderTarget();
    // The name is a random number and may repeat between instances, so it cannot serve to identify
    // the texture.
    t->SetName(std::to_string(Random::Range(0, 100)));
    mTex = Handle<Texture2D>(t);
    cam->targetTexture = mTex;
}

// Assigned on every update, so a plane or renderer that is set or replaced later gets the texture
// as well.
void ShadowScript::Update() {
    if (!ShadowCamera) return;
    SceneNode* p = plane.Get();
    Renderer* r = p ? p->GetComponent<Renderer>() : nullptr;
    Material* m = r ? r->OwnMaterial() : nullptr;
    if (m) m->SetMainTexture(mTex.Get());
}

// --- TestShadow -----------------------------------------------------------

namespace {
// A local static is constructed on first use, so it does not depend on the initialization order of
// other globals.
Handle<TestShadow>& TestShadowInstance() {
    static Handle<TestShadow> instance;
    return instance;
}
}  // namespace

TestShadow* TestShadow::Instance() { return TestShadowInstance().Get(); }

TestShadow::~TestShadow() {
    // A later Awake may have registered another instance, which must stay registered.
    if (TestShadowInstance().Get() == this) TestShadowInstance().Reset();
}

// The latest instance to awake becomes the registered one. Materials are gathered once, from this
// node and its active descendants; renderers added or activated later are not picked up.
void TestShadow::Awake() {
    TestShadowInstance() = Handle<TestShadow>(this);
    std::vector<SceneNode*> stack{node()};
    while (!stack.empty()) {
        SceneNode* n = stack.back();
        stack.pop_back();
        for (MeshRenderer* r : n->GetComponents<MeshRenderer>())
            if (Material* m = r->OwnMaterial()) mMatList.emplace_back(m);
        for (size_t i = n->childCount(); i-- > 0;)
            if (n->GetChild(i)->activeSelf()) stack.push_back(n->GetChild(i));
    }
}

void TestShadow::Update() {
    const Light* light = mLight.Get();
    if (!light) return;  // nothing to project with
    // Position and direction are read anew on each update, so the projection follows a moving node
    // or light.
    const Vector3 pos = node()->position();
    const Vector3 dir = light->forward();
    for (const Handle<Material>& h : mMatList) {
        Material* m = h.Get();
        if (!m) continue;
        m->SetVector("_WorldPos", {pos.x, pos.y, pos.z, 0});
        m->SetVector("_ShadowProjDir", {dir.x, dir.y, dir.z, 0});
        m->SetVector("_ShadowPlane", {0, 1, 0, 0.1f});
        m->SetVector("_ShadowFadeParams", {0, 1.5f, 0.7f, 0});
        m->SetFloat("_ShadowFalloff", 1.35f);
    }
}

// --- WallMatFade ----------------------------------------------------------

void WallMatFade::Start() {
    mainCamera = Handle<Camera>(Camera::main());
    render = Handle<Renderer>(node()->GetComponent<Renderer>());
}

void WallMatFade::Update() {
    const Camera* cam = mainCamera.Get();
    if (!cam || !render || !cam->node()) return;
    const Vector3 p = cam->node()->position();
    // The distance to the x axis, so movement along x has no effect: a camera at (50, 3, 4) gives
    // 5.
    const float d = std::sqrt(p.y * p.y + p.z * p.z);  // |p - (p.x, 0, 0)|
    // Beyond nDistance the property fades to 1, otherwise to 0. isShow changes only when a fade
    // finishes, so during a fade it still holds the previous state.
    if (d > nDistance) {
        if (!isShowPlaying && !isShow) m_show = StartRoutine(ShowFade());
        if (isHidePlaying) {
            StopRoutine(m_hide);
            // A stopped routine never reaches the line that clears its flag, so it is cleared
            // here.
            isHidePlaying = false;
            m_show = StartRoutine(ShowFade());
        }
    } else {
        if (!isHidePlaying && isShow) m_hide = StartRoutine(HideFade());
        if (isShowPlaying) {
            StopRoutine(m_show);
            isShowPlaying = false;
            m_hide = StartRoutine(HideFade());
        }
    }
}

FrameRoutine WallMatFade::ShowFade() { return Fade(1, isShowPlaying); }
FrameRoutine WallMatFade::HideFade() { return Fade(0, isHidePlaying); }

// `playing` is a reference used after each suspension, so it has to be a member that outlives the
// routine.
FrameRoutine WallMatFade::Fade(float target, bool& playing) {
    playing = true;
    Renderer* r = render.Get();
    Handle<Material> material(r ? r->OwnMaterial() : nullptr);
    // Single precision throughout, as the frame's duration comes.
    float t = 0;
    const float a0 = material ? material->GetFloat(kProperty) : 0.0f;
    // Proportional to the distance left, so nSpeed is the time of a full fade: from 0.25 to 1 with
    // nSpeed 2 takes 1.5 seconds.
    const float duration = (target > 0 ? 1.0f - a0 : a0) * nSpeed;
    while (true) {
        Material* m = material.Get();
        // Tested before the division below: when the value is already at the target, the duration
        // is 0 and the fade ends on the first pass. The exact target is written, so no rounding
        // remains.
        if (t >= duration) {
            if (m) m->SetFloat(kProperty, target);
            playing = false;
            isShow = target > 0;
            co_return;
        }
        if (t != 0 && m) m->SetFloat(kProperty, Lerp(a0, target, t / duration));
        t += static_cast<float>(Time::deltaTime());
        co_await WaitForEndOfFrame{};
    }
}

}  // namespace gs
