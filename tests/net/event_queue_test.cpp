// The event queue between the I/O thread and the main thread: order across
// take-overs, no allocation in steady state, and a consumer polling an empty
// queue never waits for an append in progress. And the receive slabs: a
// steady stream reuses the ones everybody has let go of.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <future>
#include <new>
#include <semaphore>
#include <thread>
#include <vector>

#include "net/frame_cutter.h"
#include "net/socket_event.h"

// Allocations made by the counting thread while counting is on.
namespace {
thread_local bool t_counting = false;
thread_local size_t t_allocations = 0;
}  // namespace

// Kept out of line: inlined next to a new-expression, the compiler would see
// free() given memory from operator new.
[[gnu::noinline]] void* operator new(size_t n) {
    if (t_counting) ++t_allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace gs {
namespace {

// Message events over one shared body, numbered by their id.
struct Source {
    std::shared_ptr<std::vector<uint8_t>> body = std::make_shared<std::vector<uint8_t>>(16, uint8_t{7});
    int32_t next = 0;
    std::vector<CSocketEvent> Batch(int n) {
        std::vector<CSocketEvent> b;
        for (int i = 0; i < n; ++i) b.push_back(Event());
        return b;
    }
    CSocketEvent Event() {
        return CSocketEvent::Receive(next++, body, body->data(), 16);
    }
};

// Appends and take-outs in every mix: a burst appended to an empty queue, to
// a queue with events waiting, while the consumer still has events in hand;
// single appends between bursts. Every event comes out once, in order, and
// the counts follow.
TEST(SocketEventQueue, KeepsTheOrderThroughEveryMixOfAppendsAndTakeOuts) {
    struct Step {
        int burst;   // events appended as one burst (0: none)
        int single;  // events appended one by one after it
        int take;    // then taken out (-1: until empty)
    };
    const std::vector<std::vector<Step>> cases = {
        {{3, 0, -1}, {5, 0, -1}},                 // each burst into an empty queue
        {{3, 0, 1}, {4, 0, 2}, {2, 0, -1}},       // bursts while events are in hand
        {{3, 0, 0}, {4, 0, 0}, {0, 0, -1}},       // bursts onto waiting events
        {{0, 2, 1}, {3, 1, 0}, {2, 0, 4}, {0, 0, -1}},
        {{1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, -1}},
        {{10000, 0, 9999}, {2, 0, -1}},           // past the capacity kept for reuse
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        SocketEventQueue q;
        Source src;
        int32_t expected = 0;
        size_t queued = 0;
        for (const Step& step : cases[c]) {
            if (step.burst > 0) {
                auto b = src.Batch(step.burst);
                EXPECT_TRUE(q.AddAll(b));
                EXPECT_TRUE(b.empty());
                queued += static_cast<size_t>(step.burst);
            }
            for (int i = 0; i < step.single; ++i) q.Add(src.Event());
            queued += static_cast<size_t>(step.single);
            ASSERT_EQ(q.Size(), queued);
            ASSERT_EQ(q.Bytes(), queued * 24);
            for (int i = 0; step.take < 0 || i < step.take; ++i) {
                auto e = q.Take();
                if (!e) {
                    ASSERT_LT(step.take, 0) << "ran dry early";
                    break;
                }
                ASSERT_EQ(e->nMessageId, expected++);
                --queued;
            }
            ASSERT_EQ(q.Size(), queued);
        }
        EXPECT_EQ(expected, src.next);
        EXPECT_FALSE(q.Take());
        EXPECT_EQ(q.Bytes(), 0u);
    }
}

// Clear with events both waiting and in the consumer's hand drops them all,
// and the queue works on as new.
TEST(SocketEventQueue, ClearDropsWaitingEventsAndThoseInHand) {
    SocketEventQueue q;
    Source src;
    auto b = src.Batch(4);
    q.AddAll(b);
    ASSERT_TRUE(q.Take());  // three left in hand
    b = src.Batch(2);
    q.AddAll(b);            // two waiting
    q.Clear();
    EXPECT_EQ(q.Size(), 0u);
    EXPECT_EQ(q.Bytes(), 0u);
    EXPECT_FALSE(q.Take());
    b = src.Batch(2);
    q.AddAll(b);
    auto e = q.Take();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->nMessageId, 6);
}

// Bursts appended and taken out as the I/O thread and the main thread do it,
// once the vectors have reached the burst size, make no allocation at all.
TEST(SocketEventQueue, ASteadyStreamAllocatesNothing) {
    SocketEventQueue q;
    Source src;
    std::vector<CSocketEvent> batch;
    auto round = [&] {
        for (int i = 0; i < 16; ++i) batch.push_back(src.Event());
        q.AddAll(batch);
        while (q.Take()) {
        }
    };
    for (int i = 0; i < 4; ++i) round();  // warm-up: the vectors grow
    t_allocations = 0;
    t_counting = true;
    for (int i = 0; i < 100; ++i) round();
    t_counting = false;
    EXPECT_EQ(t_allocations, 0u);
}

// The I/O side holds the queue's lock while it appends a burst; a consumer
// polling an empty queue meanwhile gets "nothing" at once rather than
// waiting for the lock, and the burst is there at the next poll.
TEST(EventQueueHandOver, APollOfAnEmptyQueueDoesNotWaitForAnAppendInProgress) {
    SocketEventQueue q;
    Source src;
    std::binary_semaphore entered{0};
    std::binary_semaphore release{0};
    std::thread producer([&] {
        auto b = src.Batch(3);
        q.AddAllIf(b, {}, [&] {
            entered.release();
            release.acquire();
            return true;
        });
    });
    entered.acquire();
    auto poll = std::async(std::launch::async, [&] { return q.Take().has_value(); });
    const bool returned = poll.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    release.release();
    producer.join();
    EXPECT_TRUE(returned) << "the poll waited for the append";
    EXPECT_FALSE(poll.get());
    auto e = q.Take();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->nMessageId, 0);
}


// A stream read as the I/O thread reads it, each read's messages let go of
// only after the next read (as when the consumer takes them a little
// later): the cutter moves on to a new slab every 48 KiB, and once the
// first few exist it allocates none, reusing the ones let go of. Messages
// still held keep their slab out of reuse.
TEST(FrameCutter, ASteadyStreamReusesTheSlabsLetGoOf) {
    FrameCutter cutter;
    uint8_t frame[1024] = {0, 4, 3, 0, 250, 3};  // total 1024, id 3, body 1018
    std::vector<CSocketEvent> previous;
    std::vector<CSocketEvent> batch;
    std::vector<const void*> slabs;
    slabs.reserve(256);
    auto read = [&](int reads) {
        for (int r = 0; r < reads; ++r) {
            for (int i = 0; i < 16; ++i) {
                frame[6] = static_cast<uint8_t>(i);
                std::memcpy(cutter.FreeBegin(), frame, sizeof frame);
                CutReceivedBytes(cutter, sizeof frame, batch);
            }
            ASSERT_EQ(batch.size(), 16u);
            for (size_t i = 0; i < batch.size(); ++i) ASSERT_EQ(batch[i].pBody[0], i);
            if (slabs.empty() || slabs.back() != batch.front().owner.get()) slabs.push_back(batch.front().owner.get());
            previous.swap(batch);
            batch.clear();
        }
    };
    read(8);
    t_allocations = 0;
    t_counting = true;
    read(64);  // 1 MiB, some 20 slabs' worth
    t_counting = false;
    EXPECT_EQ(t_allocations, 0u);
    EXPECT_GT(slabs.size(), 16u);
    EXPECT_LE(cutter.SpareSlabs(), FrameCutter::SPARE_SLABS);

    // Held messages: their slabs stay theirs, the cutter allocates anew.
    std::vector<CSocketEvent> held;
    t_allocations = 0;
    t_counting = true;
    for (int r = 0; r < 16; ++r) {
        read(1);
        held.insert(held.end(), previous.begin(), previous.end());
    }
    t_counting = false;
    EXPECT_GT(t_allocations, 0u);
    for (size_t i = 0; i < held.size(); ++i) ASSERT_EQ(held[i].pBody[0], i % 16) << i;
}

// Under AddressSanitizer a slab kept for reuse is poisoned until it is
// reused: a view kept past its slab's life is still caught.
TEST(FrameCutter, AKeptSlabIsPoisonedUntilReused) {
#if !defined(GS_SLAB_ASAN)
    GTEST_SKIP() << "an AddressSanitizer build checks this";
#else
    FrameCutter cutter;
    uint8_t frame[1024] = {0, 4, 3, 0, 250, 3};
    std::vector<CSocketEvent> batch;
    const uint8_t* body = nullptr;
    // Reads of 16 KiB until the cutter has moved on to a second slab.
    while (batch.empty() || batch.back().owner == batch.front().owner) {
        for (int i = 0; i < 16; ++i) {
            std::memcpy(cutter.FreeBegin(), frame, sizeof frame);
            CutReceivedBytes(cutter, sizeof frame, batch);
        }
        if (!body) body = batch.front().pBody;
    }
    EXPECT_FALSE(__asan_address_is_poisoned(body));
    batch.clear();  // the first slab is let go of: into the pool
    ASSERT_EQ(cutter.SpareSlabs(), 1u);
    EXPECT_TRUE(__asan_address_is_poisoned(body));
#endif
}

}  // namespace
}  // namespace gs
