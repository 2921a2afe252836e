#pragma once
// Socket events and the locked queue that hands them from the I/O thread to
// the main thread.
#include <cstdint>
#include <deque>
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

// One event. Its data, when present, is the nLength bytes of *byData that
// begin at nOffset. The messages cut from one read share one array (one
// allocation per read instead of one per message); readers use the range
// in place, e.g. ByteBuffer(byData, nOffset, nLength).
//
// Connect: one status byte, 0 connected, 1 failed. Receive: int32 message id
// (sign-widened from the 16-bit wire id), int32 body length, body; all
// little-endian. Close: no data.
struct CSocketEvent {
    EmSocketEventType eEventType = emSocketEventType_None;
    std::shared_ptr<std::vector<uint8_t>> byData;  // null: absent
    uint32_t nOffset = 0;
    uint32_t nLength = 0;

    bool HasData() const { return byData != nullptr; }
    const uint8_t* Data() const { return byData ? byData->data() + nOffset : nullptr; }
    // A copy of the data (empty when absent).
    std::vector<uint8_t> CopyData() const {
        if (!byData) return {};
        return std::vector<uint8_t>(Data(), Data() + nLength);
    }

    static CSocketEvent WithData(EmSocketEventType type, std::vector<uint8_t> data) {
        CSocketEvent e;
        e.eEventType = type;
        e.nLength = static_cast<uint32_t>(data.size());
        e.byData = std::make_shared<std::vector<uint8_t>>(std::move(data));
        return e;
    }
};

// First-in-first-out queue of events. The lock is held for one operation at
// a time: one append (or the append of the messages cut from one read), one
// take-out, one emptying.
class SocketEventQueue {
public:
    void Add(CSocketEvent e) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(std::move(e));
    }
    // Appends every event of batch in order and empties batch.
    void AddAll(std::vector<CSocketEvent>& batch) {
        if (batch.empty()) return;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (auto& e : batch) m_events.push_back(std::move(e));
        }
        batch.clear();
    }
    std::optional<CSocketEvent> Take() {
        std::optional<CSocketEvent> e;
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_events.empty()) {
            e.emplace(std::move(m_events.front()));
            m_events.pop_front();
        }
        return e;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.clear();
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events.size();
    }

private:
    mutable std::mutex m_lock;
    std::deque<CSocketEvent> m_events;
};

// The receive path after a read of n bytes into cutter.FreeBegin(): cuts the
// complete messages and turns each into a Receive event in batch. The
// payloads of this read are built one after another in one shared array,
// allocated once at its exact size.
inline void CutReceivedBytes(FrameCutter& cutter, int32_t n, std::vector<CSocketEvent>& batch) {
    const int32_t total = cutter.PayloadBytesOfCommit(n);
    std::shared_ptr<std::vector<uint8_t>> block;
    if (total > 0) {
        block = std::make_shared<std::vector<uint8_t>>();
        block->reserve(static_cast<size_t>(total));
    }
    cutter.Commit(n, [&](const uint8_t* idField, int32_t bodyLength) {
        CSocketEvent e;
        e.eEventType = emSocketEventType_Receive;
        e.nOffset = static_cast<uint32_t>(block->size());
        e.nLength = static_cast<uint32_t>(bodyLength) + 8;
        FrameCutter::AppendMessageData(*block, idField, bodyLength);  // within the reserve: no reallocation
        e.byData = block;
        batch.push_back(std::move(e));
    });
}

}  // namespace gs
