/*
 * Gathers helpers for local time, Chinese numerals, display width, digests, Base64, encryption,
 * files and device queries. The groups stand mostly alone but share private functions: ToUtf16
 * feeds the width functions, Convert the Base64 text functions, and Base64 also carries the output
 * of both ciphers. In the digest and cipher functions missing or empty text gives nullopt, while
 * malformed keys and Base64 text throw. WriteWhole and LogUtils depend on each other: a failed
 * write is logged through LogError, which may itself create its file through CreateTextFile.
 */
#include "util/misc_utils.h"

#include <arpa/inet.h>
#include <fnmatch.h>
#include <iconv.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "platform/core/random.h"
#include "platform/core/scene_node.h"
#include "platform/core/utf8.h"
#include "platform/sdk/sdk.h"
#include "util/log_utils.h"
#include "util/small_helpers.h"

namespace gs {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// ---------------------------------------------------------------- time stamps

namespace {

// The local zone's UTC offset at 1970-01-01 (TZ is read on every call).
milliseconds EpochOffset() {
    ::tzset();
    // Converting time 0 yields the offset in force on 1970-01-01, for example 28800 seconds in a
    // zone that was then 8 hours ahead of UTC. tzset comes first because localtime_r need not
    // reread TZ by itself.
    std::time_t zero = 0;
    std::tm tm{};
    ::localtime_r(&zero, &tm);
    return std::chrono::seconds(tm.tm_gmtoff);
}

const LocalDateTime kEpoch{std::chrono::local_days{std::chrono::year{1970} / 1 / 1}};

}  // namespace

// Adds the 1970 offset whatever the date, so daylight saving at the timestamp plays no part. In a
// zone 8 hours ahead, 0 becomes 1970-01-01 08:00. DateTimeToTimestampInMilliseconds subtracts the
// same offset, which makes the two inverse as long as TZ stays the same.
LocalDateTime MiscUtils::TimestampInMillisecondsToDateTime(int64_t timestamp) {
    return kEpoch + milliseconds(timestamp) + EpochOffset();
}

LocalDateTime MiscUtils::TimestampInSecondsToDateTime(int64_t timestamp) {
    return kEpoch + std::chrono::seconds(timestamp) + EpochOffset();
}

int64_t MiscUtils::DateTimeToTimestampInMilliseconds(LocalDateTime dateTime) {
    auto d = std::chrono::duration<double, std::milli>(dateTime - kEpoch - EpochOffset());
    return static_cast<int64_t>(std::nearbyint(d.count()));  // halves to even
}

int64_t MiscUtils::DateTimeToTimestampInSeconds(LocalDateTime dateTime) {
    auto d = std::chrono::duration<double>(dateTime - kEpoch - EpochOffset());
    // Rounds to the nearest second and halves to the even one: 2500 ms gives 2 and 3500 ms gives
    // 4.
    return static_cast<int64_t>(std::nearbyint(d.count()));
}

// Uses the offset in force now, daylight saving included, unlike the conversions above with their
// fixed 1970 offset.
LocalDateTime MiscUtils::Now() {
    ::tzset();
    auto now = std::chrono::time_point_cast<milliseconds>(std::chrono::system_clock::now());
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return LocalDateTime{now.time_since_epoch() + std::chrono::seconds(tm.tm_gmtoff)};
}

std::string MiscUtils::FormatDateTime(LocalDateTime dateTime) {
    // floor rounds towards the past, so the time of day stays positive for dates before 1970 too.
    // Milliseconds are cut, not rounded: 23:59:59.999 prints as 23:59:59.
    auto day = std::chrono::floor<std::chrono::days>(dateTime);
    std::chrono::year_month_day ymd{day};
    std::chrono::hh_mm_ss<milliseconds> hms{dateTime - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

// ---------------------------------------------------------------- numerals

std::string MiscUtils::NumToString(int32_t num) {
    // The unit table ends at 万, the fifth digit from the right, which sets the upper limit.
    if (num < 0 || num >= 100000)
        throw std::out_of_range("NumToString: " + std::to_string(num) + " is outside 0 to 99999");
    static const char* const kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};
    static const char* const kUnits[] = {"零", "十", "百", "千", "万"};
    const std::string text = std::to_string(num);
    std::string out;
    bool pendingZero = false;  // a run of zeros after a non-zero digit
    bool seenNonZero = false;
    // Goes from the highest digit down, with k as the power of ten. Zeros are only remembered and
    // written as one 零 before the next non-zero digit, so trailing zeros leave nothing. 10203
    // gives 一万, then 零二百, then 零三.
    for (size_t i = 0; i < text.size(); ++i) {
        int digit = text[i] - '0';
        size_t k = text.size() - 1 - i;
        if (digit == 0) {
            pendingZero = seenNonZero;
            continue;
        }
        if (pendingZero) out += kUnits[0];
        pendingZero = false;
        seenNonZero = true;
        out += kDigits[digit];
        if (k >= 1) out += kUnits[k];
    }
    static const std::string kOneTen = std::string(kDigits[1]) + kUnits[1];
    // A leading 一十 is shortened to 十, so 15 reads 十五. Only the start of the text is tested, so 115
    // keeps its inner 一十 and reads 一百一十五.
    if (out.rfind(kOneTen, 0) == 0) out.erase(0, std::strlen(kDigits[1]));
    return out;
}

std::string MiscUtils::GetRandomString(int32_t length) {
    static const char kAlphabet[] = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string out;
    if (length <= 0) return out;
    out.reserve(static_cast<size_t>(length));
    // 62 is the length of kAlphabet, ten digits and twice 26 letters; the two must change
    // together.
    for (int32_t i = 0; i < length; ++i) out += kAlphabet[Random::Range(0, 62)];
    return out;
}

// ---------------------------------------------------------------- display width

namespace {

// UTF-8 -> UTF-16; ill-formed input is replaced by U+FFFD first.
std::u16string ToUtf16(const std::string& text) {
    const std::string s = utf8::Sanitize(text);
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length, 0 meaning that it cannot start one. For 中 (E4
        // B8 AD), E4 >> 4 is 14, so three bytes are joined: 4, then 0x138, then 0x4E2D.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t cp = 0xFFFD;
        bool ok = len > 0 && i + len <= s.size();
        if (ok) {
            cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
            for (size_t k = 1; k < len && ok; ++k) {
                auto cc = static_cast<unsigned char>(s[i + k]);
                ok = (cc & 0xC0) == 0x80;
                cp = (cp << 6) | (cc & 0x3F);
            }
            // Refuses values written with more bytes than needed, surrogate code points and
            // anything above U+10FFFF.
            if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                       (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
                ok = false;
        }
        // After a bad sequence only one byte is consumed, so decoding picks up again at the next
        // possible lead byte.
        if (!ok) {
            cp = 0xFFFD;
            len = 1;
        }
        if (cp >= 0x10000) {
            // Code points beyond the basic plane become a surrogate pair: U+1F600 leaves 0xF600,
            // which splits into D83D and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string ToUtf8(const std::u16string& s) { return utf8::FromUtf16(s); }

// n counts UTF-16 units and b the bytes the text takes in UTF-8. An ASCII letter adds 1 to both
// and is 1 wide; a Chinese character adds 1 and 3 and is 2 wide. "中a" has n 2 and b 4, which gives
// 3. The halving is done once on the sum, so a single é counts 1 but two of them count 3.
int32_t WidthOf(const std::u16string& s) {
    int64_t n = static_cast<int64_t>(s.size()), b = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t u = s[i];
        if (IsHigh(u) && i + 1 < s.size() && IsLow(s[i + 1])) {
            b += 4;
            ++i;
        } else if (u < 0x80) {
            b += 1;
        } else if (u < 0x800) {
            b += 2;
        } else {
            b += 3;  // the rest of the basic plane, and lone surrogates (U+FFFD)
        }
    }
    return static_cast<int32_t>(n + (b - n) / 2);
}

}  // namespace

// The width comes from the UTF-8 byte count in WidthOf; no conversion to GBK takes place.
int32_t MiscUtils::GetStringLengthByGBK(const std::optional<std::string>& str) {
    if (!str || str->empty()) return 0;
    return WidthOf(ToUtf16(*str));
}

std::string MiscUtils::ReduceStringToLength(const std::string& str, int32_t length, const std::string& replaceTxt) {
    std::u16string s = ToUtf16(str);
    if (WidthOf(s) <= length) return str;
    // Two columns are set aside for replaceTxt, whatever its real width. "中文字" is 6 wide; with
    // length 5 it is cut until it is at most 3 wide, which leaves "中" followed by replaceTxt.
    while (WidthOf(s) > length - 2) {
        // Reached only for a length below 2, where even the empty text is wider than length - 2.
        // Without this exit pop_back would run on an empty string.
        if (s.empty()) {
            LogUtils::Log("ReduceStringToLength: a width of " + std::to_string(length) +
                              " leaves no room for the text; the empty text is returned",
                          true);
            return std::string();
        }
        s.pop_back();
    }
    return ToUtf8(s) + replaceTxt;
}

// ---------------------------------------------------------------- digests

namespace {

using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string Hex(const unsigned char* p, size_t n) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += hex[p[i] >> 4];
        out += hex[p[i] & 15];
    }
    return out;
}

// The result is lower-case hex, so 32 characters for MD5 and 40 for SHA-1.
std::string Digest(const EVP_MD* md, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1)
        throw std::runtime_error("digest: the algorithm is not available");
    return Hex(out, len);
}

}  // namespace

std::optional<std::string> MiscUtils::GetMD5HashFromFile(const std::optional<std::string>& fileName) {
    if (!fileName || fileName->empty()) return std::nullopt;
    std::error_code ec;
    // A missing file or a folder gives nullopt without a log entry; an exception while hashing is
    // logged and gives nullopt as well.
    if (!fs::is_regular_file(*fileName, ec)) return std::nullopt;
    try {
        return Utils::md5file(*fileName);
    } catch (const std::exception& e) {
        LogUtils::LogError(std::string("GetMD5HashFromFile: ") + e.what(), false);
        return std::nullopt;
    }
}

std::optional<std::string> MiscUtils::GetMd5Hash(const std::optional<std::string>& input) {
    if (!input || input->empty()) return std::nullopt;
    return Digest(EVP_md5(), *input);
}

std::optional<std::string> MiscUtils::GetSha1Hash(const std::optional<std::string>& input) {
    if (!input || input->empty()) return std::nullopt;
    return Digest(EVP_sha1(), *input);
}

// ---------------------------------------------------------------- Base64

namespace {

std::string Base64(const unsigned char* p, size_t n) {
    // Each group of three bytes, the last one possibly short, becomes four characters, so 5 bytes
    // need 8. EVP_EncodeBlock also writes a closing zero byte, which falls on the string's own
    // terminator.
    std::string out(4 * ((n + 2) / 3), '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), p, static_cast<int>(n));
    out.resize(static_cast<size_t>(len));
    return out;
}

// Standard alphabet with padding; white space is ignored.
std::string FromBase64(const char* fn, const std::string& text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s += c;
    auto bad = [&] { return std::invalid_argument(std::string(fn) + ": not valid Base64 text"); };
    // Text without its padding is refused here, since its length is no multiple of four.
    if (s.size() % 4 != 0) throw bad();
    size_t pad = 0;
    while (pad < 2 && pad < s.size() && s[s.size() - 1 - pad] == '=') ++pad;
    // At most two '=' at the end were counted as padding, so one anywhere else fails this test, as
    // does any other character outside the alphabet.
    for (size_t i = 0; i < s.size() - pad; ++i) {
        char c = s[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            throw bad();
    }
    std::string out(s.size() / 4 * 3, '\0');
    if (s.empty()) return out;
    int len = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                              reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
    if (len < 0) throw bad();
    // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" reports 3 bytes, and taking off
    // the 2 padding characters leaves the single byte "M".
    out.resize(static_cast<size_t>(len) - pad);
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The iconv name of a text encoding name.
std::string IconvName(const char* fn, const std::string& encode) {
    std::string e = Lower(encode);
    if (e == "utf-8" || e == "utf8") return "UTF-8";
    // The byte order is spelled out because a plain UTF-16 lets iconv choose it and may add a byte
    // order mark. Names not listed here go to iconv as given, and Convert throws if iconv does not
    // know them.
    if (e == "unicode" || e == "utf-16" || e == "utf-16le") return "UTF-16LE";
    if (e == "bigendianunicode" || e == "utf-16be") return "UTF-16BE";
    if (e == "utf-32" || e == "utf-32le") return "UTF-32LE";
    if (e == "ascii" || e == "us-ascii") return "ASCII";
    if (e.empty()) throw std::invalid_argument(std::string(fn) + ": no text encoding given");
    return encode;
}

// Converts between encodings; what cannot be converted becomes '?' (into a
// legacy encoding) or U+FFFD (into UTF-8).
std::string Convert(const char* fn, const std::string& text, const std::string& from, const std::string& to) {
    // With equal names the text is returned as it is, without a check of its bytes.
    if (from == to) return text;
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    // The callers have UTF-8 on one side, so the other name is the one reported as unknown.
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::invalid_argument(std::string(fn) + ": unknown text encoding " + (from == "UTF-8" ? to : from));
    std::string out;
    char buf[4096];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    const std::string replacement = to == "UTF-8" ? "\xEF\xBF\xBD" : "?";
    while (true) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = ::iconv(cd, inLeft ? &in : nullptr, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<size_t>(o - buf));
        if (r != static_cast<size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        // The output buffer is full. What it held has been appended and iconv has moved the input
        // pointer on, so the next round continues with an empty buffer.
        if (errno == E2BIG) continue;
        if (errno == EILSEQ || errno == EINVAL) {
            // Skip one unit of the input (a whole UTF-8 character from UTF-8).
            size_t skip = 1;
            if (from == "UTF-8") {
                auto c = static_cast<unsigned char>(*in);
                skip = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
                // A character cut off at the end of the text may claim more bytes than remain;
                // without the limit inLeft would wrap around.
                skip = std::min(skip, inLeft);
            }
            out += replacement;
            in += skip;
            inLeft -= skip;
            if (inLeft == 0) break;
            continue;
        }
        break;
    }
    ::iconv_close(cd);
    return out;
}

}  // namespace

std::optional<std::string> MiscUtils::EncodeBase64(const std::string& encode, const std::optional<std::string>& source) {
    if (!source) return std::nullopt;
    std::string bytes = Convert("EncodeBase64", *source, "UTF-8", IconvName("EncodeBase64", encode));
    // An empty text gives nullopt just like a missing one.
    if (bytes.empty()) return std::nullopt;
    return Base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::optional<std::string> MiscUtils::EncodeBase64(const std::vector<uint8_t>& source) {
    if (source.empty()) return std::nullopt;
    return Base64(source.data(), source.size());
}

std::string MiscUtils::DecodeBase64(const std::string& encode, const std::string& result) {
    std::string bytes = FromBase64("DecodeBase64", result);
    // Input that is empty or only white space decodes to nothing and is returned unchanged, before
    // the encoding name is looked at.
    if (bytes.empty()) return result;
    std::string from = IconvName("DecodeBase64", encode);
    if (from == "UTF-8") return Utils::ByteToString(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return Convert("DecodeBase64", bytes, from, "UTF-8");
}

std::vector<uint8_t> MiscUtils::DecodeBase64ToBytes(const std::string& result) {
    std::string bytes = FromBase64("DecodeBase64ToBytes", result);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// ---------------------------------------------------------------- ciphers

std::optional<std::string> MiscUtils::AesEncrypt(const std::optional<std::string>& str,
                                                 const std::optional<std::string>& key) {
    if (!str || str->empty() || !key || key->empty()) return std::nullopt;
    // The key's length in bytes selects the variant: 16 for AES-128, 24 for AES-192, 32 for
    // AES-256. ECB mode takes no initialisation vector, hence the null argument below.
    const EVP_CIPHER* cipher = key->size() == 16   ? EVP_aes_128_ecb()
                               : key->size() == 24 ? EVP_aes_192_ecb()
                               : key->size() == 32 ? EVP_aes_256_ecb()
                                                   : nullptr;
    if (!cipher)
        throw std::invalid_argument("AesEncrypt: the key must be 16, 24 or 32 bytes long, not " +
                                    std::to_string(key->size()));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The default block padding adds 1 to 16 bytes, so 5 bytes become 16 and 16 become 32; the
    // extra 16 cover the largest case.
    std::string out(str->size() + 16, '\0');
    int n1 = 0, n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key->data()), nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(str->data()),
                          static_cast<int>(str->size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + n1, &n2) != 1)
        throw std::runtime_error("AesEncrypt: encryption failed");
    return Base64(o, static_cast<size_t>(n1 + n2));
}

// rsaKey is the Base64 text of the bare big-endian modulus, not a PEM or DER key, and the exponent
// is fixed at 65537. The key is assembled from these two numbers, then the content is encrypted in
// one block with PKCS#1 v1.5 padding. That padding is random, so equal input gives different
// output each time.
std::optional<std::string> MiscUtils::RSAEncrypt(const std::optional<std::string>& content, const std::string& rsaKey) {
    if (!content || content->empty()) return std::nullopt;
    std::string modulus = FromBase64("RSAEncrypt", rsaKey);
    size_t lead = 0;
    while (lead < modulus.size() && modulus[lead] == '\0') ++lead;  // leading zero bytes of the big-endian value
    // Leading zero bytes do not count towards the minimum of 64 bytes, which is about 512 bits.
    if (modulus.size() - lead < 64) throw std::invalid_argument("RSAEncrypt: the key's modulus is missing or too short");

    using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
    Bn n(BN_bin2bn(reinterpret_cast<const unsigned char*>(modulus.data()) + lead, static_cast<int>(modulus.size() - lead), nullptr), BN_free);
    Bn e(BN_new(), BN_free);
    if (!n || !e || BN_set_word(e.get(), 65537) != 1) throw std::runtime_error("RSAEncrypt: out of memory");
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    // The builder refers to the two numbers without copying them at this point, so n and e must
    // stay alive until OSSL_PARAM_BLD_to_param has run.
    if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        throw std::runtime_error("RSAEncrypt: cannot build the key");
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                     EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!params || !kctx || EVP_PKEY_fromdata_init(kctx.get()) != 1 ||
        EVP_PKEY_fromdata(kctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        throw std::invalid_argument("RSAEncrypt: not a usable RSA public key");
    // Takes over the raw pointer at once, so the throws further down release the key.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        throw std::runtime_error("RSAEncrypt: cannot set up the encryption");
    // PKCS#1 v1.5 padding takes at least 11 bytes of the block: a 2048-bit key has 256-byte blocks
    // and accepts up to 245 bytes. Longer content is refused, not split.
    const size_t maxPlain = static_cast<size_t>(EVP_PKEY_get_size(key.get())) - 11;
    if (content->size() > maxPlain)
        throw std::invalid_argument("RSAEncrypt: " + std::to_string(content->size()) + " bytes are more than the key takes (" +
                                    std::to_string(maxPlain) + ")");
    size_t outLen = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(content->data());
    // The first call has no output buffer and only reports the size needed; the second one
    // encrypts and sets outLen to the bytes written.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, in, content->size()) != 1)
        throw std::runtime_error("RSAEncrypt: encryption failed");
    std::string out(outLen, '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen, in, content->size()) != 1)
        throw std::runtime_error("RSAEncrypt: encryption failed");
    return Base64(reinterpret_cast<const unsigned char*>(out.data()), outLen);
}

// ---------------------------------------------------------------- files

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
    if (from.empty()) return s;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // The search resumes behind the inserted text, so a replacement that contains the searched
        // text does not loop forever.
        pos += to.size();
    }
    return s;
}

}  // namespace

void MiscUtils::CopyDirectory(const std::string& sourceDirectoryPath, const std::string& targetDirectoryPath,
                              bool isDeleteExist, bool isReplace, const std::string& searchPattern) {
    std::error_code ec;
    if (!fs::is_directory(sourceDirectoryPath, ec))
        throw std::invalid_argument("CopyDirectory: no folder " + sourceDirectoryPath);
    // isReplace empties the target first, including files that the source does not have. Without
    // it the copy is merged into the existing folder.
    if (isReplace && fs::exists(targetDirectoryPath, ec)) fs::remove_all(targetDirectoryPath);
    // The list is complete before the first copy, so files created in a target below the source
    // folder are not picked up by the walk.
    std::vector<std::string> files;
    const std::string base = EndsWith(sourceDirectoryPath, "/") ? sourceDirectoryPath : sourceDirectoryPath + "/";
    for (const auto& entry : fs::recursive_directory_iterator(sourceDirectoryPath)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().filename().string();
        // The shell pattern is matched against the file name alone, so "*.txt" finds text files at
        // any depth.
        if (::fnmatch(searchPattern.c_str(), name.c_str(), 0) != 0) continue;
        // Each path starts with the source folder exactly as the caller wrote it, because that
        // text is swapped for the target below: from "a/b" to "d", "a/b/c.txt" becomes "d/c.txt".
        files.push_back(base + fs::relative(entry.path(), sourceDirectoryPath).generic_string());
    }
    for (std::string file : files) {
        for (char& c : file)
            if (c == '\\') c = '/';
        if (EndsWith(file, ".meta") || EndsWith(file, ".DS_Store")) continue;
        fs::path dest = ReplaceAll(file, sourceDirectoryPath, targetDirectoryPath);
        if (dest.has_parent_path()) fs::create_directories(dest.parent_path());
        if (fs::exists(dest, ec)) {
            // Without isDeleteExist a file already in the target is kept. With it the file is
            // removed first, since copy_file without options fails on an existing target.
            if (!isDeleteExist) continue;
            fs::remove(dest);
        }
        fs::copy_file(file, dest);
    }
}

namespace {
bool WriteWhole(const std::string& filePath, const char* data, size_t size) {
    try {
        fs::path p(filePath);
        if (p.has_parent_path()) fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot open " + filePath + " for writing: " + std::strerror(errno));
        out.write(data, static_cast<std::streamsize>(size));
        // Closing before the test pushes buffered data out, so an error such as a full disk shows
        // in the stream state and is reported.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + filePath);
        return true;
    } catch (const std::exception& e) {
        // LogError may come back into this function to create the error file; RefreshOrCreateFile
        // stores its path beforehand, which stops a second attempt.
        LogUtils::LogError(std::string("创建文件失败：") + e.what(), false);
        return false;
    }
}
}  // namespace

bool MiscUtils::CreateTextFile(const std::string& filePath, const std::string& contents) {
    return WriteWhole(filePath, contents.data(), contents.size());
}

bool MiscUtils::CreateBytesFile(const std::string& filePath, const std::vector<uint8_t>& bytes) {
    return WriteWhole(filePath, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// ---------------------------------------------------------------- device

namespace {
// Frees the interface list on each way out of the functions below. If getifaddrs fails the list is
// null and their loops do not run.
struct IfAddrs {
    ifaddrs* list = nullptr;
    IfAddrs() {
        if (::getifaddrs(&list) != 0) list = nullptr;
    }
    ~IfAddrs() {
        if (list) ::freeifaddrs(list);
    }
};
}  // namespace

std::string MiscUtils::GetDeviceMacAddress() {
    IfAddrs addrs;
    for (ifaddrs* a = addrs.list; a; a = a->ifa_next) {
        // On Linux the AF_PACKET entries carry the hardware address. An interface can also come
        // without an address, hence the null test.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        std::string text;
        // A loopback interface has no hardware address.
        if (!(a->ifa_flags & IFF_LOOPBACK)) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            static const char* hex = "0123456789ABCDEF";
            for (int i = 0; i < ll->sll_halen; ++i) {
                text += hex[ll->sll_addr[i] >> 4];
                text += hex[ll->sll_addr[i] & 15];
            }
        }
        // The first non-empty address ends the search, written as upper-case hex without
        // separators; the bytes 02 and 1A give "021A". An interface named en0 ends it even when
        // its text is empty.
        if (std::string(a->ifa_name) == "en0" || !text.empty()) return text;
    }
    return std::string();
}

// Asks for the numbers of slots 0 and 1 and joins them with a comma. If the second is missing the
// first stands alone; if only the second exists the text starts with the comma. A failing bridge
// call gives an empty text.
std::string MiscUtils::GetDeviceIMEI_IDFA() {
    try {
        IDeviceBridge& bridge = Sdk::DeviceBridge();
        auto activity = bridge.GetStaticObjectField(kPlayerClassName, "currentActivity");
        auto telephony = bridge.CallObjectMethod(activity, "getSystemService", {"phone"});
        std::optional<std::string> first = bridge.CallStringMethod(telephony, "getImei", {"0"});
        std::optional<std::string> second = bridge.CallStringMethod(telephony, "getImei", {"1"});
        std::string out = first.value_or("");
        if (second) out += "," + *second;
        return out;
    } catch (const std::exception&) {
        return std::string();
    }
}

// Failures are passed on with the function's name in front, unlike in GetDeviceIMEI_IDFA; a call
// that works but returns no value gives an empty text.
std::string MiscUtils::GetAndroidId() {
    try {
        IDeviceBridge& bridge = Sdk::DeviceBridge();
        auto activity = bridge.GetStaticObjectField(kPlayerClassName, "currentActivity");
        auto resolver = bridge.CallObjectMethod(activity, "getContentResolver", {});
        return bridge.CallStaticStringMethod("android.provider.Settings$Secure", "getString",
                                             {std::to_string(resolver), "android_id"})
            .value_or("");
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("GetAndroidId: ") + e.what());
    }
}

// 1 asks for IPv4 and 2 for IPv6; any other value returns an empty text. nullopt is kept for a
// system where no IPv6 socket can be opened, while an empty text means that no address of the
// family was found.
std::optional<std::string> MiscUtils::GetIP(int32_t addressType) {
    if (addressType != 1 && addressType != 2) return std::string();
    const int family = addressType == 1 ? AF_INET : AF_INET6;
    if (family == AF_INET6) {
        int probe = ::socket(AF_INET6, SOCK_DGRAM, 0);
        if (probe < 0) return std::nullopt;  // no IPv6 support
        ::close(probe);
    }
    IfAddrs addrs;
    std::string last;
    for (ifaddrs* a = addrs.list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != family) continue;
        char buf[INET6_ADDRSTRLEN] = {};
        const void* src = family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr)
                                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr);
        // Each match overwrites the one before, so the last address in the system's list is
        // returned.
        if (::inet_ntop(family, src, buf, sizeof buf)) last = buf;
    }
    return last;
}

bool MiscUtils::IsNetworkConnecting() {
    // Reachable unless no interface other than loopback is up with an address.
    IfAddrs addrs;
    // Only the interface list is read and nothing is sent, so true means that an address is
    // configured, not that a server answers.
    for (ifaddrs* a = addrs.list; a; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
        if (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6) return true;
    }
    return false;
}

}  // namespace gs
