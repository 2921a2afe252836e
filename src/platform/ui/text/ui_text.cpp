/*
 * Turns a string and its font settings into a mesh of quads and works out the size the string
 * would like to have. A setter given a new value marks the graphic dirty; the later rebuild enters
 * OnPopulateMesh, which gathers the settings, runs the shared generator into m_layout and copies
 * the vertices out. Preferred sizes go through the same settings but are computed only when asked
 * for, then cached. The instances are tied together by a list of live texts: when one rebuild
 * changes a font atlas, the others that use the font are marked too.
 */
#include "platform/ui/text/ui_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/log.h"
#include "platform/scene/component_registry.h"
#include "platform/ui/ui_rect.h"

namespace gs {

namespace {

// One generator for every text: layout runs on the main thread only, and its
// scratch buffers are then shared.
text::TextGenerator& Generator() {
    static text::TextGenerator generator;
    return generator;
}

// Live texts, to lay out again those whose font atlas changed under them.
std::vector<UiText*>& LiveTexts() {
    // Function-local, so the list exists by the time the first text is constructed, whatever the
    // order of static initialisation.
    static std::vector<UiText*> texts;
    return texts;
}

}  // namespace

UiText::UiText() { LiveTexts().push_back(this); }

// The list holds plain pointers and owns nothing, so an entry must go before its object does;
// PopulateTextMesh dereferences each one.
UiText::~UiText() {
    auto& texts = LiveTexts();
    texts.erase(std::remove(texts.begin(), texts.end(), this), texts.end());
}

// The cached sizes are dropped even when the text is inactive. SetVerticesDirty returns early in
// that case, and enabling the graphic marks the vertices later.
void UiText::Changed() {
    m_hasPreferredWidth = m_hasPreferredHeight = false;
    SetVerticesDirty();
    SetLayoutDirty();
}

void UiText::SetText(std::string value) {
    if (value == m_text) return;
    m_text = std::move(value);
    Changed();
}

void UiText::SetFont(Font* font) {
    if (font == m_font.Get()) return;
    m_font = Handle<Font>(font);
    Changed();
}

void UiText::SetFontSize(int size) {
    if (size == m_fontSize) return;
    m_fontSize = size;
    Changed();
}

void UiText::SetFontStyle(FontStyle style) {
    if (style == m_fontStyle) return;
    m_fontStyle = style;
    Changed();
}

void UiText::SetLineSpacing(float spacing) {
    if (spacing == m_lineSpacing) return;
    m_lineSpacing = spacing;
    Changed();
}

void UiText::SetSupportRichText(bool on) {
    if (on == m_richText) return;
    m_richText = on;
    Changed();
}

// Moves the glyphs inside the rect without altering the preferred width or height, so this setter
// skips Changed and keeps both caches.
void UiText::SetAlignment(TextAnchor anchor) {
    if (anchor == m_alignment) return;
    m_alignment = anchor;
    SetVerticesDirty();  // the size stays
}

void UiText::SetHorizontalOverflow(HorizontalWrapMode mode) {
    if (mode == m_horizontalOverflow) return;
    m_horizontalOverflow = mode;
    Changed();
}

void UiText::SetVerticalOverflow(VerticalWrapMode mode) {
    if (mode == m_verticalOverflow) return;
    m_verticalOverflow = mode;
    Changed();
}

// An unset chain and an empty list compare as different, so switching between the default fonts
// and no fallback at all takes effect.
void UiText::SetFallbackFonts(FontChain fonts) {
    if (fonts == m_fallbackFonts) return;
    m_fallbackFonts = std::move(fonts);
    Changed();
}

// Takes a fresh snapshot on each call, because the rect and the colour can change without passing
// through a setter of this class. With a fallback list set, the result points into this object: it
// must not outlive the text, and the next call rewrites the list it refers to.
text::TextGenerationSettings UiText::GenerationSettings() const {
    text::TextGenerationSettings s;
    s.font = m_font.Get();
    s.fontSize = static_cast<float>(m_fontSize);
    s.fontStyle = m_fontStyle;
    s.lineSpacing = m_lineSpacing;
    s.richText = m_richText;
    s.alignment = m_alignment;
    s.horizontalOverflow = m_horizontalOverflow;
    s.verticalOverflow = m_verticalOverflow;
    if (m_fallbackFonts) {
        // Rebuilt each time, since a font may have been destroyed since the last call; its handle
        // then yields null and is skipped. When no list is set, s.fallbackFonts keeps its initial
        // value.
        m_fallbackChain.clear();
        for (const Handle<Font>& f : *m_fallbackFonts)
            if (f.Get()) m_fallbackChain.push_back(f.Get());
        s.fallbackFonts = &m_fallbackChain;
    }
    if (UiRect* r = uiRect()) {
        const Rect rc = r->rect();
        s.width = rc.width;
        s.height = rc.height;
        s.pivotX = r->pivot().x;
        s.pivotY = r->pivot().y;
    } else {
        // Without a UiRect the text is laid out in a box of size zero, and the pivot keeps its
        // initial value.
        s.width = s.height = 0;
    }
    const Color32 c = Color32::From(color());
    s.color = {c.r, c.g, c.b, c.a};
    return s;
}

float UiText::preferredWidth() const {
    if (!m_hasPreferredWidth) {
        try {
            m_preferredWidth = Generator().PreferredWidth(m_text, GenerationSettings());
        } catch (const text::FontError&) {
            m_preferredWidth = 0;  // reported by the mesh rebuild
        }
        // Set after a failure as well, so an unusable font costs one attempt and then reports 0
        // until Changed drops the cache.
        m_hasPreferredWidth = true;
    }
    return m_preferredWidth;
}

float UiText::preferredHeight() const {
    // Built before the cache is checked, because the current rect width is part of the cache key.
    // A height cached at width 200 is computed again once the rect is 120 wide, although no setter
    // ran.
    const text::TextGenerationSettings s = GenerationSettings();
    if (!m_hasPreferredHeight || m_preferredHeightFor != s.width) {
        try {
            m_preferredHeight = Generator().PreferredHeight(m_text, s);
        } catch (const text::FontError&) {
            m_preferredHeight = 0;
        }
        m_preferredHeightFor = s.width;
        m_hasPreferredHeight = true;
    }
    return m_preferredHeight;
}

void UiText::OnPopulateMesh(MeshBuilder& vh) { PopulateTextMesh(m_text, vh); }

void UiText::PopulateTextMesh(std::string_view str, MeshBuilder& vh) {
    const text::TextGenerationSettings s = GenerationSettings();
    uint32_t generationBefore = 0;
    try {
        // Read before Populate, which may add glyphs and so change the atlas; the comparison at
        // the end needs the earlier number. If it goes from 3 to 4 here, texts whose layout still
        // says 3 are marked, while those already at 4 are left alone and do not get rebuilt again
        // for nothing.
        if (s.font) generationBefore = text::FontFace::For(*s.font)->Atlas().Generation();
        Generator().Populate(str, s, m_layout);
    } catch (const text::FontError& e) {
        // Keeps layout() from describing an earlier string once this one has failed.
        m_layout.Clear();
        // Only the last failing font is remembered. Repeated rebuilds with it stay quiet, but a
        // different failing font is logged and replaces it, after which the first would be logged
        // again.
        if (m_failedFont != s.font->GetInstanceID()) {
            m_failedFont = s.font->GetInstanceID();
            Log::Error(std::string("UiText '") + (node() ? node()->GetName() : std::string()) + "': " + e.what());
        }
        return;
    }
    const auto& verts = m_layout.vertices;
    vh.mutableVertices().reserve(verts.size());
    // Consumes four vertices at a time, and the bound drops an incomplete group at the end: 8
    // vertices give quads at 0 and 4, 6 would give only the one at 0.
    for (size_t q = 0; q + 3 < verts.size(); q += 4) {
        UiVertex quad[4];
        for (size_t k = 0; k < 4; ++k) {
            const text::TextVertex& v = verts[q + k];
            quad[k].position = {v.x, v.y, 0};
            quad[k].color = {v.color.r, v.color.g, v.color.b, v.color.a};
            quad[k].uv0 = {v.u, v.v};
        }
        vh.AddUiVertexQuad(quad);
    }
    // The atlas grew or started over while this text was laid out: the UVs of
    // other texts with this font are stale, so they are laid out again (in
    // this same rebuild pass). Fallback glyphs go to the atlas of the text's
    // own font, so the font tells which texts share it.
    if (m_layout.atlasGeneration != generationBefore)
        for (UiText* other : LiveTexts())
            if (other != this && other->m_font == m_font && other->m_layout.atlasGeneration != m_layout.atlasGeneration)
                other->SetVerticesDirty();
}

// Each property writes through the setter, so loaded data marks the text dirty just as code does.
// The graphic's colour, material and raycast fields are listed here again because the helper that
// adds them to other graphics is local to ui_components.cpp.
void RegisterUiTextComponents() {
    auto& registry = scene::ComponentRegistry::Instance();
    registry.Register<UiText>("UiText")
        .Property<Color>(
            "color", [](const UiText& g) { return g.color(); }, [](UiText& g, const Color& c) { g.SetColor(c); })
        .Property<Handle<Material>>(
            "material", [](const UiText& g) { return Handle<Material>(g.material()); },
            [](UiText& g, const Handle<Material>& m) { g.SetMaterial(m.Get()); })
        .Property<bool>(
            "raycastTarget", [](const UiText& g) { return g.raycastTarget(); },
            [](UiText& g, const bool& v) { g.SetRaycastTarget(v); })
        .Property<std::string>(
            "text", [](const UiText& t) { return t.text(); }, [](UiText& t, const std::string& v) { t.SetText(v); })
        .Property<Handle<Font>>(
            "font", [](const UiText& t) { return Handle<Font>(t.font()); },
            [](UiText& t, const Handle<Font>& f) { t.SetFont(f.Get()); })
        .Property<int>(
            "fontSize", [](const UiText& t) { return t.fontSize(); }, [](UiText& t, const int& v) { t.SetFontSize(v); })
        .Property<int>(
            "fontStyle", [](const UiText& t) { return static_cast<int>(t.fontStyle()); },
            [](UiText& t, const int& v) {
                // Checked before the cast, which would otherwise let through a number that names
                // no style; the text keeps its old style when this throws.
                if (v < 0 || v > 3) throw scene::FieldError("font style 0 to 3 expected");
                t.SetFontStyle(static_cast<UiText::FontStyle>(v));
            })
        .Property<float>(
            "lineSpacing", [](const UiText& t) { return t.lineSpacing(); },
            [](UiText& t, const float& v) { t.SetLineSpacing(v); })
        .Property<bool>(
            "supportRichText", [](const UiText& t) { return t.supportRichText(); },
            [](UiText& t, const bool& v) { t.SetSupportRichText(v); })
        .Property<int>(
            "alignment", [](const UiText& t) { return static_cast<int>(t.alignment()); },
            [](UiText& t, const int& v) {
                // Nine anchors, numbered from 0, so 8 is the last one accepted.
                if (v < 0 || v > 8) throw scene::FieldError("alignment 0 to 8 expected");
                t.SetAlignment(static_cast<UiText::TextAnchor>(v));
            })
        .Property<int>(
            "horizontalOverflow", [](const UiText& t) { return static_cast<int>(t.horizontalOverflow()); },
            [](UiText& t, const int& v) {
                if (v != 0 && v != 1) throw scene::FieldError("horizontal overflow 0 (wrap) or 1 (overflow) expected");
                t.SetHorizontalOverflow(static_cast<UiText::HorizontalWrapMode>(v));
            })
        .Property<int>(
            "verticalOverflow", [](const UiText& t) { return static_cast<int>(t.verticalOverflow()); },
            [](UiText& t, const int& v) {
                if (v != 0 && v != 1) throw scene::FieldError("vertical overflow 0 (truncate) or 1 (overflow) expected");
                t.SetVerticalOverflow(static_cast<UiText::VerticalWrapMode>(v));
            })
        .Property<UiText::FontChain>(
            "fallbackFonts", [](const UiText& t) { return t.fallbackFonts(); },
            [](UiText& t, const UiText::FontChain& v) { t.SetFallbackFonts(v); });
}

}  // namespace gs
