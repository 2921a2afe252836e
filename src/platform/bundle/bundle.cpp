/*
 * Opens bundle files, turns their entries into assets and keeps track of who owns them. A load
 * finds the entry by name, checks its type and ends in Main or SpriteOf, which return the object
 * already loaded or make one and adopt it. Asynchronous calls open or decode on BundleWorker and
 * post a completion that does the rest, so the registry and asset maps are not touched by the
 * worker. Unload frees the assets or passes them to DetachedAssets, then parks the bundle until a
 * dispatcher task frees it. Shutdown raises a generation number that makes older completions end
 * in an error.
 */
#include "platform/bundle/bundle.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>

#include "platform/bundle/bundle_file.h"
#include "platform/bundle/bundle_worker.h"
#include "platform/bundle/decode.h"
#include "platform/core/dispatcher.h"

namespace gs {

using namespace bundle_format;

namespace detail {
// What the worker produces for an entry; applied on the main thread.
struct DecodedAsset {
    // At most one of these is set, chosen by the entry's type. A text entry leaves them all empty,
    // because its bytes are used in place.
    std::optional<DecodedImage> image;
    std::optional<DecodedAudio> audio;
    std::optional<DecodedFont> font;
    std::optional<DecodedShader> shader;
    std::optional<nlohmann::json> json;
};
}  // namespace detail

namespace {

constexpr int kMaxJsonDepth = 256;

struct Registry {
    std::vector<std::unique_ptr<Bundle>> open;
    std::vector<std::unique_ptr<Bundle>> closed;  // unloaded, freed at the next drain
    // True while a task that empties `closed` is queued, so unloading ten bundles in a row posts
    // one task and not ten.
    bool sweepPosted = false;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Bumped by Shutdown; completions of older requests are refused.
std::atomic<uint64_t> g_generation{0};

// The entry index fills the upper 32 bits. A sub of 0 is the main asset and sprite i has sub i +
// 1, so Key(3, 2) is the second sprite of entry 3.
uint64_t Key(uint32_t entry, uint32_t sub) { return (static_cast<uint64_t>(entry) << 32) | sub; }

nlohmann::json ParseJson(std::span<const uint8_t> bytes) {
    return nlohmann::json::parse(bytes.begin(), bytes.end(),
                                 [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                                     // A callback depth of 256 passes and 257 throws. The
                                     // exception leaves the parser and DecodeEntry reports it as
                                     // invalid JSON. Returning true keeps the parsed value.
                                     if (depth > kMaxJsonDepth)
                                         throw std::length_error("JSON is nested deeper than 256 levels");
                                     return true;
                                 });
}

// Either thread. Throws BundleError naming the file and the asset.
void DecodeEntry(const BundleFile& file, uint32_t index, detail::DecodedAsset& out) {
    const BundleEntryView entry = file.Entry(index);
    std::span<const uint8_t> data = file.Data(entry);
    std::string error;
    // A case that succeeds returns from inside the switch; one that fails breaks out to the throw
    // at the end. A new entry type has to follow the same pattern.
    switch (entry.type) {
        case EntryType::Text:
            return;
        case EntryType::Texture: {
            DecodedImage image;
            if (!DecodeImage(data, image, error)) break;
            out.image = std::move(image);
            return;
        }
        case EntryType::Audio: {
            DecodedAudio audio;
            if (!DecodeAudio(data, audio, error)) break;
            out.audio = std::move(audio);
            return;
        }
        case EntryType::Font: {
            DecodedFont font;
            if (!DecodeFont(data, font, error)) break;
            out.font = std::move(font);
            return;
        }
        case EntryType::Shader: {
            DecodedShader shader;
            if (!DecodeShader(data, shader, error)) break;
            out.shader = std::move(shader);
            return;
        }
        case EntryType::Prefab:
        case EntryType::Scene:
        case EntryType::Manifest:
            // Caught here so that the parser's message can be joined with the file and asset name
            // below.
            try {
                out.json = ParseJson(data);
                return;
            } catch (const std::exception& e) {
                error = std::string("invalid JSON: ") + e.what();
            }
            break;
    }
    throw BundleError(file.Path(), "asset " + std::string(entry.name) + ": " + error);
}

struct DetachedOwner final : AssetOwner {
    // Keyed by address, because assets from different bundles can carry the same m_ownerKey.
    std::unordered_map<Asset*, std::unique_ptr<Asset>> assets;
    void ReleaseAsset(Asset* asset) override {
        auto it = assets.find(asset);
        // Erasing the entry destroys the asset through its unique_ptr; one that is not in the map
        // is deleted directly, so the call frees it either way.
        if (it != assets.end())
            assets.erase(it);
        else
            delete asset;
    }
};

DetachedOwner& TheDetached() {
    static DetachedOwner owner;
    return owner;
}

}  // namespace

// ---------------------------------------------------------------- requests

Bundle* BundleOpenRequest::GetBundle() const { return m_bundle.Get(); }

// Null if nothing was loaded, and also if the first asset has been destroyed since the load
// finished.
Asset* AssetLoadRequest::GetAsset() const { return m_assets.empty() ? nullptr : m_assets.front().Get(); }

std::vector<Asset*> AssetLoadRequest::GetAllAssets() const {
    std::vector<Asset*> out;
    // Assets destroyed since the load are left out, so the result can be shorter than what was
    // loaded.
    for (const Handle<Asset>& h : m_assets)
        if (Asset* a = h.Get()) out.push_back(a);
    return out;
}

// ---------------------------------------------------------------- opening

Bundle::Bundle(std::shared_ptr<const BundleFile> file)
    : m_file(std::move(file)), m_path(m_file->Path()), m_offset(m_file->Offset()), m_scene(m_file->IsSceneBundle()) {
    // The path copied in the initialiser list outlives m_file, which Unload releases, so CheckOpen
    // can still name the file in its message.
    SetName(m_file->Name());
}

Bundle::~Bundle() {
    // The map frees the assets after this body has run; clearing the owner first means none of
    // them still points at a bundle that is being destroyed.
    for (auto& [key, asset] : m_loaded) asset->m_owner = nullptr;
}

Bundle* Bundle::Register(std::unique_ptr<Bundle> bundle) {
    // Read before the move, which leaves `bundle` null. The registry is the owner from here on,
    // and callers get a plain pointer.
    Bundle* raw = bundle.get();
    TheRegistry().open.push_back(std::move(bundle));
    return raw;
}

Bundle* Bundle::LoadFromFile(const std::string& path, uint64_t offset) {
    // If opening throws, nothing has been registered and the exception goes to the caller.
    return Register(std::unique_ptr<Bundle>(new Bundle(BundleFile::Open(path, offset))));
}

Bundle* Bundle::LoadFromMemory(std::vector<uint8_t> bytes, std::string label, uint64_t offset) {
    return Register(
        std::unique_ptr<Bundle>(new Bundle(BundleFile::FromMemory(std::move(bytes), std::move(label), offset))));
}

std::shared_ptr<BundleOpenRequest> Bundle::LoadFromFileAsync(const std::string& path, uint64_t offset) {
    auto request = std::make_shared<BundleOpenRequest>(path);
    // Read before the work is submitted, so a Shutdown at any later moment is noticed by the
    // completion.
    const uint64_t generation = g_generation.load();
    request->BeginWork();
    // The path is captured by value, because the caller's string may be gone when the worker runs.
    // Holding the request keeps it alive until the completion has run.
    BundleWorker::Submit([request, path, offset, generation] {
        std::shared_ptr<const BundleFile> file;
        std::string error;
        try {
            file = BundleFile::Open(path, offset);
        } catch (const std::exception& e) {
            // The error travels to the completion as text and ends up in the request, not as an
            // exception on the worker.
            error = e.what();
        }
        request->PostCompletion([request, file, error, generation] {
            // Checked before the file: a request made at generation 0 that completes at 1 is
            // refused even if the open succeeded, since registering it would bring a bundle back
            // after Shutdown.
            if (generation != g_generation.load()) {
                request->m_error = request->m_path + ": the bundle system was shut down before the open finished";
            } else if (file) {
                request->m_bundle = Register(std::unique_ptr<Bundle>(new Bundle(file)));
            } else {
                request->m_error = error;
            }
        });
    });
    return request;
}

std::vector<Bundle*> Bundle::GetAllLoadedBundles() {
    std::vector<Bundle*> out;
    for (auto& b : TheRegistry().open) out.push_back(b.get());
    return out;
}

void Bundle::UnloadAllBundles(bool unloadAllLoadedObjects) {
    // Walks a copied list, because Unload takes the bundle out of `open`. The object itself moves
    // to `closed`, so the pointer outlives that step.
    for (Bundle* b : GetAllLoadedBundles()) b->Unload(unloadAllLoadedObjects);
}

void Bundle::Shutdown() {
    // The order matters. The worker stops first, then the new generation refuses completions still
    // queued. Bundles go next, followed by assets detached by earlier unloads, and clearing
    // `closed` frees the bundle objects now without waiting for the posted task.
    BundleWorker::Shutdown();
    g_generation.fetch_add(1);
    UnloadAllBundles(true);
    DetachedAssets::DestroyAll();
    TheRegistry().closed.clear();
    BundleFile::ForgetParsedFiles();
}

// ---------------------------------------------------------------- queries

void Bundle::CheckOpen(const char* operation) const {
    // m_file is null after Unload, so a method that reads it must call this or test m_unloaded
    // first.
    if (m_unloaded) throw BundleError(m_path, std::string(operation) + ": the bundle " + GetName() + " has been unloaded");
}

std::vector<std::string> Bundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    // The queries answer with an empty result on an unloaded bundle, where the synchronous loads
    // throw.
    if (m_unloaded) return names;
    names.reserve(m_file->EntryCount());
    for (uint32_t i = 0; i < m_file->EntryCount(); ++i) names.emplace_back(m_file->Entry(i).name);
    return names;
}

std::vector<std::string> Bundle::GetAllScenePaths() const {
    std::vector<std::string> names;
    if (m_unloaded) return names;
    for (uint32_t i = 0; i < m_file->EntryCount(); ++i)
        if (const BundleEntryView e = m_file->Entry(i); e.type == EntryType::Scene) names.emplace_back(e.name);
    return names;
}

// The flag is tested first because m_file is null once the bundle is unloaded.
bool Bundle::Contains(std::string_view name) const { return !m_unloaded && m_file->Find(name) >= 0; }

std::string Bundle::SourcePathOf(std::string_view name) const {
    if (m_unloaded) return {};
    int i = m_file->Find(name);
    return i < 0 ? std::string() : std::string(m_file->Entry(static_cast<uint32_t>(i)).sourcePath);
}

bool Bundle::Matches(int index, AssetType type) const {
    return Matches(m_file->Entry(static_cast<uint32_t>(index)), type);
}

bool Bundle::Matches(const BundleEntryView& e, AssetType type) {
    switch (type) {
        case AssetType::Any: return true;
        case AssetType::TextAsset: return e.type == EntryType::Text;
        case AssetType::Texture2D: return e.type == EntryType::Texture;
        // A texture without sprite records does not match, so a Sprite load can count on sprite 0
        // being there. An entry with sprites matches Texture2D as well.
        case AssetType::Sprite: return e.type == EntryType::Texture && e.spriteCount > 0;
        case AssetType::AudioClip: return e.type == EntryType::Audio;
        case AssetType::Prefab: return e.type == EntryType::Prefab;
        case AssetType::Scene: return e.type == EntryType::Scene;
        case AssetType::Manifest: return e.type == EntryType::Manifest;
        case AssetType::Font: return e.type == EntryType::Font;
        case AssetType::Shader: return e.type == EntryType::Shader;
    }
    return false;
}

// ---------------------------------------------------------------- loading

Asset* Bundle::Adopt(uint64_t key, std::unique_ptr<Asset> asset) {
    asset->m_owner = this;
    // Also rewrites the key when an asset comes from another bundle, where its entry may have had
    // a different index.
    asset->m_ownerKey = key;
    Asset* raw = asset.get();
    // The key must be free: emplace does not replace an existing entry, and the returned pointer
    // would then refer to a freed object. Main, SpriteOf and HandOverLoadedAssets check this
    // beforehand.
    m_loaded.emplace(key, std::move(asset));
    return raw;
}

void Bundle::ReleaseAsset(Asset* asset) {
    auto it = m_loaded.find(asset->m_ownerKey);
    // The pointer is compared as well as the key, so a different object stored under that key is
    // left alone.
    if (it != m_loaded.end() && it->second.get() == asset)
        m_loaded.erase(it);
    else
        delete asset;
}

Asset* Bundle::Main(uint32_t index, Decoded* decoded, const BundleEntryView* known) {
    const uint64_t key = Key(index, 0);
    // Repeated loads give the same object until it is released. If another load made the asset
    // while a worker was decoding, that result is dropped here and the existing object wins.
    if (auto it = m_loaded.find(key); it != m_loaded.end()) return it->second.get();
    const BundleEntryView entry = known ? *known : m_file->Entry(index);
    Decoded local;
    // Synchronous loads arrive without a decoded result and do the decoding here, on the calling
    // thread.
    if (!decoded && entry.type != EntryType::Text) {
        DecodeEntry(*m_file, index, local);
        decoded = &local;
    }
    auto fail = [&](const std::string& what) {
        return BundleError(m_path, "asset " + std::string(entry.name) + ": " + what);
    };
    std::unique_ptr<Asset> asset;
    switch (entry.type) {
        case EntryType::Text:
            // The asset holds m_file as its keeper, so the bytes it views remain valid after
            // Unload drops the bundle's own reference.
            asset = std::make_unique<TextAsset>(m_file, m_file->Data(entry));
            break;
        case EntryType::Texture: {
            // The decoder's result is checked here, where it is used: a
            // texture is built only from a whole image of a sane size.
            if (!decoded->image) throw fail("the image was not decoded");
            DecodedImage& image = *decoded->image;
            if (image.width <= 0 || image.height <= 0 || image.width > kMaxImageSide || image.height > kMaxImageSide ||
                image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
                throw fail("the decoded image (" + std::to_string(image.width) + "x" + std::to_string(image.height) +
                           ", " + std::to_string(image.rgba.size()) + " bytes) is not whole");
            for (uint32_t i = 0; i < entry.spriteCount; ++i) {
                const BundleSpriteRecord s = m_file->Sprite(entry.spriteFirst + i);
                // Sprite records can be compared with the image once its size is known. In an
                // image 128 wide, x 78 with width 50 just fits, while x 100 with width 50 reaches
                // 150 and fails the load.
                if (s.x + s.width > static_cast<float>(image.width) || s.y + s.height > static_cast<float>(image.height))
                    throw fail("sprite " + s.name + " lies outside the " + std::to_string(image.width) + "x" +
                               std::to_string(image.height) + " image");
            }
            asset = std::make_unique<Texture2D>(image.width, image.height, std::move(image.rgba));
            break;
        }
        case EntryType::Audio: {
            if (!decoded->audio) throw fail("the audio was not decoded");
            DecodedAudio& audio = *decoded->audio;
            // The AudioClip constructor has the same conditions, but its exception would not name
            // the file and the asset.
            if (audio.channels <= 0 || audio.frequency <= 0 ||
                audio.samples.size() % static_cast<size_t>(audio.channels) != 0)
                throw fail("the decoded audio (" + std::to_string(audio.channels) + " channels, " +
                           std::to_string(audio.frequency) + " Hz, " + std::to_string(audio.samples.size()) +
                           " samples) is not whole");
            asset = std::make_unique<AudioClip>(audio.channels, audio.frequency, std::move(audio.samples));
            break;
        }
        case EntryType::Prefab:
            if (!decoded->json) throw fail("the prefab was not decoded");
            asset = std::make_unique<PrefabAsset>(std::move(*decoded->json));
            break;
        case EntryType::Scene:
            if (!decoded->json) throw fail("the scene was not decoded");
            asset = std::make_unique<SceneAsset>(std::move(*decoded->json));
            break;
        case EntryType::Manifest:
            if (!decoded->json) throw fail("the catalogue was not decoded");
            try {
                asset = BundleManifest::FromJson(*decoded->json);
            } catch (const std::invalid_argument& e) {
                // Turned into a BundleError so that the message names the file and the asset.
                throw fail(e.what());
            }
            break;
        case EntryType::Font: {
            auto font = std::make_unique<Font>(m_file, m_file->Data(entry));
            font->m_familyName = std::move(decoded->font->familyName);
            font->m_styleName = std::move(decoded->font->styleName);
            asset = std::move(font);
            break;
        }
        case EntryType::Shader:
            if (!decoded->shader) throw fail("the shader was not decoded");
            asset = std::make_unique<ShaderAsset>(std::move(decoded->shader->name), std::move(decoded->shader->fragment));
            break;
    }
    asset->SetName(std::string(entry.objectName));
    // Adopting comes last, so a load that throws earlier leaves m_loaded without this entry and
    // can be tried again.
    return Adopt(key, std::move(asset));
}

Asset* Bundle::SpriteOf(uint32_t index, uint32_t sub, Decoded* decoded) {
    // Loads the texture first, even when the sprite exists, because a sprite whose texture was
    // destroyed is attached to the new one below. The entry must be a texture for this cast to
    // hold.
    auto* texture = static_cast<Texture2D*>(Main(index, decoded));
    const uint64_t key = Key(index, sub + 1);
    if (auto it = m_loaded.find(key); it != m_loaded.end()) {
        auto* sprite = static_cast<Sprite*>(it->second.get());
        if (!sprite->GetTexture()) sprite->SetTexture(texture);  // the texture was destroyed and loaded again
        return sprite;
    }
    const BundleEntryView entry = m_file->Entry(index);
    const BundleSpriteRecord r = m_file->Sprite(entry.spriteFirst + sub);
    auto sprite = std::make_unique<Sprite>(r.name, Handle<Texture2D>(texture), SpriteRect{r.x, r.y, r.width, r.height},
                                           r.pivotX, r.pivotY);
    return Adopt(key, std::move(sprite));
}

std::vector<Asset*> Bundle::HandOverLoadedAssets(Bundle& fresh) {
    std::vector<Asset*> taken;
    // Moves loaded objects into `fresh` with their content replaced, so pointers and handles to
    // them stay valid. Objects without a usable counterpart stay here; the result lists those that
    // moved.
    if (m_unloaded || fresh.m_unloaded || &fresh == this) return taken;
    // Main assets first: sprites of a texture refer to it.
    std::vector<uint64_t> keys;
    for (const auto& [key, asset] : m_loaded) keys.push_back(key);
    // The pair puts sub 0 ahead of the rest: Key(5, 0) comes before Key(2, 1), although its number
    // is larger.
    std::sort(keys.begin(), keys.end(), [](uint64_t a, uint64_t b) {
        return std::make_pair((a & 0xffffffffu) != 0, a) < std::make_pair((b & 0xffffffffu) != 0, b);
    });
    for (uint64_t key : keys) {
        // Keys were copied out beforehand because this loop erases from m_loaded as it goes.
        auto it = m_loaded.find(key);
        if (it == m_loaded.end()) continue;
        const auto entry = static_cast<uint32_t>(key >> 32);
        const auto sub = static_cast<uint32_t>(key & 0xffffffffu);
        const BundleEntry& before = m_file->Entries()[entry];
        // Matched by name, as the same asset can have another index in the new file.
        const int found = fresh.m_file->Find(before.name);
        if (found < 0) continue;
        const auto index = static_cast<uint32_t>(found);
        const BundleEntry& after = fresh.m_file->Entries()[index];
        // The casts below rely on equal types, and so does ReadText when it treats a loaded text
        // entry as a TextAsset.
        if (after.type != before.type) continue;
        Asset* old = it->second.get();
        uint64_t freshKey = 0;
        try {
            if (sub == 0) {
                freshKey = Key(index, 0);
                // `fresh` has already handed out its own object for this entry, so the old one is
                // not moved over it.
                if (fresh.m_loaded.count(freshKey)) continue;
                // Made just to supply the new content. It is released again below, which frees the
                // key for the old object.
                Asset* made = fresh.Main(index, nullptr);
                switch (before.type) {
                    case EntryType::Text:
                        static_cast<TextAsset*>(old)->ReplaceContent(*static_cast<TextAsset*>(made));
                        break;
                    case EntryType::Texture:
                        static_cast<Texture2D*>(old)->ReplaceContent(*static_cast<Texture2D*>(made));
                        break;
                    case EntryType::Audio:
                        static_cast<AudioClip*>(old)->ReplaceContent(*static_cast<AudioClip*>(made));
                        break;
                    case EntryType::Font:
                        static_cast<Font*>(old)->ReplaceContent(*static_cast<Font*>(made));
                        break;
                    case EntryType::Prefab:
                        static_cast<PrefabAsset*>(old)->ReplaceContent(*static_cast<PrefabAsset*>(made));
                        break;
                    default:
                        // Shaders register by name, catalogues are not reloaded this way.
                        fresh.ReleaseAsset(made);
                        // Goes on with the next key of the outer loop, so the old object stays
                        // with this bundle.
                        continue;
                }
                old->SetName(made->GetName());
                fresh.ReleaseAsset(made);
            } else {
                // The - 1 undoes the + 1 that SpriteOf puts into the key.
                const std::string& name = m_file->Sprites()[before.spriteFirst + sub - 1].name;
                // The sprite count stands for "not found", since valid positions end one below it.
                // With duplicate names the last one is taken.
                uint32_t match = after.spriteCount;
                for (uint32_t i = 0; i < after.spriteCount; ++i)
                    if (fresh.m_file->Sprites()[after.spriteFirst + i].name == name) match = i;
                if (match == after.spriteCount) continue;
                freshKey = Key(index, match + 1);
                if (fresh.m_loaded.count(freshKey)) continue;
                // Main assets went first, so if the texture was moved across, SpriteOf finds that
                // same object and the old sprite keeps pointing at it.
                Asset* made = fresh.SpriteOf(index, match, nullptr);
                static_cast<Sprite*>(old)->ReplaceContent(*static_cast<Sprite*>(made));
                fresh.ReleaseAsset(made);
            }
        } catch (const std::exception&) {
            continue;  // the new version cannot be decoded: the old asset stays as it was
        }
        // Taken out of the map before the erase, which would otherwise destroy the object that is
        // being handed over.
        std::unique_ptr<Asset> moved = std::move(it->second);
        m_loaded.erase(it);
        fresh.Adopt(freshKey, std::move(moved));
        taken.push_back(old);
    }
    return taken;
}

void Bundle::Collect(uint32_t index, AssetType type, bool withSubAssets, Decoded* decoded, std::vector<Asset*>& out) {
    const uint32_t sprites = m_file->Entry(index).spriteCount;
    // For a texture with 3 sprites, type Sprite gives 3 with sub-assets and 1 without, Any with
    // sub-assets gives the texture and then the 3 sprites, and Texture2D gives the texture alone.
    if (type == AssetType::Sprite) {
        const uint32_t n = withSubAssets ? sprites : std::min<uint32_t>(sprites, 1);
        // The first call may move the pixels out of `decoded` into the texture; later calls find
        // that texture in m_loaded and do not need them again.
        for (uint32_t i = 0; i < n; ++i) out.push_back(SpriteOf(index, i, decoded));
        return;
    }
    out.push_back(Main(index, decoded));
    if (type == AssetType::Any && withSubAssets)
        for (uint32_t i = 0; i < sprites; ++i) out.push_back(SpriteOf(index, i, decoded));
}

Asset* Bundle::LoadAsset(std::string_view name, AssetType type) {
    CheckOpen("LoadAsset");
    const int index = m_file->Find(name);
    // An unknown name or a type that does not fit gives null. An unloaded bundle or an entry that
    // cannot be decoded throws.
    if (index < 0) return nullptr;
    const BundleEntryView entry = m_file->Entry(static_cast<uint32_t>(index));
    if (!Matches(entry, type)) return nullptr;
    if (type == AssetType::Sprite) return SpriteOf(static_cast<uint32_t>(index), 0, nullptr);
    return Main(static_cast<uint32_t>(index), nullptr, &entry);
}

std::optional<std::string> Bundle::ReadText(std::string_view name) {
    std::optional<std::string> out;
    if (m_unloaded) [[unlikely]]
        CheckOpen("ReadText");
    const int index = m_file->Find(name);
    if (index < 0) return out;
    const BundleEntryView entry = m_file->Entry(static_cast<uint32_t>(index));
    if (entry.type != EntryType::Text) return out;
    std::span<const uint8_t> bytes = m_file->Data(entry);
    // A TextAsset that is already loaded supplies the bytes; otherwise they come from the file,
    // and no asset is created.
    if (!m_loaded.empty()) {
        // The main asset of a text entry is always a TextAsset (hand-over
        // keeps types), so the cast holds.
        if (auto it = m_loaded.find(Key(static_cast<uint32_t>(index), 0)); it != m_loaded.end())
            bytes = static_cast<const TextAsset*>(it->second.get())->GetBytes();
    }
    // Copies the bytes, so the result does not depend on the bundle staying open. Passing the
    // length keeps embedded zero bytes.
    out.emplace(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return out;
}

std::vector<Asset*> Bundle::LoadAssetWithSubAssets(std::string_view name, AssetType type) {
    CheckOpen("LoadAssetWithSubAssets");
    std::vector<Asset*> out;
    const int index = m_file->Find(name);
    // The index is tested first because Matches casts it to unsigned, and -1 would become a huge
    // entry number.
    if (index >= 0 && Matches(index, type)) Collect(static_cast<uint32_t>(index), type, true, nullptr, out);
    return out;
}

std::vector<Asset*> Bundle::LoadAllAssets(AssetType type) {
    CheckOpen("LoadAllAssets");
    std::vector<Asset*> out;
    const size_t count = m_file->EntryCount();
    // Runs in file order. If an entry fails, the exception ends the loop, but assets made before
    // it remain loaded in the bundle.
    for (size_t i = 0; i < count; ++i)
        if (Matches(static_cast<int>(i), type)) Collect(static_cast<uint32_t>(i), type, true, nullptr, out);
    return out;
}

std::shared_ptr<AssetLoadRequest> Bundle::LoadAssetAsync(std::string_view name, AssetType type) {
    return LoadAsync(name, type, false);
}

std::shared_ptr<AssetLoadRequest> Bundle::LoadAssetWithSubAssetsAsync(std::string_view name, AssetType type) {
    return LoadAsync(name, type, true);
}

std::shared_ptr<AssetLoadRequest> Bundle::LoadAsync(std::string_view name, AssetType type, bool withSubAssets) {
    auto request = std::make_shared<AssetLoadRequest>();
    if (m_unloaded) {
        std::string message = m_path + ": LoadAssetAsync: the bundle " + GetName() + " has been unloaded";
        // An unloaded bundle is reported through the request, not thrown, and in a completion just
        // like other load errors.
        request->PostCompletion([request, message] { request->m_error = message; });
        return request;
    }
    const int found = m_file->Find(name);
    if (found < 0 || !Matches(found, type)) {
        request->PostCompletion();  // done at the next drain, with no asset
        return request;
    }
    const auto index = static_cast<uint32_t>(found);
    const uint64_t generation = g_generation.load();
    // Runs on the main thread once the entry is decoded (or needs no decoding).
    auto finish = [request, self = Handle<Bundle>(this), path = m_path, index, type, withSubAssets, generation](
                      const std::shared_ptr<Decoded>& decoded, const std::string& error) {
        // Tested before the bundle handle, so a load caught by Shutdown reports the shutdown and
        // not an unloaded bundle.
        if (generation != g_generation.load()) {
            request->m_error = path + ": the bundle system was shut down before the load finished";
            return;
        }
        if (!error.empty()) {
            request->m_error = error;
            return;
        }
        // Goes through a handle, because the bundle may have been unloaded and freed while the
        // worker was decoding.
        Bundle* bundle = self.Get();
        if (!bundle || bundle->m_unloaded) {
            request->m_error = path + ": the bundle was unloaded before the load finished";
            return;
        }
        try {
            // Collected into a local list first, so a failure halfway leaves the request with an
            // error and no assets.
            std::vector<Asset*> out;
            bundle->Collect(index, type, withSubAssets, decoded.get(), out);
            for (Asset* a : out) request->m_assets.emplace_back(a);
        } catch (const std::exception& e) {
            request->m_error = e.what();
        }
    };
    // Text and entries already loaded skip the worker, since Main has nothing to decode for them.
    const bool decodes =
        m_file->Entry(index).type != EntryType::Text && m_loaded.find(Key(index, 0)) == m_loaded.end();
    if (!decodes) {
        // Posted instead of run here, so the caller gets its request before it completes. If the
        // loaded asset is destroyed in between, Main decodes the entry again in the completion.
        request->PostCompletion([finish] { finish(nullptr, {}); });
        return request;
    }
    request->BeginWork();
    // Captures the shared file and not the bundle, so the bytes stay valid for the worker even if
    // the bundle is unloaded meanwhile.
    BundleWorker::Submit([request, file = m_file, index, finish] {
        auto decoded = std::make_shared<Decoded>();
        std::string error;
        try {
            DecodeEntry(*file, index, *decoded);
        } catch (const std::exception& e) {
            error = e.what();
            // Drops a partly filled result; finish looks at the error first and does not need it.
            decoded.reset();
        }
        request->PostCompletion([finish, decoded, error] { finish(decoded, error); });
    });
    return request;
}

// ---------------------------------------------------------------- closing

void Bundle::Unload(bool unloadAllLoadedObjects) {
    // A second call does nothing, even with a different argument.
    if (m_unloaded) return;
    m_unloaded = true;
    // Moved to a local map so that m_loaded is already empty when asset destructors run below.
    auto loaded = std::move(m_loaded);
    m_loaded.clear();
    for (auto& [key, asset] : loaded) {
        asset->m_owner = nullptr;
        // The move leaves a null pointer in the local map, so the clear below frees just the
        // assets that were not detached.
        if (!unloadAllLoadedObjects) DetachedAssets::Adopt(std::move(asset));
    }
    {
        DestroyCause cause("by its bundle's release");
        loaded.clear();  // frees what was not detached
    }
    m_file.reset();  // unmaps, unless detached text assets still view it
    ReleaseCell();   // handles read null from now on

    Registry& reg = TheRegistry();
    auto it = std::find_if(reg.open.begin(), reg.open.end(), [this](const auto& b) { return b.get() == this; });
    if (it == reg.open.end()) return;
    // Parked, not destroyed, because this method is still running on the object; erasing it from
    // `open` directly would delete it here.
    reg.closed.push_back(std::move(*it));
    reg.open.erase(it);
    if (!reg.sweepPosted) {
        reg.sweepPosted = true;
        MainThreadDispatcher::Instance().Post([] {
            Registry& r = TheRegistry();
            // Reset before the bundles are freed, so an unload that happens during that work posts
            // a new task.
            r.sweepPosted = false;
            // The local list frees the bundles when the task ends, after the registry's own list
            // has been emptied.
            auto closed = std::move(r.closed);
            r.closed.clear();
        });
    }
}

// Destroying a bundle as an object keeps its loaded assets alive; they pass to DetachedAssets.
void Bundle::DestroyNow() { Unload(false); }

// ---------------------------------------------------------------- detached

void DetachedAssets::Adopt(std::unique_ptr<Asset> asset) {
    DetachedOwner& owner = TheDetached();
    asset->m_owner = &owner;
    // Read before the emplace, where the asset is moved from and could no longer supply its own
    // key.
    Asset* raw = asset.get();
    owner.assets.emplace(raw, std::move(asset));
}

size_t DetachedAssets::Count() { return TheDetached().assets.size(); }

size_t DetachedAssets::UnloadUnused() {
    auto& assets = TheDetached().assets;
    size_t freed = 0;
    // Repeats until a pass frees nothing, because a freed asset can hold the last handle to
    // another. If a texture is visited before its unused sprite, the first pass frees the sprite,
    // the second the texture, and the third ends the loop.
    for (bool progress = true; progress;) {
        progress = false;
        for (auto it = assets.begin(); it != assets.end();) {
            if (it->first->Cell().use_count() == 1) {  // only the object itself holds its cell
                it->first->m_owner = nullptr;
                // Erasing destroys the asset and returns the next position; other iterators of the
                // map stay valid.
                it = assets.erase(it);
                ++freed;
                progress = true;
            } else {
                ++it;
            }
        }
    }
    return freed;
}

size_t DetachedAssets::DestroyAll() {
    // The shared map is emptied before any destructor runs. The count is read at the return, and
    // the local map then frees the assets.
    auto all = std::move(TheDetached().assets);
    TheDetached().assets.clear();
    for (auto& [raw, asset] : all) asset->m_owner = nullptr;
    return all.size();
}

}  // namespace gs
