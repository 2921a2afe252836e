#pragma once
// Bundles: archives of named assets, opened from a file at a byte offset.
//
// Ownership. An open bundle is owned by the platform (see
// GetAllLoadedBundles); callers keep a Handle<Bundle>. Unload() closes it:
// its handles read null at once, further loads through a pointer kept in the
// same frame fail with BundleError, and the object itself is freed at the
// next main-thread dispatcher drain (or by Shutdown). Assets loaded from a
// bundle belong to it: Unload(true) destroys them, Unload(false) hands them to
// DetachedAssets, and destroying one asset removes it from its bundle.
//
// Errors. Opening a missing, truncated or damaged file throws BundleError
// (asynchronous opens report the same message in the request). Loading a
// name the bundle does not have, or of another type, gives null. An asset
// whose stored data cannot be decoded throws BundleError naming the file and
// the asset. Every message starts with the file path.
//
// Threads. Everything here is main-thread only, except the work the
// process-wide bundle worker does for the *Async calls (parsing a file,
// decoding an asset); their results are applied on the main thread when the
// dispatcher is drained, and only then is the request done.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/bundle/assets.h"
#include "platform/bundle/bundle_error.h"
#include "platform/core/async_operation.h"
#include "platform/core/object.h"

namespace gs {

class Bundle;
class BundleFile;
struct BundleEntryView;
namespace detail {
struct DecodedAsset;
}

// The result of Bundle::LoadFromFileAsync.
class BundleOpenRequest final : public AsyncOperation {
public:
    explicit BundleOpenRequest(std::string path) : m_path(std::move(path)) {}
    // The opened bundle once done; null on failure or after it was unloaded.
    Bundle* GetBundle() const;
    // Empty on success; otherwise a message that starts with the file path.
    const std::string& GetError() const { return m_error; }
    const std::string& GetPath() const { return m_path; }

private:
    friend class Bundle;
    std::string m_path;
    Handle<Bundle> m_bundle;
    std::string m_error;
};

// The result of Bundle::LoadAssetAsync / LoadAssetWithSubAssetsAsync.
class AssetLoadRequest final : public AsyncOperation {
public:
    // The first loaded asset once done; null when the bundle has no such
    // asset of that type, on failure, or once that asset was destroyed.
    Asset* GetAsset() const;
    // All loaded assets that are still alive.
    std::vector<Asset*> GetAllAssets() const;
    // Empty on success (also when nothing matched); otherwise a message that
    // starts with the file path.
    const std::string& GetError() const { return m_error; }

private:
    friend class Bundle;
    std::vector<Handle<Asset>> m_assets;
    std::string m_error;
};

class Bundle final : public Object, private AssetOwner {
public:
    ~Bundle() override;

    // Opens the bundle that starts at byte `offset` of `path` (content
    // bundle files: 8; the catalogue "StreamingAssets": 0). Throws BundleError.
    static Bundle* LoadFromFile(const std::string& path, uint64_t offset = 0);
    // The same over bytes in memory; `label` stands for the file in messages.
    static Bundle* LoadFromMemory(std::vector<uint8_t> bytes, std::string label, uint64_t offset = 0);
    // Opens on the bundle worker; the request is done after the dispatcher
    // drain that follows the parse. Never throws for file problems.
    static std::shared_ptr<BundleOpenRequest> LoadFromFileAsync(const std::string& path, uint64_t offset = 0);

    // Every bundle that is open now, in opening order.
    static std::vector<Bundle*> GetAllLoadedBundles();
    static void UnloadAllBundles(bool unloadAllLoadedObjects);

    // Finishes the worker's queued jobs and joins it, unloads every open
    // bundle destroying its assets, frees the detached assets and the closed
    // bundles. Requests still in flight complete with an error. Everything
    // may be used again afterwards (the worker restarts on demand).
    static void Shutdown();

    const char* TypeName() const override { return "Bundle"; }

    // The file path (or label) and the byte offset the bundle was opened at.
    const std::string& GetPath() const { return m_path; }
    uint64_t GetOffset() const { return m_offset; }
    // The bundle's own name as stored in it (GetName() returns it as well).
    const std::string& GetBundleName() const { return GetName(); }
    bool IsStreamedSceneAssetBundle() const { return m_scene; }
    bool IsUnloaded() const { return m_unloaded; }

    // Full asset names, in index order. Empty after Unload.
    std::vector<std::string> GetAllAssetNames() const;
    // Names of the scene assets.
    std::vector<std::string> GetAllScenePaths() const;
    // By full asset name or file name alone, without regard to ASCII case.
    bool Contains(std::string_view name) const;
    // The bundle's parsed file: its index stays readable after Unload and
    // after the bundle object is gone, for as long as it is held.
    const std::shared_ptr<const BundleFile>& File() const { return m_file; }
    // The file in the project the asset `name` was packed from
    // ("assets/encodelua/lua/Game/X.lua"), or "" when it is not recorded,
    // the asset is absent or the bundle is unloaded.
    std::string SourcePathOf(std::string_view name) const;

    // Loads the asset called `name` (full asset path or file name alone, any
    // ASCII case) if it is of `type`. For Sprite, a texture's first sprite.
    // Repeated loads return the same object until it is destroyed.
    Asset* LoadAsset(std::string_view name, AssetType type = AssetType::Any);
    template <class T>
    T* LoadAsset(std::string_view name) {
        return static_cast<T*>(LoadAsset(name, T::kType));
    }
    // A copy of the bytes of the text asset `name` (names as for LoadAsset),
    // made without loading an asset object: what
    // LoadAsset<TextAsset>(name)->GetText() holds, and nothing is left
    // loaded. When that TextAsset is loaded already, its bytes are read, not
    // the file's (HandOverLoadedAssets may have given it new content), and it
    // stays loaded for whoever holds it. nullopt when the bundle has no such
    // asset or it is not a text. Throws BundleError naming the file, as
    // LoadAsset does, when the bundle is unloaded or the entry is damaged.
    // The script reader's path: a warm read costs a name lookup and a copy.
    std::optional<std::string> ReadText(std::string_view name);
    // The asset and its sub-objects: Any gives a texture and then its sprites,
    // Sprite gives all sprites of a texture, other types the asset alone.
    std::vector<Asset*> LoadAssetWithSubAssets(std::string_view name, AssetType type = AssetType::Any);
    // Every asset of `type` in index order; Sprite gives every sprite of every
    // texture, Any every asset followed by its sprites.
    std::vector<Asset*> LoadAllAssets(AssetType type = AssetType::Any);

    // Decodes on the bundle worker; done after a dispatcher drain. After
    // Unload the request fails (never throws).
    std::shared_ptr<AssetLoadRequest> LoadAssetAsync(std::string_view name, AssetType type = AssetType::Any);
    std::shared_ptr<AssetLoadRequest> LoadAssetWithSubAssetsAsync(std::string_view name,
                                                                  AssetType type = AssetType::Any);

    // Closes the bundle (see the top of this file). Calling it twice is harmless.
    void Unload(bool unloadAllLoadedObjects);

    // Assets loaded from this bundle and still alive.
    size_t GetLoadedAssetCount() const { return m_loaded.size(); }
    // Those assets, in no particular order (memory reports).
    std::vector<const Asset*> GetLoadedAssets() const {
        std::vector<const Asset*> out;
        out.reserve(m_loaded.size());
        for (const auto& entry : m_loaded) out.push_back(entry.second.get());
        return out;
    }

    // Hot reload: `fresh`, just opened from a new version of this bundle's
    // file, takes over every asset loaded from this bundle that it holds
    // under the same name and type. Each such asset (texture, sprite, font,
    // audio clip, text, prefab) is given the new content in place, so
    // whoever holds it sees the new content, and `fresh` owns it from then
    // on (its loads return it). Other assets stay with this bundle. Returns
    // the assets taken over.
    std::vector<Asset*> HandOverLoadedAssets(Bundle& fresh);

protected:
    // Destroying a bundle object closes it and keeps its assets alive
    // (Unload(false)).
    void DestroyNow() override;

private:
    using Decoded = detail::DecodedAsset;
    explicit Bundle(std::shared_ptr<const BundleFile> file);
    static Bundle* Register(std::unique_ptr<Bundle> bundle);
    void ReleaseAsset(Asset* asset) override;
    void CheckOpen(const char* operation) const;
    bool Matches(int entry, AssetType type) const;
    static bool Matches(const BundleEntryView& entry, AssetType type);
    // `known`: the entry, when the caller has read it already.
    Asset* Main(uint32_t entry, Decoded* decoded, const BundleEntryView* known = nullptr);
    Asset* SpriteOf(uint32_t entry, uint32_t index, Decoded* decoded);
    void Collect(uint32_t entry, AssetType type, bool withSubAssets, Decoded* decoded, std::vector<Asset*>& out);
    std::shared_ptr<AssetLoadRequest> LoadAsync(std::string_view name, AssetType type, bool withSubAssets);
    Asset* Adopt(uint64_t key, std::unique_ptr<Asset> asset);

    std::shared_ptr<const BundleFile> m_file;
    std::string m_path;
    uint64_t m_offset = 0;
    bool m_scene = false;
    bool m_unloaded = false;
    std::unordered_map<uint64_t, std::unique_ptr<Asset>> m_loaded;
};

// The owner of assets whose bundle was unloaded with Unload(false). They stay
// valid until UnloadUnused frees them (when nothing refers to them any more)
// or DestroyAll / Bundle::Shutdown.
class DetachedAssets {
public:
    static size_t Count();
    // Frees every detached asset that no Handle refers to (a sprite's
    // reference to its texture counts), repeating until nothing more is
    // freed. Returns how many were freed.
    static size_t UnloadUnused();
    // Frees every detached asset. Returns how many were freed.
    static size_t DestroyAll();

private:
    friend class Bundle;
    static void Adopt(std::unique_ptr<Asset> asset);
};

}  // namespace gs
