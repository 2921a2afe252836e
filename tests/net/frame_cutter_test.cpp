#include "net/frame_cutter.h"
#include "net/socket_event.h"

#include <gtest/gtest.h>

#include <random>

#include "test_support.h"

namespace gs {
namespace {

using nettest::Bytes;
using nettest::Concat;
using nettest::Payload;
using nettest::RawHeader;
using nettest::WireFrame;

// Feeds each chunk as one read; returns the payloads delivered after each read.
std::vector<std::vector<Bytes>> FeedReads(FrameCutter& cutter, const std::vector<Bytes>& reads) {
    std::vector<std::vector<Bytes>> out;
    for (const Bytes& r : reads) {
        std::vector<Bytes> got;
        const int32_t n = cutter.Feed(r.data(), r.size(), [&](const uint8_t* id, int32_t len) {
            got.push_back(FrameCutter::GetMessageData(id, len));
        });
        EXPECT_EQ(static_cast<size_t>(n), r.size());
        out.push_back(std::move(got));
    }
    return out;
}

TEST(FrameCutter, CutsReadsIntoMessages) {
    const Bytes a = WireFrame(7, {1, 2, 3});
    const Bytes b = WireFrame(8, {4});
    const Bytes big = WireFrame(300, Bytes(1000, 0x5A));
    struct Case {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<std::vector<Bytes>> expected;  // per read
        int32_t leftOver;
    };
    const Case cases[] = {
        {"two frames in one read", {Concat({a, b})}, {{Payload(7, {1, 2, 3}), Payload(8, {4})}}, 0},
        {"one frame over three reads",
         {Bytes(big.begin(), big.begin() + 3), Bytes(big.begin() + 3, big.begin() + 500), Bytes(big.begin() + 500, big.end())},
         {{}, {}, {Payload(300, Bytes(1000, 0x5A))}},
         0},
        {"zero-length body", {WireFrame(9, {})}, {{Payload(9, {})}}, 0},
        {"id 0xFFFF arrives as -1", {WireFrame(-1, {0xEE})}, {{Payload(-1, {0xEE})}}, 0},
        {"id 0x8000 arrives negative", {WireFrame(static_cast<int16_t>(0x8000), {})}, {{Payload(-32768, {})}}, 0},
        {"frame and a partial one", {Concat({a, Bytes(b.begin(), b.begin() + 4)})}, {{Payload(7, {1, 2, 3})}}, 4},
        {"header split in the middle",
         {Bytes(a.begin(), a.begin() + 2), Bytes(a.begin() + 2, a.end())},
         {{}, {Payload(7, {1, 2, 3})}},
         0},
        // The total length only decides how long to wait; 6 + body length is consumed.
        {"total longer than body waits",
         {Concat({RawHeader(10, 5, 1), {0xAA}}), {0xBB, 0xCC, 0xDD}},
         {{}, {Payload(5, {0xAA})}},
         3},
        {"total shorter than body",
         {Concat({RawHeader(6, 5, 2), {1, 2}})},
         {{Payload(5, {1, 2})}},
         0},
    };
    for (const auto& c : cases) {
        FrameCutter cutter;
        EXPECT_EQ(FeedReads(cutter, c.reads), c.expected) << c.name;
        EXPECT_EQ(cutter.BufferedLength(), c.leftOver) << c.name;
    }
}

TEST(FrameCutter, NegativeBodyLengthIsPassedOverButKeptUntilAMessageFollows) {
    FrameCutter cutter;
    const Bytes bad = RawHeader(6, 3, -5);
    // Alone it stays at the front of the buffer.
    auto got = FeedReads(cutter, {bad});
    EXPECT_TRUE(got[0].empty());
    EXPECT_EQ(cutter.BufferedLength(), 6);
    // It is passed over again in the next pass and goes away with the next
    // complete message.
    got = FeedReads(cutter, {WireFrame(4, {1, 2})});
    ASSERT_EQ(got[0].size(), 1u);
    EXPECT_EQ(got[0][0], Payload(4, {1, 2}));
    EXPECT_EQ(cutter.BufferedLength(), 0);
}

TEST(FrameCutter, MessageLargerThanTheBufferFillsIt) {
    FrameCutter cutter;
    // A total length of 20000 can never complete in 16384 bytes.
    Bytes head = RawHeader(20000, 1, 19994);
    head.resize(FrameCutter::BUFFER_SIZE + 100, 0x11);
    std::vector<Bytes> got;
    const int32_t taken = cutter.Feed(head.data(), head.size(), [&](const uint8_t* id, int32_t len) {
        got.push_back(FrameCutter::GetMessageData(id, len));
    });
    EXPECT_EQ(taken, FrameCutter::BUFFER_SIZE);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(cutter.FreeSize(), 0);
}

TEST(FrameCutter, LargestFrameFitsExactly) {
    FrameCutter cutter;
    const Bytes body = nettest::Pattern(16378, 1);
    const Bytes frame = WireFrame(2, body);
    ASSERT_EQ(frame.size(), 16384u);
    auto got = FeedReads(cutter, {frame});
    ASSERT_EQ(got[0].size(), 1u);
    EXPECT_EQ(got[0][0], Payload(2, body));
}

TEST(FrameCutter, AnyChunkingGivesTheSameMessages) {
    std::mt19937 rng(1234);
    Bytes stream;
    std::vector<Bytes> expected;
    for (int i = 0; i < 2000; ++i) {
        const Bytes body = nettest::Pattern(rng() % 700, static_cast<uint32_t>(i));
        const auto id = static_cast<int16_t>(rng());
        const Bytes f = WireFrame(id, body);
        stream.insert(stream.end(), f.begin(), f.end());
        expected.push_back(Payload(id, body));
    }
    for (int round = 0; round < 5; ++round) {
        FrameCutter cutter;
        std::vector<Bytes> got;
        size_t at = 0;
        while (at < stream.size()) {
            const size_t chunk = std::min<size_t>(1 + rng() % (round == 0 ? 3 : 4000), stream.size() - at);
            size_t done = 0;
            while (done < chunk) {
                const int32_t n = cutter.Feed(stream.data() + at + done, chunk - done, [&](const uint8_t* id, int32_t len) {
                    got.push_back(FrameCutter::GetMessageData(id, len));
                });
                ASSERT_GT(n, 0);
                done += static_cast<size_t>(n);
            }
            at += chunk;
        }
        EXPECT_EQ(got, expected) << "round " << round;
        EXPECT_EQ(cutter.BufferedLength(), 0);
    }
}

// Streams made of runs of same-sized frames (the cutter reads such runs
// without waiting for each header in turn), broken by frames of other sizes,
// frames whose total length differs from their size, passed-over headers and
// runs that end exactly at, or just past, the end of a read.
TEST(FrameCutter, RunsOfSameSizedFramesAndWhatBreaksThem) {
    std::mt19937 rng(99);
    Bytes stream;
    std::vector<Bytes> expected;
    auto frame = [&](size_t bodySize, int32_t totalDelta) {
        const auto id = static_cast<int16_t>(rng());
        const Bytes body = nettest::Pattern(bodySize, static_cast<uint32_t>(expected.size()));
        Bytes f = WireFrame(id, body);
        const int32_t total = static_cast<int32_t>(f.size()) + totalDelta;
        f[0] = static_cast<uint8_t>(total);
        f[1] = static_cast<uint8_t>(total >> 8);
        stream.insert(stream.end(), f.begin(), f.end());
        expected.push_back(Payload(id, body));
    };
    for (int run = 0; run < 400; ++run) {
        const size_t body = rng() % 4 == 0 ? rng() % 3 : rng() % 90;  // empty and tiny bodies too
        const int count = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i) {
            switch (rng() % 16) {
                case 0: frame(body, -static_cast<int32_t>(1 + rng() % 6)); break;  // total below its size
                case 1: frame(body, 1 + static_cast<int32_t>(rng() % 4)); break;     // total above: waits longer
                case 2: {  // a header with a negative body length, passed over
                    const Bytes bad = RawHeader(6, 1, -static_cast<int16_t>(1 + rng() % 100));
                    stream.insert(stream.end(), bad.begin(), bad.end());
                    frame(body, 0);
                    break;
                }
                default: frame(body, 0);
            }
        }
    }
    // A plain last frame: a frame before it whose total length is above its
    // size has all the bytes it waits for.
    frame(4, 0);
    for (int round = 0; round < 6; ++round) {
        FrameCutter cutter;
        std::vector<Bytes> got;
        size_t at = 0;
        while (at < stream.size()) {
            const size_t chunk = std::min<size_t>(round == 0 ? 1 : 1 + rng() % (round * 1500), stream.size() - at);
            for (size_t done = 0; done < chunk;) {
                const int32_t n = cutter.Feed(stream.data() + at + done, chunk - done, [&](const uint8_t* id, int32_t len) {
                    got.push_back(FrameCutter::GetMessageData(id, len));
                });
                ASSERT_GT(n, 0);
                done += static_cast<size_t>(n);
            }
            at += chunk;
        }
        EXPECT_EQ(got, expected) << "round " << round;
        EXPECT_EQ(cutter.BufferedLength(), 0) << "round " << round;
    }
}

TEST(FrameCutter, ReceivePathViewsEveryBodyInTheSlab) {
    // A buffer filled with empty-bodied frames is the densest case: each
    // payload is 2 bytes longer than its frame.
    for (int lead : {0, 1, 5}) {
        // lead bytes of a partial frame are already in the buffer
        FrameCutter cutter;
        std::vector<CSocketEvent> batch;
        const Bytes head = WireFrame(-7, {9, 9});
        std::memcpy(cutter.FreeBegin(), head.data(), static_cast<size_t>(lead));
        CutReceivedBytes(cutter, lead, batch);
        ASSERT_TRUE(batch.empty());
        Bytes rest(head.begin() + lead, head.end());
        const size_t frames = (static_cast<size_t>(cutter.FreeSize()) - rest.size() - 1) / 6;
        for (size_t i = 0; i < frames; ++i) {
            const Bytes f = WireFrame(static_cast<int16_t>(i), {});
            rest.insert(rest.end(), f.begin(), f.end());
        }
        rest.push_back(0x07);  // first byte of one more frame
        ASSERT_LE(rest.size(), static_cast<size_t>(cutter.FreeSize()));
        std::memcpy(cutter.FreeBegin(), rest.data(), rest.size());
        CutReceivedBytes(cutter, static_cast<int32_t>(rest.size()), batch);
        ASSERT_EQ(batch.size(), frames + 1);
        EXPECT_EQ(batch[0].CopyData(), Payload(-7, {9, 9}));
        for (size_t i = 1; i < batch.size(); ++i) {
            ASSERT_EQ(batch[i].owner, batch[0].owner) << "one slab per read";
            ASSERT_EQ(batch[i].CopyData(), Payload(static_cast<int32_t>(i - 1), {})) << i;
        }
        const auto* slab = static_cast<const uint8_t*>(batch[0].owner.get());
        EXPECT_EQ(batch[0].pBody, slab + 6) << "the body is read where it was received";
        EXPECT_EQ(cutter.BufferedLength(), 1);
    }
}

// Messages kept while the cutter reads on through many slabs keep their
// bodies: a slab lives as long as a message in it, and only undelivered
// tails move.
TEST(FrameCutter, KeptMessagesSurviveTheCutterMovingOn) {
    std::mt19937 rng(5);
    Bytes stream;
    std::vector<Bytes> bodies;
    for (int i = 0; stream.size() < 300000; ++i) {
        bodies.push_back(nettest::Pattern(rng() % 3000, static_cast<uint32_t>(i)));
        const Bytes f = WireFrame(static_cast<int16_t>(i), bodies.back());
        stream.insert(stream.end(), f.begin(), f.end());
    }
    FrameCutter cutter;
    std::vector<CSocketEvent> kept;
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min<size_t>({1 + rng() % 9000, stream.size() - at, static_cast<size_t>(cutter.FreeSize())});
        std::memcpy(cutter.FreeBegin(), stream.data() + at, n);
        CutReceivedBytes(cutter, static_cast<int32_t>(n), kept);
        at += n;
    }
    ASSERT_EQ(kept.size(), bodies.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i].CopyData(), Payload(static_cast<int16_t>(i), bodies[i])) << i;
    }
    EXPECT_NE(kept.front().owner, kept.back().owner) << "the stream spans several slabs";
}

}  // namespace
}  // namespace gs
