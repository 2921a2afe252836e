// HttpDownLoad and CThread from Lua: callbacks arrive on the main thread at
// the dispatcher drain, and never after Clear or after the object was
// collected.
#include <lua.hpp>
#include <sys/socket.h>

#include <thread>

#include "download_fixture.h"
#include "net/download_lua.h"
#include "net/worker_thread.h"
#include "platform/core/dispatcher.h"
#include "platform/lua/lua_state.h"

namespace gs {
namespace {

using namespace nettest;

// Drives HttpDownLoad and CThread from Lua scripts and reads the results back through Lua globals.
// Workers queue their callbacks on the process-wide dispatcher, and the scripts' functions run
// only when a test drains it on its own thread. A test therefore starts work in a script, drains
// until a Lua condition holds or joins the background threads, and then compares globals and
// files. Each test has its own Lua state, whose stack must be empty again at the end.
class DownloadLuaTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        // A skip or fatal failure in the base set-up returns here as usual, and s_nginx may then
        // not be usable for the URLs below.
        if (IsSkipped() || HasFatalFailure()) return;
        // The dispatcher outlives single tests, so callbacks left by an earlier one are run off
        // before this one counts anything.
        MainThreadDispatcher::Instance().Drain();
        RegisterDownloadLua(m_lua);
        Set("dir", m_dir.str());
        Set("url", s_nginx->Url("/file1000"));
        Set("slowUrl", s_nginx->Url("/slow/big"));
    }
    void TearDown() override {
        if (m_lua.IsOpen()) {
            EXPECT_EQ(lua_gettop(m_lua.L()), 0);
        }
    }
    void Set(const char* name, const std::string& value) {
        lua_pushlstring(m_lua.L(), value.data(), value.size());
        lua_setglobal(m_lua.L(), name);
    }
    double Number(const char* expr) {
        // The expression goes through a global because DoString hands back no value here.
        // lua_tonumber gives 0 for a boolean, so callers map conditions with "and 1 or 0".
        m_lua.DoString(std::string("__n = ") + expr);
        lua_getglobal(m_lua.L(), "__n");
        double v = lua_tonumber(m_lua.L(), -1);
        lua_pop(m_lua.L(), 1);
        return v;
    }
    // Drains the dispatcher until the Lua condition holds.
    bool DrainUntil(const std::string& cond) {
        return WaitFor([&] {
            MainThreadDispatcher::Instance().Drain();
            // The inner parentheses matter for a condition with "or": without them "last == 200000
            // or failed and 1 or 0" would yield true, which reads as 0.
            return Number(("(" + cond + ") and 1 or 0").c_str()) == 1;
        });
    }
    lua::LuaState m_lua;
};

TEST_F(DownloadLuaTest, CallbacksRunOnTheMainThreadAndFieldsAreReadable) {
    // System.Action_int binds a function to a table, so seen arrives as self and collects the byte
    // counts in order.
    m_lua.DoString(R"(
        seen = {}
        d = HttpDownLoad.New()
        d:SetDownloadProgressCallBack(System.Action_int(function(self, n) self[#self + 1] = n end, seen))
        d:SetDownloadExceptionCallBack(function() failed = true end)
        d:DownLoad(url, dir .. "/lua/f.bin", 1000, 0, 0)
    )");
    ASSERT_TRUE(DrainUntil("d.isDone"));
    EXPECT_EQ(Number("d.progress"), 1.0);
    EXPECT_EQ(Number("d.m_nDownLoadBytes"), 1000);
    // isDone can turn true between a drain and the check after it, so one more drain runs the
    // notifications queued by then.
    MainThreadDispatcher::Instance().Drain();
    EXPECT_EQ(Number("seen[#seen]"), 1000);
    EXPECT_EQ(Number("failed and 1 or 0"), 0);
    m_lua.DoString("d.m_nDownLoadBytes = 5");
    EXPECT_EQ(Number("d.m_nDownLoadBytes"), 5);
    EXPECT_EQ(ReadFile(m_dir.path() / "lua/f.bin"), kContent);
}

TEST_F(DownloadLuaTest, MisuseRaisesErrorsNamingTheFunction) {
    // The object has been started once, so the first case below fails for the second start,
    // whether or not the transfer is still running.
    m_lua.DoString(R"(d = HttpDownLoad.New(); d:DownLoad(url, dir .. "/twice.bin", 1000, 0, 0))");
    const std::pair<const char*, const char*> cases[] = {
        {R"(d:DownLoad(url, dir .. "/twice.bin", 1000, 0, 0))", "HttpDownLoad.DownLoad: DownLoad: "},
        {"d.progress = 1", "HttpDownLoad.progress is read-only"},
        {"d.isDone = true", "HttpDownLoad.isDone is read-only"},
        {"d:DownLoad(url)", "HttpDownLoad.DownLoad"},
    };
    for (auto& [code, message] : cases) {
        try {
            m_lua.DoString(code);
            ADD_FAILURE() << code << ": no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    m_lua.DoString("d:Destroy()");
}

TEST_F(DownloadLuaTest, NoCallbackAfterClear) {
    const char* cases[] = {"d:Clear()", "d:Clear(); d = nil; collectgarbage(); collectgarbage()"};
    for (const char* stop : cases) {
        SCOPED_TRACE(stop);
        // The worker of the case before must have ended before its file is removed, and the
        // removal makes this case start from zero instead of resuming.
        BackgroundThreads::Instance().JoinAll();
        fs::remove(m_dir.path() / "slow.bin");
        m_lua.DoString(R"(
            calls, after, stopped = 0, 0, false
            d = HttpDownLoad.New()
            d:SetDownloadProgressCallBack(function(n) calls = calls + 1; if stopped then after = after + 1 end end)
            d:SetDownloadExceptionCallBack(function() after = after + 1 end)
            d:DownLoad(slowUrl, dir .. "/slow.bin", 2097152, 0, 0)
        )");
        // Wait for a first chunk on disk, so notifications are queued.
        ASSERT_TRUE(WaitFor([&] {
            // For a missing file file_size returns the largest value, which is above 0, so the
            // error code has to be checked as well.
            std::error_code ec;
            return fs::file_size(m_dir.path() / "slow.bin", ec) > 0 && !ec;
        }));
        ASSERT_TRUE(WaitFor([&] { return MainThreadDispatcher::Instance().Pending() > 0; }));
        // Nothing has drained the dispatcher since DownLoad, so each notification so far is still
        // waiting when the script stops the download.
        m_lua.DoString(std::string(stop) + "; stopped = true");
        // Once the workers have ended nothing more can be queued, so the drain below would run any
        // callback that had slipped through.
        BackgroundThreads::Instance().JoinAll();
        m_lua.DoString("if d then d:Destroy() end");
        MainThreadDispatcher::Instance().Drain();
        EXPECT_EQ(Number("after"), 0);
        EXPECT_EQ(Number("calls"), 0);  // everything was still queued
    }
}

// A script that follows a download through its callbacks alone may drop the
// object: the running download keeps itself alive, completes and reports,
// and is collectable once it has ended.
TEST_F(DownloadLuaTest, ADroppedRunningDownloadCompletesAndReports) {
    const std::string body = PatternText(200000, 21);
    // 20 pieces 10 ms apart: the collection below happens mid-transfer.
    FaultPeer peer([&](int fd, const std::string&) {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\nConnection: close\r\n\r\n";
        if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) <= 0) return;
        for (size_t at = 0; at < body.size(); at += 10000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // A short or failed send ends the answer, since the pieces after it would no longer
            // line up with the body.
            if (::send(fd, body.data() + at, 10000, MSG_NOSIGNAL) != 10000) return;
        }
    });
    Set("smallUrl", peer.Url());
    // The weak-valued probe table does not keep the object alive, so probe[1] tells whether the
    // collector has taken it.
    m_lua.DoString(R"(
        last, failed = 0, false
        local d = HttpDownLoad.New()
        d:SetDownloadProgressCallBack(function(n) last = n end)
        d:SetDownloadExceptionCallBack(function() failed = true end)
        d:DownLoad(smallUrl, dir .. "/dropped.bin", 200000, 0, 0)
        probe = setmetatable({}, { __mode = "v" })
        probe[1] = d
        d = nil
        collectgarbage()
        collectgarbage()
    )");
    // The peer needs at least 20 times 10 ms for the body, so the transfer is still under way
    // here.
    EXPECT_EQ(Number("probe[1] and 1 or 0"), 1);  // kept while it runs
    // Testing failed as well ends the wait at once on an error, and the next line then reports it.
    ASSERT_TRUE(DrainUntil("last == 200000 or failed"));
    EXPECT_EQ(Number("failed and 1 or 0"), 0);
    EXPECT_EQ(ReadFile(m_dir.path() / "dropped.bin"), body);
    // Ended: nothing holds it any more.
    ASSERT_TRUE(DrainUntil("(function() collectgarbage(); collectgarbage(); return probe[1] == nil end)()"));
}

TEST_F(DownloadLuaTest, StartThreadWritesAndIgnoresAbsentArguments) {
    // Only the first call has all its arguments. A nil folder or nil text must leave no file
    // behind.
    m_lua.DoString(R"(
        CThread.StartThread(dir .. "/saves", dir .. "/saves/a.txt", "第一")
        CThread.StartThread(nil, dir .. "/saves/b.txt", "x")
        CThread.StartThread(dir .. "/saves", dir .. "/saves/c.txt", nil)
    )");
    // The files are written on background threads, so the two absence checks mean something only
    // after the join.
    BackgroundThreads::Instance().JoinAll();
    EXPECT_EQ(ReadFile(m_dir.path() / "saves/a.txt"), "第一");
    EXPECT_FALSE(fs::exists(m_dir.path() / "saves/b.txt"));
    EXPECT_FALSE(fs::exists(m_dir.path() / "saves/c.txt"));
}

}  // namespace
}  // namespace gs
