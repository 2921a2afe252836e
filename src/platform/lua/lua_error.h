#pragma once
// The exception that carries a Lua error to a C++ caller.
#include <stdexcept>
#include <string>

namespace gs::lua {

// Raised by LuaState operations (DoFile, Require, CallFunction, ...) when Lua
// code fails. message() is the Lua error message; traceback() the Lua stack
// traceback at the point of the error (empty for load errors).
class LuaError : public std::runtime_error {
public:
    LuaError(std::string message, std::string traceback)
        : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
          m_message(std::move(message)),
          m_traceback(std::move(traceback)) {}
    const std::string& message() const { return m_message; }
    const std::string& traceback() const { return m_traceback; }

private:
    std::string m_message;
    std::string m_traceback;
};

}  // namespace gs::lua
