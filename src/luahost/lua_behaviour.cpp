/*
 * Binds scene components to Lua tables and turns engine callbacks into Lua calls. Awake loads the
 * module, picks the table, copies the edited values into it and calls the script's own Awake.
 * Later callbacks go through CallFunc to Call, which does nothing while no table is bound.
 * CButtonSprite has no table of its own and calls the component its handle points to. The
 * registration at the end names the fields the scene registry knows; Awake reads them, so they
 * must be set before it runs.
 */
#include "luahost/lua_behaviour.h"

#include <stdexcept>

#include "luahost/lua_manager.h"
#include "platform/physics2d/collider2d.h"
#include "platform/render/sprite_renderer.h"
#include "platform/scene/component_registry.h"
#include "platform/core/profile_zone.h"

namespace gs {

namespace {

// A Lua array of strings or numbers.
template <class T>
lua::Pusher ArrayPusher(std::vector<T> values) {
    // The closure owns the values, so the table can be built after the caller's vector is gone.
    return [values = std::move(values)](lua_State* L) {
        lua_createtable(L, static_cast<int>(values.size()), 0);
        for (size_t i = 0; i < values.size(); ++i) {
            if constexpr (std::is_same_v<T, std::string>)
                lua_pushlstring(L, values[i].data(), values[i].size());
            else
                lua_pushnumber(L, values[i]);
            // Lua arrays start at 1, so values[0] goes to index 1. An empty vector gives an empty
            // table.
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
    };
}

// t[name] the way Lua code reads it (instance tables find their methods
// through the class set as __index), protected: a failing __index is an
// error for the caller. An absent field or a non-function gives nullopt.
int GetFieldProtected(lua_State* L) {
    lua_gettable(L, 1);  // stack: table, key
    return 1;
}

// Leaves the Lua stack at the height it had on entry, also when it throws.
std::optional<lua::LuaFunctionRef> FindFunction(const lua::LuaTableRef& table, const std::string& name) {
    lua_State* L = table.state();
    if (!L) return std::nullopt;
    int top = lua_gettop(L);
    lua_pushcfunction(L, GetFieldProtected);
    table.Push(L);
    lua_pushlstring(L, name.data(), name.size());
    if (lua_pcall(L, 2, 1, 0) != 0) {
        // Copied into a std::string before settop, because Lua may free the message once it is off
        // the stack.
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error in __index";
        lua_settop(L, top);
        throw std::runtime_error(name + ": " + message);
    }
    std::optional<lua::LuaFunctionRef> fn;
    if (lua_type(L, -1) == LUA_TFUNCTION) fn = lua::LuaFunctionRef(L, -1);
    lua_settop(L, top);
    return fn;
}

}  // namespace

// Running it again requires the module again and, in instance mode, replaces the table with a new
// instance. With an empty path it returns early and leaves the current binding alone.
void CLuaTableBehaviour::Awake() {
    if (m_strLuaPathFileName.empty()) return;  // unbound
    size_t slash = m_strLuaPathFileName.rfind('/');
    // "ui/Panel" gives "Panel"; a path without a slash is used whole. Any value set in
    // m_strLuaFileName before is overwritten.
    m_strLuaFileName = slash == std::string::npos ? m_strLuaPathFileName : m_strLuaPathFileName.substr(slash + 1);
    LuaManager* manager = LuaManager::GetInstance();
    manager->LuaRequire(m_strLuaPathFileName);
    std::optional<lua::LuaTableRef> table = manager->GetLuaTable(m_strLuaFileName);
    // Drops the old binding first, so the check below judges this attempt and a failed rebind does
    // not keep the earlier table.
    m_luaTable.reset();
    if (m_IsStatic) {
        m_luaTable = table;
    } else if (table) {
        if (std::optional<lua::LuaFunctionRef> ctor = FindFunction(*table, "New")) {
            // New receives the class table as its argument, as Class:New() would pass it. Only the
            // first result counts, and only if it is a table.
            std::vector<lua::LuaValue> made = ctor->Call({lua::LuaValue(lua::LuaRef(*table))});
            if (!made.empty())
                if (auto* inst = std::get_if<lua::LuaRef>(&made[0]); inst && inst->type() == LUA_TTABLE)
                    m_luaTable = lua::LuaTableRef(*inst);
        }
    }
    if (!m_luaTable)
        throw std::runtime_error("CLuaTableBehaviour: " + m_strLuaPathFileName + " gives no table " +
                                 (m_IsStatic ? m_strLuaFileName : m_strLuaFileName + " (or it has no New)"));
    // Injection: arrays in this order, entries in array order; a later name wins.
    const lua::LuaTableRef& t = *m_luaTable;
    // Done before the script's Awake, which can therefore read the values. In static mode they go
    // into the module's shared table, so components bound to the same module overwrite each
    // other's names.
    for (auto& p : sceneItemParams) t.Set(p.name, lua::LuaValue(Handle<Object>(p.value.Get())));
    for (auto& p : floatParams) t.Set(p.name, lua::LuaValue(static_cast<double>(p.value)));
    for (auto& p : stringParams) t.Set(p.name, lua::LuaValue(p.value));
    for (auto& p : arrayStringParams) t.Set(p.name, lua::LuaValue(ArrayPusher(p.value)));
    for (auto& p : arrayFloatParams) t.Set(p.name, lua::LuaValue(ArrayPusher(p.value)));
    Call("Awake", {lua::LuaValue(Handle<Object>(node()))});
}

// Instance functions get the table as first argument, static ones do not: calling "Hit" with 3
// runs Hit(self, 3) on an instance, but "Panel.Hit" with just 3 through the manager in static
// mode.
void CLuaTableBehaviour::Call(const std::string& name, const std::vector<lua::LuaValue>& extra) {
    if (!m_luaTable || !m_luaTable->IsValid()) return;
    GS_ZONE_NAMED(zone, "Lua call");
    // The label is joined only while the zone is active, to spare the string work on ordinary
    // calls.
    if (zone.active()) zone.Arg("function", m_strLuaFileName + "." + name);
    if (m_IsStatic) {
        LuaManager::GetInstance()->CallFunction(m_strLuaFileName + "." + name, extra);
        return;
    }
    std::optional<lua::LuaFunctionRef> fn = FindFunction(*m_luaTable, name);
    if (!fn) return;  // absent: skipped
    std::vector<lua::LuaValue> args;
    args.reserve(extra.size() + 1);
    args.emplace_back(lua::LuaRef(*m_luaTable));
    args.insert(args.end(), extra.begin(), extra.end());
    fn->Call(args);
}

void CLuaTableBehaviour::CallFunc(const std::string& strFuncName) { Call(strFuncName, {}); }

void CLuaTableBehaviour::CallFunc(const std::string& strFuncName, const lua::LuaValue& param) {
    Call(strFuncName, {param});
}

// Shared by enter and exit. The null tests must stay ahead of the tag comparison, which reads
// other's node.
void CLuaTableEntityBehaviour::Forward(const char* name, Collider2D* other) {
    if (!m_IsTrigger || !other || !other->node()) return;
    if (other->node()->tag() == node()->tag()) return;  // same side: nothing
    CallFunc(name, lua::LuaValue(Handle<Object>(other)));
}

void CLuaTableEntityBehaviour::OnTriggerEnter2D(Collider2D* other) { Forward("OnTriggerEnter2D", other); }
void CLuaTableEntityBehaviour::OnTriggerExit2D(Collider2D* other) { Forward("OnTriggerExit2D", other); }

void CEffect::Awake() {
    // Travels as an ordinary float parameter, so it is in the table before the script's Awake
    // runs. Being last, it wins over an edited float of the same name.
    floatParams.push_back({"m_fEndDestroy", m_fEndDestroy});
    CLuaTableBehaviour::Awake();
}

void CEffect::OnTriggerEvent(const AnimationEvent& e) {
    // The script gets its own shared copy, which stays valid after e is gone.
    CallFunc("OnTriggerEvent", lua::LuaValue(lua::MakePusher(std::make_shared<AnimationEvent>(e))));
}

// Returns true only for the one name it forwards. A message without an event reaches the script as
// a default AnimationEvent.
bool CEffect::OnMessage(const std::string& method, const AnimationEvent* event) {
    if (method != "OnTriggerEvent") return false;
    OnTriggerEvent(event ? *event : AnimationEvent{});
    return true;
}

// Unlike Call on an unbound component, a missing target is an error here, and the text names the
// event that hit it.
CLuaTableBehaviour& CButtonSprite::Target(const char* event) {
    CLuaTableBehaviour* t = luatable.Get();
    if (!t) throw std::runtime_error(std::string("CButtonSprite.") + event + ": luatable is not set");
    return *t;
}

void CButtonSprite::Tint(const Color& c) {
    // Without a SpriteRenderer the colour step is skipped and the press still reaches the script.
    if (auto* r = node()->GetComponent<SpriteRenderer>()) r->color = c;
}

void CButtonSprite::OnMouseDown() {
    // Tinted before Target, which may throw, so the colour changes even when no table is set.
    Tint(downColor);
    Target("OnMouseDown").CallFunc("OnMouseDown");
}

void CButtonSprite::OnMouseUp() {
    Tint(normalColor);
    Target("OnMouseUp").CallFunc("OnMouseUp");
}

void CButtonSprite::OnMouseDrag() { Target("OnMouseDrag").CallFunc("OnMouseDrag"); }

namespace {
template <class T>
void BehaviourFields(scene::ComponentRegistry::Builder<T>& b) {
    // Each component type is registered with its own builder, so the shared fields are listed
    // again for every subclass. m_strLuaFileName is left out because Awake derives it from the
    // path.
    b.Field("sceneItemParams", &T::sceneItemParams)
        .Field("floatParams", &T::floatParams)
        .Field("stringParams", &T::stringParams)
        .Field("arrayStringParams", &T::arrayStringParams)
        .Field("arrayFloatParams", &T::arrayFloatParams)
        .Field("m_strLuaPathFileName", &T::m_strLuaPathFileName)
        .Field("m_IsStatic", &T::m_IsStatic);
}
}  // namespace

void RegisterLuaBehaviourComponents() {
    auto& reg = scene::ComponentRegistry::Instance();
    auto base = reg.Register<CLuaTableBehaviour>("CLuaTableBehaviour");
    BehaviourFields(base);
    auto entity = reg.Register<CLuaTableEntityBehaviour>("CLuaTableEntityBehaviour");
    BehaviourFields(entity);
    entity.Field("m_IsTrigger", &CLuaTableEntityBehaviour::m_IsTrigger);
    auto effect = reg.Register<CEffect>("CEffect");
    BehaviourFields(effect);
    effect.Field("m_fEndDestroy", &CEffect::m_fEndDestroy);
    auto ui = reg.Register<CUIBase>("CUIBase");
    BehaviourFields(ui);
    ui.Field("m_bAsyncLoad", &CUIBase::m_bAsyncLoad).Field("m_currentUIViewParentName", &CUIBase::m_currentUIViewParentName);
    reg.Register<CButtonSprite>("CButtonSprite")
        .Field("luatable", &CButtonSprite::luatable)
        .Field("normalColor", &CButtonSprite::normalColor)
        .Field("downColor", &CButtonSprite::downColor);
}

}  // namespace gs
