#pragma once
// The per-frame driver: a component that calls the Lua event tables.
//
//   each frame          UpdateBeat(deltaTime, unscaledDeltaTime)
//   after the updates   LateUpdateBeat(), then one incremental GC step
//   each fixed step     FixedUpdateBeat(fixedDeltaTime)
//
// The tables (made by the base script's event()) are called through their
// __call metamethod, protected: an error is logged with its traceback and
// the frame loop goes on.
#include <memory>

#include "platform/core/scene_node.h"

namespace gs::lua {

class LuaState;
struct StateShared;

class LuaFrameDriver : public Component {
public:
    ~LuaFrameDriver() override;
    const char* TypeName() const override { return "LuaFrameDriver"; }

    // Takes references to the three global event tables; throws LuaError
    // naming the first one that is missing (or not a table).
    void Bind(LuaState& state);
    bool IsBound() const;

    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    void Release();
    void Call(int ref, const char* name, int nargs, double a = 0, double b = 0);

    std::shared_ptr<StateShared> m_state;
    int m_update = -2;  // LUA_NOREF
    int m_late = -2;
    int m_fixed = -2;
};

}  // namespace gs::lua
