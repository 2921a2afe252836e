#pragma once
// Socket events and the locked queue that hands them from the I/O thread to
// the main thread.
#include <atomic>
#include <cstdint>
#include <cstring>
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

// First-in-first-out queue of events, filled by the I/O side and emptied by
// one consumer thread (the main thread). The lock is held for one operation
// at a time: one append (or the append of the messages cut from one burst of
// reads), one emptying, and one take-over: when the consumer has nothing left
// in hand it takes every waiting event in one go, and hands them out one per
// Take without the lock. A Take that finds nothing in hand and nothing
// waiting returns without taking the lock at all, so a consumer that polls
// an empty queue never holds up the I/O side.
//
// The events wait in two vectors that trade places at each take-over (the
// append of a burst into an empty queue trades places with the burst's own
// vector too), so in steady state neither side allocates: the memory the
// consumer has emptied goes back to the I/O side at the next take-over. A
// hand that grew past kKeepEvents after a flood is given back to the system
// once it is empty.
//
// The queue also bounds what the reading side may pile up: it counts the data
// bytes of the events it holds (waiting or in the consumer's hand), and an
// append that brings the count to the limit or above parks the reader's
// resume function instead of letting it read on. The take-out that brings the
// count back below the limit calls that function (outside the lock), so
// reading resumes only once the consumer has drained the queue, and nothing
// is ever dropped.
class SocketEventQueue {
public:
    static constexpr size_t DEFAULT_LIMIT = size_t{4} << 20;  // 4 MiB
    // Capacity (in events) an emptied vector keeps for reuse.
    static constexpr size_t kKeepEvents = 8192;

    using Resume = std::function<void()>;

    void Add(CSocketEvent e) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bytes.fetch_add(e.nLength);
        m_events.push_back(std::move(e));
        m_waiting.store(m_events.size(), std::memory_order_release);
    }
    // Runs keep() under the queue's lock and appends e only when it returns
    // true. A connection's events go through here with keep() asking
    // whether the connection is still the current one: once it has been
    // closed locally (and perhaps replaced by a newer one), whatever its
    // completions still produce is dropped instead of reaching the newer
    // connection's consumer. Returns what keep() returned.
    template <class F>
    bool AddIf(CSocketEvent e, F&& keep) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!keep()) return false;
        m_bytes.fetch_add(e.nLength);
        m_events.push_back(std::move(e));
        m_waiting.store(m_events.size(), std::memory_order_release);
        return true;
    }
    // Appends every event of batch in order and empties batch. Returns true
    // when the reader may read on; false when the queue is at its limit: then
    // resume is kept and called by the take-out that drains it below.
    bool AddAll(std::vector<CSocketEvent>& batch, Resume resume = {}) {
        return AddAllIf(batch, std::move(resume), [] { return true; });
    }
    // AddAll when keep() (run under the queue's lock) returns true; else the
    // batch is dropped and false returned (the reader must not read on).
    template <class F>
    bool AddAllIf(std::vector<CSocketEvent>& batch, Resume resume, F&& keep) {
        bool readOn = true;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!keep()) {
                batch.clear();
                return false;
            }
            size_t added = 0;
            for (const auto& e : batch) added += e.nLength;
            if (m_events.empty()) {
                // The burst's vector becomes the queue; the batch takes the
                // queue's emptied one for the next burst.
                m_events.swap(batch);
            } else {
                m_events.insert(m_events.end(), std::make_move_iterator(batch.begin()),
                                std::make_move_iterator(batch.end()));
            }
            m_waiting.store(m_events.size(), std::memory_order_release);
            const size_t limit = m_limit.load();
            if (m_bytes.fetch_add(added) + added >= limit && resume) {
                m_resume = std::move(resume);
                m_parked.store(true);
                // The consumer may have drained below the limit meanwhile
                // without seeing the reader parked: then read on.
                if (m_bytes.load() < limit) {
                    m_resume = nullptr;
                    m_parked.store(false);
                } else {
                    readOn = false;
                }
            }
        }
        batch.clear();
        return readOn;
    }
    // Consumer thread only.
    std::optional<CSocketEvent> Take() {
        if (m_next == m_hand.size()) {
            // Only the consumer empties the waiting vector, so a count seen
            // here stays at least that until the take-over below.
            // The hand is empty here: the take that emptied it released it.
            if (m_waiting.load(std::memory_order_acquire) == 0) return std::nullopt;
            std::lock_guard<std::mutex> lock(m_lock);
            m_hand.swap(m_events);
            m_waiting.store(0, std::memory_order_relaxed);
        }
        std::optional<CSocketEvent> e(std::move(m_hand[m_next]));
        if (++m_next == m_hand.size()) ReleaseHand();
        const size_t left = m_bytes.fetch_sub(e->nLength) - e->nLength;
        if (m_parked.load() && left < m_limit.load()) Wake();
        return e;
    }
    // Empties the queue and forgets a parked reader. Consumer thread only.
    void Clear() {
        std::vector<CSocketEvent> old;
        std::vector<CSocketEvent> hand;
        Resume resume;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            old.swap(m_events);
            m_waiting.store(0, std::memory_order_relaxed);
            resume.swap(m_resume);
            m_parked.store(false);
            hand.swap(m_hand);
            m_next = 0;
            m_bytes.store(0);
        }
    }
    // Forgets a parked reader (its connection is gone).
    void DropResume() {
        Resume resume;
        std::lock_guard<std::mutex> lock(m_lock);
        resume.swap(m_resume);
        m_parked.store(false);
    }
    void SetLimit(size_t bytes) {
        m_limit.store(bytes);
        Wake();
    }
    size_t Limit() const { return m_limit.load(); }
    // Consumer thread only.
    size_t Size() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events.size() + (m_hand.size() - m_next);
    }
    size_t Bytes() const { return m_bytes.load(); }
    bool ReaderParked() const { return m_parked.load(); }

private:
    // Calls the parked reader's resume function if the count is below the
    // limit.
    void Wake() {
        Resume resume;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_resume && m_bytes.load() < m_limit.load()) {
                resume.swap(m_resume);
                m_parked.store(false);
            }
        }
        if (resume) resume();
    }
    // Empties the consumer's hand (every event in it has been taken out),
    // keeping its memory for the next take-over unless a flood made it large.
    void ReleaseHand() {
        if (m_hand.capacity() > kKeepEvents) {
            std::vector<CSocketEvent>().swap(m_hand);
        } else {
            m_hand.clear();
        }
        m_next = 0;
    }

    // The I/O side's: guarded by m_lock (m_waiting is also read without it).
    alignas(64) mutable std::mutex m_lock;
    std::vector<CSocketEvent> m_events;
    std::atomic<size_t> m_waiting{0};  // m_events.size()
    Resume m_resume;
    std::atomic<bool> m_parked{false};
    // The consumer's: taken over in one go, handed out from m_next on.
    alignas(64) std::vector<CSocketEvent> m_hand;
    size_t m_next = 0;
    // Written by both sides.
    alignas(64) std::atomic<size_t> m_bytes{0};
    std::atomic<size_t> m_limit{DEFAULT_LIMIT};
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
