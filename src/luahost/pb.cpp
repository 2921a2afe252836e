/*
 * Gives Lua a pb module that turns tables into protobuf bytes and back, using message types loaded
 * at run time. luaopen_pb puts one Module in a userdata and binds it to each function as an
 * upvalue, so the schemas, the default-value option and the type name cache are shared by calls
 * through that table. load adds schemas; encode and decode then look up a type by name, try the
 * direct codec and fall back to a leased reflection message when it declines. Failures inside try
 * blocks are kept as text and raised as Lua errors only afterwards.
 */
#include "luahost/pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>

#include "luahost/pb_codec.h"
#include "luahost/pb_direct.h"
#include "luahost/pb_schema.h"
#include "platform/core/log.h"
#include "platform/lua/stack_guard.h"

namespace gp = google::protobuf;
using gs::pb::DirectCodec;
using gs::pb::PbError;
using gs::pb::PbSchema;

namespace {

// Registry name of the box's metatable. It carries __gc and also serves as the type tag that
// SetDirectCodec checks before it casts.
constexpr const char* kSchemaMeta = "gs.pb.schema";

// The schemas of this state and the direct codec's tables compiled from
// them: the first upvalue of every module function.
struct Module {
    PbSchema schema;
    // Declared after schema and so destroyed before it, because its tables are compiled from the
    // schemas.
    DirectCodec direct;
    bool directOn = true;
    // Message types by the Lua string that named them (equal strings are one
    // string in Lua); each such string is kept alive by the registry table
    // `namesRef`, so its address names nothing else.
    std::unordered_map<const char*, const gp::Descriptor*> byName;
    // Stays LUA_NOREF until CheckMessageType resolves its first message type.
    int namesRef = LUA_NOREF;
};

// Works only inside the closures luaopen_pb makes, since upvalue 1 is the box there. SchemaGc has
// no upvalue and takes the box as its argument instead.
Module& TheModule(lua_State* L) { return **static_cast<Module**>(lua_touserdata(L, lua_upvalueindex(1))); }
PbSchema& Schema(lua_State* L) { return TheModule(L).schema; }

int SchemaGc(lua_State* L) {
    auto** box = static_cast<Module**>(lua_touserdata(L, 1));
    // The box still holds null when the Module could not be allocated; deleting null does nothing.
    delete *box;
    *box = nullptr;
    return 0;
}

// Raises "<where>pb.<fn>: <message>"; called outside any catch block.
[[noreturn]] void Raise(lua_State* L, const char* fn, const std::string& message) {
    // Level 1 is the caller of the pb function, so the message starts with the script's own
    // position, as in "game.lua:12: pb.decode: ...". The three pieces pushed here are what
    // lua_concat joins.
    luaL_where(L, 1);
    lua_pushfstring(L, "pb.%s: ", fn);
    lua_pushlstring(L, message.data(), message.size());
    lua_concat(L, 3);
    lua_error(L);
    __builtin_unreachable();
}

// Refuses numbers too, although lua_tolstring would convert them. The view points into Lua's own
// string, so it holds only while that string stays reachable, here as an argument on the stack.
std::string_view CheckString(lua_State* L, int i, const char* fn, const char* what) {
    if (lua_type(L, i) != LUA_TSTRING)
        Raise(L, fn, std::string("bad argument #") + std::to_string(i) + " (" + what + " expected, got " +
                         luaL_typename(L, i) + ")");
    size_t len = 0;
    const char* s = lua_tolstring(L, i, &len);
    return {s, len};
}

// Resolves a type name to its descriptor or raises. A name seen before is found by its string
// address alone; otherwise the schema is searched and a hit is cached. Failures are not cached, so
// a name that is unknown now can be found after a later load.
const gp::Descriptor* CheckMessageType(lua_State* L, int i, const char* fn) {
    const std::string_view name = CheckString(L, i, fn, "type name");
    Module& module = TheModule(L);
    if (auto it = module.byName.find(name.data()); it != module.byName.end()) return it->second;
    if (const gp::Descriptor* d = Schema(L).FindMessage(name)) {
        if (module.namesRef == LUA_NOREF) {
            lua_newtable(L);
            module.namesRef = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, module.namesRef);
        lua_pushvalue(L, i);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        // Recorded only once the string is held in the names table. The other way round, a Lua
        // memory error in between would leave an address in the map that a different string could
        // later take over.
        module.byName.emplace(name.data(), d);
        return d;
    }
    if (Schema(L).FindEnum(name)) Raise(L, fn, std::string("'").append(name).append("' is an enum, not a message type"));
    Raise(L, fn, std::string("unknown message type '").append(name).append("' (is its descriptor set loaded?)"));
}

// pb.load(bytes) -> true | false, message
int Load(lua_State* L) {
    // Only a bad argument raises here; a failure while loading comes back to the script as false
    // and a message.
    const std::string_view bytes = CheckString(L, 1, "load", "string");
    std::string error;
    try {
        error = Schema(L).Load(bytes.data(), bytes.size());
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty()) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    lua_pushlstring(L, error.data(), error.size());
    return 2;
}

// pb.encode(typeName, table) -> bytes
int Encode(lua_State* L) {
    const gp::Descriptor* type = CheckMessageType(L, 1, "encode");
    if (lua_type(L, 2) != LUA_TTABLE)
        Raise(L, "encode", std::string("bad argument #2 (table expected, got ") + luaL_typename(L, 2) + ")");
    // Drops extra arguments, so the table at index 2 is also the top of the stack.
    lua_settop(L, 2);
    // The direct codec first; what it declines takes the reflection path,
    // which also words every error.
    if (TheModule(L).directOn && TheModule(L).direct.Encode(L, 2, type)) return 1;
    std::string error;
    std::string bytes;
    try {
        // The lease lives inside the try block, so the message is given back before Raise leaves
        // the function.
        PbSchema::Lease msg(Schema(L), type);
        // Keeps contents from an earlier use of the message out of these bytes. Decode has no such
        // call because ParsePartialFromArray clears the message itself.
        msg->Clear();
        gs::pb::EncodeTable(L, 2, *msg);
        // Required fields are checked here to word the error; the Partial serialiser below then
        // skips that check.
        if (!msg->IsInitialized()) {
            error = type->full_name() + ": required fields are missing: " + msg->InitializationErrorString();
        } else if (!msg->SerializePartialToString(&bytes)) {
            error = type->full_name() + ": the message cannot be serialised (over 2 GB?)";
        }
    } catch (const PbError& e) {
        error = e.what();
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    if (!error.empty()) Raise(L, "encode", error);
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

// pb.decode(typeName, bytes) -> table
int Decode(lua_State* L) {
    GS_LUA_STACK_CHECK(L, 1);
    const gp::Descriptor* type = CheckMessageType(L, 1, "decode");
    const std::string_view bytes = CheckString(L, 2, "decode", "string");
    PbSchema& schema = Schema(L);
    // True means the finished table is already on the stack. Otherwise the same bytes are parsed
    // again from the start by reflection.
    if (TheModule(L).directOn && TheModule(L).direct.Decode(L, type, bytes.data(), bytes.size(), schema.useDefaultValues))
        return 1;
    // Optional, so that the lease can be taken inside the try block and still be held when
    // PushMessage reads the message after it.
    std::optional<PbSchema::Lease> msg;
    std::string error;
    try {
        msg.emplace(schema, type);
        // The parser takes an int length, so the size is tested before the cast: 2,147,483,648
        // bytes would otherwise turn into a negative length.
        if (bytes.size() > static_cast<size_t>(INT32_MAX) ||
            !(*msg)->ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
            error = type->full_name() + ": the bytes are not a valid " + type->full_name() +
                    " message (damaged, cut short or of another type)";
        } else if (!(*msg)->IsInitialized()) {
            error = type->full_name() + ": required fields are missing: " + (*msg)->InitializationErrorString();
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    if (!error.empty()) Raise(L, "decode", error);
    // Table building raises only Lua errors (out of memory), which unwind
    // through here like any Lua error and release the lease.
    gs::pb::PushMessage(L, **msg, schema.useDefaultValues);
    return 1;
}

// pb.option(name)
int Option(lua_State* L) {
    const std::string_view name = CheckString(L, 1, "option", "option name");
    // Both names set one flag kept with the schemas, so a change affects later decodes of every
    // type, on the direct and the reflection path alike.
    if (name == "use_default_values") Schema(L).useDefaultValues = true;
    else if (name == "no_default_values") Schema(L).useDefaultValues = false;
    else Raise(L, "option", std::string("unknown option '").append(name).append("' (use_default_values, no_default_values)"));
    return 0;
}

// Expects the target table on top of the stack and leaves it there: the pushed value moves the
// table to -2, and lua_setfield pops the value.
void SetString(lua_State* L, const char* key, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

const char* LabelName(const gp::FieldDescriptor* f) {
    switch (f->label()) {
        case gp::FieldDescriptor::LABEL_REQUIRED: return "required";
        case gp::FieldDescriptor::LABEL_REPEATED: return "repeated";
        // Also covers proto3 fields written without a label, which carry the optional label in
        // their descriptor.
        default: return "optional";
    }
}

// pb.type(typeName) -> {name, full_name, kind, file} | nil
int Type(lua_State* L) {
    // Searches the schema directly instead of through CheckMessageType, so an unknown name gives
    // nil rather than an error.
    const std::string_view name = CheckString(L, 1, "type", "type name");
    const PbSchema& schema = Schema(L);
    lua_createtable(L, 0, 5);
    if (const gp::Descriptor* d = schema.FindMessage(name)) {
        SetString(L, "name", d->name());
        SetString(L, "full_name", d->full_name());
        // A map field has a generated entry message: a field counts of type map<string, int32>
        // gets CountsEntry, reported here as "map_entry".
        SetString(L, "kind", d->options().map_entry() ? "map_entry" : "message");
        SetString(L, "file", d->file()->name());
    } else if (const gp::EnumDescriptor* e = schema.FindEnum(name)) {
        SetString(L, "name", e->name());
        SetString(L, "full_name", e->full_name());
        SetString(L, "kind", "enum");
        SetString(L, "file", e->file()->name());
    } else {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return 1;
}

// Leaves one table on the stack describing the field. Keys that do not apply are left out rather
// than set to false, so a script reads nil for them.
void PushField(lua_State* L, const gp::FieldDescriptor* f) {
    lua_createtable(L, 0, 8);
    SetString(L, "name", f->name());
    lua_pushnumber(L, f->number());
    lua_setfield(L, -2, "number");
    SetString(L, "type", f->type_name());
    SetString(L, "label", LabelName(f));
    if (f->message_type()) SetString(L, "type_name", f->message_type()->full_name());
    if (f->enum_type()) SetString(L, "type_name", f->enum_type()->full_name());
    // The "real" form passes over the synthetic oneof that protobuf creates around a proto3
    // optional field.
    if (const gp::OneofDescriptor* o = f->real_containing_oneof()) SetString(L, "oneof", o->name());
    if (f->is_packed()) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, "packed");
    }
    // A map field is also a repeated message field. For map<string, Item> the table holds label
    // "repeated", type "message", map true, key_type "string", value_type "message" and Item's
    // full name as value_type_name.
    if (f->is_map()) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, "map");
        const gp::FieldDescriptor* k = f->message_type()->map_key();
        const gp::FieldDescriptor* v = f->message_type()->map_value();
        SetString(L, "key_type", k->type_name());
        SetString(L, "value_type", v->type_name());
        if (v->message_type()) SetString(L, "value_type_name", v->message_type()->full_name());
        if (v->enum_type()) SetString(L, "value_type_name", v->enum_type()->full_name());
    }
}

// pb.fields(typeName) -> array of fields (messages) or values (enums) | nil
int Fields(lua_State* L) {
    const std::string_view name = CheckString(L, 1, "fields", "type name");
    const PbSchema& schema = Schema(L);
    if (const gp::Descriptor* d = schema.FindMessage(name)) {
        lua_createtable(L, d->field_count(), 0);
        for (int i = 0; i < d->field_count(); ++i) {
            PushField(L, d->field(i));
            // Lua arrays start at 1, so descriptor index 0 goes to slot 1. The position is not the
            // field number, which is in the entry's "number".
            lua_rawseti(L, -2, i + 1);
        }
    } else if (const gp::EnumDescriptor* e = schema.FindEnum(name)) {
        lua_createtable(L, e->value_count(), 0);
        for (int i = 0; i < e->value_count(); ++i) {
            lua_createtable(L, 0, 2);
            SetString(L, "name", e->value(i)->name());
            lua_pushnumber(L, e->value(i)->number());
            lua_setfield(L, -2, "number");
            lua_rawseti(L, -2, i + 1);
        }
    } else {
        lua_pushnil(L);
    }
    return 1;
}

// libprotobuf's own diagnostics (a proto2 string that is not UTF-8, ...) go
// to the engine log instead of standard error.
void ProtobufLog(google::protobuf::LogLevel level, const char*, int, const std::string& message) {
    const std::string text = "protobuf: " + message;
    // Fatal messages rank above errors and go to Error as well; information and warnings both go
    // to Warning.
    if (level >= google::protobuf::LOGLEVEL_ERROR) gs::Log::Error(text);
    else gs::Log::Warning(text);
}

// Every module function runs behind this guard, so that no C++ exception
// (std::bad_alloc while building a message text, say) leaves it: the text is
// copied into a fixed buffer and raised as a Lua error after the catch. A
// Lua error unwinding through here is passed on untouched.
template <lua_CFunction F>
int Guarded(lua_State* L) {
    // Static, so the text outlives the catch block and needs no destructor when lua_error unwinds.
    // Each F has its own buffer, and longer texts are cut to 255 characters.
    static char message[256];
    bool failed = false;
    try {
        return F(L);
    } catch (const std::exception& e) {
        std::snprintf(message, sizeof message, "%s", e.what());
        failed = true;
    } catch (...) {
        if (!std::current_exception()) throw;  // a Lua error: not ours to stop
        std::snprintf(message, sizeof message, "unknown C++ exception");
        failed = true;
    }
    // Raised here, outside the handlers, so the C++ exception is finished before the Lua error
    // starts to unwind.
    if (failed) {
        luaL_where(L, 1);
        lua_pushfstring(L, "pb: %s", message);
        lua_concat(L, 2);
        lua_error(L);
    }
    return 0;
}

}  // namespace

extern "C" int luaopen_pb(lua_State* L) {
    GS_LUA_STACK_CHECK(L, 1);
    // The log handler belongs to the whole process while the module is opened per state, so it is
    // installed only once.
    static std::once_flag logRouted;
    std::call_once(logRouted, [] { google::protobuf::SetLogHandler(&ProtobufLog); });
    // The schema box is made empty first, so a failed allocation leaks nothing.
    auto** box = static_cast<Module**>(lua_newuserdata(L, sizeof(Module*)));
    *box = nullptr;
    // Creates the metatable on the first open in a state and pushes the existing one after that,
    // so in both cases it is on the stack for lua_setmetatable.
    if (luaL_newmetatable(L, kSchemaMeta)) {
        lua_pushcfunction(L, SchemaGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    *box = new (std::nothrow) Module();
    if (!*box) return luaL_error(L, "pb: out of memory");
    const int schema = lua_gettop(L);

    const luaL_Reg functions[] = {{"load", Guarded<Load>},     {"encode", Guarded<Encode>}, {"decode", Guarded<Decode>},
                                  {"option", Guarded<Option>}, {"type", Guarded<Type>},     {"fields", Guarded<Fields>},
                                  {nullptr, nullptr}};
    lua_createtable(L, 0, 8);
    for (const luaL_Reg* f = functions; f->name; ++f) {
        // Each closure gets its own reference to the same box, so the Module lives as long as any
        // one of the functions does.
        lua_pushvalue(L, schema);
        lua_pushcclosure(L, f->func, 1);
        lua_setfield(L, -2, f->name);
    }
    lua_pushliteral(L, "1");
    lua_setfield(L, -2, "version");
    // Leaves the function table as the only result; the closures now keep the box alive.
    lua_remove(L, schema);
    // package.loaded.pb = the table, as library openers do.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, "pb");
    }
    lua_pop(L, 1);
    return 1;
}

// Reaches the Module through package.loaded.pb.load and its first upvalue, since there is no
// running pb function to ask. Returns false and changes nothing when a step of that path is
// missing. Each pop sits in the branch that made the push, so the stack ends level on every path.
bool gs::pb::SetDirectCodec(lua_State* L, bool on) {
    GS_LUA_STACK_CHECK(L, 0);
    bool found = false;
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "pb");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "load");
            if (lua_iscfunction(L, -1) && lua_getupvalue(L, -1, 1)) {
                if (lua_getmetatable(L, -1)) {
                    luaL_getmetatable(L, kSchemaMeta);
                    // The upvalue could belong to some other C function stored as load; only a box
                    // with this metatable may be read as a Module.
                    const bool ours = lua_rawequal(L, -1, -2);
                    // Drops both metatables, which puts the userdata back on top for the read that
                    // follows.
                    lua_pop(L, 2);
                    auto** box = static_cast<Module**>(lua_touserdata(L, -1));
                    if (ours && box && *box) {
                        (*box)->directOn = on;
                        found = true;
                    }
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return found;
}
