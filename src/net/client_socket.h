#pragma once
// CClientSocket: one TCP connection to the game server.
//
// It opens the connection asynchronously, cuts the received stream into
// messages (see frame_cutter.h), frames outgoing messages, and reports what
// happens as CSocketEvent records in a locked first-in-first-out queue. It never
// calls game code: its owner takes events out on the main thread.
//
// Threads: ConnectServer, Send, GetSocketEvent and CloseConnect are called on
// the main thread; connect, receive and write completions run on the I/O
// thread of NetIoService. The queue lock guards each append, take-out and
// emptying of the queue; the send lock (one per connection) serialises Send.
// The two are never held together. m_Socket, the current connection, is only
// read, replaced or cleared atomically; a completion works only on its own
// attempt's connection and clears m_Socket only while it still holds it.
//
// States: Idle (no socket) -> ConnectServer -> Connecting -> connected: Connect
// event with status 0 -> Connected; failed: Connect event with status 1 -> Idle.
// Connected -> peer close or receive failure: Close event -> Idle;
// CloseConnect -> Idle without an event.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/socket_event.h"

namespace gs {

enum class AddressFamily { InterNetwork, InterNetworkV6 };

// Misuse raised to the caller (message starts with the function name).
class NetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CClientSocket {
public:
    static constexpr int32_t BUFFER_SIZE = 16384;
    static constexpr int32_t HEADER_SIZE = 6;
    static constexpr int32_t MAX_SEND_BODY = BUFFER_SIZE - HEADER_SIZE;  // 16378
    // Defaults of the two memory bounds (see SetReceiveLimit, SetSendLimit).
    static constexpr size_t DEFAULT_RECEIVE_LIMIT = SocketEventQueue::DEFAULT_LIMIT;  // 4 MiB
    static constexpr size_t DEFAULT_SEND_LIMIT = size_t{4} << 20;                     // 4 MiB

    CClientSocket();
    ~CClientSocket();  // closes the connection, if any
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // Starts a connection attempt to a numeric IPv4 or IPv6 address (host
    // names are not resolved) and a decimal port. True when the attempt was
    // started; its outcome arrives later as a Connect event. False at once
    // while an attempt or connection exists (nothing logged), and on a bad
    // address or port, a socket that cannot be created, or a connect the
    // socket refuses at once, such as an address of the other family
    // ("ConnectServer : " and the reason are logged). Empties the event queue.
    bool ConnectServer(const std::string& strIP, const std::string& strPort, AddressFamily newAddressFamily);

    // Takes the oldest event out of the queue; nullopt when it is empty.
    std::optional<CSocketEvent> GetSocketEvent();

    // Frames and writes one message; true when the frame was queued for
    // writing. False while not connected (nothing sent, nothing logged), and
    // when the frames not yet written would exceed the send limit with this
    // one: the message is refused and "Send: ..." is logged. A body longer
    // than MAX_SEND_BODY bytes throws NetError and sends nothing. Frames are
    // written whole, one after another, in call order.
    bool Send(const std::vector<uint8_t>& buffer, int16_t nMessageID);
    bool Send(const uint8_t* data, size_t size, int16_t nMessageID);

    // Receive bound: once the events waiting to be taken out hold this many
    // data bytes or more, the connection stops reading from the socket until
    // GetSocketEvent has taken them below it again. The server is held back
    // by TCP flow control; nothing is dropped. At least 1 byte (NetError
    // otherwise); default DEFAULT_RECEIVE_LIMIT. Applies to every connection.
    void SetReceiveLimit(size_t bytes);
    size_t ReceiveLimit() const;
    // Send bound: the frame bytes handed to Send and not yet written to the
    // socket (a peer that does not read lets them pile up). At least
    // BUFFER_SIZE (NetError otherwise); default DEFAULT_SEND_LIMIT.
    void SetSendLimit(size_t bytes);
    size_t SendLimit() const;

    // Closes the connection or attempt, if any, and forgets it. No event is
    // queued; events already queued stay. From here on nothing of that
    // connection is queued any more (not a Close, a message or the failure
    // of an abandoned attempt), so a later ConnectServer only ever sees
    // events of its own connection.
    void CloseConnect();

    // Diagnostics.
    bool HasSocket() const;    // Connecting or Connected
    bool IsConnected() const;  // Connected
    // Number of receive completions that delivered bytes, over the object's life.
    uint64_t ReceiveCount() const;
    // Bytes received and written by every connection since the process
    // started (any thread).
    static uint64_t TotalBytesReceived();
    static uint64_t TotalBytesSent();
    size_t QueuedEventCount() const;
    size_t QueuedEventBytes() const;  // data bytes of the queued events
    bool ReadingPaused() const;       // reading waits for the queue to drain
    size_t PendingSendBytes() const;  // of the current connection
    bool NoDelay() const;             // TCP_NODELAY on the current socket

    struct Shared;
    struct Connection;

private:
    // The network itself, behind the record and replay seam (net_seam.h).
    bool ConnectDirect(const std::string& strIP, const std::string& strPort, AddressFamily newAddressFamily);
    bool SendDirect(const uint8_t* data, size_t size, int16_t nMessageID);
    void CloseDirect();
    std::shared_ptr<Shared> m_shared;
};

}  // namespace gs
