/*
 * Loads text and textures from a single resource bundle and caches them by lower-case path. Each
 * Load goes through OpenFile, which follows the current engine's file path, opens the bundle on
 * first use and drops everything when the path changes. One static Store holds the open file, the
 * cache and the flags, with no locking. UnloadAll returns that store to its initial state, and a
 * shutdown hook calls it.
 */
#include "platform/bundle/resources.h"

#include <filesystem>
#include <memory>
#include <unordered_map>

#include "platform/bundle/bundle_file.h"
#include "platform/bundle/decode.h"
#include "platform/core/engine.h"

namespace gs {

namespace {

struct Store {
    std::string path;  // the file `file` was read from
    std::shared_ptr<const BundleFile> file;
    // Remembered so that later loads skip the file system check, until the path changes or
    // UnloadAll runs.
    bool missing = false;  // the package has no resource file
    // Handles rather than raw pointers, so an object destroyed elsewhere reads as null and is
    // loaded again.
    std::unordered_map<std::string, Handle<Asset>> loaded;
    bool hooked = false;
};

Store& S() {
    static Store s;
    return s;
}

const BundleFile* OpenFile() {
    Store& s = S();
    const std::string path = Resources::FilePath();
    if (s.path != path) {
        Resources::UnloadAll();
        // Set after UnloadAll, which clears the path.
        s.path = path;
    }
    if (!s.file && !s.missing) {
        std::error_code ec;
        if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
            s.missing = true;
            return nullptr;
        }
        // If this throws, `missing` stays false and the next load tries again.
        s.file = BundleFile::Open(path, 0);
    }
    if (!s.hooked && Engine::Current()) {
        s.hooked = true;
        Engine::AddShutdownHook([] { Resources::UnloadAll(); });
    }
    return s.file.get();
}

bool Fits(bundle_format::EntryType stored, AssetType wanted) {
    using E = bundle_format::EntryType;
    switch (wanted) {
        // Any means the two kinds Load can build, not every stored type.
        case AssetType::Any: return stored == E::Text || stored == E::Texture;
        case AssetType::TextAsset: return stored == E::Text;
        case AssetType::Texture2D: return stored == E::Texture;
        default: return false;
    }
}

}  // namespace

std::string Resources::FilePath() {
    Engine* e = Engine::Current();
    if (!e) return {};
    if (!e->config().resourcesPath.empty()) return e->config().resourcesPath;
    if (e->config().streamingAssetsPath.empty()) return {};
    return e->config().streamingAssetsPath + "/Resources";
}

Asset* Resources::Load(std::string_view path, AssetType type) {
    const BundleFile* file = OpenFile();
    if (!file) return nullptr;
    const std::string key = AsciiLower(path);
    int index = file->Find(key);
    if (index < 0) return nullptr;
    const BundleEntryView entry = file->Entry(static_cast<uint32_t>(index));
    if (AsciiLower(entry.name) != key || !Fits(entry.type, type)) return nullptr;  // whole paths only

    Store& s = S();
    // Indexing adds an empty handle for a new key; its null Get leads on to the load below.
    if (Asset* cached = s.loaded[key].Get()) return cached;
    Asset* asset = nullptr;
    std::span<const uint8_t> bytes = file->Data(entry);
    if (entry.type == bundle_format::EntryType::Text) {
        asset = new TextAsset(s.file, bytes);
    } else {
        DecodedImage image;
        std::string error;
        // Decoding comes before the texture is created, so a failure leaves no object behind.
        if (!DecodeImage(bytes, image, error))
            throw BundleError(file->Path(), "resource " + std::string(entry.name) + ": " + error);
        asset = new Texture2D(image.width, image.height, std::move(image.rgba));
    }
    asset->SetName(std::string(entry.objectName));
    s.loaded[key] = asset;
    return asset;
}

void Resources::UnloadAll() {
    Store& s = S();
    // Objects that scripts or scenes already destroyed give null here and are skipped.
    for (auto& [key, handle] : s.loaded)
        if (Asset* a = handle.Get()) Object::DestroyImmediate(a);
    s.loaded.clear();
    s.file.reset();
    s.path.clear();
    s.missing = false;
    s.hooked = false;
}

}  // namespace gs
