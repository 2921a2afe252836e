#pragma once
namespace gs {
namespace lua {
class LuaState;
}
// CheckInOrOutFieldView, CameraView and CScreenShot in the global module.
void RegisterSceneRenderLua(lua::LuaState& state);
}  // namespace gs
