// Keys and touches, injected as the window delivers them.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "test_support.h"

namespace gs {
namespace {

class KeyTest : public ::testing::Test, public test::EngineFixture {};

TEST_F(KeyTest, DownHeldAndUpByFrame) {
    const int bq = static_cast<int>(KeyCode::BackQuote);
    EXPECT_EQ(bq, 96);
    Input::InjectKeyDown(bq);
    EXPECT_FALSE(Input::GetKey(bq));  // processed at the next frame
    Tick(0.02);
    EXPECT_TRUE(Input::GetKeyDown(bq));
    EXPECT_TRUE(Input::GetKey(bq));
    EXPECT_FALSE(Input::GetKeyUp(bq));
    EXPECT_TRUE(Input::anyKeyDown());
    Input::InjectKeyDown(bq);  // auto-repeat of the held key
    Tick(0.02);
    EXPECT_FALSE(Input::GetKeyDown(bq));
    EXPECT_TRUE(Input::GetKey(bq));
    EXPECT_TRUE(Input::anyKey());
    Input::InjectKeyUp(bq);
    Tick(0.02);
    EXPECT_TRUE(Input::GetKeyUp(bq));
    EXPECT_FALSE(Input::GetKey(bq));
    Tick(0.02);
    EXPECT_FALSE(Input::GetKeyUp(bq));
    EXPECT_FALSE(Input::anyKey());
    // A release without a press is nothing; other keys are apart.
    Input::InjectKeyUp('a');
    Input::InjectKeyDown(static_cast<int>(KeyCode::F1));
    Tick(0.02);
    EXPECT_FALSE(Input::GetKeyUp('a'));
    EXPECT_TRUE(Input::GetKeyDown(282));
    EXPECT_FALSE(Input::GetKey(bq));
}

TEST_F(KeyTest, APressAndReleaseInOneFrameIsBothDownAndUp) {
    Input::InjectKeyDown('z');
    Input::InjectKeyUp('z');
    Tick(0.02);
    EXPECT_TRUE(Input::GetKeyDown('z'));
    EXPECT_TRUE(Input::GetKeyUp('z'));
    EXPECT_FALSE(Input::GetKey('z'));
}

TEST_F(KeyTest, CodesOutsideTheRangeAreRefusedOnInjectionAndReadAsUp) {
    for (int code : {-1, kMaxKeyCode + 1}) {
        try {
            Input::InjectKeyDown(code);
            ADD_FAILURE() << code;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "key code " + std::to_string(code) + " is out of range (0..511)");
        }
        EXPECT_FALSE(Input::GetKey(code));
        EXPECT_FALSE(Input::GetKeyDown(code));
    }
}

TEST_F(KeyTest, TouchesCountTheFingersDown) {
    Input::InjectTouchDown(0, {1, 1});
    Input::InjectTouchDown(1, {2, 2});
    Input::InjectTouchDown(1, {2, 2});  // the same finger again
    Tick(0.02);
    EXPECT_EQ(Input::touchCount(), 2);
    EXPECT_FALSE(Input::GetMouseButton(0));  // touches are not the pointer
    Input::InjectTouchUp(0);
    Input::InjectTouchUp(7);  // a finger that was never down
    Tick(0.02);
    EXPECT_EQ(Input::touchCount(), 1);
}

// The key sink sees presses with their repeats, typed text and
// compositions in queue order; GetKeyDown counts a held key once.
TEST_F(KeyTest, TheKeySinkGetsRepeatsTextAndCompositionsInOrder) {
    std::vector<std::string> seen;
    Input::SetKeySink([&](const KeyInput& k) {
        switch (k.kind) {
            case KeyInput::Kind::Key: seen.push_back("key " + std::to_string(k.keyCode) + (k.repeat ? " again" : "")); break;
            case KeyInput::Kind::Text: seen.push_back("text " + k.text); break;
            case KeyInput::Kind::Composition:
                seen.push_back("compose " + k.text + " @" + std::to_string(k.cursor));
                break;
        }
    });
    Input::InjectKeyDown(8);
    Input::InjectKeyDown(8);  // the window's auto-repeat
    Input::InjectComposition("ni", 2);
    Input::InjectComposition("", 0);
    Input::InjectText("\xE4\xBD\xA0");
    Input::InjectKeyUp(8);
    Tick(0.02);
    EXPECT_EQ(seen, (std::vector<std::string>{"key 8", "key 8 again", "compose ni @2", "compose  @0",
                                              "text \xE4\xBD\xA0"}));
    EXPECT_TRUE(Input::GetKeyDown(8));
    EXPECT_TRUE(Input::GetKeyUp(8));
    EXPECT_THROW(Input::InjectText("\xC3"), std::invalid_argument);
    EXPECT_THROW(Input::InjectComposition("\xFF", 0), std::invalid_argument);
    Input::SetKeySink(nullptr);
}

}  // namespace
}  // namespace gs
