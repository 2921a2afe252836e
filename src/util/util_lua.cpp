#include "util/util_lua.h"

#include "platform/lua/lua_state.h"
#include "util/small_helpers.h"

namespace gs {

namespace {
template <void (*F)(SceneNode*, float)>
void Axis(SceneNode& n, float v) {
    F(&n, v);
}
Component* GetOrAdd(SceneNode& n, const std::string& type) { return SceneNodeExtension::GetOrAddComponent(&n, type); }
std::string ByteToString(const std::string& bytes) {
    return Utils::ByteToString(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
std::string StringToByteArray(const std::string& s) { return s; }  // byte arrays cross as Lua strings
}  // namespace

void RegisterUtilLua(lua::LuaState& state) {
    using X = SceneNodeExtension;
    lua::ClassBuilder<SceneNode>(state.L())
        .Method<&Axis<&X::SetPositionX>>("SetPositionX")
        .Method<&Axis<&X::SetPositionY>>("SetPositionY")
        .Method<&Axis<&X::SetPositionZ>>("SetPositionZ")
        .Method<&Axis<&X::AddPositionX>>("AddPositionX")
        .Method<&Axis<&X::AddPositionY>>("AddPositionY")
        .Method<&Axis<&X::AddPositionZ>>("AddPositionZ")
        .Method<&Axis<&X::SetLocalPositionX>>("SetLocalPositionX")
        .Method<&Axis<&X::SetLocalPositionY>>("SetLocalPositionY")
        .Method<&Axis<&X::SetLocalPositionZ>>("SetLocalPositionZ")
        .Method<&Axis<&X::AddLocalPositionX>>("AddLocalPositionX")
        .Method<&Axis<&X::AddLocalPositionY>>("AddLocalPositionY")
        .Method<&Axis<&X::AddLocalPositionZ>>("AddLocalPositionZ")
        .Method<&Axis<&X::SetLocalScaleX>>("SetLocalScaleX")
        .Method<&Axis<&X::SetLocalScaleY>>("SetLocalScaleY")
        .Method<&Axis<&X::SetLocalScaleZ>>("SetLocalScaleZ")
        .Method<&Axis<&X::AddLocalScaleX>>("AddLocalScaleX")
        .Method<&Axis<&X::AddLocalScaleY>>("AddLocalScaleY")
        .Method<&Axis<&X::AddLocalScaleZ>>("AddLocalScaleZ")
        .Method<&GetOrAdd>("GetOrAddComponent");
    for (const char* name : {"Utils", "StringUtils"}) {
        lua::Module m = state.Global().Sub(name);
        m.Function<&Utils::md5file>("md5file");
        m.Function<&ByteToString>("ByteToString");
        m.Function<&StringToByteArray>("StringToByteArray");
    }
}

}  // namespace gs
