/*
 * Gives each test a running engine, a fresh asset manager and a record of everything logged. SetUp
 * clears the manager's static state before creating the component, and TearDown clears it again
 * before shutting the bundles down. A test fills the folders first, then calls Boot to load from
 * them, then checks static state or searches the log with Logged.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/asset_manager.h"
#include "bundle_folder.h"
#include "platform/core/log.h"
#include "test_support.h"

namespace gs::test {

// An engine whose package folder and persistent folder are temporary, with
// a "GameMain" node carrying the bundle manager.
class AssetFixture : public ::testing::Test, public EngineFixture {
protected:
    void SetUp() override {
        CAssetManager::ResetStaticState();
        // Subscribed before the component is created, so messages from its creation are kept too.
        // Entries read like "Error: text".
        logSub = Log::Subscribe([this](LogLevel level, const std::string& m) {
            logs.push_back(std::string(LogLevelName(level)) + ": " + m);
        });
        SceneNode::Create("GameMain")->AddComponent<CAssetManager>();
    }
    void TearDown() override {
        // The callback captures this, so it must be gone before the fixture is destroyed.
        Log::Unsubscribe(logSub);
        CAssetManager::ResetStaticState();
        Bundle::Shutdown();
    }
    std::filesystem::path package() const { return engine->config().streamingAssetsPath; }
    std::filesystem::path persistent() const { return engine->config().persistentDataPath; }

    // SetGameModule, then frames until the relation data is in.
    bool Boot(int maxFrames = 200) {
        bool done = false;
        CAssetManager::SetGameModule([&] { done = true; });
        for (int i = 0; i < maxFrames && !done; ++i) {
            // Tick's 0.02 is only an argument; the sleep lets real time pass as well. A failed
            // boot therefore takes at least 200 ms by default.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Tick(0.02);
        }
        return done;
    }
    bool Logged(const std::string& needle) const {
        for (auto& l : logs)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> logs;
    uint64_t logSub = 0;
};

}  // namespace gs::test
