/*
 * Keeps a mutex-guarded, process-wide list of describers in install order, which Describe asks
 * newest first until one returns text.
 */
#include "platform/core/script_stack.h"

#include <mutex>
#include <utility>
#include <vector>

namespace gs::ScriptStack {

namespace {

struct Registry {
    std::mutex mutex;
    uint64_t next = 1;
    std::vector<std::pair<uint64_t, Describer>> describers;
};

Registry& R() {
    static Registry r;
    return r;
}

}  // namespace

uint64_t Install(Describer describer) {
    std::lock_guard<std::mutex> lock(R().mutex);
    const uint64_t id = R().next++;
    R().describers.emplace_back(id, std::move(describer));
    return id;
}

void Remove(uint64_t id) {
    std::lock_guard<std::mutex> lock(R().mutex);
    std::erase_if(R().describers, [id](const auto& d) { return d.first == id; });
}

std::string Describe() {
    // Describers are called after the lock is released, so one may itself call Install or Remove
    // without deadlock; one being removed on another thread can therefore still get a last call.
    std::vector<Describer> copy;
    {
        std::lock_guard<std::mutex> lock(R().mutex);
        for (auto it = R().describers.rbegin(); it != R().describers.rend(); ++it) copy.push_back(it->second);
    }
    for (const Describer& d : copy)
        if (std::string s = d ? d() : std::string(); !s.empty()) return s;
    return {};
}

}  // namespace gs::ScriptStack
