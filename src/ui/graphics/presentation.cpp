/*
 * Steps text and images through time and adjusts them to their node. The story reveal is a relay
 * between frame update and mesh build: PlayAni stores the text and requests a build, ModifyMesh
 * hides the vertices and counts the characters, Update raises one alpha per character and requests
 * further builds, and ModifyMesh paints those alphas until the last is full, when it leaves a flag
 * for Update to call the completion. Both sides share m_nState, so a change to one must fit the
 * other. The remaining components rewrite a text, sort a canvas or count fixed ticks to swap
 * sprites.
 */
#include "ui/graphics/presentation.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/scene/component_registry.h"
#include "platform/ui/canvas.h"

namespace gs {

namespace {

float Now() { return Engine::Current() ? static_cast<float>(Engine::Current()->time()) : 0.0f; }

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: it would match at each position and the loop
// would never end.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The vertex's alpha set through a float colour, red, green and blue kept.
void SetAlpha(UiVertex& v, float alpha) {
    Color c = v.color.ToColor();
    c.a = alpha;
    v.color = Color32::From(c);
}

}  // namespace

// --------------------------------------------------------- CommonStoryText

void CommonStoryText::Awake() {
    // A node without a text leaves the handle empty, which is why each use tests it. The text is
    // emptied so that nothing shows before the first play.
    m_Text = Handle<UiText>(node()->GetComponent<UiText>());
    m_nTextIndex = 0;
    if (UiText* t = m_Text.Get()) t->SetText("");
}

void CommonStoryText::PlayAni(std::string contents, std::function<void()> funcComplete) {
    if (m_nState > 0) return;
    m_FunCompleteFunc = std::move(funcComplete);
    UiText* t = m_Text.Get();
    if (t) t->SetText(std::move(contents));
    // Makes Update build a new alpha table, once the hide pass has counted the characters of the
    // new text.
    m_nHasInit = 0;
    m_nAlphaIndex = 0;
    m_nTextIndex = 0;
    m_nState = 1;
    if (t) t->SetVerticesDirty();
}

void CommonStoryText::ShowText() {
    if (!m_arrVertex) return;
    // During state 2 the requested build paints alpha 1, finds m_nAlphaIndex at m_nCharLen and
    // ends the play the normal way, so the completion is still called.
    m_nAlphaIndex = m_nCharLen;
    m_nTextIndex = m_nCharLen;
    for (float& a : *m_arrVertex) a = 1;
    if (UiText* t = m_Text.Get()) t->SetVerticesDirty();
}

void CommonStoryText::ModifyMesh(MeshBuilder& vh) {
    if (!IsActive() || m_nState == 0) return;
    const int count = vh.currentVertCount();
    // Characters are the text's grapheme clusters: an accented letter or an
    // emoji fades in as one, with all of its glyphs. A mesh that another
    // effect changed counts 4 vertices per character.
    const text::TextLayout* laid = m_Text.Get() ? &m_Text.Get()->layout() : nullptr;
    if (laid && static_cast<int>(laid->vertices.size()) != count) laid = nullptr;
    m_nCharLen = laid ? static_cast<int>(laid->clusters.size()) : count / 4;
    // The hide pass returns before the completion test below, so even an empty text, for which 0
    // >= 0 holds, passes through state 2 first.
    if (m_nState == 1) {
        for (int i = 0; i < count; ++i) {
            UiVertex v = vh.PopulateUiVertex(i);
            SetAlpha(v, 0);
            vh.SetUiVertex(v, i);
        }
        m_nState = 2;
        return;
    }
    if (count >= 4) {
        // Characters the alpha table does not hold (none before the play's
        // first frame) stay hidden.
        for (int i = 0; i < m_nCharLen; ++i) {
            const float alpha =
                m_arrVertex && static_cast<size_t>(i) < m_arrVertex->size() ? (*m_arrVertex)[static_cast<size_t>(i)] : 0.0f;
            const int from = laid ? laid->clusters[static_cast<size_t>(i)].firstVertex : 4 * i;
            const int to = laid ? from + laid->clusters[static_cast<size_t>(i)].vertexCount : 4 * i + 4;
            for (int k = from; k < to && k < count; ++k) {
                UiVertex v = vh.PopulateUiVertex(k);
                SetAlpha(v, alpha);
                vh.SetUiVertex(v, k);
            }
        }
    }
    // The play ends here, but its callback is left to Update, so that no caller's code runs in the
    // middle of a mesh build.
    if (m_nAlphaIndex >= m_nCharLen && m_nState >= 1) {
        m_nState = 0;
        m_nAniComplete = 1;
    }
}

void CommonStoryText::Update() {
    if (m_nState == 2) {
        UiText* t = m_Text.Get();
        if (!m_nHasInit) {
            m_nHasInit = 1;
            m_arrVertex = std::vector<float>(static_cast<size_t>(m_nCharLen), 0.0f);
            // Nothing to fade in: no fade step would ask for the rebuild that
            // completes the play, so ask for it here.
            if (m_nCharLen == 0 && t) t->SetVerticesDirty();
        }
        const float now = Now();
        // At most one character is released per frame, however late the frame is: at 0.1 s per
        // frame an interval of 0.05 still gives one character each 0.1 s.
        if (m_nTextIndex < m_nCharLen && now - m_fCharTime > m_fInterval) {
            m_fCharTime = now;
            ++m_nTextIndex;
        }
        if (now - m_fTimeCount > 0.01f) {
            m_fTimeCount = now;
            if (m_nAlphaIndex < m_nCharLen && m_nAlphaIndex < m_nTextIndex) {
                auto& alphas = *m_arrVertex;
                // All released characters that are not yet opaque advance together, each needing
                // ten steps of 0.1. They were released in order, so they also finish in order, and
                // counting the finished ones gives the index of the first still fading.
                for (int32_t j = m_nAlphaIndex; j < m_nCharLen && j < m_nTextIndex; ++j) {
                    if (static_cast<size_t>(j) >= alphas.size()) break;
                    float& a = alphas[static_cast<size_t>(j)];
                    a += 0.1f;
                    if (a >= 1) {
                        a = 1;
                        ++m_nAlphaIndex;
                    }
                }
                if (t) t->SetVerticesDirty();
            }
        }
    }
    // Stands outside the state 2 branch because the build that set the flag has already put the
    // state back to 0. Clearing it before the call makes each finished play report once.
    if (m_nAniComplete == 1) {
        m_nAniComplete = 0;
        if (m_FunCompleteFunc) m_FunCompleteFunc();
    }
}

// ---------------------------------------------------- TextNonBreakingSpace

void TextNonBreakingSpace::Awake() {
    UiText* t = node()->GetComponent<UiText>();
    if (!t) t = node()->AddComponent<UiText>();  // the component needs a text
    m_text = Handle<UiText>(t);
    // Setting the text in here may mark the vertices dirty again and re-enter this callback. The
    // search for a plain space ends that, since the replaced text holds none.
    m_callback = t->RegisterDirtyVerticesCallback([self = Handle<Component>(this), this] {
        if (!self.Get()) return;  // destroyed without its destroy hook
        UiText* text = m_text.Get();
        if (text && text->text().find(' ') != std::string::npos)
            text->SetText(ReplaceAll(text->text(), " ", no_breaking_space));
    });
}

void TextNonBreakingSpace::OnDestroy() {
    // The callback captured this component's address, so it must not outlive the component on the
    // text.
    if (UiText* t = m_text.Get()) t->UnregisterDirtyVerticesCallback(m_callback);
}

// ----------------------------------------------------------- CTextLineFeed

void CTextLineFeed::Update() {
    // The pattern is a backslash followed by the letter n, so each match makes the text one
    // character shorter.
    if (UiText* t = node()->GetComponent<UiText>()) t->SetText(ReplaceAll(t->text(), "\\n", "\n"));
}

// ------------------------------------------------------------- CSetUIOrder

void CSetUIOrder::Start() {
    Canvas* canvas = node()->GetComponent<Canvas>();
    if (!canvas) canvas = node()->AddComponent<Canvas>();
    // Every canvas is raycast by the event system: the new canvas takes taps
    // as it is, with no raycaster component to add.
    canvas->overrideSorting = true;
    canvas->sortingOrder = m_order;
    canvas->sortingLayerName = kLayerName;
}

// ---------------------------------------------------------- FrameAnimation

void FrameAnimation::Start() {
    // An image assigned in scene data wins, then one on the node itself, then the first direct
    // child named "image" that has one.
    if (mUISprite.Get()) return;
    UiImage* img = node()->GetComponent<UiImage>();
    if (!img)
        for (size_t i = 0; i < node()->childCount() && !img; ++i) {
            SceneNode* c = node()->GetChild(i);
            if (c->GetName() == "image") img = c->GetComponent<UiImage>();
        }
    mUISprite = Handle<UiImage>(img);
}

void FrameAnimation::FixedUpdate() {
    UiImage* img = mUISprite.Get();
    if (!img) return;
    // Two counters run in turn: first the pause between loops, then the ticks between sprites.
    // With m_IntervalFram 2, two ticks are counted and the third changes the sprite.
    if (loopCount < m_LoopInterval) {
        ++loopCount;
        return;
    }
    if (m_Count < m_IntervalFram) {
        ++m_Count;
        return;
    }
    ++mCurFrameNum;
    if (mCurFrameNum >= static_cast<int32_t>(m_SpriteDatas.size())) {
        mCurFrameNum = 0;
        loopCount = 0;
        if (m_loopType == LoopTypeID::Once) {
            if (m_loopComplete == LoopComplete::Hide) node()->SetActive(false);
            else if (m_loopComplete == LoopComplete::Destroy) Object::Destroy(node());
            return;
        }
        // The first sprite is shown below and stays through the new pause: a pause of 5 with
        // m_IntervalFram 2 holds it for 5 + 2 + 1 = 8 ticks.
        m_LoopInterval = Random::Range(m_LoopMinInterval, m_LoopMaxInterval);
    }
    // An endless loop over an empty list gets this far with index 0, which must not be read.
    if (m_SpriteDatas.empty()) return;
    img->SetSprite(m_SpriteDatas[static_cast<size_t>(mCurFrameNum)].Get());
    m_Count = 0;
}

// ---------------------------------------------------------------- registry

void RegisterPresentationComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    registry.Register<CommonStoryText>("CommonStoryText").Field("m_fInterval", &CommonStoryText::m_fInterval);
    registry.Register<TextNonBreakingSpace>("TextNonBreakingSpace");
    registry.Register<CTextLineFeed>("CTextLineFeed");
    registry.Register<CSetUIOrder>("CSetUIOrder").Field("m_order", &CSetUIOrder::m_order);
    registry.Register<FrameAnimation>("FrameAnimation")
        .Field("m_loopType", &FrameAnimation::m_loopType)
        .Field("m_LoopMinInterval", &FrameAnimation::m_LoopMinInterval)
        .Field("m_LoopMaxInterval", &FrameAnimation::m_LoopMaxInterval)
        .Field("m_loopComplete", &FrameAnimation::m_loopComplete)
        .Property<int>(
            "m_IntervalFram", [](const FrameAnimation& f) { return f.m_IntervalFram; },
            [](FrameAnimation& f, const int& v) {
                if (v < 0 || v > 100) throw scene::FieldError("m_IntervalFram 0 to 100 expected");
                f.m_IntervalFram = v;
            })
        .Field("m_SpriteDatas", &FrameAnimation::m_SpriteDatas)
        .Field("mUISprite", &FrameAnimation::mUISprite);
}

}  // namespace gs
