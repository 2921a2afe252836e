#pragma once
// Asset types loaded from bundles (and made in code by other modules).
//
// Assets are engine objects: they derive from Object, callers keep them by
// Handle<T>, and a destroyed asset reads as null everywhere. An asset loaded
// from a bundle belongs to that bundle until it is destroyed or the bundle is
// unloaded (see bundle.h); an asset made in code belongs to its creator.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/object.h"

namespace gs {

// The type filter of a load.
enum class AssetType { Any, TextAsset, Texture2D, Sprite, AudioClip, Prefab, Scene, Manifest, Font, Shader };

// Parses the engine type name a script passes: "Object" (Any), "TextAsset",
// "Texture2D" (also "Texture"), "Sprite", "AudioClip", "SceneNode" (also
// "Prefab", "PrefabAsset"), "Scene" (also "SceneAsset"), "AssetBundleManifest"
// (also "BundleManifest"), "Font". Exact case; nullopt for anything else.
std::optional<AssetType> ParseAssetType(std::string_view engineTypeName);
// "Any", "TextAsset", "Texture2D", "Sprite", "AudioClip", "Prefab", "Scene", "Manifest", "Font".
const char* AssetTypeName(AssetType type);

class Asset;

// Whoever holds loaded assets (an open bundle, the detached-asset owner).
class AssetOwner {
public:
    // Removes `asset` from the owner and frees it.
    virtual void ReleaseAsset(Asset* asset) = 0;

protected:
    ~AssetOwner() = default;
};

class Asset : public Object {
public:
    virtual AssetType GetAssetType() const = 0;
    // True while a bundle or the detached-asset owner holds the asset.
    bool HasOwner() const { return m_owner != nullptr; }

protected:
    // Frees the asset through its owner (which forgets it) or, for an asset
    // that has none, deletes it.
    void DestroyNow() override;

private:
    friend class Bundle;
    friend class DetachedAssets;
    friend void DestroyAsset(Asset* asset);
    AssetOwner* m_owner = nullptr;
    uint64_t m_ownerKey = 0;  // the owner's key for this asset
};

// Destroys an asset now: an asset loaded from a bundle is removed from that
// bundle's loaded objects and freed; handles to it read null. Null is ignored.
void DestroyAsset(Asset* asset);

// Bytes, usually text (scripts, XML, configuration).
class TextAsset final : public Asset {
public:
    static constexpr AssetType kType = AssetType::TextAsset;
    explicit TextAsset(std::string text);
    // A view of bytes kept alive by `keeper` (used for bundle data, which
    // stays mapped while any of its text assets lives).
    TextAsset(std::shared_ptr<const void> keeper, std::span<const uint8_t> bytes);

    const char* TypeName() const override { return "TextAsset"; }
    AssetType GetAssetType() const override { return kType; }

    std::span<const uint8_t> GetBytes() const { return m_bytes; }
    std::string_view GetText() const {
        return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()};
    }
    std::vector<uint8_t> CopyBytes() const { return {m_bytes.begin(), m_bytes.end()}; }
    size_t GetSize() const { return m_bytes.size(); }
    // Takes the bytes of `from` (hot reload of a changed bundle).
    void ReplaceContent(const TextAsset& from);

private:
    std::shared_ptr<const void> m_keeper;
    std::span<const uint8_t> m_bytes;
};

struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba8&) const = default;
};

// How a texture's pixels are kept and sampled.
enum class TextureFormat { ARGB32 = 5, RGB24 = 3 };  // RGB24: alpha is always opaque
enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1 };

// An RGBA8 image. Pixel rows run bottom to top: GetPixel(0, 0) is the
// lower-left corner, matching sprite rectangles and UV coordinates.
//
// The pixels are readable and writable on the CPU; Apply() hands the
// changes to the GPU (the renderer uploads a texture again when its
// content version moved). Writing through MutablePixels() counts as a change
// too; SetPixel alone does not until Apply().
class Texture2D final : public Asset {
public:
    static constexpr AssetType kType = AssetType::Texture2D;
    Texture2D(int width, int height);  // transparent black
    // A texture of `format` (RGB24 starts opaque black), with or without
    // mipmaps.
    Texture2D(int width, int height, TextureFormat format, bool mipmaps);
    // Throws std::invalid_argument when `rgba` is not width * height * 4 bytes.
    Texture2D(int width, int height, std::vector<uint8_t> rgba);

    const char* TypeName() const override { return "Texture2D"; }
    AssetType GetAssetType() const override { return kType; }

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    const std::vector<uint8_t>& GetPixels() const { return m_pixels; }
    std::vector<uint8_t>& MutablePixels() {
        ++m_contentVersion;
        return m_pixels;
    }
    // Outside the texture: transparent black / ignored. An RGB24 texture
    // stores every pixel opaque.
    Rgba8 GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Rgba8 color);
    // Uploads the pixels as they are now at the next drawing.
    void Apply() { ++m_contentVersion; }
    // Gives the texture a new size, every pixel transparent black (RGB24:
    // opaque black); format and mipmaps stay.
    void Reinitialize(int width, int height);
    uint64_t contentVersion() const { return m_contentVersion; }
    // Takes the size, format and pixels of `from` (hot reload of a changed
    // bundle); uploaded at the next drawing.
    void ReplaceContent(Texture2D& from);

    TextureFormat format() const { return m_format; }
    bool mipmaps() const { return m_mipmaps; }
    // A render texture: cameras draw into it on the GPU (its CPU pixels are
    // not uploaded); sprites and materials sample what was drawn.
    bool isRenderTarget() const { return m_renderTarget; }
    void MakeRenderTarget() { m_renderTarget = true; }
    FilterMode filterMode = FilterMode::Bilinear;
    TextureWrapMode wrapMode = TextureWrapMode::Clamp;

private:
    int m_width;
    int m_height;
    std::vector<uint8_t> m_pixels;
    TextureFormat m_format = TextureFormat::ARGB32;
    bool m_mipmaps = false;
    bool m_renderTarget = false;
    uint64_t m_contentVersion = 1;
};

// A rectangle in texture pixels, origin at the lower-left corner.
struct SpriteRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SpriteRect&) const = default;
};

// A rectangle of a texture. The texture is held weakly: destroying the
// texture leaves the sprite with a null texture but defined UVs.
class Sprite final : public Asset {
public:
    static constexpr AssetType kType = AssetType::Sprite;
    // `pivotX`/`pivotY` are normalized over the rect (0.5, 0.5 is the centre).
    // UVs are computed from the texture's size at creation; a null texture
    // gives UVs of 0.
    Sprite(std::string name, Handle<Texture2D> texture, SpriteRect rect, float pivotX = 0.5f, float pivotY = 0.5f);

    const char* TypeName() const override { return "Sprite"; }
    AssetType GetAssetType() const override { return kType; }

    const Handle<Texture2D>& GetTexture() const { return m_texture; }
    const SpriteRect& GetRect() const { return m_rect; }
    float GetPivotX() const { return m_pivotX; }
    float GetPivotY() const { return m_pivotY; }
    // The outer UV rectangle: where the sprite lies in its texture (0..1).
    float UMin() const { return m_uMin; }
    float VMin() const { return m_vMin; }
    float UMax() const { return m_uMax; }
    float VMax() const { return m_vMax; }
    // Takes the rectangle, pivot, texture and UVs of `from` (hot reload).
    void ReplaceContent(const Sprite& from);

private:
    friend class Bundle;
    void SetTexture(Texture2D* texture);

    Handle<Texture2D> m_texture;
    SpriteRect m_rect;
    float m_pivotX, m_pivotY;
    float m_uMin = 0, m_vMin = 0, m_uMax = 0, m_vMax = 0;
};

// Decoded PCM audio, 32-bit float samples, channels interleaved.
class AudioClip final : public Asset {
public:
    static constexpr AssetType kType = AssetType::AudioClip;
    // Throws std::invalid_argument unless channels > 0, frequency > 0 and the
    // sample count is a multiple of the channel count.
    AudioClip(int channels, int frequency, std::vector<float> samples);

    const char* TypeName() const override { return "AudioClip"; }
    AssetType GetAssetType() const override { return kType; }

    int GetChannels() const { return m_channels; }
    int GetFrequency() const { return m_frequency; }
    // Sample frames (one sample per channel each).
    size_t GetSampleFrames() const { return m_samples.size() / static_cast<size_t>(m_channels); }
    // Seconds: sample frames / frequency.
    float GetLength() const { return static_cast<float>(GetSampleFrames()) / static_cast<float>(m_frequency); }
    const std::vector<float>& GetData() const { return m_samples; }
    // Takes the samples of `from` (hot reload of a changed bundle); sources
    // that start playing it afterwards play the new sound.
    void ReplaceContent(AudioClip& from);
    // Moves on every ReplaceContent (audio buffers made of the old samples
    // are stale then).
    uint64_t contentVersion() const { return m_contentVersion; }

private:
    int m_channels;
    int m_frequency;
    std::vector<float> m_samples;
    uint64_t m_contentVersion = 1;
};

// A prefab's JSON document; instantiating it is the scene module's job.
class PrefabAsset final : public Asset {
public:
    static constexpr AssetType kType = AssetType::Prefab;
    explicit PrefabAsset(nlohmann::json document) : m_document(std::move(document)) {}
    const char* TypeName() const override { return "PrefabAsset"; }
    AssetType GetAssetType() const override { return kType; }
    const nlohmann::json& GetDocument() const { return m_document; }
    // Takes the document of `from` (hot reload); instances made before keep
    // what they were made of.
    void ReplaceContent(PrefabAsset& from) { m_document = std::move(from.m_document); }

private:
    nlohmann::json m_document;
};

// A scene's JSON document; loading it into the engine is the scene module's job.
class SceneAsset final : public Asset {
public:
    static constexpr AssetType kType = AssetType::Scene;
    explicit SceneAsset(nlohmann::json document) : m_document(std::move(document)) {}
    const char* TypeName() const override { return "SceneAsset"; }
    AssetType GetAssetType() const override { return kType; }
    const nlohmann::json& GetDocument() const { return m_document; }

private:
    nlohmann::json m_document;
};

// A shader from content: GLSL ES 3.0 source of the fragment stage under a
// shader name (the vertex stage is the renderer's own). While it is loaded,
// materials naming its shader draw with it, before a built-in shader of the
// same name; the most recently loaded one of a name wins.
class ShaderAsset final : public Asset {
public:
    static constexpr AssetType kType = AssetType::Shader;
    ShaderAsset(std::string shaderName, std::string fragment);
    ~ShaderAsset() override;

    const char* TypeName() const override { return "Shader"; }
    AssetType GetAssetType() const override { return kType; }

    const std::string& shaderName() const { return m_shaderName; }
    const std::string& fragmentSource() const { return m_fragment; }

    // The loaded shader asset of that name (main thread), or null.
    static const ShaderAsset* FindLoaded(std::string_view shaderName);

private:
    std::string m_shaderName;
    std::string m_fragment;
};

// A TrueType or OpenType font file (.ttf, .otf, or a .ttc collection, of
// which the first face is used). The bytes are kept as stored; laying out
// and rasterising text with them is the text module's job
// (platform/ui/text). A font loaded from a bundle was checked when it was
// loaded; one made in code is checked when text is first laid out with it.
class Font final : public Asset {
public:
    static constexpr AssetType kType = AssetType::Font;
    explicit Font(std::vector<uint8_t> bytes);
    // A view of bytes kept alive by `keeper` (bundle data stays mapped while
    // the font lives).
    Font(std::shared_ptr<const void> keeper, std::span<const uint8_t> bytes);

    const char* TypeName() const override { return "Font"; }
    AssetType GetAssetType() const override { return kType; }

    std::span<const uint8_t> GetBytes() const { return m_bytes; }
    // Keeps the bytes alive for as long as whoever holds it (a FreeType face
    // reads them in place).
    const std::shared_ptr<const void>& GetKeeper() const { return m_keeper; }
    // Names read from the font when it was loaded from a bundle ("" otherwise).
    const std::string& GetFamilyName() const { return m_familyName; }
    const std::string& GetStyleName() const { return m_styleName; }
    // Takes the bytes and names of `from` (hot reload); text laid out with
    // the font afterwards uses the new face.
    void ReplaceContent(const Font& from);
    // Moves on every ReplaceContent (faces made of the old bytes are stale).
    uint64_t contentVersion() const { return m_contentVersion; }

private:
    friend class Bundle;
    uint64_t m_contentVersion = 1;
    std::shared_ptr<const void> m_keeper;
    std::span<const uint8_t> m_bytes;
    std::string m_familyName;
    std::string m_styleName;
};

// The catalogue: every bundle and the bundles it depends on. Bundle names
// are compared without regard to ASCII case; results are returned as stored.
class BundleManifest final : public Asset {
public:
    static constexpr AssetType kType = AssetType::Manifest;
    struct BundleInfo {
        std::string name;
        std::vector<std::string> depends;  // direct dependencies, in declared order
    };

    explicit BundleManifest(std::vector<BundleInfo> bundles);

    // {"version": 1, "bundles": [{"name": "...", "depends": ["..."]}]}.
    // Throws std::invalid_argument when the document has another form.
    static std::unique_ptr<BundleManifest> FromJson(const nlohmann::json& document);
    nlohmann::json ToJson() const;

    const char* TypeName() const override { return "BundleManifest"; }
    AssetType GetAssetType() const override { return kType; }

    // Every bundle, in catalogue order.
    std::vector<std::string> GetAllAssetBundles() const;
    // Declared order; empty for an unknown bundle.
    std::vector<std::string> GetDirectDependencies(std::string_view bundle) const;
    // Direct and indirect dependencies, each once, never the bundle itself.
    // Order: depth first over the direct dependencies in declared order, each
    // bundle listed after everything it depends on (so opening them in this
    // order opens dependencies first). Cycles (which the builder refuses) are
    // cut where they close. Empty for an unknown bundle. The list is worked
    // out once per bundle and kept (main thread only; the catalogue does not
    // change once made).
    const std::vector<std::string>& GetAllDependencies(std::string_view bundle) const;

    // The dependency cycles of the catalogue, each as the chain of bundle
    // names that closes it ("a -> b -> a"), one per dependency that leads
    // back to a bundle on the way to it, in catalogue order.
    std::vector<std::string> DependencyCycles() const;

    const std::vector<BundleInfo>& Bundles() const { return m_bundles; }

private:
    const BundleInfo* Find(std::string_view bundle) const;
    std::vector<BundleInfo> m_bundles;
    std::unordered_map<std::string, size_t> m_index;  // lower-case name -> position
    // lower-case name -> all dependencies (node-based: references stay valid)
    mutable std::unordered_map<std::string, std::vector<std::string>> m_allDependencies;
};

}  // namespace gs
