/*
 * Keeps typed settings in memory and in a JSON file that several running instances may share.
 * Setters alter one process-wide state and note what they changed; getters read memory alone. Open
 * fills that state from the file, and nothing reaches the disk until Save, which takes a lock
 * file, reads the store again, lays the noted changes over it and renames a finished temporary
 * over the old file. The state has no mutex, so calls from different threads must not overlap.
 */
#include "platform/core/prefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <stdexcept>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/core/log.h"

namespace gs {

namespace {

// `values` is what the getters see; `changes` and `cleared` are the difference that Save replays
// on the file. An empty `path` means memory only.
struct PrefsState {
    std::string path;
    std::map<std::string, Prefs::Value> values;
    bool dirty = false;
    // What this process changed since the last save: a key's new value, or
    // nullopt when it was deleted; `cleared` when everything was deleted.
    std::map<std::string, std::optional<Prefs::Value>> changes;
    // While this is set, Save writes `values` whole and does not look at the file, so keys other
    // instances added go too.
    bool cleared = false;
    std::function<void(std::string_view)> saveHook;
    // Seconds a save keeps trying for a lock that another instance holds.
    double lockWait = 2.0;
};



// Built on first use, so a call made during static initialisation also finds it ready.
PrefsState& S() {
    static PrefsState s;
    return s;
}

// Reports a named stage of Save to the hook, which runs inside Save with the lock held.
void At(std::string_view point) {
    if (S().saveHook) S().saveHook(point);
}

// write may take fewer bytes than offered, so the rest is offered again. On false, errno is still
// that of the failed write.
bool WriteAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF):
// what a JSON string can carry unchanged.
bool IsUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        size_t n;
        // Only the second byte has a range that depends on the first. E0 80 80 is overlong and
        // fails because 80 is below A0; ED A0 80 would be the surrogate U+D800 and fails because
        // A0 is above 9F.
        unsigned lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // The lead byte and its n followers must all fit: E2 82 at the end of the string has 2
        // bytes left with n = 2 and is refused, so the reads below stay inside the string.
        if (static_cast<size_t>(end - p) <= n) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (size_t k = 2; k <= n; ++k)
            if (p[k] < 0x80 || p[k] > 0xBF) return false;
        p += n + 1;
    }
    return true;
}

std::string ToHex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() * 2);
    // The bytes are taken as unsigned, since a negative char would index before the digits. Bytes
    // C3 A9 become "c3a9".
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The inverse of ToHex, taking capital digits too. "c3" gives 12 * 16 + 3 = 195; an odd length or
// another character throws, which ReadStore turns into the loss of that one entry.
std::string FromHex(const std::string& hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int a = nibble(hex[i]), b = nibble(hex[i + 1]);
        if (a < 0 || b < 0) throw std::invalid_argument("not a hex digit");
        out += static_cast<char>(a * 16 + b);
    }
    return out;
}

// A float as JSON: a number when finite; JSON has no number for the others,
// so they are the strings "NaN", "Infinity" and "-Infinity".
nlohmann::json FloatJson(float f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "Infinity" : "-Infinity";
    return f;
}

// One entry; a key or string that is not UTF-8 is stored as hex
// ("keyHex", "valueHex"), so every byte reads back.
nlohmann::json EntryJson(const Prefs::Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) {
        if (IsUtf8(*s)) return {{"type", "string"}, {"value", *s}};
        return {{"type", "string"}, {"valueHex", ToHex(*s)}};
    }
    if (auto* i = std::get_if<int>(&v)) return {{"type", "int"}, {"value", *i}};
    return {{"type", "float"}, {"value", FloatJson(std::get<float>(v))}};
}

// Works on the shared `values`, so Save swaps the merged map in before calling it. dump throws on
// text that is not UTF-8, which is why both keys and strings must have gone through the hex form
// where needed.
std::string Serialise() {
    // Keys are member names; the rare key that is not UTF-8 goes to a list
    // of its own, where it cannot collide with a member name.
    nlohmann::json entries = nlohmann::json::object();
    nlohmann::json binaryKeys = nlohmann::json::array();
    for (auto& [k, v] : S().values) {
        nlohmann::json e = EntryJson(v);
        if (IsUtf8(k)) {
            entries[k] = std::move(e);
        } else {
            e["keyHex"] = ToHex(k);
            binaryKeys.push_back(std::move(e));
        }
    }
    nlohmann::json doc = {{"format", "gameshell-prefs"}, {"version", 1}, {"entries", entries}};
    if (!binaryKeys.empty()) doc["binaryKeyEntries"] = std::move(binaryKeys);
    return doc.dump(1, '\t');
}

// The value of one stored entry; throws std::exception naming what is wrong.
Prefs::Value ReadEntry(const nlohmann::json& e) {
    if (!e.is_object()) throw std::invalid_argument("not an object");
    auto type = e.find("type");
    if (type == e.end() || !type->is_string()) throw std::invalid_argument("no type");
    auto value = e.find("value");
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "string") {
        // The hex form is looked at first and wins over a "value" in the same entry.
        if (auto hex = e.find("valueHex"); hex != e.end() && hex->is_string()) return FromHex(hex->get<std::string>());
        if (value == e.end() || !value->is_string()) throw std::invalid_argument("string value expected");
        return value->get<std::string>();
    }
    if (t == "int") {
        if (value == e.end() || !value->is_number_integer()) throw std::invalid_argument("whole number expected");
        // The parser keeps non-negative whole numbers as unsigned. They are compared as such
        // because 18446744073709551615 read as int64_t would become -1 and pass the range test.
        if (value->is_number_unsigned()) {
            const auto u = value->get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int>::max()))
                throw std::out_of_range(value->dump() + " is out of the int range");
            return static_cast<int>(u);
        }
        const auto i = value->get<int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            throw std::out_of_range(value->dump() + " is out of the int range");
        return static_cast<int>(i);
    }
    if (t == "float") {
        // Any other word falls through to the "number expected" error.
        if (value != e.end() && value->is_string()) {
            const std::string& word = value->get_ref<const std::string&>();
            if (word == "NaN") return std::numeric_limits<float>::quiet_NaN();
            if (word == "Infinity") return std::numeric_limits<float>::infinity();
            if (word == "-Infinity") return -std::numeric_limits<float>::infinity();
        }
        // Whole numbers are accepted here too, so a float entry may hold 3 as well as 3.0.
        if (value == e.end() || !value->is_number()) throw std::invalid_argument("number expected");
        const double d = value->get<double>();
        // Checked while still a double: 1e39 is finite there but beyond the largest float, about
        // 3.4e38.
        if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
            throw std::out_of_range(value->dump() + " is out of the float range");
        return static_cast<float>(d);
    }
    throw std::invalid_argument("unknown type \"" + t + "\"");
}


// Reads the Prefs file at `path` into `out`. False when there is no file or
// it is not a Prefs file at all (logged); a damaged entry costs only itself.
bool ReadStore(const std::string& path, std::map<std::string, Prefs::Value>& out) {
    std::ifstream in(path, std::ios::binary);
    // A missing file is normal on a first run and is not logged.
    if (!in) return false;
    std::stringstream buf;
    buf << in.rdbuf();
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(buf.str());
        if (!doc.is_object() || !doc.contains("entries") || !doc["entries"].is_object())
            throw std::invalid_argument("no \"entries\" object");
    } catch (const std::exception& e) {
        Log::Error("Prefs: " + path + " is damaged and was ignored: " + e.what());
        return false;
    }
    auto take = [&](const std::string& key, const nlohmann::json& e) {
        try {
            // The right side is evaluated first, so an entry that throws leaves no empty value
            // under its key.
            out[key] = ReadEntry(e);
        } catch (const std::exception& ex) {
            Log::Warning("Prefs: " + path + ": entry \"" + key + "\" is damaged and was dropped: " + ex.what());
        }
    };
    const nlohmann::json& entries = doc["entries"];
    for (auto it = entries.begin(); it != entries.end(); ++it) take(it.key(), it.value());
    if (auto list = doc.find("binaryKeyEntries"); list != doc.end() && list->is_array()) {
        for (const nlohmann::json& e : *list) {
            std::string key;
            try {
                auto hex = e.find("keyHex");
                if (!e.is_object() || hex == e.end() || !hex->is_string()) throw std::invalid_argument("no keyHex");
                key = FromHex(hex->get<std::string>());
            } catch (const std::exception& ex) {
                Log::Warning("Prefs: " + path + ": an entry with a binary key is damaged and was dropped: " + ex.what());
                continue;
            }
            take(key, e);
        }
    }
    return true;
}

// The advisory lock of a Prefs file, held for one read-modify-write.
class SaveLock {
public:
    // The lock sits on a file of its own because each save replaces the store by a rename: a lock
    // on the store would stay with the old file while the next instance locked the new one.
    explicit SaveLock(const std::string& prefsPath) : m_path(prefsPath + ".lock") {
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = std::string("cannot open its lock file ") + m_path + ": " + std::strerror(errno);
            return;
        }
        // The first try does not wait, so an undisputed save logs nothing.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
        Log::Warning("Prefs: " + prefsPath + " is being saved by another instance (it holds " + m_path +
                     "); waiting for it");
        // Polls every 5 ms on a clock that does not jump when the system time is set. A wait of
        // 2.0 seconds gives at most about 400 tries.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(S().lockWait);
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
        }
        m_error = "another instance holds " + m_path;
        ::close(m_fd);
        // -1 is what Held reads as "not locked", and it keeps the destructor from closing the
        // descriptor a second time.
        m_fd = -1;
    }
    ~SaveLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    // A copy would close the same descriptor twice.
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
    bool Held() const { return m_fd >= 0; }
    const std::string& Error() const { return m_error; }

private:
    std::string m_path;
    int m_fd = -1;
    std::string m_error;
};

// A temporary name beside `path` that no other save uses.
std::string TempName(const std::string& path) {
    static std::mt19937_64 rng{std::random_device{}()};
    // 5 characters for ".tmp-", at most 11 for the process id, a dash, 16 hex digits and the
    // terminator make 34. The ".tmp-" must stay in step with the prefix in RemoveStaleTemps.
    char buf[48];
    std::snprintf(buf, sizeof buf, ".tmp-%d-%016llx", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(rng()));
    return path + buf;
}

// Removes temporary files that a save killed half way left behind (only
// called under the lock, when no other save can be writing one).
void RemoveStaleTemps(const std::filesystem::path& target) {
    std::error_code ec;
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    const std::string legacy = target.filename().string() + ".tmp";  // the one name older saves used
    const std::string prefix = legacy + "-";
    // For prefs.json this matches prefs.json.tmp and names starting with prefs.json.tmp-, but not
    // prefs.json.lock. A folder that cannot be read ends the loop without an exception.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == legacy || name.rfind(prefix, 0) == 0) {
            // A separate error code, so one file that cannot be removed does not end the scan.
            std::error_code rm;
            std::filesystem::remove(it->path(), rm);
        }
    }
}

}  // namespace

// Changes not yet saved to the previous path are dropped. When ReadStore fails the store simply
// starts empty.
void Prefs::Open(const std::string& path) {
    PrefsState& s = S();
    s.path = path;
    s.values.clear();
    s.changes.clear();
    s.cleared = false;
    s.dirty = false;
    ReadStore(path, s.values);
}

// Does not save: unsaved changes are lost, so Save has to come first if they matter. The test hook
// and the lock wait stay set.
void Prefs::Close() {
    PrefsState& s = S();
    s.path.clear();
    s.values.clear();
    s.changes.clear();
    s.cleared = false;
    s.dirty = false;
}

const std::string& Prefs::Path() { return S().path; }

namespace {
void Put(const std::string& key, Prefs::Value value) {
    // Copied here and moved on the next line; the other order would store an emptied value.
    S().values[key] = value;
    S().changes[key] = std::move(value);
    S().dirty = true;
}
}  // namespace

void Prefs::SetString(const std::string& key, const std::string& value) { Put(key, value); }

// There is no conversion between types: after SetInt("n", 5), GetString("n", "x") returns "x".
// GetInt and GetFloat behave the same way.
std::string Prefs::GetString(const std::string& key, const std::string& defaultValue) {
    auto it = S().values.find(key);
    if (it == S().values.end()) return defaultValue;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return defaultValue;
}

void Prefs::SetInt(const std::string& key, int value) { Put(key, value); }

int Prefs::GetInt(const std::string& key, int defaultValue) {
    auto it = S().values.find(key);
    if (it == S().values.end()) return defaultValue;
    if (auto* i = std::get_if<int>(&it->second)) return *i;
    return defaultValue;
}

void Prefs::SetFloat(const std::string& key, float value) { Put(key, value); }

float Prefs::GetFloat(const std::string& key, float defaultValue) {
    auto it = S().values.find(key);
    if (it == S().values.end()) return defaultValue;
    if (auto* f = std::get_if<float>(&it->second)) return *f;
    return defaultValue;
}

bool Prefs::HasKey(const std::string& key) { return S().values.count(key) != 0; }

void Prefs::DeleteKey(const std::string& key) {
    if (S().values.erase(key)) {
        // The deletion is remembered so that Save also erases the key from the file. A key unknown
        // in memory is left alone, even if another instance has stored it since.
        S().changes[key] = std::nullopt;
        S().dirty = true;
    }
}

void Prefs::DeleteAll() {
    S().values.clear();
    // The flag covers the earlier changes; keys set after this are noted anew and are in `values`
    // as well.
    S().changes.clear();
    S().cleared = true;
    S().dirty = true;
}

// On false, `values`, `changes` and `dirty` are untouched, so a later call tries again with the
// same changes.
bool Prefs::Save() {
    PrefsState& s = S();
    if (s.path.empty()) return true;  // not bound to a file: memory only
    // With nothing changed, a file that is missing is still written.
    if (!s.dirty && std::filesystem::exists(s.path)) return true;
    std::error_code ec;
    std::filesystem::path target(s.path);
    // The error is not checked here; without the folder, opening the lock file fails and is
    // reported.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    // Held until the function returns, so reading, merging and renaming are one step to other
    // instances.
    SaveLock lock(s.path);
    if (!lock.Held()) {
        Log::Error("Prefs: cannot save " + s.path + ": " + lock.Error() + "; the changes stay in memory");
        return false;
    }
    At("locked");
    RemoveStaleTemps(target);
    // Read-modify-write: the file as another instance may have left it,
    // with this instance's changes on top.
    std::map<std::string, Value> merged;
    if (s.cleared || !ReadStore(s.path, merged)) {
        merged = s.values;
    } else {
        // Example: the file holds a=1, b=2 and c=3, the last added by another instance. With a set
        // to 5 and b deleted here, the result is a=5 and c=3.
        for (auto& [key, change] : s.changes) {
            if (change)
                merged[key] = *change;
            else
                merged.erase(key);
        }
    }
    // Swapped in for the one call and back again, so that a failure further on leaves memory as it
    // was.
    std::swap(s.values, merged);
    const std::string text = Serialise();
    std::swap(s.values, merged);
    const std::string tmp = TempName(s.path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        Log::Error("Prefs: cannot write " + tmp + ": " + std::strerror(errno));
        return false;
    }
    // Written in two parts so the hook can run while the temporary is incomplete.
    size_t half = text.size() / 2;
    bool ok = WriteAll(fd, text.data(), half);
    if (ok) At("half written");
    ok = ok && WriteAll(fd, text.data() + half, text.size() - half);
    // The bytes must be on the disk before the rename; otherwise a crash could leave the new name
    // on a file with missing contents.
    ok = ok && ::fsync(fd) == 0;
    // Kept now, because close may change errno.
    int err = errno;
    ::close(fd);
    if (ok) At("written");
    if (!ok || ::rename(tmp.c_str(), s.path.c_str()) != 0) {
        if (ok) err = errno;
        ::unlink(tmp.c_str());
        Log::Error("Prefs: cannot save " + s.path + ": " + std::strerror(err));
        return false;
    }
    At("renamed");
    // Make the rename itself durable.
    std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open the folder does not fail the save, as the new file already has its name.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    // Only after the rename does memory take the merged result, so keys saved by other instances
    // become visible here.
    s.values = std::move(merged);
    s.changes.clear();
    s.cleared = false;
    s.dirty = false;
    return true;
}

void Prefs::SetSaveHookForTesting(std::function<void(std::string_view)> hook) { S().saveHook = std::move(hook); }

// At zero or less, a lock that is taken fails the save after the first try.
void Prefs::SetLockWaitForTesting(double seconds) { S().lockWait = seconds; }

}  // namespace gs
