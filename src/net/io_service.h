#pragma once
// The process-wide I/O service of the networking code.
//
// One thread runs every socket completion. It starts on first use and is
// stopped and joined by Shutdown(), which the engine calls when it shuts down
// (no I/O thread outlives it). After Shutdown() the next use starts a new
// thread; completions that were pending at the shutdown run then.
namespace asio {
class io_context;
}

namespace gs {

class NetIoService {
public:
    // The I/O context; starts the I/O thread if it is not running.
    static asio::io_context& Context();
    // Stops the I/O thread and joins it. Safe to call at any time, repeatedly,
    // from any thread except the I/O thread itself.
    static void Shutdown();
    static bool IsRunning();
};

}  // namespace gs
