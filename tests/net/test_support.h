#pragma once
// Fixtures for the networking tests: a plain-socket loopback server, a log
// capture and bounded polling helpers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/client_socket.h"

namespace gs::nettest {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Default bound of every wait; generous because sanitizer builds are slow.
constexpr std::chrono::milliseconds kWait = 10s;

// Polls cond until it holds or the deadline passes.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kWait);

// A wire frame: total length, id, body length (each as given), body.
Bytes WireFrame(int16_t id, const Bytes& body);
Bytes RawHeader(int16_t total, int16_t id, int16_t bodyLength);
Bytes Concat(std::initializer_list<Bytes> parts);
// The delivered payload the client should produce for a message.
Bytes Payload(int32_t id, const Bytes& body);
Bytes Pattern(size_t n, uint32_t seed);

std::optional<CSocketEvent> WaitEvent(CClientSocket& s, std::chrono::milliseconds timeout = kWait);

// One listening socket on loopback and the one client it accepted.
class LoopbackServer {
public:
    explicit LoopbackServer(bool ipv6 = false);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t Port() const { return m_port; }
    std::string PortText() const { return std::to_string(m_port); }
    std::string Address() const { return m_ipv6 ? "::1" : "127.0.0.1"; }

    bool Accept(std::chrono::milliseconds timeout = kWait);
    // Writes all bytes to the accepted client (one send call when it fits).
    void SendRaw(const Bytes& bytes);
    // Reads exactly n bytes; false on timeout or end of stream.
    bool ReadExactly(size_t n, Bytes& out, std::chrono::milliseconds timeout = kWait);
    // True once the client's end of the stream has been read (data before it
    // is discarded).
    bool WaitPeerClosed(std::chrono::milliseconds timeout = kWait);
    // Bytes readable right now without waiting (non-blocking).
    size_t Available();
    void CloseClient();
    void CloseListener();
    int ClientFd() const { return m_client; }

private:
    bool m_ipv6;
    int m_listen = -1;
    int m_client = -1;
    uint16_t m_port = 0;
};

// Collects engine log lines written while it exists.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> Lines() const;
    bool Has(const std::string& prefix) const;
    size_t Count() const;

private:
    struct Lines_ {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    // Shared with the subscriber: an I/O thread may still be inside it when
    // the capture goes away.
    std::shared_ptr<Lines_> m_state = std::make_shared<Lines_>();
    uint64_t m_id;
};

// A port on which nothing listens (bound and closed again).
uint16_t ClosedPort();

}  // namespace gs::nettest
