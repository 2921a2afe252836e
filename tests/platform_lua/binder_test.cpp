// Class registration: methods, overloads, properties, statics, enums,
// inheritance, owned and engine objects, argument checking.
#include <unistd.h>

#include <stdexcept>

#include "lua_fixture.h"

namespace gs::lua::test {
namespace {

// Small C++ types are registered as Lua classes in SetUp, then short Lua chunks exercise them
// through the fixture's Run, Num, Str, Bool and ErrorOf helpers. Results are compared with plain
// values, with error texts, or with the C++ objects behind the userdata. Later tests read the
// record the binder keeps of its registrations, and defer registration with Preload.
// Counter::alive, g_kept and the registration counters are process-wide, so tests compare against
// a starting value or reset them first.
enum class Mode { Fast = 1, Slow = 2 };

// Instance counting makes ownership visible: construction adds one to alive and destruction takes
// one off, so a test can tell whether an object owned by Lua has really been freed.
struct Counter {
    // Shared by the whole process and not reset between tests, so a test must compare it with a
    // value taken at its own start, not with zero.
    static inline int alive = 0;
    int value = 0;
    std::string label = "counter";
    Counter() { ++alive; }
    explicit Counter(int v) : value(v) { ++alive; }
    // Written out because an implicit copy would skip the increment while the destructor still
    // decrements, and alive would drift downwards. Declaring it also suppresses the implicit move
    // constructor, so a move lands here and is counted too.
    Counter(const Counter& o) : value(o.value), label(o.label) { ++alive; }
    // Virtual so that a SpecialCounter deleted through a Counter pointer is destroyed completely.
    virtual ~Counter() { --alive; }
    int Add(int n) { return value += n; }
    int Get() const { return value; }
    void Set(int v) { value = v; }
    int Doubled() const { return value * 2; }
    // The exception text should reach the script behind the function name, as "Counter.Fail:
    // counter jammed".
    void Fail() { throw std::runtime_error("counter jammed"); }
    int Sum(const std::vector<int>& v) const {
        int s = 0;
        for (int x : v) s += x;
        return s;
    }
    std::vector<std::string> Words() const { return {"one", "two"}; }
    std::string Echo(const std::string& bytes) const { return bytes; }
    // Fast (1) becomes Slow (2) and the reverse, which covers an enum both as parameter and as
    // result.
    Mode Flip(Mode m) const { return m == Mode::Fast ? Mode::Slow : Mode::Fast; }
    static int Twice(int x) { return 2 * x; }
};

// Starts at 100 so that results from a derived object can't be mistaken for those of a plain
// Counter. Bonus exists here and not on the base, which lets a test check that lookup doesn't run
// from base to derived.
struct SpecialCounter : Counter {
    SpecialCounter() : Counter(100) {}
    int Bonus() const { return 7; }
};

// Filled by the Lua-visible Keep function. It holds C++ shared ownership of a Counter after the
// script has dropped its userdata.
std::shared_ptr<Counter> g_kept;

// An engine component with its own registration, used to check that an object fetched through
// GetComponent arrives as its own class and not as plain Component.
struct Widget : Component {
    const char* TypeName() const override { return "Widget"; }
    int size = 1;
    int Grow(int by) { return size += by; }
};

class BinderTest : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        Module g = lua->Global();
        // The order of the Pick overloads matters to the recording test, which looks them up by
        // index. The last one takes three optionals and so overlaps with the first and third: one
        // integer fits both "int" and "up to three".
        g.Class<Counter>("Counter")
            .Constructor<int>()
            .Method<&Counter::Add>("Add")
            .Method<&Counter::Fail>("Fail")
            .Method<&Counter::Sum>("Sum")
            .Method<&Counter::Words>("Words")
            .Method<&Counter::Echo>("Echo")
            .Method<&Counter::Flip>("Flip")
            .Method<[](Counter&, int) { return std::string("int"); }, [](Counter&, const std::string&) {
                return std::string("string");
            }, [](Counter&, int, int) { return std::string("two ints"); }, [](Counter&, const Counter&) {
                return std::string("counter");
            }, [](Counter&, std::optional<int>, std::optional<int>, std::optional<int>) {
                return std::string("up to three");
            }>("Pick")
            .Property<&Counter::Get, &Counter::Set>("value")
            .Property<&Counter::Doubled>("doubled")
            .Field<&Counter::label>("label")
            .Static<&Counter::Twice>("Twice")
            .Static<[](Vector3 v) { return v.Length(); }>("Length")
            .Static<[](std::shared_ptr<Counter> c) { g_kept = std::move(c); }>("Keep")
            .Static<[] { return std::make_unique<Counter>(5); }>("MakeUnique")
            .Static<[] { return Counter(9); }>("MakeCopy")
            .Enum("Mode", {{"Fast", 1}, {"Slow", 2}})
            .Constant("Limit", 10);
        // No Constructor here: New is a plain static returning a shared_ptr, so this class also
        // covers objects handed to Lua by a factory.
        g.Class<SpecialCounter, Counter>("SpecialCounter")
            .Static<[] { return std::make_shared<SpecialCounter>(); }>("New")
            .Method<&SpecialCounter::Bonus>("Bonus");
        g.Class<Widget, Component>("Widget")
            .Field<&Widget::size>("size")
            .Method<&Widget::Grow>("Grow");
        // Registered on the global module, unlike Counter's Mode, which sits inside its class
        // table.
        g.Enum("UnpackMode", {{"Release", 1}, {"Debug", 2}});
    }
    void TearDown() override {
        // Without this reset a kept Counter would live on into the next test and still be counted
        // in alive.
        g_kept.reset();
        LuaTest::TearDown();
    }
};

// One object is followed through its changes: 3 + 4 = 7 by method, 10 by property write, hence
// doubled reads 20, and 11 after the call through the class table.
TEST_F(BinderTest, MethodsPropertiesAndStatics) {
    Run("c = Counter.New(3)");
    EXPECT_EQ(Num("c:Add(4)"), 7);
    EXPECT_EQ(Num("c.value"), 7);
    Run("c.value = 10");
    EXPECT_EQ(Num("c.doubled"), 20);
    EXPECT_EQ(Str("c.label"), "counter");
    Run("c.label = 'renamed'");
    EXPECT_EQ(Str("c.label"), "renamed");
    EXPECT_EQ(Num("Counter.Twice(21)"), 42);
    EXPECT_EQ(Num("Counter.Add(c, 1)"), 11) << "instance methods are reachable from the class table";
    EXPECT_EQ(Num("Counter.Limit"), 10);
    EXPECT_TRUE(Bool("c.nothing == nil")) << "unknown members read as nil";
    // A unique_ptr and an object returned by value must both arrive as usable Counter userdata,
    // with the values 5 and 9 set on the C++ side.
    EXPECT_EQ(Num("Counter.MakeUnique().value"), 5);
    EXPECT_EQ(Num("Counter.MakeCopy().value"), 9);
}

// Where two overloads fit, the specific one must win: Pick(1) gives "int" and Pick(1, 2) gives
// "two ints", although the overload with optionals would accept both calls.
TEST_F(BinderTest, OverloadsResolveByCountAndLuaTypes) {
    Run("c = Counter.New(0)");
    EXPECT_EQ(Str("c:Pick(1)"), "int");
    EXPECT_EQ(Str("c:Pick('x')"), "string");
    EXPECT_EQ(Str("c:Pick(1, 2)"), "two ints");
    EXPECT_EQ(Str("c:Pick(Counter.New(1))"), "counter");
    EXPECT_EQ(Str("c:Pick(SpecialCounter.New())"), "counter") << "a derived object fits a base parameter";
    // With no arguments, or with three, the overload with optionals is the one that fits. An
    // explicit nil in the middle counts as an empty optional and doesn't shorten the list.
    EXPECT_EQ(Str("c:Pick()"), "up to three");
    EXPECT_EQ(Str("c:Pick(1, 2, 3)"), "up to three");
    EXPECT_EQ(Str("c:Pick(1, nil, 3)"), "up to three");
}

// One row of the error table: what labels a failure, code is the Lua chunk to run, and expected is
// a part of the message it must raise.
struct ErrorCase {
    const char* what;
    const char* code;
    const char* expected;
};

TEST_F(BinderTest, ArgumentErrorsNameTheFunctionAndPosition) {
    SceneNode* dead = SceneNode::Create("Dead");
    SceneNode::Create("Alive");
    // The userdata for Dead has to be fetched while the node still exists, because Find doesn't
    // return a destroyed node.
    Run("dead = Engine.SceneNode.Find('Dead'); alive = Engine.SceneNode.Find('Alive'); c = Counter.New(1)");
    // Lua keeps its userdata, now pointing at a destroyed object. No frame has been ticked in this
    // test, hence "frame 0" in the message expected below.
    Object::DestroyImmediate(dead);
    // Positions count self as argument 1, so the first value inside the parentheses of c:Add is
    // argument 2. Statics and New have no self and start at 1.
    const ErrorCase cases[] = {
        {"wrong type", "c:Add('x')", "Counter.Add: bad argument #2 (number expected, got string)"},
        {"missing argument", "c:Add()", "Counter.Add: bad argument #2 (number expected, got no value)"},
        {"wrong self", "c.Add(5, 1)", "Counter.Add: bad argument #1 (Counter expected, got number)"},
        {"self of another class", "c.Add(alive, 1)", "Counter.Add: bad argument #1 (Counter expected, got SceneNode)"},
        {"boolean expected", "alive:SetActive('yes')",
         "SceneNode.SetActive: bad argument #2 (boolean expected, got string)"},
        {"nil is not a boolean", "alive:SetActive(nil)",
         "SceneNode.SetActive: bad argument #2 (boolean expected, got nil)"},
        {"destroyed self", "dead:SetActive(true)", "SceneNode.SetActive: attempt to use a destroyed SceneNode"},
        {"destroyed property", "return dead.activeSelf",
         "SceneNode.activeSelf: attempt to use a destroyed SceneNode"},
        {"destroyed argument", "alive:SetParent(dead)",
         "SceneNode.SetParent: bad argument #2 (attempt to use a destroyed SceneNode 'Dead' (destroyed in frame 0))"},
        {"out of integer range", "c:Add(1e20)", "Counter.Add: bad argument #2 (number out of integer range)"},
        {"not a number", "c:Add(0/0)", "Counter.Add: bad argument #2 (number out of integer range)"},
        {"no overload", "c:Pick(true)", "Counter.Pick: no overload takes (Counter, boolean)"},
        {"bad table element", "c:Sum({1, 'a'})",
         "Counter.Sum: bad argument #2 (table of numbers expected, element 2 is string)"},
        {"value type fields", "Counter.Length({ x = 1 })",
         "Counter.Length: bad argument #1 (Vector3 expected, got table)"},
        {"C++ exception", "c:Fail()", "Counter.Fail: counter jammed"},
        {"read-only property", "c.doubled = 1", "Counter.doubled is read-only"},
        {"unknown property", "c.nope = 1", "Counter has no property 'nope' to set"},
        {"unknown static", "Counter.nope = 1", "Counter has no static property 'nope' to set"},
        {"constructor argument", "Counter.New('x')", "Counter.New: bad argument #1 (number expected, got string)"},
    };
    for (const auto& c : cases) {
        std::string err = ErrorOf(c.code);
        // A substring match, because the message begins with the script position. The whole text
        // is printed on failure so the row can be diagnosed.
        EXPECT_NE(err.find(c.expected), std::string::npos) << c.what << ": " << err;
        // The position of the calling script comes first, then the function.
        EXPECT_EQ(err.rfind("test:", 0), 0u) << c.what << ": " << err;
    }
    // None of the failed calls may leave a value behind on the Lua stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

// The object starts at 100, so Add(1) gives 101 and a second Add through the base class table
// gives 102. That shows both calls reach the same C++ object.
TEST_F(BinderTest, InheritanceAcceptsDerivedObjectsAndReachesBaseMembers) {
    Run("s = SpecialCounter.New()");
    EXPECT_EQ(Num("s:Add(1)"), 101);
    EXPECT_EQ(Num("s.value"), 101);
    EXPECT_EQ(Num("s:Bonus()"), 7);
    EXPECT_EQ(Num("Counter.Add(s, 1)"), 102);
    EXPECT_TRUE(Bool("Counter.New(1).Bonus == nil"));
    // getmetatable on an object returns its class table, so scripts can compare it with the class
    // to learn the exact type.
    EXPECT_TRUE(Bool("getmetatable(s) == SpecialCounter"));
    EXPECT_EQ(Num("SpecialCounter.Twice(2)"), 4) << "statics are inherited";
    EXPECT_EQ(Str("SpecialCounter.Mode.Slow"), "2");

    // Engine objects: the most derived registered class is used.
    SceneNode* n = SceneNode::Create("WithWidget");
    n->AddComponent<Widget>();
    Run("w = Engine.SceneNode.Find('WithWidget'):GetComponent('Widget')");
    EXPECT_TRUE(Bool("getmetatable(w) == Widget"));
    // size starts at 1, so growing by 2 returns 3.
    EXPECT_EQ(Num("w:Grow(2)"), 3);
    EXPECT_EQ(Str("w.node.name"), "WithWidget");
    EXPECT_TRUE(Bool("w.enabled"));
    // Both are engine objects, but a Widget is no SceneNode; the message must name the actual
    // class, not a shared base.
    std::string err = ErrorOf("Engine.SceneNode.Find('WithWidget'):SetParent(w)");
    EXPECT_NE(err.find("bad argument #2 (SceneNode expected, got Widget)"), std::string::npos) << err;
}

TEST_F(BinderTest, EnumsAreTablesOfNumbers) {
    EXPECT_TRUE(Bool("UnpackMode.Release == 1"));
    EXPECT_TRUE(Bool("UnpackMode.Debug == 2"));
    EXPECT_TRUE(Bool("type(UnpackMode) == 'table'"));
    // Lua passes the number 1, the binder turns it into Mode::Fast, and Slow comes back as the
    // number 2.
    EXPECT_EQ(Num("Counter.New(0):Flip(Counter.Mode.Fast)"), 2);
    EXPECT_TRUE(Bool("Engine.SleepTimeout.NeverSleep == -1"));
}

TEST_F(BinderTest, StringsBytesAndLists) {
    Run("c = Counter.New(0)");
    // The doubled backslash leaves the escape for Lua to decode. A real zero in the C++ literal
    // would end the chunk text early. The result holds a, zero and b: three bytes.
    EXPECT_EQ(Num("#c:Echo('a\\0b')"), 3) << "byte strings keep embedded zeros";
    EXPECT_EQ(Num("c:Sum({1, 2, 3})"), 6);
    // An empty table is a valid empty list; the summing loop doesn't run and the result is 0.
    EXPECT_EQ(Num("c:Sum({})"), 0);
    EXPECT_EQ(Str("c:Words()[1] .. c:Words()[2]"), "onetwo");
    EXPECT_EQ(Num("#c:Words()"), 2);
}

// The Counter keeps a running total: 1 + 4 = 5, then + 2 = 7, then - 2 = 5. The last step shows
// truncation towards zero, since rounding down would subtract 3 and give 4.
TEST_F(BinderTest, NumbersAndStringsConvertAsInLuasOwnLibraries) {
    Run("c = Counter.New(1)");
    EXPECT_EQ(Num("c:Add('4')"), 5) << "a numeric string is a number";
    EXPECT_EQ(Str("c:Echo(12)"), "12") << "a number is a string";
    EXPECT_EQ(Num("c:Add(2.9)"), 7) << "the fraction is dropped";
    EXPECT_EQ(Num("c:Add(-2.9)"), 5);
    // Add accepts '4' as a number, but with several overloads the string one must be chosen, or
    // numeric text would change which function runs.
    EXPECT_EQ(Str("c:Pick('4')"), "string") << "overloads go by the exact Lua type";
}

TEST_F(BinderTest, SameEngineObjectGivesTheSameUserdata) {
    SceneNode::Create("Hero");
    // rawequal bypasses any __eq metamethod, so this proves one shared userdata rather than two
    // that merely compare equal. Scripts can therefore use engine objects as table keys.
    EXPECT_TRUE(Bool("rawequal(Engine.SceneNode.Find('Hero'), Engine.SceneNode.Find('Hero'))"));
    SceneNode* child = SceneNode::Create("Child", SceneNode::Find("Hero"));
    (void)child;
    EXPECT_TRUE(Bool("Engine.SceneNode.Find('Hero'):GetChild(0).parent == Engine.SceneNode.Find('Hero')"));
    EXPECT_TRUE(Bool("Engine.SceneNode.Find('Hero') ~= Engine.SceneNode.Find('Child')"));
}

TEST_F(BinderTest, OwnedObjectsAreFreedByTheCollector) {
    // Clears leftovers first; otherwise a Counter from earlier garbage could be freed later and
    // upset the comparison with before.
    lua->CollectGarbage();
    int before = Counter::alive;
    Run("local list = {} for i = 1, 50 do list[i] = Counter.New(i) end list = nil");
    // The 50 objects are unreachable by now but still counted, because nothing has collected them
    // yet. The full collection below must bring the count back.
    EXPECT_EQ(Counter::alive, before + 50);
    lua->CollectGarbage();
    EXPECT_EQ(Counter::alive, before);
}

TEST_F(BinderTest, SharedOwnershipOutlivesTheUserdata) {
    lua->CollectGarbage();
    int before = Counter::alive;
    // The local goes out of scope with the chunk, so after the collection g_kept holds the last
    // reference.
    Run("local c = Counter.New(77); Counter.Keep(c)");
    lua->CollectGarbage();
    ASSERT_TRUE(g_kept);
    EXPECT_EQ(g_kept->value, 77);
    // One Counter survives the collection, and releasing the C++ pointer frees it at once with no
    // help from Lua.
    EXPECT_EQ(Counter::alive, before + 1);
    g_kept.reset();
    EXPECT_EQ(Counter::alive, before);
}

// IsNull is true for nil and for a userdata whose engine object was destroyed. It is false for a
// live node and for an object that isn't an engine object.
TEST_F(BinderTest, NullChecksAndObjectDestroy) {
    SceneNode::Create("Temp");
    Run("t = Engine.SceneNode.Find('Temp')");
    EXPECT_FALSE(Bool("IsNull(t)"));
    EXPECT_TRUE(Bool("IsNull(nil)"));
    EXPECT_FALSE(Bool("IsNull(Counter.New(1))"));
    Run("Engine.Object.Destroy(t)");  // outside a frame: at once
    EXPECT_TRUE(Bool("IsNull(t)"));
    EXPECT_TRUE(Bool("Engine.Object.IsNull(t)"));
    // Converting a destroyed object to a string gives a text instead of raising an error, so
    // scripts can still log it.
    EXPECT_EQ(Str("t"), "SceneNode: destroyed");
    // ErrorOf returns an empty string when the chunk raises nothing.
    EXPECT_EQ(ErrorOf("Engine.Object.Destroy(t)"), "") << "destroying twice is harmless";
    EXPECT_EQ(SceneNode::Find("Temp"), nullptr);
}

TEST_F(BinderTest, AUserdataCannotBeTamperedWith) {
    Run("c = Counter.New(1)");
    EXPECT_TRUE(Bool("getmetatable(c) == Counter"));
    // The real metatable stays hidden; calling the finalizer by hand is not
    // reachable, and a foreign userdata is refused.
    EXPECT_NE(ErrorOf("Counter.Add(io.stdout, 1)").find("Counter expected, got userdata"), std::string::npos);
    // newproxy() without an argument makes a userdata with no metatable, while io.stdout has one
    // of its own. The type check has to cope with both.
    EXPECT_NE(ErrorOf("Counter.Add(newproxy(), 1)").find("Counter expected, got userdata"), std::string::npos);
}


// ------------------------------------------------------------ what is recorded

struct Gadget : Component {
    // The same name serves for Preload, for the class registration and for the GetComponent lookup
    // in the test below.
    const char* TypeName() const override { return "Gadget"; }
    int charge = 3;
};

// These count how often the registration functions run. They outlive a test, so each test using
// one sets it to zero first.
int g_gadgetRegistrations = 0;
int g_brokenRegistrations = 0;

// Has the signature Preload expects: it receives the bare state and finds its own way to the Kit
// module.
void RegisterGadget(lua_State* L) {
    ++g_gadgetRegistrations;
    Module::Global(L).Sub("Kit").Class<Gadget, Component>("Gadget").Field<&Gadget::charge>("charge");
}
void RegisterBroken(lua_State*) {
    // Counted before the throw, so a failed attempt shows up as well.
    ++g_brokenRegistrations;
    throw std::runtime_error("no such facility");
}

// Returns the first named record that matches, or nullptr if the class hasn't been registered. The
// pointer refers to the entry in the recorded list, not to a copy.
const ClassRecord* RecordNamed(lua_State* L, const std::string& name) {
    for (const ClassRecord& c : Surface(L).classes)
        if (c.named && c.name == name) return &c;
    return nullptr;
}

TEST_F(BinderTest, RegistrationIsRecordedWithTheSignaturesOfTheBoundFunctions) {
    const SurfaceInfo& s = Surface(L);
    const ClassRecord* counter = RecordNamed(L, "Counter");
    ASSERT_NE(counter, nullptr);
    EXPECT_TRUE(counter->module.empty());
    EXPECT_EQ(s.ClassName(RecordNamed(L, "SpecialCounter")->parent), "Counter");
    // Name alone isn't enough: a writable property such as value is recorded once as Getter and
    // once as Setter.
    auto member = [&](const std::string& name, MemberRole role) -> const MemberInfo* {
        for (const MemberInfo& m : counter->members)
            if (m.name == name && m.role == role) return &m;
        return nullptr;
    };
    const MemberInfo* pick = member("Pick", MemberRole::Method);
    ASSERT_NE(pick, nullptr);
    // An ASSERT, since the lines below index into the list and would read past its end if it were
    // shorter.
    ASSERT_EQ(pick->overloads.size(), 5u);
    // self is left out of the recorded signature, so a1 is the first value a script passes after
    // the colon.
    EXPECT_EQ(detail::FunctionTypeText(s, pick->overloads[0]), "fun(a1: integer): string");
    EXPECT_EQ(detail::FunctionTypeText(s, pick->overloads[3]), "fun(a1: Counter): string");
    EXPECT_EQ(detail::FunctionTypeText(s, pick->overloads[4]), "fun(a1?: integer, a2?: integer, a3?: integer): string");
    EXPECT_EQ(detail::FunctionTypeText(s, member("Sum", MemberRole::Method)->overloads[0]), "fun(a1: integer[]): integer");
    EXPECT_EQ(detail::FunctionTypeText(s, member("Length", MemberRole::Static)->overloads[0]), "fun(a1: Vector3): number");
    // The Constructor<int> registration shows up as a static function New that returns the class.
    EXPECT_EQ(detail::FunctionTypeText(s, member("New", MemberRole::Static)->overloads[0]), "fun(a1: integer): Counter");
    ASSERT_NE(member("value", MemberRole::Setter), nullptr);
    EXPECT_EQ(member("doubled", MemberRole::Setter), nullptr);
    // A recorded result is a callable that takes the surface and yields the type's text, hence the
    // extra (s).
    EXPECT_EQ(member("doubled", MemberRole::Getter)->overloads[0].results[0](s), "integer");
    ASSERT_EQ(counter->constants.size(), 1u);
    // Mode was registered on the class, so its module path is Counter; UnpackMode was registered
    // on the global table and has an empty path.
    bool modeEnum = false, unpackEnum = false;
    for (const EnumInfo& e : s.enums) {
        modeEnum = modeEnum || (e.name == "Mode" && e.module == std::vector<std::string>{"Counter"});
        unpackEnum = unpackEnum || (e.name == "UnpackMode" && e.module.empty() && e.values.size() == 2);
    }
    EXPECT_TRUE(modeEnum);
    EXPECT_TRUE(unpackEnum);
    // Callback types keep what their function receives.
    lua->Global().CallbackType<bool(int, const std::string&)>("Probe");
    ASSERT_FALSE(s.callbacks.empty());
    ASSERT_TRUE(s.callbacks.back().signature.has_value());
    EXPECT_EQ(detail::FunctionTypeText(s, *s.callbacks.back().signature), "fun(a1: integer, a2: string): boolean");
}

TEST_F(BinderTest, APreloadedClassIsRegisteredOnFirstReadOrFirstObject) {
    g_gadgetRegistrations = 0;
    lua->Global().Sub("Kit").Preload("Gadget", &RegisterGadget);
    EXPECT_EQ(RecordNamed(L, "Gadget"), nullptr);
    // rawget doesn't trigger __index, so looking this way must neither find the class nor cause
    // its registration.
    EXPECT_EQ(Str("rawget(Kit, 'Gadget')"), "nil");
    EXPECT_EQ(Str("Kit.Other"), "nil");  // other names read as before
    EXPECT_EQ(g_gadgetRegistrations, 0);
    // The first object of the class registers it: it arrives as a Gadget.
    SceneNode* n = SceneNode::Create("Box");
    n->AddComponent<Gadget>();
    Run("g = Engine.SceneNode.Find('Box'):GetComponent('Gadget')");
    EXPECT_EQ(g_gadgetRegistrations, 1);
    // This read of Kit.Gadget comes after the object has already registered the class, so it must
    // find that same table and leave the counter at 1.
    EXPECT_TRUE(Bool("getmetatable(g) == Kit.Gadget"));
    EXPECT_EQ(Num("g.charge"), 3);
    EXPECT_EQ(g_gadgetRegistrations, 1);
    ASSERT_NE(RecordNamed(L, "Gadget"), nullptr);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(BinderTest, APreloadRunsOnceAndAFailingOneIsLogged) {
    g_brokenRegistrations = 0;
    Module kit = lua->Global().Sub("Kit");
    kit.Preload("Broken", &RegisterBroken);
    // A second preload under a pending name is a programming error, reported to the C++ caller as
    // logic_error.
    EXPECT_THROW(kit.Preload("Broken", &RegisterBroken), std::logic_error);
    EXPECT_EQ(Str("Kit.Broken"), "nil");
    // The second read must not try again: the counter stays at 1, and the script sees nil both
    // times rather than an error.
    EXPECT_EQ(Str("Kit.Broken"), "nil");
    EXPECT_EQ(g_brokenRegistrations, 1);
    EXPECT_TRUE(Logged(LogLevel::Error, "preload of Broken: no such facility"));
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
}  // namespace gs::lua::test
