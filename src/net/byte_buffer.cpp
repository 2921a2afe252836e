/*
 * Encodes message bodies into a growing stream in memory and decodes them in sequence from bytes
 * shared with the caller. Writes check the mode, put the value in its wire byte order and end in
 * Append. Fixed-size reads go through Take, which throws when data is short, and counted reads
 * through TakeUpTo, which hands out what is left. Both get their pointer from At, which hides
 * whether the bytes lie in a shared array or in a message's built-up head and its body. Changes in
 * held memory go to Recount, which keeps the process-wide totals in step.
 */
#include "net/byte_buffer.h"

#include "platform/core/utf8.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

namespace gs {

namespace {

// Callers carry on as if their check had passed, so this must not return.
[[noreturn]] void Fail(const char* fn, const char* what) {
    throw ByteBufferError(std::string(fn) + ": " + what);
}

template <class T>
T ByteSwap(T v) {
    auto bytes = std::bit_cast<std::array<uint8_t, sizeof(T)>>(v);
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    return std::bit_cast<T>(bytes);
}

// Statistics only: no other data is published through these counters, so relaxed ordering is
// enough. The first is the sum of m_held over the live buffers.
std::atomic<size_t> g_nativeBytes{0};
std::atomic<uint64_t> g_nativeAllocated{0};

}  // namespace

size_t ByteBuffer::NativeBytes() { return g_nativeBytes.load(std::memory_order_relaxed); }
uint64_t ByteBuffer::NativeBytesAllocated() { return g_nativeAllocated.load(std::memory_order_relaxed); }

// Takes the new total, not a change. Going from 64 to 128 adds 64 to both counters; a later
// Recount(0) takes 128 off the live count and leaves the allocated one alone. The two branches
// keep the unsigned subtraction from wrapping.
void ByteBuffer::Recount(size_t bytes) {
    if (bytes > m_held) {
        g_nativeBytes.fetch_add(bytes - m_held, std::memory_order_relaxed);
        g_nativeAllocated.fetch_add(bytes - m_held, std::memory_order_relaxed);
    } else {
        g_nativeBytes.fetch_sub(m_held - bytes, std::memory_order_relaxed);
    }
    m_held = bytes;
}

std::shared_ptr<ByteBuffer> ByteBuffer::ForMessage(int32_t messageId, std::shared_ptr<const void> owner,
                                                   const uint8_t* body, int32_t bodyLength) {
    if (bodyLength < 0) Fail("ByteBuffer", "negative body length");
    if (bodyLength > kCopyBodyLimit)
        return std::make_shared<ByteBuffer>(messageId, std::move(owner), body, bodyLength);
    // One allocation of exactly the body; the slab is let go here.
    std::shared_ptr<uint8_t[]> copy;
    if (bodyLength > 0) {
        copy = std::make_shared_for_overwrite<uint8_t[]>(static_cast<size_t>(bodyLength));
        std::memcpy(copy.get(), body, static_cast<size_t>(bodyLength));
    }
    owner.reset();
    // Fetched before the move below, which leaves copy null; inside the call the order of
    // evaluating the arguments is not fixed. An empty body gives a null pointer with length 0.
    const uint8_t* p = copy.get();
    return std::make_shared<ByteBuffer>(messageId, std::shared_ptr<const void>(std::move(copy)), p, bodyLength);
}

std::string SanitizeUtf8(std::string_view text) { return utf8::Sanitize(text); }

ByteBuffer::ByteBuffer() : m_writable(true) {}

ByteBuffer::ByteBuffer(std::shared_ptr<Bytes> data) {
    if (!data) {
        m_writable = true;
        return;
    }
    m_readable = true;
    m_end = data->size();
    m_data = std::move(data);
    Recount(m_data->size());
}

ByteBuffer::ByteBuffer(std::shared_ptr<Bytes> data, int32_t index, int32_t count) {
    if (!data) {
        m_writable = true;
        return;
    }
    // The signs are tested first, then the sum is formed in size_t, where two int32 values cannot
    // overflow. An empty range at the very end passes: index 10, count 0 in 10 bytes.
    if (index < 0 || count < 0 || static_cast<size_t>(index) + static_cast<size_t>(count) > data->size()) {
        Fail("ByteBuffer", "index and count do not describe a range inside the data");
    }
    m_readable = true;
    m_pos = static_cast<size_t>(index);
    m_end = m_pos + static_cast<size_t>(count);
    m_data = std::move(data);
    // Counts the whole array even for a small range, since the buffer keeps all of it alive. It
    // comes after the checks because a constructor that throws runs no destructor to take the
    // bytes off again.
    Recount(m_data->size());
}

ByteBuffer::ByteBuffer(int32_t messageId, std::shared_ptr<const void> owner, const uint8_t* body, int32_t bodyLength)
    : m_readable(true), m_owner(std::move(owner)), m_body(body) {
    if (bodyLength < 0) Fail("ByteBuffer", "negative body length");
    const auto id = static_cast<uint32_t>(messageId);
    const auto len = static_cast<uint32_t>(bodyLength);
    // Lays out id and length as little-endian bytes so that ReadInt can read them like the rest:
    // id 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) {
        m_head[i] = static_cast<uint8_t>(id >> (8 * i));
        m_head[4 + i] = static_cast<uint8_t>(len >> (8 * i));
    }
    m_end = sizeof m_head + len;
    Recount(len);
}

// After Close m_held is already 0, so nothing is subtracted twice.
ByteBuffer::~ByteBuffer() {
    if (m_held != 0) Recount(0);
}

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
    const size_t end = m_data ? std::min(m_end, m_data->size()) : m_end;
    // The position may lie past a shrunken end: with m_pos 8 and 6 bytes left in the array the
    // subtraction would wrap, so the answer is 0.
    return m_pos < end ? end - m_pos : 0;
}

const uint8_t* ByteBuffer::Take(const char* fn, size_t n) {
    RequireReadable(fn);
    if (Remaining() < n) Fail(fn, "end of data");
    const uint8_t* p = At(m_pos, n);
    m_pos += n;
    return p;
}

// Does no bounds check: callers must have compared n with Remaining first.
const uint8_t* ByteBuffer::At(size_t pos, size_t n) {
    if (m_data) return m_data->data() + pos;
    constexpr size_t kHead = sizeof m_head;
    if (pos >= kHead) return m_body + (pos - kHead);
    if (pos + n <= kHead) return m_head + pos;
    // Spans the head and the body: only a read that does not follow the
    // id/length layout gets here.
    m_scratch.assign(m_head + pos, m_head + kHead);
    // With pos 6 and n 4, head bytes 6 and 7 are followed by 6 + 4 - 8 = 2 body bytes. The result
    // lasts until the next spanning read.
    m_scratch.insert(m_scratch.end(), m_body, m_body + (pos + n - kHead));
    return m_scratch.data();
}

size_t ByteBuffer::TakeUpTo(size_t n, const uint8_t** out) {
    const size_t got = std::min(n, Remaining());
    static const uint8_t kNothing = 0;
    if (got == 0) {
        *out = &kNothing;  // never null, so that empty copies stay well-defined
        return 0;
    }
    *out = At(m_pos, got);
    m_pos += got;
    return got;
}

// Leaves the mode check to the public writers, as WriteBE does; Append has none either.
template <class T>
void ByteBuffer::WriteLE(T v) {
    if constexpr (std::endian::native == std::endian::big) v = ByteSwap(v);
    Append(&v, sizeof v);
}

template <class T>
T ByteBuffer::ReadLE(const char* fn) {
    const uint8_t* p = Take(fn, sizeof(T));
    T v;
    // Copied rather than cast, because p may have no suitable alignment for T.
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
    Append(&v, 1);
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
    // Swapped as an integer, so a reversed pattern never passes through a float. 1.0f is
    // 0x3F800000 and is written as 3F 80 00 00.
    WriteBE(std::bit_cast<uint32_t>(v));
}

void ByteBuffer::WriteDouble(double v) {
    RequireWritable("WriteDouble");
    WriteBE(std::bit_cast<uint64_t>(v));
}

void ByteBuffer::WriteString(std::optional<std::string_view> v) {
    if (!v) {
        // A wrong mode is reported ahead of the missing text; for present text the other overload
        // checks it.
        RequireWritable("WriteString");
        Fail("WriteString", "the text is absent");
    }
    WriteString(v->data(), v->size());
}

void ByteBuffer::WriteString(const char* text, size_t size) {
    if (!m_writable) [[unlikely]]
        RequireWritable("WriteString");
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    // Declared out here because p may point into it until Append is done.
    std::string sanitized;
    size_t n = size;
    if (!utf8::IsValid(p, n)) {
        sanitized = utf8::Sanitize(p, n);
        p = reinterpret_cast<const uint8_t*>(sanitized.data());
        n = sanitized.size();
    }
    // Measured after the repair, which can lengthen text: 30000 stray FF bytes grow to 90000 and
    // are refused. Testing before the count is written keeps a refused string from leaving half an
    // entry.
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
    // Keeps the cast below from turning negative, a count ReadBytes would reject.
    if (size > static_cast<size_t>(INT32_MAX)) Fail("WriteBytes", "the block is longer than 2147483647 bytes");
    WriteLE(static_cast<int32_t>(size));
    Append(data, size);
}

// Same layout as WriteBytes, so ReadBytes and ReadBuffer can each read either.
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

std::string ByteBuffer::ReadString() { return std::string(ReadStringView()); }

// A count of 10 with 4 bytes left yields those 4, but a missing count throws. A character cut off
// by the end of the data is repaired like other ill-formed text, so the result can be longer than
// the bytes read.
std::string_view ByteBuffer::ReadStringView() {
    const uint16_t count = ReadLE<uint16_t>("ReadString");
    const uint8_t* p = nullptr;
    const size_t got = TakeUpTo(count, &p);
    if (utf8::IsValid(p, got)) return std::string_view(reinterpret_cast<const char*>(p), got);
    m_repaired = utf8::Sanitize(p, got);
    return m_repaired;
}

ByteBuffer::Bytes ByteBuffer::ReadBytes() {
    const int32_t count = ReadLE<int32_t>("ReadBytes");
    // Must precede the cast: -1 would become a huge size and TakeUpTo would return all the
    // remaining data. The count itself stays consumed when this throws.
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

// Returns a copy, so writing can go on without changing bytes already handed out.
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
    // Swapping with an empty vector gives the capacity back, which clear() would keep; Recount(0)
    // below relies on that.
    Bytes().swap(m_stream);
    m_data.reset();
    m_owner.reset();
    // Dropping the owner may have freed the memory this points into.
    m_body = nullptr;
    m_pos = m_end = 0;
    Recount(0);
}

}  // namespace gs
