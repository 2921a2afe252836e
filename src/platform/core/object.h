#pragma once
// Engine objects and weak handles.
//
// Every engine object (scene node, component, asset) derives from Object and
// has a process-unique instance id. Anything that refers to an engine object
// from outside its owner (Lua userdata, caches, callbacks, pools) holds a
// Handle<T>, which reads as null once the object is destroyed. Objects and
// handles belong to the main thread.
#include <cstdint>
#include <memory>
#include <string>

namespace gs {

class Object;

// What is remembered of a destroyed object for the messages of those who
// still hold a handle to it: its name, the frame, and how it came about
// ("at Update/LuaGame:42", "by its bundle's release", or empty).
struct DestroyRecord {
    std::string name;
    long long frame = -1;
    std::string how;
};

namespace detail {
struct ObjectCell {
    Object* object = nullptr;
    // Filled when the object is destroyed while handles to it exist.
    std::unique_ptr<const DestroyRecord> destroyed;
};
}  // namespace detail

// How the destroys that run during its lifetime came about (main thread;
// nested causes: the innermost one counts). Deferred destroys keep the
// cause that was current when they were asked for.
class DestroyCause {
public:
    explicit DestroyCause(std::string how, long long frame = -1);
    ~DestroyCause();
    DestroyCause(const DestroyCause&) = delete;
    DestroyCause& operator=(const DestroyCause&) = delete;
    static const DestroyCause* Current();
    const std::string& how() const { return m_how; }
    long long frame() const { return m_frame; }

private:
    std::string m_how;
    long long m_frame;
    const DestroyCause* m_outer;
};

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    uint64_t GetInstanceID() const { return m_id; }
    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    // The engine's type name ("SceneNode", "TextAsset", "CAssetManager", ...),
    // used in error messages and by the component registry.
    virtual const char* TypeName() const { return "Object"; }

    // Destroy at the end of the current frame (nodes, components) or at once
    // when no frame is running. Destroying twice is harmless.
    static void Destroy(Object* obj);
    // Destroy now. Nodes and components are detached from their owner.
    static void DestroyImmediate(Object* obj);

    bool IsDestroyPending() const { return m_destroyPending; }

    const std::shared_ptr<detail::ObjectCell>& Cell() const { return m_cell; }

protected:
    // Implemented by owners: remove the object from wherever it lives and
    // free it. The default deletes the object (for objects owned by nothing).
    virtual void DestroyNow();

    // Called by destructors of owned objects so handles read null as soon as
    // destruction starts. When handles remain, what they will report is
    // recorded (under `name` when given, else the object's own name).
    void ReleaseCell(const std::string* name = nullptr);

private:
    friend class Engine;
    uint64_t m_id;
    std::string m_name;
    bool m_destroyPending = false;
    std::shared_ptr<detail::ObjectCell> m_cell;
};

// A weak reference to an engine object. Null once the object is destroyed.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(T* obj) {  // NOLINT: implicit by design
        if (obj) m_cell = obj->Cell();
    }
    template <class U>
    Handle(const Handle<U>& other) : m_cell(other.RawCell()) {
        static_assert(std::is_base_of_v<T, U>, "Handle conversion to a non-base");
    }

    T* Get() const { return (m_cell && m_cell->object) ? static_cast<T*>(m_cell->object) : nullptr; }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool IsNull() const { return Get() == nullptr; }
    void Reset() { m_cell.reset(); }

    // True when both refer to the same object (or both are null).
    bool operator==(const Handle& other) const { return Get() == other.Get(); }
    bool operator!=(const Handle& other) const { return !(*this == other); }

    const std::shared_ptr<detail::ObjectCell>& RawCell() const { return m_cell; }

private:
    std::shared_ptr<detail::ObjectCell> m_cell;
};

}  // namespace gs
