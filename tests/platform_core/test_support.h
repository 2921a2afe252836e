#pragma once
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "platform/core/engine.h"

namespace gs::test {

// Sets the screen size for one test and puts the old one back.
class ScreenSize {
public:
    ScreenSize(int w, int h) : m_w(Screen::width()), m_h(Screen::height()) { Screen::SetResolution(w, h); }
    ~ScreenSize() { Screen::SetResolution(m_w, m_h); }

private:
    int m_w, m_h;
};

// A temporary folder removed at the end of the test.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("gs-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// An engine on temporary folders with a manual real-time clock.
struct EngineFixture {
    TempDir dir;
    double realNow = 0.0;
    std::unique_ptr<Engine> engine;
    EngineFixture() { Start(RuntimePlatform::LinuxPlayer); }
    // (Re)creates the engine for a platform; the folders stay.
    void Start(RuntimePlatform platform) {
        engine.reset();
        EngineConfig cfg;
        cfg.platform = platform;
        cfg.dataPath = (dir.path() / "app").string();
        cfg.persistentDataPath = (dir.path() / "data").string();
        cfg.streamingAssetsPath = (dir.path() / "package").string();
        cfg.prefsPath = (dir.path() / "prefs.json").string();
        cfg.realClock = [this] { return realNow; };
        std::filesystem::create_directories(cfg.persistentDataPath);
        std::filesystem::create_directories(cfg.streamingAssetsPath);
        engine = std::make_unique<Engine>(cfg);
    }
    // One frame of dt seconds; the real clock advances by the same amount.
    void Tick(double dt) {
        realNow += dt;
        engine->Tick(dt);
    }
};

}  // namespace gs::test
