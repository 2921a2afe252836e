/*
 * Exchanges JSON messages, each preceded by a Content-Length header, with one TCP client at a
 * time. Start opens the listening socket and a thread running Loop, which does all socket work
 * once listening. Received bytes pass through DapFramer and ParseMessage into a queue that Take
 * empties; Send appends framed text to m_out, which Loop writes out. Each queue has its own mutex,
 * and a byte in the m_wake pipe gets Loop out of its poll when another thread has work for it.
 */
#include "devtools/debugger/dap_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/core/log.h"

namespace gs::devtools {

namespace {

constexpr int kMaxJsonDepth = 64;

bool IsDigits(std::string_view s) {
    // Eighteen digits fit in 64 bits, so the std::stoull call in Cut cannot overflow. Signs and
    // empty values fail here too.
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Gives nothing for broken JSON, for nesting beyond kMaxJsonDepth and for a document that is not
// an object. The framing is intact in these cases, so the caller can skip the message and keep the
// connection.
std::optional<nlohmann::json> DapFramer::ParseMessage(const std::string& body) {
    try {
        auto doc = nlohmann::json::parse(body, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > kMaxJsonDepth) throw std::length_error("nested too deep");
            return true;
        });
        if (!doc.is_object()) return std::nullopt;
        return doc;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

void SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

// ------------------------------------------------------------ framing

bool DapFramer::Feed(std::string_view bytes) {
    // An error is final: after a bad header there is no telling where the next message begins.
    // Loop drops the client and gives the next one a new framer.
    if (!m_error.empty()) return false;
    // Consumed bytes are erased only once they make up half the buffer, so the bytes moved never
    // outnumber those freed. With 600 of 1000 consumed, 400 move; with 300 consumed, nothing
    // happens yet.
    if (m_start > 0 && m_start * 2 >= m_buffer.size()) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes);
    // One read may hold several messages. Cut returns false both when bytes are missing and on an
    // error; m_error tells the two apart.
    while (Cut()) {
    }
    return m_error.empty();
}

bool DapFramer::Cut() {
    std::string_view rest(m_buffer.data() + m_start, m_buffer.size() - m_start);
    size_t end = rest.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        // Without this limit, a sender that never ends its header would make the buffer grow
        // without end.
        if (rest.size() > kMaxHeader) m_error = "a header longer than " + std::to_string(kMaxHeader) + " bytes";
        return false;
    }
    if (end > kMaxHeader) {
        m_error = "a header longer than " + std::to_string(kMaxHeader) + " bytes";
        return false;
    }
    std::optional<size_t> length;
    std::string_view header = rest.substr(0, end);
    while (!header.empty()) {
        // The last line has no line end of its own, since the blank-line mark was cut off with it;
        // npos then takes the whole remainder.
        size_t eol = header.find("\r\n");
        std::string_view line = header.substr(0, eol);
        header = eol == std::string_view::npos ? std::string_view() : header.substr(eol + 2);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            m_error = "a header line without a field name";
            return false;
        }
        if (EqualsNoCase(Trim(line.substr(0, colon)), "Content-Length")) {
            std::string_view value = Trim(line.substr(colon + 1));
            if (!IsDigits(value)) {
                m_error = "a Content-Length that is not a number";
                return false;
            }
            length = std::stoull(std::string(value));
        }
    }
    if (!length) {
        m_error = "a message without Content-Length";
        return false;
    }
    // Checked before waiting for the body, so an oversized message is refused without being
    // collected.
    if (*length > kMaxBody) {
        m_error = "a message of " + std::to_string(*length) + " bytes (at most " + std::to_string(kMaxBody) + ")";
        return false;
    }
    // Nothing is consumed here, so the next Feed reads the same header again.
    if (rest.size() < end + 4 + *length) return false;  // the body is still coming
    m_ready.emplace_back(rest.substr(end + 4, *length));
    // For a header "Content-Length: 2" and the body "{}", end is 17, the body starts at 21 and
    // m_start moves on by 23.
    m_start += end + 4 + *length;
    return true;
}

std::optional<std::string> DapFramer::Next() {
    if (m_ready.empty()) return std::nullopt;
    std::string body = std::move(m_ready.front());
    m_ready.pop_front();
    return body;
}

std::string DapFramer::Frame(std::string_view body) {
    // The length counts bytes, not characters, as Cut expects.
    std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out.append(body);
    return out;
}

// ------------------------------------------------------------ server

DapServer::~DapServer() { Stop(); }

void DapServer::Start(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string where = host + ":" + std::to_string(port);
    if (int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
        throw std::runtime_error("debugger: cannot resolve " + where + ": " + ::gai_strerror(rc));
    std::string lastError = "no address";
    // Tries the resolved addresses, IPv4 or IPv6, in order and keeps the first that can be bound
    // and listened on.
    for (addrinfo* a = found; a && m_listen < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 4) == 0) {
            m_listen = fd;
        } else {
            // Read before close, which may change errno.
            lastError = std::strerror(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (m_listen < 0) throw std::runtime_error("debugger: cannot listen on " + where + ": " + lastError);
    // A client can vanish between poll and accept; a blocking accept would then hold up Loop.
    SetNonBlocking(m_listen);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // Asks the socket for its port, because with port 0 the system picks one.
    if (::getsockname(m_listen, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
        if (bound.ss_family == AF_INET) m_port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        else if (bound.ss_family == AF_INET6) m_port = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    // Both ends are non-blocking: Wake must not stall on a full pipe, and Loop's draining read
    // must end when the pipe is empty.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(m_listen);
        m_listen = -1;
        throw std::runtime_error(std::string("debugger: cannot make a pipe: ") + std::strerror(errno));
    }
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
}

void DapServer::Stop() {
    // Makes a call before Start, or a second one from the destructor, do nothing.
    if (!m_thread.joinable()) return;
    // What is queued (the last events of a run) goes out first, for a while.
    for (int i = 0; i < 50 && m_connected; ++i) {
        {
            std::lock_guard<std::mutex> lock(m_outMutex);
            if (m_out.empty()) break;
        }
        Wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Set before Wake, so that the woken Loop sees it; without the wake, poll could sleep for up
    // to a second more.
    m_stop = true;
    Wake();
    m_thread.join();
    // Closed only after the join, because Loop uses these descriptors until it returns.
    for (int* fd : {&m_listen, &m_client, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    m_connected = false;
}

void DapServer::Wake() {
    if (m_wake[1] < 0) return;
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);  // a full pipe is already awake
}

void DapServer::Push(Incoming item) {
    {
        std::lock_guard<std::mutex> lock(m_inMutex);
        m_in.push_back(std::move(item));
    }
    m_inCv.notify_all();
}

// Waits up to the timeout for an item; zero or less only looks. The condition is tested again
// after each wake-up, so a spurious one does not end the wait early.
std::optional<DapServer::Incoming> DapServer::Take(double timeoutSeconds) {
    std::unique_lock<std::mutex> lock(m_inMutex);
    if (m_in.empty() && timeoutSeconds > 0)
        m_inCv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return !m_in.empty(); });
    if (m_in.empty()) return std::nullopt;
    Incoming item = std::move(m_in.front());
    m_in.pop_front();
    return item;
}

void DapServer::Send(const nlohmann::json& message) {
    if (!m_connected) return;
    std::string body;
    try {
        // Lua strings need not be UTF-8: such bytes are replaced, not refused.
        body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_outMutex);
        // Tested before appending, so the queue can pass the limit by one message. The message
        // that finds it exceeded is discarded.
        if (m_out.size() > kMaxPendingOutput) {
            m_dropRequested = true;  // the client does not read
        } else {
            m_out += DapFramer::Frame(body);
        }
    }
    Wake();
}

// Only leaves a request: the socket belongs to Loop's thread, which closes it there.
void DapServer::DropClient() {
    m_dropRequested = true;
    Wake();
}

void DapServer::CloseClient(const std::string& why) {
    if (m_client < 0) return;
    ::close(m_client);
    m_client = -1;
    m_connected = false;
    {
        std::lock_guard<std::mutex> lock(m_outMutex);
        m_out.clear();
    }
    if (!why.empty()) Log::Warning("debugger: client dropped: " + why);
    // Queued behind the client's messages, so Take hands those out first.
    Push({Incoming::Kind::Disconnected, {}});
}

void DapServer::Loop() {
    DapFramer framer;
    char buf[64 * 1024];
    while (!m_stop) {
        bool pendingOut;
        {
            std::lock_guard<std::mutex> lock(m_outMutex);
            pendingOut = !m_out.empty();
        }
        pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}, {m_client, 0, 0}};
        nfds_t n = 2;
        if (m_client >= 0) {
            // POLLOUT is asked for only while output waits. A socket is writable most of the time,
            // and poll would otherwise return at once, round after round.
            fds[2].events = static_cast<short>(POLLIN | (pendingOut ? POLLOUT : 0));
            n = 3;
        }
        if (::poll(fds, n, 1000) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            // Empties the pipe, so many wakes cost one round.
            while (::read(m_wake[0], buf, sizeof buf) > 0) {
            }
        }
        if (m_stop) break;
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                if (m_client >= 0) {
                    ::close(fd);  // one client at a time
                    Log::Warning("debugger: a second client was refused (one is attached)");
                } else {
                    int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    m_client = fd;
                    // Drops a half-received message or an error left by the previous client.
                    framer = DapFramer();
                    m_dropRequested = false;
                    {
                        // A Send that passed its m_connected test just before the last client
                        // closed may have added text since; the new client must not get it.
                        std::lock_guard<std::mutex> lock(m_outMutex);
                        m_out.clear();
                    }
                    // Set before Connected is queued, so a reply sent on seeing that item is not
                    // discarded.
                    m_connected = true;
                    Push({Incoming::Kind::Connected, {}});
                }
            }
        }
        if (m_client < 0) continue;
        if (n == 3 && (fds[2].revents & POLLOUT)) {
            std::lock_guard<std::mutex> lock(m_outMutex);
            while (!m_out.empty()) {
                // MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE, which by default
                // ends the process.
                ssize_t sent = ::send(m_client, m_out.data(), m_out.size(), MSG_NOSIGNAL);
                // The socket is full or has failed; the unsent rest stays queued for a later
                // round.
                if (sent <= 0) break;
                m_out.erase(0, static_cast<size_t>(sent));
            }
        }
        // Reads and clears the request in one step, so one arriving in between is not lost.
        if (m_dropRequested.exchange(false)) {
            {
                // What is queued goes out first, as far as the socket takes it.
                std::lock_guard<std::mutex> lock(m_outMutex);
                if (!m_out.empty()) [[maybe_unused]] ssize_t s = ::send(m_client, m_out.data(), m_out.size(), MSG_NOSIGNAL);
            }
            CloseClient("it does not read what it is sent");
            continue;
        }
        // A hang-up or error is also handled by reading: recv delivers what is still there, then
        // reports the end.
        if (n == 3 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            for (;;) {
                ssize_t got = ::recv(m_client, buf, sizeof buf, 0);
                if (got > 0) {
                    if (!framer.Feed(std::string_view(buf, static_cast<size_t>(got)))) {
                        CloseClient(framer.error());
                        break;
                    }
                    while (auto body = framer.Next()) {
                        if (auto doc = DapFramer::ParseMessage(*body)) Push({Incoming::Kind::Message, std::move(*doc)});
                        else Log::Warning("debugger: a message that is not a JSON object was ignored");
                    }
                    continue;
                }
                // Zero means the client closed its side; the empty reason keeps that out of the
                // log. EAGAIN means everything has been read, and after EINTR poll reports the
                // remaining data again.
                if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) CloseClient("");
                break;
            }
        }
    }
}

}  // namespace gs::devtools
