#pragma once
namespace gs::lua {
class LuaState;
// Engine.FileStream (made by CLuaFunction.CreateFileStream) and the enums
// Engine.FileMode, Engine.FileAccess and Engine.SeekOrigin.
void RegisterFileStreamLua(LuaState& state);
}  // namespace gs::lua
