#pragma once
// A booted shell for Lua-level tests: a bundle folder with the base script
// and the test's modules, the "GameMain" node with the bundle manager, the
// relation data read, and the Lua state created on demand.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "asset_fixture.h"
#include "luahost/lua_manager.h"
#include "platform/lua/lua_error.h"

#ifndef GS_SOURCE_DIR
#error "GS_SOURCE_DIR must name the source tree"
#endif

namespace gs::test {

inline std::string ReadSource(const std::string& relative) {
    std::ifstream in(std::string(GS_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string BaseScript() { return ReadSource("demo/assets/encodelua/luabase/luabase.lua"); }

class LuaFixture : public AssetFixture {
protected:
    // Module name as required ("Update/LuaGame") -> source.
    void SetUpWithModules(const std::vector<std::pair<std::string, std::string>>& modules) {
        BundleSpec base{"lua/base", {{"assets/encodelua/luabase/luabase.lua.bytes", BaseScript()}}, {}};
        BundleSpec game{"lua/game", {}, {}};
        for (auto& [name, code] : modules) {
            const std::string path = CAssetManager::ScriptAssetPath(name);
            if (path.rfind("assets/encodelua/lua/", 0) == 0)
                game.texts.emplace_back(path, code);
            else
                base.texts.emplace_back(path, code);
        }
        std::vector<BundleSpec> bundles{base};
        if (!game.texts.empty()) bundles.push_back(game);
        WriteBundleFolder(package(), bundles);
        ASSERT_TRUE(Boot());
    }
    void TearDown() override {
        engine->DestroyAllScenes();  // components that call Lua go first
        LuaManager::Shutdown();
        AssetFixture::TearDown();
    }
    LuaManager& Manager() { return *LuaManager::GetInstance(); }
    lua_State* L() { return Manager().GetLuaState()->L(); }
    void Run(const std::string& code) { Manager().GetLuaState()->DoString(code); }
    // The value of a global Lua expression, as text.
    std::string Eval(const std::string& expr) {
        Run("__eval = tostring(" + expr + ")");
        lua_getglobal(L(), "__eval");
        std::string v = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "";
        lua_pop(L(), 1);
        return v;
    }
};

}  // namespace gs::test
