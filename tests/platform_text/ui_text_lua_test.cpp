// UiText as scripts see it.
#include "lua2d_fixture.h"
#include "platform/bundle/bundle_lua.h"
#include "platform/ui/canvas.h"
#include "platform/ui/text/text_lua.h"
#include "platform/ui/text/ui_text.h"
#include "platform/ui/ui_components.h"
#include "platform/ui/ui_lua.h"
#include "platform/ui/ui_rect.h"
#include "test_support.h"
#include "text_fixture.h"

namespace gs {
namespace {

// Drives a UiText from Lua and checks it from C++: a script writes properties, the test reads them
// on the component, then the script's own reads are compared with the component's values. The
// fixture registers the components and bindings, starts Lua and builds a Canvas with one Label
// that carries the text. Scripts find that label by its path and keep the component in the global
// t, which later calls in the same test reuse. Layout figures are read after the script has forced
// a canvas update.
class UiTextLuaTest : public test::Lua2DTest {
protected:
    // Components and bindings are registered before StartLua. The node names matter, because the
    // scripts look the text up as 'Canvas/Label'.
    UiTextLuaTest() {
        RegisterUiComponents();
        RegisterUiTextComponents();
        lua::RegisterBundleLua(*lua);
        RegisterUiLua(*lua);
        RegisterUiTextLua(*lua);
        StartLua();
        SceneNode* canvasNode = SceneNode::Create("Canvas");
        canvasNode->AddComponent<Canvas>();
        SceneNode* label = SceneNode::Create("Label", canvasNode);
        label->AddComponent<UiRect>()->SetSizeDelta({300, 100});
        text = label->AddComponent<UiText>();
        text->SetFont(test::PackedCjkFont());
    }
    UiText* text = nullptr;
    // As a member it is constructed before the constructor's body runs, so it is in place when the
    // Canvas is created.
    test::ScreenSize screen{800, 600};
};

TEST_F(UiTextLuaTest, ScriptsSetTextAndSettingsAndReadTheLayout) {
    // The raw literal hands \n to Lua as two characters and Lua makes the newline, so the text
    // matches the C++ strings below.
    Run(R"(
        t = Engine.SceneNode.Find('Canvas/Label'):GetComponent('UiText')
        t.text = '<b>金币</b>\n100'
        t.fontSize = 24
        t.lineSpacing = 1.25
        t.alignment = Engine.UI.UiText.TextAnchor.MiddleCenter
        t.horizontalOverflow = Engine.UI.UiText.HorizontalWrapMode.Overflow
        t.supportRichText = true
        t.color = Color.New(1, 0, 0, 1)
        Engine.UI.Canvas.ForceUpdateCanvases()
    )");
    EXPECT_EQ(text->text(), "<b>金币</b>\n100");
    EXPECT_EQ(text->fontSize(), 24);
    EXPECT_FLOAT_EQ(text->lineSpacing(), 1.25f);
    EXPECT_EQ(text->alignment(), UiText::TextAnchor::MiddleCenter);
    EXPECT_EQ(text->horizontalOverflow(), UiText::HorizontalWrapMode::Overflow);
    EXPECT_EQ(Str("t.text"), "<b>金币</b>\n100");
    EXPECT_EQ(Num("t.characterCount"), 13);
    EXPECT_EQ(Num("t.vertexCount"), 52);
    EXPECT_EQ(Num("t.lineCount"), 2);
    EXPECT_EQ(Num("t:GetLineStartCharIndex(1)"), 10);
    EXPECT_FLOAT_EQ(static_cast<float>(Num("t.preferredWidth")), text->preferredWidth());
    EXPECT_FLOAT_EQ(static_cast<float>(Num("t.preferredHeight")), text->preferredHeight());
    // Character and line indices are zero-based in scripts too, so 3 is the first ideograph, after
    // the opening tag.
    EXPECT_FLOAT_EQ(static_cast<float>(Num("t:GetCharacterPosition(3).x")), text->layout().characters[3].x);
    EXPECT_FLOAT_EQ(static_cast<float>(Num("t:GetCharacterAdvance(3)")), text->layout().characters[3].advance);
    EXPECT_FLOAT_EQ(static_cast<float>(Num("t:GetLineTop(1)")), text->layout().lines[1].topY);
    EXPECT_FLOAT_EQ(static_cast<float>(Num("t:GetLineHeight(0)")), text->layout().lines[0].height);
    EXPECT_EQ(Str("t.font.familyName"), "WenQuanYi Micro Hei");
    EXPECT_TRUE(Bool("t.mainTexture ~= nil"));
    Run("f = t.font; t.font = nil");
    EXPECT_EQ(text->font(), nullptr);
    Run("t.font = f");
    EXPECT_EQ(text->font(), test::PackedCjkFont());
}

TEST_F(UiTextLuaTest, ScriptsSetTheFallbackChainAsAListOfFonts) {
    Run("t = Engine.SceneNode.Find('Canvas/Label'):GetComponent('UiText')");
    EXPECT_TRUE(Bool("t.fallbackFonts == nil"));  // the default chain
    // A font listed twice stays twice in the list.
    Run("t.fallbackFonts = {t.font, t.font}");
    ASSERT_TRUE(text->fallbackFonts().has_value());
    ASSERT_EQ(text->fallbackFonts()->size(), 2u);
    EXPECT_EQ((*text->fallbackFonts())[1].Get(), test::PackedCjkFont());
    EXPECT_EQ(Num("#t.fallbackFonts"), 2);
    EXPECT_TRUE(Bool("t.fallbackFonts[1] == t.font"));
    // An empty table differs from nil: it reads back as an empty list, while nil returns to the
    // default chain.
    Run("t.fallbackFonts = {}");
    ASSERT_TRUE(text->fallbackFonts().has_value());
    EXPECT_TRUE(text->fallbackFonts()->empty());
    EXPECT_EQ(Num("#t.fallbackFonts"), 0);
    Run("t.fallbackFonts = nil");
    EXPECT_FALSE(text->fallbackFonts().has_value());
    // The chain is unset at this point, and the rejected list must leave it so.
    const std::string e = ErrorOf("t.fallbackFonts = {t.node}");
    EXPECT_NE(e.find("fallbackFonts"), std::string::npos) << e;
    EXPECT_NE(e.find("Font"), std::string::npos) << e;
    EXPECT_FALSE(text->fallbackFonts().has_value());
}

TEST_F(UiTextLuaTest, MisuseRaisesErrorsNamingTheMember) {
    Run("t = Engine.SceneNode.Find('Canvas/Label'):GetComponent('UiText')");
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"t.alignment = 9", "alignment must be 0 to 8, got 9"},
        {"t.fontStyle = -1", "font style must be 0 to 3, got -1"},
        {"t.verticalOverflow = 2", "vertical overflow must be 0 to 1, got 2"},
        {"t.font = t.node", "Font expected, got SceneNode"},
        {"t.text = {}", "string expected"},
        {"return t:GetCharacterAdvance(99)", "character index 99 is outside"},
        {"return t:GetLineTop(-1)", "line index -1 is outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string e = ErrorOf(c.code);
        EXPECT_NE(e.find(c.message), std::string::npos) << e;
    }
    // Comes last because the C++ pointer is dead afterwards. The script's t outlives the
    // component, and reading through it must raise an error.
    Object::DestroyImmediate(text);
    EXPECT_NE(ErrorOf("return t.text").find("destroyed UiText"), std::string::npos);
}

}  // namespace
}  // namespace gs
