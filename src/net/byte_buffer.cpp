#include "net/byte_buffer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace gs {

namespace {

[[noreturn]] void Fail(const char* fn, const char* what) {
    throw ByteBufferError(std::string(fn) + ": " + what);
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes available),
// or 0 when it is ill-formed; *bad receives the length of the maximal
// ill-formed subpart to replace (at least 1) in that case.
size_t Utf8SequenceLength(const uint8_t* p, size_t n, size_t* bad) {
    const uint8_t b0 = p[0];
    if (b0 < 0x80) return 1;
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        *bad = 1;
        return 0;
    }
    size_t i = 1;
    for (; i < len; ++i) {
        if (i >= n) break;
        const uint8_t b = p[i];
        const uint8_t l = (i == 1) ? lo : 0x80;
        const uint8_t h = (i == 1) ? hi : 0xBF;
        if (b < l || b > h) break;
    }
    if (i == len) return len;
    *bad = i;
    return 0;
}

bool IsValidUtf8(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (n - i >= 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        size_t bad = 0;
        size_t len = Utf8SequenceLength(p + i, n - i, &bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string SanitizeBytes(const uint8_t* p, size_t n) {
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        size_t bad = 0;
        size_t len = Utf8SequenceLength(p + i, n - i, &bad);
        if (len != 0) {
            out.append(reinterpret_cast<const char*>(p + i), len);
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return out;
}

template <class T>
T ByteSwap(T v) {
    auto bytes = std::bit_cast<std::array<uint8_t, sizeof(T)>>(v);
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    return std::bit_cast<T>(bytes);
}

}  // namespace

std::string SanitizeUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    if (IsValidUtf8(p, text.size())) return std::string(text);
    return SanitizeBytes(p, text.size());
}

ByteBuffer::ByteBuffer() : m_writable(true) {}

ByteBuffer::ByteBuffer(std::shared_ptr<Bytes> data) {
    if (!data) {
        m_writable = true;
        return;
    }
    m_readable = true;
    m_end = data->size();
    m_data = std::move(data);
}

ByteBuffer::ByteBuffer(std::shared_ptr<Bytes> data, int32_t index, int32_t count) {
    if (!data) {
        m_writable = true;
        return;
    }
    if (index < 0 || count < 0 || static_cast<size_t>(index) + static_cast<size_t>(count) > data->size()) {
        Fail("ByteBuffer", "index and count do not describe a range inside the data");
    }
    m_readable = true;
    m_pos = static_cast<size_t>(index);
    m_end = m_pos + static_cast<size_t>(count);
    m_data = std::move(data);
}

ByteBuffer::~ByteBuffer() = default;

void ByteBuffer::RequireWritable(const char* fn) const {
    if (m_writable) return;
    Fail(fn, m_readable ? "the buffer is readable, not writable" : "the buffer is closed");
}

void ByteBuffer::RequireReadable(const char* fn) const {
    if (m_readable) return;
    Fail(fn, m_writable ? "the buffer is writable, not readable" : "the buffer is closed");
}

size_t ByteBuffer::Remaining() const {
    RequireReadable("Remaining");
    // The shared array may have shrunk since construction: never read past it.
    const size_t end = std::min(m_end, m_data->size());
    return m_pos < end ? end - m_pos : 0;
}

const uint8_t* ByteBuffer::Take(const char* fn, size_t n) {
    RequireReadable(fn);
    if (Remaining() < n) Fail(fn, "end of data");
    const uint8_t* p = m_data->data() + m_pos;
    m_pos += n;
    return p;
}

size_t ByteBuffer::TakeUpTo(size_t n, const uint8_t** out) {
    const size_t got = std::min(n, Remaining());
    static const uint8_t kNothing = 0;
    if (got == 0) {
        *out = &kNothing;  // never null, so that empty copies stay well-defined
        return 0;
    }
    *out = m_data->data() + m_pos;
    m_pos += got;
    return got;
}

template <class T>
void ByteBuffer::WriteLE(T v) {
    if constexpr (std::endian::native == std::endian::big) v = ByteSwap(v);
    Append(&v, sizeof v);
}

template <class T>
T ByteBuffer::ReadLE(const char* fn) {
    const uint8_t* p = Take(fn, sizeof(T));
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = ByteSwap(v);
    return v;
}

template <class T>
void ByteBuffer::WriteBE(T v) {
    if constexpr (std::endian::native == std::endian::little) v = ByteSwap(v);
    Append(&v, sizeof v);
}

template <class T>
T ByteBuffer::ReadBE(const char* fn) {
    const uint8_t* p = Take(fn, sizeof(T));
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = ByteSwap(v);
    return v;
}

void ByteBuffer::WriteByte(uint8_t v) {
    RequireWritable("WriteByte");
    m_stream.push_back(v);
}

void ByteBuffer::WriteShort(uint16_t v) {
    RequireWritable("WriteShort");
    WriteLE(v);
}

void ByteBuffer::WriteInt(int32_t v) {
    RequireWritable("WriteInt");
    WriteLE(v);
}

void ByteBuffer::WriteLong(int64_t v) {
    RequireWritable("WriteLong");
    WriteLE(v);
}

void ByteBuffer::WriteFloat(float v) {
    RequireWritable("WriteFloat");
    WriteBE(std::bit_cast<uint32_t>(v));
}

void ByteBuffer::WriteDouble(double v) {
    RequireWritable("WriteDouble");
    WriteBE(std::bit_cast<uint64_t>(v));
}

void ByteBuffer::WriteString(std::optional<std::string_view> v) {
    RequireWritable("WriteString");
    if (!v) Fail("WriteString", "the text is absent");
    const auto* p = reinterpret_cast<const uint8_t*>(v->data());
    std::string sanitized;
    size_t n = v->size();
    if (!IsValidUtf8(p, n)) {
        sanitized = SanitizeBytes(p, n);
        p = reinterpret_cast<const uint8_t*>(sanitized.data());
        n = sanitized.size();
    }
    if (n > kMaxStringBytes) {
        throw ByteBufferError("WriteString: the text is " + std::to_string(n) +
                              " UTF-8 bytes long; at most 65535 fit the 16-bit count");
    }
    WriteLE(static_cast<uint16_t>(n));
    Append(p, n);
}

void ByteBuffer::WriteBytes(const Bytes& v) {
    RequireWritable("WriteBytes");
    WriteBytes(v.data(), v.size());
}

void ByteBuffer::WriteBytes(const uint8_t* data, size_t size) {
    RequireWritable("WriteBytes");
    if (size > static_cast<size_t>(INT32_MAX)) Fail("WriteBytes", "the block is longer than 2147483647 bytes");
    WriteLE(static_cast<int32_t>(size));
    Append(data, size);
}

void ByteBuffer::WriteBuffer(std::string_view strBuffer) {
    RequireWritable("WriteBuffer");
    if (strBuffer.size() > static_cast<size_t>(INT32_MAX)) Fail("WriteBuffer", "the block is longer than 2147483647 bytes");
    WriteLE(static_cast<int32_t>(strBuffer.size()));
    Append(strBuffer.data(), strBuffer.size());
}

uint8_t ByteBuffer::ReadByte() { return *Take("ReadByte", 1); }
uint16_t ByteBuffer::ReadShort() { return ReadLE<uint16_t>("ReadShort"); }
int32_t ByteBuffer::ReadInt() { return ReadLE<int32_t>("ReadInt"); }
int64_t ByteBuffer::ReadLong() { return ReadLE<int64_t>("ReadLong"); }
float ByteBuffer::ReadFloat() { return std::bit_cast<float>(ReadBE<uint32_t>("ReadFloat")); }
double ByteBuffer::ReadDouble() { return std::bit_cast<double>(ReadBE<uint64_t>("ReadDouble")); }

std::string ByteBuffer::ReadString() {
    const uint16_t count = ReadLE<uint16_t>("ReadString");
    const uint8_t* p = nullptr;
    const size_t got = TakeUpTo(count, &p);
    if (IsValidUtf8(p, got)) return std::string(reinterpret_cast<const char*>(p), got);
    return SanitizeBytes(p, got);
}

ByteBuffer::Bytes ByteBuffer::ReadBytes() {
    const int32_t count = ReadLE<int32_t>("ReadBytes");
    if (count < 0) Fail("ReadBytes", "negative block length");
    const uint8_t* p = nullptr;
    const size_t got = TakeUpTo(static_cast<size_t>(count), &p);
    return Bytes(p, p + got);
}

std::string ByteBuffer::ReadBuffer() {
    const int32_t count = ReadLE<int32_t>("ReadBuffer");
    if (count < 0) Fail("ReadBuffer", "negative block length");
    const uint8_t* p = nullptr;
    const size_t got = TakeUpTo(static_cast<size_t>(count), &p);
    return std::string(reinterpret_cast<const char*>(p), got);
}

ByteBuffer::Bytes ByteBuffer::ToBytes() {
    RequireWritable("ToBytes");
    return m_stream;
}

void ByteBuffer::Flush() {
    // The stream is in memory: there is nothing to push further, but the mode
    // check still applies.
    RequireWritable("Flush");
}

void ByteBuffer::Close() {
    if (IsClosed()) Fail("Close", "the buffer is closed");
    m_writable = false;
    m_readable = false;
    Bytes().swap(m_stream);
    m_data.reset();
    m_pos = m_end = 0;
}

}  // namespace gs
