#pragma once
// UI events as Lua values: AddListener / RemoveListener (by the same Lua
// function) / RemoveAllListeners / Invoke on a component's UiEvent, held by
// weak handle so that a destroyed component's event raises a clear error.
// Shared by the Lua registrations of the UI widgets.
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/lua/binder.h"
#include "platform/lua/callback.h"
#include "platform/core/scene_node.h"
#include "platform/lua/lua_state.h"
#include "platform/ui/ui_event.h"

namespace gs {

namespace ui_lua {
// A Lua handler with the identity of the Lua value it came from, so that
// RemoveListener(fn) finds it again.
struct EventHandler {
    std::shared_ptr<lua::LuaCallback> callback;
    const void* key = nullptr;
};
}  // namespace ui_lua

namespace lua {
template <>
struct Arg<ui_lua::EventHandler> {
    using H = int;
    static constexpr bool kOptional = false;
    static bool Is(lua_State* L, int i) {
        return lua_type(L, i) == LUA_TFUNCTION || ToObject<CallbackObject>(L, i) != nullptr;
    }
    static H Fetch(lua_State* L, int i, bool) {
        if (!Is(L, i)) detail::ArgError(L, i, "function");
        return i;
    }
    static ui_lua::EventHandler Get(lua_State* L, H i) {
        ui_lua::EventHandler l;
        l.callback = LuaCallback::FromStack(L, i);
        if (CallbackObject* cb = ToObject<CallbackObject>(L, i)) l.key = cb->callback.get();
        else l.key = lua_topointer(L, i);
        return l;
    }
};
}  // namespace lua

namespace ui_lua {

// An event of a component as a Lua value: held by weak handle, so a
// destroyed component makes the event raise a clear error.
template <class... Args>
struct EventRef {
    Handle<Component> owner;
    UiEvent<Args...>* (*get)(Component*) = nullptr;
    const char* what = "event";

    UiEvent<Args...>& Event() const {
        Component* c = owner.Get();
        if (!c) throw std::runtime_error(std::string("attempt to use the ") + what + " of a destroyed component");
        return *get(c);
    }
    void AddListener(const ui_lua::EventHandler& l) {
        auto cb = l.callback;
        Event().AddListener([cb](Args... a) { cb->Call(a...); }, l.key);
    }
    void RemoveListener(const ui_lua::EventHandler& l) { Event().RemoveListenerByKey(l.key); }
    void RemoveAllListeners() { Event().RemoveAllListeners(); }
    int listenerCount() const { return static_cast<int>(Event().listenerCount()); }
    void Invoke(Args... a) { Event().Invoke(a...); }
};

template <class M>
struct EventMember;
template <class C, class... Args>
struct EventMember<UiEvent<Args...> C::*> {
    using Ref = EventRef<Args...>;
    using Owner = C;
};

template <auto M>
auto MakeEvent(Component& c, const char* what) {
    using Tr = EventMember<decltype(M)>;
    auto e = std::make_shared<typename Tr::Ref>();
    e->owner = Handle<Component>(&c);
    e->get = [](Component* comp) { return &(static_cast<typename Tr::Owner*>(comp)->*M); };
    e->what = what;
    return e;
}

template <class... Args>
void RegisterEvent(lua::Module& ui, const char* name) {
    using E = EventRef<Args...>;
    ui.Class<E>(name)
        .template Method<&E::AddListener>("AddListener", {"call"})
        .template Method<&E::RemoveListener>("RemoveListener", {"call"})
        .template Method<&E::RemoveAllListeners>("RemoveAllListeners")
        .template Method<&E::Invoke>("Invoke", {"value"})
        .template Property<&E::listenerCount>("listenerCount");
}

}  // namespace ui_lua

}  // namespace gs
