/*
 * Keeps the current crash report, analytics and device bridge backends in one shared static and
 * supplies the desktop versions used until others are installed. Callers reach a backend through
 * the Sdk accessors; the setters swap it, and passing null brings a desktop one back. The desktop
 * bridge imitates a small graph of Java objects: a caller starts from the static field
 * currentActivity, feeds each returned id into the next call, and ends at an integer, a string or
 * a log line. A request outside that graph throws BridgeException with Java-style text.
 */
#include "platform/sdk/sdk.h"

#include <filesystem>

#include "platform/core/log.h"
#include "platform/render/gpu_device.h"

namespace gs {

namespace {

// Ids of the modelled platform objects.
enum : IDeviceBridge::ObjectId {
    // These ids stay below 100, where m_nextObject starts, so an object made by NewObject can't
    // share an id with them. 0 is left out because it means null.
    kActivity = 1,
    kApplication = 2,
    kActivityManager = 3,
    kConfigurationInfo = 4,
    kTelephonyManager = 5,
    kContentResolver = 6,
    kVibrator = 7,
};

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Each slot starts with a desktop backend and the setters replace null by a new one, so the
// accessors can dereference without a check.
struct Backends {
    std::unique_ptr<ICrashReport> crash = std::make_unique<DesktopCrashReport>();
    std::unique_ptr<IAnalytics> analytics = std::make_unique<DesktopAnalytics>();
    std::unique_ptr<IDeviceBridge> bridge = std::make_unique<DesktopDeviceBridge>();
};

// Built on first use, so code that runs during static initialisation can already ask for a
// backend.
Backends& B() {
    static Backends b;
    return b;
}

}  // namespace

DesktopDeviceBridge::DesktopDeviceBridge() = default;

// Every override of the desktop bridge calls this first, so a set failure wins over null targets
// and unknown names. Empty text means no failure.
void DesktopDeviceBridge::MaybeFail() const {
    if (!m_failure.empty()) throw BridgeException(m_failure);
}

IDeviceBridge::ObjectId DesktopDeviceBridge::GetStaticObjectField(const std::string& className,
                                                                 const std::string& field) {
    MaybeFail();
    // The root of the graph: the fixed ids below are reached from this one by further calls.
    if (className == kPlayerClassName && field == "currentActivity") return kActivity;
    throw BridgeException("java.lang.NoSuchFieldError: " + className + "." + field);
}

IDeviceBridge::ObjectId DesktopDeviceBridge::CallObjectMethod(ObjectId target, const std::string& method,
                                                             const std::vector<std::string>& args) {
    MaybeFail();
    // Id 0 fails here as a call on null does in Java. The void-like calls below return 0, so
    // chaining on their result ends here too.
    if (target == 0) throw BridgeException("java.lang.NullPointerException");
    if (target == kActivity && method == "getApplication" && args.empty()) return kApplication;
    // The application and the activity both answer, as both are Contexts on Android. A service
    // name other than the three handled here gives no null but falls through to the
    // NoSuchMethodError at the end.
    if ((target == kApplication || target == kActivity) && method == "getSystemService" && args.size() == 1 &&
        args[0] == "activity")
        return kActivityManager;
    if ((target == kApplication || target == kActivity) && method == "getSystemService" && args.size() == 1 &&
        args[0] == "phone")
        return kTelephonyManager;
    if ((target == kApplication || target == kActivity) && method == "getSystemService" && args.size() == 1 &&
        args[0] == "vibrator")
        return kVibrator;
    // The duration is logged as the text it came in, without parsing; 0 stands for "no result".
    if (target == kVibrator && method == "vibrate" && args.size() == 1) {
        Log::Info("DeviceBridge: vibrator.vibrate(" + args[0] + ")");
        return 0;
    }
    if (target == kVibrator && method == "cancel" && args.empty()) {
        Log::Info("DeviceBridge: vibrator.cancel()");
        return 0;
    }
    if ((target == kApplication || target == kActivity) && method == "getContentResolver" && args.empty())
        return kContentResolver;
    if (target == kActivityManager && method == "getDeviceConfigurationInfo" && args.empty()) return kConfigurationInfo;
    // Also reached when the method is known but the target or the argument count doesn't match,
    // for example getApplication with one argument.
    throw BridgeException("java.lang.NoSuchMethodError: " + method);
}

// Not pure virtual, so a bridge without string methods needs no override; a call then fails like a
// missing method.
std::optional<std::string> IDeviceBridge::CallStringMethod(ObjectId, const std::string& method,
                                                           const std::vector<std::string>&) {
    throw BridgeException("java.lang.NoSuchMethodError: " + method);
}

std::optional<std::string> IDeviceBridge::CallStaticStringMethod(const std::string& className, const std::string& method,
                                                                 const std::vector<std::string>&) {
    throw BridgeException("java.lang.NoSuchMethodError: " + className + "." + method);
}

std::optional<std::string> DesktopDeviceBridge::CallStringMethod(ObjectId target, const std::string& method,
                                                                 const std::vector<std::string>& args) {
    MaybeFail();
    if (target == 0) throw BridgeException("java.lang.NullPointerException");
    // The boolean travels as text because this call can only return a string; callers must compare
    // with "true".
    if (target == kVibrator && method == "hasVibrator" && args.empty()) return m_hasVibrator ? "true" : "false";
    // Null has two sources: a slot with no IMEI set, and a slot argument other than "0" or "1".
    // Neither throws.
    if (target == kTelephonyManager && method == "getImei" && args.size() == 1) {
        if (args[0] == "0") return m_imei[0];
        if (args[0] == "1") return m_imei[1];
        return std::nullopt;
    }
    throw BridgeException("java.lang.NoSuchMethodError: " + method);
}

std::optional<std::string> DesktopDeviceBridge::CallStaticStringMethod(const std::string& className,
                                                                       const std::string& method,
                                                                       const std::vector<std::string>& args) {
    MaybeFail();
    if (className == "android.provider.Settings$Secure" && method == "getString" && args.size() == 2) {
        // Object arguments arrive as decimal ids, so the first one must be "6", the id
        // getContentResolver gives. Anything else is treated as a null resolver.
        if (args[0] != std::to_string(kContentResolver)) throw BridgeException("java.lang.NullPointerException");
        if (args[1] == "android_id") return m_androidId;
        return std::nullopt;
    }
    throw BridgeException("java.lang.NoSuchMethodError: " + className + "." + method);
}

int DesktopDeviceBridge::GetIntField(ObjectId target, const std::string& field) {
    MaybeFail();
    if (target == 0) throw BridgeException("java.lang.NullPointerException");
    // The major version goes in the upper 16 bits and the minor in the lower, so 3.1 gives
    // 0x30001. The device is looked up on each call, so the answer can change once one exists.
    if (target == kConfigurationInfo && field == "reqGlEsVersion") {
        // The real context's version once there is one (GL ES 3.2: 0x30002).
        if (const GpuDevice* d = GpuDevice::Existing()) return (d->MajorVersion() << 16) | d->MinorVersion();
        return m_reqGlEsVersion;
    }
    throw BridgeException("java.lang.NoSuchFieldError: " + field);
}

IDeviceBridge::ObjectId DesktopDeviceBridge::NewObject(const std::string& className,
                                                      const std::vector<std::string>& args) {
    MaybeFail();
    // The class is checked before the argument count, so an unknown class is reported as such
    // whatever its arguments.
    if (className != "java.io.File") throw BridgeException("java.lang.ClassNotFoundException: " + className);
    if (args.size() != 1) throw BridgeException("java.lang.NoSuchMethodError: java.io.File.<init>");
    // The path is only stored; whether the file exists is checked at installApk. Ids count up per
    // bridge, so an id from a replaced bridge has no meaning in the new one.
    ObjectId id = m_nextObject++;
    m_files[id] = args[0];
    return id;
}

void DesktopDeviceBridge::CallVoidMethod(ObjectId target, const std::string& method,
                                         const std::vector<ObjectId>& args) {
    MaybeFail();
    if (target == 0) throw BridgeException("java.lang.NullPointerException");
    if (target != kActivity || method != "installApk" || args.size() != 1)
        throw BridgeException("java.lang.NoSuchMethodError: " + method);
    // Only ids handed out by NewObject are in the map; 0 or a fixed id such as kActivity is
    // answered as a null file.
    auto file = m_files.find(args[0]);
    if (file == m_files.end()) throw BridgeException("java.lang.NullPointerException");
    std::error_code ec;
    // The error_code overload keeps filesystem errors from throwing their own exception type: they
    // count as "not a regular file", as does a directory, and the caller sees BridgeException.
    if (!std::filesystem::is_regular_file(file->second, ec))
        throw BridgeException("java.io.FileNotFoundException: " + file->second);
    Log::Info("DeviceBridge: activity.installApk(" + Quote(file->second) + ")");
}

void DesktopCrashReport::SetDebugMode(bool debug) {
    Log::Info(std::string("CrashReport.SetDebugMode(") + (debug ? "true" : "false") + ")");
}

void DesktopCrashReport::InitWithAppId(const std::string& appId) {
    Log::Info("CrashReport.InitWithAppId(" + Quote(appId) + ")");
}

void DesktopCrashReport::EnableExceptionHandler() { Log::Info("CrashReport.EnableExceptionHandler()"); }

// Arguments keep their order: call "Mission.OnBegin" with id = m1 and level = 2 logs
// Analytics.Mission.OnBegin(id="m1", level="2").
void DesktopAnalytics::Record(const AnalyticsEvent& event) {
    std::string line = "Analytics." + event.call + "(";
    for (size_t i = 0; i < event.args.size(); ++i) {
        if (i) line += ", ";
        line += event.args[i].first;
        line += '=';
        line += Quote(event.args[i].second);
    }
    line += ')';
    Log::Info(line);
}

void DesktopAnalytics::StartTracking(const std::string& appId, const std::string& channelId) {
    // The app id is an identifier, not a secret; logging it is what the desktop backend is for.
    Log::Info("Analytics.StartTracking(" + Quote(appId) + ", " + Quote(channelId) + ")");
}

// The reference is good until the matching setter or Reset runs, which destroys the old backend;
// fetch it again instead of keeping it.
ICrashReport& Sdk::CrashReport() { return *B().crash; }
IAnalytics& Sdk::Analytics() { return *B().analytics; }
IDeviceBridge& Sdk::DeviceBridge() { return *B().bridge; }
void Sdk::SetCrashReport(std::unique_ptr<ICrashReport> backend) {
    B().crash = backend ? std::move(backend) : std::make_unique<DesktopCrashReport>();
}
void Sdk::SetAnalytics(std::unique_ptr<IAnalytics> backend) {
    B().analytics = backend ? std::move(backend) : std::make_unique<DesktopAnalytics>();
}
void Sdk::SetDeviceBridge(std::unique_ptr<IDeviceBridge> backend) {
    B().bridge = backend ? std::move(backend) : std::make_unique<DesktopDeviceBridge>();
}
// Makes new desktop objects, so bridge settings such as the failure text, the IMEIs and the file
// objects return to their defaults as well.
void Sdk::Reset() {
    SetCrashReport(nullptr);
    SetAnalytics(nullptr);
    SetDeviceBridge(nullptr);
}

}  // namespace gs
