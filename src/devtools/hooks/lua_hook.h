#pragma once
// The one owner of lua_sethook for a Lua state. Development tools (the
// debugger, coverage, a line profiler) register as clients and say which
// events they need now; the hook is installed with the union of their masks
// only while some client needs an event, and removed as soon as none does,
// so a tool that is on but idle costs nothing per instruction.
//
// In LuaJIT the hook is global to the state: it fires in every coroutine,
// including ones made before it was installed, so the owner has nothing to
// do when a coroutine is made. While a line, call or return hook is
// installed, LuaJIT runs the affected code in its interpreter instead of
// compiled traces.
//
// Per event the owner costs a table read: each owner installs a hook
// function of its own (one of a few slots), which knows the owner without a
// registry lookup, and keeps for each kind of event the list of the clients
// that want it, so an event goes straight to them.
//
// Main thread only (the thread that owns the Lua state).
#include <lua.hpp>

#include <cstdint>
#include <vector>

namespace gs::devtools {

class LuaHook {
public:
    class Client {
    public:
        virtual ~Client() = default;
        // One event of a kind the client asked for (ar->event); `L` is the
        // running thread (a coroutine or the main thread). Other hooks are off
        // while this runs, so the client may call into Lua.
        virtual void OnLuaHook(lua_State* L, lua_Debug* ar) = 0;
    };
    using Id = uint64_t;

    // The owner for the state whose main thread is `L`, made on first use.
    static LuaHook& For(lua_State* L);
    // The owner of `L`'s state, or nullptr when no tool has registered.
    static LuaHook* Find(lua_State* L);

    // Registers a client that needs no event yet. The client must outlive its
    // registration. At most kMaxClients at a time (std::length_error).
    static constexpr size_t kMaxClients = 16;
    Id Add(Client* client);
    // Unregisters; the owner goes away with its last client.
    void Remove(Id id);
    // The events `id` needs now (LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE |
    // LUA_MASKCOUNT, 0 for none) and, with LUA_MASKCOUNT, every how many
    // instructions.
    void SetMask(Id id, int mask, int count = 0);

    // What is installed now (0: no hook).
    int InstalledMask() const { return m_installedMask; }
    size_t ClientCount() const { return m_clients.size(); }

    // Owners that find themselves without a lookup per event; owners of
    // further states (more than this many with tools on at once) look
    // themselves up in their state's registry on each event.
    static constexpr size_t kSlots = 8;

    LuaHook(const LuaHook&) = delete;
    LuaHook& operator=(const LuaHook&) = delete;

private:
    explicit LuaHook(lua_State* L);
    ~LuaHook();
    template <size_t N>
    static void DispatchSlot(lua_State* L, lua_Debug* ar);
    static void DispatchLookup(lua_State* L, lua_Debug* ar);
    void Deliver(lua_State* L, lua_Debug* ar);
    // Kept out of Deliver, so that the one-client path stays a few loads
    // and a call.
    [[gnu::noinline]] void DeliverToSeveral(lua_State* L, lua_Debug* ar, int kind);
    void Changed();  // after any change of the clients: lists and hook

    struct Entry {
        Id id;
        Client* client;
        int mask;
        int count;
    };
    // Kinds of event: call, return (and tail return), line, count.
    static constexpr int kKinds = 4;
    struct Target {
        Id id;
        Client* client;
    };
    lua_State* m_L;
    int m_slot = -1;  // -1: looked up per event
    std::vector<Entry> m_clients;
    Target m_targets[kKinds][kMaxClients];
    uint8_t m_targetCount[kKinds] = {};
    int m_installedMask = 0;
    int m_installedCount = 0;
};

}  // namespace gs::devtools
