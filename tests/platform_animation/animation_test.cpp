/*
 * Checks when animation clips fire their events, by advancing the engine in frames of chosen
 * length and comparing the messages a receiver wrote. Player builds the node with its clip and
 * receiver, and Frame runs one tick and returns only what that tick produced. The receivers of a
 * test write into the fixture's one log, so tests that loop over cases destroy each node before
 * building the next. Expected strings have the form name@time, where the time is the event's own
 * and not the playhead's.
 */
#include <gtest/gtest.h>

#include "animation_support.h"
#include "platform/core/log.h"
#include "test_support.h"

namespace gs {
namespace {

using test::Clip;
using test::Log;

class AnimationTest : public ::testing::Test, public test::EngineFixture {
protected:
    // Raises the limit on a frame's length so that the long frames, up to 3 s, reach the clip
    // uncut.
    AnimationTest() { engine->SetMaximumDeltaTime(10); }
    // Destroys the nodes while log, which their receivers point to, still exists.
    void TearDown() override { engine.reset(); }

    // A node with an Animation that plays `clip` automatically and a receiver.
    Animation* Player(AnimationClip clip, bool autoPlay = true) {
        SceneNode* n = SceneNode::Create("Fx");
        auto* anim = n->AddComponent<Animation>();
        // The name has to be copied before the next line moves the clip away.
        anim->clip = clip.name;
        anim->AddClip(std::move(clip));
        // Playback has not begun when the component is added, so setting the flag here still
        // decides whether the first frame starts it.
        anim->playAutomatically = autoPlay;
        n->AddComponent<test::Receiver>()->log = &log;
        return anim;
    }
    Log Frame(double dt) {
        // Clearing first means that the result holds this frame's messages alone.
        log.clear();
        Tick(dt);
        return log;
    }
    Log log;
};

TEST_F(AnimationTest, EventTiming) {
    struct Case {
        const char* what;
        AnimationClip clip;
        float speed;
        double timeScale;
        // Frame lengths in seconds; expect holds one log for each of them.
        std::vector<double> frames;
        std::vector<Log> expect;
        bool playingAfter;
    };
    // A step includes its end but not its start, except that a fresh start also fires time 0. With
    // 0.25 s frames, B at 0.5 falls in the second frame and not again in the third. In a loop of
    // length 1 the fourth frame reaches 1.0, wraps and fires A at 0 in the same frame. One frame
    // of 2.5 s covers two full passes and half of a third, hence A and B three times.
    const Case cases[] = {
        {"once: time 0 on the first frame, the end event, then stop",
         Clip("a", 1, WrapMode::Once, {{0, "A"}, {0.5f, "B"}, {1, "C"}}), 1, 1, {0.25, 0.25, 0.25, 0.25, 0.25},
         {{"A@0"}, {"B@0.5"}, {}, {"C@1"}, {}}, false},
        {"loop: every pass fires again", Clip("a", 1, WrapMode::Loop, {{0, "A"}, {0.5f, "B"}}), 1, 1,
         {0.25, 0.25, 0.25, 0.25, 0.25, 0.25}, {{"A@0"}, {"B@0.5"}, {}, {"A@0"}, {}, {"B@0.5"}}, true},
        {"loop: the event at the length comes before the next pass's 0",
         Clip("a", 1, WrapMode::Loop, {{0, "A"}, {1, "E"}}), 1, 1, {0.5, 0.5, 0.5, 0.5},
         {{"A@0"}, {"E@1", "A@0"}, {}, {"E@1", "A@0"}}, true},
        {"loop: a long frame fires every pass in order", Clip("a", 1, WrapMode::Loop, {{0, "A"}, {0.5f, "B"}}), 1,
         1, {2.5}, {{"A@0", "B@0.5", "A@0", "B@0.5", "A@0", "B@0.5"}}, true},
        {"once: a long frame fires up to the end; later events never",
         Clip("a", 1, WrapMode::Once, {{0, "A"}, {0.5f, "B"}, {1, "C"}, {1.5f, "Late"}}), 1, 1, {3},
         {{"A@0", "B@0.5", "C@1"}}, false},
        {"speed 2 doubles the advance", Clip("a", 1, WrapMode::Once, {{0, "A"}, {0.5f, "B"}, {1, "C"}}), 2, 1,
         {0.25, 0.25}, {{"A@0", "B@0.5"}, {"C@1"}}, false},
        {"game time: a time scale of 0.5 halves it", Clip("a", 1, WrapMode::Once, {{0, "A"}, {0.25f, "B"}}), 1,
         0.5, {0.25, 0.25}, {{"A@0"}, {"B@0.25"}}, true},
        {"speed 0 holds at the start", Clip("a", 1, WrapMode::Once, {{0, "A"}, {0.25f, "B"}}), 0, 1, {0.5, 0.5},
         {{"A@0"}, {}}, true},
        {"negative speed counts as 0", Clip("a", 1, WrapMode::Once, {{0, "A"}, {0.25f, "B"}}), -1, 1, {0.5},
         {{"A@0"}}, true},
        {"events in any order fire by time", Clip("a", 1, WrapMode::Once, {{0.5f, "B"}, {0.25f, "X"}, {0, "A"}}),
         1, 1, {0.5}, {{"A@0", "X@0.25", "B@0.5"}}, true},
        {"equal times keep their order", Clip("a", 1, WrapMode::Once, {{0.5f, "First"}, {0.5f, "Second"}}), 1, 1,
         {0.5}, {{"First@0.5", "Second@0.5"}}, true},
        {"a loop of length 0 plays once", Clip("a", 0, WrapMode::Loop, {{0, "A"}}), 1, 1, {0.25, 0.25}, {{"A@0"}, {}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The time scale belongs to the engine and outlasts a case, so each case sets it. The clip
        // advances by frame * time scale * speed: 0.25 * 0.5 * 1 = 0.125.
        engine->SetTimeScale(c.timeScale);
        Animation* anim = Player(c.clip);
        anim->speed = c.speed;
        // Stops before the loop could index past the shorter list.
        ASSERT_EQ(c.frames.size(), c.expect.size());
        for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(Frame(c.frames[i]), c.expect[i]) << "frame " << i;
        EXPECT_EQ(anim->IsPlaying(), c.playingAfter);
        // A clip left playing would write into the next case's log.
        Object::DestroyImmediate(anim->node());
    }
}

TEST_F(AnimationTest, TheEventRecordCarriesTimeAndParameters) {
    AnimationClip clip = Clip("hit", 1, WrapMode::Once, {});
    AnimationEvent e;
    e.functionName = "OnTriggerEvent";
    e.time = 0.5f;
    e.floatParameter = 2.5f;
    e.intParameter = 7;
    e.stringParameter = "spark";
    SceneNode* target = SceneNode::Create("Target");
    e.objectReferenceParameter = target;
    clip.events.push_back(e);
    Animation* anim = Player(clip);
    AnimationEvent got;
    // Copies the record, because ev is only a reference to something the caller owns.
    anim->node()->GetComponent<test::Receiver>()->on = [&](const AnimationEvent& ev) { got = ev; };
    // The frame ends at 0.75, yet the record carries 0.5, the time set on the event.
    EXPECT_EQ(Frame(0.75), (Log{"OnTriggerEvent@0.5"}));
    EXPECT_EQ(got.functionName, "OnTriggerEvent");
    EXPECT_FLOAT_EQ(got.time, 0.5f);
    EXPECT_FLOAT_EQ(got.floatParameter, 2.5f);
    EXPECT_EQ(got.intParameter, 7);
    EXPECT_EQ(got.stringParameter, "spark");
    EXPECT_EQ(got.objectReferenceParameter.Get(), target);
}

TEST_F(AnimationTest, PlayStopAndTime) {
    // With automatic play off, the first frame must neither fire nor start anything.
    Animation* anim = Player(Clip("idle", 1, WrapMode::Loop, {{0, "A"}, {0.5f, "B"}}), false);
    anim->AddClip(Clip("hit", 0.5f, WrapMode::Once, {{0.25f, "H"}}));
    EXPECT_EQ(Frame(0.25), Log{});
    EXPECT_FALSE(anim->IsPlaying());
    EXPECT_TRUE(anim->Play("idle"));
    EXPECT_TRUE(anim->IsPlaying("idle"));
    EXPECT_FALSE(anim->IsPlaying("hit"));
    EXPECT_EQ(Frame(0.25), (Log{"A@0"}));
    EXPECT_FLOAT_EQ(anim->time(), 0.25f);
    // Playing the clip that plays goes on from where it is.
    EXPECT_TRUE(anim->Play("idle"));
    EXPECT_FLOAT_EQ(anim->time(), 0.25f);
    // The step from 0.25 to 0.5 reaches B. Had the second Play restarted the clip, A would have
    // fired here instead.
    EXPECT_EQ(Frame(0.25), (Log{"B@0.5"}));
    // Moving the playhead fires nothing; the next advance starts after it.
    anim->SetTime(0.0f);
    // The step leaves 0 and ends at 0.25; A sits on its excluded start and B lies ahead.
    EXPECT_EQ(Frame(0.25), Log{});
    anim->SetTime(0.4f);
    // From 0.4 the step runs to 0.65 and passes B at 0.5.
    EXPECT_EQ(Frame(0.25), (Log{"B@0.5"}));
    // Another clip starts at 0.
    EXPECT_TRUE(anim->Play("hit"));
    EXPECT_FLOAT_EQ(anim->time(), 0.0f);
    // 0.5 s is the whole length of "hit", so one frame fires H, ends the clip and puts the
    // playhead back to 0.
    EXPECT_EQ(Frame(0.5), (Log{"H@0.25"}));
    EXPECT_FALSE(anim->IsPlaying());
    EXPECT_FLOAT_EQ(anim->time(), 0.0f);
    // A finished clip plays again from the start.
    EXPECT_TRUE(anim->Play("hit"));
    EXPECT_EQ(Frame(0.25), (Log{"H@0.25"}));
    anim->Stop();
    EXPECT_FALSE(anim->IsPlaying());
    EXPECT_FLOAT_EQ(anim->time(), 0.0f);
    EXPECT_EQ(Frame(0.25), Log{});
    // Unknown clips and a missing default are refused.
    std::vector<std::string> warnings;
    // The gs:: is needed because Log alone names the list of strings here.
    uint64_t sub = gs::Log::Subscribe([&](LogLevel l, const std::string& m) {
        if (l == LogLevel::Warning) warnings.push_back(m);
    });
    EXPECT_FALSE(anim->Play("nope"));
    anim->clip.clear();
    EXPECT_FALSE(anim->Play());
    gs::Log::Unsubscribe(sub);
    // One warning for the unknown name and one for the empty default.
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_FALSE(anim->IsPlaying());
}

TEST_F(AnimationTest, ReplacingThePlayingClipKeepsThePlayheadInside) {
    Animation* anim = Player(Clip("idle", 1, WrapMode::Loop, {{0, "A"}}));
    EXPECT_EQ(Frame(0.25), (Log{"A@0"}));
    anim->AddClip(Clip("idle", 0.2f, WrapMode::Loop, {{0.15f, "Late"}, {0.1f, "N"}}));
    EXPECT_TRUE(anim->IsPlaying("idle"));
    // The playhead stood at 0.25, beyond the new length, and is pulled back to 0.2.
    EXPECT_FLOAT_EQ(anim->time(), 0.2f);
    // 0.2 + 0.125 = 0.325 wraps to 0.125 in the next pass, which reaches N at 0.1 but not Late at
    // 0.15.
    EXPECT_EQ(Frame(0.125), (Log{"N@0.1"}));  // wrapped into the new clip's events
    // A clip with the same name is replaced, not added.
    EXPECT_EQ(anim->clips.size(), 1u);
}

TEST_F(AnimationTest, DisabledOrInactiveDoesNotAdvance) {
    Animation* anim = Player(Clip("a", 1, WrapMode::Once, {{0, "A"}, {0.5f, "B"}}));
    EXPECT_EQ(Frame(0.25), (Log{"A@0"}));
    anim->SetEnabled(false);
    EXPECT_EQ(Frame(0.5), Log{});
    anim->SetEnabled(true);
    anim->node()->SetActive(false);
    EXPECT_EQ(Frame(0.5), Log{});
    anim->node()->SetActive(true);
    // The two frames of 0.5 s while disabled or inactive left the playhead alone; time missed is
    // not caught up, so the next frame still finds B ahead.
    EXPECT_FLOAT_EQ(anim->time(), 0.25f);
    EXPECT_EQ(Frame(0.25), (Log{"B@0.5"}));
}

// The frame of 0.5 s would fire A and then B at 0.25. Each action is taken inside A's handler, and
// the expected log without B shows that the rest of that advance is dropped.
TEST_F(AnimationTest, HandlersChangingPlaybackEndTheAdvance) {
    struct Case {
        const char* what;
        std::function<void(Animation*)> act;
        Log expect;
        bool playingAfter;
    };
    const Case cases[] = {
        {"stop", [](Animation* a) { a->Stop(); }, {"A@0"}, false},
        {"play another clip", [](Animation* a) { a->Play("other"); }, {"A@0"}, true},
        {"move the playhead", [](Animation* a) { a->SetTime(0.9f); }, {"A@0"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Animation* anim = Player(Clip("a", 1, WrapMode::Once, {{0, "A"}, {0.25f, "B"}}));
        // Has no events, so switching to it adds nothing to the log.
        anim->AddClip(Clip("other", 1, WrapMode::Once, {}));
        // Limits the action to the first event, so that a later one could not trigger it again.
        bool done = false;
        anim->node()->GetComponent<test::Receiver>()->on = [&, anim](const AnimationEvent&) {
            if (!done) c.act(anim);
            done = true;
        };
        EXPECT_EQ(Frame(0.5), c.expect);
        EXPECT_EQ(anim->IsPlaying(), c.playingAfter);
        Object::DestroyImmediate(anim->node());
    }
}

TEST_F(AnimationTest, AHandlerDestroyingTheNode) {
    for (bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "at once" : "at the end of the frame");
        // Within 2 s the loop of length 1 fires A and B twice and, on reaching 2.0, wraps once
        // more and fires A: five messages if nothing cuts the advance short.
        Animation* anim = Player(Clip("a", 1, WrapMode::Loop, {{0, "A"}, {0.25f, "B"}}));
        SceneNode* n = anim->node();
        n->GetComponent<test::Receiver>()->on = [n, immediate](const AnimationEvent&) {
            if (immediate)
                Object::DestroyImmediate(n);
            else
                Object::Destroy(n);
        };
        // Destroyed at once: the rest of the advance is dropped. Deferred:
        // the node lives to the frame's end and hears the rest.
        EXPECT_EQ(Frame(2.0), (immediate ? Log{"A@0"} : Log{"A@0", "B@0.25", "A@0", "B@0.25", "A@0"}));
        // Holds for both ways, since the deferred destruction is carried out before the tick
        // returns.
        EXPECT_EQ(SceneNode::Find("Fx"), nullptr);
    }
}

// The receiver turns down "Nobody", which is logged as an error naming event, clip and node. An
// event without a function name gives only a warning. Both lie within the one frame of 0.25 s, and
// the logs come in time order.
TEST_F(AnimationTest, AnEventNobodyHandlesIsLogged) {
    Player(Clip("a", 1, WrapMode::Once, {{0, "Nobody"}, {0.1f, ""}}));
    std::vector<std::pair<LogLevel, std::string>> logs;
    // Subscribed after the setup, so only lines from the frame are counted.
    uint64_t sub = gs::Log::Subscribe([&](LogLevel l, const std::string& m) { logs.emplace_back(l, m); });
    Frame(0.25);
    gs::Log::Unsubscribe(sub);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].first, LogLevel::Error);
    EXPECT_NE(logs[0].second.find("'Nobody' of clip 'a' on 'Fx' has no receiver"), std::string::npos);
    EXPECT_EQ(logs[1].first, LogLevel::Warning);
    EXPECT_NE(logs[1].second.find("no function name"), std::string::npos);
}

}  // namespace
}  // namespace gs
