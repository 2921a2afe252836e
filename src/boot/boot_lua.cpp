/*
 * Publishes the boot constants, the project settings and the resource version record to Lua's
 * global module. Small free functions adapt what cannot be bound directly: static values become
 * getters, and the unpack mode is converted between enum and integer. The getters run when called,
 * so they return the current value and not a copy taken at registration.
 */
#include "boot/boot_lua.h"

#include "boot/project_setting.h"
#include "platform/lua/lua_state.h"

namespace gs {

namespace {

using Singleton = MonoSingleton<ProjectSetting>;

ProjectSetting* Instance() { return ProjectSetting::instance(); }
bool LuaByteMode() { return AppConst::LuaByteMode; }
std::string ExtName() { return AppConst::ExtName; }
bool IsEditor() { return AppConst::IsEditor(); }
bool IsOSXEditor() { return AppConst::IsOSXEditor(); }
bool IsAndroid() { return AppConst::IsAndroid; }
bool IsIphone() { return AppConst::IsIphone; }
bool TzSdkPlayAd() { return AppConst::TzSdkPlayAd; }

// The mode crosses as a plain integer, so UnpackMode.Tap reaches the setter as 2. The cast checks
// no range, so scripts must pass one of the UnpackMode values.
int GetUnpackModeValue(const ProjectSetting& s) { return static_cast<int>(s.unpackMode); }
void SetUnpackModeValue(ProjectSetting& s, int v) { s.unpackMode = static_cast<UnpackMode>(v); }

}  // namespace

void RegisterBootLua(lua::LuaState& state) {
    lua::Module global = state.Global();
    // These numbers must stay equal to the C++ enumerators, because the unpackMode accessors cast
    // between the two without a lookup.
    global.Enum("UnpackMode", {{"Debug", 0}, {"Release", 1}, {"Tap", 2}, {"HaoYou", 3}, {"SiShan", 4}, {"Ios", 5}});

    global.Class<AppConst>("AppConst")
        .Constructor<>()
        .StaticProperty<&LuaByteMode>("LuaByteMode")
        .StaticProperty<&ExtName>("ExtName")
        .StaticProperty<&IsEditor>("IsEditor")
        .StaticProperty<&IsOSXEditor>("IsOSXEditor")
        .StaticProperty<&IsAndroid>("IsAndroid")
        .StaticProperty<&IsIphone>("IsIphone")
        .StaticProperty<&TzSdkPlayAd>("TzSdkPlayAd");

    // Each instantiation of MonoSingleton is a separate C++ type, so this entry serves
    // ProjectSetting alone; it is named as the base class in the next registration.
    global.Class<Singleton, Component>("MonoSingleton_ProjectSetting")
        .StaticProperty<&Instance>("instance")
        .Method<&Singleton::Create>("Create")
        .Method<&Singleton::Init>("Init");

    // unpackMode is a Property, unlike the plain fields around it, so that it passes through the
    // integer conversions above.
    global.Class<ProjectSetting, Singleton>("ProjectSetting")
        .Field<&ProjectSetting::localMode>("localMode")
        .Field<&ProjectSetting::showLog>("showLog")
        .Property<&GetUnpackModeValue, &SetUnpackModeValue>("unpackMode")
        .Field<&ProjectSetting::androidVersion>("androidVersion")
        .Field<&ProjectSetting::androidBuild>("androidBuild")
        .Field<&ProjectSetting::iosVersion>("iosVersion")
        .Field<&ProjectSetting::iosBuild>("iosBuild")
        .Field<&ProjectSetting::packageVersion>("packageVersion")
        .Field<&ProjectSetting::commonResVer>("commonResVer")
        .Field<&ProjectSetting::androidCrashReport>("androidCrashReport")
        .Field<&ProjectSetting::iosCrashReport>("iosCrashReport")
        .Field<&ProjectSetting::analyticsAppID>("analyticsAppID")
        .Field<&ProjectSetting::debugResHotURL>("debugResHotURL")
        .Field<&ProjectSetting::debugConfigURL>("debugConfigURL")
        .Method<&ProjectSetting::GetUnpackMode>("GetUnpackMode");

    global.Class<GameResVerData>("GameResVerData")
        .Constructor<int, std::string>({"version", "gameModule"})
        .Field<&GameResVerData::Version>("Version")
        .Field<&GameResVerData::GameModule>("GameModule");
}

}  // namespace gs
