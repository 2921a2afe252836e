#include "net/io_service.h"

#include <asio.hpp>

#include <mutex>
#include <optional>
#include <thread>

#include "platform/core/log.h"
#include "platform/core/profile_zone.h"

namespace gs {

namespace {

struct ServiceState {
    std::mutex mutex;
    // Never destroyed: sockets may outlive static teardown order, and every
    // socket must be destroyed before its context.
    asio::io_context* context = new asio::io_context(1);
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    bool running = false;
};

ServiceState& State() {
    static ServiceState* state = new ServiceState();
    return *state;
}

void RunLoop(asio::io_context* context) {
    profile::SetThreadName("I/O");
    for (;;) {
        try {
            context->run();
            return;
        } catch (const std::exception& e) {
            // Completions catch their own failures; this only keeps the
            // thread alive if one slips through.
            Log::Error(std::string("net I/O thread: ") + e.what());
        }
    }
}

}  // namespace

asio::io_context& NetIoService::Context() {
    ServiceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.running) {
        if (s.context->stopped()) s.context->restart();
        s.work.emplace(asio::make_work_guard(*s.context));
        s.thread = std::thread(RunLoop, s.context);
        s.running = true;
    }
    return *s.context;
}

void NetIoService::Shutdown() {
    ServiceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.running) return;
    s.work.reset();
    s.context->stop();
    s.thread.join();
    s.running = false;
}

bool NetIoService::IsRunning() {
    ServiceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.running;
}

}  // namespace gs
