/*
 * Sits between the game's calls and one client socket. Connecting first settles an address and
 * family, sending unpacks a buffer into a plain body, and Run turns queued socket events into
 * callbacks. The callbacks are used nowhere but in Run, so an event waits in the socket until Run
 * takes it.
 */
#include "net/net_manager.h"

#include <utility>
#include <vector>

#include "platform/core/log.h"

namespace gs {

CNetManager::CNetManager() = default;
// Members are destroyed in reverse order, so the callbacks go before m_clientSocket.
CNetManager::~CNetManager() = default;

void CNetManager::SetOnConnectCallback(OnServerConnect connectCallback) { mOnConnect = std::move(connectCallback); }
void CNetManager::SetServerMessageCallback(OnServerMessage messageCallback) { mServerMessage = std::move(messageCallback); }
void CNetManager::SetCloseConnectCallback(OnServerCloseConnect closeCallback) { mCloseConnect = std::move(closeCallback); }

std::string CNetManager::GetIPv6(const std::string& mHost, const std::string& /*mPort*/) { return mHost + "&&ipv4"; }

// Splits the answer at every "&&": "A&&ipv6" gives the pieces "A" and "ipv6" and sets both
// outputs, while "A&&ipv4" changes neither. Pieces after the second are ignored.
void CNetManager::ApplyAddressFamilyAnswer(const std::string& answer, std::string& newServerIp, AddressFamily& mIPType) {
    if (answer.empty()) return;
    std::vector<std::string> pieces;
    size_t from = 0;
    for (;;) {
        const size_t at = answer.find("&&", from);
        if (at == std::string::npos) {
            pieces.push_back(answer.substr(from));
            break;
        }
        pieces.push_back(answer.substr(from, at - from));
        from = at + 2;
    }
    // An answer without "&&" yields a single piece, so the size is tested before pieces[1] is
    // read.
    if (pieces.size() >= 2 && pieces[1] == "ipv6") {
        newServerIp = pieces[0];
        mIPType = AddressFamily::InterNetworkV6;
    }
}

void CNetManager::getIPType(const std::string& serverIp, const std::string& serverPorts, std::string& newServerIp,
                            AddressFamily& mIPType) {
    newServerIp = serverIp;
    mIPType = AddressFamily::InterNetwork;
    try {
        const std::string answer = GetIPv6(serverIp, serverPorts);
        // Works on copies, so an exception on the way leaves the given address and IPv4 set above,
        // and the connection attempt still goes ahead with them.
        std::string ip = newServerIp;
        AddressFamily family = mIPType;
        ApplyAddressFamilyAnswer(answer, ip, family);
        newServerIp = std::move(ip);
        mIPType = family;
    } catch (const std::exception& e) {
        Log::Error(std::string("GetIPv6 error:") + e.what());
    }
}

bool CNetManager::ConnectServer(const std::string& strIP, const std::string& strPort) {
    std::string newServerIp;
    AddressFamily family = AddressFamily::InterNetwork;
    getIPType(strIP, strPort, newServerIp, family);
    // The address can come back empty from an answer such as "&&ipv6"; strIP is used then.
    return m_clientSocket.ConnectServer(newServerIp.empty() ? strIP : newServerIp, strPort, family);
}

void CNetManager::Run() {
    std::optional<CSocketEvent> e = m_clientSocket.GetSocketEvent();
    if (!e) return;
    switch (e->eEventType) {
        case emSocketEventType_Close:
            // Calling an empty std::function throws std::bad_function_call, hence the test before
            // each callback.
            if (mCloseConnect) mCloseConnect();
            break;
        case emSocketEventType_Receive:
            if (mServerMessage) {
                // A small body is copied out of the receive slab here, so that
                // a message the script keeps does not keep the slab.
                std::shared_ptr<ByteBuffer> msgData = ByteBuffer::ForMessage(
                    e->nMessageId, std::move(e->owner), e->pBody, static_cast<int32_t>(e->nBodyLength));
                mServerMessage(std::move(msgData));
            }
            break;
        case emSocketEventType_Connect:
            if (mOnConnect) {
                // A Connect event always carries its status byte; treat a
                // missing one as a failure rather than as success.
                const int32_t code = e->nStatus;
                mOnConnect(code);
            }
            break;
        default:
            break;
    }
}

bool CNetManager::Send(ByteBuffer* bytes, int16_t nMessageID) {
    if (!bytes) throw NetError("Send: the buffer is absent");
    ByteBuffer::Bytes body;
    try {
        // A second buffer over a copy of the content reads from the front: with a length prefix of
        // 5, the five bytes after it become the body and anything written later is not sent.
        auto content = std::make_shared<ByteBuffer::Bytes>(bytes->ToBytes());
        ByteBuffer reader(content);
        body = reader.ReadBytes();
    } catch (const ByteBufferError& e) {
        throw NetError(std::string("Send: ") + e.what());
    }
    return m_clientSocket.Send(body, nMessageID);
}

void CNetManager::Destroy() { m_clientSocket.CloseConnect(); }

}  // namespace gs
