// UiText: the text graphic's mesh, dirtiness, preferred size, scene data.
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/core/log.h"
#include "platform/scene/scene_data.h"
#include "platform/ui/text/ui_text.h"
#include "text_fixture.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

// Lays out texts with a real font and checks the mesh UiText builds from the layout, when it is
// rebuilt, and how sizes, fallback fonts and prefab fields feed into it. A test adds a text under
// the shared canvas, changes it, and runs a canvas update or a Tick before it reads the mesh,
// layout or rebuild count. Preferred sizes are read straight after a change, without that step.
// Glyphs name their font by its index in the chain: 0 is the text's own font and the fallback list
// starts at 1.
class UiTextTest : public UiTest {
protected:
    UiTextTest() { RegisterUiTextComponents(); }
    // The default rect is 300 x 200, anchored and pivoted at the canvas centre. Tests rely on the
    // values set here: the rebuild test counts on size 20, and the error test on the node name
    // "Text".
    UiText* AddText(const char* text, const RectSpec& spec = {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {300, 200}, {0, 0}}) {
        UiText* t = AddGraphic<UiText>("Text", canvasNode, spec);
        t->SetFont(PackedCjkFont());
        t->SetFontSize(20);
        t->SetText(text);
        return t;
    }
};

TEST_F(UiTextTest, MeshHasAQuadPerCharacterTagsIncludedWithTheUiConventions) {
    UiText* t = AddText("a<b>中</b> c");  // 11 characters
    t->SetColor({1, 0.5f, 0, 0.5f});
    Canvas::ForceUpdateCanvases();
    const MeshBuilder& m = t->mesh();
    const int chars = 11;
    ASSERT_EQ(m.currentVertCount(), 4 * chars);
    ASSERT_EQ(m.currentIndexCount(), 6 * chars);
    for (int q = 0; q < chars; ++q) {
        // Two triangles per quad, 0-1-2 and 2-3-0, offset by four vertices for each character.
        // Quad 1, for example, is 4, 5, 6, 6, 7, 4.
        const std::vector<int> expected = {4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 2, 4 * q + 3, 4 * q};
        EXPECT_EQ(std::vector<int>(m.indices().begin() + 6 * q, m.indices().begin() + 6 * q + 6), expected) << q;
    }
    const auto& layout = t->layout().vertices;
    for (int i = 0; i < m.currentVertCount(); ++i) {
        const UiVertex& v = m.vertices()[static_cast<size_t>(i)];
        EXPECT_EQ(v.position, Vector3(layout[i].x, layout[i].y, 0)) << i;
        // Half of 255 is 127.5, which rounds up to 128 for both green and alpha.
        EXPECT_EQ(v.color, Color32(255, 128, 0, 128)) << i;
        EXPECT_EQ(v.uv0, Vector2(layout[i].u, layout[i].v)) << i;
        EXPECT_EQ(v.uv1, Vector2()) << i;
        EXPECT_EQ(v.normal, Vector3()) << i;
        EXPECT_EQ(v.tangent, Vector4()) << i;
    }
    // The quads of the tag and the space draw nothing; 'a', '中' and 'c' do.
    auto drawn = [&](int c) { return m.vertices()[4 * c].position != m.vertices()[4 * c + 2].position; };
    // A quad whose opposite corners 0 and 2 coincide has no area. By index: 0 is 'a', 1 to 3 the
    // opening tag, 4 the ideograph, 5 to 8 the closing tag, 9 the space and 10 'c'.
    EXPECT_TRUE(drawn(0));
    EXPECT_FALSE(drawn(1));
    EXPECT_TRUE(drawn(4));
    EXPECT_FALSE(drawn(5));
    EXPECT_FALSE(drawn(9));
    EXPECT_TRUE(drawn(10));
    EXPECT_NE(t->mainTexture(), nullptr);
}

TEST_F(UiTextTest, PositionsAreRelativeToThePivot) {
    // Upper-left alignment: the text starts at the rect's upper-left corner,
    // 150 left of and 100 above a centred pivot; 0 and 200 from a lower-left one.
    UiText* centred = AddText("ab");
    UiText* corner = AddText("ab", {{.5f, .5f}, {.5f, .5f}, {0, 0}, {300, 200}, {0, 0}});
    Canvas::ForceUpdateCanvases();
    EXPECT_FLOAT_EQ(centred->layout().lines[0].topY, 100);
    EXPECT_FLOAT_EQ(corner->layout().lines[0].topY, 200);
    EXPECT_FLOAT_EQ(centred->layout().characters[0].x, -150);
    EXPECT_FLOAT_EQ(corner->layout().characters[0].x, 0);
    // Two characters make eight vertices, and each must shift by exactly the distance between the
    // two pivots.
    for (int i = 0; i < 8; ++i) {
        const Vector3 a = centred->mesh().vertices()[i].position, b = corner->mesh().vertices()[i].position;
        EXPECT_FLOAT_EQ(b.x, a.x + 150) << i;
        EXPECT_FLOAT_EQ(b.y, a.y + 100) << i;
    }
}

TEST_F(UiTextTest, ChangesRebuildOnceAndUnchangedValuesDoNot) {
    UiText* t = AddText("hello");
    // Gets the first build out of the way, so the counts below show only what the cases cause.
    Tick(0.02);
    struct Case {
        const char* name;
        std::function<void(UiText&)> change;
        bool rebuilds;
    };
    // The cases share one text and run in order, each starting from what the previous ones left.
    // "same fallback fonts" is unchanged only because the case before it set the empty list, and
    // "default chain" is a change only because that list is still set.
    const Case cases[] = {
        {"same text", [](UiText& x) { x.SetText("hello"); }, false},
        {"same size", [](UiText& x) { x.SetFontSize(20); }, false},
        {"text", [](UiText& x) { x.SetText("world"); }, true},
        {"font size", [](UiText& x) { x.SetFontSize(30); }, true},
        {"line spacing", [](UiText& x) { x.SetLineSpacing(2); }, true},
        {"alignment", [](UiText& x) { x.SetAlignment(UiText::TextAnchor::LowerRight); }, true},
        {"rich text", [](UiText& x) { x.SetSupportRichText(false); }, true},
        {"style", [](UiText& x) { x.SetFontStyle(UiText::FontStyle::Bold); }, true},
        {"overflow", [](UiText& x) { x.SetHorizontalOverflow(UiText::HorizontalWrapMode::Overflow); }, true},
        {"colour", [](UiText& x) { x.SetColor({0, 1, 0, 1}); }, true},
        {"rect size", [](UiText& x) { x.uiRect()->SetSizeDelta({100, 50}); }, true},
        {"fallback fonts", [](UiText& x) { x.SetFallbackFonts(std::vector<Handle<Font>>{}); }, true},
        {"same fallback fonts", [](UiText& x) { x.SetFallbackFonts(std::vector<Handle<Font>>{}); }, false},
        {"default chain", [](UiText& x) { x.SetFallbackFonts(std::nullopt); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = t->rebuildCount();
        // Applied twice before one Tick: a real change must still cost a single rebuild, and a
        // repeated value none.
        c.change(*t);
        c.change(*t);
        Tick(0.02);
        EXPECT_EQ(t->rebuildCount(), before + (c.rebuilds ? 1 : 0));
    }
}

TEST_F(UiTextTest, PreferredSizeFollowsTextAndRectWidth) {
    UiText* t = AddText("hello world");
    text::TextGenerator generator;
    // Taken while the rect is 300 wide and used again below after it has narrowed, since the
    // preferred width must not depend on the rect.
    text::TextGenerationSettings s = t->GenerationSettings();
    EXPECT_FLOAT_EQ(t->preferredWidth(), generator.PreferredWidth("hello world", s));
    const float oneLine = t->preferredHeight();
    EXPECT_GT(oneLine, 0);
    t->uiRect()->SetSizeDelta({t->preferredWidth() * 0.7f, 200});  // "hello " and "world" fit
    EXPECT_NEAR(t->preferredHeight(), 2 * oneLine, 1e-3);  // wrapped at the new width
    // "hello world" still wraps into two lines and the newline adds a third. The widest unwrapped
    // line is the same, so the preferred width stays as it was.
    t->SetText("hello world\nagain");
    EXPECT_NEAR(t->preferredHeight(), 3 * oneLine, 1e-3);
    EXPECT_FLOAT_EQ(t->preferredWidth(), generator.PreferredWidth("hello world", s));
    t->SetFont(nullptr);
    EXPECT_EQ(t->preferredWidth(), 0);
    EXPECT_EQ(t->preferredHeight(), 0);
}

TEST_F(UiTextTest, WithoutAUsableFontTheMeshIsEmptyAndTheErrorLoggedOnce) {
    UiText* none = AddText("abc");
    none->SetFont(nullptr);
    Font broken(std::vector<uint8_t>{'n', 'o', 'p', 'e'});
    broken.SetName("Broken");
    UiText* bad = AddText("abc");
    bad->SetFont(&broken);
    std::vector<std::string> errors;
    // The callback writes to a local vector, so it is unsubscribed before the assertions: a
    // failing ASSERT leaves the body at once.
    const uint64_t sub = Log::Subscribe([&](LogLevel level, const std::string& msg) {
        if (level == LogLevel::Error) errors.emplace_back(msg);
    });
    Canvas::ForceUpdateCanvases();
    // Forces a second build with the same broken font, which must not log the error again.
    bad->SetText("abcd");
    Canvas::ForceUpdateCanvases();
    Log::Unsubscribe(sub);
    EXPECT_EQ(none->mesh().currentVertCount(), 0);
    EXPECT_EQ(bad->mesh().currentVertCount(), 0);
    // The text without a font logs nothing; the one error comes from the broken font.
    ASSERT_EQ(errors.size(), 1u);
    // rfind from position 0 finds the string only at the very start, so this is a prefix test.
    EXPECT_EQ(errors[0].rfind("UiText 'Text': font 'Broken': not a TrueType or OpenType font", 0), 0u) << errors[0];
    // The font is a local and dies with this body, while the text lives on in the fixture's scene.
    bad->SetFont(nullptr);
}

TEST_F(UiTextTest, TextsLaidOutBeforeTheAtlasGrewAreLaidOutAgain) {
    Font font(CjkFontBytes());  // a font of its own: a fresh atlas
    UiText* first = AddText("中");
    first->SetFont(&font);
    Canvas::ForceUpdateCanvases();
    const uint32_t generation = first->layout().atlasGeneration;
    const uint64_t builds = first->rebuildCount();
    std::string many;
    // Encodes each code point as three UTF-8 bytes, the form for U+0800 to U+FFFF: 0x4E00 becomes
    // E4 B8 80. At 40 x 40 pixels each, 300 glyphs need about 480,000 pixels, against 65,536 in
    // the first atlas.
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {  // 300 ideographs at size 40 overflow 256 x 256
        many += static_cast<char>(0xE0 | (c >> 12));
        many += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        many += static_cast<char>(0x80 | (c & 0x3F));
    }
    // Roomy enough for every ideograph: at 40 wide, 50 fit on a line, so the 300 take six lines.
    UiText* second = AddText(many.c_str(), {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {2000, 2000}, {0, 0}});
    second->SetFont(&font);
    second->SetFontSize(40);
    Canvas::ForceUpdateCanvases();
    EXPECT_GT(second->layout().atlasGeneration, generation);
    // Nothing was set on the first text since its last build; the atlas growth alone must cause
    // exactly one more.
    EXPECT_EQ(first->rebuildCount(), builds + 1);
    EXPECT_EQ(first->layout().atlasGeneration, second->layout().atlasGeneration);
    // Its UVs now address the larger texture: the middle of the glyph is inked.
    const Texture2D* atlas = first->mainTexture();
    ASSERT_NE(atlas, nullptr);
    EXPECT_GT(atlas->GetHeight(), text::GlyphAtlas::kInitialSize);
    const auto& v = first->mesh().vertices();
    // The glyph's centre in the atlas: U halfway between corners 0 and 1, V halfway between
    // corners 0 and 3. For this ideograph it falls on the vertical stroke.
    const float u = (v[0].uv0.x + v[1].uv0.x) / 2, w = (v[0].uv0.y + v[3].uv0.y) / 2;
    EXPECT_GT(atlas->GetPixel(static_cast<int>(u * atlas->GetWidth()), static_cast<int>(w * atlas->GetHeight())).a, 0);
    first->SetFont(nullptr);
    second->SetFont(nullptr);
}

TEST_F(UiTextTest, ScreensSetTextFieldsFromData) {
    const char* prefab = R"({"root": {"name": "Label", "components": [
        {"type": "UiRect", "fields": {"sizeDelta": [200, 50]}},
        {"type": "UiText", "fields": {"text": "<color=red>金币</color> 100", "font": {"$asset": "Fonts/wqy.ttc"},
                                      "fontSize": 24, "fontStyle": 1, "lineSpacing": 1.5, "supportRichText": true,
                                      "alignment": 4, "horizontalOverflow": 1, "verticalOverflow": 1,
                                      "color": [0, 0, 1, 1], "raycastTarget": false}}]}})";
    scene::LoadOptions options;
    // Every asset reference resolves to the packed font, so the path in the prefab is not looked
    // at.
    options.resolveAsset = [](const scene::AssetRef&) -> Object* { return PackedCjkFont(); };
    SceneNode* root = scene::InstantiatePrefab(scene::ParseJson(prefab, "label"), canvasNode, options);
    auto* t = root->GetComponent<UiText>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text(), "<color=red>金币</color> 100");
    EXPECT_EQ(t->font(), PackedCjkFont());
    EXPECT_EQ(t->fontSize(), 24);
    EXPECT_EQ(t->fontStyle(), UiText::FontStyle::Bold);
    EXPECT_FLOAT_EQ(t->lineSpacing(), 1.5f);
    EXPECT_EQ(t->alignment(), UiText::TextAnchor::MiddleCenter);
    EXPECT_EQ(t->horizontalOverflow(), UiText::HorizontalWrapMode::Overflow);
    EXPECT_EQ(t->verticalOverflow(), UiText::VerticalWrapMode::Overflow);
    EXPECT_FALSE(t->raycastTarget());
    Canvas::ForceUpdateCanvases();
    // 11 characters of opening tag, 2 ideographs, 8 of closing tag, a space and 3 digits make 25.
    // The first ideograph is therefore character 11 and '1' is character 22.
    EXPECT_EQ(t->mesh().currentVertCount(), 4 * 25);
    EXPECT_EQ(t->mesh().vertices()[4 * 11].color, Color32(255, 0, 0, 255));  // 金, tagged red
    EXPECT_EQ(t->mesh().vertices()[4 * 22].color, Color32(0, 0, 255, 255));  // '1', the text's blue

    // Alignments run from 0 to 8, so 9 must be refused with an error that names the component and
    // the field.
    const char* bad = R"({"root": {"name": "L", "components": [{"type": "UiText", "fields": {"alignment": 9}}]}})";
    try {
        scene::InstantiatePrefab(scene::ParseJson(bad, "bad"), canvasNode, {});
        ADD_FAILURE() << "no error";
    } catch (const scene::SceneDataError& e) {
        EXPECT_NE(std::string(e.what()).find("UiText.alignment"), std::string::npos) << e.what();
    }
}

// A text's fallback chain in screen data: a list of font assets tried for
// the characters its font lacks, null (or no field) for the default chain,
// an empty list for none.
TEST_F(UiTextTest, FallbackFontsFromDataDrawWhatTheFontLacks) {
    // Needs the Noto Sans Hebrew font installed at this path; the test font has no Hebrew letters,
    // so they must come from a fallback.
    std::ifstream in("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", std::ios::binary);
    auto hebrew = std::make_unique<Font>(
        std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    scene::LoadOptions options;
    options.resolveAsset = [&](const scene::AssetRef& ref) -> Object* {
        return ref.path == "Fonts/hebrew.ttf" ? static_cast<Object*>(hebrew.get()) : PackedCjkFont();
    };
    struct Case {
        const char* name;
        const char* chain;  // the field's JSON; empty: no field
        int font;           // the chain index every Hebrew letter is drawn from; -1: the default chain's
        bool drawn;
    };
    // The expected index counts the text's own font as 0. Listing that font again is not merged
    // away: it takes index 1 and moves the Hebrew font to 2.
    const Case cases[] = {
        {"a list of fonts", R"([{"$asset": "Fonts/hebrew.ttf"}])", 1, true},
        {"the text's font and then the list", R"([{"$asset": "Fonts/wqy.ttc"}, {"$asset": "Fonts/hebrew.ttf"}])", 2, true},
        {"an empty list: no fallback", "[]", 0, false},
        {"null: the default chain", "null", -1, true},
        {"no field: the default chain", "", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string field = *c.chain ? std::string(R"(, "fallbackFonts": )") + c.chain : std::string();
        const std::string prefab = R"({"root": {"name": "Label", "components": [
            {"type": "UiRect", "fields": {"sizeDelta": [200, 50]}},
            {"type": "UiText", "fields": {"text": "\u05E9\u05DC\u05D5\u05DD", "font": {"$asset": "Fonts/wqy.ttc"})" +
                                   field + "}}]}}";
        SceneNode* root = scene::InstantiatePrefab(scene::ParseJson(prefab, "label"), canvasNode, options);
        auto* t = root->GetComponent<UiText>();
        ASSERT_NE(t, nullptr);
        Canvas::ForceUpdateCanvases();
        const text::TextLayout& l = t->layout();
        ASSERT_EQ(l.glyphs.size(), 4u);
        for (const text::TextGlyph& g : l.glyphs) {
            if (c.font >= 0) EXPECT_EQ(g.font, c.font);
            else EXPECT_GT(g.font, 0);
            // Glyph id 0 is a font's missing-glyph entry, so a letter no font of the chain has
            // still gives a glyph, but with id 0.
            EXPECT_EQ(g.id != 0, c.drawn) << "glyph " << g.id << " of font " << g.font;
        }
        // Only the list cases start with '['. The Hebrew font is last in its list, so its chain
        // index equals the list's length; the empty list gives 0.
        if (*c.chain == '[') {
            ASSERT_TRUE(t->fallbackFonts().has_value());
            EXPECT_EQ(t->fallbackFonts()->size(), static_cast<size_t>(std::max(0, c.font)));
        } else {
            EXPECT_FALSE(t->fallbackFonts().has_value());
        }
        // Removes this case's label before the next one, and before the local Hebrew font is
        // freed.
        Object::DestroyImmediate(root);
    }

    const char* bad = R"({"root": {"name": "L", "components": [{"type": "UiText", "fields": {"fallbackFonts": 3}}]}})";
    try {
        scene::InstantiatePrefab(scene::ParseJson(bad, "bad"), canvasNode, options);
        ADD_FAILURE() << "no error";
    } catch (const scene::SceneDataError& e) {
        EXPECT_NE(std::string(e.what()).find("UiText.fallbackFonts"), std::string::npos) << e.what();
    }
}

// A font of the chain that is destroyed is left out, as if it had never been listed.
TEST_F(UiTextTest, DestroyedFallbackFontsAreLeftOut) {
    std::ifstream in("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", std::ios::binary);
    // Held by a raw pointer because the test itself destroys the font while the text still lists
    // it.
    auto* hebrew = new Font(std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    UiText* t = AddText("\u05E9\u05DC");
    t->SetFallbackFonts(std::vector<Handle<Font>>{Handle<Font>(hebrew)});
    Canvas::ForceUpdateCanvases();
    ASSERT_EQ(t->layout().glyphs.size(), 2u);
    EXPECT_EQ(t->layout().glyphs[0].font, 1);
    EXPECT_NE(t->layout().glyphs[0].id, 0u);
    Object::DestroyImmediate(hebrew);
    // No setting of the text has changed, so the rebuild is asked for by hand.
    t->SetVerticesDirty();
    Canvas::ForceUpdateCanvases();
    ASSERT_EQ(t->layout().glyphs.size(), 2u);
    EXPECT_EQ(t->layout().glyphs[0].font, 0);  // the chain is empty now: the text's own font
}

}  // namespace
}  // namespace gs::test
