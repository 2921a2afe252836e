#pragma once
// LinkImageText: a UiText that understands two more markup forms.
//
//   <a href=NAME>LABEL</a>               a link: LABEL is shown in blue, and a
//                                        tap on it calls onHrefClick(NAME);
//   <quad name=N size=S width=W />       an inline image: the text reserves
//                                        the box, and a child image showing
//                                        sprite N at S x S sits over it.
//
// The laid-out string (outputText) is the text with each link replaced by
// "<color=blue>LABEL</color>"; the text itself is left as set. Sprites come
// from funLoadSprite when a script set it, else from the emoji sheet
// "Textures/ui/UIEmojis.png" through the bundle manager. Child images are
// created on demand, reused, and disabled (never destroyed) when fewer
// images are needed.
//
// HollowOutMask: a graphic that covers its rect except for a rectangular
// hole over a target element, and lets taps inside any of its targets fall
// through to what lies beneath (a guide overlay).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bundle/assets.h"
#include "platform/ui/event_system.h"
#include "platform/ui/raycast_filter.h"
#include "platform/ui/text/ui_text.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_rect.h"

namespace gs {

// The tap callback of a link text: the tapped link's name.
using HrefClickEvent = std::function<void(const std::string& name)>;

class LinkImageText : public UiText, public IPointerClickHandler {
public:
    struct HrefInfo {
        int32_t startIndex = 0;  // first vertex of the label
        int32_t endIndex = 0;    // last vertex of the label
        std::string name;        // the link target
        std::vector<Rect> boxes;  // the label's boxes in the text's local space, one per line
    };

    // The sheet of inline images, and the optional loader that replaces it.
    static constexpr const char* kEmojiSheet = "Textures/ui/UIEmojis.png";
    static std::function<Sprite*(const std::string& name)> funLoadSprite;

    const char* TypeName() const override { return "LinkImageText"; }

    // Marks the vertices dirty, then places the inline images for the
    // current text (so links and images always follow the text).
    void SetVerticesDirty() override;
    void UpdateQuadImage();
    // The image tags of a laid-out string, in order: the last vertex of each
    // placeholder quad, the sprite name and the size as written.
    struct ImageTag {
        int32_t vertexIndex = 0;
        std::string name;
        std::string size;
    };
    static std::vector<ImageTag> FindImageTags(const std::string& outputText);
    // The text with its links replaced; fills hrefInfos().
    virtual std::string GetOutputText(const std::string& outputText);
    void OnPointerClick(PointerEventData& eventData) override;

    const HrefClickEvent& onHrefClick() const { return m_OnHrefClick; }
    void SetOnHrefClick(HrefClickEvent fn) { m_OnHrefClick = std::move(fn); }

    const std::string& outputText() const { return m_OutputText; }
    const std::vector<HrefInfo>& hrefInfos() const { return m_HrefInfos; }
    const std::vector<int32_t>& imagesVertexIndex() const { return m_ImagesVertexIndex; }
    // The live pool images (absent ones skipped).
    std::vector<UiImage*> imagesPool() const;

protected:
    void OnPopulateMesh(MeshBuilder& vh) override;

private:
    std::string m_OutputText;
    std::vector<Handle<UiImage>> m_ImagesPool;
    std::vector<int32_t> m_ImagesVertexIndex;
    std::vector<HrefInfo> m_HrefInfos;
    HrefClickEvent m_OnHrefClick;
};

class HollowOutMask : public UiGraphic, public IRaycastFilter {
public:
    const char* TypeName() const override { return "HollowOutMask"; }

    // Empties the target list; the hole stays until the next refresh.
    void ClearTargetList() { _targetList.clear(); }
    // Adds a target (once) and opens the hole over the list's last target.
    void SetTarget(UiRect* target);
    bool IsRaycastLocationValid(Vector2 screen, const Camera* camera) const override;

    const std::vector<Handle<UiRect>>& targetList() const { return _targetList; }
    Vector3 targetMin() const { return _targetMin; }
    Vector3 targetMax() const { return _targetMax; }

    void Awake() override;

protected:
    void OnPopulateMesh(MeshBuilder& vh) override;

private:
    friend void RegisterLinkTextComponents();
    void _SetTarget(Vector3 tarMin, Vector3 tarMax);
    void _RefreshView();

    std::vector<Handle<UiRect>> _targetList;
    Vector3 _targetMin;
    Vector3 _targetMax;
    bool _canRefresh = true;
    Handle<UiRect> _cacheTrans;
};

// Registers LinkImageText (the UiText fields) and HollowOutMask
// ("color", "raycastTarget", "_targetList") for scene and prefab data.
void RegisterLinkTextComponents();

}  // namespace gs
