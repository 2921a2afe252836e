// Pointer input as scripts see it.
#include "lua2d_fixture.h"
#include "platform/input/input.h"
#include "platform/input/input_lua.h"

namespace gs {
namespace {

class InputLuaTest : public test::Lua2DTest {
protected:
    // The input bindings are registered on the fixture's Lua state before StartLua is called.
    InputLuaTest() {
        RegisterInputLua(*lua);
        StartLua();
    }
};

// Injected events become visible to scripts after the next Tick. The press frame shows both held
// and down; the release frame shows up and no longer held.
TEST_F(InputLuaTest, ButtonsAndPosition) {
    EXPECT_FALSE(Bool("Engine.Input.GetMouseButton(0)"));
    Input::InjectPointerDown({120, 45});
    Tick(0.02);
    EXPECT_TRUE(Bool("Engine.Input.GetMouseButton(0) and Engine.Input.GetMouseButtonDown(0)"));
    EXPECT_FALSE(Bool("Engine.Input.GetMouseButtonUp(0)"));
    EXPECT_FALSE(Bool("Engine.Input.GetMouseButton(1)"));
    EXPECT_EQ(Num("Engine.Input.mousePosition.x"), 120);
    EXPECT_EQ(Num("Engine.Input.mousePosition.y"), 45);
    // The injected point has only x and y; scripts see a three-part position with z at 0.
    EXPECT_EQ(Num("Engine.Input.mousePosition.z"), 0);
    Input::InjectPointerUp({130, 50});
    Tick(0.02);
    EXPECT_TRUE(Bool("Engine.Input.GetMouseButtonUp(0) and not Engine.Input.GetMouseButton(0)"));
    EXPECT_NE(ErrorOf("Engine.Input.GetMouseButton('left')").find("number expected"), std::string::npos);
}

TEST_F(InputLuaTest, KeysAndTouchesFromScripts) {
    // Scripts see key codes as plain numbers. For printable keys they match ASCII: 96 is the
    // backquote and 97 the lower-case a.
    EXPECT_EQ(Num("Engine.KeyCode.BackQuote"), 96);
    EXPECT_EQ(Num("Engine.KeyCode.A"), 97);
    EXPECT_EQ(Num("Engine.KeyCode.F1"), 282);
    // Injected by name and read back as 96, so both spellings must mean the same key.
    Run("Engine.Input.InjectKeyDown(Engine.KeyCode.BackQuote)");
    Tick(0.02);
    EXPECT_TRUE(Bool("Engine.Input.GetKeyDown(96) and Engine.Input.GetKey(96) and Engine.Input.anyKey"));
    Run("Engine.Input.InjectKeyUp(96)");
    Tick(0.02);
    EXPECT_TRUE(Bool("Engine.Input.GetKeyUp(96) and not Engine.Input.GetKey(96)"));
    // Two Lua statements in one chunk; Lua needs no separator between them.
    Run("Engine.Input.InjectTouchDown(0, Vector2.New(5, 5)) Engine.Input.InjectTouchDown(1, Vector2.New(9, 9))");
    Tick(0.02);
    EXPECT_EQ(Num("Engine.Input.touchCount"), 2);
    // The script error puts the function's name in front of the message, so a script author can
    // tell which call was refused.
    EXPECT_NE(ErrorOf("Engine.Input.InjectKeyDown(1000)").find("Input.InjectKeyDown: key code 1000 is out of range"),
              std::string::npos);
}

}  // namespace
}  // namespace gs
