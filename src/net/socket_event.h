#pragma once
// Socket events and the locked queue that hands them from the I/O thread to
// the main thread.
#include <cstdint>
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
