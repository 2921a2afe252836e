/*
 * Binds static functions of CLanguageData to a reflected type for scripts; each string is the name
 * a script looks up, so it has to stay fixed even if the C++ function is renamed.
 */
#include "text/text_lua.h"

#include "platform/lua/lua_state.h"
#include "platform/lua/reflection.h"
#include "text/language_data.h"

namespace gs {

void RegisterTextLua(lua::LuaState& state) {
    using C = CLanguageData;
    lua::ReflectedType(state, "CLanguageData")
        .Static<&C::Initialize>("Initialize")
        .Static<&C::InitLanguageData>("InitLanguageData")
        .Static<&C::InitConfigLanguage>("InitConfigLanguage")
        .Static<&C::GetLanguageText>("GetLanguageText")
        .Static<&C::GetErrorCodeText>("GetErrorCodeText")
        .Static<&C::GetTplText>("GetTplText")
        .Static<&C::GetConfigText>("GetConfigText")
        .Static<&C::GetTaskText>("GetTaskText");
}

}  // namespace gs
