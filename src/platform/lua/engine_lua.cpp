// Lua registration of the platform's own classes (the Engine module).
#include "platform/lua/engine_lua.h"

#include <optional>
#include <string>

#include "platform/core/async_operation.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/core/scene_node.h"
#include "platform/lua/binder.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/state_context.h"

namespace gs::lua {

namespace {

// ------------------------------------------------------------------ Object

// A destroy asked for by a script records where (for the messages of
// handles used afterwards).
std::string ScriptSite(lua_State* L) {
    // CallerSite can come back empty. The cause then reads "from Lua"; otherwise it is the site
    // with "at " in front.
    std::string site = detail::CallerSite(L);
    return site.empty() ? std::string("from Lua") : "at " + site;
}

// Destroys with the script's site as the cause; a C++ exception becomes a
// Lua error after the catch block.
int GuardedDestroy(lua_State* L, Object* obj, bool immediate) {
    // The flag carries the failure out of the try block. A Lua error may leave by longjmp, which
    // runs no destructors, so the cause, its string and the caught exception must be gone before
    // RaisePendingError is called.
    bool failed = false;
    try {
        // The cause is a scoped object: it has to live across the destroy call below and ends with
        // the try block.
        DestroyCause cause(ScriptSite(L));
        if (immediate) Object::DestroyImmediate(obj);
        else Object::Destroy(obj);
    } catch (const std::exception& e) {
        detail::SetPendingError(e.what());
        failed = true;
    }
    if (failed) detail::RaisePendingError(L);
    return 0;
}

// Object.Destroy(obj): nil and already destroyed objects are ignored, as
// destroying twice is harmless in the engine.
int ObjectDestroy(lua_State* L) {
    if (IsNull(L, 1)) return 0;
    Object* obj = ToObject<Object>(L, 1);
    // IsNull has already let nil and destroyed objects return, so a null pointer here means a
    // value of some other type.
    if (!obj) detail::ArgError(L, 1, "Object");
    return GuardedDestroy(L, obj, false);
}

// node:Destroy(): as Object.Destroy, on a live node.
int NodeDestroy(lua_State* L) {
    Box* b = ToBox(L, 1);
    // The type test comes first, so a value of the wrong kind gets the argument error, and only a
    // SceneNode box whose node is gone gets the destroyed error. The code after both lines relies
    // on these calls not returning.
    if (!b || !b->cls->IsA(&kClass<SceneNode>)) detail::ArgError(L, 1, "SceneNode");
    if (!b->Alive()) detail::DestroyedError(L, 1, true, b->cls->name.c_str());
    return GuardedDestroy(L, BoxTarget<SceneNode>(b), false);
}

// Differs from ObjectDestroy only in the last argument, which makes GuardedDestroy take the
// Object::DestroyImmediate branch.
int ObjectDestroyImmediate(lua_State* L) {
    if (IsNull(L, 1)) return 0;
    Object* obj = ToObject<Object>(L, 1);
    if (!obj) detail::ArgError(L, 1, "Object");
    return GuardedDestroy(L, obj, true);
}

int ObjectIsNull(lua_State* L) {
    lua_pushboolean(L, IsNull(L, 1));
    return 1;
}

// --------------------------------------------------------------- SceneNode

SceneNode* NodeChild(const SceneNode& n, int index) {
    // The sign must be tested before the cast: -1 would turn into the largest size_t value. A
    // negative index gives a null node, not an error.
    if (index < 0) return nullptr;
    return n.GetChild(static_cast<size_t>(index));
}

// ------------------------------------------------------------------- Debug

void PushDebugFn(lua_State* L, const char* name, LogLevel level) {
    // Expects the Debug table on top of the stack. The key goes on first, then the two upvalues,
    // which lua_pushcclosure replaces with the closure; lua_rawset then takes key and closure, so
    // the table is on top again for the next call.
    lua_pushstring(L, name);
    lua_pushfstring(L, "Debug.%s", name);
    // The order of the upvalues is fixed by LogJoinedArguments, which reads the level from upvalue
    // 2 and casts it back to LogLevel.
    lua_pushinteger(L, static_cast<int>(level));
    lua_pushcclosure(L, ::gs::lua::detail::LogJoinedArguments, 2);
    lua_rawset(L, -3);
    Surface(L).functions.push_back({{"Engine", "Debug"}, name, {}, "fun(...: any)", {}});
}

// One handler serves the whole process, whichever Lua state calls. As a local static it is
// constructed on first use, so it can be set even while other static objects are being
// initialised.
MemorySnapshotHandler& SnapshotHandler() {
    static MemorySnapshotHandler handler;
    return handler;
}

// Engine.Debug.MemorySnapshot(path): true, or false and the reason.
int DebugMemorySnapshot(lua_State* L) {
    // The strict type test also turns down numbers, which lua_isstring would accept and
    // lua_tostring would convert in place.
    if (lua_type(L, 1) != LUA_TSTRING) detail::ArgError(L, 1, "string");
    std::string path = lua_tostring(L, 1);
    // An empty std::function tests false. Calling it would throw std::bad_function_call, so an
    // unset handler is reported as a Lua error first.
    if (!SnapshotHandler()) detail::FunctionError(L, "no memory report in this build");
    std::string error;
    // There are three outcomes. The handler returns true and the script gets true; it returns
    // false and the script gets false with the reason, which is also logged as a warning; or it
    // throws and the script gets a Lua error.
    bool ok = false;
    bool failed = false;
    try {
        ok = SnapshotHandler()(L, path, error);
    } catch (const std::exception& e) {
        detail::SetPendingError(e.what());
        failed = true;
    }
    if (failed) detail::RaisePendingError(L);
    if (!ok) Log::Warning("Engine.Debug.MemorySnapshot: " + error);
    lua_pushboolean(L, ok);
    if (ok) return 1;
    lua_pushstring(L, error.c_str());
    return 2;
}

}  // namespace

// Replaces the handler for all states. Passing an empty function unsets it, after which
// MemorySnapshot raises an error again.
void SetMemorySnapshotHandler(MemorySnapshotHandler handler) { SnapshotHandler() = std::move(handler); }

// Most members are bound through templates that take the C++ function as a template argument. The
// Raw variants take a plain Lua C function with its signature written out by hand. Debug is built
// with direct stack calls at the end, because its log functions take any number of arguments and
// carry upvalues.
void RegisterEngineModule(LuaState& state) {
    lua_State* L = state.L();
    Module engine = state.ModuleNamed("Engine");

    // A property with one function can only be read; a second function is its setter. Destroy and
    // DestroyImmediate are raw because they accept nil and destroyed objects without an error.
    engine.Class<Object>("Object")
        .Property<&Object::GetName, &Object::SetName>("name")
        .Method<&Object::GetInstanceID>("GetInstanceID")
        .RawStatic("Destroy", ObjectDestroy, "fun(obj: Engine.Object|nil)")
        .RawStatic("DestroyImmediate", ObjectDestroyImmediate, "fun(obj: Engine.Object|nil)")
        .RawStatic("IsNull", ObjectIsNull, "fun(value: any): boolean");

    // Scripts can switch enabled, but node and isActiveAndEnabled have no setter.
    engine.Class<Component, Object>("Component")
        .Property<&Component::node>("node")
        .Property<&Component::enabled, &Component::SetEnabled>("enabled")
        .Property<&Component::isActiveAndEnabled>("isActiveAndEnabled");

    // Assigning parent keeps the world position, exactly as SetParent does without its second
    // argument; only SetParent(p, false) asks for the other behaviour. activeSelf has no setter,
    // so activation goes through SetActive.
    engine.Class<SceneNode, Object>("SceneNode")
        .Static<[](const std::string& name) { return SceneNode::Find(name); }>("Find", {"name"})
        .Static<[](std::optional<std::string> name, SceneNode* parent) {
            // Only a name that was left out becomes "SceneNode"; a name that was given is passed
            // on as it is.
            return SceneNode::Create(name.value_or("SceneNode"), parent);
        }>("New", {"name", "parent"})
        .Property<&SceneNode::activeSelf>("activeSelf")
        .Property<&SceneNode::activeInHierarchy>("activeInHierarchy")
        .Method<&SceneNode::SetActive>("SetActive", {"isActive"})
        .Property<&SceneNode::parent, [](SceneNode& n, SceneNode* p) { n.SetParent(p, true); }>("parent")
        .Method<[](SceneNode& n, SceneNode* p, std::optional<bool> worldPositionStays) {
            // value_or tests for presence, not truth, so an explicit false gets through and only a
            // missing argument counts as true.
            return n.SetParent(p, worldPositionStays.value_or(true));
        }>("SetParent", {"parent", "worldPositionStays"})
        .Property<[](const SceneNode& n) { return static_cast<int>(n.childCount()); }>("childCount")
        .Method<&NodeChild>("GetChild", {"index"})
        .Method<[](const SceneNode& n, const std::string& path) { return n.FindChild(path); }>("Find", {"path"})
        .Method<&SceneNode::IsChildOf>("IsChildOf", {"ancestor"})
        .Method<&SceneNode::GetPath>("GetPath")
        .Method<&SceneNode::GetSiblingIndex>("GetSiblingIndex")
        .Method<&SceneNode::SetSiblingIndex>("SetSiblingIndex", {"index"})
        .Method<&SceneNode::SetAsFirstSibling>("SetAsFirstSibling")
        .Method<&SceneNode::SetAsLastSibling>("SetAsLastSibling")
        .Property<&SceneNode::layer, &SceneNode::SetLayer>("layer")
        .Property<&SceneNode::tag, &SceneNode::SetTag>("tag")
        .Method<[](const SceneNode& n, const std::string& tag) { return n.CompareTag(tag); }>("CompareTag", {"tag"})
        .Property<&SceneNode::localPosition, &SceneNode::SetLocalPosition>("localPosition")
        .Property<&SceneNode::position, &SceneNode::SetPosition>("position")
        .Property<&SceneNode::localScale, &SceneNode::SetLocalScale>("localScale")
        .Property<&SceneNode::lossyScale>("lossyScale")
        .Property<&SceneNode::localRotation, &SceneNode::SetLocalRotation>("localRotation")
        .Property<&SceneNode::rotation, &SceneNode::SetRotation>("rotation")
        .Property<&SceneNode::localEulerAngles, &SceneNode::SetLocalEulerAngles>("localEulerAngles")
        .Method<&SceneNode::TransformPoint>("TransformPoint", {"localPoint"})
        .Method<&SceneNode::InverseTransformPoint>("InverseTransformPoint", {"worldPoint"})
        .Method<[](const SceneNode& n, const std::string& type) { return n.GetComponentByTypeName(type); }>(
            "GetComponent", {"type"})
        .Property<[](const SceneNode& n) { return static_cast<int>(n.componentCount()); }>("componentCount")
        .RawMethod("Destroy", NodeDestroy, "fun()");

    // Every property here is read-only. The platform is handed to Lua as its name, not as the
    // enum's number, and Quit without an argument uses exit code 0.
    engine.Class<Application>("Application")
        .StaticProperty<&Application::persistentDataPath>("persistentDataPath")
        .StaticProperty<&Application::streamingAssetsPath>("streamingAssetsPath")
        .StaticProperty<&Application::dataPath>("dataPath")
        .StaticProperty<[] { return std::string(RuntimePlatformName(Application::platform())); }>("platform")
        .StaticProperty<&Application::isEditor>("isEditor")
        .Static<[](std::optional<int> exitCode) { Application::Quit(exitCode.value_or(0)); }>("Quit", {"exitCode"});

    // Only fixedDeltaTime, timeScale and maximumDeltaTime can be assigned; the clocks and the
    // frame count have getters alone.
    engine.Class<Time>("Time")
        .StaticProperty<&Time::time>("time")
        .StaticProperty<&Time::deltaTime>("deltaTime")
        .StaticProperty<&Time::unscaledDeltaTime>("unscaledDeltaTime")
        .StaticProperty<&Time::unscaledTime>("unscaledTime")
        .StaticProperty<&Time::fixedDeltaTime, &Time::SetFixedDeltaTime>("fixedDeltaTime")
        .StaticProperty<&Time::fixedTime>("fixedTime")
        .StaticProperty<&Time::timeScale, &Time::SetTimeScale>("timeScale")
        .StaticProperty<&Time::maximumDeltaTime, &Time::SetMaximumDeltaTime>("maximumDeltaTime")
        .StaticProperty<&Time::frameCount>("frameCount")
        .StaticProperty<&Time::realtimeSinceStartup>("realtimeSinceStartup");

    // The getters are wrapped in lambdas so that the default may be left out: GetInt("level") asks
    // Prefs with 0, GetInt("level", 3) with 3.
    engine.Class<Prefs>("Prefs")
        .Static<&Prefs::SetString>("SetString", {"key", "value"})
        .Static<[](const std::string& k, std::optional<std::string> d) {
            return Prefs::GetString(k, d.value_or(""));
        }>("GetString", {"key", "defaultValue"})
        .Static<&Prefs::SetInt>("SetInt", {"key", "value"})
        .Static<[](const std::string& k, std::optional<int> d) { return Prefs::GetInt(k, d.value_or(0)); }>("GetInt", {"key", "defaultValue"})
        .Static<&Prefs::SetFloat>("SetFloat", {"key", "value"})
        .Static<[](const std::string& k, std::optional<float> d) {
            // Without a default a missing key reads like a stored 0.0; HasKey tells the two apart.
            return Prefs::GetFloat(k, d.value_or(0.0f));
        }>("GetFloat", {"key", "defaultValue"})
        .Static<&Prefs::HasKey>("HasKey", {"key"})
        .Static<&Prefs::DeleteKey>("DeleteKey", {"key"})
        .Static<&Prefs::DeleteAll>("DeleteAll")
        .Static<&Prefs::Save>("Save");

    // width and height have no setter; the other three properties can be assigned.
    engine.Class<Screen>("Screen")
        .StaticProperty<&Screen::sleepTimeout, &Screen::SetSleepTimeout>("sleepTimeout")
        .StaticProperty<&Screen::width>("width")
        .StaticProperty<&Screen::height>("height")
        .StaticProperty<&Screen::dpi, &Screen::SetDpi>("dpi")
        .StaticProperty<&Screen::safeArea, &Screen::SetSafeArea>("safeArea");
    engine.Enum("SleepTimeout",
                {{"NeverSleep", SleepTimeout::NeverSleep}, {"SystemSetting", SleepTimeout::SystemSetting}});

    // Scripts can watch an operation but not change it, since both properties lack a setter.
    engine.Class<AsyncOperation>("AsyncOperation")
        .Property<&AsyncOperation::IsDone>("isDone")
        .Property<&AsyncOperation::Progress>("progress");

    // Debug: Log, LogWarning, LogError (arguments joined like print).
    detail::PushModule(L, {"Engine"});
    // The stack now holds the Engine table with the new Debug table above it, which is where
    // PushDebugFn expects it.
    lua_newtable(L);
    PushDebugFn(L, "Log", LogLevel::Log);
    PushDebugFn(L, "LogWarning", LogLevel::Warning);
    PushDebugFn(L, "LogError", LogLevel::Error);
    // Key first, then the qualified name as upvalue 1, the same slot in which the log functions
    // carry theirs.
    lua_pushstring(L, "MemorySnapshot");
    lua_pushstring(L, "Debug.MemorySnapshot");
    lua_pushcclosure(L, DebugMemorySnapshot, 1);
    lua_rawset(L, -3);
    Surface(L).functions.push_back(
        {{"Engine", "Debug"}, "MemorySnapshot", {}, "fun(path: string): boolean, string?", {"path"}});
    // Storing the field takes the Debug table off the stack, and the pop below takes the Engine
    // table, so the stack ends as it began.
    lua_setfield(L, -2, "Debug");
    lua_pop(L, 1);
    detail::NoteModule(L, {"Engine", "Debug"});
}

}  // namespace gs::lua
