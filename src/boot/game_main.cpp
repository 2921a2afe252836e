#include "boot/game_main.h"

#include <filesystem>
#include <stdexcept>

#include "assets/asset_manager.h"
#include "boot/project_setting.h"
#include "luahost/lua_manager.h"
#include "luahost/update_package.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/prefs.h"
#include "platform/scene/component_registry.h"
#include "platform/sdk/sdk.h"

namespace gs {

namespace {

// Everything inside the folder; the folder itself stays. Deletes what it
// can, then throws naming the first entry that could not be deleted, so that
// the start stops and the wipe is tried again next time.
void ClearFolderContents(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder.empty() || !fs::exists(folder, ec)) return;  // nothing stored yet
    if (!fs::is_directory(folder, ec))
        throw std::runtime_error("ClearFolder: " + folder + " is not a folder");
    std::string failure;
    fs::directory_iterator it(folder, ec);
    // A listing error ends the loop through ec. A failed deletion goes into the separate rm, so
    // the remaining entries are still tried.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code rm;
        fs::remove_all(it->path(), rm);
        if (rm && failure.empty()) failure = "cannot delete " + it->path().string() + ": " + rm.message();
    }
    if (ec && failure.empty()) failure = "cannot list " + folder + ": " + ec.message();
    if (!failure.empty()) throw std::runtime_error("ClearFolder: " + failure);
}

}  // namespace

// Takes digits from the lowest up and puts each in front of the last. 196610 in base 16 gives
// remainders 2, 0, 0, 0, 3 and so "30002".
std::string IntToStringBase(long long value, int base) {
    // The digit table has 36 characters, so a larger base would index past it; base 0 would divide
    // by zero and base 1 would never finish.
    if (base < 2 || base > 36) base = 10;
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    bool negative = value < 0;
    // Negating in unsigned arithmetic also yields the right magnitude for the smallest long long,
    // whose positive counterpart does not fit the signed type.
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    std::string out;
    // The test comes after the first digit so that zero gives "0" and not an empty string.
    do {
        out.insert(out.begin(), digits[v % static_cast<unsigned>(base)]);
        v /= static_cast<unsigned>(base);
    } while (v);
    if (negative) out.insert(out.begin(), '-');
    return out;
}

void CGameMain::Awake() { Screen::SetSleepTimeout(SleepTimeout::NeverSleep); }

void CGameMain::Start() {
    try {
        OnInitialize();
    } catch (const std::exception& e) {
        s_bootFailure = e.what();
        throw;  // logged by the engine; Init stays false, SDKs and Lua are not started
    }
    // Set only after OnInitialize has returned; until then pause and focus events are ignored
    // without a log line.
    Init = true;
    ProjectSetting* settings = ProjectSetting::instance();
    ICrashReport& crash = Sdk::CrashReport();
    crash.SetDebugMode(settings->showLog);
    crash.InitWithAppId(settings->androidCrashReport);
    Sdk::Analytics().StartTracking(settings->analyticsAppID, settings->GetUnpackMode());
    crash.EnableExceptionHandler();
}

void CGameMain::OnInitialize() {
    // An update that a stop interrupted is settled before anything reads the
    // data folder: finished when it was committed, else removed.
    try {
        RecoverUpdates(Application::persistentDataPath());
    } catch (const UpdatePackageError& e) {
        Log::Error(e.what());
    }
    ProjectSetting* settings = ProjectSetting::instance();
    const std::string key = "Clear" + std::to_string(settings->packageVersion);
    if (Prefs::GetString(key).empty()) {
        Prefs::DeleteAll();
        Prefs::Save();
        ClearFolderContents(Application::persistentDataPath());
        Prefs::SetString(key, "1");
    }
    Handle<CGameMain> self(this);
    CAssetManager::SetGameModule([self] {
        if (CGameMain* main = self.Get()) main->OnInitLuaManager();
    });
}

void CGameMain::OnInitLuaManager() {
    // Logged here under the step that failed: passed on, the error would be
    // logged under the bundle manager's routine that happens to run this.
    const char* step = "starting Lua";
    try {
        LuaManager* manager = LuaManager::GetInstance();
        m_luaStarted = true;
        step = "require(\"Update/LuaGame\")";
        manager->LuaRequire("Update/LuaGame");
    } catch (const std::exception& e) {
        s_bootFailure = e.what();
        Log::Exception(std::string(step) + ": " + e.what());
        return;
    }
    if (startHolder)
        startHolder();
    else
        StartGame();
}

bool CGameMain::StartGame() {
    try {
        LuaManager::GetInstance()->CallFunction("LuaGame.Start", {});
        return true;
    } catch (const std::exception& e) {
        s_bootFailure = e.what();
        Log::Exception(std::string("LuaGame.Start: ") + e.what());
        return false;
    }
}

namespace {
// The state exists and has not been closed (at process end the runner
// closes it after the boot scene is gone).
bool LuaRunning() { return LuaManager::IsInit() && LuaManager::instance->lua && LuaManager::instance->lua->IsOpen(); }
}  // namespace

void CGameMain::OnApplicationPause(bool paused) {
    if (!Init) return;
    // The flag covers the time before the Lua start, LuaRunning the time after the state has been
    // closed.
    if (!m_luaStarted || !LuaRunning()) {
        Log::Info(std::string("CGameMain: pause(") + (paused ? "true" : "false") + ") dropped: Lua has not started");
        return;
    }
    LuaManager::GetInstance()->CallFunction("LuaCGameManager.OnApplicationPause", {lua::LuaValue(paused)});
}

void CGameMain::OnApplicationFocus(bool focus) {
    if (!Init) return;
    if (!m_luaStarted || !LuaRunning()) {
        Log::Info(std::string("CGameMain: focus(") + (focus ? "true" : "false") + ") dropped: Lua has not started");
        return;
    }
    LuaManager::GetInstance()->CallFunction("LuaCGameManager.OnApplicationFocus", {lua::LuaValue(focus)});
}

void CGameMain::OnDestroy() {
    if (!m_luaStarted || !LuaRunning()) {
        Log::Info("CGameMain: destroy before Lua started; LuaGame.Destroy not called");
        return;
    }
    // Destroy is optional for a game: leaving it out is not an error.
    LuaManager* manager = LuaManager::GetInstance();
    if (!manager->GetLuaState()->HasValue("LuaGame.Destroy")) {
        Log::Info("CGameMain: LuaGame.Destroy is not defined; nothing to call at shutdown");
        return;
    }
    manager->CallFunction("LuaGame.Destroy", {});
}

// Walks from the current activity to its application, the activity service and the device
// configuration. Android packs the major version into the upper 16 bits and the minor into the
// lower, so 3.2 is 196610 and comes out as "30002". An exception at any step is logged and gives
// "0".
std::string CGameMain::GetOpenGL() {
    try {
        IDeviceBridge& bridge = Sdk::DeviceBridge();
        auto activity = bridge.GetStaticObjectField(kPlayerClassName, "currentActivity");
        auto application = bridge.CallObjectMethod(activity, "getApplication", {});
        auto manager = bridge.CallObjectMethod(application, "getSystemService", {"activity"});
        auto info = bridge.CallObjectMethod(manager, "getDeviceConfigurationInfo", {});
        return IntToStringBase(bridge.GetIntField(info, "reqGlEsVersion"), 16);
    } catch (const std::exception& e) {
        Log::Info(std::string(", GetOpenGL, Exception: ") + e.what());
        return "0";
    }
}

void RegisterBootComponents() {
    RegisterBootSettingComponents();
    scene::ComponentRegistry::Instance().Register<CGameMain>("CGameMain").Field("Init", &CGameMain::Init);
}

}  // namespace gs
