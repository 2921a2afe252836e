#pragma once
// FrameCutter: cuts the received byte stream of one connection into messages.
//
// Wire frame (little-endian): int16 total length (body + 6), int16 message id,
// int16 body length, body. Received bytes are written at FreeBegin() and
// announced with Commit(n). Every complete message is handed to the callback
// as a view (pointer to its id field, body length) in stream order.
//
// The bytes live in reference-counted slabs of SLAB_SIZE bytes. A message
// handed out stays where it was received: whoever keeps it holds the slab
// (Slab()) and reads the body in place. Reading goes on after the delivered
// bytes in the same slab; only when the slab has no room left for a full
// receive window is the undelivered tail moved, to the front of a new slab (or
// of the same one when nobody else holds it). A new slab is one the cutter
// used before and everybody has let go of, when there is one: each cutter
// keeps up to SPARE_SLABS such slabs (see SlabPool), so a steady stream
// allocates no memory and its bytes keep landing in memory the caches hold.
// The receive window is 16384
// bytes: at most that many undelivered bytes are ever held, so a message that
// needs more than 16384 bytes leaves FreeSize() at 0, and the owner treats the
// resulting zero-byte receive as the end of the connection.
//
// A message is complete when at least 6, at least total-length and at least
// 6 + body-length bytes are there; 6 + body-length bytes are consumed. A
// header with a negative body length is passed over in the current pass but
// only goes away together with the first complete message after it.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define GS_SLAB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GS_SLAB_ASAN 1
#endif
#endif
#if defined(GS_SLAB_ASAN)
#include <sanitizer/asan_interface.h>
#define GS_SLAB_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define GS_SLAB_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define GS_SLAB_POISON(p, n) ((void)(p), (void)(n))
#define GS_SLAB_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace gs {

// The slabs of one cutter that everybody has let go of, kept for its next
// ones. A slab's memory (its reference counts included, allocated with it)
// comes back here when its last holder lets go, on whichever thread that
// is; the lock orders that holder's last reads before the cutter's next
// writes. The pool lives as long as the cutter or any of its slabs. Under
// AddressSanitizer a kept block is poisoned until it is reused, so a view
// that outlived its slab is still caught.
class SlabPool {
public:
    static constexpr size_t kSpare = 2;  // FrameCutter::SPARE_SLABS

    SlabPool() = default;
    SlabPool(const SlabPool&) = delete;
    SlabPool& operator=(const SlabPool&) = delete;
    ~SlabPool() {
        for (size_t i = 0; i < m_count; ++i) {
            GS_SLAB_UNPOISON(m_free[i], m_bytes);
            ::operator delete(m_free[i]);
        }
    }

    // A kept block of exactly `bytes`, or a new one.
    void* Get(size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_count > 0 && m_bytes == bytes) {
                void* p = m_free[--m_count];
                GS_SLAB_UNPOISON(p, bytes);
                return p;
            }
        }
        return ::operator new(bytes);
    }
    void Put(void* p, size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_count == 0) m_bytes = bytes;
            if (m_bytes == bytes && m_count < kSpare) {
                GS_SLAB_POISON(p, bytes);
                m_free[m_count++] = p;
                return;
            }
        }
        ::operator delete(p);
    }
    size_t Spare() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }

    // The allocator of a cutter's slabs (for std::allocate_shared).
    template <class T>
    struct Allocator {
        using value_type = T;
        std::shared_ptr<SlabPool> pool;
        explicit Allocator(std::shared_ptr<SlabPool> p) : pool(std::move(p)) {}
        template <class U>
        Allocator(const Allocator<U>& other) : pool(other.pool) {}
        T* allocate(size_t n) {
            static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
            return static_cast<T*>(pool->Get(n * sizeof(T)));
        }
        void deallocate(T* p, size_t n) { pool->Put(p, n * sizeof(T)); }
        template <class U>
        bool operator==(const Allocator<U>& other) const {
            return pool == other.pool;
        }
    };

private:
    mutable std::mutex m_lock;
    void* m_free[kSpare] = {};  // guarded by m_lock
    size_t m_count = 0;
    size_t m_bytes = 0;
};

class FrameCutter {
public:
    static constexpr int32_t BUFFER_SIZE = 16384;
    static constexpr int32_t HEADER_SIZE = 6;
    static constexpr int32_t SLAB_SIZE = 4 * BUFFER_SIZE;
    // Slabs let go of by everybody that the cutter keeps for reuse.
    static constexpr size_t SPARE_SLABS = SlabPool::kSpare;

    using Slab = std::shared_ptr<uint8_t[]>;

    // The first slab is zeroed; later ones come with whatever bytes they held.
    FrameCutter()
        : m_pool(std::make_shared<SlabPool>()),
          m_slab(std::allocate_shared<uint8_t[]>(SlabPool::Allocator<uint8_t>(m_pool), SLAB_SIZE)) {}

    uint8_t* FreeBegin() { return m_slab.get() + m_begin + m_nBufferLength; }
    int32_t FreeSize() const { return BUFFER_SIZE - m_nBufferLength; }
    int32_t BufferedLength() const { return m_nBufferLength; }
    // The undelivered bytes.
    const uint8_t* Data() const { return m_slab.get() + m_begin; }
    // The slab that holds the messages of the last Commit.
    const Slab& CurrentSlab() const { return m_slab; }
    // Slabs let go of by everybody, kept for the next ones (at most SPARE_SLABS).
    size_t SpareSlabs() const { return m_pool->Spare(); }

    // n bytes (0 < n <= FreeSize()) were written at FreeBegin(). Calls
    // onMessage(const uint8_t* idField, int32_t bodyLength) for every complete
    // message; the body follows the id field at idField + 4.
    template <class OnMessage>
    void Commit(int32_t n, OnMessage&& onMessage) {
        // Locals only in the loop: the bytes read through buf could alias
        // the members, which would force a store per message.
        const uint8_t* buf = m_slab.get() + m_begin;
        int32_t left = m_nBufferLength + n;  // undelivered after the loop
        int32_t start = 0;
        int32_t p = 0;
        int32_t r = left;
        int32_t step = m_step;
        bool repeat = m_repeat;
        for (;;) {
            // After two frames of the same size, a run of more such frames
            // is likely: where the next one starts is then known before its
            // header is read, so the header loads do not wait for each other
            // and only a compare depends on them. A frame of another size (or
            // whose total length is not its size) ends the run and is cut
            // below, field by field. The checks are those of the general
            // case: step >= 6 bytes are there, total == step, and 6 + body
            // length == step.
            if (repeat && r >= step) {
                const uint8_t* q = buf + p;
                q = CutRun(q, q + r, step, step - HEADER_SIZE, onMessage);
                const auto taken = static_cast<int32_t>(q - (buf + p));
                if (taken > 0) {
                    p += taken;
                    r -= taken;
                    start = p;
                    left = r;
                }
            }
            if (r < HEADER_SIZE) break;
            const int32_t total = ReadInt16(buf + p);
            if (r < total) break;
            const int32_t bodyLength = ReadInt16(buf + p + 4);
            // The header is passed first, so that the next frame's place
            // waits for one add after the load, not two.
            p += HEADER_SIZE;
            r -= HEADER_SIZE;
            if (bodyLength < 0) continue;  // passed over, not consumed
            if (r < bodyLength) break;
            onMessage(buf + p - 4, bodyLength);
            p += bodyLength;
            r -= bodyLength;
            start = p;
            left = r;
            const int32_t size = HEADER_SIZE + bodyLength;
            repeat = size == step;
            step = size;
        }
        m_repeat = repeat;
        m_step = step;
        m_nBufferLength = left;
        m_begin += start;
        MakeRoom();
    }

    // Copies up to FreeSize() bytes of data into the buffer and commits them;
    // returns how many were taken. Used when the bytes come from memory.
    template <class OnMessage>
    int32_t Feed(const uint8_t* data, size_t size, OnMessage&& onMessage) {
        const int32_t n = size < static_cast<size_t>(FreeSize()) ? static_cast<int32_t>(size) : FreeSize();
        if (n <= 0) return 0;
        std::memcpy(FreeBegin(), data, static_cast<size_t>(n));
        Commit(n, onMessage);
        return n;
    }

    // The delivered payload of one message: int32 id (sign-widened from the
    // 16-bit wire id), int32 body length, then the body; all little-endian.
    // Writes bodyLength + 8 bytes at out.
    static void WriteMessageData(uint8_t* out, const uint8_t* idField, int32_t bodyLength) {
        WriteInt32(out, ReadInt16(idField));
        WriteInt32(out + 4, bodyLength);
        if (bodyLength > 0) std::memcpy(out + 8, idField + 4, static_cast<size_t>(bodyLength));
    }
    // Appends the payload to out.
    static void AppendMessageData(std::vector<uint8_t>& out, const uint8_t* idField, int32_t bodyLength) {
        uint8_t head[8];
        WriteInt32(head, ReadInt16(idField));
        WriteInt32(head + 4, bodyLength);
        out.insert(out.end(), head, head + 8);
        out.insert(out.end(), idField + 4, idField + 4 + bodyLength);
    }
    static std::vector<uint8_t> GetMessageData(const uint8_t* idField, int32_t bodyLength) {
        std::vector<uint8_t> out(static_cast<size_t>(bodyLength) + 8);
        WriteMessageData(out.data(), idField, bodyLength);
        return out;
    }

    static int32_t ReadInt16(const uint8_t* p) {
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    }
    static void WriteInt32(uint8_t* p, int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        p[0] = static_cast<uint8_t>(u);
        p[1] = static_cast<uint8_t>(u >> 8);
        p[2] = static_cast<uint8_t>(u >> 16);
        p[3] = static_cast<uint8_t>(u >> 24);
    }

private:
    // Delivers the frames of `step` bytes (total length `step`, body length
    // `body`) from q on while they are whole before end; returns where the
    // run ends. On little-endian hosts the total and body length fields are
    // compared in one 8-byte load (the id between them masked out), read only
    // where 8 bytes are there. Kept out of line so that the frame-by-frame
    // loop keeps its values in registers.
    template <class OnMessage>
    [[gnu::noinline]] static const uint8_t* CutRun(const uint8_t* q, const uint8_t* end, int32_t step, int32_t body,
                                 OnMessage& onMessage) {
        if constexpr (std::endian::native == std::endian::little) {
            constexpr uint64_t kMask = 0x0000FFFF0000FFFFull;
            const uint64_t want = static_cast<uint64_t>(static_cast<uint16_t>(step)) |
                                  static_cast<uint64_t>(static_cast<uint16_t>(body)) << 32;
            const ptrdiff_t span = step < 8 ? 8 : step;
            auto mismatch = [&](const uint8_t* at) {
                uint64_t head;
                std::memcpy(&head, at, sizeof head);
                return (head & kMask) ^ want;
            };
            // Four frames per check while four fit, then one at a time.
            const ptrdiff_t span4 = 3 * static_cast<ptrdiff_t>(step) + span;
            while (end - q >= span4) {
                if ((mismatch(q) | mismatch(q + step) | mismatch(q + 2 * step) | mismatch(q + 3 * step)) != 0)
                    break;
                onMessage(q + 2, body);
                onMessage(q + step + 2, body);
                onMessage(q + 2 * step + 2, body);
                onMessage(q + 3 * step + 2, body);
                q += 4 * static_cast<ptrdiff_t>(step);
            }
            while (end - q >= span) {
                if (mismatch(q) != 0) return q;
                onMessage(q + 2, body);
                q += step;
            }
        }
        // Near the end (or on other hosts), field by field.
        while (end - q >= step) {
            if (ReadInt16(q + 4) != body || ReadInt16(q) != step) return q;
            onMessage(q + 2, body);
            q += step;
        }
        return q;
    }

    // Keeps a full receive window free behind the undelivered bytes.
    void MakeRoom() {
        if (m_begin + BUFFER_SIZE <= SLAB_SIZE) return;
        if (m_slab.use_count() > 1) {
            // Delivered messages still live in this slab: the tail moves out.
            Slab fresh = std::allocate_shared_for_overwrite<uint8_t[]>(SlabPool::Allocator<uint8_t>(m_pool), SLAB_SIZE);
            if (m_nBufferLength > 0) std::memcpy(fresh.get(), m_slab.get() + m_begin, static_cast<size_t>(m_nBufferLength));
            m_slab = std::move(fresh);
        } else if (m_nBufferLength > 0) {
            std::memmove(m_slab.get(), m_slab.get() + m_begin, static_cast<size_t>(m_nBufferLength));
        }
        m_begin = 0;
    }

    std::shared_ptr<SlabPool> m_pool;
    Slab m_slab;
    int32_t m_begin = 0;          // first undelivered byte in the slab
    int32_t m_nBufferLength = 0;  // undelivered bytes from m_begin
    int32_t m_step = HEADER_SIZE;  // bytes taken by the last delivered message
    bool m_repeat = false;         // ... and by the one before it too
};

}  // namespace gs
