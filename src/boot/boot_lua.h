#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// AppConst, ProjectSetting, MonoSingleton_ProjectSetting, UnpackMode and
// GameResVerData in the global module.
void RegisterBootLua(lua::LuaState& state);
}  // namespace gs
