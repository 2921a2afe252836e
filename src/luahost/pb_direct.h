#pragma once
// The direct codec of the "pb" module: wire bytes straight into Lua tables
// and Lua tables straight to wire bytes, by a field table compiled once per
// message type from its descriptor (field number to kind, the Lua key
// interned once, the nested type, the enum's names).
//
// It handles the common case and vouches for every result it gives: a decode
// or encode it returns true for gives exactly what the reflection path
// (libprotobuf's dynamic messages, pb_codec.h) gives for the same input.
// Whatever it cannot vouch for (damaged or unusual bytes, a table with a
// problem, missing required fields, extensions, groups, unknown values of closed
// enums, messages nested deeply) it declines, leaving the stack as it was;
// the caller then takes the reflection path, which decides and words any
// error. Neither direction calls Lua code or raises a C++ exception; only
// Lua's own out-of-memory error can leave them.
#include <lua.hpp>

#include <google/protobuf/descriptor.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace gs::pb {

class DirectCodec {
public:
    DirectCodec();
    ~DirectCodec();
    DirectCodec(const DirectCodec&) = delete;
    DirectCodec& operator=(const DirectCodec&) = delete;

    // Pushes the table of `data` as a message of `type` and returns true, or
    // returns false with nothing pushed. `defaults` as PushMessage's.
    bool Decode(lua_State* L, const google::protobuf::Descriptor* type, const char* data, size_t size,
                bool defaults);

    // Pushes the encoding (a string) of the table at `index` as a message
    // of `type` and returns true, or returns false with nothing pushed.
    bool Encode(lua_State* L, int index, const google::protobuf::Descriptor* type);

    struct Type;
    struct Enum;

private:
    // The compiled table of `d` (and of every type it reaches), made on
    // first use; its Lua keys are anchored in a table of the registry.
    // nullptr while another compilation is under way (a finalizer that runs
    // pb in the middle of one).
    Type* Compile(lua_State* L, const google::protobuf::Descriptor* d);
    Enum* CompileEnum(lua_State* L, const google::protobuf::EnumDescriptor* e);
    // Interns `s` in the anchor table; returns its slot there.
    int Anchor(lua_State* L, const std::string& s, const char** data);

    std::unordered_map<const google::protobuf::Descriptor*, std::unique_ptr<Type>> m_types;
    std::unordered_map<const google::protobuf::EnumDescriptor*, std::unique_ptr<Enum>> m_enums;
    int m_anchor = LUA_NOREF;  // registry reference of the anchor table
    int m_slots = 0;           // slots used in it
    bool m_compiling = false;
    bool m_encoding = false;
    std::string m_buffer;  // the encoder's, kept between calls
};

}  // namespace gs::pb
