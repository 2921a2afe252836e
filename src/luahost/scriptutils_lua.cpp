/*
 * Binds the script utilities to Lua: a string dictionary, UI raycast results, and the static
 * functions of CLuaFunction, LuaUtils and NotifySystem. RegisterScriptUtilsLua declares the
 * classes with their callable names. Functions with C++ signatures get their arguments through the
 * binding layer and report errors by throwing, while the raw ones read the Lua stack themselves
 * and check argument types by hand. Send and the XML loader leave the block that holds their C++
 * objects before raising a Lua error, which can skip destructors. Listeners are kept by
 * NotifySystem, not here.
 */
#include "luahost/scriptutils_lua.h"

#include "luahost/lua_function.h"
#include "luahost/lua_utils.h"
#include "luahost/lua_xml.h"
#include "luahost/notify_system.h"
#include "platform/bundle/assets.h"
#include "platform/core/log.h"
#include "platform/lua/callback.h"
#include "platform/lua/lua_state.h"
#include "platform/lua/state_context.h"
#include "platform/ui/event_system.h"
#include "platform/ui/ui_system.h"

namespace gs {

namespace {

// ------------------------------------------------------------ CLuaFunction

// Log(value): the value's text form, as tostring gives it.
int LogAt(lua_State* L, LogLevel level) {
    // Exactly one slot stays: extra arguments are dropped and a missing one becomes nil, so index
    // 1 can be read below.
    lua_settop(L, 1);
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    size_t n = 0;
    // The length goes along, so text with zero bytes is logged whole. The pointer is null when
    // tostring gave neither a string nor a number, and "nil" is logged then. The result stays on
    // the stack while the view on it is in use.
    const char* s = lua_tolstring(L, -1, &n);
    Log::Write(level, s ? std::string_view(s, n) : std::string_view("nil"));
    return 0;
}
int LogInfo(lua_State* L) { return LogAt(L, LogLevel::Log); }
int LogWarning(lua_State* L) { return LogAt(L, LogLevel::Warning); }
int LogError(lua_State* L) { return LogAt(L, LogLevel::Error); }

// LoadXmlTable(path), LoadXmlTableForText(text): the table the text of
// LoadXml / LoadXmlForText gives when loaded, built directly (nil for a
// missing asset).
template <bool kFromAsset>
int LoadXmlTableAt(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING) lua::detail::ArgError(L, 1, "string");
    bool found = true;
    bool failed = false;
    try {
        size_t n = 0;
        const char* s = lua_tolstring(L, 1, &n);
        // The branch is chosen at compile time. The text form leaves found at true, so the nil
        // below is pushed for a missing asset alone.
        if constexpr (kFromAsset) found = LuaXml::LoadXmlTable(L, std::string(s, n));
        else LuaXml::LoadXmlTableForText(L, std::string_view(s, n));
    } catch (const std::exception& e) {
        // Only the text is stored here. Raising inside the handler could jump out of it and leave
        // the exception object undestroyed, so the flag carries the failure past the block.
        lua::detail::SetPendingError(e.what());
        failed = true;
    }
    if (failed) lua::detail::RaisePendingError(L);
    if (!found) lua_pushnil(L);
    return 1;
}

// ------------------------------------------------------------ raycasts

// One UI raycast result as the scripts hold it: engine objects by handle,
// so a result kept past the graphic's destruction reads nil.
struct RaycastHit {
    // The field order matters: RaycastAll fills this struct by position.
    Handle<UiGraphic> graphic;
    Handle<SceneNode> node;
    Vector2 screenPosition;
    int depth = 0;
    int sortingLayer = 0;
    int sortingOrder = 0;
};

// The list CLuaFunction.GetRaycastResultList makes and Engine.UI.RaycastAll fills.
struct RaycastResultList {
    std::vector<RaycastHit> items;
};

std::shared_ptr<RaycastResultList> GetRaycastResultList() { return std::make_shared<RaycastResultList>(); }

// Engine.UI.RaycastAll(screenPosition, list): the list is emptied and
// filled with the raycast targets under the point, topmost first.
void RaycastAll(Vector2 screen, std::shared_ptr<RaycastResultList> list) {
    if (!list) throw std::invalid_argument("a RaycastResultList expected");
    // Emptying first lets a script pass the same list in again without old hits mixing with new
    // ones.
    list->items.clear();
    for (const RaycastResult& r : EventSystem::current().RaycastAll(screen))
        list->items.push_back({r.graphic, r.node, r.screenPosition, r.depth, r.sortingLayer, r.sortingOrder});
}

// 1-based; nil outside the list.
std::shared_ptr<RaycastHit> ListGet(const RaycastResultList& l, int index) {
    // The index is checked while still signed, so zero and negative values are caught before the
    // cast. With two items, 1 reads items[0], 2 reads items[1], and 0 or 3 gives nil.
    if (index < 1 || index > static_cast<int>(l.items.size())) return nullptr;
    // The script gets its own copy, which stays valid when the list is cleared or filled again.
    return std::make_shared<RaycastHit>(l.items[static_cast<size_t>(index - 1)]);
}
int ListCount(const RaycastResultList& l) { return static_cast<int>(l.items.size()); }
void ListClear(RaycastResultList& l) { l.items.clear(); }

std::optional<std::string> GetDirectoryName(const std::string& s) { return CLuaFunction::GetDirectoryName(s); }

// ---------------------------------------------------------- StringDictionary

void DictAdd(StringDictionary& d, const std::string& k, const std::string& v) {
    // emplace leaves an existing entry alone and reports false, so a duplicate key throws and the
    // old value stays. DictSet is the form that overwrites.
    if (!d.items.emplace(k, v).second) throw std::invalid_argument("an item with the key \"" + k + "\" already exists");
}
void DictSet(StringDictionary& d, const std::string& k, const std::string& v) { d.items[k] = v; }
std::optional<std::string> DictGet(const StringDictionary& d, const std::string& k) {
    auto it = d.items.find(k);
    if (it == d.items.end()) return std::nullopt;
    return it->second;
}
bool DictContainsKey(const StringDictionary& d, const std::string& k) { return d.items.count(k) != 0; }
bool DictRemove(StringDictionary& d, const std::string& k) { return d.items.erase(k) != 0; }
void DictClear(StringDictionary& d) { d.items.clear(); }
int DictCount(const StringDictionary& d) { return static_cast<int>(d.items.size()); }
// The keys are copied out, so a script can remove entries while it walks the result.
std::vector<std::string> DictKeys(const StringDictionary& d) {
    std::vector<std::string> keys;
    for (auto& [k, v] : d.items) keys.push_back(k);
    return keys;
}
// Two results: whether the key exists, then its value. With "a" stored as "1", asking for "a"
// gives true and "1", and asking for "b" gives false and no value.
std::pair<bool, std::optional<std::string>> DictTryGetValue(const StringDictionary& d, const std::string& k) {
    auto v = DictGet(d, k);
    return {v.has_value(), v};
}

// ------------------------------------------------------------------ LuaUtils

// The type argument: the engine type name.
Component* SafeGetComponent(SceneNode* go, const std::string& path, std::optional<std::string> type) {
    return LuaUtils::SafeGetComponent(go, path, type.value_or(""));
}
int SafeGetComponentsInChildren(lua_State* L) {
    SceneNode* go = lua::IsNull(L, 1) ? nullptr : lua::ToObject<SceneNode>(L, 1);
    // Nil, a missing argument and a null engine object pass as no node and go on to LuaUtils; a
    // value of another kind is an argument error.
    if (!go && !lua_isnoneornil(L, 1) && !lua::IsNull(L, 1)) lua::detail::ArgError(L, 1, "SceneNode");
    if (lua_type(L, 2) != LUA_TSTRING) lua::detail::ArgError(L, 2, "string");
    if (!lua_isnoneornil(L, 3) && lua_type(L, 3) != LUA_TSTRING) lua::detail::ArgError(L, 3, "string");
    std::optional<std::vector<Component*>> found;
    {
        std::string path = lua_tostring(L, 2);
        std::string type = lua_isnoneornil(L, 3) ? "" : lua_tostring(L, 3);
        found = LuaUtils::SafeGetComponentsInChildren(go, path, type);
    }
    // No value and an empty list differ for the script: the first gives nil, the second an empty
    // table.
    if (!found) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, static_cast<int>(found->size()), 0);
    for (size_t i = 0; i < found->size(); ++i) {
        // The pushed component sits above the table, hence index -2, and lua_rawseti pops it
        // again. C++ index 0 goes to Lua slot 1.
        lua::PushObject(L, (*found)[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// -------------------------------------------------------------- NotifySystem

int32_t CheckMessage(lua_State* L) {
    auto h = lua::ArgOf<int32_t>::Fetch(L, 1, false);
    return lua::ArgOf<int32_t>::Get(L, h);
}

bool IsListener(lua_State* L, int idx) {
    return lua_type(L, idx) == LUA_TFUNCTION || lua::ToObject<lua::CallbackObject>(L, idx) != nullptr;
}

// Send(message, value): every listener in order; an error raised by one
// stops the chain and reaches the sender as it was raised.
int Send(lua_State* L) {
    int32_t message = CheckMessage(L);
    // A value left out becomes nil, so index 2 holds something to copy for each listener.
    lua_settop(L, 2);
    int status = 0;
    {
        // The loop walks a local chain, so a listener that adds or removes listeners does not
        // disturb the iteration.
        const LuaNotifyCenter::Chain chain = NotifySystem::notifyCenter.Snapshot(message);
        for (const LuaListener& listener : chain) {
            // n counts the slots Push filled, and 0 means there is nothing to call. With the
            // function alone n is 1, and adding the value makes one argument; with a function and
            // its self n is 2, and the arguments are self and value. So n serves as the argument
            // count as it stands.
            int n = listener.Push(L);
            if (n == 0) continue;
            lua_pushvalue(L, 2);
            // The protected call brings an error back as a status, so the chain can be destroyed
            // before the error goes on.
            status = lua_pcall(L, n, 0, 0);
            if (status != 0) break;
        }
    }
    if (status != 0) return lua_error(L);
    return 0;
}

int Listening(lua_State* L) {
    int32_t message = CheckMessage(L);
    if (!IsListener(L, 2)) lua::detail::ArgError(L, 2, "function");
    NotifySystem::Listening(message, LuaListener::FromStack(L, 2));
    return 0;
}

int HasListening(lua_State* L) {
    int32_t message = CheckMessage(L);
    // The listener passed is an empty one: scripts ask by message number alone.
    lua_pushboolean(L, NotifySystem::HasListening(message, LuaListener()));
    return 1;
}

int RemoveListening(lua_State* L) {
    int32_t message = CheckMessage(L);
    if (!IsListener(L, 2) && !lua_isnoneornil(L, 2)) lua::detail::ArgError(L, 2, "function");
    NotifySystem::RemoveListening(message, LuaListener::FromStack(L, 2));  // nil: nothing to remove
    return 0;
}

int RemoveMessage(lua_State* L) {
    NotifySystem::RemoveMessage(CheckMessage(L));
    return 0;
}

int RemoveAll(lua_State*) {
    NotifySystem::RemoveAll();
    return 0;
}

int Count() { return NotifySystem::notifyCenter.Count(); }
std::vector<int32_t> Keys() { return NotifySystem::notifyCenter.Keys(); }

}  // namespace

// RegisterSystemLua copies the global StringDictionary class into System.Collections and skips
// that when the global is not a table, so this function has to run before it. The names given here
// are the ones scripts call, independent of the C++ names.
void RegisterScriptUtilsLua(lua::LuaState& state) {
    lua::Module global = state.Global();
    using F = CLuaFunction;

    global.Class<StringDictionary>("StringDictionary")
        .Constructor<>()
        .Method<&DictAdd>("Add", {"key", "value"})
        .Method<&DictSet>("Set", {"key", "value"})
        .Method<&DictGet>("Get", {"key"})
        .Method<&DictTryGetValue>("TryGetValue", {"key"})
        .Method<&DictContainsKey>("ContainsKey", {"key"})
        .Method<&DictRemove>("Remove", {"key"})
        .Method<&DictClear>("Clear")
        .Method<&DictKeys>("Keys")
        .Property<&DictCount>("Count");

    lua::Module ui = state.ModuleNamed("Engine").Sub("UI");
    // The two handle properties resolve on each read, while the other fields are the values copied
    // at the raycast.
    ui.Class<RaycastHit>("RaycastResult")
        .Property<[](const RaycastHit& h) { return h.graphic.Get(); }>("graphic")
        .Property<[](const RaycastHit& h) { return h.node.Get(); }>("node")
        .ReadOnlyField<&RaycastHit::screenPosition>("screenPosition")
        .ReadOnlyField<&RaycastHit::depth>("depth")
        .ReadOnlyField<&RaycastHit::sortingLayer>("sortingLayer")
        .ReadOnlyField<&RaycastHit::sortingOrder>("sortingOrder");
    ui.Class<RaycastResultList>("RaycastResultList")
        .Constructor<>()
        .Property<&ListCount>("Count")
        .Method<&ListGet>("Get", {"index"})
        .Method<&ListClear>("Clear");
    ui.Function<&RaycastAll>("RaycastAll", {"screen", "list"});
    using Hit = std::shared_ptr<RaycastHit>;
    state.ModuleNamed("System")
        .CallbackType<void(Hit)>("Action_RaycastResult")
        .CallbackType<bool(Hit)>("Predicate_RaycastResult")
        .CallbackType<int32_t(Hit, Hit)>("Comparison_RaycastResult");

    // RawStatic entries carry their signature as text because a function from lua_State* to int
    // says nothing about the script arguments. The text has to be kept in step by hand with the
    // checks in the function.
    global.Class<CLuaFunction>("CLuaFunction")
        .Static<&F::CreateDirectory>("CreateDirectory", {"path"})
        .Static<&F::CreatFolder>("CreatFolder", {"s_Path"})
        .Static<&F::DirectoryExists>("DirectoryExists", {"path"})
        .Static<&F::FileExists>("FileExists", {"fileName"})
        .Static<&F::DeleteFile>("DeleteFile", {"fileName"})
        .Static<&F::ClearFolder>("ClearFolder", {"path"})
        .Static<&F::GetAllFiles>("GetAllFiles", {"path"})
        .Static<&GetDirectoryName>("GetDirectoryName", {"path"})
        .Static<&F::FileReadAllText>("FileReadAllText", {"fileName"})
        .Static<&F::WriteAllText>("WriteAllText", {"path", "contents"})
        .Static<&F::WriteAllBytes>("WriteAllBytes", {"path", "bytes"})
        .Static<&F::WriteBytesByFileStream>("WriteBytesByFileStream", {"path", "bytes"})
        .Static<&F::WriteBundle>("WriteBundle", {"s_Path", "byte_Bundle"})
        .Static<&F::WriteByteFile>("WriteByteFile", {"pData", "filePath"})
        .Static<&F::ReadByteFile>("ReadByteFile", {"filePath"})
        .Static<&F::CreateFileStream>("CreateFileStream", {"path", "fileMode", "fileAccess"})
        .Static<&F::CreateByteArr>("CreateByteArr", {"size"})
        .Static<&F::UnpackUpdateFile>("UnpackUpdateFile", {"strTempFileUrl", "strTargetDir"})
        .Static<&F::ConvertBytesToString>("ConvertBytesToString", {"bytes"})
        .Static<&F::ConvertStrToInt10>("ConvertStrToInt10", {"strNum"})
        .Static<&F::GetSplitResult>("GetSplitResult", {"target", "pattern"})
        .Static<&F::StringToUnicode>("StringToUnicode", {"value"})
        .Static<&F::UnicodeToString>("UnicodeToString", {"unicode"})
        .Static<&F::floatIsNaN>("floatIsNaN", {"num"})
        .Static<&F::CurrentTimeStamp>("CurrentTimeStamp", {"isMinseconds"})
        .Static<&F::LoadTexture>("LoadTexture", {"s_Path", "width", "height"})
        .Static<&F::InstallAPK>("InstallAPK", {"path", "isReTry"})
        .Static<&F::LoadXml>("LoadXml", {"strXmlPath"})
        .Static<&F::LoadXmlForText>("LoadXmlForText", {"strTextContent"})
        .RawStatic("LoadXmlTable", LoadXmlTableAt<true>, "fun(strXmlPath: string): table|nil")
        .RawStatic("LoadXmlTableForText", LoadXmlTableAt<false>, "fun(strTextContent: string): table")
        .RawStatic("Log", LogInfo, "fun(value: any)")
        .RawStatic("LogWarning", LogWarning, "fun(value: any)")
        .RawStatic("LogError", LogError, "fun(value: any)")
        .Static<&GetRaycastResultList>("GetRaycastResultList")
        .Static<&F::GetDictionaryStringObject>("GetDictionaryStringObject");

    global.Class<LuaUtils>("LuaUtils")
        .Static<&LuaUtils::SetPos>("SetPos", {"obj", "x", "y", "z"})
        .Static<&LuaUtils::GetObjPos>("GetObjPos", {"obj"})
        .Static<&LuaUtils::GetObjLocalPos>("GetObjLocalPos", {"obj"})
        .Static<&LuaUtils::SafeFind>("SafeFind", {"obj", "path"})
        .Static<&SafeGetComponent>("SafeGetComponent", {"obj", "path", "type"})
        .RawStatic("SafeGetComponentsInChildren", SafeGetComponentsInChildren,
                   "fun(go: Engine.SceneNode|nil, path: string, typeName?: string): Engine.Component[]|nil");

    // Count and Keys are static properties, read by scripts without a call.
    global.Class<NotifySystem>("NotifySystem")
        .RawStatic("Send", Send, "fun(message: integer, value?: any)")
        .RawStatic("Listening", Listening, "fun(message: integer, listener: function|LuaCallback)")
        .RawStatic("HasListening", HasListening, "fun(message: integer): boolean")
        .RawStatic("RemoveListening", RemoveListening, "fun(message: integer, listener?: function|LuaCallback)")
        .RawStatic("RemoveMessage", RemoveMessage, "fun(message: integer)")
        .RawStatic("RemoveAll", RemoveAll, "fun()")
        .StaticProperty<&Count>("Count")
        .StaticProperty<&Keys>("Keys");
}

}  // namespace gs
