#pragma once
// Per-build settings, the release channel, fixed constants and the
// resource-version record.
#include <string>

#include "boot/mono_singleton.h"

namespace gs {

// Release channel. The member names double as the analytics channel id.
enum class UnpackMode : int { Debug = 0, Release = 1, Tap = 2, HaoYou = 3, SiShan = 4, Ios = 5 };
// The member name, or nullptr for a value outside the enumeration.
const char* UnpackModeName(UnpackMode mode);

class ProjectSetting : public MonoSingleton<ProjectSetting> {
public:
    static const char* FullTypeName() { return "ProjectSetting"; }
    const char* TypeName() const override { return "ProjectSetting"; }

    bool localMode = false;
    bool showLog = false;
    UnpackMode unpackMode = UnpackMode::Debug;
    std::string androidVersion = "1.0";
    int androidBuild = 1;
    std::string iosVersion = "1.0";
    std::string iosBuild = "1";
    int packageVersion = 1;
    int commonResVer = 1;
    std::string androidCrashReport;
    std::string iosCrashReport;
    // Placeholder per-build values; each build sets its own in the boot scene.
    std::string analyticsAppID = "0123456789ABCDEF0123456789ABCDEF";
    std::string debugResHotURL = "http://127.0.0.1:8080/LuaTest";
    std::string debugConfigURL = "https://127.0.0.1:8443/config/";

    // The member name of unpackMode ("Debug", "Release", ...).
    // A value outside the enumeration gives its number.
    std::string GetUnpackMode() const;

    // Keeps its node across scene changes and does not store itself: the
    // first instance() call finds it.
    void Awake() override;
};

struct AppConst {
    static constexpr bool LuaByteMode = false;
    static constexpr const char* ExtName = ".gamepak";
    static bool IsEditor();
    static bool IsOSXEditor();
    // Fixed per build flavour: the shell builds as the Android flavour
    // unless GS_IOS_BUILD is defined.
#ifdef GS_IOS_BUILD
    static constexpr bool IsAndroid = false;
    static constexpr bool IsIphone = true;
#else
    static constexpr bool IsAndroid = true;
    static constexpr bool IsIphone = false;
#endif
    static constexpr bool TzSdkPlayAd = true;
};

struct GameResVerData {
    int Version = 1;
    std::string GameModule;
    GameResVerData() = default;
    GameResVerData(int version, std::string gameModule) : Version(version), GameModule(std::move(gameModule)) {}
};

// Registers ProjectSetting and its fields with the component registry.
void RegisterBootSettingComponents();

}  // namespace gs
