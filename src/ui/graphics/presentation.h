#pragma once
// Small components that change how a text or an image presents itself:
//
//   CommonStoryText       reveals its text character by character, each one
//                         fading in, and reports when all of it is visible;
//   TextNonBreakingSpace  keeps every space of its text a no-break space, so
//                         lines never break at spaces;
//   CTextLineFeed         turns the two characters backslash, n of its text
//                         into a line feed, once per frame;
//   CSetUIOrder           gives its node a canvas of its own in the sorting
//                         layer "uiLayer" at order m_order;
//   FrameAnimation        plays a list of sprites on an image at the fixed
//                         tick, once or forever with random pauses.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/bundle/assets.h"
#include "platform/ui/text/ui_text.h"
#include "platform/ui/ui_graphic.h"
#include "platform/ui/ui_image.h"

namespace gs {

class CommonStoryText : public MeshEffect {
public:
    const char* TypeName() const override { return "CommonStoryText"; }

    // Starts revealing `contents` (ignored while a play runs); funcComplete
    // is called on the frame after the whole text became visible.
    void PlayAni(std::string contents, std::function<void()> funcComplete);
    // Ends the play: the text shows as laid out, and no completion is called.
    void StopAni() { m_nState = 0; }
    // Shows every character at once (once the play's first frame ran).
    void ShowText();

    void ModifyMesh(MeshBuilder& vh) override;
    void Awake() override;
    void Update() override;

    float m_fInterval = 0.05f;  // seconds between two revealed characters

    int32_t state() const { return m_nState; }
    int32_t charLen() const { return m_nCharLen; }
    int32_t textIndex() const { return m_nTextIndex; }
    int32_t alphaIndex() const { return m_nAlphaIndex; }

private:
    Handle<UiText> m_Text;
    int32_t m_nState = 0;  // 0 idle, 1 hide pass pending, 2 revealing
    int32_t m_nCharLen = 0;
    int32_t m_nTextIndex = 0;
    int32_t m_nAlphaIndex = 0;
    std::optional<std::vector<float>> m_arrVertex;  // alpha per character
    int32_t m_nHasInit = 0;
    float m_fCharTime = 0;
    float m_fTimeCount = 0;
    int32_t m_nAniComplete = 0;
    std::function<void()> m_FunCompleteFunc;
};

class TextNonBreakingSpace : public Component {
public:
    static constexpr const char* no_breaking_space = "\u00A0";
    const char* TypeName() const override { return "TextNonBreakingSpace"; }
    void Awake() override;
    void OnDestroy() override;

private:
    Handle<UiText> m_text;
    uint64_t m_callback = 0;
};

class CTextLineFeed : public Component {
public:
    const char* TypeName() const override { return "CTextLineFeed"; }
    void Update() override;
};

class CSetUIOrder : public Component {
public:
    static constexpr const char* kLayerName = "uiLayer";
    const char* TypeName() const override { return "CSetUIOrder"; }
    void Start() override;

    int32_t m_order = 3;
};

class FrameAnimation : public Component {
public:
    enum class LoopTypeID { Once = 1, Infinite = 2 };
    enum class LoopComplete { None = 0, Destroy = 1, Hide = 2 };

    const char* TypeName() const override { return "FrameAnimation"; }
    void Start() override;
    void FixedUpdate() override;

    LoopTypeID m_loopType = LoopTypeID::Once;
    int32_t m_LoopMinInterval = 0, m_LoopMaxInterval = 0;  // pause between loops, in ticks
    LoopComplete m_loopComplete = LoopComplete::None;
    int32_t m_IntervalFram = 0;  // ticks between two frames (1 to 100 in scenes)
    std::vector<Handle<Sprite>> m_SpriteDatas;
    Handle<UiImage> mUISprite;

    int32_t currentFrame() const { return mCurFrameNum; }

private:
    int32_t m_LoopInterval = 0;
    int32_t loopCount = 0;
    int32_t m_Count = 0;
    int32_t mCurFrameNum = 0;
};

// Registers the five components with the component registry.
void RegisterPresentationComponents();

}  // namespace gs
