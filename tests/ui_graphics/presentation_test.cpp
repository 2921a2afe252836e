/*
 * Drives a story text that fades in by character, two text replacement helpers, a canvas ordering
 * component and a sprite frame animation through a ticked engine, and checks the vertex alphas,
 * strings, canvas settings and sprite names that result. The tests advance time with Tick, so an
 * expectation belongs to an exact frame and adding or dropping a Tick shifts what follows it. The
 * two fixtures build their scene in the constructor or in Make and keep the current text or image
 * in members that Alphas and Run read back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/random.h"
#include "text_fixture.h"
#include "ui/graphics/presentation.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

class StoryTextTest : public UiTest {
protected:
    StoryTextTest() {
        for (int i = 0; i < 5; ++i) Tick(0.02);  // game time 0.1: past the first interval
        text = AddGraphic<UiText>("story", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {600, 100}, {0, 0}});
        text->SetFont(PackedCjkFont());
        text->SetText("old");
        // Added after "old" was set, so a test can see that attaching the component empties the
        // text.
        story = text->node()->AddComponent<CommonStoryText>();
        Canvas::ForceUpdateCanvases();
    }
    // Alpha per character of the current mesh.
    std::vector<int> Alphas() const {
        std::vector<int> out;
        const auto& v = text->mesh().vertices();
        // Steps over the mesh a quad at a time and takes the first corner's alpha, after checking
        // that the other three agree. This gives one entry per quad, so the result counts
        // characters only while each of them has a single glyph.
        for (size_t i = 0; i + 3 < v.size(); i += 4) {
            for (size_t k = 1; k < 4; ++k) EXPECT_EQ(v[i + k].color.a, v[i].color.a) << "character " << i / 4;
            out.push_back(v[i].color.a);
        }
        return out;
    }
    UiText* text = nullptr;
    CommonStoryText* story = nullptr;
    int completions = 0;
};

TEST_F(StoryTextTest, CharactersFadeInOneAfterAnotherOnASteppedClock) {
    EXPECT_EQ(text->text(), "") << "created with an empty text";
    story->PlayAni("abc", [this] { ++completions; });
    EXPECT_EQ(text->text(), "abc");
    // The first frame after PlayAni reveals nothing: it sets the alphas to 0, so the fade steps
    // counted below begin on frame 2.
    Tick(0.02);  // frame 1: the hide pass
    EXPECT_EQ(story->state(), 2);
    EXPECT_EQ(Alphas(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(text->mesh().vertices()[0].color.r, 255) << "only the alpha changes";
    // Waiting 0.02 and 0.04 s is too short and 0.06 s passes the interval, hence three frames
    // between reveals. On frame 8 the first character has had 7 steps (0.7 * 255 = 178.5, rounded
    // to 179), the second 4 (102) and the third 1 (26).
    struct Frame {
        int frame;
        std::vector<int> alphas;
    } frames[] = {
        // Revealed on frames 2, 5 and 8 (0.06 s apart: more than 0.05), each
        // fading by 0.1 per frame.
        {2, {26, 0, 0}}, {3, {51, 0, 0}}, {5, {102, 26, 0}}, {8, {179, 102, 26}}, {11, {255, 179, 102}},
        {16, {255, 255, 230}},
    };
    // Frame 1 was ticked above. The counter carries over between rows, so the rows must stay in
    // rising frame order.
    int at = 1;
    for (const Frame& f : frames) {
        for (; at < f.frame; ++at) Tick(0.02);
        EXPECT_EQ(Alphas(), f.alphas) << "frame " << f.frame;
    }
    // All three characters have been revealed by now, yet the play is not over: the last one still
    // lacks a fade step.
    EXPECT_EQ(story->textIndex(), 3);
    Tick(0.02);  // frame 17: the tenth fade step of the last character
    EXPECT_EQ(Alphas(), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(story->state(), 0);
    EXPECT_EQ(completions, 0) << "reported on the next frame";
    Tick(0.02);
    EXPECT_EQ(completions, 1);
    // One more frame shows that the callback fires once and not on each idle frame.
    Tick(0.02);
    EXPECT_EQ(completions, 1);
}

// A character of several glyphs (a letter with a combining accent that no
// font composes, an emoji with a skin tone) fades in as one, all of its
// glyphs together.
TEST_F(StoryTextTest, ACharacterOfSeveralGlyphsFadesInAsOne) {
    // Three code points but two characters: the accent U+0301 belongs to the q before it.
    story->PlayAni("q\u0301b", [this] { ++completions; });
    Tick(0.02);  // the hide pass
    Tick(0.02);  // the first character revealed, one fade step
    ASSERT_EQ(story->charLen(), 2) << "two characters";
    const auto& layout = text->layout();
    ASSERT_EQ(layout.clusters.size(), 2u);
    // More than four vertices means more than one quad, without which the loop below could not
    // tell a fade by character from a fade by quad.
    ASSERT_GT(layout.clusters[0].vertexCount, 4) << "q and its accent: a quad each";
    const auto& v = text->mesh().vertices();
    for (int k = 0; k < layout.clusters[0].vertexCount; ++k) EXPECT_EQ(v[static_cast<size_t>(k)].color.a, 26) << k;
    // The second character starts at its own first vertex, not at vertex 4, and must still be
    // hidden in full.
    for (int k = layout.clusters[1].firstVertex; k < static_cast<int>(v.size()); ++k)
        EXPECT_EQ(v[static_cast<size_t>(k)].color.a, 0) << k;
}

TEST_F(StoryTextTest, PlayDuringAPlayShowTextAndStop) {
    int other = 0;
    story->PlayAni("abcd", [this] { ++completions; });
    // Has no lasting effect this early: the hide pass on the next frame still sets all four alphas
    // to 0.
    story->ShowText();  // before the first frame: no alpha table yet
    Tick(0.02);
    EXPECT_EQ(Alphas(), (std::vector<int>{0, 0, 0, 0}));
    // The running play keeps both its text and its callback, which is why other is still 0 at the
    // end.
    story->PlayAni("zz", [&] { ++other; });  // ignored
    EXPECT_EQ(text->text(), "abcd");
    Tick(0.02);
    // With the hide pass done, the same call now takes effect: the next frame shows all characters
    // opaque, and the completion follows a frame later.
    story->ShowText();
    Tick(0.02);
    EXPECT_EQ(Alphas(), (std::vector<int>{255, 255, 255, 255}));
    Tick(0.02);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(other, 0);

    // Stopped halfway: fully visible on the next rebuild, no completion.
    story->PlayAni("xyz", [this] { ++completions; });
    // Covers the hide pass and two fade steps, so the play is stopped with alphas between 0 and
    // 255.
    for (int i = 0; i < 3; ++i) Tick(0.02);
    story->StopAni();
    text->SetVerticesDirty();
    // Long enough to expose a play that went on: three characters complete on frame 18, and this
    // loop runs to frame 23.
    for (int i = 0; i < 20; ++i) Tick(0.02);
    EXPECT_EQ(Alphas(), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(completions, 1);
}

TEST_F(StoryTextTest, AnEmptyTextCompletesAtOnce) {
    // With no character to fade, the end still takes the usual route: hide pass, one frame of
    // play, then the callback on the frame after the state returns to 0.
    story->PlayAni("", [this] { ++completions; });
    Tick(0.02);  // hide pass
    Tick(0.02);  // first frame of the play; its rebuild sees no characters
    EXPECT_EQ(story->state(), 0);
    EXPECT_EQ(completions, 0);
    Tick(0.02);
    EXPECT_EQ(completions, 1);
}

// ----------------------------------------------------- text helpers

TEST_F(UiTest, NoBreakSpacesReplaceSpacesWheneverTheTextChanges) {
    auto* t = AddGraphic<UiText>("t", canvasNode);
    t->SetText("a b");
    t->node()->AddComponent<TextNonBreakingSpace>();
    // The text was set before the helper existed, so it is converted when the vertices are next
    // marked dirty, without waiting for a frame.
    t->SetVerticesDirty();
    EXPECT_EQ(t->text(), "a\u00A0b");
    t->SetText("c d e");
    EXPECT_EQ(t->text(), "c\u00A0d\u00A0e");
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(t->text(), "c\u00A0d\u00A0e");

    // Added to a node without a text, it brings one.
    SceneNode* bare = AddRect("bare", canvasNode);
    bare->AddComponent<TextNonBreakingSpace>();
    ASSERT_NE(bare->GetComponent<UiText>(), nullptr);
    bare->GetComponent<UiText>()->SetText("x y");
    EXPECT_EQ(bare->GetComponent<UiText>()->text(), "x\u00A0y");
}

TEST_F(UiTest, LineFeedMarkersBecomeLineFeedsOncePerFrame) {
    auto* t = AddGraphic<UiText>("t", canvasNode);
    t->node()->AddComponent<CTextLineFeed>();
    // The doubled backslash puts a backslash and the letter n into the string, not a line feed.
    t->SetText("one\\ntwo\\n");
    EXPECT_EQ(t->text(), "one\\ntwo\\n") << "not before the frame";
    Tick(0.02);
    EXPECT_EQ(t->text(), "one\ntwo\n");
    // Taken after the conversion, so a helper that set the text again on each frame would show up
    // as a further rebuild.
    const uint64_t built = t->rebuildCount();
    Tick(0.02);
    EXPECT_EQ(t->rebuildCount(), built) << "an unchanged text is not rebuilt";
}

TEST_F(UiTest, SetUIOrderGivesTheNodeItsOwnCanvasInTheUiLayer) {
    SceneNode* n = AddRect("popup", canvasNode);
    auto* order = n->AddComponent<CSetUIOrder>();
    order->m_order = 7;
    Tick(0.02);
    Canvas* c = n->GetComponent<Canvas>();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->overrideSorting);
    EXPECT_EQ(c->sortingOrder, 7);
    EXPECT_EQ(c->sortingLayerName, "uiLayer");
    // The canvas sorts by itself instead of following the one on its parent.
    EXPECT_EQ(c->sortingCanvas(), c);

    // A node with a canvas keeps that one.
    SceneNode* m = AddRect("other", canvasNode);
    Canvas* own = m->AddComponent<Canvas>();
    m->AddComponent<CSetUIOrder>();
    Tick(0.02);
    EXPECT_EQ(m->GetComponents<Canvas>().size(), 1u);
    // m_order was left alone here, so 3 is its default, written to the canvas that was already
    // there.
    EXPECT_EQ(own->sortingOrder, 3);
}

// ----------------------------------------------------- frame animation

class FrameAnimationTest : public UiTest {
protected:
    // The sprites hold handles to the fixture's texture, so tex is declared before them and
    // outlives them.
    FrameAnimationTest() : tex(32, 32) {
        for (int i = 0; i < 3; ++i)
            frames.push_back(std::make_unique<Sprite>("f" + std::to_string(i), Handle<Texture2D>(&tex), SpriteRect{0, 0, 8, 8}));
        start = std::make_unique<Sprite>("start", Handle<Texture2D>(&tex), SpriteRect{0, 0, 8, 8});
        engine->SetFixedDeltaTime(0.02);
    }
    // Puts the image on the animation's own node or on a child called "image". The image member
    // moves to the newest one, so Run reports on the animation made last.
    FrameAnimation* Make(bool onChild = false) {
        SceneNode* n = AddRect("anim", canvasNode);
        SceneNode* holder = onChild ? AddRect("image", n) : n;
        image = holder->AddComponent<UiImage>();
        image->SetSprite(start.get());
        auto* a = n->AddComponent<FrameAnimation>();
        for (auto& f : frames) a->m_SpriteDatas.emplace_back(f.get());
        return a;
    }
    // The sprite shown after each of `ticks` fixed ticks.
    std::vector<std::string> Run(int ticks) {
        std::vector<std::string> out;
        for (int i = 0; i < ticks; ++i) {
            Tick(0.02);
            SceneNode* n = image->node();
            // A hidden node keeps its sprite, so its visibility is looked at before the sprite's
            // name.
            out.push_back(!n->activeInHierarchy() ? "hidden" : image->sprite()->GetName());
        }
        return out;
    }
    Texture2D tex;
    std::vector<std::unique_ptr<Sprite>> frames;
    std::unique_ptr<Sprite> start;
    UiImage* image = nullptr;
};

TEST_F(FrameAnimationTest, ForeverWithoutPausesShowsAFramePerTick) {
    FrameAnimation* a = Make();
    a->m_loopType = FrameAnimation::LoopTypeID::Infinite;
    // The first tick already moves on to frame 1, so "f0" first appears when the loop wraps.
    EXPECT_EQ(Run(7), (std::vector<std::string>{"f1", "f2", "f0", "f1", "f2", "f0", "f1"}));
}

TEST_F(FrameAnimationTest, FramesHoldForTheIntervalAndLoopsPauseAtRandom) {
    Random::InitState(7);
    std::vector<int> pauses;
    // Draws the pauses in advance. Seeding again with 7 below makes the component draw the same
    // numbers, provided nothing else uses Random in between.
    for (int i = 0; i < 3; ++i) pauses.push_back(Random::Range(1, 4));
    Random::InitState(7);
    FrameAnimation* a = Make(true);  // the image is the child "image"
    a->m_loopType = FrameAnimation::LoopTypeID::Infinite;
    a->m_IntervalFram = 1;
    a->m_LoopMinInterval = 1;
    a->m_LoopMaxInterval = 4;
    // An interval of 1 holds a frame for two ticks. The start sprite stays for the first tick,
    // while the first wait runs.
    std::vector<std::string> want = {"start", "f1", "f1", "f2", "f2", "f0"};
    for (int loop = 0; loop < 3; ++loop) {
        // Frame 0 holds for the pause plus the frame wait.
        for (int k = 0; k < pauses[static_cast<size_t>(loop)] + 1; ++k) want.push_back("f0");
        // A pause of 2 keeps "f0" on for 4 ticks in all: the one that ends this list, 2 of pause
        // and 1 of frame wait.
        for (const char* f : {"f1", "f1", "f2", "f2", "f0"}) want.push_back(f);
    }
    EXPECT_EQ(Run(static_cast<int>(want.size())), want);
}

TEST_F(FrameAnimationTest, OnceThenHideOrDestroyOrKeepCycling) {
    FrameAnimation* hide = Make();
    hide->m_loopComplete = FrameAnimation::LoopComplete::Hide;
    EXPECT_EQ(Run(3), (std::vector<std::string>{"f1", "f2", "hidden"}));

    FrameAnimation* none = Make();
    // Without an ending the counters restart but frame 0 is skipped.
    EXPECT_EQ(Run(5), (std::vector<std::string>{"f1", "f2", "f2", "f1", "f2"}));
    (void)none;

    FrameAnimation* gone = Make();
    gone->m_loopComplete = FrameAnimation::LoopComplete::Destroy;
    // The handle reads null once its node is destroyed, where a raw pointer would dangle.
    Handle<SceneNode> node(gone->node());
    // Ticks directly instead of through Run, which would follow the image pointer into the
    // destroyed node.
    Tick(0.02);
    Tick(0.02);
    Tick(0.02);
    Tick(0.02);
    EXPECT_EQ(node.Get(), nullptr);
}

}  // namespace
}  // namespace gs::test
