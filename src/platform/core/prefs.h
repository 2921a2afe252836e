#pragma once
// Persistent key/value preferences (string, int, float), held in memory and
// written to one file by Save() and at a clean quit. The file lives outside
// the persistent data folder, so wiping that folder keeps Prefs, and the
// other way round. A save is atomic: a temporary file of its own (a new name
// per save) is written, flushed and renamed over the old one, so a crash
// leaves the old or the new content, never a torn file.
//
// Several processes may share one file. A save takes an advisory lock
// (flock on "FILE.lock" beside it), reads the file as it is now, applies the
// changes made in this process since its last save (keys set or deleted, or
// everything deleted), and writes the result; so saves never interleave and
// one process's keys are not lost to another's save; afterwards the store in
// memory holds what was written. A save that cannot take the lock within a
// short wait says so in the log and returns false.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace gs {

class Prefs {
public:
    // Binds the store to a file and loads it (a missing file is an empty
    // store; one that is not a Prefs file at all is logged and treated as
    // empty). An entry that cannot be read is dropped alone, with a warning
    // naming it and the file. Every value stored reads back: keys and
    // strings byte for byte, floats including NaN and the infinities.
    static void Open(const std::string& path);
    // Forgets everything in memory and unbinds the file (tests, shutdown).
    static void Close();
    static const std::string& Path();

    static void SetString(const std::string& key, const std::string& value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetInt(const std::string& key, int value);
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetFloat(const std::string& key, float value);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Writes the store if it changed since the last save. Returns false
    // (and logs) when the file cannot be written; memory is kept.
    static bool Save();

    // Test hook: called at named points of a save ("locked", "half written"
    // (between the two halves of the temporary file), "written" (before the
    // rename), "renamed"), so a test can kill the process there.
    static void SetSaveHookForTesting(std::function<void(std::string_view point)> hook);
    // How long a save waits for another process's lock (default 2 seconds).
    static void SetLockWaitForTesting(double seconds);

    using Value = std::variant<std::string, int, float>;
};

}  // namespace gs
