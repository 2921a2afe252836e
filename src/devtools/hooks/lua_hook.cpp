#include "devtools/hooks/lua_hook.h"

#include <algorithm>
#include <stdexcept>

namespace gs::devtools {

namespace {

// Registry key (light userdata) under which a state keeps its owner.
char g_ownerKey;
// While exactly one owner exists (one Lua state with tools on, the usual
// case), the hook needs no registry lookup to find it: only owners install
// Dispatch, so every call is for that one.
int g_owners = 0;
LuaHook* g_onlyOwner = nullptr;

int MaskOf(int event) {
    switch (event) {
        case LUA_HOOKCALL: return LUA_MASKCALL;
        case LUA_HOOKRET:
        case LUA_HOOKTAILRET: return LUA_MASKRET;
        case LUA_HOOKLINE: return LUA_MASKLINE;
        case LUA_HOOKCOUNT: return LUA_MASKCOUNT;
        default: return 0;
    }
}

}  // namespace

LuaHook* LuaHook::Find(lua_State* L) {
    lua_pushlightuserdata(L, &g_ownerKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* owner = static_cast<LuaHook*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return owner;
}

LuaHook& LuaHook::For(lua_State* L) {
    if (LuaHook* owner = Find(L)) return *owner;
    auto* owner = new LuaHook(L);
    ++g_owners;
    g_onlyOwner = g_owners == 1 ? owner : nullptr;
    lua_pushlightuserdata(L, &g_ownerKey);
    lua_pushlightuserdata(L, owner);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return *owner;
}

LuaHook::~LuaHook() {
    --g_owners;
    g_onlyOwner = nullptr;  // with several left, each call looks its owner up
    if (m_installedMask) lua_sethook(m_L, nullptr, 0, 0);
    lua_pushlightuserdata(m_L, &g_ownerKey);
    lua_pushnil(m_L);
    lua_rawset(m_L, LUA_REGISTRYINDEX);
}

LuaHook::Id LuaHook::Add(Client* client) {
    if (m_clients.size() >= kMaxClients) throw std::length_error("LuaHook: too many clients");
    Id id = m_nextId++;
    m_clients.push_back({id, client, 0, 0});
    return id;
}

void LuaHook::Remove(Id id) {
    std::erase_if(m_clients, [id](const Entry& e) { return e.id == id; });
    if (m_clients.empty()) {
        delete this;
        return;
    }
    Install();
}

void LuaHook::SetMask(Id id, int mask, int count) {
    for (Entry& e : m_clients) {
        if (e.id != id) continue;
        e.mask = mask;
        e.count = (mask & LUA_MASKCOUNT) ? std::max(count, 1) : 0;
    }
    Install();
}

void LuaHook::Install() {
    int mask = 0, count = 0;
    for (const Entry& e : m_clients) {
        mask |= e.mask;
        if (e.count) count = count ? std::min(count, e.count) : e.count;
    }
    if (mask == m_installedMask && count == m_installedCount) return;
    m_installedMask = mask;
    m_installedCount = count;
    if (mask) lua_sethook(m_L, Dispatch, mask, count);
    else lua_sethook(m_L, nullptr, 0, 0);
}

void LuaHook::Dispatch(lua_State* L, lua_Debug* ar) {
    LuaHook* owner = g_onlyOwner ? g_onlyOwner : Find(L);
    if (!owner) return;
    const int bit = MaskOf(ar->event);
    if (owner->m_clients.size() == 1) {  // one tool: no copy of the list needed
        const Entry& e = owner->m_clients.front();
        if (e.mask & bit) e.client->OnLuaHook(L, ar);
        return;
    }
    // A client may change masks or unregister from inside its callback:
    // walk a copy of the ids and look each one up again.
    Id ids[kMaxClients];
    size_t n = 0;
    for (const Entry& e : owner->m_clients)
        if (e.mask & bit) ids[n++] = e.id;
    for (size_t i = 0; i < n; ++i) {
        owner = Find(L);
        if (!owner) return;
        for (const Entry& e : owner->m_clients) {
            if (e.id != ids[i]) continue;
            if (e.mask & bit) e.client->OnLuaHook(L, ar);
            break;
        }
    }
}

}  // namespace gs::devtools
