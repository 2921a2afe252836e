/*
 * Drives the engine core through whole frames and checks what components and scene nodes observe.
 * Most tests build a few nodes, attach components that log or count their hooks, advance time with
 * Tick, and compare the result with an exact expected list or number. The log goes through one
 * global pointer that the fixture aims at its own vector for the length of a test, so a test
 * clears that vector to leave set-up events out of a measurement. Tests with case tables restart
 * the engine, load an empty scene or destroy their nodes between rows so that rows don't affect
 * each other. The last test stands apart: it uses the dispatcher singleton and no engine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/dispatcher.h"
#include "platform/core/log.h"
#include "test_support.h"

namespace gs {
namespace {

// Components can't reach the fixture, so they log through this pointer. It is null outside SetUp
// to TearDown, and Rec then drops the event.
std::vector<std::string>* g_events = nullptr;

// Logs every hook it receives as "tag.Hook", for example "a.Update", so one flat list shows both
// the order of hooks and which component got them.
class Recorder : public Component {
public:
    explicit Recorder(std::string tag) : m_tag(std::move(tag)) {}
    const char* TypeName() const override { return "Recorder"; }
    void Awake() override { Rec("Awake"); }
    void OnEnable() override { Rec("OnEnable"); }
    void OnDisable() override { Rec("OnDisable"); }
    void Start() override { Rec("Start"); }
    void Update() override { Rec("Update"); }
    void LateUpdate() override { Rec("LateUpdate"); }
    void FixedUpdate() override { Rec("FixedUpdate"); }
    void OnApplicationPause(bool p) override { Rec(p ? "Pause(true)" : "Pause(false)"); }
    void OnDestroy() override { Rec("OnDestroy"); }

private:
    void Rec(const std::string& what) {
        // The null check matters for hooks that run after TearDown: the vector is a member of the
        // derived fixture, so it dies before the EngineFixture base does.
        if (g_events) g_events->push_back(m_tag + "." + what);
    }
    std::string m_tag;
};

class EngineTest : public ::testing::Test, public test::EngineFixture {
protected:
    void SetUp() override { g_events = &events; }
    void TearDown() override { g_events = nullptr; }
    std::vector<std::string> events;
};

TEST_F(EngineTest, LifecycleOrderWithinAFrame) {
    SceneNode* n = SceneNode::Create("n");
    n->AddComponent<Recorder>("a");
    // Both hooks have already run when AddComponent returns, without any Tick. Start is not among
    // them; it waits for the first frame.
    EXPECT_EQ(events, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
    events.clear();
    Tick(0.02);  // exactly one fixed step
    EXPECT_EQ(events, (std::vector<std::string>{"a.Start", "a.FixedUpdate", "a.Update", "a.LateUpdate"}));
}

TEST_F(EngineTest, FixedStepsFollowTheAccumulator) {
    SceneNode::Create("n")->AddComponent<Recorder>("a");
    int fixed = 0;
    engine->AddFixedStepHook([&] { ++fixed; });
    // Each tick is half a step, so a step falls due on every second tick: 10 ticks give 5 steps.
    // Time short of a full step has to be carried from frame to frame, or the count would stay 0.
    for (int i = 0; i < 10; ++i) Tick(0.01);  // 0.1 s at a 0.02 s step
    EXPECT_EQ(fixed, 5);
    // One long frame runs several steps: 0.1 s holds five steps of 0.02 s, which takes the count
    // from 5 to 10.
    Tick(0.1);
    EXPECT_EQ(fixed, 10);
}

TEST_F(EngineTest, ClockSettingsRefuseValuesNoClockCanRunOn) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* property;
        double value;
        bool accepted;
    };
    // Zero is a valid time scale but not a valid step or maximum. The 1e-7 step is accepted as it
    // stands, since the setter guards against unusable values and the cost of tiny steps is
    // bounded per frame instead.
    const Case cases[] = {
        {"timeScale", 0, true},  {"timeScale", 2.5, true},    {"timeScale", -0.5, false},
        {"timeScale", nan, false}, {"timeScale", inf, false},
        {"fixedDeltaTime", 0.005, true}, {"fixedDeltaTime", 1e-7, true}, {"fixedDeltaTime", 0, false},
        {"fixedDeltaTime", -0.02, false}, {"fixedDeltaTime", nan, false}, {"fixedDeltaTime", inf, false},
        {"maximumDeltaTime", 0.1, true}, {"maximumDeltaTime", 0, false}, {"maximumDeltaTime", -1, false},
        {"maximumDeltaTime", nan, false}, {"maximumDeltaTime", inf, false},
    };
    for (const Case& c : cases) {
        const std::string p = c.property;
        auto get = [&] {
            return p == "timeScale" ? engine->timeScale() : p == "fixedDeltaTime" ? engine->fixedDeltaTime() : engine->maximumDeltaTime();
        };
        const double before = get();
        // Either outcome lands in a branch that checks it: a setter that returns must belong to an
        // accepted row, and one that throws must belong to a refused row. Any exception type other
        // than invalid_argument fails the test.
        try {
            if (p == "timeScale") engine->SetTimeScale(c.value);
            else if (p == "fixedDeltaTime") engine->SetFixedDeltaTime(c.value);
            else engine->SetMaximumDeltaTime(c.value);
            EXPECT_TRUE(c.accepted) << p << " = " << c.value << " was accepted";
            // Exact equality means that an accepted value is stored unchanged, neither clamped nor
            // rounded.
            EXPECT_EQ(get(), c.value) << p;
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(c.accepted) << p << " = " << c.value << " was refused: " << e.what();
            // Searching backwards from position 0 can match at index 0 alone, so this is a prefix
            // test: the message has to begin with the property name, as in "timeScale: ".
            EXPECT_EQ(std::string(e.what()).rfind(p + ": ", 0), 0u) << e.what();
            // A refused value must leave the old setting in place, so the check has to come before
            // any assignment in the setter.
            EXPECT_EQ(get(), before) << p << " changed although refused";
        }
        Start(RuntimePlatform::LinuxPlayer);  // fresh defaults for the next case
    }
}

TEST_F(EngineTest, FixedStepsPerFrameAreCapped) {
    int fixed = 0;
    engine->AddFixedStepHook([&] { ++fixed; });
    struct Case {
        double fixedDeltaTime, maximumDeltaTime, frame;
        int steps;  // in the one frame
    };
    // The step count is the frame time, limited by the maximum, divided by the step, then limited
    // by the step cap. For a 5 s frame, 1/3 / 0.02 = 16.67 gives 16 steps. A step of 1e-7 would
    // need 200000 steps for a 0.02 s frame, and 0.001 would need 333 for 1/3 s, so both hit the
    // cap. The last row therefore holds only while the cap is at most 333.
    const Case cases[] = {
        {0.02, 1.0 / 3, 0.02, 1},                                  // the usual frame
        {0.02, 1.0 / 3, 5.0, 16},                                  // a stalled frame: 1/3 s of steps
        {0.02, 0.1, 5.0, 5},                                       // a smaller maximum time step
        {1e-7, 1.0 / 3, 0.02, Engine::kMaxFixedStepsPerFrame},     // a tiny step: the step cap
        {0.001, 1.0 / 3, 1.0, Engine::kMaxFixedStepsPerFrame},
    };
    for (const Case& c : cases) {
        engine->SetFixedDeltaTime(c.fixedDeltaTime);
        engine->SetMaximumDeltaTime(c.maximumDeltaTime);
        fixed = 0;
        Tick(c.frame);
        EXPECT_EQ(fixed, c.steps) << c.fixedDeltaTime << " / " << c.maximumDeltaTime << " / " << c.frame;
        // What the cap left over is dropped, not caught up in the next frame.
        fixed = 0;
        Tick(c.fixedDeltaTime / 2);
        // One step is allowed because a fraction of a step may still be carried over. In the
        // second row 1/3 - 16 * 0.02 leaves about 0.0133 s, and half a step more makes 0.0233 s,
        // enough for one step. A backlog kept from the 5 s frame would give many more.
        EXPECT_LE(fixed, 1) << c.fixedDeltaTime;
        Start(RuntimePlatform::LinuxPlayer);
        // The hook is registered again after each restart, so the next row starts with default
        // clock settings and one counting hook.
        engine->AddFixedStepHook([&] { ++fixed; });
    }
}

TEST_F(EngineTest, InactiveNodeDefersCreationHooksUntilActivated) {
    SceneNode* parent = SceneNode::Create("p");
    // The parent is switched off before the child exists, so the child is inactive in the
    // hierarchy from its creation although its own flag stays true.
    parent->SetActive(false);
    SceneNode* child = SceneNode::Create("c", parent);
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_TRUE(child->activeSelf());
    child->AddComponent<Recorder>("c");
    Tick(0.02);
    // An inactive node holds back Awake and OnEnable as well as the frame hooks, so even a full
    // tick leaves the log empty.
    EXPECT_TRUE(events.empty());
    parent->SetActive(true);
    // Activating the parent delivers the held-back hooks at once, inside SetActive and in the
    // usual order, without waiting for a tick.
    EXPECT_EQ(events, (std::vector<std::string>{"c.Awake", "c.OnEnable"}));
    parent->SetActive(false);
    EXPECT_EQ(events.back(), "c.OnDisable");
}

TEST_F(EngineTest, DestroyIsDeferredToTheEndOfTheFrameAndHandlesReadNull) {
    SceneNode* n = SceneNode::Create("n");
    Recorder* r = n->AddComponent<Recorder>("a");
    Handle<SceneNode> hn(n);
    Handle<Recorder> hr(r);
    bool sawAliveInFrame = false;
    // The destruction is requested from inside the frame, so the flag can record that the handle
    // still reads alive right after Destroy. Once Tick has returned, the handles to the node and
    // to its component both read null.
    engine->AddLateFrameHook([&] {
        if (hn) {
            Object::Destroy(hn.Get());
            sawAliveInFrame = static_cast<bool>(hn);
        }
    });
    Tick(0.02);
    EXPECT_TRUE(sawAliveInFrame);
    EXPECT_FALSE(hn);
    EXPECT_FALSE(hr);
    EXPECT_EQ(events.back(), "a.OnDestroy");
    EXPECT_EQ(SceneNode::Find("n"), nullptr);
}

TEST_F(EngineTest, ExceptionInAHookIsLoggedAndTheFrameGoesOn) {
    // Created before the Recorder, so its Update throws first. The Recorder's "a.Update" in the
    // log then proves that the loop went on past the exception.
    struct Thrower : Component {
        void Update() override { throw std::runtime_error("boom"); }
    };
    std::vector<std::string> logged;
    uint64_t sub = Log::Subscribe([&](LogLevel l, const std::string& m) {
        if (l == LogLevel::Exception) logged.push_back(m);
    });
    SceneNode::Create("t")->AddComponent<Thrower>();
    SceneNode::Create("n")->AddComponent<Recorder>("a");
    Tick(0.02);
    // Unsubscribing comes before the ASSERT, which returns from the test on failure. The callback
    // holds a reference to the local vector and must not outlive it.
    Log::Unsubscribe(sub);
    ASSERT_EQ(logged.size(), 1u);
    // The logged text names the hook that threw along with the exception's message.
    EXPECT_NE(logged[0].find("Update: boom"), std::string::npos);
    EXPECT_NE(std::find(events.begin(), events.end(), "a.Update"), events.end());
}

TEST_F(EngineTest, HierarchyPathsSiblingsAndFind) {
    SceneNode* root = SceneNode::Create("UI");
    SceneNode* a = SceneNode::Create("A", root);
    SceneNode* b = SceneNode::Create("B", root);
    SceneNode* leaf = SceneNode::Create("Leaf", b);
    // FindChild takes a path relative to the node it is called on, so the root's own name is left
    // out, unlike in SceneNode::Find below.
    EXPECT_EQ(root->FindChild("B/Leaf"), leaf);
    EXPECT_EQ(SceneNode::Find("UI/B/Leaf"), leaf);
    EXPECT_EQ(SceneNode::Find("/UI/B/Leaf"), leaf);
    // A bare name matches at any depth, while a name with a slash is read as a path from a root.
    // That is why "Leaf" is found here and "B/Leaf" is not.
    EXPECT_EQ(SceneNode::Find("Leaf"), leaf);
    EXPECT_EQ(SceneNode::Find("B/Leaf"), nullptr);  // a path starts at a root
    EXPECT_EQ(leaf->GetPath(), "UI/B/Leaf");
    EXPECT_EQ(b->GetSiblingIndex(), 1);
    b->SetAsFirstSibling();
    EXPECT_EQ(root->GetChild(0), b);
    EXPECT_EQ(a->GetSiblingIndex(), 1);
    EXPECT_FALSE(root->SetParent(leaf));  // no cycles
    b->SetActive(false);
    // Leaf's own flag is still on; it is hidden because its parent B is off.
    EXPECT_EQ(SceneNode::Find("Leaf"), nullptr);  // only active nodes are found
}

TEST_F(EngineTest, WorldTransformFollowsParents) {
    SceneNode* p = SceneNode::Create("p");
    p->SetLocalPosition({10, 0, 0});
    p->SetLocalScale({2, 2, 2});
    p->SetLocalEulerAngles({0, 0, 90});
    SceneNode* c = SceneNode::Create("c", p);
    c->SetLocalPosition({1, 0, 0});
    // The child's point is scaled, then rotated, then moved: (1, 0, 0) becomes (2, 0, 0), then (0,
    // 2, 0) after 90 degrees about z, then (10, 2, 0).
    Vector3 w = c->position();
    EXPECT_NEAR(w.x, 10, 1e-4);
    EXPECT_NEAR(w.y, 2, 1e-4);
    // Many points at once give exactly what one at a time gives.
    const Vector3 local[3] = {{0, 0, 0}, {1, 2, 3}, {-0.5f, 0.25f, 7}};
    Vector3 many[3];
    c->TransformPoints(local, many, 3);
    for (int i = 0; i < 3; ++i) {
        const Vector3 one = c->TransformPoint(local[i]);
        // The comparison is exact, not within a tolerance, so the batch call must do the same
        // arithmetic in the same order as the single call.
        EXPECT_EQ(many[i].x, one.x);
        EXPECT_EQ(many[i].y, one.y);
        EXPECT_EQ(many[i].z, one.z);
    }
    // With true as second argument the world transform is kept. Without a parent, local and world
    // values are the same, so the local position becomes (10, 2, 0) and the local scale takes over
    // the parent's 2.
    c->SetParent(nullptr, true);
    EXPECT_NEAR(c->localPosition().x, 10, 1e-4);
    EXPECT_NEAR(c->localPosition().y, 2, 1e-4);
    EXPECT_NEAR(c->localScale().x, 2, 1e-4);
}

// Caches of world-space data learn of changes through the transform stamps:
// every change of a node's world transform lifts the stamps of the node and
// its subtree above the last read stamp, and nothing else does.
TEST_F(EngineTest, TransformStampsMarkWhatMovedAndNothingElse) {
    struct Case {
        const char* what;
        std::function<void(SceneNode* parent, SceneNode* child, SceneNode* other)> change;
        bool parentMoves, childMoves, otherMoves;
    };
    // The reparenting row expects a new stamp although both parents sit at the origin and the
    // child's world values come out the same: a stamp marks a possible change and doesn't compare
    // results. Reordering siblings or changing a name, tag or layer must not lift any stamp, or
    // caches would be rebuilt for nothing.
    const Case cases[] = {
        {"parent local position", [](SceneNode* p, SceneNode*, SceneNode*) { p->SetLocalPosition({1, 2, 3}); }, true, true, false},
        {"parent local rotation", [](SceneNode* p, SceneNode*, SceneNode*) { p->SetLocalEulerAngles({0, 0, 30}); }, true, true, false},
        {"parent local scale", [](SceneNode* p, SceneNode*, SceneNode*) { p->SetLocalScale({2, 2, 2}); }, true, true, false},
        {"child world position", [](SceneNode*, SceneNode* c, SceneNode*) { c->SetPosition({5, 0, 0}); }, false, true, false},
        {"child world rotation", [](SceneNode*, SceneNode* c, SceneNode*) { c->SetRotation(Quaternion::Euler(0, 0, 45)); }, false, true, false},
        {"child moved under other", [](SceneNode*, SceneNode* c, SceneNode* o) { c->SetParent(o, false); }, false, true, false},
        {"other's quaternion", [](SceneNode*, SceneNode*, SceneNode* o) { o->SetLocalRotation(Quaternion::Euler(10, 0, 0)); }, false, false, true},
        {"a sibling order change", [](SceneNode* p, SceneNode*, SceneNode*) { SceneNode::Create("late", p)->SetAsFirstSibling(); }, false, false, false},
        {"a name, a tag and a layer", [](SceneNode* p, SceneNode* c, SceneNode*) { p->SetName("renamed"); c->SetTag("T"); c->SetLayer(5); }, false, false, false},
    };
    for (const Case& k : cases) {
        SceneNode* parent = SceneNode::Create("p");
        SceneNode* child = SceneNode::Create("c", parent);
        SceneNode* grandchild = SceneNode::Create("g", child);
        SceneNode* other = SceneNode::Create("o");
        const uint64_t read = SceneNode::TransformReadStamp();
        // Checks the starting point: the stamps set while creating the nodes are already covered
        // by this read, so anything above it later comes from the row's change.
        for (SceneNode* n : {parent, child, grandchild, other}) EXPECT_LE(n->transformStamp(), read) << k.what;
        k.change(parent, child, other);
        EXPECT_EQ(parent->transformStamp() > read, k.parentMoves) << k.what;
        EXPECT_EQ(child->transformStamp() > read, k.childMoves) << k.what;
        EXPECT_EQ(grandchild->transformStamp() > read, k.childMoves) << k.what;  // follows its parent
        EXPECT_EQ(other->transformStamp() > read, k.otherMoves) << k.what;
        // A second change before the next read is still seen after it.
        const uint64_t again = SceneNode::TransformReadStamp();
        // The child moves in every row here, even those that left it alone before, and the
        // grandchild must show it. An implementation that skips nodes already marked as changed
        // would fail if it didn't reset that mark at the read.
        child->SetLocalPosition({9, 9, 9});
        EXPECT_GT(grandchild->transformStamp(), again) << k.what;
        // Two calls clean up each row, because the child ends up under either the parent or the
        // other node and goes with it.
        for (SceneNode* n : {parent, other}) Object::DestroyImmediate(n);
    }
}

// The hierarchy version moves when existing nodes change their order, not
// when nodes come or go.
TEST_F(EngineTest, HierarchyVersionFollowsReorderingOnly) {
    SceneNode* a = SceneNode::Create("a");
    SceneNode* b = SceneNode::Create("b");
    SceneNode* c = SceneNode::Create("c", a);
    uint64_t v = SceneNode::HierarchyVersion();
    SceneNode::Create("d", a);
    Object::DestroyImmediate(SceneNode::Create("e"));
    // Covers both a node that was added and stayed and one that came and went. The baseline is
    // read again after each later change, so each check measures a single operation.
    EXPECT_EQ(SceneNode::HierarchyVersion(), v);
    c->SetParent(b);
    EXPECT_GT(SceneNode::HierarchyVersion(), v);
    v = SceneNode::HierarchyVersion();
    b->SetAsFirstSibling();
    EXPECT_GT(SceneNode::HierarchyVersion(), v);
    v = SceneNode::HierarchyVersion();
    b->SetAsFirstSibling();  // already first: nothing moved
    EXPECT_EQ(SceneNode::HierarchyVersion(), v);
    DontDestroyOnLoad(a);
    EXPECT_GT(SceneNode::HierarchyVersion(), v);
}

// A very deep hierarchy is data like any other: transforms, activation,
// copies, lookups and destruction work without running out of stack.
TEST_F(EngineTest, AHundredThousandLevelsDeep) {
    const int depth = 100000;
    SceneNode* root = SceneNode::Create("root");
    SceneNode* leaf = root;
    for (int i = 1; i < depth; ++i) {
        leaf = SceneNode::Create("n", leaf);
        leaf->SetLocalPosition({1, 0, 0});
    }
    leaf->AddComponent<Recorder>("leaf");
    // The root stays at 0 and each of the 99999 nodes below it adds 1, so the leaf is at 99999.
    // Whole numbers of this size are exact in a float.
    EXPECT_FLOAT_EQ(leaf->position().x, depth - 1);
    EXPECT_FLOAT_EQ(leaf->lossyScale().x, 1);
    leaf->SetPosition({5, 0, 0});
    // The leaf's parent is at world x 99998, so reaching world x 5 takes a local x of 5 - 99998 =
    // -99993.
    EXPECT_FLOAT_EQ(leaf->localPosition().x, 5 - (depth - 2));
    EXPECT_EQ(root->GetComponentInChildren<Recorder>(), leaf->GetComponent<Recorder>());
    root->SetActive(false);
    EXPECT_FALSE(leaf->activeInHierarchy());
    EXPECT_EQ(events.back(), "leaf.OnDisable");
    root->SetActive(true);
    EXPECT_TRUE(leaf->activeInHierarchy());
    SceneNode* copy = root->Clone();
    SceneNode* copyLeaf = copy;
    int levels = 1;
    // Walks down with a loop, since recursion at this depth could itself exhaust the stack.
    // Counting starts at 1 for the copied root, so a complete copy gives exactly 100000 levels.
    for (; copyLeaf->childCount() == 1; ++levels) copyLeaf = copyLeaf->GetChild(0);
    EXPECT_EQ(levels, depth);
    // The copied leaf keeps the local offset of -99993 set above, which again adds up to world x
    // 5.
    EXPECT_FLOAT_EQ(copyLeaf->position().x, 5);
    Object::DestroyImmediate(copy);
    Object::DestroyImmediate(root);
    EXPECT_EQ(events.back(), "leaf.OnDestroy");
    EXPECT_EQ(engine->activeScene()->rootCount(), 0u);
}

TEST_F(EngineTest, SurvivingNodesOutliveSceneChanges) {
    SceneNode* keep = SceneNode::Create("Keep");
    keep->AddComponent<Recorder>("k");
    SceneNode* gone = SceneNode::Create("Gone");
    gone->AddComponent<Recorder>("g");
    Handle<SceneNode> hk(keep), hg(gone);
    DontDestroyOnLoad(keep);
    engine->LoadEmptyScene("Next");
    // The handles are checked right after the load, without a tick: the old scene's nodes are gone
    // when LoadEmptyScene returns.
    EXPECT_TRUE(hk);
    EXPECT_FALSE(hg);
    EXPECT_EQ(SceneNode::Find("Keep"), keep);
}

TEST_F(EngineTest, CloneCopiesTreeAndRunsHooksAfterTheWholeTreeExists) {
    // The cloner gets each source component with the node that is to receive the copy, and returns
    // null for types it doesn't handle. Giving the copy its own tag separates its events from
    // those of the original.
    SetComponentCloner(
        [](const Component& src, SceneNode& target) -> Component* {
            auto* r = dynamic_cast<const Recorder*>(&src);
            return r ? target.AddComponent<Recorder>("copy") : nullptr;
        },
        nullptr);
    SceneNode* p = SceneNode::Create("P");
    p->SetTag("Player");
    SceneNode* c = SceneNode::Create("C", p);
    c->AddComponent<Recorder>("orig");
    events.clear();
    SceneNode* copy = p->Clone();
    // Resets the cloner before the first ASSERT, which could end the test early and leave the
    // cloner installed for later tests.
    SetComponentCloner(nullptr, nullptr);
    ASSERT_NE(copy, p);
    EXPECT_EQ(copy->tag(), "Player");
    ASSERT_NE(copy->FindChild("C"), nullptr);
    EXPECT_NE(copy->FindChild("C")->GetComponent<Recorder>(), nullptr);
    // The exact list also shows that cloning runs no hooks on the original and runs each creation
    // hook of the copy once.
    EXPECT_EQ(events, (std::vector<std::string>{"copy.Awake", "copy.OnEnable"}));
}

TEST_F(EngineTest, HooksMaySpawnAndKillComponentsDuringTheLoop) {
    struct Killer : Component {
        Handle<Component> victim;
        SceneNode* spawnOn = nullptr;
        // Changes the component set while the engine is walking it. The victim was created after
        // the killer, so it is destroyed before its turn. Both actions happen once: the handle
        // reads null after the destruction, and spawnOn is cleared.
        void Update() override {
            if (victim) Object::DestroyImmediate(victim.Get());
            if (spawnOn) {
                spawnOn->AddComponent<Recorder>("spawned");
                spawnOn = nullptr;
            }
        }
    };
    SceneNode* n = SceneNode::Create("n");
    auto* killer = n->AddComponent<Killer>();
    Recorder* victim = n->AddComponent<Recorder>("victim");
    killer->victim = Handle<Component>(victim);
    killer->spawnOn = n;
    Tick(0.01);
    // Drops the first frame's events, including the spawned component's Awake and OnEnable. The
    // second tick brings the accumulated time to 0.02 s, which is why FixedUpdate appears in the
    // list.
    events.clear();
    Tick(0.01);
    // The victim is gone; the component added during the first frame's
    // updates starts in the second frame.
    EXPECT_EQ(events, (std::vector<std::string>{"spawned.Start", "spawned.FixedUpdate", "spawned.Update",
                                                "spawned.LateUpdate"}));
}

TEST_F(EngineTest, DisabledComponentsSkipUpdatesUntilReEnabled) {
    Recorder* r = SceneNode::Create("n")->AddComponent<Recorder>("a");
    Tick(0.01);
    r->SetEnabled(false);
    // Drops the OnDisable event along with the first frame, so the next check sees what a disabled
    // component gets in a frame. A fixed step falls due in that frame (0.01 + 0.01 s) and must
    // skip it too.
    events.clear();
    Tick(0.01);
    EXPECT_TRUE(events.empty());
    r->SetEnabled(true);
    Tick(0.01);
    // Start is missing because it already ran in the first frame and isn't repeated on enabling.
    // FixedUpdate is missing because this third tick leaves just 0.01 s in the accumulator.
    EXPECT_EQ(events, (std::vector<std::string>{"a.OnEnable", "a.Update", "a.LateUpdate"}));
}

TEST_F(EngineTest, PauseReachesActiveComponents) {
    SceneNode::Create("n")->AddComponent<Recorder>("a");
    events.clear();
    engine->SetApplicationPaused(true);
    // The hook arrives inside the call and before any frame has run, so it doesn't wait for Start.
    EXPECT_EQ(events, (std::vector<std::string>{"a.Pause(true)"}));
}

// What one component's Update does to the others of the frame: the frame loop
// reads each component's run state when it reaches it, so a change made by
// an earlier hook holds at once for the rest of the frame.
TEST_F(EngineTest, ChangesMadeDuringTheUpdateLoopHoldForTheRestOfTheFrame) {
    // Runs the change under test from within its own Update, once, and then forgets it.
    struct Actor : Component {
        std::function<void()> act;
        void Update() override {
            if (act) act();
            act = nullptr;
        }
    };
    struct Scenario {
        Recorder* first;   // updates before the actor
        Recorder* later;   // updates after the actor
        SceneNode* laterNode;
        SceneNode* laterParent;
    };
    struct Case {
        const char* name;
        std::function<void(Scenario&)> before;  // after the first frame, before the measured one
        std::function<void(Scenario&)> act;     // done by the actor's Update
        std::vector<std::string> frame;         // events of the measured frame
    };
    // An earlier component has already had its Update when the actor acts, so disabling it costs
    // it just its LateUpdate. A later one loses or gains both. Destroy lets the victim finish the
    // frame and delivers OnDisable and OnDestroy after the last LateUpdate, while DestroyImmediate
    // delivers them in the middle of the Update loop.
    const Case cases[] = {
        {"disable a later component", nullptr, [](Scenario& s) { s.later->SetEnabled(false); },
         {"first.Update", "later.OnDisable", "first.LateUpdate"}},
        {"disable an earlier component", nullptr, [](Scenario& s) { s.first->SetEnabled(false); },
         {"first.Update", "first.OnDisable", "later.Update", "later.LateUpdate"}},
        {"enable a later component", [](Scenario& s) { s.later->SetEnabled(false); },
         [](Scenario& s) { s.later->SetEnabled(true); },
         {"first.Update", "later.OnEnable", "later.Update", "first.LateUpdate", "later.LateUpdate"}},
        {"disable and enable again", nullptr,
         [](Scenario& s) {
             // The two calls aren't merged into nothing: each delivers its hook at once, and the
             // component still gets its Update in this frame.
             s.later->SetEnabled(false);
             s.later->SetEnabled(true);
         },
         {"first.Update", "later.OnDisable", "later.OnEnable", "later.Update", "first.LateUpdate",
          "later.LateUpdate"}},
        {"destroy a later component at once", nullptr, [](Scenario& s) { Object::DestroyImmediate(s.later); },
         {"first.Update", "later.OnDisable", "later.OnDestroy", "first.LateUpdate"}},
        {"destroy a later component at the end of the frame", nullptr, [](Scenario& s) { Object::Destroy(s.later); },
         {"first.Update", "later.Update", "first.LateUpdate", "later.LateUpdate", "later.OnDisable",
          "later.OnDestroy"}},
        {"deactivate a later node", nullptr, [](Scenario& s) { s.laterNode->SetActive(false); },
         {"first.Update", "later.OnDisable", "first.LateUpdate"}},
        {"deactivate the parent of a later node", nullptr, [](Scenario& s) { s.laterParent->SetActive(false); },
         {"first.Update", "later.OnDisable", "first.LateUpdate"}},
        {"activate a later node", [](Scenario& s) { s.laterNode->SetActive(false); },
         [](Scenario& s) { s.laterNode->SetActive(true); },
         {"first.Update", "later.OnEnable", "later.Update", "first.LateUpdate", "later.LateUpdate"}},
        {"move a later node under an inactive parent", nullptr,
         [](Scenario& s) {
             SceneNode* off = SceneNode::Create("off");
             off->SetActive(false);
             // The moved node's own flag stays on. It is the new parent that makes it inactive,
             // and that delivers OnDisable during the move.
             s.laterNode->SetParent(off);
         },
         {"first.Update", "later.OnDisable", "first.LateUpdate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous row's nodes, so one engine can serve the whole table.
        engine->LoadEmptyScene("Main");
        engine->SetFixedDeltaTime(1000.0);  // no fixed steps
        Scenario s{};
        // Creation order sets update order, so first, actor and later must be created in this
        // sequence for the names to hold.
        s.first = SceneNode::Create("a")->AddComponent<Recorder>("first");
        Actor* actor = SceneNode::Create("b")->AddComponent<Actor>();
        s.laterParent = SceneNode::Create("p");
        s.laterNode = SceneNode::Create("c", s.laterParent);
        s.later = s.laterNode->AddComponent<Recorder>("later");
        // Gets Start out of the way, so the measured frame holds no first-frame events.
        Tick(0.01);
        if (c.before) c.before(s);
        events.clear();
        // Captures the loop's locals by reference, which works because the Tick below runs it in
        // the same iteration.
        actor->act = [&] { c.act(s); };
        Tick(0.01);
        EXPECT_EQ(events, c.frame);
    }
}

// Updates run in the order the components were created, whatever was
// enabled, disabled, destroyed, deactivated or added in between, and
// components without an Update of their own leave the list without
// disturbing that order.
TEST_F(EngineTest, UpdatesKeepCreationOrderThroughChanges) {
    // Placed before each Tagged component, so the list has entries that drop out between those
    // that stay.
    struct Silent : Component {};  // no per-frame hooks of its own
    struct Tagged : Component {
        int tag = 0;
        std::vector<int>* out = nullptr;
        void Update() override { out->push_back(tag); }
    };
    engine->SetFixedDeltaTime(1000.0);
    std::vector<int> order;
    std::vector<Tagged*> comps;
    std::vector<SceneNode*> nodes;
    for (int n = 0; n < 4; ++n) nodes.push_back(SceneNode::Create("n" + std::to_string(n)));
    auto add = [&](int tag) {
        // Spreads the tags over the four nodes in turn: tag 6 goes to node 2. Creation order
        // therefore differs from the order of going through the nodes one by one.
        SceneNode* node = nodes[static_cast<size_t>(tag) % nodes.size()];
        node->AddComponent<Silent>();
        auto* t = node->AddComponent<Tagged>();
        t->tag = tag;
        t->out = &order;
        comps.push_back(t);
    };
    for (int i = 0; i < 20; ++i) add(i);
    Tick(0.01);
    std::vector<int> all(20);
    for (int i = 0; i < 20; ++i) all[static_cast<size_t>(i)] = i;
    EXPECT_EQ(order, all);

    comps[3]->SetEnabled(false);
    Object::DestroyImmediate(comps[6]);
    nodes[1]->SetActive(false);  // tags 1, 5, 9, 13, 17 (and 21 below)
    for (int i = 20; i < 24; ++i) add(i);
    order.clear();
    Tick(0.01);  // the new ones on active nodes start this frame
    // Of the 24 tags, 3 is disabled, 6 is destroyed and six sit on the inactive node, which leaves
    // 16. The new ones come last because they were created last.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 4, 7, 8, 10, 11, 12, 14, 15, 16, 18, 19, 20, 22, 23}));

    comps[3]->SetEnabled(true);
    nodes[1]->SetActive(true);
    order.clear();
    Tick(0.01);
    std::vector<int> expected;
    for (int i = 0; i < 24; ++i)
        if (i != 6) expected.push_back(i);
    // Components that come back take their old places instead of going to the end. Tag 21, added
    // while its node was inactive, also runs between 20 and 22.
    EXPECT_EQ(order, expected);
}

TEST(Dispatcher, RunsWorkPostedFromOtherThreadsOnDrain) {
    int ran = 0;
    std::thread t([&] { MainThreadDispatcher::Instance().Post([&] { ++ran; }); });
    // Joining first makes sure the work has been posted, so the zero below shows that posting
    // alone doesn't run it.
    t.join();
    EXPECT_EQ(ran, 0);
    // Drain runs the work on the calling thread and returns how many items it ran. The plain int
    // needs no lock, since the other thread just posts the lambda and never touches the counter.
    // The dispatcher is shared, so a count of 1 also relies on no earlier work being left in it.
    EXPECT_EQ(MainThreadDispatcher::Instance().Drain(), 1u);
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace gs
