#pragma once
// FrameCutter: cuts the received byte stream of one connection into messages.
//
// Wire frame (little-endian): int16 total length (body + 6), int16 message id,
// int16 body length, body. The cutter owns the fixed 16384-byte receive
// buffer; received bytes are written at FreeBegin() and announced with
// Commit(n). Every complete message is handed to the callback as a view
// (pointer to its id field, body length) in stream order; the undelivered tail
// is then moved to the front of the buffer. The buffer never grows: a message
// that needs more than 16384 bytes leaves FreeSize() at 0, and the owner treats
// the resulting zero-byte receive as the end of the connection.
//
// A message is complete when at least 6, at least total-length and at least
// 6 + body-length bytes are there; 6 + body-length bytes are consumed. A
// header with a negative body length is passed over in the current pass but
// only goes away together with the first complete message after it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace gs {

class FrameCutter {
public:
    static constexpr int32_t BUFFER_SIZE = 16384;
    static constexpr int32_t HEADER_SIZE = 6;

    FrameCutter() : m_byBuffer(new uint8_t[BUFFER_SIZE]()) {}

    uint8_t* FreeBegin() { return m_byBuffer.get() + m_nBufferLength; }
    int32_t FreeSize() const { return BUFFER_SIZE - m_nBufferLength; }
    int32_t BufferedLength() const { return m_nBufferLength; }
    const uint8_t* Data() const { return m_byBuffer.get(); }

    // n bytes (0 < n <= FreeSize()) were written at FreeBegin(). Calls
    // onMessage(const uint8_t* idField, int32_t bodyLength) for every complete
    // message; the body follows the id field at idField + 4.
    template <class OnMessage>
    void Commit(int32_t n, OnMessage&& onMessage) {
        m_nBufferLength += n;
        uint8_t* buf = m_byBuffer.get();
        int32_t start = 0;
        int32_t p = 0;
        int32_t r = m_nBufferLength;
        while (r >= HEADER_SIZE) {
            const int32_t total = ReadInt16(buf + p);
            if (r < total) break;
            const int32_t bodyLength = ReadInt16(buf + p + 4);
            p += HEADER_SIZE;
            r -= HEADER_SIZE;
            if (bodyLength < 0) continue;  // passed over, not consumed
            if (r < bodyLength) break;
            onMessage(static_cast<const uint8_t*>(buf + p - 4), bodyLength);
            p += bodyLength;
            r -= bodyLength;
            start = p;
            m_nBufferLength = r;
        }
        if (start > 0 && m_nBufferLength > 0) std::memmove(buf, buf + start, static_cast<size_t>(m_nBufferLength));
    }

    // The total payload size (body + 8 per message) of the messages that
    // Commit(n) would deliver, without changing anything.
    int32_t PayloadBytesOfCommit(int32_t n) const {
        const uint8_t* buf = m_byBuffer.get();
        int32_t p = 0;
        int32_t r = m_nBufferLength + n;
        int32_t total = 0;
        while (r >= HEADER_SIZE) {
            if (r < ReadInt16(buf + p)) break;
            const int32_t bodyLength = ReadInt16(buf + p + 4);
            p += HEADER_SIZE;
            r -= HEADER_SIZE;
            if (bodyLength < 0) continue;
            if (r < bodyLength) break;
            total += bodyLength + 8;
            p += bodyLength;
            r -= bodyLength;
        }
        return total;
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
    std::unique_ptr<uint8_t[]> m_byBuffer;
    int32_t m_nBufferLength = 0;
};

}  // namespace gs
