#include "luahost/lua_surface.h"

#include "ads/ads_lua.h"
#include "assets/assets_lua.h"
#include "audio/sound_lua.h"
#include "boot/boot_lua.h"
#include "net/download_lua.h"
#include "net/net_lua.h"
#include "luahost/behaviour_lua.h"
#include "luahost/scriptutils_lua.h"
#include "luahost/system_lua.h"
#include "platform/animation/animation_lua.h"
#include "platform/audio/audio_lua.h"
#include "platform/bundle/bundle_lua.h"
#include "platform/input/input_lua.h"
#include "platform/physics2d/physics2d_lua.h"
#include "platform/render/mesh_lua.h"
#include "platform/render/render_lua.h"
#include "platform/sdk/analytics_lua.h"
#include "platform/sdk/crash_report_lua.h"
#include "platform/sdk/haptics_lua.h"
#include "platform/timer/timer_lua.h"
#include "platform/tween/tween_lua.h"
#include "platform/ui/text/text_lua.h"
#include "platform/ui/widgets/widgets_lua.h"
#include "platform/ui/ui_lua.h"
#include "platform/lua/date_time_lua.h"
#include "platform/lua/engine_lua.h"
#include "platform/lua/file_stream_lua.h"
#include "platform/lua/lua_state.h"
#include "render/render_lua.h"
#include "text/text_lua.h"
#include "ui/graphics/graphics_lua.h"
#include "ui/lists/lists_lua.h"
#include "util/util_lua.h"

namespace gs {

namespace {

// The modules in their order: the global table, the tweening package with
// its core types, the engine with its sub-modules, haptics, the system
// module with its collections. The class-named modules follow with their classes.
void CreateModules(lua::LuaState& state) {
    state.ModuleNamed("Tweening").Sub("Core");
    lua::Module engine = state.ModuleNamed("Engine");
    engine.Sub("UI");
    state.ModuleNamed("Haptics");
    state.ModuleNamed("System").Sub("Collections");
}

}  // namespace

void RegisterLuaSurface(lua::LuaState& state) {
    CreateModules(state);
    // Classes are registered base first: the engine module's classes before
    // the shell's, which derive from its Component.
    lua::RegisterEngineModule(state);
    lua::RegisterBundleLua(state);
    RegisterRenderLua(state);
    RegisterMeshLua(state);
    RegisterPhysics2DLua(state);
    RegisterInputLua(state);
    RegisterAnimationLua(state);
    RegisterTweenLua(state);
    RegisterUiLua(state);
    RegisterUiTextLua(state);
    RegisterUiWidgetsLua(state);
    RegisterAudioLua(state);
    RegisterHapticsLua(state);
    RegisterUtilLua(state);
    lua::RegisterFileStreamLua(state);
    // The global module: the shell's own classes.
    RegisterBootLua(state);
    RegisterAssetsLua(state);
    RegisterNetLua(state);
    RegisterDownloadLua(state);
    RegisterSoundLua(state);
    RegisterAdsLua(state);
    RegisterCrashReportLua(state);
    RegisterAnalyticsLua(state);
    RegisterTimerLua(state);
    RegisterBehaviourLua(state);
    RegisterScriptUtilsLua(state);
    RegisterSystemLua(state);
    lua::RegisterDateTimeLua(state);
    RegisterListsLua(state);
    RegisterGraphicsLua(state);
    RegisterSceneRenderLua(state);
    // Reachable through the reflection access only.
    RegisterTextLua(state);
}

}  // namespace gs
