#pragma once
// CNetManager: the game code's connection to the game server.
//
// The game creates it, registers its callbacks, calls ConnectServer, calls Run
// once per frame and sends ByteBuffer messages with a 16-bit id. Run takes at
// most one socket event and calls the matching callback on the calling (main)
// thread. An event whose callback slot is empty is dropped.
//
// The callback types are plain std::function objects so that the Lua binding
// can wrap Lua functions (optionally bound to a table) into them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/byte_buffer.h"
#include "net/client_socket.h"

namespace gs {

// nErrCode: 0 connected, 1 the attempt failed.
using OnServerConnect = std::function<void(int32_t nErrCode)>;
// msgData: a readable buffer over the delivered payload (ReadInt -> message
// id, ReadBytes -> body), or null when the event carries no payload.
using OnServerMessage = std::function<void(std::shared_ptr<ByteBuffer> msgData)>;
using OnServerCloseConnect = std::function<void()>;

class CNetManager {
public:
    CNetManager();
    ~CNetManager();
    CNetManager(const CNetManager&) = delete;
    CNetManager& operator=(const CNetManager&) = delete;

    // Each replaces the previous callback; an empty function clears the slot.
    void SetOnConnectCallback(OnServerConnect connectCallback);
    void SetServerMessageCallback(OnServerMessage messageCallback);
    void SetCloseConnectCallback(OnServerCloseConnect closeCallback);

    // Chooses the address family and starts a connection attempt; returns
    // what CClientSocket::ConnectServer returns. strIP must be a numeric
    // address.
    bool ConnectServer(const std::string& strIP, const std::string& strPort);

    // Handles at most one queued socket event; callbacks run inside this call.
    void Run();

    // Sends the first length-prefixed block written into bytes (WriteBytes or
    // WriteBuffer) as the body of one message. Throws NetError (message
    // starting with "Send:") for an absent or readable buffer, content shorter
    // than 4 bytes, a negative length prefix, or a body over 16378 bytes.
    // Returns what CClientSocket::Send returns: false while not connected and
    // when the send queue is full (the message is refused and logged).
    bool Send(ByteBuffer* bytes, int16_t nMessageID);

    // The socket's two memory bounds (see CClientSocket).
    void SetReceiveLimit(size_t bytes) { m_clientSocket.SetReceiveLimit(bytes); }
    void SetSendLimit(size_t bytes) { m_clientSocket.SetSendLimit(bytes); }

    // Closes the connection; callbacks stay registered.
    void Destroy();

    // Address-family hook: answers mHost followed by "&&ipv4".
    static std::string GetIPv6(const std::string& mHost, const std::string& mPort);

    // Reads a hook answer "address&&ipv6" (or anything else): sets
    // newServerIp/mIPType for an IPv6 answer, leaves them otherwise.
    static void ApplyAddressFamilyAnswer(const std::string& answer, std::string& newServerIp, AddressFamily& mIPType);

    CClientSocket& ClientSocket() { return m_clientSocket; }

private:
    void getIPType(const std::string& serverIp, const std::string& serverPorts, std::string& newServerIp,
                   AddressFamily& mIPType);

    CClientSocket m_clientSocket;
    OnServerConnect mOnConnect;
    OnServerMessage mServerMessage;
    OnServerCloseConnect mCloseConnect;
};

}  // namespace gs
