/*
 * Keeps Lua values alive for C++ through registry references and converts between LuaValue and
 * stack slots. Copies of a LuaRef share one Cell, whose destructor frees the registry slot.
 * Pushing and reading check IsValid first, so a handle that outlives its state reads as empty.
 * Table access and function calls build on Push, with PushLuaValue carrying values into Lua and
 * ToLuaValue bringing them back.
 */
#include "platform/lua/lua_ref.h"

#include "platform/core/dispatcher.h"
#include "platform/lua/lua_error.h"
#include "platform/lua/stack_guard.h"
#include "platform/lua/state_context.h"

namespace gs::lua {

struct LuaRef::Cell {
    std::shared_ptr<StateShared> state;
    int ref = LUA_NOREF;
    ~Cell() {
        // LUA_NOREF and LUA_REFNIL occupy no registry slot, so there is nothing to free.
        if (ref == LUA_NOREF || ref == LUA_REFNIL || !state) return;
        if (state->Usable()) {
            luaL_unref(state->L, LUA_REGISTRYINDEX, ref);
            return;
        }
        if (!state->L) return;  // closed: the registry is gone
        // Another thread: the state's thread releases it.
        MainThreadDispatcher::Instance().Post([st = state, r = ref] {
            // The state may be closed before this job runs, so Usable is asked again; the captured
            // shared_ptr keeps the StateShared itself alive until then.
            if (st->Usable()) luaL_unref(st->L, LUA_REGISTRYINDEX, r);
        });
    }
};

LuaRef::LuaRef(lua_State* L, int idx) {
    detail::StateContext* ctx = detail::Context(L);
    if (!ctx) return;
    auto cell = std::make_shared<Cell>();
    cell->state = ctx->shared;
    // luaL_ref pops what it references, so it gets a copy and the caller's stack is left as it
    // was. A nil yields LUA_REFNIL, which IsValid treats as invalid.
    lua_pushvalue(L, idx);
    cell->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    m_cell = std::move(cell);
}

bool LuaRef::IsValid() const { return m_cell && m_cell->state->Usable() && m_cell->ref != LUA_REFNIL; }

lua_State* LuaRef::state() const { return IsValid() ? m_cell->state->L : nullptr; }

StateShared* LuaRef::shared() const { return m_cell ? m_cell->state.get() : nullptr; }

int LuaRef::type() const {
    if (!IsValid()) return LUA_TNONE;
    lua_State* L = m_cell->state->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_cell->ref);
    int t = lua_type(L, -1);
    lua_pop(L, 1);
    return t;
}

// Pushes exactly one value in either case, so callers can pop one without looking at the result. L
// must share the registry of the referenced state.
bool LuaRef::Push(lua_State* L) const {
    if (!IsValid()) {
        lua_pushnil(L);
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_cell->ref);
    return true;
}

LuaValue LuaTableRef::Get(const std::string& key) const {
    lua_State* L = state();
    if (!L) return {};
    GS_LUA_STACK_CHECK(L, 0);
    Push(L);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return {};
    }
    // The key is one raw field name, not a path: "a.b" looks up a single field with a dot in it.
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, -2);
    LuaValue v = detail::ToLuaValue(L, -1);
    lua_pop(L, 2);
    return v;
}

void LuaTableRef::Set(const std::string& key, const LuaValue& value) const {
    lua_State* L = state();
    if (!L) return;
    GS_LUA_STACK_CHECK(L, 0);
    Push(L);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushlstring(L, key.data(), key.size());
    detail::PushLuaValue(L, value);
    // A nil value removes the field, as in any Lua table.
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

namespace detail {

void PushLuaValue(lua_State* L, const LuaValue& v) {
    // The case numbers are the positions of the alternatives in LuaValue; reordering the variant
    // means renumbering here.
    switch (v.index()) {
        case 0: lua_pushnil(L); break;
        case 1: lua_pushboolean(L, std::get<bool>(v)); break;
        case 2: lua_pushnumber(L, std::get<double>(v)); break;
        case 3: {
            const std::string& s = std::get<std::string>(v);
            lua_pushlstring(L, s.data(), s.size());
            break;
        }
        case 4: PushObject(L, std::get<Handle<Object>>(v).Get(), &kClass<Object>); break;
        case 5: std::get<LuaRef>(v).Push(L); break;
        case 6: {
            int top = lua_gettop(L);
            const Pusher& p = std::get<Pusher>(v);
            if (p) p(L);
            // An empty Pusher ends up as nil, and one that pushes three values keeps only the
            // first, so argument counts stay right.
            lua_settop(L, top + 1);  // exactly one value
            break;
        }
    }
}

LuaValue ToLuaValue(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TNONE:
        case LUA_TNIL: return std::monostate{};
        case LUA_TBOOLEAN: return lua_toboolean(L, idx) != 0;
        case LUA_TNUMBER: return static_cast<double>(lua_tonumber(L, idx));
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            return std::string(s, n);
        }
        case LUA_TUSERDATA:
            if (Box* b = ToBox(L, idx); b && b->cls->isObject) {
                // A destroyed engine object reads as nil instead of a handle to nothing.
                if (!b->Alive()) return std::monostate{};
                return Handle<Object>(b->cell->object);
            }
            return LuaRef(L, idx);
        default: return LuaRef(L, idx);
    }
}

}  // namespace detail

std::vector<LuaValue> LuaFunctionRef::Call(const std::vector<LuaValue>& args) const {
    lua_State* L = state();
    if (!L) throw LuaError("LuaFunctionRef.Call: the Lua state is closed", "");
    detail::CallDepth depth(*shared());
    if (!depth.ok()) throw LuaError(detail::kStackOverflow, "");
    int base = lua_gettop(L);
    detail::PushTraceback(L);
    Push(L);
    for (const LuaValue& a : args) detail::PushLuaValue(L, a);
    if (lua_pcall(L, static_cast<int>(args.size()), LUA_MULTRET, base + 1) != 0) {
        // The text is copied out before settop, since a popped string may be collected.
        std::string full = detail::SafeToString(L, -1);
        lua_settop(L, base);
        std::string msg, tb;
        detail::SplitTraceback(full, msg, tb);
        throw LuaError(msg, tb);
    }
    std::vector<LuaValue> out;
    int top = lua_gettop(L);
    // Results start at base + 2, above the handler. With base 0 and two results, top is 3, so room
    // for 2 is reserved and slots 2 and 3 are read.
    out.reserve(top - base - 1);
    for (int i = base + 2; i <= top; ++i) out.push_back(detail::ToLuaValue(L, i));
    lua_settop(L, base);
    return out;
}

}  // namespace gs::lua
