// NotifyCenter: listener chains, removal, and changes made during a send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "luahost/notify_center.h"

namespace gs {
namespace {

using Center = NotifyCenter<int, std::string>;
using L = NotifyListener<std::string>;

struct Recorder {
    std::vector<std::string> calls;
    L Make(const std::string& tag) {
        return L([this, tag](const std::string& v) { calls.push_back(tag + ":" + v); });
    }
};

TEST(NotifyCenter, ChainsAndRemoval) {
    Center c;
    Recorder r;
    L a = r.Make("a"), b = r.Make("b");
    c.Register(1, a);
    c.Register(1, b);
    c.Register(1, a);  // twice: called twice
    c.Register(2, b);
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Keys(), (std::vector<int>{1, 2}));
    c.Send(1, "x");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"a:x", "b:x", "a:x"}));

    r.calls.clear();
    c.RemoveNotify(1, a);  // the last a goes
    c.Send(1, "y");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"a:y", "b:y"}));

    c.RemoveNotify(1, r.Make("a"));  // an equal-looking but different listener: nothing changes
    c.RemoveNotify(1, L());          // null: nothing
    c.RemoveNotify(9, a);            // absent key: nothing
    EXPECT_EQ(c.Snapshot(1).size(), 2u);

    c.RemoveNotify(2, b);  // the only listener: the key goes
    EXPECT_FALSE(c.HasRegister(2, b));
    EXPECT_EQ(c.Count(), 1);
    EXPECT_TRUE(c.HasRegister(1, L()));  // the listener is not compared

    c.RemoveCommand(1);
    EXPECT_EQ(c.Count(), 0);
    r.calls.clear();
    c.Send(1, "z");  // no listeners: nothing
    EXPECT_TRUE(r.calls.empty());
}

TEST(NotifyCenter, ChangesDuringSendShowFromTheNextSend) {
    Center c;
    std::vector<std::string> calls;
    L late([&](const std::string&) { calls.push_back("late"); });
    L second([&](const std::string&) { calls.push_back("second"); });
    L first([&](const std::string&) {
        calls.push_back("first");
        c.Register(1, late);
        c.RemoveNotify(1, second);
    });
    c.Register(1, first);
    c.Register(1, second);
    c.Send(1, "");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    c.Send(1, "");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));  // the late added now runs next time
}

TEST(NotifyCenter, AnErrorStopsTheChain) {
    Center c;
    std::vector<std::string> calls;
    c.Register(1, L([&](const std::string&) { calls.push_back("a"); }));
    c.Register(1, L([&](const std::string&) { throw std::runtime_error("boom"); }));
    c.Register(1, L([&](const std::string&) { calls.push_back("c"); }));
    EXPECT_THROW(c.Send(1, ""), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
    c.RemoveAll();
    EXPECT_EQ(c.Count(), 0);
}


// A listener that counts how often listeners are compared.
struct Counted {
    int id = 0;
    size_t* comparisons = nullptr;
    void operator()(const std::string&) const {}
    explicit operator bool() const { return id != 0; }
    bool operator==(const Counted& o) const {
        ++*comparisons;
        return id == o.id;
    }
    size_t Hash() const { return std::hash<int>()(id); }
};

TEST(NotifyCenter, RemovingOneListenerDoesNotWalkTheChain) {
    NotifyCenter<int, std::string, Counted> c;
    size_t comparisons = 0;
    constexpr int kListeners = 200000, kRemoved = 20000;
    for (int i = 1; i <= kListeners; ++i) c.Register(7, Counted{i, &comparisons});
    for (int i = 1; i <= kRemoved; ++i) c.RemoveNotify(7, Counted{i * 10, &comparisons});
    // One comparison per removal (with the one listener of that hash), not
    // one per listener in the chain.
    EXPECT_EQ(comparisons, size_t(kRemoved));
    const auto chain = c.Snapshot(7);
    ASSERT_EQ(chain.size(), size_t(kListeners - kRemoved));
    EXPECT_EQ(chain[8].id, 9);
    EXPECT_EQ(chain[9].id, 11);  // 10 is gone, the order stays
    EXPECT_EQ(chain.back().id, kListeners - 1);
}

TEST(NotifyCenter, RemovalTakesTheLastEqualListenerAndKeepsTheOrder) {
    // The same listener twice with another between them.
    NotifyCenter<int, std::string, Counted> c;
    size_t comparisons = 0;
    c.Register(1, Counted{1, &comparisons});
    c.Register(1, Counted{2, &comparisons});
    c.Register(1, Counted{1, &comparisons});
    c.RemoveNotify(1, Counted{1, &comparisons});
    auto chain = c.Snapshot(1);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].id, 1);
    EXPECT_EQ(chain[1].id, 2);
    c.RemoveNotify(1, Counted{3, &comparisons});  // not there: unchanged
    EXPECT_EQ(c.Snapshot(1).size(), 2u);
    c.RemoveNotify(1, Counted{1, &comparisons});
    c.RemoveNotify(1, Counted{2, &comparisons});
    EXPECT_EQ(c.Count(), 0);
}

}  // namespace
}  // namespace gs
