/*
 * Checks the byte layout ByteBuffer writes, how it reads the same bytes back, and which calls it
 * refuses. A buffer made without an array is writable and gives its content through ToBytes; one
 * made over a shared array, or as a message view, is readable and moves through the data in order.
 * Most tests therefore write or build bytes, wrap them with Share and read them in the order they
 * were laid down, since values carry no type marks. Errors are ByteBufferError with the name of
 * the call in front, which ExpectError checks. The last tests cover who keeps receive memory alive
 * and how the global byte counters follow the buffers.
 */
#include "net/byte_buffer.h"

#include <gtest/gtest.h>

#include "net/socket_event.h"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace gs {
namespace {

using Bytes = ByteBuffer::Bytes;

// Even an empty vector gives a non-null pointer here, and that is what makes the buffer readable;
// a null pointer would make it writable.
std::shared_ptr<Bytes> Share(Bytes b) { return std::make_shared<Bytes>(std::move(b)); }

// Expects fn to throw ByteBufferError with a message that starts with prefix.
void ExpectError(const std::function<void()>& fn, const std::string& prefix) {
    try {
        fn();
        // Does not throw, so it is not caught below; the test is marked as failed and goes on.
        ADD_FAILURE() << "no error, expected one starting with " << prefix;
    } catch (const ByteBufferError& e) {
        // Only the start is compared, so the rest of a message may change freely. An exception of
        // another type is not caught here and fails the test through the framework.
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    }
}

// `write` runs on a fresh writable buffer, and its entire output must equal `expected`.
struct EncodeCase {
    const char* name;
    std::function<void(ByteBuffer&)> write;
    Bytes expected;
};

TEST(ByteBufferEncoding, WritesTheDocumentedBytes) {
    // Byte order is mixed: integers and counts go low byte first, float and double high byte
    // first, so 1.0f (0x3F800000) is 3F 80 00 00. Strings have a two-byte count, blocks a
    // four-byte one. A string's count is taken after bad bytes are replaced: "a\xff" becomes 1 + 3
    // bytes, count 4.
    const EncodeCase cases[] = {
        {"short int float",
         [](ByteBuffer& b) {
             b.WriteShort(0x1234);
             b.WriteInt(1);
             b.WriteFloat(1.0f);
         },
         {0x34, 0x12, 0x01, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00}},
        {"double", [](ByteBuffer& b) { b.WriteDouble(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"empty string", [](ByteBuffer& b) { b.WriteString(""); }, {0x00, 0x00}},
        {"abc", [](ByteBuffer& b) { b.WriteString("abc"); }, {0x03, 0x00, 0x61, 0x62, 0x63}},
        {"empty block", [](ByteBuffer& b) { b.WriteBytes(Bytes{}); }, {0, 0, 0, 0}},
        {"byte", [](ByteBuffer& b) { b.WriteByte(0xAB); }, {0xAB}},
        {"negative int", [](ByteBuffer& b) { b.WriteInt(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"long", [](ByteBuffer& b) { b.WriteLong(0x0102030405060708LL); }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"lua string block", [](ByteBuffer& b) { b.WriteBuffer(std::string("a\0b", 3)); }, {3, 0, 0, 0, 'a', 0, 'b'}},
        {"two-byte utf8", [](ByteBuffer& b) { b.WriteString("\xc3\xa9"); }, {0x02, 0x00, 0xC3, 0xA9}},
        {"invalid utf8 becomes U+FFFD", [](ByteBuffer& b) { b.WriteString("a\xff"); }, {0x04, 0x00, 'a', 0xEF, 0xBF, 0xBD}},
    };
    for (const auto& c : cases) {
        ByteBuffer b;
        c.write(b);
        EXPECT_EQ(b.ToBytes(), c.expected) << c.name;
    }
}

TEST(ByteBufferEncoding, ReadsWhatWasWritten) {
    ByteBuffer w;
    w.WriteByte(200);
    w.WriteShort(65535);
    w.WriteInt(std::numeric_limits<int32_t>::min());
    w.WriteLong(std::numeric_limits<int64_t>::max());
    w.WriteFloat(-3.5f);
    w.WriteDouble(1e300);
    // 8 characters but 13 bytes in UTF-8, so a count taken in characters would cut the string on
    // reading.
    w.WriteString("h\xc3\xa9llo \xe4\xb8\x96\xe7\x95\x8c");
    w.WriteBytes(Bytes{1, 2, 3});
    // The explicit length is needed because the data starts with a zero byte, where a plain C
    // string would end.
    w.WriteBuffer(std::string("\0\1\2", 3));
    w.Flush();

    ByteBuffer r(Share(w.ToBytes()));
    EXPECT_EQ(r.ReadByte(), 200);
    EXPECT_EQ(r.ReadShort(), 65535);
    EXPECT_EQ(r.ReadInt(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(r.ReadLong(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(r.ReadFloat(), -3.5f);
    EXPECT_EQ(r.ReadDouble(), 1e300);
    EXPECT_EQ(r.ReadString(), "h\xc3\xa9llo \xe4\xb8\x96\xe7\x95\x8c");
    EXPECT_EQ(r.ReadBytes(), (Bytes{1, 2, 3}));
    EXPECT_EQ(r.ReadBuffer(), std::string("\0\1\2", 3));
    // Nothing may be left over: a wrong size in any write or read would show here even if the
    // values happened to match.
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteBufferEncoding, FloatsAreCopiedBitForBit) {
    // NaN never equals itself, so the test compares bit patterns. A signalling NaN is the strict
    // case: a conversion between float and double on the way can set its quiet bit and change the
    // pattern.
    const uint32_t nanBits = 0x7FA12345u;  // a signalling NaN with payload
    const uint64_t dnanBits = 0xFFF0000000000123ull;
    ByteBuffer w;
    w.WriteFloat(std::bit_cast<float>(nanBits));
    w.WriteDouble(std::bit_cast<double>(dnanBits));
    w.WriteFloat(-0.0f);
    const Bytes bytes = w.ToBytes();
    EXPECT_EQ(bytes[0], 0x7F);
    // High byte first puts the lowest byte, 0x45, at index 3.
    EXPECT_EQ(bytes[3], 0x45);
    ByteBuffer r(Share(bytes));
    EXPECT_EQ(std::bit_cast<uint32_t>(r.ReadFloat()), nanBits);
    EXPECT_EQ(std::bit_cast<uint64_t>(r.ReadDouble()), dnanBits);
    // -0.0f compares equal to 0.0f, so only the sign bit shows that it survived.
    EXPECT_TRUE(std::signbit(r.ReadFloat()));
}

// A message view (id and length made up front, body in place) reads exactly
// as a buffer over the same payload bytes, whatever the read sizes, also when
// a read spans the made-up head and the body.
TEST(ByteBufferRead, MessageViewReadsLikeThePayloadBytes) {
    const auto body = std::make_shared<Bytes>(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // The same 20 bytes the view stands for: an 8-byte head, low byte first, and then the body.
    Bytes payload = {0xFE, 0xFF, 0xFF, 0xFF, 12, 0, 0, 0};  // id -2, length 12
    payload.insert(payload.end(), body->begin(), body->end());
    // Each number is the size of one read. In the second plan the 8-byte read covers offsets 6 to
    // 13 and crosses the end of the head at 8; in the third it covers 1 to 8 and takes a single
    // byte from the body.
    const std::vector<std::vector<int>> plans = {
        {4, 4, 1, 2, 4},     // id, length, then fields
        {2, 4, 8, 2},        // a read across the head/body boundary
        {1, 8, 8},           // a long read across it
        {8, 8, 4},
    };
    for (const auto& plan : plans) {
        ByteBuffer view(-2, body, body->data(), 12);
        ByteBuffer plain(std::make_shared<Bytes>(payload));
        for (int size : plan) {
            SCOPED_TRACE(size);
            // A size without a case here would read nothing on either side and pass unnoticed, so
            // a new size in a plan needs a new case.
            switch (size) {
                case 1: ASSERT_EQ(view.ReadByte(), plain.ReadByte()); break;
                case 2: ASSERT_EQ(view.ReadShort(), plain.ReadShort()); break;
                case 4: ASSERT_EQ(view.ReadInt(), plain.ReadInt()); break;
                case 8: ASSERT_EQ(view.ReadLong(), plain.ReadLong()); break;
            }
            ASSERT_EQ(view.Remaining(), plain.Remaining());
        }
    }
    ByteBuffer view(7, body, body->data(), 12);
    EXPECT_EQ(view.ReadInt(), 7);
    // The length in the made-up head serves as the block count, so ReadBytes after the id returns
    // the whole body.
    EXPECT_EQ(view.ReadBytes(), *body);
    EXPECT_THROW(view.ReadByte(), ByteBufferError);
    // A message without a body needs no memory to point to, yet its head is still there: the id,
    // then a count of 0.
    ByteBuffer empty(3, nullptr, nullptr, 0);
    EXPECT_EQ(empty.ReadInt(), 3);
    EXPECT_EQ(empty.ReadBytes(), Bytes{});
}

TEST(ByteBufferRead, ShortIsUnsigned) {
    ByteBuffer r(Share({0xFF, 0xFF}));
    // A signed 16-bit read would give -1.
    EXPECT_EQ(r.ReadShort(), 65535);
}

TEST(ByteBufferRead, BlockShorterThanItsCountReturnsWhatIsThere) {
    // The count says ten and two bytes follow. Blocks and strings are cut to what is there, unlike
    // fixed-size values, which are errors when incomplete.
    ByteBuffer r(Share({0x0A, 0x00, 0x00, 0x00, 0x01, 0x02}));
    EXPECT_EQ(r.ReadBytes(), (Bytes{0x01, 0x02}));
    ByteBuffer s(Share({0x0A, 0x00, 0x00, 0x00, 'x', 'y'}));
    EXPECT_EQ(s.ReadBuffer(), "xy");
    ByteBuffer t(Share({0x05, 0x00, 'a', 'b'}));
    EXPECT_EQ(t.ReadString(), "ab");
}

TEST(ByteBufferRead, NegativeBlockCountIsAnError) {
    // The four-byte count is signed: these bytes are -1, and the ones in the next line the lowest
    // 32-bit value. Neither may be treated as a large count and cut to the data. A string's count
    // is unsigned, so it has no such case.
    ExpectError([] { ByteBuffer(Share({0xFF, 0xFF, 0xFF, 0xFF, 1})).ReadBytes(); }, "ReadBytes:");
    ExpectError([] { ByteBuffer(Share({0x00, 0x00, 0x00, 0x80})).ReadBuffer(); }, "ReadBuffer:");
}

TEST(ByteBufferRead, PastTheEndIsAnErrorForEveryFixedSizeValue) {
    struct Case {
        const char* fn;
        // The least data the read accepts. For strings and blocks that is the count alone, since a
        // count of zero is a complete, empty value.
        size_t size;
        std::function<void(ByteBuffer&)> read;
    };
    const Case cases[] = {
        {"ReadByte", 1, [](ByteBuffer& b) { b.ReadByte(); }},
        {"ReadShort", 2, [](ByteBuffer& b) { b.ReadShort(); }},
        {"ReadInt", 4, [](ByteBuffer& b) { b.ReadInt(); }},
        {"ReadLong", 8, [](ByteBuffer& b) { b.ReadLong(); }},
        {"ReadFloat", 4, [](ByteBuffer& b) { b.ReadFloat(); }},
        {"ReadDouble", 8, [](ByteBuffer& b) { b.ReadDouble(); }},
        {"ReadString", 2, [](ByteBuffer& b) { b.ReadString(); }},
        {"ReadBytes", 4, [](ByteBuffer& b) { b.ReadBytes(); }},
        {"ReadBuffer", 4, [](ByteBuffer& b) { b.ReadBuffer(); }},
    };
    for (const auto& c : cases) {
        // One byte short of the value: an error; exactly enough: fine.
        ByteBuffer shortOne(Share(Bytes(c.size - 1, 0)));
        ExpectError([&] { c.read(shortOne); }, std::string(c.fn) + ": end of data");
        ByteBuffer exact(Share(Bytes(c.size, 0)));
        EXPECT_NO_THROW(c.read(exact)) << c.fn;
    }
}

TEST(ByteBufferRead, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        Bytes bytes;
        std::string expected;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // A cut-off but so far valid sequence becomes one U+FFFD, while bytes that can't belong
    // together are replaced one by one. E4 B8 is a good start, so one mark; in ED A0 80 the A0 may
    // not follow ED, so each of the three bytes gets its own.
    const Case cases[] = {
        {{'a', 0x80, 'b'}, "a" + fffd + "b"},
        {{0xC3}, fffd},                                  // truncated two-byte sequence
        {{0xE4, 0xB8}, fffd},                            // truncated three-byte sequence: one U+FFFD
        {{0xC0, 0xAF}, fffd + fffd},                     // overlong '/'
        {{0xED, 0xA0, 0x80}, fffd + fffd + fffd},        // surrogate
        {{0xF4, 0x90, 0x80, 0x80}, fffd + fffd + fffd + fffd},  // above U+10FFFF
        {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},  // valid four-byte emoji
    };
    for (const auto& c : cases) {
        // The two-byte count in front has its high byte fixed at zero, which holds for cases
        // shorter than 256 bytes.
        Bytes data{static_cast<uint8_t>(c.bytes.size()), 0};
        data.insert(data.end(), c.bytes.begin(), c.bytes.end());
        ByteBuffer r(Share(data));
        EXPECT_EQ(r.ReadString(), c.expected);
        // The free function must agree with what ReadString does to the same bytes.
        EXPECT_EQ(SanitizeUtf8(std::string(c.bytes.begin(), c.bytes.end())), c.expected);
    }
}

TEST(ByteBufferWrite, StringLengthLimit) {
    ByteBuffer b;
    b.WriteString(std::string(65535, 'x'));
    // 65535 is the largest value of the two-byte count; the count itself adds 2.
    EXPECT_EQ(b.ToBytes().size(), 65537u);
    const Bytes before = b.ToBytes();
    ExpectError([&] { b.WriteString(std::string(65536, 'x')); }, "WriteString:");
    // 21846 three-byte characters are 65538 UTF-8 bytes.
    std::string wide;
    for (int i = 0; i < 21846; ++i) wide += "\xe4\xb8\x96";
    ExpectError([&] { b.WriteString(wide); }, "WriteString:");
    // The length has to be checked before the count is written, or a refused string would leave a
    // stray count in the stream.
    EXPECT_EQ(b.ToBytes(), before) << "a refused string writes nothing";
    // An absent string is refused, whereas an empty one is valid and writes a zero count.
    ExpectError([&] { b.WriteString(std::nullopt); }, "WriteString:");
}

TEST(ByteBufferModes, MisuseIsAnErrorNamedAfterTheCall) {
    struct Case {
        const char* fn;
        bool onWritable;  // misuse on a writable buffer (else on a readable one)
        std::function<void(ByteBuffer&)> call;
    };
    const Case cases[] = {
        {"ReadByte", true, [](ByteBuffer& b) { b.ReadByte(); }},
        {"ReadInt", true, [](ByteBuffer& b) { b.ReadInt(); }},
        {"ReadString", true, [](ByteBuffer& b) { b.ReadString(); }},
        {"ReadBytes", true, [](ByteBuffer& b) { b.ReadBytes(); }},
        {"ReadBuffer", true, [](ByteBuffer& b) { b.ReadBuffer(); }},
        {"WriteByte", false, [](ByteBuffer& b) { b.WriteByte(1); }},
        {"WriteShort", false, [](ByteBuffer& b) { b.WriteShort(1); }},
        {"WriteInt", false, [](ByteBuffer& b) { b.WriteInt(1); }},
        {"WriteLong", false, [](ByteBuffer& b) { b.WriteLong(1); }},
        {"WriteFloat", false, [](ByteBuffer& b) { b.WriteFloat(1); }},
        {"WriteDouble", false, [](ByteBuffer& b) { b.WriteDouble(1); }},
        {"WriteString", false, [](ByteBuffer& b) { b.WriteString("a"); }},
        {"WriteBytes", false, [](ByteBuffer& b) { b.WriteBytes(Bytes{1}); }},
        {"WriteBuffer", false, [](ByteBuffer& b) { b.WriteBuffer("a"); }},
        {"ToBytes", false, [](ByteBuffer& b) { b.ToBytes(); }},
        {"Flush", false, [](ByteBuffer& b) { b.Flush(); }},
    };
    for (const auto& c : cases) {
        ByteBuffer writable;
        // Both buffers are made anew for each case, so one misuse can't affect the next.
        ByteBuffer readable(Share({1, 2, 3, 4, 5, 6, 7, 8}));
        ExpectError([&] { c.call(c.onWritable ? writable : readable); }, std::string(c.fn) + ":");
    }
}

TEST(ByteBufferModes, EveryCallAfterCloseIsAnError) {
    // Close is in the list too: closing twice is an error and not a silent no-op.
    const std::function<void(ByteBuffer&)> calls[] = {
        [](ByteBuffer& b) { b.WriteInt(1); }, [](ByteBuffer& b) { b.ReadInt(); },
        [](ByteBuffer& b) { b.ToBytes(); },   [](ByteBuffer& b) { b.Flush(); },
        [](ByteBuffer& b) { b.Close(); },     [](ByteBuffer& b) { b.ReadBuffer(); },
    };
    for (bool writable : {true, false}) {
        for (const auto& call : calls) {
            // Open, the readable one would satisfy ReadInt with its four bytes, so there the error
            // can only come from the close.
            ByteBuffer b = writable ? ByteBuffer() : ByteBuffer(Share({1, 0, 0, 0}));
            b.Close();
            EXPECT_TRUE(b.IsClosed());
            EXPECT_THROW(call(b), ByteBufferError);
        }
    }
    ByteBuffer b;
    b.Close();
    // Some pairs above are wrong in mode as well, such as ReadInt on a writable buffer, so the
    // message about the closed state is checked here with a call that both modes allow.
    ExpectError([&] { b.Close(); }, "Close: the buffer is closed");
}

TEST(ByteBufferConstruction, ModesFollowTheArguments) {
    EXPECT_TRUE(ByteBuffer().IsWritable());
    EXPECT_TRUE(ByteBuffer(nullptr).IsWritable());
    // Without an array the index and count do not matter: 3 and 4 are out of range for nothing at
    // all, yet the buffer is simply writable.
    EXPECT_TRUE(ByteBuffer(nullptr, 3, 4).IsWritable());
    EXPECT_TRUE(ByteBuffer(Share({})).IsReadable());

    ByteBuffer part(Share({9, 9, 0x01, 0x00, 0x00, 0x00, 9}), 2, 4);
    EXPECT_EQ(part.ReadInt(), 1);
    // The window covers indexes 2 to 5. The array has one more byte after it, which must stay out
    // of reach.
    ExpectError([&] { part.ReadByte(); }, "ReadByte: end of data");

    // For three bytes: a negative index, a negative count, an end at 2 + 2 = 4, and a start beyond
    // the end even with nothing to read.
    for (auto [index, count] : {std::pair{-1, 1}, std::pair{0, -1}, std::pair{2, 2}, std::pair{4, 0}}) {
        ExpectError([&] { ByteBuffer(Share({1, 2, 3}), index, count); }, "ByteBuffer:");
    }
    // A start exactly at the end is allowed when the count is zero.
    EXPECT_NO_THROW(ByteBuffer(Share({1, 2, 3}), 3, 0));
}

TEST(ByteBufferConstruction, ReadsTheArrayInPlace) {
    auto data = Share({0, 0, 0, 0, 0, 0, 0, 0});
    // The buffer shares the array and makes no copy, so changes made after construction are seen
    // by later reads.
    ByteBuffer r(data);
    (*data)[0] = 7;
    (*data)[4] = 9;
    EXPECT_EQ(r.ReadInt(), 7);
    EXPECT_EQ(r.ReadInt(), 9);

    // Shrinking the shared array never lets a read run past it.
    auto shrink = Share({1, 0, 0, 0, 2, 0, 0, 0});
    ByteBuffer s(shrink);
    // One byte is left for the second int, although four were there at construction. The bound has
    // to be checked against the array's current size on each read.
    shrink->resize(5);
    EXPECT_EQ(s.ReadInt(), 1);
    ExpectError([&] { s.ReadInt(); }, "ReadInt: end of data");
}

TEST(ByteBufferWrite, ToBytesReturnsACopyOfEverythingWritten) {
    ByteBuffer b;
    b.WriteInt(5);
    Bytes first = b.ToBytes();
    b.WriteByte(1);
    // The earlier result keeps its 4 bytes after another write, so callers may hold on to it.
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(b.ToBytes().size(), 5u);
}

// A received message becomes a buffer that owns a copy of a small body and
// views a large one in place; either way it reads the same bytes.
TEST(ByteBufferMessage, SmallBodiesAreCopiedOutOfTheSlabLargeOnesViewed) {
    struct Case {
        int32_t length;
        bool copied;
    };
    // The limit itself is still copied; one byte more makes a view.
    const Case cases[] = {
        {0, true}, {1, true}, {100, true}, {ByteBuffer::kCopyBodyLimit, true},
        {ByteBuffer::kCopyBodyLimit + 1, false}, {16378, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        auto slab = std::make_shared<Bytes>(static_cast<size_t>(c.length) + 16);
        // Neighbouring bytes differ, so a body taken from a wrong offset would not match.
        for (size_t i = 0; i < slab->size(); ++i) (*slab)[i] = static_cast<uint8_t>(i * 7 + 1);
        const Bytes expected(slab->begin() + 16, slab->end());
        // The pointer is handed over by move, which leaves `slab` and the buffer as the only
        // possible holders when the count is taken.
        std::shared_ptr<const void> owner = slab;
        auto b = ByteBuffer::ForMessage(-3, std::move(owner), slab->data() + 16, c.length);
        // The slab is held by the buffer only when it is a view.
        EXPECT_EQ(slab.use_count(), c.copied ? 1 : 2);
        // A copy no longer sees the slab; a view reads it in place.
        if (c.length > 0) (*slab)[16] ^= 0xFF;
        EXPECT_EQ(b->ReadInt(), -3);
        Bytes body = b->ReadBytes();
        Bytes want = expected;
        // `expected` was taken before the flip, so a view has to show its first byte inverted and
        // a copy has to show it unchanged.
        if (!c.copied && c.length > 0) want[0] ^= 0xFF;
        EXPECT_EQ(body, want);
    }
}

// Ten thousand small messages cut from the stream and kept as buffers (as a
// script that stores them does) keep none of the receive slabs alive.
TEST(ByteBufferMessage, KeptSmallMessagesReleaseTheReceiveSlab) {
    FrameCutter cutter;
    std::vector<std::shared_ptr<ByteBuffer>> kept;
    std::vector<std::weak_ptr<const void>> slabs;
    const uint8_t frame[10] = {10, 0, 9, 0, 4, 0, 1, 2, 3, 4};
    std::vector<CSocketEvent> batch;
    for (int i = 0; i < 10000; ++i) {
        // Bytes go straight into the cutter's free space, as a socket read would put them, and the
        // next call tells it how many arrived.
        std::memcpy(cutter.FreeBegin(), frame, sizeof frame);
        CutReceivedBytes(cutter, sizeof frame, batch);
        for (CSocketEvent& e : batch) {
            // The weak pointer has to be taken before the owner is moved away in the next
            // statement. It lets the test see whether a slab still exists without keeping it
            // alive.
            slabs.push_back(e.owner);
            kept.push_back(ByteBuffer::ForMessage(e.nMessageId, std::move(e.owner), e.pBody,
                                                  static_cast<int32_t>(e.nBodyLength)));
        }
        batch.clear();
    }
    ASSERT_EQ(kept.size(), 10000u);
    // Neither the kept buffers nor the cleared batch may hold the slab; the cutter is its one
    // owner.
    EXPECT_EQ(cutter.CurrentSlab().use_count(), 1);
    // Only the cutter's current slab may still exist.
    size_t older = 0;
    for (auto& w : slabs) {
        auto slab = w.lock();
        if (slab && slab != cutter.CurrentSlab()) ++older;
    }
    EXPECT_EQ(older, 0u);
    EXPECT_EQ(kept.back()->ReadInt(), 9);
    EXPECT_EQ(kept.back()->ReadBytes(), (Bytes{1, 2, 3, 4}));
}

// NativeBytes counts what buffers hold outside any garbage-collected heap,
// and gives it back when they are closed or destroyed.
TEST(ByteBufferNativeMemory, CountsWhatBuffersHold) {
    // The counters are shared by the whole process, so the test compares differences from their
    // values at the start.
    const size_t before = ByteBuffer::NativeBytes();
    const uint64_t allocatedBefore = ByteBuffer::NativeBytesAllocated();
    {
        ByteBuffer w;
        w.WriteBuffer(std::string(16384, 'x'));
        // 16384 bytes and the four-byte count. The check is a lower bound because a writable
        // buffer may reserve more than it has written.
        EXPECT_GE(ByteBuffer::NativeBytes() - before, 16388u);
        ByteBuffer r(Share(Bytes(1000, 1)));
        EXPECT_GE(ByteBuffer::NativeBytes() - before, 16388u + 1000u);
        Bytes big(20000, 2);
        // `big` is declared first and so outlives this view, which holds no owner. The bytes
        // viewed are counted even though the buffer did not allocate them; the 20-byte message
        // below is small enough to be copied.
        auto m = ByteBuffer::ForMessage(1, nullptr, big.data(), 20000);
        auto small = ByteBuffer::ForMessage(1, nullptr, big.data(), 20);
        EXPECT_GE(ByteBuffer::NativeBytes() - before, 16388u + 1000u + 20020u);
        w.Close();
        // Exact this time: closing `w` gives back whatever it had reserved, and the other three
        // count just their data.
        EXPECT_EQ(ByteBuffer::NativeBytes() - before, 1000u + 20000u + 20u);
    }
    EXPECT_EQ(ByteBuffer::NativeBytes(), before);
    // This counter only adds up. It still contains the sizes of buffers that are gone, while
    // NativeBytes is back at its start.
    EXPECT_GE(ByteBuffer::NativeBytesAllocated() - allocatedBefore, 16388u + 1000u + 20020u);
}

}  // namespace
}  // namespace gs
