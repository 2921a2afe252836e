// gamepack build: project folder -> bundle folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "assets/asset_manager.h"
#include "gamepack/gamepack.h"
#include "luahost/luahost.h"
#include "platform/bundle/assets.h"
#include "platform/bundle/bundle_file.h"
#include "platform/bundle/bundle_writer.h"
#include "platform/bundle/decode.h"
#include "platform/scene/scene_data.h"

namespace gs::gamepack {

namespace fs = std::filesystem;
using bundle_format::EntryType;
using nlohmann::json;

namespace {

constexpr const char* kCatalogueFile = "StreamingAssets";
constexpr const char* kRelationFile = "AssetRelateData.txt";
constexpr const char* kSheetSuffix = ".sheet.json";
// Bounds the recursion of code that walks a parsed document, such as CollectReferences.
constexpr int kMaxJsonDepth = 256;
// Longest asset pattern in bundles.json; matching recurses per character.
constexpr size_t kMaxPatternLength = 1024;

// Errors in this file are raised through here, so a caller of Build has one exception type to
// handle for a bad project.
[[noreturn]] void Fail(const std::string& message) { throw GamepackError(message); }

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(path.string() + ": cannot read");
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) Fail(path.string() + ": cannot read");
    return bytes;
}

// Parses JSON and turns any failure into a GamepackError that names the file. The callback sees
// the depth during parsing, so a document nested too deeply is given up before it is fully built.
json ParseJsonFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    try {
        return json::parse(bytes.begin(), bytes.end(), [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxJsonDepth) throw std::length_error("nested deeper than 256 levels");
            return true;
        });
    } catch (const std::exception& e) {
        Fail(path.string() + ": invalid JSON: " + e.what());
    }
}

// A project file that some bundle packs.
struct AssetFile {
    std::string rel;        // path below assets/, as on disk
    // Points at the assetsDir variable inside Build, so an AssetFile must not outlive that call.
    const fs::path* root = nullptr;  // the assets folder
    // Full path (made on demand: most files of an incremental build are
    // never opened).
    fs::path path() const { return *root / rel; }
    std::string assetName;  // "assets/" + lower-case rel, transformed
    std::string objectName;
    EntryType type = EntryType::Text;
    std::vector<uint8_t> data;
    std::vector<BundleSpriteRecord> sprites;
    // Filled from prefabs and scenes by CollectReferences, or from the cache for an unchanged
    // file. Build resolves them to bundles once the whole project is known.
    std::vector<std::pair<std::string, std::string>> references;  // ($asset value, sprite or "")
    size_t bundle = 0;
    // Incremental builds: whether the content was read this time, whether it
    // differs from the last build's, and what the cache keeps of it.
    bool loaded = false;
    // Starts as true, so a file counts as changed until the comparison with the last build proves
    // otherwise.
    bool changed = true;
    PackCache::File stamp;
};

struct BundleSpec {
    std::string name;  // lower case
    std::vector<std::string> patterns;
    std::vector<std::string> declared;  // lower case
    // Filled by Build after matching, then sorted by asset name. The list refers to assets by
    // index because the asset vector may still grow while it is filled.
    std::vector<size_t> assets;         // indices into the asset list
    std::vector<std::string> depends;   // final, lower case
};

// The relation data lists asset names separated by "," before a "|" and
// the bundle name, one bundle per line: those characters cannot be part of
// a name.
void CheckAssetName(const AssetFile& a) {
    for (char c : a.assetName) {
        const char* what = c == '|' ? "\"|\"" : c == ',' ? "\",\"" : (c == '\n' || c == '\r') ? "a line break" : nullptr;
        if (what)
            Fail(a.path().string() + ": the asset name contains " + what +
                 ", which the relation data (AssetRelateData.txt) cannot hold; rename the file or its folder");
    }
}

// Chooses the entry type from the file's ending and derives both stored names.
// "ui/Main.prefab.json" loses ".json" and becomes "assets/ui/main.prefab"; "Game.lua" gains
// ".bytes" and becomes "assets/game.lua.bytes". The object name is taken from the stored name
// before it is lowered.
void Classify(AssetFile& a) {
    const std::string lower = AsciiLower(a.rel);
    std::string stored = a.rel;
    if (EndsWith(lower, ".lua")) {
        a.type = EntryType::Text;
        stored += ".bytes";
    } else if (EndsWith(lower, ".png") || EndsWith(lower, ".jpg") || EndsWith(lower, ".jpeg")) {
        a.type = EntryType::Texture;
    } else if (EndsWith(lower, ".prefab.json")) {
        a.type = EntryType::Prefab;
        stored.resize(stored.size() - 5);
    } else if (EndsWith(lower, ".scene.json")) {
        a.type = EntryType::Scene;
        stored.resize(stored.size() - 5);
    } else if (EndsWith(lower, ".wav") || EndsWith(lower, ".ogg") || EndsWith(lower, ".flac")) {
        a.type = EntryType::Audio;
    } else if (EndsWith(lower, ".ttf") || EndsWith(lower, ".otf") || EndsWith(lower, ".ttc")) {
        a.type = EntryType::Font;
    } else if (EndsWith(lower, ".shader")) {
        a.type = EntryType::Shader;
    } else {
        // Anything unrecognised is packed as text, and that includes a plain .json file that is
        // neither a prefab nor a scene.
        a.type = EntryType::Text;
    }
    a.assetName = "assets/" + AsciiLower(stored);
    a.objectName = DefaultObjectName(stored);
}

// Bundle names become file paths below OUT: keep them plain.
void CheckBundleName(const std::string& name, const std::string& where) {
    if (name.empty()) Fail(where + ": a bundle has an empty name");
    if (name.front() == '/' || name.back() == '/' || name.find("//") != std::string::npos)
        Fail(where + ": bundle name \"" + name + "\" is not a relative path");
    for (char c : name)
        if (c == '\\' || c == '\0' || c == ',' || c == '|' || c == '\n' || c == '\r' || static_cast<unsigned char>(c) < 0x20)
            Fail(where + ": bundle name \"" + name + "\" contains a character that is not allowed");
    std::stringstream parts(name);
    for (std::string seg; std::getline(parts, seg, '/');)
        if (seg == "." || seg == "..") Fail(where + ": bundle name \"" + name + "\" contains \".\" or \"..\"");
    // The output folder holds entries of these names itself. The name arrives in lower case from
    // ReadBundleList, so the comparison covers any capitalisation.
    if (name == "streamingassets" || name == AsciiLower(kRelationFile) || name == "resources")
        Fail(where + ": bundle name \"" + name + "\" is reserved");
}

void CheckPattern(const std::string& pattern, const std::string& where) {
    if (pattern.size() > kMaxPatternLength)
        Fail(where + ": pattern \"" + pattern.substr(0, 40) + "...\" is " + std::to_string(pattern.size()) +
             " characters long; the limit is " + std::to_string(kMaxPatternLength));
    if (pattern.empty() || pattern.front() == '/') Fail(where + ": pattern \"" + pattern + "\" must be relative to assets/");
    // Looks at whole path segments, so a name such as "a..b" is allowed while "a/../b" is refused.
    std::stringstream parts(pattern);
    for (std::string seg; std::getline(parts, seg, '/');)
        if (seg == "..") Fail(where + ": pattern \"" + pattern + "\" leaves assets/");
}

// Reads bundles.json and checks its shape, names and patterns. Whether the declared dependencies
// exist is checked later in Build, since a bundle may name one that is listed after it.
std::vector<BundleSpec> ReadBundleList(const fs::path& listPath) {
    if (!fs::exists(listPath)) Fail(listPath.string() + ": missing");
    if (fs::is_directory(listPath)) Fail(listPath.string() + ": is a folder; the bundle list must be a JSON file");
    json doc = ParseJsonFile(listPath, ReadAll(listPath));
    const std::string where = listPath.string();
    if (!doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_array())
        Fail(where + ": expected {\"bundles\": [...]}");
    for (const auto& item : doc.items())
        if (item.key() != "bundles")
            Fail(where + ": unknown key \"" + item.key() + "\" at the top level (known: bundles)");
    std::vector<BundleSpec> specs;
    std::set<std::string> names;
    for (size_t i = 0; i < doc["bundles"].size(); ++i) {
        const json& b = doc["bundles"][i];
        const std::string at = where + ": bundle " + std::to_string(i + 1);
        if (!b.is_object()) Fail(at + " is not an object");
        if (!b.contains("name") || !b["name"].is_string()) Fail(at + " has no \"name\"");
        // A misspelt key ("dependz") would otherwise be ignored silently.
        for (const auto& item : b.items())
            if (item.key() != "name" && item.key() != "assets" && item.key() != "depends")
                Fail(at + " (\"" + b["name"].get<std::string>() + "\"): unknown key \"" + item.key() +
                     "\" (known: name, assets, depends)");
        BundleSpec spec;
        // Names are lowered before the check for duplicates, so "UI" and "ui" count as the same
        // bundle.
        spec.name = AsciiLower(b["name"].get<std::string>());
        CheckBundleName(spec.name, where);
        if (!names.insert(spec.name).second) Fail(where + ": bundle \"" + spec.name + "\" is listed twice");
        if (!b.contains("assets") || !b["assets"].is_array()) Fail(where + ": bundle \"" + spec.name + "\" has no \"assets\" list");
        for (const json& p : b["assets"]) {
            if (!p.is_string()) Fail(where + ": bundle \"" + spec.name + "\": an asset pattern is not a string");
            spec.patterns.push_back(p.get<std::string>());
            CheckPattern(spec.patterns.back(), where + ": bundle \"" + spec.name + "\"");
        }
        if (b.contains("depends")) {
            if (!b["depends"].is_array()) Fail(where + ": bundle \"" + spec.name + "\": \"depends\" is not a list");
            for (const json& d : b["depends"]) {
                if (!d.is_string()) Fail(where + ": bundle \"" + spec.name + "\": a dependency is not a string");
                spec.declared.push_back(AsciiLower(d.get<std::string>()));
            }
        }
        specs.push_back(std::move(spec));
    }
    // A bundle file may not sit where another bundle needs a folder ("ui" and "ui/common").
    for (const std::string& a : names)
        for (const std::string& b : names)
            if (b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '/')
                Fail(where + ": bundle \"" + a + "\" would be both a file and the folder of bundle \"" + b + "\"");
    return specs;
}

// Every file below assets/ ("/"-separated, sorted); hidden entries skipped.
std::vector<std::string> ListProjectFiles(const fs::path& assetsDir) {
    if (!fs::is_directory(assetsDir)) Fail(assetsDir.string() + ": missing assets folder");
    std::vector<std::string> files;
    const std::string prefix = assetsDir.generic_string() + "/";
    std::error_code ec;
    fs::recursive_directory_iterator it(assetsDir, ec), end;
    if (ec) Fail(assetsDir.string() + ": cannot list: " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) Fail(assetsDir.string() + ": cannot list: " + ec.message());
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            // Without this the contents of a hidden folder such as ".git" would still be visited.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        // Regular files and links (a broken link is reported when it is read).
        // The iterator's paths start with assetsDir: cut it off rather than
        // resolve every path (fs::relative reads every link on the way).
        const std::string full = it->path().generic_string();
        files.push_back(full.compare(0, prefix.size(), prefix) == 0 ? full.substr(prefix.size())
                                                                     : fs::relative(it->path(), assetsDir).generic_string());
    }
    // Build and LoadContent search this list with binary search, and Build compares it with the
    // cached one, so the order is part of the result.
    std::sort(files.begin(), files.end());
    return files;
}

bool HasWildcard(const std::string& p) { return p.find_first_of("*?") != std::string::npos; }

// Reads the sprites cut from one image, whose size limits where a rectangle may lie. Names must be
// unique within the sheet because references pick a sprite by name.
std::vector<BundleSpriteRecord> ReadSpriteSheet(const fs::path& sheetPath, int width, int height) {
    json doc = ParseJsonFile(sheetPath, ReadAll(sheetPath));
    const std::string where = sheetPath.string();
    if (!doc.is_object() || !doc.contains("sprites") || !doc["sprites"].is_array())
        Fail(where + ": expected {\"sprites\": [...]}");
    std::vector<BundleSpriteRecord> sprites;
    std::set<std::string> names;
    for (const json& s : doc["sprites"]) {
        if (!s.is_object() || !s.contains("name") || !s["name"].is_string() || s["name"].get<std::string>().empty())
            Fail(where + ": a sprite has no name");
        const std::string name = s["name"].get<std::string>();
        if (!names.insert(name).second) Fail(where + ": sprite \"" + name + "\" is listed twice");
        auto number = [&](const char* key) -> long long {
            if (!s.contains(key) || !s[key].is_number_integer() || s[key].get<long long>() < 0)
                Fail(where + ": sprite \"" + name + "\": \"" + key + "\" must be a whole number >= 0");
            return s[key].get<long long>();
        };
        // x is compared with the width before width - x is used, so that difference cannot be
        // negative; y and the height work the same way. For width 100, x = 90 and w = 20, the test
        // is 20 > 10 and the sprite is refused.
        const long long x = number("x"), y = number("y"), w = number("w"), h = number("h");
        // Compared without adding, so that huge numbers cannot overflow.
        if (w == 0 || h == 0 || x > width || w > width - x || y > height || h > height - y)
            Fail(where + ": sprite \"" + name + "\" (" + std::to_string(x) + "," + std::to_string(y) + " " +
                 std::to_string(w) + "x" + std::to_string(h) + ") does not fit the " + std::to_string(width) + "x" +
                 std::to_string(height) + " image");
        // The centre of the sprite, used when the sheet gives no pivot.
        float px = 0.5f, py = 0.5f;
        if (s.contains("pivot")) {
            const json& p = s["pivot"];
            if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
                Fail(where + ": sprite \"" + name + "\": \"pivot\" must be [x, y]");
            px = p[0].get<float>();
            py = p[1].get<float>();
            if (!std::isfinite(px) || !std::isfinite(py))
                Fail(where + ": sprite \"" + name + "\": \"pivot\" " + p.dump() + " is not a pair of finite numbers");
        }
        // The sheet measures y from the top of the image; bundles from the bottom.
        sprites.push_back({name, static_cast<float>(x), static_cast<float>(height - y - h), static_cast<float>(w),
                           static_cast<float>(h), px, py});
    }
    if (sprites.empty()) Fail(where + ": no sprites");
    return sprites;
}

// Gathers every "$asset" in the document, at any level, with the sprite named beside it. A
// "sprite" that is absent or not a string leaves the second part empty, and Build then checks the
// asset alone.
void CollectReferences(const json& node, AssetFile& a) {
    if (node.is_object()) {
        if (auto it = node.find("$asset"); it != node.end()) {
            if (!it->is_string()) Fail(a.path().string() + ": \"$asset\" must be a string");
            std::string sprite;
            if (auto s = node.find("sprite"); s != node.end() && s->is_string()) sprite = s->get<std::string>();
            a.references.emplace_back(it->get<std::string>(), sprite);
        }
        // Goes on into the values of an object that is itself a reference, so nested references
        // are found too.
        for (const auto& item : node.items()) CollectReferences(item.value(), a);
    } else if (node.is_array()) {
        for (const json& item : node) CollectReferences(item, a);
    }
}

// Compiles a script without running it, so a syntax error stops the build
// with the file and line instead of failing when the game requires it.
void CheckLuaSyntax(const AssetFile& a) {
    lua_State* L = luaL_newstate();
    if (!L) Fail(a.path().string() + ": cannot create a Lua state to check the script");
    // Built by appending (GCC's -O3 restrict check misreads "@" + a temporary).
    std::string chunk = "@";
    chunk += a.path().string();
    const int rc = luaL_loadbuffer(L, reinterpret_cast<const char*>(a.data.data()), a.data.size(), chunk.c_str());
    // The text belongs to the Lua state, so it is copied before lua_close frees it.
    std::string message = rc == 0 ? std::string() : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot compile");
    lua_close(L);
    if (rc != 0) Fail(message);  // "<file>:<line>: <what>"
}

// Reads one file and checks that its content fits its type, so a bad asset stops the build here.
// For audio, fonts and shaders the decoded result is dropped; the bytes as they are on disk are
// what gets packed.
void LoadContent(AssetFile& a, const fs::path& assetsDir, const std::vector<std::string>& files) {
    a.data = ReadAll(a.path());
    if (EndsWith(AsciiLower(a.rel), ".lua")) CheckLuaSyntax(a);
    std::string error;
    switch (a.type) {
        case EntryType::Texture: {
            int w = 0, h = 0;
            if (!ImageSize(a.data, w, h, error)) Fail(a.path().string() + ": " + error);
            // The sheet's name is the full image name plus the suffix, for example
            // "ui/icons.png.sheet.json" for "ui/icons.png". An image without one gets a single
            // sprite that covers it all.
            const std::string sheet = a.rel + kSheetSuffix;
            if (std::binary_search(files.begin(), files.end(), sheet))
                a.sprites = ReadSpriteSheet(assetsDir / sheet, w, h);
            else
                a.sprites = {{std::string(DefaultObjectName(a.rel)), 0, 0, static_cast<float>(w), static_cast<float>(h), 0.5f, 0.5f}};
            break;
        }
        case EntryType::Audio: {
            DecodedAudio audio;
            if (!DecodeAudio(a.data, audio, error)) Fail(a.path().string() + ": " + error);
            break;
        }
        case EntryType::Font: {
            DecodedFont font;
            if (!DecodeFont(a.data, font, error)) Fail(a.path().string() + ": " + error);
            break;
        }
        case EntryType::Shader: {
            DecodedShader shader;
            if (!DecodeShader(a.data, shader, error)) Fail(a.path().string() + ": " + error);
            break;
        }
        case EntryType::Prefab:
        case EntryType::Scene: {
            const json doc = ParseJsonFile(a.path(), a.data);
            // Checked against the format and the component types the runner
            // knows, so a misspelt type or field fails here, not as a
            // warning while the game runs.
            try {
                scene::ValidateDocument(doc, a.type == EntryType::Prefab, a.path().string());
            } catch (const scene::SceneDataError& e) {
                Fail(e.what());
            }
            // Runs after validation, so references are collected just from documents that passed
            // it.
            CollectReferences(doc, a);
            break;
        }
        default:
            break;
    }
}

// Depth-first search for a cycle; returns "a -> b -> a" or "".
std::string FindCycle(const std::vector<BundleSpec>& specs) {
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < specs.size(); ++i) index[specs[i].name] = i;
    std::vector<int> state(specs.size(), 0);  // 0 new, 1 on the path, 2 done
    std::vector<size_t> path;
    std::string cycle;
    std::function<bool(size_t)> visit = [&](size_t i) {
        state[i] = 1;
        path.push_back(i);
        for (const std::string& d : specs[i].depends) {
            size_t j = index.at(d);
            // State 1 means the bundle is on the current path, so reaching it again closes a loop.
            // A finished bundle, state 2, is skipped: two bundles sharing a dependency is not a
            // cycle.
            if (state[j] == 1) {
                auto from = std::find(path.begin(), path.end(), j);
                for (auto it = from; it != path.end(); ++it) cycle += specs[*it].name + " -> ";
                cycle += specs[j].name;
                return true;
            }
            if (state[j] == 0 && visit(j)) return true;
        }
        path.pop_back();
        state[i] = 2;
        return false;
    };
    for (size_t i = 0; i < specs.size(); ++i)
        if (state[i] == 0 && visit(i)) return cycle;
    return {};
}

// Guards an existing folder from being replaced. It must be empty or hold both index files that a
// build writes.
bool LooksLikeOutput(const fs::path& out) {
    if (fs::is_empty(out)) return true;
    return fs::is_regular_file(out / kCatalogueFile) && fs::is_regular_file(out / kRelationFile);
}

// True when `inner` is `outer` or lies below it (both absolute and normal).
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin(), o = outer.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

fs::path Normal(const fs::path& p) {
    // weakly_canonical resolves links in the part that exists and accepts a missing rest, which is
    // needed for an output folder that has yet to be made.
    fs::path n = fs::weakly_canonical(fs::absolute(p)).lexically_normal();
    // A path that ends in a separator has no file name. Dropping the separator gives TempFolder a
    // name to build on and makes parent_path return the real parent.
    if (!n.has_filename() && n.has_parent_path()) n = n.parent_path();
    return n;
}

// Owns a new folder beside the output until Release. If the build throws before the swap, the
// destructor removes the half-written result.
class TempFolder {
public:
    explicit TempFolder(const fs::path& out) {
        std::random_device rd;
        // Built by appending (GCC's -O3 restrict check misreads "." + a temporary).
        std::string name = ".";
        name += out.filename().string();
        name += ".gamepack-";
        name += std::to_string(::getpid());
        name += '-';
        name += std::to_string(rd());
        // Placed in the output's own parent so that the final step can be a rename and not a copy.
        m_path = out.parent_path() / name;
        std::error_code ec;
        // create_directories returns false when the folder already exists, so a leftover of the
        // same name is refused and not written into.
        if (!fs::create_directories(m_path, ec) || ec) Fail(m_path.string() + ": cannot create: " + ec.message());
    }
    ~TempFolder() {
        if (!m_path.empty()) {
            std::error_code ec;
            fs::remove_all(m_path, ec);
        }
    }
    const fs::path& Path() const { return m_path; }
    // Called once the folder has been renamed into place. With an empty path the destructor has
    // nothing to remove.
    void Release() { m_path.clear(); }

private:
    fs::path m_path;
};

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Forces buffered data out before the stream is tested, so that a full disk is reported here
    // and not lost in the destructor.
    out.flush();
    if (!out) Fail(path.string() + ": cannot write");
}

void Warn(BuildSummary& summary, const BuildOptions& options, const std::string& message) {
    summary.warnings.push_back(message);
    if (options.log) *options.log << "warning: " << message << "\n";
}

// Size and modification time; false when the file cannot be examined.
bool StatFile(const fs::path& path, uint64_t& size, int64_t& mtime) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    size = static_cast<uint64_t>(st.st_size);
    // Nanoseconds since the epoch, so two saves within one second can still be told apart where
    // the file system records that.
    mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

int64_t SheetStamp(const fs::path& path) {
    uint64_t size = 0;
    int64_t mtime = 0;
    if (!StatFile(path, size, mtime)) return -1;
    // Folds size and time into one number. Clearing the sign bit keeps it apart from -1, which
    // stands for no sheet.
    return static_cast<int64_t>((size * 1000003u) ^ static_cast<uint64_t>(mtime)) & INT64_MAX;
}

// Lets an incremental build see that a file was saved again with the same bytes, in which case its
// bundle need not be rewritten.
uint64_t ContentHash(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (uint8_t c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return hash ^ bytes.size();
}

// Writes `file` beside `target` and renames it over `target`: a reader that
// has the old file mapped keeps reading the old bytes.
void ReplaceFile(const fs::path& target, const std::function<void(const fs::path&)>& write) {
    fs::create_directories(target.parent_path());
    const fs::path temp = target.string() + ".gamepack-" + std::to_string(::getpid());
    try {
        write(temp);
    } catch (...) {
        std::error_code ec;
        fs::remove(temp, ec);
        throw;
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        Fail(target.string() + ": cannot replace: " + ec.message());
    }
}

}  // namespace

// Turns a project into a bundle folder: read the list, match files, check and load them, resolve
// dependencies, then write. With a cache from an earlier build of the same output it rewrites just
// what differs; otherwise it builds a whole folder aside and swaps it in. Bad input is reported by
// an exception, before any bundle is written.
BuildSummary Build(const fs::path& projectArg, const fs::path& outArg, const BuildOptions& options) {
    BuildSummary summary;
    // The component types that prefabs and scenes are checked against.
    RegisterLuaHostComponents();
    RegisterAssetComponents();
    // Both paths are normalised first, because IsWithin below compares components and would be
    // misled by "..", links or relative paths.
    const fs::path project = Normal(projectArg);
    const fs::path out = Normal(outArg);
    const fs::path assetsDir = project / "assets";

    // Where OUT may go: never over the project, never inside assets/, and an
    // existing OUT only when it is empty or an earlier bundle folder.
    if (IsWithin(project, out)) Fail(out.string() + ": the output folder would replace the project folder");
    if (IsWithin(out, assetsDir)) Fail(out.string() + ": the output folder lies inside the project's assets folder");
    if (fs::exists(out)) {
        if (!fs::is_directory(out)) Fail(out.string() + ": exists and is not a folder");
        if (!LooksLikeOutput(out))
            Fail(out.string() + ": exists and is not a bundle folder (no " + kCatalogueFile + " and " + kRelationFile +
                 "); refusing to replace it");
    }

    PackCache* cache = options.cache.get();
    // The cache describes one output folder. For another path, or when the folder is gone, its
    // records do not apply and a full build follows.
    const bool incremental = cache && !cache->out.empty() && cache->out == out && fs::is_directory(out);
    std::set<std::string> touched;
    bool listTouched = false;
    for (const std::string& t : options.touched) {
        if (t.compare(0, 7, "assets/") == 0)
            touched.insert(t.substr(7));
        else
            listTouched = true;  // bundles.json, or anything outside assets/
    }
    // The bundle list: read and checked, or, told that it did not change,
    // the last build's reading of it.
    const bool sameList = incremental && options.onlyTouched && !listTouched && cache->parsedList;
    std::vector<BundleSpec> specs;
    std::string listText;
    if (sameList) {
        // The cast must name exactly the type that is stored through parsedList below. The specs
        // are copied, because this build goes on to fill in their assets and dependencies.
        specs = *std::static_pointer_cast<const std::vector<BundleSpec>>(cache->parsedList);
        listText = cache->listText;
    } else {
        specs = ReadBundleList(project / "bundles.json");
        const std::vector<uint8_t> listBytes = ReadAll(project / "bundles.json");
        listText.assign(listBytes.begin(), listBytes.end());
    }
    // Taken before assets and depends are filled in. A later build starts from this copy, and
    // stale indices in it would point into an asset list that no longer exists.
    auto parsedList = std::make_shared<const std::vector<BundleSpec>>(specs);
    // Told of every change: the last build's file list with the touched
    // files added or taken away, and nothing else examined. A touched folder
    // (made, moved, removed) has the folder listed again in full.
    std::vector<std::string> files;
    bool listed = false;
    if (incremental && options.onlyTouched && !listTouched && !cache->fileList.empty()) {
        files = cache->fileList;
        listed = true;
        for (const std::string& rel : touched) {
            // Inserting at the lower bound keeps the list sorted, which the later searches and the
            // comparison with the cached list rely on.
            auto at = std::lower_bound(files.begin(), files.end(), rel);
            const bool known = at != files.end() && *at == rel;
            std::error_code ec;
            if (fs::is_regular_file(assetsDir / rel, ec)) {
                if (!known) files.insert(at, rel);
            } else if (known) {
                files.erase(at);
            } else {
                // The path is neither a file now nor one from the last build, so it may be a
                // folder. The partly updated list is then thrown away and the project is listed
                // afresh.
                listed = false;
                break;
            }
        }
    }
    if (!listed) files = ListProjectFiles(assetsDir);
    // `files` is sorted: membership by binary search.
    auto IsListed = [&files](const std::string& rel) { return std::binary_search(files.begin(), files.end(), rel); };

    // Match files to bundles. An incremental build over the same bundle
    // list and the same files takes the last build's matches.
    std::vector<std::vector<std::string>> matched(specs.size());
    std::vector<std::string> matchWarnings;
    // Matches depend on the list text and the set of file names, not on file contents. An edit
    // inside a file therefore keeps them; adding or removing a file forces a new match.
    const bool reuse =
        incremental && cache->listText == listText && cache->fileList == files && cache->matched.size() == specs.size();
    if (reuse) {
        matched = cache->matched;
        matchWarnings = cache->matchWarnings;
    } else {
        std::vector<bool> sheet(files.size());
        for (size_t f = 0; f < files.size(); ++f) sheet[f] = EndsWith(AsciiLower(files[f]), kSheetSuffix);
        std::unordered_map<std::string, size_t> owner;  // rel -> bundle
        for (size_t b = 0; b < specs.size(); ++b) {
            for (const std::string& pattern : specs[b].patterns) {
                size_t count = 0;
                for (size_t f = 0; f < files.size(); ++f) {
                    const std::string& rel = files[f];
                    if (sheet[f] || !GlobMatch(pattern, rel)) continue;
                    // Counted before the owner check, so a pattern whose files were all taken by
                    // an earlier pattern of the same bundle is not reported as matching nothing.
                    ++count;
                    if (auto it = owner.find(rel); it != owner.end()) {
                        if (it->second != b)
                            Fail((assetsDir / rel).string() + ": matched by bundle \"" + specs[it->second].name +
                                 "\" and by bundle \"" + specs[b].name + "\"");
                        continue;  // two patterns of one bundle
                    }
                    owner[rel] = b;
                    matched[b].push_back(rel);
                }
                if (count == 0) {
                    // A pattern without wildcards names one file, so its absence is an error. A
                    // wildcard that finds nothing is a warning.
                    if (!HasWildcard(pattern))
                        Fail((assetsDir / pattern).string() + ": missing (listed by bundle \"" + specs[b].name + "\")");
                    matchWarnings.push_back("bundle \"" + specs[b].name + "\": pattern \"" + pattern + "\" matches no file");
                }
            }
        }
    }
    for (const std::string& w : matchWarnings) Warn(summary, options, w);
    std::vector<AssetFile> assets;
    for (size_t b = 0; b < specs.size(); ++b) {
        for (const std::string& rel : matched[b]) {
            AssetFile a;
            a.rel = rel;
            a.root = &assetsDir;
            a.bundle = b;
            // Names from the cache are used when the matches are reused, because they were checked
            // together then.
            const PackCache::File* known = nullptr;
            if (reuse)
                if (auto c = cache->files.find(rel); c != cache->files.end()) known = &c->second;
            if (known) {  // classified and checked by the last build
                a.type = static_cast<EntryType>(known->type);
                a.assetName = known->assetName;
                a.objectName = known->objectName;
            } else {
                Classify(a);
                CheckAssetName(a);
            }
            specs[b].assets.push_back(assets.size());
            assets.push_back(std::move(a));
        }
    }
    std::vector<std::string> sheetWarnings;
    if (reuse) {
        sheetWarnings = cache->sheetWarnings;
    } else {
        for (const std::string& rel : files)
            if (EndsWith(AsciiLower(rel), kSheetSuffix) &&
                !IsListed(rel.substr(0, rel.size() - std::string_view(kSheetSuffix).size())))
                sheetWarnings.push_back((assetsDir / rel).string() + ": sprite sheet without its image; ignored");
    }
    for (const std::string& w : sheetWarnings) Warn(summary, options, w);

    // Asset names are unique across the build; file names within a bundle.
    // (The same list over the same files was checked by the last build.)
    std::unordered_map<std::string, size_t> byName;
    auto indexNames = [&](bool check) {
        byName.reserve(assets.size());
        for (size_t i = 0; i < assets.size(); ++i) {
            // With check set, a second file of the same stored name is an error. "A.png" and
            // "a.png" both become "assets/a.png", for example. Without it the call just builds the
            // index.
            auto [it, fresh] = byName.emplace(assets[i].assetName, i);
            if (!fresh && check)
                Fail(assets[i].path().string() + " and " + assets[it->second].path().string() +
                     " would both be stored as " + assets[i].assetName);
        }
    };
    if (!reuse) indexNames(true);
    for (BundleSpec& spec : specs) {
        // A fixed order makes the output independent of how the patterns were written. The cached
        // name lists are compared element by element further down, so they need it too.
        std::sort(spec.assets.begin(), spec.assets.end(),
                  [&](size_t x, size_t y) { return assets[x].assetName < assets[y].assetName; });
        if (spec.assets.empty()) Warn(summary, options, "bundle \"" + spec.name + "\" holds no assets");
        if (reuse) continue;
        std::unordered_map<std::string, size_t> fileNames;
        bool scenes = false, others = false;
        for (size_t i : spec.assets) {
            // Uniqueness here concerns the last path component: "a/icon.png" and "b/icon.png" may
            // not share a bundle, though they may sit in two different ones.
            auto [it, fresh] = fileNames.emplace(std::string(FileNameOf(assets[i].assetName)), i);
            if (!fresh)
                Fail("bundle \"" + spec.name + "\": " + assets[it->second].path().string() + " and " +
                     assets[i].path().string() + " have the same file name");
            (assets[i].type == EntryType::Scene ? scenes : others) = true;
        }
        if (scenes && others)
            Fail("bundle \"" + spec.name + "\": scenes and other assets cannot share a bundle");
    }

    // A script among the game's modules whose name, in any capitalisation,
    // holds none of the markers is never looked up there by require.
    std::vector<std::string> markerWarnings;
    if (reuse) {
        markerWarnings = cache->markerWarnings;
    } else {
        for (const AssetFile& a : assets) {
            const std::string lower = AsciiLower(a.rel);
            const std::string_view prefix = "encodelua/lua/";
            if (lower.compare(0, prefix.size(), prefix) != 0 || !EndsWith(lower, ".lua")) continue;
            // Removes the prefix of 14 characters and the ".lua" ending but keeps the capitals, so
            // that the warning shows the name as a script would write it.
            // "EncodeLua/Lua/ui/Panel.lua" gives "ui/Panel".
            const std::string module = a.rel.substr(prefix.size(), a.rel.size() - prefix.size() - 4);
            const std::string m = AsciiLower(module);
            if (m.find("update") == std::string::npos && m.find("game") == std::string::npos &&
                m.find("message") == std::string::npos)
                markerWarnings.push_back(
                    a.path().string() + ": require('" + module +
                    "') never finds this script: a name that contains none of Update, Game, message is looked "
                    "up under encodelua/luabase/");
        }
    }
    for (const std::string& w : markerWarnings) Warn(summary, options, w);

    // Read and check every file (progress per bundle). An incremental build
    // reads only files whose size or time moved, or that it was told of.
    for (size_t b = 0; b < specs.size(); ++b) {
        bool announced = false;
        for (size_t i : specs[b].assets) {
            AssetFile& a = assets[i];
            const std::string sheet = a.rel + kSheetSuffix;
            const PackCache::File* before = nullptr;
            if (incremental)
                if (auto c = cache->files.find(a.rel); c != cache->files.end()) before = &c->second;
            // A change to the sheet counts as a change to its image, because the sprites are
            // stored with the image.
            const bool told = touched.count(a.rel) || touched.count(sheet);
            PackCache::File stamp;
            if (before && !told && options.onlyTouched) {
                // Copying the old record makes the comparison below succeed, so the file is
                // neither examined nor opened.
                stamp = *before;  // not examined: the caller says it did not change
            } else {
                StatFile(a.path(), stamp.size, stamp.mtime);
                stamp.sheetStamp = IsListed(sheet) ? SheetStamp(assetsDir / sheet) : -1;
            }
            if (before && before->size == stamp.size && before->mtime == stamp.mtime &&
                before->sheetStamp == stamp.sheetStamp && !told) {
                a.stamp = *before;
                // References and sprites are still needed to work out dependencies and to write
                // the entry, although the file itself stays closed.
                a.references = before->references;
                a.sprites = before->sprites;
                a.changed = false;
                continue;
            }
            if (options.log && !announced)
                *options.log << "[" << (b + 1) << "/" << specs.size() << "] packing " << specs[b].name << "\n";
            announced = true;
            LoadContent(a, assetsDir, files);
            a.loaded = true;
            stamp.hash = ContentHash(a.data);
            stamp.type = static_cast<int>(a.type);
            stamp.assetName = a.assetName;
            stamp.objectName = a.objectName;
            stamp.references = a.references;
            stamp.sprites = a.sprites;
            // A file whose time moved but whose bytes are the same counts as unchanged. Its new
            // stamp is kept all the same, so the next build can skip reading it.
            a.changed = !before || before->hash != stamp.hash || before->sheetStamp != stamp.sheetStamp;
            a.stamp = std::move(stamp);
        }
    }

    // Dependencies: declared, then those of asset references.
    if (byName.empty())
        for (const AssetFile& a : assets)
            if (!a.references.empty()) {
                // On reuse the index was not built above. It is needed once some asset holds a
                // reference, and the names were already checked, so this call leaves the check
                // out.
                indexNames(false);
                break;
            }
    std::unordered_map<std::string, size_t> specIndex;
    for (size_t i = 0; i < specs.size(); ++i) specIndex[specs[i].name] = i;
    for (BundleSpec& spec : specs) {
        auto add = [&](const std::string& dep) {
            // Keeps the first occurrence, so declared dependencies come first in their written
            // order, followed by those found through references.
            if (std::find(spec.depends.begin(), spec.depends.end(), dep) == spec.depends.end()) spec.depends.push_back(dep);
        };
        for (const std::string& d : spec.declared) {
            if (!specIndex.count(d)) Fail("bundle \"" + spec.name + "\" depends on unknown bundle \"" + d + "\"");
            if (d == spec.name) Fail("dependency cycle: " + spec.name + " -> " + spec.name);
            add(d);
        }
        for (size_t i : spec.assets) {
            for (const auto& reference : assets[i].references) {
                const std::string& ref = reference.first;
                const std::string& sprite = reference.second;
                // By project path in any case; also by stored name ("x.prefab", "y.lua.bytes").
                const std::string key = "assets/" + AsciiLower(ref);
                size_t target = SIZE_MAX;
                for (const std::string& candidate :
                     {key, key + ".bytes", EndsWith(key, ".json") ? key.substr(0, key.size() - 5) : key}) {
                    // Candidates are tried in order and the first hit wins. "Scripts/Main.lua"
                    // misses as "assets/scripts/main.lua" and is found with ".bytes" added;
                    // "ui/Main.prefab.json" is found once ".json" is cut off.
                    auto n = byName.find(candidate);
                    if (n == byName.end()) continue;
                    const AssetFile& hit = assets[n->second];
                    // "x.prefab.json" stored as "x.prefab": a plain "x.prefab" ref is fine, but
                    // "y.lua" must not resolve to an unrelated "y.lua.bytes" text file.
                    if (candidate == key + ".bytes" && !EndsWith(AsciiLower(hit.rel), ".lua")) continue;
                    target = n->second;
                    break;
                }
                if (target == SIZE_MAX)
                    Fail(assets[i].path().string() + ": references \"" + ref + "\", which is in no bundle");
                if (!sprite.empty()) {
                    const auto& sprites = assets[target].sprites;
                    if (std::none_of(sprites.begin(), sprites.end(), [&](const auto& s) { return s.name == sprite; }))
                        Fail(assets[i].path().string() + ": references sprite \"" + sprite + "\" of \"" + ref +
                             "\", which has no such sprite");
                }
                // A reference within the same bundle adds no dependency; it would otherwise show
                // up as a cycle of one.
                if (assets[target].bundle != specIndex[spec.name]) add(specs[assets[target].bundle].name);
            }
        }
    }
    // Checked once all specs have their final dependencies, since a loop may exist through
    // references alone.
    if (std::string cycle = FindCycle(specs); !cycle.empty()) Fail("dependency cycle: " + cycle);

    std::string relation;
    std::vector<BundleManifest::BundleInfo> catalogue;
    for (const BundleSpec& spec : specs) {
        std::string line;
        for (size_t i : spec.assets) line += (line.empty() ? "" : ",") + assets[i].assetName;
        // One line reads like "assets/a.png,assets/b.png|ui". A bundle without assets gets no line
        // here but is still listed in the catalogue.
        if (!line.empty()) relation += (relation.empty() ? "" : "\n") + line + "|" + spec.name;
        catalogue.push_back({spec.name, spec.depends});
        summary.assets += spec.assets.size();
    }
    const std::string manifest = BundleManifest(catalogue).ToJson().dump(1);
    auto writeBundle = [&](const BundleSpec& spec, const fs::path& file) {
        // Dependencies are not handed to the writer; they go into the catalogue. A change in
        // dependencies alone therefore does not require the bundle file to be rewritten.
        BundleWriter writer(spec.name);
        bool scenes = false;
        for (size_t i : spec.assets) {
            AssetFile& a = assets[i];
            scenes = scenes || a.type == EntryType::Scene;
            // An incremental build may rewrite a bundle because of one asset. The others in it
            // were not opened earlier, so their bytes are read now.
            if (!a.loaded) a.data = ReadAll(a.path());
            // Moves the bytes out, which is fine because an asset belongs to one bundle and a
            // bundle is written at most once per build.
            writer.AddAsset(a.assetName, a.type, std::move(a.data), a.sprites, a.objectName, "assets/" + a.rel);
        }
        writer.SetSceneBundle(scenes);
        fs::create_directories(file.parent_path());
        try {
            writer.WriteFile(file.string(), true);
        } catch (const std::exception& e) {
            Fail(e.what());
        }
    };
    auto writeCatalogue = [&](const fs::path& file) {
        BundleWriter cat(kCatalogueFile);
        cat.AddAsset("AssetBundleManifest", EntryType::Manifest, std::vector<uint8_t>(manifest.begin(), manifest.end()));
        try {
            cat.WriteFile(file.string(), false);
        } catch (const std::exception& e) {
            Fail(e.what());
        }
    };
    // What the cache will say once this build has succeeded.
    PackCache next;
    next.out = out;
    next.relation = relation;
    next.manifest = manifest;
    next.listText = listText;
    next.parsedList = std::move(parsedList);
    // The list and the matches are moved away here, so IsListed must not be called after this
    // line.
    next.fileList = std::move(files);
    next.matched = std::move(matched);
    next.matchWarnings = std::move(matchWarnings);
    next.sheetWarnings = std::move(sheetWarnings);
    next.markerWarnings = std::move(markerWarnings);
    next.files.reserve(assets.size());
    for (const BundleSpec& spec : specs) {
        std::vector<std::string>& names = next.bundles[spec.name];
        names.reserve(spec.assets.size());
        for (size_t i : spec.assets) {
            names.push_back(assets[i].assetName);
            next.files.emplace(assets[i].rel, std::move(assets[i].stamp));
            if (assets[i].changed) summary.changedAssets.emplace_back(assets[i].assetName, spec.name);
        }
    }
    summary.bundles = specs.size();

    if (incremental) {
        for (const BundleSpec& spec : specs) {
            auto before = cache->bundles.find(spec.name);
            // Told of every change, a bundle file is not looked at unless it
            // is to be written.
            bool dirty = before == cache->bundles.end() || before->second != next.bundles[spec.name] ||
                         (!options.onlyTouched && !fs::is_regular_file(out / spec.name));
            for (size_t i : spec.assets) dirty = dirty || assets[i].changed;
            if (!dirty) continue;
            // Bundles are replaced one at a time, and each target switches from the old file to
            // the new one by a single rename.
            ReplaceFile(out / spec.name, [&](const fs::path& temp) { writeBundle(spec, temp); });
            summary.written.push_back(spec.name);
        }
        for (const auto& [name, names] : cache->bundles) {
            // Bundles that are no longer in the list have their files deleted. Errors are ignored,
            // so a file that is already gone does not stop the build.
            if (next.bundles.count(name)) continue;
            std::error_code ec;
            fs::remove(out / name, ec);
            summary.removed.push_back(name);
        }
        // Comparing the finished text avoids touching the file when nothing that it records has
        // changed.
        if (manifest != cache->manifest)
            ReplaceFile(out / kCatalogueFile, writeCatalogue);
        if (relation != cache->relation)
            ReplaceFile(out / kRelationFile, [&](const fs::path& temp) { WriteText(temp, relation); });
        summary.catalogueChanged = manifest != cache->manifest || relation != cache->relation;
        *cache = std::move(next);
        return summary;
    }

    // Write everything into a temporary folder beside OUT.
    fs::create_directories(out.parent_path());
    TempFolder temp(out);
    for (const BundleSpec& spec : specs) {
        writeBundle(spec, temp.Path() / spec.name);
        summary.written.push_back(spec.name);
    }
    writeCatalogue(temp.Path() / kCatalogueFile);
    WriteText(temp.Path() / kRelationFile, relation);
    PackResources(project / "resources", temp.Path() / "Resources");

    // Swap into place.
    std::error_code ec;
    fs::path backup;
    if (fs::exists(out)) {
        // Derived from the unique temporary name, so it lies in the same folder and the old output
        // can be moved by a rename as well.
        backup = temp.Path().string() + ".old";
        fs::rename(out, backup, ec);
        if (ec) Fail(out.string() + ": cannot move the old output aside: " + ec.message());
    }
    fs::rename(temp.Path(), out, ec);
    if (ec) {
        std::error_code restore;
        // Puts the old output back if the new one cannot be moved in. Its own error is kept in a
        // separate variable so that the first cause is the one reported.
        if (!backup.empty()) fs::rename(backup, out, restore);
        Fail(out.string() + ": cannot move the new output into place: " + ec.message());
    }
    temp.Release();
    // The new output is in place by now, so failing to delete the old copy does not fail the
    // build.
    if (!backup.empty()) fs::remove_all(backup, ec);
    summary.catalogueChanged = true;
    // Updated at the very end, so a build that throws leaves the records of the last successful
    // one in force.
    if (cache) *cache = std::move(next);
    return summary;
}

std::string PrefabFormatReference() {
    // The reference is drawn from the registered component types, so they must be registered
    // first, as Build does before it validates documents.
    RegisterLuaHostComponents();
    RegisterAssetComponents();
    return scene::ComponentReference();
}

void WritePrefabFormatReference(const fs::path& file) {
    const std::vector<uint8_t> bytes = ReadAll(file);
    std::string text(bytes.begin(), bytes.end());
    const size_t begin = text.find(kReferenceBegin);
    const size_t end = text.find(kReferenceEnd);
    // An end marker that stands before the begin marker is refused, since the length of the
    // replaced part could not be worked out.
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        Fail(file.string() + ": no reference markers (" + kReferenceBegin + " ... " + kReferenceEnd + ")");
    const size_t from = begin + std::string_view(kReferenceBegin).size();
    // Replaces what lies between the markers and keeps both of them, so the command can be run
    // again on its own result without the text growing.
    text.replace(from, end - from, "\n\n" + PrefabFormatReference());
    WriteText(file, text);
}

}  // namespace gs::gamepack
