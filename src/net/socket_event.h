#pragma once
// Socket events and the locked queue that hands them from the I/O thread to
// the main thread.
#include <cstdint>
#include <deque>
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

struct CSocketEvent {
    EmSocketEventType eEventType = emSocketEventType_None;
    // Receive: int32 id (sign-widened from the 16-bit wire id), int32 body
    // length, body; all little-endian.
    std::optional<std::vector<uint8_t>> byData;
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
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_events.empty()) return std::nullopt;
        CSocketEvent e = std::move(m_events.front());
        m_events.pop_front();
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
// complete messages and turns each into a Receive event in batch.
inline void CutReceivedBytes(FrameCutter& cutter, int32_t n, std::vector<CSocketEvent>& batch) {
    cutter.Commit(n, [&batch](const uint8_t* idField, int32_t bodyLength) {
        batch.push_back(CSocketEvent{emSocketEventType_Receive, FrameCutter::GetMessageData(idField, bodyLength)});
    });
}

}  // namespace gs
