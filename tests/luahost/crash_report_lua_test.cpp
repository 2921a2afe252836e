// The crash-report agent from Lua: the SDK's set-up calls reach the
// installed backend, and engine log lines reach a Lua callback on the main
// thread, those of other threads at the next frame.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lua_fixture.h"
#include "luahost/luahost.h"
#include "platform/core/log.h"
#include "platform/sdk/crash_report_lua.h"
#include "platform/sdk/sdk.h"

namespace gs {
namespace {

struct RecordingCrashReport : ICrashReport {
    std::vector<std::string>* calls;
    explicit RecordingCrashReport(std::vector<std::string>* c) : calls(c) {}
    void SetDebugMode(bool debug) override { calls->push_back(debug ? "debug on" : "debug off"); }
    void InitWithAppId(const std::string& appId) override { calls->push_back("init " + appId); }
    void EnableExceptionHandler() override { calls->push_back("handler"); }
};

class CrashReportLuaTest : public test::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        Sdk::SetCrashReport(std::make_unique<RecordingCrashReport>(&calls));
        SetUpWithModules({});
        Manager();
    }
    void TearDown() override {
        ClearCrashReportLogCallback();
        Sdk::Reset();
        LuaFixture::TearDown();
    }
    std::vector<std::string> calls;
};

TEST_F(CrashReportLuaTest, TheSetUpCallsReachTheSdk) {
    Run(R"(
        CrashReportAgent.SetDebugMode(true)
        CrashReportAgent.InitWithAppId("app-42")
        CrashReportAgent.EnableExceptionHandler()
    )");
    EXPECT_EQ(calls, (std::vector<std::string>{"debug on", "init app-42", "handler"}));
}

TEST_F(CrashReportLuaTest, LogLinesReachTheCallbackOnTheMainThread) {
    Run(R"(
        lines = {}
        CrashReportAgent.RegisterLogCallback(CrashReportAgent.LogCallbackDelegate(function(self, condition, trace, kind)
            self[#self + 1] = kind .. ":" .. condition .. "|" .. trace
            print("seen " .. condition)  -- not delivered again
        end, lines))
    )");
    Log::Warning("low memory");
    std::thread([] { Log::Error("from a worker"); }).join();
    EXPECT_EQ(Eval("#lines"), "1");
    EXPECT_EQ(Eval("lines[1]"), "Warning:low memory|");
    Tick(0.02);  // the worker's line waits for the frame
    EXPECT_EQ(Eval("#lines"), "2");
    EXPECT_EQ(Eval("lines[2]"), "Error:from a worker|");
    // nil stops the delivery.
    Run("CrashReportAgent.RegisterLogCallback(nil)");
    Log::Info("after");
    EXPECT_EQ(Eval("#lines"), "2");
}

TEST_F(CrashReportLuaTest, AFailingCallbackIsLoggedOnce) {
    Run(R"(
        calls = 0
        CrashReportAgent.RegisterLogCallback(function() calls = calls + 1 error("broken") end)
    )");
    Log::Info("one line");
    EXPECT_EQ(Eval("calls"), "1");  // its own error line is not delivered to it again
}

}  // namespace
}  // namespace gs
