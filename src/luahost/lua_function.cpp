/*
 * Gives scripts plain static calls for files, text conversion, time stamps and textures, each
 * reporting failure by throwing. Whole-file writes all end in ReplaceFileWhole, and two helpers
 * turn its errno result into differently worded exceptions. Text is held as UTF-8 in std::string
 * and goes through UTF-16 where units matter, as in the hex escapes and in files with a UTF-16
 * byte-order mark. What outlives a call is the list of texture handles with its hook flag:
 * LoadTexture adds to the list and an engine shutdown hook empties it.
 */
#include "luahost/lua_function.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "luahost/lua_xml.h"
#include "luahost/update_package.h"
#include "platform/bundle/assets.h"
#include "platform/bundle/decode.h"
#include "platform/core/engine.h"
#include "platform/core/file_replace.h"
#include "platform/core/log.h"
#include "platform/core/utf8.h"
#include "platform/sdk/sdk.h"
#include "util/small_helpers.h"

namespace gs {

namespace fs = std::filesystem;

namespace {

// Opens in binary mode so that line ends and zero bytes arrive unchanged; DecodeText and the image
// decoder both work on these raw bytes.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // The cause is looked up after the open has failed. With the error_code overload a failing
        // query returns false, so it is reported as a missing file.
        if (!fs::exists(path, ec)) throw std::runtime_error("Could not find file '" + path + "'");
        throw std::runtime_error("Access to the path '" + path + "' is denied");
    }
    std::ostringstream s;
    // Inserting an empty file sets the fail bit on s, not on in, so an empty file gives an empty
    // string and not an error.
    s << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read '" + path + "'");
    return s.str();
}

// Tests the path before writing so that a folder in the file's place and a missing parent each get
// their own message; the parent is not created.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw std::runtime_error("Access to the path '" + path + "' is denied");
    fs::path parent = fs::path(path).parent_path();
    // A bare name such as "a.txt" has an empty parent and means the current folder, so the check
    // is skipped for it.
    if (!parent.empty() && !fs::is_directory(parent, ec))
        throw std::runtime_error("Could not find a part of the path '" + path + "'");
    if (const int err = ReplaceFileWhole(path, bytes)) {
        // These three codes share the wording used for a folder above; other codes keep the
        // system's own text.
        if (err == EACCES || err == EPERM || err == EROFS)
            throw std::runtime_error("Access to the path '" + path + "' is denied");
        throw std::runtime_error("cannot write '" + path + "': " + std::strerror(err));
    }
}

// The file-stream writers' form of the same: the old file stays whole until
// the new bytes are all on the disk; errors are worded as a file stream's.
void ReplaceAsFileStream(const std::string& path, const std::string& bytes) {
    if (path.empty()) throw std::invalid_argument("FileStream: empty path");
    std::error_code ec;
    // Must be read before the replacement, since afterwards the file is there either way and the
    // message could not tell opening from creating.
    const bool exists = fs::exists(path, ec);
    if (exists && fs::is_directory(path, ec))
        throw std::runtime_error("FileStream: access denied to the folder '" + path + "': " + std::strerror(EISDIR));
    if (const int err = ReplaceFileWhole(path, bytes))
        throw std::runtime_error(std::string(exists ? "FileStream: could not open '" : "FileStream: could not create '") +
                                 path + "': " + std::strerror(err));
}

// ---- UTF-16

std::u16string Utf8ToUtf16(const std::string& s) {
    // The loop below reads continuation bytes without a bounds check, so it depends on this pass
    // returning well-formed UTF-8.
    const std::string valid = Utils::ByteToString(std::vector<uint8_t>(s.begin(), s.end()));
    std::u16string out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size();) {
        unsigned char c = static_cast<unsigned char>(valid[i]);
        // The lead byte gives the length: 0xE4 >> 4 is 14, so three bytes. For E4 B8 AD the lead
        // keeps 4, and adding six bits from each following byte gives 0x4E2D.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            // Code points beyond 16 bits become a surrogate pair. U+1F600 leaves 0xF600 here; its
            // upper ten bits are 0x3D and its lower ten 0x200, giving D83D DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

void AppendUtf8(std::string& out, uint32_t cp) { utf8::Append(out, cp); }

std::string Utf16ToUtf8(const std::u16string& s) { return utf8::FromUtf16(s); }

// Text of a file by its byte-order mark.
std::string DecodeText(const std::string& b) {
    // The length is passed explicitly because two of the marks contain zero bytes, which would end
    // a C string early.
    auto starts = [&](const char* bom, size_t n) { return b.size() >= n && b.compare(0, n, bom, n) == 0; };
    // Decodes fixed-width units after the mark: skip is the mark's length, width is 2 or 4 bytes,
    // and big selects the byte order.
    auto units = [&](size_t skip, size_t width, bool big) {
        std::u16string u16;
        std::string out;
        for (size_t i = skip; i + width <= b.size(); i += width) {
            uint32_t v = 0;
            for (size_t k = 0; k < width; ++k) {
                // The most significant byte is taken first in both orders. Little-endian 41 00 is
                // read as 00 then 41, which gives 0x0041.
                uint32_t byte = static_cast<unsigned char>(b[i + (big ? k : width - 1 - k)]);
                v = (v << 8) | byte;
            }
            if (width == 2) {
                // UTF-16 units are collected and converted together after the loop, because a
                // surrogate pair spans two of them.
                u16 += static_cast<char16_t>(v);
            } else {
                // A UTF-32 unit is a whole code point, so surrogate values and values above
                // 0x10FFFF are invalid and become the replacement character.
                AppendUtf8(out, (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) ? 0xFFFD : v);
            }
        }
        // Leftover bytes too few for a unit become a single replacement character, whether one,
        // two or three remain.
        bool partial = (b.size() - skip) % width != 0;
        if (width == 2) out = Utf16ToUtf8(u16);
        if (partial) AppendUtf8(out, 0xFFFD);
        return out;
    };
    // The four-byte marks must be tested before the two-byte ones: FF FE 00 00 also begins with FF
    // FE and would otherwise be taken for UTF-16.
    if (starts("\xFF\xFE\x00\x00", 4)) return units(4, 4, false);
    if (starts("\x00\x00\xFE\xFF", 4)) return units(4, 4, true);
    if (starts("\xEF\xBB\xBF", 3)) return Utils::ByteToString(std::vector<uint8_t>(b.begin() + 3, b.end()));
    if (starts("\xFF\xFE", 2)) return units(2, 2, false);
    if (starts("\xFE\xFF", 2)) return units(2, 2, true);
    return Utils::ByteToString(std::vector<uint8_t>(b.begin(), b.end()));
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Textures made by LoadTexture, destroyed at engine shutdown if still alive.
std::vector<Handle<Texture2D>>& LoadedTextures() {
    static std::vector<Handle<Texture2D>> textures;
    return textures;
}

// Records a handle without taking the texture from the caller. The first call registers the
// shutdown hook, and the hook clears the flag again so that a later engine gets its own.
void KeepTexture(Texture2D* texture) {
    auto& list = LoadedTextures();
    static bool hooked = false;  // shutdown hooks belong to one engine
    if (!hooked) {
        hooked = true;
        Engine::AddShutdownHook([] {
            // A handle whose texture is already gone yields null, so a texture destroyed earlier
            // by its owner is not destroyed twice.
            for (auto& h : LoadedTextures())
                if (Texture2D* t = h.Get()) Object::DestroyImmediate(t);
            LoadedTextures().clear();
            hooked = false;
        });
    }
    // Dropping dead handles on each load keeps the list from growing with textures that were
    // loaded and destroyed long ago.
    list.erase(std::remove_if(list.begin(), list.end(), [](const Handle<Texture2D>& h) { return !h.Get(); }),
               list.end());
    list.emplace_back(texture);
}

}  // namespace

// ---------------------------------------------------------------- files

void CLuaFunction::CreateDirectory(const std::string& path) { fs::create_directories(path); }

void CLuaFunction::CreatFolder(const std::string& s_Path) {
    if (!fs::is_directory(s_Path)) fs::create_directories(s_Path);
}

bool CLuaFunction::DirectoryExists(const std::string& path) {
    std::error_code ec;
    // An empty path or a failed status query answers false instead of throwing.
    return !path.empty() && fs::is_directory(path, ec);
}

bool CLuaFunction::FileExists(const std::string& fileName) {
    std::error_code ec;
    return !fileName.empty() && fs::is_regular_file(fileName, ec);
}

void CLuaFunction::DeleteFile(const std::string& fileName) {
    std::error_code ec;
    fs::path parent = fs::path(fileName).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, ec))
        throw std::runtime_error("Could not find a part of the path '" + fileName + "'");
    // Needed because fs::remove would also delete an empty folder.
    if (fs::is_directory(fileName, ec)) throw std::runtime_error("Access to the path '" + fileName + "' is denied");
    // Returns false without throwing when the file is missing, so deleting twice is harmless;
    // other failures throw filesystem_error.
    fs::remove(fileName);
}

// Empties the folder but leaves the folder itself in place.
void CLuaFunction::ClearFolder(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !fs::is_directory(path, ec)) return;
    for (const fs::directory_entry& e : fs::directory_iterator(path)) {
        // is_directory follows links, so a link to a folder is singled out and goes to remove,
        // which deletes the link and leaves its target alone.
        if (e.is_directory() && !e.is_symlink()) fs::remove_all(e.path());
        else fs::remove(e.path());
    }
}

std::vector<std::string> CLuaFunction::GetAllFiles(const std::string& path) {
    if (!fs::is_directory(path)) throw std::runtime_error("Could not find a part of the path '" + path + "'");
    std::vector<std::string> out;
    // Avoids a doubled slash: both "a/b" and "a/b/" give names such as "a/b/c/d.lua".
    const std::string prefix = !path.empty() && path.back() == '/' ? path : path + "/";
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(path)) {
        if (!e.is_regular_file()) continue;
        out.push_back(prefix + fs::relative(e.path(), path).generic_string());
    }
    // Directory iteration has no specified order, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// Works on the text alone and never touches the disk. "a/b/c.lua" gives "a/b", "a/b/" also gives
// "a/b", and "c.lua" gives an empty string, which is distinct from nullopt.
std::optional<std::string> CLuaFunction::GetDirectoryName(const std::string& str) {
    size_t end = str.find_last_of('/');
    if (str.empty() || end == std::string::npos) return str.empty() ? std::nullopt : std::optional<std::string>("");
    // The separators before the name go with it ("a//b" -> "a").
    size_t keep = str.find_last_not_of('/', end);
    // Nothing but slashes stands before the name: "/a" gives "/", while "/" or "//" has no folder
    // part and gives nullopt.
    if (keep == std::string::npos) {
        if (str.find_first_not_of('/') == std::string::npos) return std::nullopt;  // the root itself
        return std::string("/");
    }
    return str.substr(0, keep + 1);
}

std::string CLuaFunction::FileReadAllText(const std::string& fileName) { return DecodeText(ReadAll(fileName)); }

// The bytes go out as they are, with no byte-order mark added, so FileReadAllText reads them back
// as UTF-8.
void CLuaFunction::WriteAllText(const std::string& path, const std::string& contents) { WriteAll(path, contents); }

void CLuaFunction::WriteAllBytes(const std::string& path, const std::string& bytes) { WriteAll(path, bytes); }

// The three file-stream writers replace the file whole (see ReplaceFileWhole):
// what they leave is the same as creating or cutting it and writing, but a
// failure part-way leaves the old file, and an open bundle mapped from the
// file keeps its bytes (a new file, as WriteBundle's delete and create gave).
void CLuaFunction::WriteBytesByFileStream(const std::string& path, const std::string& bytes) {
    ReplaceAsFileStream(path, bytes);
}

void CLuaFunction::WriteBundle(const std::string& s_Path, const std::string& byte_Bundle) {
    ReplaceAsFileStream(s_Path, byte_Bundle);
}

// Takes the data first and the path second, the reverse of the other writers; both are strings, so
// swapped arguments would still compile.
void CLuaFunction::WriteByteFile(const std::string& pData, const std::string& filePath) {
    ReplaceAsFileStream(filePath, pData);
}

std::string CLuaFunction::ReadByteFile(const std::string& filePath) {
    // Within this body the local fs hides the namespace alias of the same name.
    FileStream fs(filePath, static_cast<int>(FileMode::Open), static_cast<int>(FileAccess::Read));
    std::string out = fs.ReadToEnd();
    fs.Close();
    return out;
}

std::shared_ptr<FileStream> CLuaFunction::CreateFileStream(const std::string& path, int fileMode, int fileAccess) {
    return std::make_shared<FileStream>(path, fileMode, fileAccess);
}

std::string CLuaFunction::CreateByteArr(int size) {
    // Checked before the cast, which would turn a negative size into an enormous one. Zero gives
    // an empty string.
    if (size < 0) throw std::invalid_argument("the size must not be negative");
    return std::string(static_cast<size_t>(size), '\0');
}

void CLuaFunction::UnpackUpdateFile(const std::string& strTempFileUrl, const std::string& strTargetDir) {
    UnpackUpdatePackage(strTempFileUrl, strTargetDir);
}

// ---------------------------------------------------------------- text

std::string CLuaFunction::ConvertBytesToString(const std::string& bytes) {
    return Utils::ByteToString(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Despite the 10 in its name this parses base 16: "10" gives 16, "0xff" gives 255 and "FFFFFFFF"
// gives -1.
int32_t CLuaFunction::ConvertStrToInt10(const std::string& strNum) {
    size_t i = 0;
    if (strNum.size() >= 2 && strNum[0] == '0' && (strNum[1] == 'x' || strNum[1] == 'X')) i = 2;
    // Catches both an empty string and a bare "0x".
    if (i == strNum.size()) throw std::invalid_argument("no hexadecimal digits in '" + strNum + "'");
    uint64_t v = 0;
    for (; i < strNum.size(); ++i) {
        int d = HexValue(strNum[i]);
        if (d < 0) throw std::invalid_argument("'" + strNum + "' is not a hexadecimal number");
        v = v * 16 + static_cast<uint64_t>(d);
        // Testing after each digit keeps v far below the 64-bit limit however long the text is.
        // Leading zeros do not count, so more than eight digits can still be valid.
        if (v > 0xFFFFFFFFull) throw std::invalid_argument("'" + strNum + "' is too large for a 32-bit integer");
    }
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

std::vector<std::string> CLuaFunction::GetSplitResult(const std::string& target, const std::string& pattern) {
    // An empty pattern would match at start without moving it forward, and the loop below would
    // never end.
    if (pattern.empty()) return {target};
    std::vector<std::string> out;
    size_t start = 0;
    // Empty pieces are kept: "a,,b" split by "," gives "a", "" and "b", so n matches always give n
    // + 1 pieces.
    for (size_t at; (at = target.find(pattern, start)) != std::string::npos; start = at + pattern.size())
        out.push_back(target.substr(start, at - start));
    out.push_back(target.substr(start));
    return out;
}

// Writes each UTF-16 unit as "u" and four lowercase hex digits, with no backslash: "A" becomes
// "u0041". A character above U+FFFF takes two groups.
std::string CLuaFunction::StringToUnicode(const std::string& value) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (char16_t u : Utf8ToUtf16(value)) {
        out += 'u';
        out += kHex[(u >> 12) & 15];
        out += kHex[(u >> 8) & 15];
        out += kHex[(u >> 4) & 15];
        out += kHex[u & 15];
    }
    return out;
}

// Reverses StringToUnicode. Splitting at "u" is unambiguous because u is not a hex digit.
std::string CLuaFunction::UnicodeToString(const std::string& unicode) {
    std::u16string units;
    std::vector<std::string> parts = GetSplitResult(unicode, "u");
    // Piece 0 is the text before the first "u" and is ignored, so input without a "u" gives an
    // empty string. An empty or non-hex piece throws from ConvertStrToInt10, and a longer number
    // keeps its low 16 bits.
    for (size_t i = 1; i < parts.size(); ++i)
        units += static_cast<char16_t>(static_cast<uint32_t>(ConvertStrToInt10(parts[i])) & 0xFFFF);
    return Utf16ToUtf8(units);
}

bool CLuaFunction::floatIsNaN(float num) { return std::isnan(num); }

double CLuaFunction::TimeStampAt(std::chrono::system_clock::time_point when, bool isMinseconds) {
    using namespace std::chrono;
    // Ticks of 100 ns, the platform clock's resolution, then rounded to the
    // nearest unit with a half going to the even neighbour.
    const double ticks = static_cast<double>(duration_cast<nanoseconds>(when.time_since_epoch()).count() / 100);
    const double units = ticks / (isMinseconds ? 1e4 : 1e7);
    // In the default rounding mode, 1.5 s is 15,000,000 ticks and gives 2, and 2.5 s also gives 2.
    return std::nearbyint(units);
}

double CLuaFunction::CurrentTimeStamp(bool isMinseconds) {
    return TimeStampAt(std::chrono::system_clock::now(), isMinseconds);
}

// ---------------------------------------------------------------- platform

Texture2D* CLuaFunction::LoadTexture(const std::string& s_Path, int width, int height) {
    if (!FileExists(s_Path)) return nullptr;
    // The size is that of the texture made before decoding: a decoded image
    // brings its own (so 0 x 0 is fine), only a placeholder needs one.
    const auto sizeError = [&](int least) {
        return std::invalid_argument("texture size " + std::to_string(width) + "x" + std::to_string(height) +
                                     " is outside " + std::to_string(least) + " to " + std::to_string(kMaxImageSide));
    };
    // Runs before the file is read, so a negative or oversized request throws even for an image
    // that would decode. Zero passes here and is refused later if a placeholder is needed.
    if (width < 0 || height < 0 || width > kMaxImageSide || height > kMaxImageSide) throw sizeError(0);
    const std::string bytes = ReadAll(s_Path);
    DecodedImage image;
    std::string error;
    Texture2D* texture;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (DecodeImage(std::span<const uint8_t>(data, bytes.size()), image, error)) {
        texture = new Texture2D(image.width, image.height, std::move(image.rgba));
    } else {
        // Not an image: the placeholder of the given size stays.
        if (width < 1 || height < 1) throw sizeError(1);
        texture = new Texture2D(width, height);
    }
    // The name is the file name without folder and last extension: "a/icon.png" gives "icon".
    texture->SetName(fs::path(s_Path).stem().string());
    KeepTexture(texture);
    return texture;
}

// Works through the device bridge: reads the current activity from the player class, wraps the
// path in a java.io.File and hands that to the activity's installApk method.
void CLuaFunction::InstallAPK(const std::string& path, bool /*isReTry*/) {
    Log::Info("开始安装新包");
    IDeviceBridge& bridge = Sdk::DeviceBridge();
    IDeviceBridge::ObjectId activity = bridge.GetStaticObjectField(kPlayerClassName, "currentActivity");
    IDeviceBridge::ObjectId file = bridge.NewObject("java.io.File", {path});
    bridge.CallVoidMethod(activity, "installApk", {file});
}

std::string CLuaFunction::LoadXml(const std::string& strXmlPath) { return LuaXml::LoadXml(strXmlPath); }

std::string CLuaFunction::LoadXmlForText(const std::string& strTextContent) {
    return LuaXml::LoadXmlForText(strTextContent);
}

std::shared_ptr<StringDictionary> CLuaFunction::GetDictionaryStringObject() {
    return std::make_shared<StringDictionary>();
}

}  // namespace gs
