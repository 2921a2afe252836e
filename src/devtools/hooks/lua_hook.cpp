#include "devtools/hooks/lua_hook.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace gs::devtools {

namespace {

// Registry key (light userdata) under which a state keeps its owner.
char g_ownerKey;
// The owner of each slot (null: free). Slot N's owner installs
// DispatchSlot<N>, so the hook function alone says whose event it is.
LuaHook* g_slotOwner[LuaHook::kSlots];
// Counts every change of any owner's clients (and owners going away): a
// dispatch to several clients sees whether one of them changed things.
uint64_t g_changes = 0;
// Ids are unique across owners, so that one taken before an owner went is
// never that of a client of the next owner of the same state.
LuaHook::Id g_nextId = 1;

// Kind of event (index into the per-kind lists; the mask bit is 1 << kind)
// by ar->event: call, return, line, count, tail return.
constexpr int kKindOf[] = {0, 1, 2, 3, 1};
static_assert(LUA_HOOKCALL == 0 && LUA_HOOKRET == 1 && LUA_HOOKLINE == 2 && LUA_HOOKCOUNT == 3 &&
              LUA_HOOKTAILRET == 4);
static_assert(LUA_MASKCALL == 1 << 0 && LUA_MASKRET == 1 << 1 && LUA_MASKLINE == 1 << 2 && LUA_MASKCOUNT == 1 << 3);

}  // namespace

template <size_t N>
void LuaHook::DispatchSlot(lua_State* L, lua_Debug* ar) {
    if (LuaHook* owner = g_slotOwner[N]) owner->Deliver(L, ar);
}

void LuaHook::DispatchLookup(lua_State* L, lua_Debug* ar) {
    if (LuaHook* owner = Find(L)) owner->Deliver(L, ar);
}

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
    lua_pushlightuserdata(L, &g_ownerKey);
    lua_pushlightuserdata(L, owner);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return *owner;
}

LuaHook::LuaHook(lua_State* L) : m_L(L) {
    for (size_t i = 0; i < kSlots; ++i) {
        if (g_slotOwner[i]) continue;
        g_slotOwner[i] = this;
        m_slot = static_cast<int>(i);
        break;
    }
}

LuaHook::~LuaHook() {
    ++g_changes;
    if (m_slot >= 0) g_slotOwner[m_slot] = nullptr;
    if (m_installedMask) lua_sethook(m_L, nullptr, 0, 0);
    lua_pushlightuserdata(m_L, &g_ownerKey);
    lua_pushnil(m_L);
    lua_rawset(m_L, LUA_REGISTRYINDEX);
}

LuaHook::Id LuaHook::Add(Client* client) {
    if (m_clients.size() >= kMaxClients) throw std::length_error("LuaHook: too many clients");
    Id id = g_nextId++;
    m_clients.push_back({id, client, 0, 0});
    Changed();
    return id;
}

void LuaHook::Remove(Id id) {
    std::erase_if(m_clients, [id](const Entry& e) { return e.id == id; });
    if (m_clients.empty()) {
        delete this;
        return;
    }
    Changed();
}

void LuaHook::SetMask(Id id, int mask, int count) {
    for (Entry& e : m_clients) {
        if (e.id != id) continue;
        e.mask = mask;
        e.count = (mask & LUA_MASKCOUNT) ? std::max(count, 1) : 0;
    }
    Changed();
}

void LuaHook::Changed() {
    ++g_changes;
    int mask = 0, count = 0;
    std::fill(std::begin(m_targetCount), std::end(m_targetCount), uint8_t{0});
    for (const Entry& e : m_clients) {
        mask |= e.mask;
        if (e.count) count = count ? std::min(count, e.count) : e.count;
        for (int kind = 0; kind < kKinds; ++kind)
            if (e.mask & (1 << kind)) m_targets[kind][m_targetCount[kind]++] = {e.id, e.client};
    }
    if (mask == m_installedMask && count == m_installedCount) return;
    m_installedMask = mask;
    m_installedCount = count;
    if (!mask) {
        lua_sethook(m_L, nullptr, 0, 0);
        return;
    }
    static_assert(kSlots == 8, "one DispatchSlot per slot");
    static constexpr lua_Hook kSlotHooks[kSlots] = {DispatchSlot<0>, DispatchSlot<1>, DispatchSlot<2>,
                                                    DispatchSlot<3>, DispatchSlot<4>, DispatchSlot<5>,
                                                    DispatchSlot<6>, DispatchSlot<7>};
    lua_sethook(m_L, m_slot >= 0 ? kSlotHooks[m_slot] : DispatchLookup, mask, count);
}

void LuaHook::Deliver(lua_State* L, lua_Debug* ar) {
    const auto event = static_cast<unsigned>(ar->event);
    if (event >= std::size(kKindOf)) return;
    const int kind = kKindOf[event];
    const size_t n = m_targetCount[kind];
    if (n == 1) {  // one client: nothing after it to protect
        m_targets[kind][0].client->OnLuaHook(L, ar);
        return;
    }
    if (n > 1) DeliverToSeveral(L, ar, kind);
}

void LuaHook::DeliverToSeveral(lua_State* L, lua_Debug* ar, int kind) {
    // A client may change masks or unregister (another client, or the last
    // one, which takes the owner with it) from inside its callback. Walk a
    // copy; once anything changed, look each further client up again.
    const size_t n = m_targetCount[kind];
    Target targets[kMaxClients];
    std::copy_n(m_targets[kind], n, targets);
    const uint64_t changes = g_changes;
    for (size_t i = 0; i < n; ++i) {
        if (g_changes == changes) {
            targets[i].client->OnLuaHook(L, ar);
            continue;
        }
        LuaHook* owner = Find(L);
        if (!owner) return;
        for (const Entry& e : owner->m_clients) {
            if (e.id != targets[i].id) continue;
            if (e.mask & (1 << kind)) e.client->OnLuaHook(L, ar);
            break;
        }
    }
}

}  // namespace gs::devtools
