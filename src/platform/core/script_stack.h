#pragma once
// The call stack of the scripting runtime, as text, for diagnostics that
// want to say where a script was when native code was called (an error
// log entry with a stack trace, for example).
//
// The runtime that runs scripts installs a describer; with none installed,
// or when no script is running on the calling thread, Describe() is "".
// Describers run on the calling thread and must not throw.
#include <cstdint>
#include <functional>
#include <string>

namespace gs::ScriptStack {

using Describer = std::function<std::string()>;

// Returns an id for Remove. The describer installed last is asked first;
// the first non-empty answer wins.
uint64_t Install(Describer describer);
void Remove(uint64_t id);
std::string Describe();

}  // namespace gs::ScriptStack
