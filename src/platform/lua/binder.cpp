/*
 * Builds the Lua side of bound classes and modules. RegisterClass makes a metatable, kept in the
 * registry under the address of the ClassInfo, and a class table that scripts see; AddMember,
 * AddConstant and AddEnumToClass then fill tables that the accessor closures already hold. So a
 * class has to be registered before its members, and a base before its derived classes, or a
 * logic_error is thrown. The surface data of the state is filled alongside as a description of
 * what was bound. Preload puts a registration off until RunPreload is called for its name, for
 * instance by a script's first read through PreloadIndex.
 */
#include "platform/lua/binder.h"

#include <stdexcept>
#include <string>

#include "platform/core/log.h"
#include "platform/lua/state_context.h"

namespace gs::lua {

namespace detail {

namespace {

// Only the addresses of these two variables matter: as light userdata they are registry keys that
// no other object can share.
char kFactoriesKey;
char kSharedMetaKey;

// Accessor closures in Lua: the JIT compiles them into the caller's trace,
// and a method lookup costs one table read.
constexpr const char* kIndexSrc = R"(
local methods, getters = ...
return function(self, k)
  local m = methods[k]
  if m ~= nil then return m end
  local g = getters[k]
  if g ~= nil then return g(self) end
  return nil
end)";
// The third argument to fail tells whether a getter exists, which separates a read-only property
// from an unknown one.
constexpr const char* kNewIndexSrc = R"(
local setters, getters, fail = ...
return function(self, k, v)
  local s = setters[k]
  if s ~= nil then return s(self, v) end
  return fail(self, k, getters[k] ~= nil)
end)";
// Runs only for keys missing from the class table itself, so static functions and constants stored
// there are found without it. The parent is read with a normal index, so its own __index runs and
// the search climbs the whole chain of bases.
constexpr const char* kStaticIndexSrc = R"(
local sgetters, methods, parent = ...
return function(t, k)
  local g = sgetters[k]
  if g ~= nil then return g() end
  local m = methods[k]
  if m ~= nil then return m end
  if parent ~= nil then return parent[k] end
  return nil
end)";
constexpr const char* kStaticNewIndexSrc = R"(
local ssetters, fail = ...
return function(t, k, v)
  local s = ssetters[k]
  if s ~= nil then return s(v) end
  return fail(t, k)
end)";

// The values are slots in the cache tables that PushFactory and PushShared keep in the registry.
enum Factory { kIndex = 1, kNewIndex, kStaticIndex, kStaticNewIndex };
enum Shared { kGc = 1, kEq, kToString };

// Hidden fields of a class metatable (the metatable itself is not
// reachable from Lua: __metatable hides it behind the class table).
constexpr const char* kMethods = ".methods";
constexpr const char* kGetters = ".getters";
constexpr const char* kSetters = ".setters";
constexpr const char* kStaticGetters = ".sgetters";
constexpr const char* kStaticSetters = ".ssetters";
// Static functions, constants and nested enums are stored directly in this table, not in a hidden
// one.
constexpr const char* kClassTable = ".class";

// Lua owns and frees the userdata memory, so only the destructor runs here, with no delete.
// Clearing magic takes away the mark of a live box.
int BoxGc(lua_State* L) {
    if (Box* b = ToBox(L, 1)) {
        b->~Box();
        b->magic = 0;
    }
    return 0;
}

// Engine objects are equal when they share one non-null cell. Owned objects are equal when neither
// owner orders before the other, meaning one control block, whatever their ptr values are; an
// empty owner equals nothing, and the two kinds never match.
int BoxEq(lua_State* L) {
    Box* a = ToBox(L, 1);
    Box* b = ToBox(L, 2);
    bool eq = false;
    if (a && b) {
        if (a->cls->isObject && b->cls->isObject) eq = a->cell && a->cell == b->cell;
        else if (!a->cls->isObject && !b->cls->isObject)
            eq = a->owner && !a->owner.owner_before(b->owner) && !b->owner.owner_before(a->owner);
    }
    lua_pushboolean(L, eq);
    return 1;
}

int BoxToString(lua_State* L) {
    Box* b = ToBox(L, 1);
    if (!b) {
        lua_pushstring(L, "userdata");
        return 1;
    }
    const char* name = b->cls->name.c_str();
    // Must stay ahead of the next branch, which reads the object through the cell and needs it to
    // be alive.
    if (!b->Alive()) lua_pushfstring(L, "%s: destroyed", name);
    else if (b->cls->isObject) lua_pushfstring(L, "%s: %s", name, b->cell->object->GetName().c_str());
    else lua_pushfstring(L, "%s: %p", name, b->ptr);
    return 1;
}

// fail(self, key, hasGetter)
int InstanceSetFail(lua_State* L) {
    const char* cls = lua_tostring(L, lua_upvalueindex(1));
    // Null when the key is neither a string nor a number; the message then shows the key's type,
    // so obj[true] = 1 reports 'boolean'.
    const char* key = lua_tostring(L, 2);
    if (lua_toboolean(L, 3)) luaL_error(L, "%s.%s is read-only", cls, key ? key : "?");
    return luaL_error(L, "%s has no property '%s' to set", cls, key ? key : luaL_typename(L, 2));
}

int StaticSetFail(lua_State* L) {
    const char* cls = lua_tostring(L, lua_upvalueindex(1));
    const char* key = lua_tostring(L, 2);
    // rawset skips __newindex, so it can add a key that has no static setter.
    return luaL_error(L, "%s has no static property '%s' to set (use rawset to add fields)", cls,
                      key ? key : luaL_typename(L, 2));
}

// Leaves exactly one value, the table, on the stack. It is created and stored on the first request
// in a state, and later calls get the same one.
void PushRegistryTable(lua_State* L, void* key) {
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes a compiled chunk, not an accessor: the caller calls it with the class's tables and gets
// the closure back. Each source is compiled once per state and then taken from the cache.
void PushFactory(lua_State* L, int which) {
    PushRegistryTable(L, &kFactoriesKey);
    lua_rawgeti(L, -1, which);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        const char* src = which == kIndex ? kIndexSrc
                          : which == kNewIndex ? kNewIndexSrc
                          : which == kStaticIndex ? kStaticIndexSrc
                                                  : kStaticNewIndexSrc;
        if (luaL_loadbuffer(L, src, std::char_traits<char>::length(src), BinderChunkName()) != 0)
            throw std::logic_error(std::string("binder: ") + lua_tostring(L, -1));
        // rawseti pops the value it stores, so a copy is needed to leave one for the caller.
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, which);
    }
    lua_remove(L, -2);
}

// One function object is shared by all classes on purpose. Lua 5.1 calls __eq only when both
// operands carry the same metamethod, so a separate closure per class would make a base box and a
// derived box of one object compare unequal.
void PushShared(lua_State* L, int which) {
    PushRegistryTable(L, &kSharedMetaKey);
    lua_rawgeti(L, -1, which);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, which == kGc ? BoxGc : which == kEq ? BoxEq : BoxToString);
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, which);
    }
    lua_remove(L, -2);
}

// New table whose reads fall back to field `field` of the parent metatable.
void NewChained(lua_State* L, int parentMt, const char* field) {
    // parentMt must be an absolute stack index, since the pushes below would shift a relative one;
    // 0 means no parent. The link is live rather than a copy, so members added to the parent later
    // are seen too.
    lua_newtable(L);
    if (parentMt == 0) return;
    lua_newtable(L);
    lua_getfield(L, parentMt, field);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
}

// Pushes the metatable only when it returns true; on false the stack is as it was.
bool PushMetatable(lua_State* L, const ClassInfo* cls) {
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

void RequireMetatable(lua_State* L, const ClassInfo* cls) {
    if (!PushMetatable(L, cls))
        throw std::logic_error("binder: class " + (cls->name.empty() ? std::string("?") : cls->name) +
                               " is not registered in this state");
}

}  // namespace

// Leaves the last table of the path on the stack, or the global table for an empty path.
void PushModule(lua_State* L, const std::vector<std::string>& path) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    for (const std::string& name : path) {
        lua_pushlstring(L, name.data(), name.size());
        // A raw read, because a normal one could enter PreloadIndex and start a pending
        // registration in the middle of the walk.
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, name.data(), name.size());
            lua_pushvalue(L, -2);
            // The stack is parent, new table, name, copy, so -4 is the parent; the new table stays
            // on top for the next step.
            lua_rawset(L, -4);
        } else if (!lua_istable(L, -1)) {
            // Drops the value and its parent, which restores the stack before the throw.
            lua_pop(L, 2);
            throw std::logic_error("binder: module name '" + name + "' is taken by a non-table value");
        }
        lua_remove(L, -2);
    }
}

// The tables are created empty and wired into the closures here, so AddMember can fill them
// afterwards. parentMt, mt and ct are absolute indices that stay valid while temporaries come and
// go above them.
void RegisterClass(lua_State* L, ClassInfo* cls, const char* name, const ClassInfo* parent,
                   const std::vector<std::string>* modulePath) {
    GS_LUA_STACK_CHECK(L, 0);
    StateContext* ctx = Context(L);
    if (!ctx) throw std::logic_error("binder: not a state made by gs::lua::LuaState");
    if (PushMetatable(L, cls)) {
        lua_pop(L, 1);
        throw std::logic_error(std::string("binder: class ") + name + " registered twice");
    }
    int parentMt = 0;
    if (parent) {
        if (!PushMetatable(L, parent))
            throw std::logic_error(std::string("binder: the base of ") + name + " must be registered first");
        parentMt = lua_gettop(L);
    }
    // The first name given to a ClassInfo sticks and is the one used in error messages; the
    // surface record below keeps the name passed in this call.
    if (cls->name.empty()) cls->name = name;
    cls->parent = parent;
    if (cls->isObject) ctx->classByName[cls->name] = cls;

    lua_newtable(L);  // metatable
    int mt = lua_gettop(L);
    NewChained(L, parentMt, kMethods);
    lua_setfield(L, mt, kMethods);
    NewChained(L, parentMt, kGetters);
    lua_setfield(L, mt, kGetters);
    NewChained(L, parentMt, kSetters);
    lua_setfield(L, mt, kSetters);
    // Not chained, unlike the others: inherited static getters are reached through the parent
    // class table, after the class's own methods were tried. Static setters are chained because
    // kStaticNewIndexSrc has no parent step.
    lua_newtable(L);
    lua_setfield(L, mt, kStaticGetters);
    NewChained(L, parentMt, kStaticSetters);
    lua_setfield(L, mt, kStaticSetters);

    // Instance access.
    PushFactory(L, kIndex);
    lua_getfield(L, mt, kMethods);
    lua_getfield(L, mt, kGetters);
    // The closure captures the tables themselves, not their contents, so members added after this
    // call are visible to it.
    lua_call(L, 2, 1);
    lua_setfield(L, mt, "__index");
    PushFactory(L, kNewIndex);
    lua_getfield(L, mt, kSetters);
    lua_getfield(L, mt, kGetters);
    lua_pushstring(L, cls->name.c_str());
    lua_pushcclosure(L, InstanceSetFail, 1);
    lua_call(L, 3, 1);
    lua_setfield(L, mt, "__newindex");
    PushShared(L, kGc);
    lua_setfield(L, mt, "__gc");
    PushShared(L, kEq);
    lua_setfield(L, mt, "__eq");
    PushShared(L, kToString);
    lua_setfield(L, mt, "__tostring");

    // Class table with its statics.
    lua_newtable(L);
    int ct = lua_gettop(L);
    lua_newtable(L);  // class table metatable
    PushFactory(L, kStaticIndex);
    lua_getfield(L, mt, kStaticGetters);
    lua_getfield(L, mt, kMethods);  // T.Method(obj, ...) works too
    if (parentMt) lua_getfield(L, parentMt, kClassTable);
    else lua_pushnil(L);
    lua_call(L, 3, 1);
    lua_setfield(L, -2, "__index");
    PushFactory(L, kStaticNewIndex);
    lua_getfield(L, mt, kStaticSetters);
    lua_pushstring(L, cls->name.c_str());
    lua_pushcclosure(L, StaticSetFail, 1);
    lua_call(L, 2, 1);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, ct);
    lua_pushvalue(L, ct);
    lua_setfield(L, mt, kClassTable);
    lua_pushvalue(L, ct);
    lua_setfield(L, mt, "__metatable");  // getmetatable(obj) == the class table

    // From here on PushMetatable finds the class, which is what AddMember and derived classes
    // depend on.
    lua_pushlightuserdata(L, cls);
    lua_pushvalue(L, mt);
    lua_rawset(L, LUA_REGISTRYINDEX);

    ClassRecord record;
    record.cls = cls;
    record.parent = parent;
    record.name = name;
    record.named = modulePath != nullptr;
    if (modulePath) {
        record.module = *modulePath;
        NoteModule(L, *modulePath);
    }
    ctx->surface.classes.push_back(std::move(record));

    if (modulePath) {
        PushModule(L, *modulePath);
        lua_pushstring(L, name);
        lua_pushvalue(L, ct);
        // Raw, so that a metatable on the module is not involved. When this runs from a preload,
        // PreloadIndex then finds the class with its own raw read.
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    // Drops the metatable and everything above it; the parent's metatable, if pushed, lies just
    // below and goes next.
    lua_settop(L, mt - 1);
    if (parentMt) lua_pop(L, 1);
}

void AddMember(lua_State* L, const ClassInfo* cls, MemberKind kind, const char* name, lua_CFunction fn,
               std::vector<SignatureInfo> sigs, const char* rawType, std::initializer_list<const char*> paramNames) {
    GS_LUA_STACK_CHECK(L, 0);
    RequireMetatable(L, cls);
    // The description is skipped when the class has no record, but the function is still bound.
    if (ClassRecord* record = Surface(L).Find(cls))
        record->members.push_back(MemberInfo{kind, name, std::move(sigs), rawType ? rawType : "",
                                             std::vector<std::string>(paramNames.begin(), paramNames.end())});
    int mt = lua_gettop(L);
    switch (kind) {
        case MemberKind::Method: lua_getfield(L, mt, kMethods); break;
        case MemberKind::Getter: lua_getfield(L, mt, kGetters); break;
        case MemberKind::Setter: lua_getfield(L, mt, kSetters); break;
        // For Input, GetMouseButton goes straight into the class table, while mousePosition, a
        // static getter, goes into .sgetters and is called on each read.
        case MemberKind::Static: lua_getfield(L, mt, kClassTable); break;
        case MemberKind::StaticGetter: lua_getfield(L, mt, kStaticGetters); break;
        case MemberKind::StaticSetter: lua_getfield(L, mt, kStaticSetters); break;
    }
    lua_pushstring(L, name);
    // The full name, such as "Input.GetMouseButton", becomes the first upvalue, where error
    // reporting looks for it.
    lua_pushfstring(L, "%s.%s", cls->name.c_str(), name);
    lua_pushcclosure(L, fn, 1);
    // Must be raw: a normal set on the class table would end in StaticSetFail, since a new static
    // function has no setter.
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

void AddConstant(lua_State* L, const ClassInfo* cls, const char* name, double value) {
    GS_LUA_STACK_CHECK(L, 0);
    RequireMetatable(L, cls);
    if (ClassRecord* record = Surface(L).Find(cls)) record->constants.emplace_back(name, value);
    lua_getfield(L, -1, kClassTable);
    lua_pushstring(L, name);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

void AddEnumToClass(lua_State* L, const ClassInfo* cls, const char* name,
                    std::initializer_list<std::pair<const char*, double>> values) {
    GS_LUA_STACK_CHECK(L, 0);
    RequireMetatable(L, cls);
    if (ClassRecord* record = Surface(L).Find(cls)) {
        EnumInfo e{record->module, name, {}};
        // The enum's path is the class's module plus the class name, so an enum in Engine.Input is
        // listed under Engine, Input.
        e.module.push_back(record->name);
        for (auto& [k, v] : values) e.values.emplace_back(k, v);
        Surface(L).enums.push_back(std::move(e));
    }
    lua_getfield(L, -1, kClassTable);
    lua_pushstring(L, name);
    lua_createtable(L, 0, static_cast<int>(values.size()));
    for (auto& [k, v] : values) {
        lua_pushnumber(L, v);
        lua_setfield(L, -2, k);
    }
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

}  // namespace detail

Module& Module::Enum(const char* name, std::initializer_list<std::pair<const char*, double>> values) {
    GS_LUA_STACK_CHECK(m_L, 0);
    {
        EnumInfo e{m_path, name, {}};
        for (auto& [k, v] : values) e.values.emplace_back(k, v);
        Surface(m_L).enums.push_back(std::move(e));
    }
    detail::PushModule(m_L, m_path);
    lua_pushstring(m_L, name);
    lua_createtable(m_L, 0, static_cast<int>(values.size()));
    for (auto& [k, v] : values) {
        lua_pushnumber(m_L, v);
        lua_setfield(m_L, -2, k);
    }
    // A value already stored under this name is replaced.
    lua_rawset(m_L, -3);
    lua_pop(m_L, 1);
    return *this;
}

Module& Module::AddFunction(const char* name, lua_CFunction fn, std::vector<SignatureInfo> sigs, const char* type,
                            std::initializer_list<const char*> params) {
    GS_LUA_STACK_CHECK(m_L, 0);
    // Callback constructors are left out because AddCallbackType has already recorded them among
    // the callbacks.
    if (fn != CallbackCtorFn())
        Surface(m_L).functions.push_back(FunctionRecord{m_path, name, std::move(sigs), type ? type : "",
                                                        std::vector<std::string>(params.begin(), params.end())});
    detail::PushModule(m_L, m_path);
    lua_pushstring(m_L, name);
    std::string full;
    // The path {Engine, UI} and the name Foo give "Engine.UI.Foo"; a global function gets its bare
    // name.
    for (auto& p : m_path) full += p + ".";
    full += name;
    lua_pushlstring(m_L, full.data(), full.size());
    lua_pushcclosure(m_L, fn, 1);
    lua_rawset(m_L, -3);
    lua_pop(m_L, 1);
    return *this;
}

namespace {
// Name(fn [, self])
int CallbackCtor(lua_State* L) {
    if (lua_type(L, 1) != LUA_TFUNCTION) detail::ArgError(L, 1, "function");
    bool failed = false;
    // The Lua error is raised only after this block has ended, so the strings and the shared
    // pointer are destroyed first; raising it inside could jump over their destructors.
    try {
        std::shared_ptr<LuaCallback> cb;
        const char* full = detail::FunctionName(L);
        std::string type = full;
        // Keeps the part after the last dot, so "Engine.UI.Foo" gives the type "Foo"; a name
        // without a dot is used whole.
        auto dot = type.rfind('.');
        if (dot != std::string::npos) type = type.substr(dot + 1);
        // Index 0 stands for no self; a missing second argument and an explicit nil are treated
        // alike.
        cb = LuaCallback::Make(L, 1, lua_isnoneornil(L, 2) ? 0 : 2, std::move(type));
        PushOwned(L, std::make_shared<CallbackObject>(CallbackObject{std::move(cb)}));
    } catch (const std::exception& e) {
        detail::SetPendingError(e.what());
        failed = true;
    }
    if (failed) detail::RaisePendingError(L);
    return 1;
}
}  // namespace

// Lets AddFunction, which stands above the file-local CallbackCtor, compare against it.
lua_CFunction Module::CallbackCtorFn() { return CallbackCtor; }

namespace {
// __index of a module with preloaded classes: registers the class on its
// first read.
int PreloadIndex(lua_State* L) {
    // lua_type is tested instead of lua_isstring because the latter also accepts numbers. A name
    // that is not pending, or whose registration failed, reads as nil.
    if (lua_type(L, 2) == LUA_TSTRING && detail::RunPreload(L, lua_tostring(L, 2))) {
        lua_pushvalue(L, 2);
        // Raw, so a registration that did not store the name yields nil instead of entering this
        // function again.
        lua_rawget(L, 1);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}
}  // namespace

bool detail::RunPreload(lua_State* L, const std::string& className) {
    StateContext* ctx = Context(L);
    if (!ctx) return false;
    const std::string name = className;  // the caller's may be the entry's own key
    auto it = ctx->preload.find(name);
    if (it == ctx->preload.end()) return false;
    void (*reg)(lua_State*) = it->second;
    // Erasing before reg runs also keeps a read of the same name inside reg from starting it a
    // second time.
    ctx->preload.erase(it);  // once, even when it fails
    const int top = lua_gettop(L);
    bool ok = true;
    try {
        reg(L);
    } catch (const std::exception& e) {
        Log::Error(std::string("preload of ") + name + ": " + e.what());
        ok = false;
    }
    // A registration that threw halfway may have left values behind; the caller gets its stack
    // back either way.
    lua_settop(L, top);
    for (auto& p : ctx->surface.preloads)
        if (p.name == name) p.loaded = ok;
    return ok;
}

void detail::RunAllPreloads(lua_State* L) {
    StateContext* ctx = Context(L);
    if (!ctx) return;
    // The first entry is looked up afresh on each turn, since a registration may itself run or
    // declare other preloads and so change the map. RunPreload erases the entry even on failure,
    // so a failing one cannot stall the loop.
    while (!ctx->preload.empty()) {
        const std::string name = ctx->preload.begin()->first;
        RunPreload(L, name);
    }
}

Module& Module::Preload(const char* name, void (*reg)(lua_State* L)) {
    GS_LUA_STACK_CHECK(m_L, 0);
    detail::StateContext* ctx = detail::Context(m_L);
    if (!ctx) throw std::logic_error("binder: not a state made by gs::lua::LuaState");
    // The key is the bare class name, because RunPreload is given no module; the same name
    // therefore cannot be declared in two modules.
    if (!ctx->preload.emplace(name, reg).second)
        throw std::logic_error(std::string("binder: preload of ") + name + " declared twice");
    Surface(m_L).preloads.push_back({m_path, name, false});
    detail::PushModule(m_L, m_path);
    // All preloads of a module share one metatable, made by the first of them. The __preload mark
    // tells it from a foreign one, whose __index would not run the registration.
    if (!lua_getmetatable(m_L, -1)) {
        lua_newtable(m_L);
        lua_pushcfunction(m_L, PreloadIndex);
        lua_setfield(m_L, -2, "__index");
        lua_pushboolean(m_L, 1);
        lua_setfield(m_L, -2, "__preload");  // a plain module for tools
        lua_setmetatable(m_L, -2);
    } else {
        lua_getfield(m_L, -1, "__preload");
        const bool ours = lua_toboolean(m_L, -1);
        // Pops the mark and the metatable, leaving the module table as in the other branch.
        lua_pop(m_L, 2);
        if (!ours) {
            lua_pop(m_L, 1);
            throw std::logic_error("binder: module of preload " + std::string(name) + " has a metatable of its own");
        }
    }
    lua_pop(m_L, 1);
    return *this;
}

Module& Module::AddCallbackType(const char* name, std::optional<SignatureInfo> sig) {
    Surface(m_L).callbacks.push_back(CallbackRecord{m_path, name, std::move(sig)});
    // All callback types share one C function; the name in its upvalue tells them apart. No
    // signatures are passed, as the record above holds the one there is.
    return AddFunction(name, CallbackCtor, {}, nullptr);
}

}  // namespace gs::lua
