// pb.decode of arbitrary bytes on a fixed schema. The first byte picks the
// message type and whether defaults are filled in; the rest is the message.
// Decoding may fail with a Lua error, never crash; a table that decodes
// encodes again, and that encoding decodes to the same table. The direct
// codec and libprotobuf's dynamic messages alone give the same table, the
// same bytes or the same error.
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

// Runs every input through one Lua state that lives as long as the process. The first call builds
// the state, gives the script a descriptor set and the codec switch, and runs it, which defines
// the global Check. Check then decodes each input by both codecs, demands results that match down
// to the sign of zero (NaN matches NaN), encodes the table by both and decodes it once more. Any
// mismatch is raised as a Lua error, which the protected call at the end turns into an abort.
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
local function exact(a, b)
  if type(a) == "number" and type(b) == "number" then
    if a ~= a then return b ~= b end
    if a == 0 and b == 0 then return 1 / a == 1 / b end
  end
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  for k, v in pairs(a) do if not exact(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
local types = {"pbtest.Bag", "pbtest.Scalars", "pbtest2.Legacy", "pbtest.Node", "pbtest2.Holder"}
-- Every cache the module fills on first use (per type, option and path) is
-- made before the first input: it lives in Lua userdata, which the leak
-- checker cannot see into, so a cache first made during an input would
-- read as a leak of that input.
for _, option in ipairs({"no_default_values", "use_default_values"}) do
  pb.option(option)
  for _, direct in ipairs({false, true}) do
    SetDirect(direct)
    for _, name in ipairs(types) do
      local ok, t = pcall(pb.decode, name, "")
      if ok then pcall(pb.encode, name, t) end
    end
  end
end
function Check(selector, bytes)
  local name = types[selector % #types + 1]
  pb.option(selector >= 128 and "use_default_values" or "no_default_values")
  SetDirect(false)
  local okSlow, slow = pcall(pb.decode, name, bytes)
  SetDirect(true)
  local ok, t = pcall(pb.decode, name, bytes)
  if ok ~= okSlow or (not ok and t ~= slow) or (ok and not exact(t, slow)) then
    error("the two paths decode " .. name .. " differently")
  end
  if not ok then
    assert(type(t) == "string" and t:find("pb.decode: ", 1, true), t)
    return
  end
  SetDirect(false)
  local slowBytes = pb.encode(name, t)
  SetDirect(true)
  local again = pb.encode(name, t)
  if again ~= slowBytes then error("the two paths encode " .. name .. " differently") end
  local back = pb.decode(name, again)
  if not same(t, back) then error("round trip changed the table of " .. name) end
end
)";

// CopyTo writes this file's own descriptor but not those of its imports, so every file the set
// needs takes its own call.
void AddFile(google::protobuf::FileDescriptorSet& set, const google::protobuf::FileDescriptor* f) {
    f->CopyTo(set.add_file());
}

// Called from the script. Lua truthiness decides: nil, false or no argument gives false, while the
// number 0 gives true.
int SetDirect(lua_State* L) {
    gs::pb::SetDirectCodec(L, lua_toboolean(L, 1) != 0);
    return 0;
}

lua_State* State() {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        lua_pushcfunction(s, luaopen_pb);
        // Must follow luaL_openlibs, which supplies require. The results are dropped here because
        // the script fetches the module with require("pb").
        lua_call(s, 0, 0);
        google::protobuf::FileDescriptorSet set;
        AddFile(set, pbcommon::Stamp::descriptor()->file());
        AddFile(set, pbtest::Bag::descriptor()->file());
        AddFile(set, pbtest2::Legacy::descriptor()->file());
        const std::string bytes = set.SerializeAsString();
        lua_pushlstring(s, bytes.data(), bytes.size());
        lua_setglobal(s, "SET");
        lua_pushcfunction(s, SetDirect);
        lua_setglobal(s, "SetDirect");
        // SET and SetDirect have to be globals by now: the script uses both while it loads, not
        // just inside Check.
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
    // For example, 130 picks types[130 % 5 + 1], the first name, and turns defaults on because it
    // is at least 128.
    lua_pushinteger(L, data[0]);
    lua_pushlstring(L, reinterpret_cast<const char*>(data + 1), size - 1);
    if (lua_pcall(L, 2, 0, 0) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    // The state outlives the input, so a value left on the stack would pile up from call to call.
    if (lua_gettop(L) != 0) std::abort();
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
