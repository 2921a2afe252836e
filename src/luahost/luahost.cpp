#include "luahost/luahost.h"

#include "ads/mediation_ad_manager.h"
#include "audio/sound_manager.h"
#include "luahost/lua_behaviour.h"
#include "luahost/lua_manager.h"
#include "luahost/notify_system.h"
#include "text/language_data.h"
#include "platform/animation/animation_components.h"
#include "platform/audio/audio_components.h"
#include "platform/physics2d/physics2d_components.h"
#include "platform/render/render_components.h"
#include "platform/sdk/crash_report_lua.h"
#include "platform/timer/timer.h"
#include "platform/ui/text/ui_text.h"
#include "platform/ui/ui_components.h"
#include "render/visibility.h"
#include "ui/graphics/link_image_text.h"
#include "ui/graphics/presentation.h"
#include "platform/ui/widgets/widgets_components.h"
#include "ui/graphics/shape_images.h"
#include "ui/graphics/vertex_effects.h"
#include "ui/lists/lists_components.h"

namespace gs {

void RegisterLuaHostComponents() {
    // The engine components prefabs use, and the Lua-bound ones.
    RegisterRenderComponents();
    RegisterPhysics2DComponents();
    RegisterAnimationComponents();
    RegisterUiComponents();
    RegisterUiTextComponents();
    RegisterUiWidgetComponents();
    RegisterAudioComponents();
    RegisterSoundComponents();
    RegisterListComponents();
    RegisterAdComponents();
    RegisterShapeImageComponents();
    RegisterVertexEffectComponents();
    RegisterLinkTextComponents();
    RegisterPresentationComponents();
    RegisterSceneRenderComponents();
    RegisterLuaBehaviourComponents();
}

void LuaHostShutdown() {
    NotifySystem::RemoveAll();  // its listeners belong to the state
    CLanguageData::Reset();     // the texts belong to the session too
    // The ad callbacks are Lua functions: they go with the state.
    MediationAdManager::ResetStaticState();
    ClearCrashReportLogCallback();
    Timer::CancelAll();  // their callbacks call into the state
    LuaManager::Shutdown();
}

}  // namespace gs
