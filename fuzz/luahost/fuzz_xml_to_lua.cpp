// The XML-to-Lua converter fed arbitrary bytes. Its three ways of reading
// a document agree: the text (LoadXmlForText), the table built directly
// (LoadXmlTableForText) and the parsed tree written by SetNodeInfo either
// all refuse it, with the same message, or all take it; then the text
// loads as a Lua chunk, gives a table equal to the built one key for key,
// and is what the tree writes.
#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "luahost/lua_xml.h"
#include "lua_describe.h"

namespace {

std::string Describe(lua_State* L, int idx) { return gs::test::DescribeLuaValue(L, idx); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        return s;
    }();
    const std::string xml(reinterpret_cast<const char*>(data), size);
    std::string lua, textError, tableError, treeError;
    try {
        lua = gs::LuaXml::LoadXmlForText(xml);
    } catch (const std::runtime_error& e) {
        textError = e.what();
        if (textError.empty()) std::abort();
    }
    try {
        gs::LuaXml::LoadXmlTableForText(L, xml);
    } catch (const std::runtime_error& e) {
        tableError = e.what();
    }
    std::string tree;
    try {
        gs::XmlDocument doc = gs::XmlDocument::Parse(xml);
        tree = "{\n" + gs::LuaXml::SetNodeInfo(&doc.Root(), 1) + "}\n";
    } catch (const std::runtime_error& e) {
        treeError = e.what();
    }
    if (tableError != textError || treeError != textError) std::abort();
    if (!textError.empty()) {
        if (lua_gettop(L) != 0) std::abort();  // the stack as it was
        return 0;
    }
    if (lua_gettop(L) != 1 || !lua_istable(L, 1) || tree != lua) std::abort();

    const std::string chunk = "return " + lua;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=xml") != 0) std::abort();
    if (lua_pcall(L, 0, 1, 0) != 0 || !lua_istable(L, -1)) std::abort();
    if (Describe(L, 1) != Describe(L, 2)) std::abort();
    lua_settop(L, 0);
    static int runs = 0;
    if (++runs % 1000 == 0) lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
