#pragma once
// Third-party SDKs and the device bridge as the shell sees them. Each has a
// desktop backend that logs what it is asked (one line naming the call and
// its arguments); tests and other hosts install their own.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gs {

class ICrashReport {
public:
    virtual ~ICrashReport() = default;
    virtual void SetDebugMode(bool debug) = 0;
    virtual void InitWithAppId(const std::string& appId) = 0;
    virtual void EnableExceptionHandler() = 0;
};

// One call of the game to the analytics SDK: the class and call
// ("Mission.OnBegin") and its arguments by name, in order.
struct AnalyticsEvent {
    std::string call;
    std::vector<std::pair<std::string, std::string>> args;
};

class IAnalytics {
public:
    virtual ~IAnalytics() = default;
    virtual void StartTracking(const std::string& appId, const std::string& channelId) = 0;
    // The game's own reports (profile, currency, items, missions, events).
    virtual void Record(const AnalyticsEvent& event) { (void)event; }
};

// Thrown by the device bridge for a failed platform call; what() is the
// platform's exception text.
struct BridgeException : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Calls into the device's platform runtime: static fields of platform
// classes, method calls and integer fields on platform objects. Objects are
// opaque ids (0 is null).
class IDeviceBridge {
public:
    using ObjectId = long long;
    virtual ~IDeviceBridge() = default;
    virtual ObjectId GetStaticObjectField(const std::string& className, const std::string& field) = 0;
    virtual ObjectId CallObjectMethod(ObjectId target, const std::string& method,
                                      const std::vector<std::string>& args) = 0;
    virtual int GetIntField(ObjectId target, const std::string& field) = 0;
    // A new platform object of `className` made from string arguments
    // ("java.io.File" from a path).
    virtual ObjectId NewObject(const std::string& className, const std::vector<std::string>& args) {
        (void)args;
        throw BridgeException("java.lang.ClassNotFoundException: " + className);
    }
    // A method call with platform objects as arguments and no result (the
    // host activity's "installApk" with a file object).
    virtual void CallVoidMethod(ObjectId target, const std::string& method, const std::vector<ObjectId>& args) {
        (void)target;
        (void)args;
        throw BridgeException("java.lang.NoSuchMethodError: " + method);
    }
    // Methods whose result is a string (nullopt for a null result), on an
    // object or static on a class. Object arguments are passed as their
    // decimal ids. The defaults know no such method.
    virtual std::optional<std::string> CallStringMethod(ObjectId target, const std::string& method,
                                                        const std::vector<std::string>& args);
    virtual std::optional<std::string> CallStaticStringMethod(const std::string& className, const std::string& method,
                                                              const std::vector<std::string>& args);
};

// The player class of the host application on the device.
inline constexpr const char* kPlayerClassName = "com.gameshell.player.ShellPlayer";

// The desktop device bridge: a small model of the handful of platform
// objects the shell asks for (the current activity, its application, the
// activity-manager service and its device configuration). The values it
// answers with are settings; it can be made to fail.
class DesktopDeviceBridge : public IDeviceBridge {
public:
    DesktopDeviceBridge();
    // The device's required OpenGL ES version (0x30002 for 3.2), answered
    // while no GL context exists; once one does, its version is the answer.
    void SetReqGlEsVersion(int version) { m_reqGlEsVersion = version; }
    // Every call then throws BridgeException(text).
    void SetFailure(std::string text) { m_failure = std::move(text); }
    // What the telephony service's getImei(slot) answers (nullopt: null);
    // slots 0 and 1, none by default.
    void SetImei(int slot, std::optional<std::string> imei) { m_imei[slot & 1] = std::move(imei); }
    // Whether the "vibrator" service reports a vibrator (true by default);
    // its vibrate(ms) and cancel() are logged.
    void SetHasVibrator(bool has) { m_hasVibrator = has; }
    // The secure setting "android_id".
    void SetAndroidId(std::string id) { m_androidId = std::move(id); }
    void ClearFailure() { m_failure.clear(); }

    ObjectId GetStaticObjectField(const std::string& className, const std::string& field) override;
    ObjectId CallObjectMethod(ObjectId target, const std::string& method, const std::vector<std::string>& args) override;
    int GetIntField(ObjectId target, const std::string& field) override;
    // Models "java.io.File" objects (a path each).
    ObjectId NewObject(const std::string& className, const std::vector<std::string>& args) override;
    // The activity's "installApk(File)": logs the call; the file must exist
    // (java.io.FileNotFoundException otherwise).
    void CallVoidMethod(ObjectId target, const std::string& method, const std::vector<ObjectId>& args) override;
    std::optional<std::string> CallStringMethod(ObjectId target, const std::string& method,
                                                const std::vector<std::string>& args) override;
    std::optional<std::string> CallStaticStringMethod(const std::string& className, const std::string& method,
                                                      const std::vector<std::string>& args) override;

private:
    void MaybeFail() const;
    std::map<ObjectId, std::string> m_files;  // file objects made by NewObject
    ObjectId m_nextObject = 100;
    int m_reqGlEsVersion = 0x30002;
    std::optional<std::string> m_imei[2];
    std::string m_androidId = "0000000000000000";
    bool m_hasVibrator = true;
    std::string m_failure;
};

class DesktopCrashReport : public ICrashReport {
public:
    void SetDebugMode(bool debug) override;
    void InitWithAppId(const std::string& appId) override;
    void EnableExceptionHandler() override;
};

class DesktopAnalytics : public IAnalytics {
public:
    void StartTracking(const std::string& appId, const std::string& channelId) override;
    // Logs "Analytics.<call>(name="value", ...)".
    void Record(const AnalyticsEvent& event) override;
};

// The installed backends (desktop ones unless replaced).
struct Sdk {
    static ICrashReport& CrashReport();
    static IAnalytics& Analytics();
    static IDeviceBridge& DeviceBridge();
    static void SetCrashReport(std::unique_ptr<ICrashReport> backend);
    static void SetAnalytics(std::unique_ptr<IAnalytics> backend);
    static void SetDeviceBridge(std::unique_ptr<IDeviceBridge> backend);
    // Back to the desktop backends.
    static void Reset();
};

}  // namespace gs
