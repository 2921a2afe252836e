#include "net/client_socket.h"
#include "net/net_seam.h"

#include <asio.hpp>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "net/frame_cutter.h"
#include "net/io_service.h"
#include "platform/core/log.h"

namespace gs {

// State shared by the owner and every completion of every attempt; it outlives
// the CClientSocket while completions are still pending.
namespace {

// Bytes through every connection of the process (the stats line).
std::atomic<uint64_t> g_bytesIn{0};
std::atomic<uint64_t> g_bytesOut{0};


// The current connection. Every access is atomic: the pointer is copied,
// replaced or compared under a lock of its own that is held for nothing else
// (never together with the queue lock or a send lock). (std::atomic of a
// shared_ptr would do the same, but its lock is invisible to
// ThreadSanitizer.)
template <class T>
class AtomicSharedPtr {
public:
    std::shared_ptr<T> load() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ptr;
    }
    void store(std::shared_ptr<T> p) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ptr.swap(p);  // the old value is released after unlocking
    }
    std::shared_ptr<T> exchange(std::shared_ptr<T> p) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ptr.swap(p);
        return p;
    }
    // Clears the pointer if it still equals expected.
    bool clear_if(const std::shared_ptr<T>& expected) {
        std::shared_ptr<T> old;
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_ptr != expected) return false;
        old.swap(m_ptr);
        return true;
    }
    bool is(const std::shared_ptr<T>& p) const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ptr == p;
    }
    explicit operator bool() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ptr != nullptr;
    }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<T> m_ptr;
};

}  // namespace

struct CClientSocket::Shared {
    SocketEventQueue m_socketEventQueue;
    AtomicSharedPtr<Connection> m_Socket;
    std::atomic<uint64_t> receiveCount{0};
    std::atomic<size_t> sendLimit{CClientSocket::DEFAULT_SEND_LIMIT};

    // Events of a connection are queued only while it is the current one:
    // once CloseConnect (Destroy) has let go of it, nothing it still
    // produces reaches the queue, which by then may belong to a newer
    // connection. The check and the append are one step under the queue
    // lock.
    bool AddSocketEventQueue(const std::shared_ptr<Connection>& conn, CSocketEvent socketEvent) {
        return m_socketEventQueue.AddIf(std::move(socketEvent), [&] { return IsCurrent(conn); });
    }
    bool AddBatch(const std::shared_ptr<Connection>& conn, std::vector<CSocketEvent>& batch,
                  SocketEventQueue::Resume resume = {}) {
        return m_socketEventQueue.AddAllIf(batch, std::move(resume), [&] { return IsCurrent(conn); });
    }

    // Clears m_Socket only while it still holds this attempt's connection.
    bool ClearIfCurrent(const std::shared_ptr<Connection>& conn) { return m_Socket.clear_if(conn); }

    bool IsCurrent(const std::shared_ptr<Connection>& conn) const { return m_Socket.is(conn); }

    // The attempt is over: m_Socket is released before its last event is
    // queued, so the handler of that event can connect again at once. The
    // event is dropped when the connection was no longer the current one
    // (closed locally, perhaps replaced).
    void EndWith(const std::shared_ptr<Connection>& conn, CSocketEvent last) {
        m_socketEventQueue.AddIf(std::move(last), [&] { return ClearIfCurrent(conn); });
    }
};

// One connection attempt: its socket, receive buffer and write queue. Every
// operation on the socket runs on the connection's strand; the main thread
// only hands work to it.
struct CClientSocket::Connection {
    Connection(asio::io_context& context, std::shared_ptr<Shared> owner)
        : owner(std::move(owner)), strand(asio::make_strand(context)), socket(context) {}

    std::shared_ptr<Shared> owner;
    asio::strand<asio::io_context::executor_type> strand;
    asio::ip::tcp::socket socket;
    std::mutex sendLock;               // the send lock
    std::atomic<bool> connected{false};
    FrameCutter cutter;                // m_byBuffer / m_nBufferLength of this connection
    std::vector<CSocketEvent> batch;   // strand only: messages of the current read
    std::deque<std::vector<uint8_t>> writeQueue;  // strand only
    // Frame bytes handed to the strand and not yet written to the socket.
    std::atomic<size_t> pendingSendBytes{0};
    bool closed = false;               // strand only: closed locally or after a failure

    void Close() {
        closed = true;
        connected.store(false);
        asio::error_code ignored;
        socket.close(ignored);
    }
};

namespace {

using Conn = std::shared_ptr<CClientSocket::Connection>;

CSocketEvent ConnectEvent(uint8_t status) { return CSocketEvent::Connect(status); }

CSocketEvent CloseEvent() { return CSocketEvent::Close(); }

uint16_t ParsePort(const std::string& strPort) {
    unsigned value = 0;
    const char* first = strPort.data();
    const char* last = first + strPort.size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (strPort.empty() || ec != std::errc() || ptr != last || value > 65535) {
        throw NetError("'" + strPort + "' is not a port number (0 to 65535)");
    }
    return static_cast<uint16_t>(value);
}

void ReceiveData(const Conn& conn, const asio::error_code& ec, size_t n);

void FailReceive(const Conn& conn, const std::string& message) {
    Log::Error("ReceiveData:" + message);
    conn->Close();
    conn->owner->EndWith(conn, CloseEvent());
}

void StartReceive(const Conn& conn);

// Called by the take-out that drains a full event queue below its limit (on
// the main thread): the connection's next read is begun on its strand.
SocketEventQueue::Resume ResumeOf(const Conn& conn) {
    return [weak = std::weak_ptr<CClientSocket::Connection>(conn)] {
        Conn conn = weak.lock();
        if (!conn) return;
        asio::post(conn->strand, [conn] {
            if (conn->closed || !conn->owner->IsCurrent(conn)) return;
            try {
                StartReceive(conn);
            } catch (const std::exception& e) {
                FailReceive(conn, e.what());
            }
        });
    };
}

void StartReceive(const Conn& conn) {
    FrameCutter& cutter = conn->cutter;
    conn->socket.async_read_some(
        asio::buffer(cutter.FreeBegin(), static_cast<size_t>(cutter.FreeSize())),
        asio::bind_executor(conn->strand, [conn](const asio::error_code& ec, size_t n) { ReceiveData(conn, ec, n); }));
}

// Most bytes one wake-up reads before the events go to the queue.
constexpr size_t kBurstBytes = size_t{256} << 10;

// The peer closed the connection (or a message can never fit the receive
// window, which asks for zero bytes and reads as a close).
void PeerClosed(const Conn& conn) {
    conn->Close();
    conn->owner->EndWith(conn, CloseEvent());
}

// One wake-up of the receive chain: the completed read, then whatever the
// socket already holds, read without waiting until it would block (within a
// burst, and never past the event queue's limit); the messages of all those
// reads go to the queue under one lock.
void ReceiveData(const Conn& conn, const asio::error_code& ec, size_t n) {
    if (!ec) g_bytesIn.fetch_add(n, std::memory_order_relaxed);
    CClientSocket::Shared& shared = *conn->owner;
    // A local close, or a newer attempt: end the receive chain silently.
    if (conn->closed || !shared.IsCurrent(conn)) return;
    FrameCutter& cutter = conn->cutter;
    SocketEventQueue& queue = shared.m_socketEventQueue;
    asio::error_code err = ec;
    size_t got = n;
    size_t burst = 0;
    size_t payload = 0;
    try {
        for (;;) {
            if (err == asio::error::eof || (!err && got == 0)) {
                shared.AddBatch(conn, conn->batch);
                PeerClosed(conn);
                return;
            }
            if (err) {
                shared.AddBatch(conn, conn->batch);
                FailReceive(conn, err.message());
                return;
            }
            shared.receiveCount.fetch_add(1, std::memory_order_relaxed);
            const size_t before = conn->batch.size();
            CutReceivedBytes(cutter, static_cast<int32_t>(got), conn->batch);
            for (size_t i = before; i < conn->batch.size(); ++i) payload += conn->batch[i].nLength;
            burst += got;
            if (burst >= kBurstBytes || cutter.FreeSize() == 0 || queue.Bytes() + payload >= queue.Limit()) break;
            got = conn->socket.read_some(asio::buffer(cutter.FreeBegin(), static_cast<size_t>(cutter.FreeSize())), err);
            if (err == asio::error::would_block || err == asio::error::try_again) break;
        }
        // At the queue's limit the next read waits for the main thread to
        // drain it; meanwhile TCP flow control holds the server back.
        if (shared.AddBatch(conn, conn->batch, ResumeOf(conn))) StartReceive(conn);
    } catch (const std::exception& e) {
        conn->batch.clear();
        FailReceive(conn, e.what());
    }
}

void ConnectServerCallBack(const Conn& conn, asio::error_code ec) {
    CClientSocket::Shared& shared = *conn->owner;
    // An attempt abandoned by CloseConnect ends as a failure, even if the
    // connect itself went through before the close.
    if (!ec && (conn->closed || !shared.IsCurrent(conn))) ec = asio::error::operation_aborted;
    std::string failure;
    if (!ec) {
        // The connection counts as connected before its Connect event is
        // queued: a Send from the event's handler must find it usable.
        conn->connected.store(true);
        if (!shared.AddSocketEventQueue(conn, ConnectEvent(0))) {
            // Closed locally meanwhile: the attempt ends without a word.
            conn->Close();
            return;
        }
        try {
            StartReceive(conn);
            return;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    } else {
        failure = ec.message();
    }
    Log::Error("ConnectServerCallBack : " + failure);
    conn->Close();
    shared.EndWith(conn, ConnectEvent(1));
}

void StartWrite(const Conn& conn);

void SendCallBack(const Conn& conn, const asio::error_code& ec) {
    if (ec) Log::Error("SendCallBack:" + ec.message());
    conn->pendingSendBytes.fetch_sub(conn->writeQueue.front().size());
    conn->writeQueue.pop_front();
    if (!conn->writeQueue.empty()) StartWrite(conn);
}

void StartWrite(const Conn& conn) {
    const std::vector<uint8_t>& frame = conn->writeQueue.front();
    asio::async_write(conn->socket, asio::buffer(frame),
                      asio::bind_executor(conn->strand, [conn](const asio::error_code& ec, size_t n) {
                                          g_bytesOut.fetch_add(n, std::memory_order_relaxed);
                                          SendCallBack(conn, ec);
                                      }));
}

// One write at a time per connection, so that frames never interleave.
void QueueWrite(const Conn& conn, std::vector<uint8_t> frame) {
    conn->writeQueue.push_back(std::move(frame));
    if (conn->writeQueue.size() == 1) StartWrite(conn);
}

// Begins the connect on the calling thread, so that an attempt the socket
// refuses at once (an address of the other family, one the family cannot
// reach) fails here with the reason; throws NetError then. The outcome of a
// started attempt reaches ConnectServerCallBack on the connection's strand.
// An answer from the network or the peer, which a connect may give at once
// (on loopback a refusal often does): the attempt was made and failed.
bool IsAttemptFailure(int err) {
    switch (err) {
        case ECONNREFUSED: case ECONNRESET: case ECONNABORTED: case ETIMEDOUT:
        case EHOSTUNREACH: case EHOSTDOWN: case ENETUNREACH: case ENETDOWN:
            return true;
        default:
            return false;
    }
}

void BeginConnect(const Conn& conn, const asio::ip::tcp::endpoint& endpoint) {
    conn->socket.non_blocking(true);
    const int fd = conn->socket.native_handle();
    if (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0 && errno != EINPROGRESS &&
        errno != EINTR) {
        const asio::error_code ec(errno, asio::system_category());
        if (IsAttemptFailure(errno)) {
            // Reported as any failed attempt is: by the completion.
            asio::post(conn->strand, [conn, ec] { ConnectServerCallBack(conn, ec); });
            return;
        }
        throw NetError("cannot connect to " + endpoint.address().to_string() + " port " + std::to_string(endpoint.port()) +
                       ": " + ec.message());
    }
    asio::post(conn->strand, [conn] {
        conn->socket.async_wait(asio::socket_base::wait_write,
                                asio::bind_executor(conn->strand, [conn](asio::error_code ec) {
                                    if (!ec) {
                                        // Writable: the connect finished; its result is the socket's error.
                                        int err = 0;
                                        socklen_t len = sizeof err;
                                        if (::getsockopt(conn->socket.native_handle(), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                                            err = errno;
                                        if (err != 0) ec = asio::error_code(err, asio::system_category());
                                    }
                                    ConnectServerCallBack(conn, ec);
                                }));
    });
}

}  // namespace

CClientSocket::CClientSocket() : m_shared(std::make_shared<Shared>()) {}

CClientSocket::~CClientSocket() { CloseConnect(); }

bool CClientSocket::ConnectServer(const std::string& strIP, const std::string& strPort, AddressFamily newAddressFamily) {
    if (NetSeam* seam = NetSeam::Current())
        return seam->Connect(strIP, strPort, [&] { return ConnectDirect(strIP, strPort, newAddressFamily); });
    return ConnectDirect(strIP, strPort, newAddressFamily);
}

bool CClientSocket::ConnectDirect(const std::string& strIP, const std::string& strPort, AddressFamily newAddressFamily) {
    if (m_shared->m_Socket) return false;
    Conn conn;
    try {
        asio::error_code ec;
        const asio::ip::address address = asio::ip::make_address(strIP, ec);
        if (ec) throw NetError("'" + strIP + "' is not a numeric IP address: " + ec.message());
        const asio::ip::tcp::endpoint endpoint(address, ParsePort(strPort));

        m_shared->m_socketEventQueue.Clear();
        // A fresh zeroed receive buffer comes with the new connection.
        conn = std::make_shared<Connection>(NetIoService::Context(), m_shared);
        conn->socket.open(newAddressFamily == AddressFamily::InterNetworkV6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4());
        // A game wants each message out at once, not batched with the next.
        conn->socket.set_option(asio::ip::tcp::no_delay(true));
        m_shared->m_Socket.store(conn);
        BeginConnect(conn, endpoint);
        return true;
    } catch (const std::exception& e) {
        Log::Error(std::string("ConnectServer : ") + e.what());
        if (conn) {
            // No completion holds this connection: it can be closed here.
            m_shared->ClearIfCurrent(conn);
            conn->Close();
        }
        return false;
    }
}

std::optional<CSocketEvent> CClientSocket::GetSocketEvent() {
    if (NetSeam* seam = NetSeam::Current()) return seam->TakeEvent([&] { return m_shared->m_socketEventQueue.Take(); });
    return m_shared->m_socketEventQueue.Take();
}

bool CClientSocket::Send(const std::vector<uint8_t>& buffer, int16_t nMessageID) {
    return Send(buffer.data(), buffer.size(), nMessageID);
}

bool CClientSocket::Send(const uint8_t* data, size_t size, int16_t nMessageID) {
    if (NetSeam* seam = NetSeam::Current())
        return seam->Send(nMessageID, data, size, [&] { return SendDirect(data, size, nMessageID); });
    return SendDirect(data, size, nMessageID);
}

bool CClientSocket::SendDirect(const uint8_t* data, size_t size, int16_t nMessageID) {
    Conn conn = m_shared->m_Socket.load();
    if (!conn || !conn->connected.load()) return false;
    if (size > static_cast<size_t>(MAX_SEND_BODY)) {
        throw NetError("Send: a message body of " + std::to_string(size) + " bytes is longer than the limit of " +
                       std::to_string(MAX_SEND_BODY) + " bytes");
    }
    const auto n = static_cast<uint16_t>(size);
    const auto total = static_cast<uint16_t>(size + HEADER_SIZE);
    const auto id = static_cast<uint16_t>(nMessageID);
    std::vector<uint8_t> frame(size + HEADER_SIZE);
    frame[0] = static_cast<uint8_t>(total);
    frame[1] = static_cast<uint8_t>(total >> 8);
    frame[2] = static_cast<uint8_t>(id);
    frame[3] = static_cast<uint8_t>(id >> 8);
    frame[4] = static_cast<uint8_t>(n);
    frame[5] = static_cast<uint8_t>(n >> 8);
    if (size > 0) std::memcpy(frame.data() + HEADER_SIZE, data, size);

    std::lock_guard<std::mutex> lock(conn->sendLock);
    const size_t frameSize = frame.size();
    const size_t pending = conn->pendingSendBytes.load();
    const size_t limit = m_shared->sendLimit.load();
    if (pending + frameSize > limit) {
        // The peer does not take what was sent: refuse rather than grow.
        Log::Error("Send: message " + std::to_string(nMessageID) + " refused: " + std::to_string(pending) +
                   " bytes are still waiting to be written and the send limit is " + std::to_string(limit) + " bytes");
        return false;
    }
    conn->pendingSendBytes.fetch_add(frameSize);
    try {
        asio::post(conn->strand, [conn, f = std::move(frame)]() mutable { QueueWrite(conn, std::move(f)); });
    } catch (const std::exception& e) {
        conn->pendingSendBytes.fetch_sub(frameSize);
        Log::Error(std::string("send:") + e.what());
        return false;
    }
    return true;
}

void CClientSocket::CloseConnect() {
    if (NetSeam* seam = NetSeam::Current()) return seam->Close([&] { CloseDirect(); });
    CloseDirect();
}

void CClientSocket::CloseDirect() {
    Conn conn = m_shared->m_Socket.exchange(nullptr);
    if (!conn) return;
    conn->connected.store(false);
    m_shared->m_socketEventQueue.DropResume();
    // The socket itself is closed on its strand, where its completions run.
    asio::post(conn->strand, [conn] { conn->Close(); });
}

bool CClientSocket::HasSocket() const { return static_cast<bool>(m_shared->m_Socket); }

bool CClientSocket::IsConnected() const {
    Conn conn = m_shared->m_Socket.load();
    return conn && conn->connected.load();
}

uint64_t CClientSocket::TotalBytesReceived() { return g_bytesIn.load(std::memory_order_relaxed); }
uint64_t CClientSocket::TotalBytesSent() { return g_bytesOut.load(std::memory_order_relaxed); }

uint64_t CClientSocket::ReceiveCount() const { return m_shared->receiveCount.load(std::memory_order_relaxed); }

size_t CClientSocket::QueuedEventCount() const { return m_shared->m_socketEventQueue.Size(); }

size_t CClientSocket::QueuedEventBytes() const { return m_shared->m_socketEventQueue.Bytes(); }

bool CClientSocket::ReadingPaused() const { return m_shared->m_socketEventQueue.ReaderParked(); }

size_t CClientSocket::PendingSendBytes() const {
    Conn conn = m_shared->m_Socket.load();
    return conn ? conn->pendingSendBytes.load() : 0;
}

bool CClientSocket::NoDelay() const {
    Conn conn = m_shared->m_Socket.load();
    if (!conn) return false;
    asio::ip::tcp::no_delay option;
    asio::error_code ec;
    conn->socket.get_option(option, ec);
    return !ec && option.value();
}

void CClientSocket::SetReceiveLimit(size_t bytes) {
    if (bytes == 0) throw NetError("SetReceiveLimit: the limit must be at least 1 byte");
    m_shared->m_socketEventQueue.SetLimit(bytes);
}

size_t CClientSocket::ReceiveLimit() const { return m_shared->m_socketEventQueue.Limit(); }

void CClientSocket::SetSendLimit(size_t bytes) {
    if (bytes < static_cast<size_t>(BUFFER_SIZE)) {
        throw NetError("SetSendLimit: the limit must be at least " + std::to_string(BUFFER_SIZE) +
                       " bytes (one frame of the largest size)");
    }
    m_shared->sendLimit.store(bytes);
}

size_t CClientSocket::SendLimit() const { return m_shared->sendLimit.load(); }

}  // namespace gs
