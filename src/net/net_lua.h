#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// ByteBuffer, CNetManager and the callback types OnServerConnect,
// OnServerMessage and OnServerCloseConnect in the global module.
void RegisterNetLua(lua::LuaState& state);
}  // namespace gs
