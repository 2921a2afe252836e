/*
 * Checks when trigger notifications are sent, to whom and in what order. Recorder components
 * append a line of text for every enter, stay and exit to one log held by the fixture, and the
 * tests compare that log with the exact expected sequence. Body builds the colliders, Move shifts
 * them, and Step advances the engine by a single fixed step and returns what was logged meanwhile.
 * Effects of disabling or destroying a collider between steps are read from the log directly, so
 * it is cleared just before them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/physics2d/collider2d.h"
#include "platform/physics2d/physics2d.h"
#include "test_support.h"

namespace gs {
namespace {

using Log = std::vector<std::string>;

// Writes "<node>.<tag>:<Kind>(<other node>)" for every trigger notification.
struct Recorder : Component {
    const char* TypeName() const override { return "Recorder"; }
    // Not owned, and dereferenced without a check in Note, so it must be set before the first
    // contact and outlive the component's last exit.
    Log* log = nullptr;
    std::string tag = "r";
    std::vector<Collider2D*> others;
    std::function<void(Collider2D*)> onEnter;
    void Note(const char* kind, Collider2D* other) {
        others.push_back(other);
        // Reads the other collider's node name, so even in an exit the other collider and its node
        // must still be usable.
        log->push_back(node()->GetName() + "." + tag + ":" + kind + "(" + other->node()->GetName() + ")");
    }
    void OnTriggerEnter2D(Collider2D* other) override {
        // Logged before onEnter runs, so exits that the handler itself causes appear after the
        // enter that led to them.
        Note("Enter", other);
        if (onEnter) onEnter(other);
    }
    void OnTriggerStay2D(Collider2D* other) override { Note("Stay", other); }
    void OnTriggerExit2D(Collider2D* other) override { Note("Exit", other); }
};

class TriggerTest : public ::testing::Test, public test::EngineFixture {
protected:
    // Scene teardown destroys colliders, which sends exits to the recorders:
    // the engine goes while the log still exists.
    void TearDown() override { engine.reset(); }
    // A node with a 1x1 box and a recorder.
    BoxCollider2D* Body(const char* name, Vector2 pos, bool trigger) {
        SceneNode* n = SceneNode::Create(name);
        n->SetPosition({pos.x, pos.y, 0});
        auto* box = n->AddComponent<BoxCollider2D>();
        box->isTrigger = trigger;
        n->AddComponent<Recorder>()->log = &log;
        return box;
    }
    void Move(Collider2D* c, Vector2 pos) { c->node()->SetPosition({pos.x, pos.y, 0}); }
    // One frame holding exactly one fixed step; returns what it logged.
    Log Step() {
        log.clear();
        Tick(0.02);
        return log;
    }
    Log log;
};

TEST_F(TriggerTest, EnterStayExitOverFixedStepsOnBothSides) {
    BoxCollider2D* zone = Body("Zone", {0, 0}, true);
    BoxCollider2D* hero = Body("Hero", {5, 0}, false);
    EXPECT_EQ(Step(), Log{});
    Move(hero, {0.5f, 0});
    // The collider created first is told first, and both sides hear of the contact in the same
    // step.
    EXPECT_EQ(Step(), (Log{"Zone.r:Enter(Hero)", "Hero.r:Enter(Zone)"}));
    EXPECT_EQ(Step(), (Log{"Zone.r:Stay(Hero)", "Hero.r:Stay(Zone)"}));
    EXPECT_EQ(Step(), (Log{"Zone.r:Stay(Hero)", "Hero.r:Stay(Zone)"}));
    // One contact is one pair of colliders, though two notifications go out for it.
    EXPECT_EQ(Physics2D::ContactCount(), 1u);
    Move(hero, {5, 0});
    EXPECT_EQ(Step(), (Log{"Zone.r:Exit(Hero)", "Hero.r:Exit(Zone)"}));
    EXPECT_EQ(Step(), Log{});
    EXPECT_EQ(Physics2D::ContactCount(), 0u);
    // Each side got the other collider.
    for (Collider2D* c : zone->node()->GetComponent<Recorder>()->others) EXPECT_EQ(c, hero);
    for (Collider2D* c : hero->node()->GetComponent<Recorder>()->others) EXPECT_EQ(c, zone);
}

TEST_F(TriggerTest, EveryFixedStepOfAFrameCounts) {
    Body("Zone", {0, 0}, true);
    Body("Hero", {0.5f, 0}, false);
    log.clear();
    Tick(0.06);  // three fixed steps
    EXPECT_EQ(log, (Log{"Zone.r:Enter(Hero)", "Hero.r:Enter(Zone)", "Zone.r:Stay(Hero)", "Hero.r:Stay(Zone)",
                        "Zone.r:Stay(Hero)", "Hero.r:Stay(Zone)"}));
    log.clear();
    // Half of the 0.02 step: without a fixed step a lasting contact sends nothing, neither a stay
    // nor an exit.
    Tick(0.01);  // no fixed step yet
    EXPECT_EQ(log, Log{});
}

TEST_F(TriggerTest, WhoTouches) {
    struct Case {
        const char* what;
        bool aTrigger, bTrigger, sameNode;
        bool reported;
    };
    // A contact needs at least one trigger and two different nodes; the last row has two triggers,
    // yet reports nothing because they share a node.
    const Case cases[] = {
        {"trigger and solid", true, false, false, true},
        {"solid and trigger", false, true, false, true},
        {"two triggers", true, true, false, true},
        {"two solids", false, false, false, false},
        {"two colliders of one node", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxCollider2D* a = Body("A", {0, 0}, c.aTrigger);
        BoxCollider2D* b;
        if (c.sameNode) {
            b = a->node()->AddComponent<BoxCollider2D>();
            b->isTrigger = c.bTrigger;
        } else {
            b = Body("B", {0.5f, 0}, c.bTrigger);
        }
        EXPECT_EQ(Step().empty(), !c.reported);
        EXPECT_EQ(Physics2D::ContactCount(), c.reported ? 1u : 0u);
        // With sameNode this takes b along, so b's node must not be destroyed a second time below.
        Object::DestroyImmediate(a->node());
        if (!c.sameNode) Object::DestroyImmediate(b->node());
    }
}

TEST_F(TriggerTest, AllComponentsOfBothNodesInPairAndComponentOrder) {
    BoxCollider2D* a = Body("A", {0, 0}, true);
    auto* second = a->node()->AddComponent<Recorder>();
    second->log = &log;
    second->tag = "s";
    Body("B", {0.5f, 0}, false);
    Body("C", {-0.5f, 0}, false);
    // Contact by contact: A with B, then A with C. Inside a contact all of A's recorders come
    // first in the order they were added, then the other node's. B and C touch at x = 0 but are
    // both solid, so they add nothing.
    EXPECT_EQ(Step(), (Log{"A.r:Enter(B)", "A.s:Enter(B)", "B.r:Enter(A)", "A.r:Enter(C)", "A.s:Enter(C)",
                           "C.r:Enter(A)"}));
    // A disabled component still hears about contacts, as engine messages go.
    second->SetEnabled(false);
    EXPECT_EQ(Step(), (Log{"A.r:Stay(B)", "A.s:Stay(B)", "B.r:Stay(A)", "A.r:Stay(C)", "A.s:Stay(C)",
                           "C.r:Stay(A)"}));
}

TEST_F(TriggerTest, ExitsComeBeforeEntersInAStep) {
    Body("Left", {0, 0}, true);
    BoxCollider2D* hero = Body("Hero", {0.2f, 0}, false);
    Body("Right", {3, 0}, true);
    Step();
    // A single move leaves Left and reaches Right, so both changes fall into the same step. Hero
    // was created before Right, which is why it is told first there.
    Move(hero, {2.8f, 0});
    EXPECT_EQ(Step(), (Log{"Left.r:Exit(Hero)", "Hero.r:Exit(Left)", "Hero.r:Enter(Right)", "Right.r:Enter(Hero)"}));
}

TEST_F(TriggerTest, DisablingOrDeactivatingEndsContactsAtOnceOnBothSides) {
    struct Case {
        const char* what;
        std::function<void(BoxCollider2D*)> end, restart;
    };
    const Case cases[] = {
        {"collider disabled", [](BoxCollider2D* c) { c->SetEnabled(false); },
         [](BoxCollider2D* c) { c->SetEnabled(true); }},
        {"node deactivated", [](BoxCollider2D* c) { c->node()->SetActive(false); },
         [](BoxCollider2D* c) { c->node()->SetActive(true); }},
        {"parent deactivated", [](BoxCollider2D* c) { c->node()->parent()->SetActive(false); },
         [](BoxCollider2D* c) { c->node()->parent()->SetActive(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxCollider2D* zone = Body("Zone", {0, 0}, true);
        SceneNode* holder = SceneNode::Create("Holder");
        BoxCollider2D* hero = Body("Hero", {0.5f, 0}, false);
        hero->node()->SetParent(holder);
        Step();
        // Removes the enters, so the log then holds only what ending the contact sends by itself,
        // with no step in between.
        log.clear();
        c.end(hero);
        EXPECT_EQ(log, (Log{"Zone.r:Exit(Hero)", "Hero.r:Exit(Zone)"}));
        EXPECT_EQ(Physics2D::ContactCount(), 0u);
        EXPECT_EQ(Step(), Log{});
        c.restart(hero);
        EXPECT_EQ(Step(), (Log{"Zone.r:Enter(Hero)", "Hero.r:Enter(Zone)"}));
        Object::DestroyImmediate(zone->node());
        Object::DestroyImmediate(holder);
        log.clear();
    }
}

TEST_F(TriggerTest, DestroyingEndsContactsWithAnExitToTheOtherSideOnly) {
    struct Case {
        const char* what;
        std::function<void(BoxCollider2D*)> destroy;
        bool deferred;  // happens at the end of the next frame
    };
    const Case cases[] = {
        {"collider destroyed now", [](BoxCollider2D* c) { Object::DestroyImmediate(c); }, false},
        {"node destroyed now", [](BoxCollider2D* c) { Object::DestroyImmediate(c->node()); }, false},
        {"collider destroyed at the end of the frame", [](BoxCollider2D* c) { Object::Destroy(c); }, true},
        {"node destroyed at the end of the frame", [](BoxCollider2D* c) { Object::Destroy(c->node()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxCollider2D* zone = Body("Zone", {0, 0}, true);
        BoxCollider2D* hero = Body("Hero", {0.5f, 0}, false);
        Step();
        log.clear();
        if (c.deferred) {
            struct Destroyer : Component {
                const char* TypeName() const override { return "Destroyer"; }
                std::function<void()> fn;
                // Runs the request once from inside the frame and then forgets it, since hero is
                // gone by the next update.
                void Update() override {
                    if (fn) fn();
                    fn = nullptr;
                }
            };
            auto* d = SceneNode::Create("D")->AddComponent<Destroyer>();
            // Captures by reference; that holds because fn is called and cleared within the Tick
            // below, while c and hero are still in scope.
            d->fn = [&] { c.destroy(hero); };
            // The fixed step keeps the contact, the update asks for the
            // destroy, the frame's end carries it out.
            Tick(0.02);
            EXPECT_EQ(log, (Log{"Zone.r:Stay(Hero)", "Hero.r:Stay(Zone)", "Zone.r:Exit(Hero)"}));
            Object::DestroyImmediate(d->node());
        } else {
            c.destroy(hero);
            // The hero's own recorder stays silent even in the row that destroys only the collider
            // and leaves its node and recorder alive.
            EXPECT_EQ(log, (Log{"Zone.r:Exit(Hero)"}));
        }
        EXPECT_EQ(Physics2D::ContactCount(), 0u);
        EXPECT_EQ(Step(), Log{});
        Object::DestroyImmediate(zone->node());
        // The rows that destroy only the collider leave the Hero node behind, and the lookup by
        // name finds it just for them.
        if (SceneNode* h = SceneNode::Find("Hero")) Object::DestroyImmediate(h);
        log.clear();
    }
}

TEST_F(TriggerTest, AHandlerDestroyingTheOtherSideStopsItsNotifications) {
    BoxCollider2D* zone = Body("Zone", {0, 0}, true);
    BoxCollider2D* hero = Body("Hero", {0.5f, 0}, false);
    Body("Late", {-0.5f, 0}, false);
    // Runs in the middle of the step's dispatch. Destroying Hero sends the zone its exit from
    // inside the enter, Hero's own enter is skipped, and the contact with Late still goes through.
    zone->node()->GetComponent<Recorder>()->onEnter = [](Collider2D* other) {
        if (other->node()->GetName() == "Hero") Object::DestroyImmediate(other->node());
    };
    (void)hero;
    EXPECT_EQ(Step(), (Log{"Zone.r:Enter(Hero)", "Zone.r:Exit(Hero)", "Zone.r:Enter(Late)", "Late.r:Enter(Zone)"}));
    EXPECT_EQ(Step(), (Log{"Zone.r:Stay(Late)", "Late.r:Stay(Zone)"}));
}

TEST_F(TriggerTest, AHandlerDisablingAColliderDropsItsPendingEnters) {
    BoxCollider2D* zone = Body("Zone", {0, 0}, true);
    BoxCollider2D* a = Body("A", {0.5f, 0}, false);
    BoxCollider2D* b = Body("B", {-0.5f, 0}, false);
    (void)a;
    (void)b;
    // The disable ends the contact for both sides, so A gets an exit without having been told of
    // an enter: an OnTriggerExit2D handler cannot count on an earlier enter.
    zone->node()->GetComponent<Recorder>()->onEnter = [zone](Collider2D*) { zone->SetEnabled(false); };
    // The first enter disables the zone: that contact exits at once (both
    // sides), and the zone's contact with B never starts.
    EXPECT_EQ(Step(), (Log{"Zone.r:Enter(A)", "Zone.r:Exit(A)", "A.r:Exit(Zone)"}));
    EXPECT_EQ(Physics2D::ContactCount(), 0u);
    EXPECT_EQ(Step(), Log{});
}

TEST_F(TriggerTest, TheSystemGoesWithTheEngine) {
    Body("Zone", {0, 0}, true);
    Body("Hero", {0.5f, 0}, false);
    Step();
    EXPECT_EQ(Physics2D::ContactCount(), 1u);
    Start(RuntimePlatform::LinuxPlayer);  // a new engine
    EXPECT_EQ(Physics2D::ContactCount(), 0u);
    EXPECT_EQ(Physics2D::OverlapPoint({0, 0}), nullptr);
    Body("Zone", {0, 0}, true);
    Body("Hero", {0.5f, 0}, false);
    // An enter and not a stay: no contact is carried over from the old engine.
    EXPECT_EQ(Step(), (Log{"Zone.r:Enter(Hero)", "Hero.r:Enter(Zone)"}));
}

}  // namespace
}  // namespace gs
