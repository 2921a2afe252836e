#pragma once
// ByteBuffer: the encoder/decoder of server message bodies.
//
// A buffer is either writable (it owns a growing byte stream and appends to
// it) or readable (it reads sequentially from a byte array it shares with the
// caller, in place). The mode is fixed at construction.
//
// Encodings: integers little-endian; float and double big-endian (bit copies);
// strings as an unsigned 16-bit UTF-8 byte count followed by the bytes; byte
// blocks as a signed 32-bit count followed by the bytes.
//
// Every misuse (wrong mode, reading past the end, negative block count,
// absent or over-long string, use after Close) throws ByteBufferError whose
// message starts with the name of the operation, e.g. "ReadInt: end of data".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gs {

class ByteBufferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteBuffer {
public:
    using Bytes = std::vector<uint8_t>;

    // Longest string WriteString accepts, in UTF-8 bytes (the count is 16 bits).
    static constexpr size_t kMaxStringBytes = 65535;

    // Writable, empty.
    ByteBuffer();
    // Readable over all of *data, in place (later changes to the array are
    // seen by reads). A null data makes a writable buffer.
    explicit ByteBuffer(std::shared_ptr<Bytes> data);
    // Readable over the count bytes of *data that begin at index. A null data
    // makes a writable buffer. Throws when index or count is negative or the
    // range does not lie inside the array.
    ByteBuffer(std::shared_ptr<Bytes> data, int32_t index, int32_t count);
    // Readable over a received message as the connection delivers it: int32
    // message id, int32 body length, then the bodyLength bytes at body, read
    // in place. owner keeps the body's memory alive while the buffer exists.
    ByteBuffer(int32_t messageId, std::shared_ptr<const void> owner, const uint8_t* body, int32_t bodyLength);

    // Bodies of at most this many bytes are copied out of the receive slab
    // when a received message becomes a ByteBuffer (ForMessage); larger ones
    // are read in place. A view keeps its whole 64 KiB slab alive for as
    // long as the buffer lives, and a script may keep messages for minutes:
    // a small kept message must hold only its own bytes. Above the limit a
    // view holds at most 64 KiB / 8 KiB = 8 times its body, and saves a copy
    // of up to 16 KiB.
    static constexpr int32_t kCopyBodyLimit = 8192;
    // The readable buffer of one received message: a copy of the body when
    // it is at most kCopyBodyLimit bytes long (owner is then let go), else a
    // view of it that holds owner.
    static std::shared_ptr<ByteBuffer> ForMessage(int32_t messageId, std::shared_ptr<const void> owner,
                                                  const uint8_t* body, int32_t bodyLength);

    // Native memory held by ByteBuffers, process-wide: the capacity of each
    // writable buffer's stream, the array a readable buffer reads and the
    // body of a message buffer (its copy, or the viewed bytes). Live bytes
    // go down when a buffer is closed or destroyed; the allocated total only
    // grows (the Lua binding steps the collector by its growth).
    static size_t NativeBytes();
    static uint64_t NativeBytesAllocated();

    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    bool IsWritable() const { return m_writable; }
    bool IsReadable() const { return m_readable; }
    bool IsClosed() const { return !m_writable && !m_readable; }

    // Writes (writable buffers only); each appends at the end.
    void WriteByte(uint8_t v);
    void WriteShort(uint16_t v);
    void WriteInt(int32_t v);
    void WriteLong(int64_t v);
    void WriteFloat(float v);
    void WriteDouble(double v);
    // Absent text (std::nullopt) is an error. Text longer than
    // kMaxStringBytes UTF-8 bytes is refused and nothing is written. Invalid
    // UTF-8 sequences are written as U+FFFD, so the stream always holds
    // valid UTF-8.
    void WriteString(std::optional<std::string_view> v);
    // The same for text that is there (size bytes at text).
    void WriteString(const char* text, size_t size);
    void WriteBytes(const Bytes& v);
    void WriteBytes(const uint8_t* data, size_t size);
    // The byte-block form for raw Lua byte strings.
    void WriteBuffer(std::string_view strBuffer);

    // Reads (readable buffers only); each consumes from the current position.
    // A fixed-size read past the end throws and leaves the position where it
    // was.
    uint8_t ReadByte();
    uint16_t ReadShort();
    int32_t ReadInt();
    int64_t ReadLong();
    float ReadFloat();
    double ReadDouble();
    // Reads the count, then that many bytes or fewer if the data ends first,
    // and decodes them as UTF-8 with invalid sequences replaced by U+FFFD.
    std::string ReadString();
    // ReadString without a copy: a view of the bytes in place when they are
    // valid UTF-8, else of the repaired text kept in the buffer. Valid until
    // the next read or Close.
    std::string_view ReadStringView();
    // Reads a signed 32-bit count (negative throws), then that many bytes or
    // fewer if the data ends first.
    Bytes ReadBytes();
    // ReadBytes returned as a raw byte string.
    std::string ReadBuffer();

    // Writable buffers only.
    Bytes ToBytes();
    void Flush();
    // Drops the stream; every later call, Close included, throws.
    void Close();

    // Bytes left to read (readable buffers only).
    size_t Remaining() const;

private:
    void RequireWritable(const char* fn) const;
    void RequireReadable(const char* fn) const;
    const uint8_t* Take(const char* fn, size_t n);   // fixed-size: throws if short
    size_t TakeUpTo(size_t n, const uint8_t** out);  // variable: returns what is there
    void Append(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_stream.insert(m_stream.end(), b, b + n);
        if (m_stream.capacity() != m_held) [[unlikely]]
            Recount(m_stream.capacity());
    }
    // This buffer now holds `bytes` of native memory (see NativeBytes).
    void Recount(size_t bytes);
    template <class T> void WriteLE(T v);
    template <class T> T ReadLE(const char* fn);
    template <class T> void WriteBE(T v);
    template <class T> T ReadBE(const char* fn);

    // The n readable bytes at absolute position pos, contiguous.
    const uint8_t* At(size_t pos, size_t n);

    bool m_writable = false;
    bool m_readable = false;
    Bytes m_stream;                 // writable: the written content
    std::shared_ptr<Bytes> m_data;  // readable: the shared array
    size_t m_pos = 0;               // readable: absolute index of the next byte
    size_t m_end = 0;               // readable: absolute end of the readable range
    // A message view (m_data null): m_head (id and length), then m_body.
    std::shared_ptr<const void> m_owner;
    const uint8_t* m_body = nullptr;
    uint8_t m_head[8] = {};
    std::vector<uint8_t> m_scratch;  // a read that spans the head and the body
    std::string m_repaired;          // ReadStringView of ill-formed text
    size_t m_held = 0;               // bytes counted in NativeBytes for this buffer
};

// Copies text, replacing every maximal ill-formed UTF-8 subsequence with
// U+FFFD (EF BF BD). Exposed for tests.
std::string SanitizeUtf8(std::string_view text);

}  // namespace gs
