#pragma once
// Lua tables to protocol-buffer messages and back, through reflection.
//
// Encoding throws PbError (naming the field and the path to it); decoding
// pushes one table. Neither calls Lua code (no metamethods run): only raw
// table reads and writes, so a C++ exception never crosses a Lua frame.
#include <lua.hpp>

#include <google/protobuf/message.h>

#include <stdexcept>
#include <string>

namespace gs::pb {

class PbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Most levels of messages nested below the top one that encoding accepts:
// as many as libprotobuf's parser accepts by default, so whatever decodes
// encodes again and the other way round.
constexpr int kMaxDepth = 100;

// Fills `msg` from the table at `index`. Unknown field names, values of the
// wrong Lua type, integers out of range, names that are not values of an
// enum and tables nested deeper than kMaxDepth throw PbError.
void EncodeTable(lua_State* L, int index, google::protobuf::Message& msg);

// Pushes the table of `msg`. With `defaults`, fields that are not set read
// their default values and empty repeated fields read as empty tables.
void PushMessage(lua_State* L, const google::protobuf::Message& msg, bool defaults);

// Pushes a 64-bit integer: a number when |v| <= 2^53, else a decimal string.
void PushInt64(lua_State* L, int64_t v);
void PushUInt64(lua_State* L, uint64_t v);

}  // namespace gs::pb
