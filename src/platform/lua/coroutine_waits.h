#pragma once
// The global wait functions of Lua coroutines, each wait an engine frame
// routine on a host component:
//
//   WaitForSeconds(s)     resume in the first frame at which game time has
//                         advanced by s (scaled time; at least one frame)
//   WaitForFixedUpdate()  resume after the next fixed step
//   WaitForEndOfFrame()   resume at the end of the current frame
//   Yield([op])           resume in the next frame; with an AsyncOperation,
//                         in the frame in which it is done
//   StopCoroutine(co)     cancel the pending wait of coroutine co (it is never
//                         resumed), or stop a routine made by WrapLuaCoroutine
//   WrapLuaCoroutine(fn)  call fn() once per frame, the first call at once,
//                         until it returns a false value; returns a handle
//
// The waits yield the running coroutine; calling one outside a coroutine is
// a Lua error. An error inside a resumed coroutine is logged with its
// traceback and ends that coroutine. Details: docs/luabase.md.
#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <vector>
#include <unordered_map>

#include "platform/core/frame_routine.h"
#include "platform/core/object.h"

namespace gs {
class Component;
class AsyncOperation;
}  // namespace gs

namespace gs::lua {

class LuaState;
struct StateShared;

class CoroutineWaits {
public:
    CoroutineWaits(LuaState& state, Component* host);
    ~CoroutineWaits();
    CoroutineWaits(const CoroutineWaits&) = delete;
    CoroutineWaits& operator=(const CoroutineWaits&) = delete;

    // Coroutines waiting now.
    size_t PendingCount() const;
    // Their threads (development tools list them), in no particular order.
    std::vector<lua_State*> PendingThreads() const;
    Component* host() const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

}  // namespace gs::lua
