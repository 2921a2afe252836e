#pragma once
// Runs engine callbacks so that an exception ends only that callback: it is
// logged as "<Type>.<hook>: <message>" and the caller goes on.
#include <exception>
#include <string>

#include "platform/core/log.h"
#include "platform/core/scene_node.h"

namespace gs {

template <class F>
void GuardedCall(const std::string& what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Log::Exception(what + ": " + e.what());
    } catch (...) {
        Log::Exception(what + ": unknown exception");
    }
}

// A component's hook.
template <class F>
void GuardedHook(const Component* c, const char* hook, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Log::Exception(std::string(c->TypeName()) + "." + hook + ": " + e.what());
    } catch (...) {
        Log::Exception(std::string(c->TypeName()) + "." + hook + ": unknown exception");
    }
}

}  // namespace gs
