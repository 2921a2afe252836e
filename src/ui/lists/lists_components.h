#pragma once
namespace gs {
// Registers the list components with the component registry.
void RegisterListComponents();
}  // namespace gs
