// The XML-to-Lua converter fed arbitrary text: whenever it converts, its
// output loads as a Lua chunk that yields a table whose Name and
// Attributes are the root element's own.
#include <lua.hpp>
#include <pugixml.hpp>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "luahost/lua_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        return s;
    }();
    const std::string xml(reinterpret_cast<const char*>(data), size);
    std::string lua;
    try {
        lua = gs::LuaXml::LoadXmlForText(xml);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const std::string chunk = "return " + lua;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=xml") != 0) std::abort();
    if (lua_pcall(L, 0, 1, 0) != 0 || !lua_istable(L, -1)) std::abort();

    // The same document as the converter reads it.
    pugi::xml_document doc;
    doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_comments | pugi::parse_pi,
                    pugi::encoding_utf8);
    pugi::xml_node root = doc.document_element();
    lua_getfield(L, -1, "Name");
    if (!lua_isstring(L, -1) || std::string(lua_tostring(L, -1)) != root.name()) std::abort();
    lua_pop(L, 1);
    lua_getfield(L, -1, "Attributes");
    if (!lua_istable(L, -1)) std::abort();
    for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
        if (a.next_attribute() && std::string(a.name()) == a.next_attribute().name()) continue;
        lua_getfield(L, -1, a.name());
        // A repeated name keeps the last value; compare only the last one.
        bool last = true;
        for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
            if (std::string(b.name()) == a.name()) last = false;
        if (last && (!lua_isstring(L, -1) || std::string(lua_tostring(L, -1)) != a.value())) std::abort();
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    static int runs = 0;
    if (++runs % 1000 == 0) lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
