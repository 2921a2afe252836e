#pragma once
// The Debug Adapter Protocol's wire: messages framed by a "Content-Length"
// header, JSON bodies, over one TCP connection at a time.
//
// DapFramer cuts a byte stream into message bodies and refuses what is not
// the protocol (no Content-Length, a header that does not end, a body
// larger than kMaxBody). DapServer listens on a port on its own I/O thread,
// accepts one client at a time, parses the bodies it receives and queues
// them for the main thread, and sends what the main thread hands it. Bad
// input only ever ends that connection: the server listens again and the
// game is never stopped by what arrives on the port.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gs::devtools {

class DapFramer {
public:
    static constexpr size_t kMaxHeader = 8 * 1024;
    static constexpr size_t kMaxBody = 16 * 1024 * 1024;

    // Appends received bytes. Returns false (and error() says why) when the
    // stream is not the protocol; the connection must then be dropped.
    bool Feed(std::string_view bytes);
    // The next complete body, if any.
    std::optional<std::string> Next();
    const std::string& error() const { return m_error; }
    // Bytes received and not yet handed out (bounded by the limits above).
    size_t Buffered() const { return m_buffer.size() - m_start; }

    // One framed message.
    static std::string Frame(std::string_view body);
    // A body as a JSON object (nesting deeper than 64 levels is refused
    // without recursing into it); nullopt for anything else.
    static std::optional<nlohmann::json> ParseMessage(const std::string& body);

private:
    bool Cut();
    std::string m_buffer;
    size_t m_start = 0;
    std::deque<std::string> m_ready;
    std::string m_error;
};

class DapServer {
public:
    // What the main thread receives: a message, or the news that the client
    // connected or went away.
    struct Incoming {
        enum class Kind { Connected, Message, Disconnected } kind = Kind::Message;
        nlohmann::json message;
    };

    DapServer() = default;
    ~DapServer();
    DapServer(const DapServer&) = delete;
    DapServer& operator=(const DapServer&) = delete;

    // Binds HOST:PORT (an IPv4 or IPv6 address or a name; port 0 picks a
    // free one) and starts the I/O thread. Throws std::runtime_error naming
    // the address when it cannot listen.
    void Start(const std::string& host, int port);
    void Stop();
    int port() const { return m_port; }
    bool connected() const { return m_connected.load(); }

    // The next incoming item, waiting up to `timeoutSeconds` (0: do not wait).
    std::optional<Incoming> Take(double timeoutSeconds);
    // Queues a message for the current client (dropped when there is none).
    // Any thread.
    void Send(const nlohmann::json& message);
    // Drops the current client (after what was queued for it has been sent,
    // as far as the socket takes it at once).
    void DropClient();

    // A client that does not read what it is sent is dropped past this.
    static constexpr size_t kMaxPendingOutput = 64 * 1024 * 1024;

private:
    void Loop();
    void Wake();
    void Push(Incoming item);
    void CloseClient(const std::string& why);

    int m_listen = -1;
    int m_client = -1;  // I/O thread only
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_dropRequested{false};

    std::mutex m_inMutex;
    std::condition_variable m_inCv;
    std::deque<Incoming> m_in;

    std::mutex m_outMutex;
    std::string m_out;         // bytes for the current client
    uint64_t m_generation = 0;  // client count; output is for this one
};

}  // namespace gs::devtools
