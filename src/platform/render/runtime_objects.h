#pragma once
// Meshes, materials and textures made while the game runs that no owner
// holds (made by scripts, or by components that build them): they live
// until they are destroyed or the engine shuts down, as an engine keeps
// such objects until they are unloaded.
#include "platform/core/object.h"

namespace gs {

// Keeps `obj` until it is destroyed or the current engine shuts down, and
// returns it.
template <class T>
T* KeepUntilShutdown(T* obj);

void KeepObjectUntilShutdown(Object* obj);

template <class T>
T* KeepUntilShutdown(T* obj) {
    KeepObjectUntilShutdown(obj);
    return obj;
}

}  // namespace gs
