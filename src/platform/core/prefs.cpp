#include "platform/core/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/core/log.h"

namespace gs {

namespace {

struct PrefsState {
    std::string path;
    std::map<std::string, Prefs::Value> values;
    bool dirty = false;
    std::function<void()> midSaveHook;
};

PrefsState& S() {
    static PrefsState s;
    return s;
}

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

std::string Serialise() {
    nlohmann::json entries = nlohmann::json::object();
    for (auto& [k, v] : S().values) {
        if (auto* s = std::get_if<std::string>(&v))
            entries[k] = {{"type", "string"}, {"value", *s}};
        else if (auto* i = std::get_if<int>(&v))
            entries[k] = {{"type", "int"}, {"value", *i}};
        else
            entries[k] = {{"type", "float"}, {"value", std::get<float>(v)}};
    }
    nlohmann::json doc = {{"format", "gameshell-prefs"}, {"version", 1}, {"entries", entries}};
    // Keys and strings may hold any bytes a script passes; keep them as they are.
    return doc.dump(1, '\t', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void Prefs::Open(const std::string& path) {
    PrefsState& s = S();
    s.path = path;
    s.values.clear();
    s.dirty = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;  // no file yet: an empty store
    std::stringstream buf;
    buf << in.rdbuf();
    try {
        nlohmann::json doc = nlohmann::json::parse(buf.str());
        const nlohmann::json& entries = doc.at("entries");
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const std::string type = it.value().at("type").get<std::string>();
            const nlohmann::json& v = it.value().at("value");
            if (type == "string")
                s.values[it.key()] = v.get<std::string>();
            else if (type == "int")
                s.values[it.key()] = v.get<int>();
            else if (type == "float")
                s.values[it.key()] = v.get<float>();
        }
    } catch (const std::exception& e) {
        s.values.clear();
        Log::Error("Prefs: " + path + " is damaged and was ignored: " + e.what());
    }
}

void Prefs::Close() {
    PrefsState& s = S();
    s.path.clear();
    s.values.clear();
    s.dirty = false;
}

const std::string& Prefs::Path() { return S().path; }

void Prefs::SetString(const std::string& key, const std::string& value) {
    S().values[key] = value;
    S().dirty = true;
}

std::string Prefs::GetString(const std::string& key, const std::string& defaultValue) {
    auto it = S().values.find(key);
    if (it == S().values.end()) return defaultValue;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return defaultValue;
}

void Prefs::SetInt(const std::string& key, int value) {
    S().values[key] = value;
    S().dirty = true;
}

int Prefs::GetInt(const std::string& key, int defaultValue) {
    auto it = S().values.find(key);
    if (it == S().values.end()) return defaultValue;
    if (auto* i = std::get_if<int>(&it->second)) return *i;
    return defaultValue;
}

void Prefs::SetFloat(const std::string& key, float value) {
    S().values[key] = value;
    S().dirty = true;
}

float Prefs::GetFloat(const std::string& key, float defaultValue) {
    auto it = S().values.find(key);
    if (it == S().values.end()) return defaultValue;
    if (auto* f = std::get_if<float>(&it->second)) return *f;
    return defaultValue;
}

bool Prefs::HasKey(const std::string& key) { return S().values.count(key) != 0; }

void Prefs::DeleteKey(const std::string& key) {
    if (S().values.erase(key)) S().dirty = true;
}

void Prefs::DeleteAll() {
    S().values.clear();
    S().dirty = true;
}

bool Prefs::Save() {
    PrefsState& s = S();
    if (s.path.empty()) return true;  // not bound to a file: memory only
    if (!s.dirty && std::filesystem::exists(s.path)) return true;
    std::error_code ec;
    std::filesystem::path target(s.path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    const std::string text = Serialise();
    const std::string tmp = s.path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        Log::Error("Prefs: cannot write " + tmp + ": " + std::strerror(errno));
        return false;
    }
    size_t half = text.size() / 2;
    bool ok = WriteAll(fd, text.data(), half);
    if (ok && s.midSaveHook) s.midSaveHook();
    ok = ok && WriteAll(fd, text.data() + half, text.size() - half);
    ok = ok && ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), s.path.c_str()) != 0) {
        if (ok) err = errno;
        ::unlink(tmp.c_str());
        Log::Error("Prefs: cannot save " + s.path + ": " + std::strerror(err));
        return false;
    }
    // Make the rename itself durable.
    std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    s.dirty = false;
    return true;
}

void Prefs::SetMidSaveHookForTesting(std::function<void()> hook) { S().midSaveHook = std::move(hook); }

}  // namespace gs
