/*
 * Sends a stack height mismatch to the one handler shared by the whole process, or logs it and
 * aborts when none is set.
 */
#include "platform/lua/stack_guard.h"

#include <cstdlib>
#include <string>

#include "platform/core/log.h"

namespace gs::lua {

namespace {
StackGuard::FailureHandler& Handler() {
    // Built on first use, so code running during static initialisation already finds it
    // constructed.
    static StackGuard::FailureHandler h;
    return h;
}
}  // namespace

void StackGuard::SetFailureHandler(FailureHandler handler) { Handler() = std::move(handler); }

void StackGuard::Fail(const char* file, int line, int expected, int actual) {
    if (Handler()) {
        // Runs inside the guard's noexcept destructor: a handler that throws ends in
        // std::terminate, one that returns lets execution continue.
        Handler()(file, line, expected, actual);
        return;
    }
    Log::Exception(std::string("Lua stack check failed at ") + file + ":" + std::to_string(line) + ": expected height " +
                   std::to_string(expected) + ", got " + std::to_string(actual));
    std::abort();
}

}  // namespace gs::lua
