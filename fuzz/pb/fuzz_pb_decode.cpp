// pb.decode of arbitrary bytes on a fixed schema. The first byte picks the
// message type and whether defaults are filled in; the rest is the message.
// Decoding may fail with a Lua error, never crash; a table that decodes
// encodes again, and that encoding decodes to the same table.
#include <lua.hpp>

#include <google/protobuf/descriptor.pb.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "luahost/pb.h"
#include "pbtest.pb.h"
#include "pbtest2.pb.h"

namespace {

// State() runs this once, and the global SET must already hold the descriptor set by then. Check
// picks the type and the defaults from one number: selector 133 gives 133 % 5 + 1 = 4, so
// pbtest.Node, and being at least 128 it turns default values on. The comparison in same() counts
// NaN as equal to NaN through a ~= a, and its second loop catches keys that only b has.
const char* kScript = R"(
local pb = require("pb")
assert(pb.load(SET))
local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b or (a ~= a and b ~= b) end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
local types = {"pbtest.Bag", "pbtest.Scalars", "pbtest2.Legacy", "pbtest.Node", "pbtest2.Holder"}
function Check(selector, bytes)
  local name = types[selector % #types + 1]
  pb.option(selector >= 128 and "use_default_values" or "no_default_values")
  local ok, t = pcall(pb.decode, name, bytes)
  if not ok then
    assert(type(t) == "string" and t:find("pb.decode: ", 1, true), t)
    return
  end
  local again = pb.encode(name, t)
  local back = pb.decode(name, again)
  if not same(t, back) then error("round trip changed the table of " .. name) end
end
)";

void AddFile(google::protobuf::FileDescriptorSet& set, const google::protobuf::FileDescriptor* f) {
    f->CopyTo(set.add_file());
}

// Built on the first call and then shared by every later input, so pb keeps the loaded schema, and
// whatever one input leaves behind is still there for the next.
lua_State* State() {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        lua_pushcfunction(s, luaopen_pb);
        lua_call(s, 0, 0);
        google::protobuf::FileDescriptorSet set;
        AddFile(set, pbcommon::Stamp::descriptor()->file());
        AddFile(set, pbtest::Bag::descriptor()->file());
        AddFile(set, pbtest2::Legacy::descriptor()->file());
        const std::string bytes = set.SerializeAsString();
        // Pushed with an explicit length because serialized descriptors can contain zero bytes, at
        // which a C string would end.
        lua_pushlstring(s, bytes.data(), bytes.size());
        lua_setglobal(s, "SET");
        if (luaL_dostring(s, kScript) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(s, -1));
            std::abort();
        }
        return s;
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    lua_State* L = State();
    lua_getglobal(L, "Check");
    lua_pushinteger(L, data[0]);
    lua_pushlstring(L, reinterpret_cast<const char*>(data + 1), size - 1);
    // Check catches a failed first decode itself. What arrives here is a failed assertion, an
    // error from the encode or the second decode, or a changed table, and each of these is a
    // finding.
    if (lua_pcall(L, 2, 0, 0) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    // The call took the function and both arguments and asked for no results, so the stack must be
    // empty again. Anything left over would pile up in the shared state.
    if (lua_gettop(L) != 0) std::abort();
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
