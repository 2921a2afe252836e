// The base script: value types, their crossing into C++ and back, events.
#include <unistd.h>

#include "lua_fixture.h"

namespace gs::lua::test {
namespace {

// Gives Lua a set of C++ functions that take a value type and return a changed one, so one call
// crosses the boundary both ways: the argument is read out of a Lua table and the result becomes a
// new one. The tests call them by their global names.
class LuabaseTest : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        // The changes show up a lost or swapped field: the two reversals move each field to
        // another place, and GrowRect adds to the position but doubles the size. NativeEuler takes
        // plain numbers, so the engine's own quaternion can be set beside the script's.
        lua->Global()
            .Function<[](Vector2 v) { return v * 2.0f; }>("Double2")
            .Function<[](Vector3 v) { return v * 2.0f; }>("Double3")
            .Function<[](Vector4 v) { return Vector4(v.w, v.z, v.y, v.x); }>("Reverse4")
            .Function<[](Color c) { return Color(c.a, c.b, c.g, c.r); }>("ReverseColor")
            .Function<[](Quaternion q) { return q * Quaternion::Euler(0, 90, 0); }>("Turn")
            .Function<[](Rect r) { return Rect(r.x + 1, r.y + 1, r.width * 2, r.height * 2); }>("GrowRect")
            .Function<[](float x, float y, float z) { return Quaternion::Euler(x, y, z); }>("NativeEuler");
    }
};

TEST_F(LuabaseTest, ValueTypesRoundTripThroughCpp) {
    EXPECT_EQ(Str("Double2(Vector2.New(1, 2))"), "(2.00, 4.00)");
    EXPECT_EQ(Str("Double3(Vector3.New(1, 2, 3))"), "(2.00, 4.00, 6.00)");
    // A result must have the base script's own table as its metatable. With a bare table the
    // fields would print right, but the addition in the next check would raise an error.
    EXPECT_TRUE(Bool("getmetatable(Double3(Vector3.one)) == Vector3"));
    EXPECT_TRUE(Bool("Double3(Vector3.one) + Vector3.one == Vector3.New(3, 3, 3)"))
        << "results carry the base script's operators";
    EXPECT_EQ(Str("Reverse4(Vector4.New(1, 2, 3, 4))"), "(4.00, 3.00, 2.00, 1.00)");
    EXPECT_EQ(Str("ReverseColor(Color.New(0.25, 0.5, 0.75, 1))"), "RGBA(1.000, 0.750, 0.500, 0.250)");
    // The position goes from (1, 2) to (2, 3) and the size from (3, 4) to (6, 8), four different
    // numbers, so no two fields can trade places unseen.
    EXPECT_EQ(Str("GrowRect(Rect.New(1, 2, 3, 4))"), "(x:2.00, y:3.00, width:6.00, height:8.00)");
    EXPECT_TRUE(Bool("Turn(Quaternion.identity) == Quaternion.Euler(0, 90, 0)"));
    // Any table with the fields is accepted.
    EXPECT_EQ(Str("Double3({ x = 1, y = 1, z = 1 })"), "(2.00, 2.00, 2.00)");
    // Every value pushed by the conversions and the helpers has been popped again; one left behind
    // by a call would add up over a long run.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuabaseTest, EulerMatchesTheEngine) {
    // The C++ side is single precision: compare by the dot product.
    Run("function Same(a, b) return math.abs(Quaternion.Dot(a, b)) > 1 - 1e-6 end");
    for (const char* angles : {"10, 20, 30", "90, 0, 0", "0, 0, 45", "-30, 200, 5"}) {
        std::string a(angles);
        EXPECT_TRUE(Bool("Same(Quaternion.Euler(" + a + "), NativeEuler(" + a + "))")) << a;
        // Out to angles and back again. The angles that come out need not be those that went in
        // (-30, 200, 5 has a negative one and one past 180), so the rotations are compared and not
        // the numbers.
        EXPECT_TRUE(Bool("Same(Quaternion.Euler(Quaternion.Euler(" + a + "):ToEulerAngles()), NativeEuler(" + a + "))"))
            << a;
    }
    // Fixes the sense of the turn: a positive angle about y takes forward to right, not to left.
    EXPECT_TRUE(Bool("(Quaternion.Euler(0, 90, 0) * Vector3.forward) == Vector3.right"));
}

TEST_F(LuabaseTest, VectorArithmeticAndHelpers) {
    EXPECT_EQ(Str("Vector3.New(1, 2, 3) - Vector3.New(1, 1, 1)"), "(0.00, 1.00, 2.00)");
    // With the number on the left Lua still calls the vector's __mul, but the number is then the
    // first operand, so the operator has to take both orders.
    EXPECT_EQ(Str("2 * Vector3.New(1, 2, 3)"), "(2.00, 4.00, 6.00)");
    EXPECT_EQ(Str("Vector3.New(2, 4, 6) / 2"), "(1.00, 2.00, 3.00)");
    EXPECT_EQ(Str("-Vector3.New(1, -2, 3)"), "(-1.00, 2.00, -3.00)");
    EXPECT_EQ(Num("Vector3.Dot(Vector3.New(1, 2, 3), Vector3.New(4, 5, 6))"), 32);
    // The order of the operands fixes the sign: right cross up is +z, and swapping them would give
    // -z.
    EXPECT_EQ(Str("Vector3.Cross(Vector3.right, Vector3.up)"), "(0.00, 0.00, 1.00)");
    EXPECT_EQ(Num("Vector3.New(3, 4, 0):Magnitude()"), 5);
    EXPECT_EQ(Num("Vector3.New(3, 4, 0):Length()"), 5);
    EXPECT_EQ(Str("Vector3.New(0, 5, 0):Normalize()"), "(0.00, 1.00, 0.00)");
    // The zero vector has no direction; it comes back as zero and not as the NaNs that dividing by
    // its length would give.
    EXPECT_EQ(Str("Vector3.zero:Normalize()"), "(0.00, 0.00, 0.00)");
    EXPECT_EQ(Str("Vector3.Lerp(Vector3.zero, Vector3.New(10, 0, 0), 0.25)"), "(2.50, 0.00, 0.00)");
    // The factor is clamped: 2 gives the end point, x = 10, and not x = 20.
    EXPECT_EQ(Str("Vector3.Lerp(Vector3.zero, Vector3.New(10, 0, 0), 2)"), "(10.00, 0.00, 0.00)");
    EXPECT_EQ(Num("Vector3.Distance(Vector3.zero, Vector3.New(0, 3, 4))"), 5);
    EXPECT_NEAR(Num("Vector3.Angle(Vector3.right, Vector3.up)"), 90, 1e-9);
    EXPECT_EQ(Str("Vector2.New(1, 2) + Vector2.New(3, 4)"), "(4.00, 6.00)");
    // In two dimensions the cross product is a plain number: 1 * 1 - 0 * 0 = 1.
    EXPECT_EQ(Num("Vector2.Cross(Vector2.right, Vector2.up)"), 1);
    // Scaling a colour scales its alpha too: red has alpha 1 and ends at 0.5.
    EXPECT_EQ(Str("Color.red * 0.5"), "RGBA(0.500, 0.000, 0.000, 0.500)");
    EXPECT_TRUE(Bool("Rect.New(0, 0, 10, 10):Contains(Vector2.New(5, 5))"));
    // The right edge is outside: a rect from x = 0 with width 10 does not contain x = 10.
    EXPECT_FALSE(Bool("Rect.New(0, 0, 10, 10):Contains(Vector2.New(10, 5))"));
    // Equality has a tolerance: a difference of 1e-9 counts as equal and, in the next check, 0.1
    // does not. Values that have been through single precision in C++ rely on this.
    EXPECT_TRUE(Bool("Vector3.New(1, 2, 3) == Vector3.New(1, 2, 3.000000001)"));
    EXPECT_FALSE(Bool("Vector3.New(1, 2, 3) == Vector3.New(1, 2, 3.1)"));
    // A product of two vectors is ambiguous, so it raises an error, and the message names the
    // function to call for the product by components.
    EXPECT_NE(ErrorOf("return Vector3.one * Vector3.one").find("Vector3.Scale"), std::string::npos);
}

TEST_F(LuabaseTest, ConstantsAreFreshValues) {
    // Changes one constant through a field and another in place through Set. Each read of a
    // constant has to make a new table, or both changes would show in the reads below.
    Run("local z = Vector3.zero; z.x = 5; v = Vector3.up; v:Set(9, 9, 9)");
    EXPECT_EQ(Str("Vector3.zero"), "(0.00, 0.00, 0.00)");
    EXPECT_EQ(Str("Vector3.up"), "(0.00, 1.00, 0.00)");
    // rawequal goes past __eq and compares the tables themselves, so two equal whites still have
    // to be two tables.
    EXPECT_FALSE(Bool("rawequal(Color.white, Color.white)"));
    EXPECT_EQ(Str("Quaternion.identity"), "(0.00000, 0.00000, 0.00000, 1.00000)");
}

TEST_F(LuabaseTest, EventDispatchWithBoundSelf) {
    // The event is fired both ways, by calling it and through Dispatch. A handler added with a
    // table gets that table as its first argument and the event's arguments after it; one added
    // alone gets just the arguments.
    Run(R"(
        e = event('Test')
        obj = { hits = 0 }
        function obj:On(n) self.hits = self.hits + n end
        e:Add(obj.On, obj)
        e:Add(function(n) plain = n end)
        e(2)
        e:Dispatch(3)
    )");
    // Both dispatches reached the bound handler: 2 + 3 = 5. The plain one overwrites its value
    // each time and so ends at 3.
    EXPECT_EQ(Num("obj.hits"), 5);
    EXPECT_EQ(Num("plain"), 3);
    // Remove reports whether it found a handler, so the same call gives true once and then false.
    EXPECT_TRUE(Bool("e:Remove(obj.On, obj)"));
    EXPECT_FALSE(Bool("e:Remove(obj.On, obj)"));
    EXPECT_FALSE(Bool("e:Remove(obj.On)")) << "the bound table is part of the handler's identity";
    Run("e(1)");
    EXPECT_EQ(Num("obj.hits"), 5);
    EXPECT_EQ(Num("e:Count()"), 1);
}

// One rule for changing an event while it is being dispatched. The trace is not reset between the
// two dispatches, so second begins with first: "A B" and then "A B B" means that the second
// dispatch ran B alone.
struct DispatchCase {
    const char* what;
    const char* setup;   // Lua, may use e, log, A, B, C
    const char* first;   // trace after the first dispatch
    const char* second;  // after the second
};

TEST_F(LuabaseTest, AddAndRemoveDuringDispatch) {
    // A removal counts at once, so a later handler that has been removed is skipped ("A C"). An
    // addition waits for the next dispatch ("A B", then "A B A B C"). Both meet in "remove then
    // add again": B's old slot is dead and its new one lies past the end of the running dispatch,
    // so B never runs. In the nested case the inner dispatch finishes first, hence "A A B B".
    const DispatchCase cases[] = {
        {"a handler removes itself", "A = function() log('A') e:Remove(A) end e:Add(A) e:Add(B)", "A B", "A B B"},
        {"a handler removes a later one", "A = function() log('A') e:Remove(B) end e:Add(A) e:Add(B) e:Add(C)",
         "A C", "A C A C"},
        {"a handler removes an earlier one", "C = function() log('C') e:Remove(A) end e:Add(A) e:Add(B) e:Add(C)",
         "A B C", "A B C B C"},
        {"a handler adds one", "A = function() log('A') e:Add(C) end e:Add(A) e:Add(B)", "A B", "A B A B C"},
        {"a handler clears the event", "A = function() log('A') e:Clear() end e:Add(A) e:Add(B)", "A", "A"},
        {"remove then add again", "A = function() log('A') e:Remove(B) e:Add(B) end e:Add(A) e:Add(B)", "A",
         "A A"},
        {"nested dispatch", "A = function() log('A') if not nested then nested = true e() end end e:Add(A) e:Add(B)",
         "A A B B", "A A B B A B"},
        {"an error does not stop the others", "A = function() log('A') error('A failed') end e:Add(A) e:Add(B)",
         "A B", "A B A B"},
    };
    for (const auto& c : cases) {
        // The case's own code comes last, so it can replace one of the three default handlers. A,
        // B and C are globals looked up when a handler runs, so e:Remove(A) inside A finds the
        // replacement. The case before also leaves nested set, hence the reset.
        Run(std::string(R"(
            e = event('Case'); nested = nil
            trace = {}
            function log(s) trace[#trace + 1] = s end
            A = function() log('A') end
            B = function() log('B') end
            C = function() log('C') end
        )") + c.setup);
        Run("e()");
        EXPECT_EQ(Str("table.concat(trace, ' ')"), c.first) << c.what;
        Run("e()");
        EXPECT_EQ(Str("table.concat(trace, ' ')"), c.second) << c.what;
    }
    // The failing handler's error went to the log under the event's name, with its own message.
    EXPECT_TRUE(Logged(LogLevel::Error, "Case: "));
    EXPECT_TRUE(Logged(LogLevel::Error, "A failed"));
}

// One pattern of failing handlers. The text in failing is a Lua table keyed by handler number; the
// list form {true, true, ...} fills keys 1 to 5.
struct HandlerErrorCase {
    const char* what;
    const char* failing;  // handlers (of 1 to 5) that raise
    const char* ran;      // every handler still runs, in order
    int logged;           // error lines
};

// Each handler's error is its own: it is logged with its traceback, and the
// handlers after it run, wherever in the list it is and however many fail.
TEST_F(LuabaseTest, EachHandlersErrorIsIsolated) {
    const HandlerErrorCase cases[] = {
        {"the first fails", "{[1] = true}", "1 2 3 4 5", 1},
        {"one in the middle", "{[3] = true}", "1 2 3 4 5", 1},
        {"the last fails", "{[5] = true}", "1 2 3 4 5", 1},
        {"every other one", "{[1] = true, [3] = true, [5] = true}", "1 2 3 4 5", 3},
        {"all of them", "{true, true, true, true, true}", "1 2 3 4 5", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lua makes a new i for each turn of the loop, so each handler knows its own number. It
        // writes that number before it may fail, so failing handlers are in the trace too. A wrong
        // argument would trip the assert and raise the count of error lines.
        Run(std::string("failing = ") + c.failing + R"(
            e = event('Iso')
            trace = {}
            for i = 1, 5 do
              e:Add(function(x)
                trace[#trace + 1] = tostring(i)
                assert(x == 'arg')
                if failing[i] then error('handler ' .. i .. ' failed') end
              end)
            end
        )");
        // Lines from earlier cases are still in the log; counting starts from here.
        const size_t before = logs.size();
        Run("e('arg')");
        EXPECT_EQ(Str("table.concat(trace, ' ')"), c.ran);
        int lines = 0;
        for (size_t i = before; i < logs.size(); ++i) {
            // rfind with position 0 can match just at the start, so this keeps the lines that
            // begin with the event's name.
            if (logs[i].second.rfind("Iso: ", 0) != 0) continue;
            ++lines;
            EXPECT_NE(logs[i].second.find("stack traceback"), std::string::npos) << logs[i].second;
        }
        EXPECT_EQ(lines, c.logged);
        Run("trace = {} e('arg')");
        EXPECT_EQ(Str("table.concat(trace, ' ')"), c.ran) << "a second dispatch is the same";
    }
}

// The event against a plain list that scans to remove and shifts (the
// simplest form of the rules), on random programs of adds, removes, clears,
// nested dispatches and errors, from the top and from inside handlers: the
// calls, their order and every result are the same.
TEST_F(LuabaseTest, EventsBehaveAsAPlainList) {
    // Plain fixes the rules: Dispatch takes its length at the start, removals inside it mark the
    // entry, and the outermost one drops marked entries at its end. Both events run with the same
    // seed. Handlers draw from the same random sequence, so one call out of place changes
    // everything after it and shows in the log. In objs, false means no bound table, as nil would
    // leave a hole in the list. 0 / 0 is unequal to itself, so a handler bound to it is never
    // found by Remove.
    Run(R"(
        local Plain = {}
        Plain.__index = Plain
        function plain(name) return setmetatable({list = {}, depth = 0, dirty = false}, Plain) end
        function Plain:Add(fn, obj) self.list[#self.list + 1] = {fn = fn, obj = obj} end
        function Plain:Remove(fn, obj)
          for i = 1, #self.list do
            local h = self.list[i]
            if not h.removed and h.fn == fn and h.obj == obj then
              if self.depth > 0 then h.removed = true self.dirty = true else table.remove(self.list, i) end
              return true
            end
          end
          return false
        end
        function Plain:Count()
          local n = 0
          for _, h in ipairs(self.list) do if not h.removed then n = n + 1 end end
          return n
        end
        function Plain:Clear()
          if self.depth > 0 then
            for _, h in ipairs(self.list) do h.removed = true end
            self.dirty = true
          else
            self.list = {}
          end
        end
        function Plain:Dispatch(...)
          local list, n = self.list, #self.list
          self.depth = self.depth + 1
          for i = 1, n do
            local h = list[i]
            if h and not h.removed then
              if h.obj ~= nil then pcall(h.fn, h.obj, ...) else pcall(h.fn, ...) end
            end
          end
          self.depth = self.depth - 1
          if self.depth == 0 and self.dirty then
            local j = 0
            for i = 1, #list do
              local h = list[i]
              list[i] = nil
              if not h.removed then j = j + 1 list[j] = h end
            end
            self.dirty = false
          end
        end
        Plain.__call = Plain.Dispatch

        -- One program on one event: a log of every call and result.
        function program(e, seed, steps)
          math.randomseed(seed)
          local log, depth = {}, 0
          local objs = {false, {}, {}, 0 / 0}
          local fns = {}
          local function pick()
            local o = objs[math.random(#objs)]
            if o == false then o = nil end
            return fns[math.random(#fns)], o
          end
          local op
          for k = 1, 6 do
            fns[k] = function(self, arg)
              local who = self == nil and "-" or (self ~= self and "nan" or tostring(self == objs[2] and 2 or 3))
              log[#log + 1] = k .. who
              if math.random() < 0.45 then op(true) end
              if math.random() < 0.05 then error("boom") end
            end
          end
          op = function(inside)
            local r = math.random()
            if r < 0.4 then
              local fn, o = pick()
              e:Add(fn, o)
            elseif r < 0.75 then
              local fn, o = pick()
              log[#log + 1] = tostring(e:Remove(fn, o))
            elseif r < 0.78 then
              e:Clear()
            elseif r < 0.85 then
              log[#log + 1] = "#" .. e:Count()
            elseif not inside or depth < 2 then
              depth = depth + 1
              e("x")
              depth = depth - 1
              log[#log + 1] = "|"
            end
          end
          for _ = 1, steps do op(false) end
          e()
          log[#log + 1] = "#" .. e:Count()
          return table.concat(log, " ")
        end
        mismatch = nil
        for seed = 1, 300 do
          local want = program(plain(), seed, 60)
          local got = program(event("Program"), seed, 60)
          if got ~= want then mismatch = seed .. "\n" .. got .. "\n" .. want break end
        end
    )");
    // On a difference the string holds the seed and both logs, so the failure message is enough to
    // run the same program again.
    EXPECT_EQ(Str("tostring(mismatch)"), "nil");
}

// Removing in any order, and the same handler added many times, keeps the
// list in order; removed slots are reclaimed without a dispatch.
TEST_F(LuabaseTest, ManyRemovalsKeepTheOrder) {
    // On is one function bound to 2000 tables, so Remove has to tell the entries apart by table.
    // What is left is 3, 6, ... 1998, which makes the k-th call id 3 * k. The slots are read
    // before the first dispatch, so a dispatch cannot have been what cleaned them up. Twice has
    // 1000 identical entries, and each Remove must take just one of them.
    Run(R"(
        e = event('Many')
        objs = {}
        seen = {}
        function On(self) seen[#seen + 1] = self.id end
        for i = 1, 2000 do objs[i] = {id = i} e:Add(On, objs[i]) end
        for i = 1, 2000 do if i % 3 ~= 0 then assert(e:Remove(On, objs[i])) end end
        slots = e.n
        e()
        first = #seen
        order = true
        for k, id in ipairs(seen) do if id ~= 3 * k then order = false end end
        function Twice() twice = (twice or 0) + 1 end
        for _ = 1, 1000 do e:Add(Twice) end
        for _ = 1, 999 do assert(e:Remove(Twice)) end
        twice = 0
        e()
    )");
    EXPECT_TRUE(Bool("order"));
    EXPECT_EQ(Num("first"), 666);
    EXPECT_LT(Num("slots"), 1000) << "removed slots are compacted once they outnumber the live ones";
    EXPECT_EQ(Num("twice"), 1);
    // The 666 bound entries and the one Twice that is left.
    EXPECT_EQ(Num("e:Count()"), 667);
    // No removed slot is left after the last dispatch: the slots in use equal the live handlers.
    EXPECT_EQ(Num("e.n"), 667);
}

TEST_F(LuabaseTest, TheBeatsExist) {
    for (const char* name : {"UpdateBeat", "LateUpdateBeat", "FixedUpdateBeat"})
        EXPECT_TRUE(Bool(std::string("getmetatable(") + name + ") ~= nil and " + name + ".Add ~= nil")) << name;
    // Add checks its argument itself, so the mistake is raised at the line that makes it and not
    // later, when the beat fires.
    EXPECT_NE(ErrorOf("UpdateBeat:Add(5)").find("function expected, got number"), std::string::npos);
}

}  // namespace
}  // namespace gs::lua::test
