#pragma once
// MiscUtils: self-contained utilities for the shell's own code (not reachable
// from Lua): time stamps, Chinese numerals, random strings, display-width
// aware shortening, MD5 / SHA-1, Base64, AES and RSA for short texts,
// directory copying, file creation, device identifiers, delayed calls and
// small conversions. Texts are UTF-8; "absent" is std::nullopt.
//
// Failures: functions documented as raising throw std::invalid_argument /
// std::out_of_range / std::runtime_error (message starting with the
// function's name); the others log through LogUtils and return absent, false
// or the empty text as documented.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/frame_routine.h"

namespace gs {

class Component;

// A local date-time with millisecond precision.
using LocalDateTime = std::chrono::local_time<std::chrono::milliseconds>;

// The members of an enumeration, listed beside it, for GetEnumCount:
//
//   enum class Quality { Low = 1000, High = 2000, Best = 3000 };
//   GS_ENUM_MEMBERS(Quality, Low, High, Best)
//
// at namespace scope (in the enumeration's namespace), or, for an
// enumeration inside a class, GS_NESTED_ENUM_MEMBERS in that class. Every
// named member counts, aliases too (two names with one value are two
// members). The list is found by argument-dependent lookup, so it works in
// any namespace, an unnamed one included.
#define GS_ENUM_MEMBERS(E, ...)                                                        \
    constexpr auto GsEnumMembers(E*) {                                                  \
        using enum E;                                                                  \
        return std::array<E, std::initializer_list<E>{__VA_ARGS__}.size()>{__VA_ARGS__}; \
    }
#define GS_NESTED_ENUM_MEMBERS(E, ...) friend GS_ENUM_MEMBERS(E, __VA_ARGS__)

template <class T>
concept HasEnumMembers = std::is_enum_v<T> && requires(T* p) { GsEnumMembers(p); };

class MiscUtils {
public:
    // ------------------------------------------------------------ time stamps
    // The epoch is 1970-01-01 00:00 local; "the offset" is the local zone's
    // UTC offset at the epoch (daylight saving is not taken into account).
    static LocalDateTime TimestampInMillisecondsToDateTime(int64_t timestamp);
    static LocalDateTime TimestampInSecondsToDateTime(int64_t timestamp);
    static int64_t DateTimeToTimestampInMilliseconds(LocalDateTime dateTime);
    static int64_t DateTimeToTimestampInSeconds(LocalDateTime dateTime);
    // The current local date-time (the system clock plus today's offset).
    static LocalDateTime Now();
    // "yyyy-MM-dd HH:mm:ss".
    static std::string FormatDateTime(LocalDateTime dateTime);

    // ------------------------------------------------------------ texts
    // Chinese numerals for 0..99999 (0 gives ""); out of range raises.
    static std::string NumToString(int32_t num);
    // length characters of [0-9A-Za-z] from the engine's random generator.
    static std::string GetRandomString(int32_t length);
    // n + (b - n) / 2 with n UTF-16 code units and b UTF-8 bytes.
    static int32_t GetStringLengthByGBK(const std::optional<std::string>& str);
    // Shortens to a display width, reserving 2 for replaceTxt.
    static std::string ReduceStringToLength(const std::string& str, int32_t length, const std::string& replaceTxt);

    // ------------------------------------------------------------ digests
    static std::optional<std::string> GetMD5HashFromFile(const std::optional<std::string>& fileName);
    static std::optional<std::string> GetMd5Hash(const std::optional<std::string>& input);
    static std::optional<std::string> GetSha1Hash(const std::optional<std::string>& input);

    // ------------------------------------------------------------ Base64
    // encode names a text encoding ("utf-8", "unicode" / "utf-16",
    // "utf-16be", "utf-32", "ascii", "gbk", ... as iconv knows them); an
    // unknown one raises.
    static std::optional<std::string> EncodeBase64(const std::string& encode, const std::optional<std::string>& source);
    static std::optional<std::string> EncodeBase64(const std::vector<uint8_t>& source);
    // Invalid Base64 raises.
    static std::string DecodeBase64(const std::string& encode, const std::string& result);
    static std::vector<uint8_t> DecodeBase64ToBytes(const std::string& result);

    // ------------------------------------------------------------ ciphers
    // AES-ECB with PKCS#7 padding; the key's UTF-8 bytes must be 16, 24 or 32
    // long (else raises). Base64 of the ciphertext.
    static std::optional<std::string> AesEncrypt(const std::optional<std::string>& str,
                                                 const std::optional<std::string>& key);
    // RSA PKCS#1 v1.5 with the public key (Base64 modulus rsaKey, exponent
    // 65537). Base64 of the ciphertext; a bad key or too long a text raises.
    static std::optional<std::string> RSAEncrypt(const std::optional<std::string>& content, const std::string& rsaKey);

    // ------------------------------------------------------------ files
    // searchPattern: '*' and '?' wildcards on file names.
    static void CopyDirectory(const std::string& sourceDirectoryPath, const std::string& targetDirectoryPath,
                              bool isDeleteExist, bool isReplace, const std::string& searchPattern);
    static bool CreateTextFile(const std::string& filePath, const std::string& contents);
    static bool CreateBytesFile(const std::string& filePath, const std::vector<uint8_t>& bytes);

    // ------------------------------------------------------------ device
    static std::string GetDeviceMacAddress();
    // Through the device bridge: the telephony service's getImei for slots
    // 0 and 1, "first,second" when there is a second; "" on any failure.
    static std::string GetDeviceIMEI_IDFA();
    // The secure setting "android_id"; a bridge failure raises.
    static std::string GetAndroidId();
    // 1: IPv4, 2: IPv6 (absent without IPv6 support); "" otherwise.
    static std::optional<std::string> GetIP(int32_t addressType);

    // ------------------------------------------------------------ delayed calls
    // Starts a routine on host that calls ua after delayTime seconds of real
    // (unscaled) / game time; at once, inside the call, when delayTime <= 0.
    static RoutineHandle InvokeForRealTime(Component* host, std::function<void()> ua, float delayTime);
    static RoutineHandle InvokeForUnrealTime(Component* host, std::function<void()> ua, float delayTime);

    // ------------------------------------------------------------ small conversions
    static std::string GetCurrentPlatform() { return "Android"; }
    static float GetMillionFromByte(int64_t bytes) { return static_cast<float>(bytes) * 9.536743e-7f; }
    static bool IsNetworkConnecting();
    // The number of named members of the enumeration T (listed beside it
    // with GS_ENUM_MEMBERS); 0 for any other type.
    template <class T>
    static int32_t GetEnumCount() {
        if constexpr (!std::is_enum_v<T>) {
            return 0;
        } else {
            static_assert(HasEnumMembers<T>, "GetEnumCount: list the members of T beside it with GS_ENUM_MEMBERS");
            return static_cast<int32_t>(GsEnumMembers(static_cast<T*>(nullptr)).size());
        }
    }
};

}  // namespace gs
