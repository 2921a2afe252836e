#pragma once
// Userdata of bound classes, class identity, and the per-state context.
//
// Every bound value lives in one userdata layout, Box: a magic number, the
// class tag and either a weak handle (engine objects, gs::Object
// subclasses) or an owning pointer (every other shell object, freed by the
// garbage collector). A box is created in an empty state, gets its metatable,
// and only then is the native object attached, so an allocation error cannot
// leak the object.
#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/core/object.h"

namespace gs::lua {

// Identity of a bound C++ class: one per C++ type for the whole process
// (kClass<T>); the Lua name and the base class are filled in by registration.
struct ClassInfo {
    std::string name;                         // Lua name, e.g. "SceneNode"
    const ClassInfo* parent = nullptr;        // bound base class
    void* (*upcast)(void*) = nullptr;         // pointer to this class -> pointer to parent
    bool isObject = false;                    // derives from gs::Object (held by weak handle)
    bool (*isInstance)(Object*) = nullptr;    // engine objects: dynamic type check

    bool IsA(const ClassInfo* other) const {
        for (const ClassInfo* c = this; c; c = c->parent)
            if (c == other) return true;
        return false;
    }
};

template <class T>
inline ClassInfo kClass{};

inline constexpr uint64_t kBoxMagic = 0x7853426175496c47ull;

struct Box {
    uint64_t magic = kBoxMagic;
    const ClassInfo* cls = nullptr;
    void* ptr = nullptr;                         // owned objects: pointer of type cls
    std::shared_ptr<detail::ObjectCell> cell;    // engine objects: weak handle cell
    std::shared_ptr<void> owner;                 // owned objects: keeps the object alive

    bool Alive() const { return cls && (cls->isObject ? (cell && cell->object) : ptr != nullptr); }
};

// The box at `idx`, or nullptr when the value is not one of ours.
inline Box* ToBox(lua_State* L, int idx) {
    void* p = lua_touserdata(L, idx);
    // Light userdata have length 0, so the size check also rules them out.
    if (!p || lua_objlen(L, idx) != sizeof(Box)) return nullptr;
    Box* b = static_cast<Box*>(p);
    return b->magic == kBoxMagic ? b : nullptr;
}

// Pointer to the object in `b` as an E; `b` must be alive and of a class
// that IsA kClass<E>.
template <class E>
E* BoxTarget(Box* b) {
    if constexpr (std::is_base_of_v<Object, E>) {
        return static_cast<E*>(b->cell->object);
    } else {
        void* p = b->ptr;
        for (const ClassInfo* c = b->cls; c && c != &kClass<E>; c = c->parent) p = c->upcast(p);
        return static_cast<E*>(p);
    }
}

namespace detail {

// Creates an empty box of class `cls` with the class's metatable (raises a
// Lua error when the class is not registered in this state).
Box* NewBox(lua_State* L, const ClassInfo* cls);

// Pushes an engine object (its most derived registered class that is a
// `cls`), nil for null. The same object gives the same userdata.
void PushObject(lua_State* L, Object* obj, const ClassInfo* cls);

// Told when an engine object gets its userdata (its first arrival in a
// state, usually where a script created it), with the new userdata on top of
// the stack. The memory report records where; null (the default): nothing.
using ObjectBoxedHook = void (*)(lua_State* L, Object* obj);
inline ObjectBoxedHook g_objectBoxedHook = nullptr;

// Name of the value for "got X" in messages: class name for our boxes.
const char* TypeNameOf(lua_State* L, int idx);

// Raise "<where><function>: bad argument #n (<expected> expected, got <type>)".
// The function name is the first upvalue of the running C function.
[[noreturn]] void ArgError(lua_State* L, int idx, const char* expected);
// Raise "<where><function>: bad argument #n (<message>)".
[[noreturn]] void ArgMessage(lua_State* L, int idx, const char* message);
// Raise "<where><function>: attempt to use a destroyed <Type> '<name>'
// (destroyed in frame <n> <how>)" (self) or the argument form of it; the
// name and the bracket come from the object's DestroyRecord, when it has one.
[[noreturn]] void DestroyedError(lua_State* L, int idx, bool self, const char* typeName);
// Raise "<where><function>: <message>".
[[noreturn]] void FunctionError(lua_State* L, const char* message);
// "chunk:line" of the Lua code that called the running C function (the
// binder's own closures skipped), or "" when it has no line.
std::string CallerSite(lua_State* L);
// Name of the running bound function ("?" when it has none).
const char* FunctionName(lua_State* L);

// A C++ exception caught inside a bound function is parked here and raised
// as a Lua error after the catch block has ended.
void SetPendingError(const char* message);
[[noreturn]] void RaisePendingError(lua_State* L);
// True inside a catch(...) block when the exception is not a C++ one (the
// unwinding of a Lua error), which must be rethrown.
bool IsForeignException();

}  // namespace detail

// Helpers for code that handles values itself (raw lua_CFunctions).

// True for nil, a destroyed engine object and a released owned object.
bool IsNull(lua_State* L, int idx);

// The object of class T at `idx` or nullptr (not ours, other class, destroyed).
template <class T>
T* ToObject(lua_State* L, int idx) {
    Box* b = ToBox(L, idx);
    if (!b || !b->Alive() || !b->cls->IsA(&kClass<T>)) return nullptr;
    return BoxTarget<T>(b);
}

// Pushes an engine object (nil when null).
template <class T>
void PushObject(lua_State* L, T* obj) {
    static_assert(std::is_base_of_v<Object, T>, "PushObject: T must be an engine object");
    detail::PushObject(L, obj, &kClass<T>);
}
template <class T>
void PushObject(lua_State* L, const Handle<T>& h) {
    PushObject<T>(L, h.Get());
}

// Pushes an object owned by Lua from now on (nil when null).
template <class T>
void PushOwned(lua_State* L, std::shared_ptr<T> obj) {
    static_assert(!std::is_base_of_v<Object, T>, "PushOwned: engine objects are pushed with PushObject");
    if (!obj) {
        lua_pushnil(L);
        return;
    }
    Box* b = detail::NewBox(L, &kClass<T>);
    b->ptr = const_cast<std::remove_const_t<T>*>(obj.get());
    b->owner = std::move(obj);
}

}  // namespace gs::lua
