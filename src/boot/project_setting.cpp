/*
 * Converts the release channel between number, name and settings-file form, and tells the
 * component registry which ProjectSetting fields a file may set. UnpackModeName is the one table
 * of names: Decode searches it to read a name, and GetUnpackMode asks it for the text to report.
 */
#include "boot/project_setting.h"

#include "platform/scene/component_registry.h"

namespace gs {

namespace scene {
// Settings files may name the channel ("Release") or give its number.
template <>
struct Codec<UnpackMode> {
    static std::string Form() { return "channel name (Debug, Release, Tap, HaoYou, SiShan, Ios) or its number"; }
    // Written as a number so that a value without a name survives saving and loading: 9 is written
    // as 9 and Decode takes it back.
    static Json Encode(const UnpackMode& v, EncodeContext&) { return static_cast<int>(v); }
    static void Decode(const Json& j, UnpackMode& v, DecodeContext&) {
        if (j.is_number_integer()) {
            v = static_cast<UnpackMode>(j.get<int>());
            return;
        }
        if (j.is_string()) {
            // Tries each value from 0 up to Ios, so "Tap" matches at i = 2. This needs values
            // without gaps and Ios as the last; a channel added after it is found by name only if
            // this bound moves too. Case matters.
            for (int i = 0; i <= static_cast<int>(UnpackMode::Ios); ++i)
                if (j.get<std::string>() == UnpackModeName(static_cast<UnpackMode>(i))) {
                    v = static_cast<UnpackMode>(i);
                    return;
                }
        }
        throw FieldError("a channel name (Debug, Release, Tap, HaoYou, SiShan, Ios) or number expected");
    }
};
}  // namespace scene

const char* UnpackModeName(UnpackMode mode) {
    switch (mode) {
        case UnpackMode::Debug: return "Debug";
        case UnpackMode::Release: return "Release";
        case UnpackMode::Tap: return "Tap";
        case UnpackMode::HaoYou: return "HaoYou";
        case UnpackMode::SiShan: return "SiShan";
        case UnpackMode::Ios: return "Ios";
    }
    // A value outside the enumeration (set by a script) has no member name;
    // report its number, as the runtime's enum formatting does.
    return nullptr;
}

std::string ProjectSetting::GetUnpackMode() const {
    // The null result must be tested before a std::string is built from it; value 9 gives "9".
    const char* name = UnpackModeName(unpackMode);
    return name ? std::string(name) : std::to_string(static_cast<int>(unpackMode));
}

void ProjectSetting::Awake() { DontDestroyOnLoad(node()); }

bool AppConst::IsEditor() { return Application::isEditor(); }
bool AppConst::IsOSXEditor() { return Application::platform() == RuntimePlatform::OSXEditor; }

// The quoted names are the keys settings files use, so renaming one cuts off existing files.
void RegisterBootSettingComponents() {
    scene::ComponentRegistry::Instance()
        .Register<ProjectSetting>("ProjectSetting")
        .Field("localMode", &ProjectSetting::localMode)
        .Field("showLog", &ProjectSetting::showLog)
        .Field("unpackMode", &ProjectSetting::unpackMode)
        .Field("androidVersion", &ProjectSetting::androidVersion)
        .Field("androidBuild", &ProjectSetting::androidBuild)
        .Field("iosVersion", &ProjectSetting::iosVersion)
        .Field("iosBuild", &ProjectSetting::iosBuild)
        .Field("packageVersion", &ProjectSetting::packageVersion)
        .Field("commonResVer", &ProjectSetting::commonResVer)
        .Field("androidCrashReport", &ProjectSetting::androidCrashReport)
        .Field("iosCrashReport", &ProjectSetting::iosCrashReport)
        .Field("analyticsAppID", &ProjectSetting::analyticsAppID)
        .Field("debugResHotURL", &ProjectSetting::debugResHotURL)
        .Field("debugConfigURL", &ProjectSetting::debugConfigURL);
}

}  // namespace gs
