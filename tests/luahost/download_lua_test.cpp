// Downloads through the booted shell: the progress and error callbacks of a
// Lua script arrive in the engine's frames, through the frame loop's
// dispatcher drain, never on the worker.
#include <thread>

#include "http_servers.h"
#include "lua_fixture.h"
#include "net/worker_thread.h"
#include "../net/test_support.h"

namespace gs {
namespace {

using nettest::FaultPeer;

class DownloadShellTest : public test::LuaFixture {
protected:
    void TearDown() override {
        LuaFixture::TearDown();
        BackgroundThreads::Instance().JoinAll();
    }
    bool FramesUntil(const std::string& expr) {
        for (int i = 0; i < 1000; ++i) {
            Tick(0.02);
            if (Eval(expr) == "true") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST_F(DownloadShellTest, CallbacksArriveInTheFramesOfTheEngine) {
    FaultPeer ok(FaultPeer::Mode::NoLength, std::string(50000, 'p'));
    FaultPeer stall(FaultPeer::Mode::NoResponse, "");
    SetUpWithModules({});
    Run("url, stallUrl, dir = '" + ok.Url() + "', '" + stall.Url() + "', Engine.Application.persistentDataPath");
    Run(R"(
        last, failed = nil, false
        local d = HttpDownLoad.New()
        d:SetDownloadProgressCallBack(function(n) last = n end)
        d:DownLoad(url, dir .. "/dl/a.bin", 0, 0, 0)
        done = function() return d.isDone end
        local e = HttpDownLoad.New()
        e:SetDownloadExceptionCallBack(System.Action(function(self) self.failed = true end, _G))
        e:DownLoad(stallUrl, dir .. "/dl/b.bin", 100, 100, 0)
        keep = { d, e }
    )");
    // Polling needs no frame; the callbacks wait for one, however long the
    // workers have been done.
    ASSERT_TRUE(nettest::WaitFor([&] { return Eval("done()") == "true"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stalled one gives up after 100 ms
    EXPECT_EQ(Eval("last"), "nil");
    EXPECT_EQ(Eval("failed"), "false");
    Tick(0.02);  // the frame's dispatcher drain runs them
    EXPECT_EQ(Eval("last"), "50000");
    EXPECT_TRUE(FramesUntil("failed"));
}

}  // namespace
}  // namespace gs
