/*
 * Gives networking tests a scripted peer to talk to, ready-made bytes to exchange with it and a
 * record of the log. A server listens as soon as it is constructed, so its port can be handed to a
 * client at once; sending, reading and waiting for the close work on the socket that the last
 * successful Accept stored. Setup and send errors throw, while a failed accept or read returns
 * false for the test to check. Accepting and reading are bounded by a timeout, built on poll.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/core/log.h"

namespace gs::nettest {

// cond runs on the calling thread and is tested before the deadline, so it is evaluated at least
// once even with a zero timeout.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// Each field is written low byte first: 300 (0x012C) becomes 2C 01. The casts to unsigned make
// negative values shift as plain bits, so -2 becomes FE FF. The lengths are not compared with each
// other, which lets a test build a contradictory header.
Bytes RawHeader(int16_t total, int16_t id, int16_t bodyLength) {
    const auto t = static_cast<uint16_t>(total), i = static_cast<uint16_t>(id), l = static_cast<uint16_t>(bodyLength);
    return Bytes{static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(i),
                 static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8)};
}

// The total includes the 6 header bytes: a 3-byte body gives total 9 and body length 3. Both must
// fit in int16_t, so the largest body with a positive total is 32761 bytes.
Bytes WireFrame(int16_t id, const Bytes& body) {
    const Bytes header = RawHeader(static_cast<int16_t>(body.size() + 6), id, static_cast<int16_t>(body.size()));
    Bytes f(6 + body.size());
    std::memcpy(f.data(), header.data(), 6);
    // An empty vector may return a null data(), which must not be passed to memcpy even for zero
    // bytes.
    if (!body.empty()) std::memcpy(f.data() + 6, body.data(), body.size());
    return f;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Unlike a wire frame this has no total, and id and length take four bytes each, low byte first
// whatever the host order: id 258 becomes 02 01 00 00. The body starts at offset 8.
Bytes Payload(int32_t id, const Bytes& body) {
    Bytes out(8 + body.size());
    const auto u = static_cast<uint32_t>(id);
    const auto n = static_cast<uint32_t>(body.size());
    for (int k = 0; k < 4; ++k) {
        out[k] = static_cast<uint8_t>(u >> (8 * k));
        out[4 + k] = static_cast<uint8_t>(n >> (8 * k));
    }
    if (!body.empty()) std::memcpy(out.data() + 8, body.data(), body.size());
    return out;
}

// A xorshift generator, so the same seed repeats the same bytes and a shorter pattern is the start
// of a longer one. The + 1 gives seed 0 a non-zero state; from zero the shifts would produce zeros
// forever.
Bytes Pattern(size_t n, uint32_t seed) {
    Bytes out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<uint8_t>(x);
    }
    return out;
}

std::optional<CSocketEvent> WaitEvent(CClientSocket& s, std::chrono::milliseconds timeout) {
    std::optional<CSocketEvent> e;
    // The predicate stores what it polled, so the event that ends the wait is the one returned.
    // After a timeout e is empty.
    WaitFor([&] { return (e = s.GetSocketEvent()).has_value(); }, timeout);
    return e;
}

namespace {

// Reads errno, so it has to follow the failed call directly.
[[noreturn]] void Die(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

bool PollFd(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    // poll also reports hang-ups and errors unasked, so true means that the next call will not
    // block, not that data is there.
    return r > 0;
}

}  // namespace

LoopbackServer::LoopbackServer(bool ipv6) : m_ipv6(ipv6) {
    m_listen = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) Die("socket");
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("bind");
        // The port was left at 0, which makes bind pick a free one; getsockname reads it back in
        // network byte order.
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin6_port);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("bind");
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    // From here the kernel completes handshakes by itself, so a client can connect before Accept
    // is called.
    if (::listen(m_listen, 16) != 0) Die("listen");
}

LoopbackServer::~LoopbackServer() {
    CloseClient();
    CloseListener();
}

// The previous client is closed first, even if no new one arrives, so at most one is open.
bool LoopbackServer::Accept(std::chrono::milliseconds timeout) {
    CloseClient();
    if (!PollFd(m_listen, POLLIN, timeout)) return false;
    m_client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_client < 0) return false;
    // Without TCP_NODELAY a small write could be held back until earlier data is acknowledged.
    int one = 1;
    ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

void LoopbackServer::SendRaw(const Bytes& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return, and so an exception, instead of a
        // SIGPIPE that would end the test process.
        const ssize_t n = ::send(m_client, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            Die("send");
        }
        at += static_cast<size_t>(n);
    }
}

// On false, out still has size n, but only its front part may hold received bytes.
bool LoopbackServer::ReadExactly(size_t n, Bytes& out, std::chrono::milliseconds timeout) {
    out.resize(n);
    size_t at = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (at < n) {
        // The remaining time is recomputed for each round, so bytes that trickle in cannot extend
        // the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !PollFd(m_client, POLLIN, left)) return false;
        const ssize_t r = ::recv(m_client, out.data() + at, n - at, 0);
        if (r <= 0) return false;
        at += static_cast<size_t>(r);
    }
    return true;
}

bool LoopbackServer::WaitPeerClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !PollFd(m_client, POLLIN, left)) return false;
        const ssize_t r = ::recv(m_client, buf, sizeof buf, 0);
        if (r == 0) return true;
        // A peer that closes with unread data resets the connection, which counts as closed too.
        if (r < 0) return errno == ECONNRESET;
    }
}

size_t LoopbackServer::Available() {
    int n = 0;
    if (::ioctl(m_client, FIONREAD, &n) != 0) return 0;
    return static_cast<size_t>(n);
}

void LoopbackServer::CloseClient() {
    if (m_client >= 0) ::close(m_client);
    // The -1 lets Accept and the destructor call this repeatedly without closing a descriptor
    // number that has since been reused.
    m_client = -1;
}

void LoopbackServer::CloseListener() {
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
}

LogCapture::LogCapture() {
    m_id = Log::Subscribe([state = m_state](LogLevel, const std::string& message) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->lines.push_back(message);
    });
}

LogCapture::~LogCapture() { Log::Unsubscribe(m_id); }

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->lines;
}

bool LogCapture::Has(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (const auto& l : m_state->lines) {
        // rfind limited to position 0 compares only the start of the line.
        if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

size_t LogCapture::Count() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->lines.size();
}

// The socket is bound to port 0 to obtain a free number but never listens, so it accepts no
// connection even before it is closed.
uint16_t ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace gs::nettest
