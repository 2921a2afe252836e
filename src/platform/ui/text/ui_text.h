#pragma once
// UiText: the text graphic. Lays out its string in its node's UiRect with
// the text layout engine and fills its mesh with one quad per character of
// the string, in string order (text_generator.h has the rules; tags and
// characters that draw nothing get degenerate quads).
//
// Changing the text or a setting marks the vertices dirty (the mesh is
// rebuilt once before drawing) and the layout dirty (the preferred size may
// have changed); setting an unchanged value does neither.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/text/text_generator.h"
#include "platform/ui/ui_graphic.h"

namespace gs {

class UiText : public UiGraphic {
public:
    using TextAnchor = text::TextAnchor;
    using HorizontalWrapMode = text::HorizontalWrapMode;
    using VerticalWrapMode = text::VerticalWrapMode;
    using FontStyle = text::FontStyle;

    UiText();
    ~UiText() override;
    const char* TypeName() const override { return "UiText"; }

    const std::string& text() const { return m_text; }
    void SetText(std::string value);
    Font* font() const { return m_font.Get(); }
    void SetFont(Font* font);
    int fontSize() const { return m_fontSize; }
    void SetFontSize(int size);
    FontStyle fontStyle() const { return m_fontStyle; }
    void SetFontStyle(FontStyle style);
    float lineSpacing() const { return m_lineSpacing; }
    void SetLineSpacing(float spacing);
    bool supportRichText() const { return m_richText; }
    void SetSupportRichText(bool on);
    TextAnchor alignment() const { return m_alignment; }
    void SetAlignment(TextAnchor anchor);
    HorizontalWrapMode horizontalOverflow() const { return m_horizontalOverflow; }
    void SetHorizontalOverflow(HorizontalWrapMode mode);
    VerticalWrapMode verticalOverflow() const { return m_verticalOverflow; }
    void SetVerticalOverflow(VerticalWrapMode mode);
    // The fonts tried, in order, for characters the font lacks. Unset: the
    // default chain of system fonts; an empty list: no fallback. A font of
    // the list that is destroyed is left out.
    using FontChain = std::optional<std::vector<Handle<Font>>>;
    const FontChain& fallbackFonts() const { return m_fallbackFonts; }
    void SetFallbackFonts(FontChain fonts);

    // Width of the widest line with no wrapping; height of the text wrapped
    // at the rect's width, nothing truncated. 0 without a font.
    float preferredWidth() const;
    float preferredHeight() const;

    // The layout of the last mesh rebuild: per laid-out character its cursor
    // position and advance, per line its first character, height and top.
    // Character i owns vertices 4i to 4i + 3 of the mesh.
    const text::TextLayout& layout() const { return m_layout; }
    // The glyph atlas the mesh's UVs refer to (null before the first rebuild
    // with a font). The renderer draws the text with it.
    Texture2D* mainTexture() const { return m_layout.atlas.Get(); }

    // The settings the layout uses for the current rect and colour.
    text::TextGenerationSettings GenerationSettings() const;

protected:
    void OnPopulateMesh(MeshBuilder& vh) override;
    // Lays out `text` (in place of the text itself: rich-text graphics that
    // rewrite their string) into `vh`. A font that cannot be used is logged
    // once and leaves the mesh empty.
    void PopulateTextMesh(std::string_view text, MeshBuilder& vh);

private:
    void Changed();  // vertices and layout dirty, cached sizes dropped

    std::string m_text;
    Handle<Font> m_font;
    int m_fontSize = 14;
    FontStyle m_fontStyle = FontStyle::Normal;
    float m_lineSpacing = 1;
    bool m_richText = true;
    TextAnchor m_alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode m_horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode m_verticalOverflow = VerticalWrapMode::Truncate;
    FontChain m_fallbackFonts;
    mutable std::vector<const Font*> m_fallbackChain;  // what GenerationSettings points at

    text::TextLayout m_layout;
    uint64_t m_failedFont = 0;  // instance id of a font already reported as unusable
    // Preferred sizes, computed on demand (the height for one rect width).
    mutable bool m_hasPreferredWidth = false, m_hasPreferredHeight = false;
    mutable float m_preferredWidth = 0, m_preferredHeight = 0, m_preferredHeightFor = 0;
};

// Registers UiText for scene and prefab data (fields "text", "font",
// "fontSize", "fontStyle", "lineSpacing", "supportRichText", "alignment",
// "horizontalOverflow", "verticalOverflow", "fallbackFonts", plus the graphic's "color",
// "material" and "raycastTarget").
void RegisterUiTextComponents();

}  // namespace gs
