#pragma once
// CLuaFunction: static functions the scripts call for what Lua cannot do by
// itself on the device: files and folders, update packages, local images
// into textures, the platform installer, hex and UTF-16 text conversions,
// time stamps and a few factories. Byte arrays are std::string (Lua
// strings). Main thread only; no state. Failures are the platform's errors
// (std::filesystem_error, std::runtime_error, std::invalid_argument) passed
// to the caller unchanged.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/file_stream.h"

namespace gs {

class Texture2D;

struct CLuaFunction {
    // ---- files and folders
    static void CreateDirectory(const std::string& path);
    static void CreatFolder(const std::string& s_Path);
    static bool DirectoryExists(const std::string& path);
    static bool FileExists(const std::string& fileName);
    // A missing file is not an error; a missing folder is.
    static void DeleteFile(const std::string& fileName);
    // Deletes everything inside the folder (nothing when it is missing).
    static void ClearFolder(const std::string& path);
    // Every file below the folder at all levels, as path + "/" + relative
    // path, in sorted order.
    static std::vector<std::string> GetAllFiles(const std::string& path);
    // The folder part of a path; nullopt for a root or an empty path.
    static std::optional<std::string> GetDirectoryName(const std::string& str);
    // UTF-8 unless a byte-order mark (UTF-8, UTF-16, UTF-32) says otherwise.
    static std::string FileReadAllText(const std::string& fileName);
    static void WriteAllText(const std::string& path, const std::string& contents);
    static void WriteAllBytes(const std::string& path, const std::string& bytes);
    static void WriteBytesByFileStream(const std::string& path, const std::string& bytes);
    static void WriteBundle(const std::string& s_Path, const std::string& byte_Bundle);
    static void WriteByteFile(const std::string& pData, const std::string& filePath);
    static std::string ReadByteFile(const std::string& filePath);
    static std::shared_ptr<FileStream> CreateFileStream(const std::string& path, int fileMode, int fileAccess);
    static std::string CreateByteArr(int size);
    // See luahost/update_package.h.
    static void UnpackUpdateFile(const std::string& strTempFileUrl, const std::string& strTargetDir);

    // ---- text, numbers and time
    static std::string ConvertBytesToString(const std::string& bytes);
    // Hexadecimal text (either case, optional "0x") as a 32-bit integer;
    // eight digits above 7fffffff wrap to negative values, as the platform's
    // conversion does. Throws std::invalid_argument for other text.
    static int32_t ConvertStrToInt10(const std::string& strNum);
    static std::vector<std::string> GetSplitResult(const std::string& target, const std::string& pattern);
    static std::string StringToUnicode(const std::string& value);
    static std::string UnicodeToString(const std::string& unicode);
    static bool floatIsNaN(float num);
    static double CurrentTimeStamp(bool isMinseconds);
    // The time stamp of a given moment (CurrentTimeStamp of now).
    static double TimeStampAt(std::chrono::system_clock::time_point when, bool isMinseconds);

    // ---- platform and engine
    // Null when the file does not exist. The texture is owned by whoever
    // called (destroy it with Object.Destroy); textures still alive when the
    // engine shuts down are destroyed then.
    static Texture2D* LoadTexture(const std::string& s_Path, int width, int height);
    static void InstallAPK(const std::string& path, bool isReTry);
    static std::string LoadXml(const std::string& strXmlPath);
    static std::string LoadXmlForText(const std::string& strTextContent);
    // A new, empty map from string to string.
    static std::shared_ptr<struct StringDictionary> GetDictionaryStringObject();
};

// The map GetDictionaryStringObject makes (bound as an owned class).
struct StringDictionary {
    std::map<std::string, std::string> items;
};

}  // namespace gs
