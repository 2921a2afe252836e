/*
 * Checks that ObjectPool hands out released objects again and keeps its counts, and that ListPool
 * does the same for vectors it empties. The pool tests build their own pool and compare counts and
 * pointers after each Get and Release, while ListPool is reached through static functions and so
 * shares one pool.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/log.h"
#include "ui/lists/object_pool.h"

namespace gs {
namespace {

struct Item {
    int value = 0;
};

class ErrorLog {
public:
    ErrorLog() {
        // The callback holds this, so the destructor ends the subscription before lines is
        // destroyed.
        m_id = Log::Subscribe([this](LogLevel level, const std::string& m) {
            if (level == LogLevel::Error) lines.push_back(m);
        });
    }
    ~ErrorLog() { Log::Unsubscribe(m_id); }
    std::vector<std::string> lines;

private:
    uint64_t m_id;
};

TEST(ObjectPoolTest, CountsAndReuse) {
    int gets = 0, releases = 0;
    ObjectPool<Item> pool([&](Item&) { ++gets; }, [&](Item&) { ++releases; });
    Item* a = pool.Get();
    EXPECT_EQ(pool.CountAll(), 1);
    EXPECT_EQ(pool.CountActive(), 1);
    EXPECT_EQ(pool.CountInactive(), 0);
    pool.Release(a);
    EXPECT_EQ(pool.CountAll(), 1);
    EXPECT_EQ(pool.CountActive(), 0);
    EXPECT_EQ(pool.CountInactive(), 1);
    EXPECT_EQ(pool.Get(), a) << "the released object comes back";
    EXPECT_EQ(pool.CountAll(), 1);
    Item* b = pool.Get();
    EXPECT_NE(b, a);
    EXPECT_EQ(pool.CountAll(), 2);
    // Both new and reused objects run the get callback: a, a again, then b makes 3, against one
    // Release.
    EXPECT_EQ(gets, 3);
    EXPECT_EQ(releases, 1);
}

TEST(ObjectPoolTest, ReleasingTheTopObjectTwiceLogsOnceAndStacksItOnce) {
    ErrorLog log;
    ObjectPool<Item> pool;
    Item* a = pool.Get();
    Item* b = pool.Get();
    pool.Release(a);
    EXPECT_TRUE(log.lines.empty());
    pool.Release(a);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Internal error. Trying to destroy object that is already released to pool.");
    EXPECT_EQ(pool.CountInactive(), 1);
    // Only the top of the stack is compared.
    pool.Release(b);
    pool.Release(a);
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(pool.CountInactive(), 3);
}

TEST(ListPoolTest, ListsComeBackEmptyAndAreReused) {
    std::vector<int>* list = ListPool<int>::Get();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty());
    list->assign({1, 2, 3});
    // The pool is static and may hold lists from elsewhere, so the count is compared with this
    // one, not with a fixed number.
    int before = ListPool<int>::pool().CountAll();
    ListPool<int>::Release(list);
    std::vector<int>* again = ListPool<int>::Get();
    EXPECT_EQ(again, list);
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(ListPool<int>::pool().CountAll(), before);
    ListPool<int>::Release(again);
}

}  // namespace
}  // namespace gs
