#pragma once
// Socket events and the locked queue that hands them from the I/O thread to
// the main thread.
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "net/frame_cutter.h"

namespace gs {

enum EmSocketEventType : int32_t {
    emSocketEventType_None = 0,     // never queued
    emSocketEventType_Connect = 1,  // byData: one status byte, 0 connected, 1 failed
    emSocketEventType_Receive = 2,  // byData: the delivered payload
    emSocketEventType_Close = 4,    // byData absent
};

// One event.
//
// Connect: nStatus, 0 connected, 1 failed. Receive: nMessageId (sign-widened
// from the 16-bit wire id) and the nBodyLength body bytes at pBody, a view
// into the receive slab that owner keeps alive: the body is never copied on
// its way to the game. Close: nothing.
//
// nLength is the size of the delivered payload: for a Receive the int32 id,
// the int32 body length and the body (what a ByteBuffer over the message
// reads), for a Connect the status byte, 0 for a Close.
struct CSocketEvent {
    EmSocketEventType eEventType = emSocketEventType_None;
    int32_t nMessageId = 0;
    uint8_t nStatus = 0;
    std::shared_ptr<const void> owner;
    const uint8_t* pBody = nullptr;
    uint32_t nBodyLength = 0;
    uint32_t nLength = 0;

    bool HasData() const { return eEventType == emSocketEventType_Connect || eEventType == emSocketEventType_Receive; }
    // A copy of the payload (empty when there is none): for a Receive the id,
    // the length and the body, all little-endian.
    std::vector<uint8_t> CopyData() const {
        if (eEventType == emSocketEventType_Connect) return {nStatus};
        if (eEventType != emSocketEventType_Receive) return {};
        std::vector<uint8_t> out(8 + static_cast<size_t>(nBodyLength));
        FrameCutter::WriteInt32(out.data(), nMessageId);
        FrameCutter::WriteInt32(out.data() + 4, static_cast<int32_t>(nBodyLength));
        if (nBodyLength > 0) std::memcpy(out.data() + 8, pBody, nBodyLength);
        return out;
    }

    static CSocketEvent Connect(uint8_t status) {
        CSocketEvent e;
        e.eEventType = emSocketEventType_Connect;
        e.nStatus = status;
        e.nLength = 1;
        return e;
    }
    static CSocketEvent Close() {
        CSocketEvent e;
        e.eEventType = emSocketEventType_Close;
        return e;
    }
    // A Receive event over body bytes that owner keeps alive.
    static CSocketEvent Receive(int32_t id, std::shared_ptr<const void> owner, const uint8_t* body, uint32_t bodyLength) {
        CSocketEvent e;
        e.eEventType = emSocketEventType_Receive;
        e.nMessageId = id;
        e.owner = std::move(owner);
        e.pBody = body;
        e.nBodyLength = bodyLength;
        e.nLength = bodyLength + 8;
        return e;
    }
    // A Receive event owning a copy of body.
    static CSocketEvent Receive(int32_t id, std::vector<uint8_t> body) {
        auto held = std::make_shared<std::vector<uint8_t>>(std::move(body));
        const uint8_t* p = held->data();
        const auto n = static_cast<uint32_t>(held->size());
        return Receive(id, std::move(held), p, n);
    }
};

// First-in-first-out queue of events. The lock is held for one operation at
// a time: one append (or the append of the messages cut from one read), one
// take-out, one emptying.
//
// The queue also bounds what the reading side may pile up: it counts the data
// bytes of the events it holds, and an append that brings the count to the
// limit or above parks the reader's resume function instead of letting it
// read on. The take-out that brings the count back below the limit hands that
// function back to be called (outside the lock), so reading resumes only once
// the consumer has drained the queue, and nothing is ever dropped.
class SocketEventQueue {
public:
    static constexpr size_t DEFAULT_LIMIT = size_t{4} << 20;  // 4 MiB

    using Resume = std::function<void()>;

    void Add(CSocketEvent e) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bytes += e.nLength;
        m_events.push_back(std::move(e));
    }
    // Appends every event of batch in order and empties batch. Returns true
    // when the reader may read on; false when the queue is at its limit: then
    // resume is kept and handed out by the take-out that drains it below.
    bool AddAll(std::vector<CSocketEvent>& batch, Resume resume = {}) {
        bool readOn = true;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (auto& e : batch) {
                m_bytes += e.nLength;
                m_events.push_back(std::move(e));
            }
            if (resume && m_bytes >= m_limit) {
                m_resume = std::move(resume);
                readOn = false;
            }
        }
        batch.clear();
        return readOn;
    }
    std::optional<CSocketEvent> Take() {
        std::optional<CSocketEvent> e;
        Resume resume;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_events.empty()) {
                e.emplace(std::move(m_events.front()));
                m_events.pop_front();
                m_bytes -= e->nLength;
                if (m_resume && m_bytes < m_limit) resume.swap(m_resume);
            }
        }
        if (resume) resume();
        return e;
    }
    // Empties the queue and forgets a parked reader.
    void Clear() {
        std::deque<CSocketEvent> old;
        Resume resume;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            old.swap(m_events);
            resume.swap(m_resume);
            m_bytes = 0;
        }
    }
    // Forgets a parked reader (its connection is gone).
    void DropResume() {
        Resume resume;
        std::lock_guard<std::mutex> lock(m_lock);
        resume.swap(m_resume);
    }
    void SetLimit(size_t bytes) {
        Resume resume;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_limit = bytes;
            if (m_resume && m_bytes < m_limit) resume.swap(m_resume);
        }
        if (resume) resume();
    }
    size_t Limit() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_limit;
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events.size();
    }
    size_t Bytes() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_bytes;
    }
    bool ReaderParked() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<bool>(m_resume);
    }

private:
    mutable std::mutex m_lock;
    std::deque<CSocketEvent> m_events;
    size_t m_bytes = 0;
    size_t m_limit = DEFAULT_LIMIT;
    Resume m_resume;
};

// The receive path after a read of n bytes into cutter.FreeBegin(): cuts the
// complete messages and turns each into a Receive event in batch. The events
// view their bodies in the cutter's slab; nothing is copied.
inline void CutReceivedBytes(FrameCutter& cutter, int32_t n, std::vector<CSocketEvent>& batch) {
    cutter.Commit(n, [&](const uint8_t* idField, int32_t bodyLength) {
        batch.push_back(CSocketEvent::Receive(FrameCutter::ReadInt16(idField), cutter.CurrentSlab(), idField + 4,
                                              static_cast<uint32_t>(bodyLength)));
    });
}

}  // namespace gs
