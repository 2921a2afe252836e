#pragma once
// The Lua host as the runner and tests see it.
namespace gs {
// Registers the Lua host's components (and the engine components prefabs
// use) with the component registry.
void RegisterLuaHostComponents();
// Closes the Lua state at process end, dropping what belongs to the
// scripts session (notification listeners, language tables).
void LuaHostShutdown();
}  // namespace gs
