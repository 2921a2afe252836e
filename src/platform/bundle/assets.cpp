/*
 * Builds and changes the asset objects that bundles load and other code creates, from checked
 * construction to replacement in place and destruction. Text and font assets pair a view of bytes
 * with a shared keeper, so one class serves both its own data and data that lives in a bundle
 * file. Replacing a texture, clip or font raises its content version, so that copies made from the
 * old content can be told apart. Shader assets join a shared list when constructed and leave it
 * when destroyed, and lookup by name reads that list. Destruction goes through the owner if there
 * is one.
 */
#include "platform/bundle/assets.h"

#include <stdexcept>

namespace gs {

// Several names share a type, so AssetTypeName does not give back what was parsed: "SceneNode"
// becomes Prefab and prints as "Prefab". "Any" itself is not accepted; the unfiltered type is
// spelled "Object".
std::optional<AssetType> ParseAssetType(std::string_view n) {
    struct Name {
        std::string_view name;
        AssetType type;
    };
    static constexpr Name kNames[] = {
        {"Object", AssetType::Any},
        {"TextAsset", AssetType::TextAsset},
        {"Texture2D", AssetType::Texture2D},
        {"Texture", AssetType::Texture2D},
        {"Sprite", AssetType::Sprite},
        {"AudioClip", AssetType::AudioClip},
        {"SceneNode", AssetType::Prefab},
        {"Prefab", AssetType::Prefab},
        {"PrefabAsset", AssetType::Prefab},
        {"Scene", AssetType::Scene},
        {"SceneAsset", AssetType::Scene},
        {"AssetBundleManifest", AssetType::Manifest},
        {"BundleManifest", AssetType::Manifest},
        {"Font", AssetType::Font},
        {"Shader", AssetType::Shader},
        {"ShaderAsset", AssetType::Shader},
    };
    for (const Name& entry : kNames)
        if (entry.name == n) return entry.type;
    return std::nullopt;
}

const char* AssetTypeName(AssetType type) {
    switch (type) {
        case AssetType::Any: return "Any";
        case AssetType::TextAsset: return "TextAsset";
        case AssetType::Texture2D: return "Texture2D";
        case AssetType::Sprite: return "Sprite";
        case AssetType::AudioClip: return "AudioClip";
        case AssetType::Prefab: return "Prefab";
        case AssetType::Scene: return "Scene";
        case AssetType::Manifest: return "Manifest";
        case AssetType::Font: return "Font";
        case AssetType::Shader: return "Shader";
    }
    // Reached for a value outside the enumerators. Without a default case, a compiler can warn
    // when a new type is not handled here.
    return "Unknown";
}

void Asset::DestroyNow() {
    if (AssetOwner* owner = m_owner) {
        // Cleared first, because the object no longer exists once ReleaseAsset returns. m_ownerKey
        // stays, since Bundle::ReleaseAsset finds the asset by it.
        m_owner = nullptr;
        owner->ReleaseAsset(this);  // frees this
    } else {
        delete this;
    }
}

void DestroyAsset(Asset* asset) {
    if (asset) asset->DestroyNow();
}

TextAsset::TextAsset(std::string text) {
    // The string reaches its final heap place before the view is taken; a short string keeps its
    // characters inside the object, so moving it later would leave m_bytes dangling.
    auto owned = std::make_shared<const std::string>(std::move(text));
    m_bytes = {reinterpret_cast<const uint8_t*>(owned->data()), owned->size()};
    m_keeper = std::move(owned);
}

TextAsset::TextAsset(std::shared_ptr<const void> keeper, std::span<const uint8_t> bytes)
    : m_keeper(std::move(keeper)), m_bytes(bytes) {}

namespace {
// Loaded shader assets by shader name, oldest first.
std::vector<ShaderAsset*>& LoadedShaders() {
    static std::vector<ShaderAsset*> shaders;
    return shaders;
}
}  // namespace

ShaderAsset::ShaderAsset(std::string shaderName, std::string fragment)
    : m_shaderName(std::move(shaderName)), m_fragment(std::move(fragment)) {
    LoadedShaders().push_back(this);
}

// Removing by value keeps the order of the others, which FindLoaded relies on.
ShaderAsset::~ShaderAsset() { std::erase(LoadedShaders(), this); }

const ShaderAsset* ShaderAsset::FindLoaded(std::string_view shaderName) {
    const auto& all = LoadedShaders();
    // Searches from the newest: with A and then B loaded under one name, B is found, and A again
    // once B is destroyed.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->m_shaderName == shaderName) return *it;
    return nullptr;
}

Font::Font(std::vector<uint8_t> bytes) {
    auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    m_bytes = {owned->data(), owned->size()};
    m_keeper = std::move(owned);
}

Font::Font(std::shared_ptr<const void> keeper, std::span<const uint8_t> bytes)
    : m_keeper(std::move(keeper)), m_bytes(bytes) {}

namespace {
size_t PixelBytes(int width, int height) {
    if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
    // Widened before multiplying, as 30000 x 30000 x 4 does not fit a 32-bit int. A zero side
    // gives 0 bytes.
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}
}  // namespace

Texture2D::Texture2D(int width, int height)
    : m_width(width), m_height(height), m_pixels(PixelBytes(width, height), 0) {}

Texture2D::Texture2D(int width, int height, std::vector<uint8_t> rgba)
    : m_width(width), m_height(height), m_pixels(std::move(rgba)) {
    if (m_pixels.size() != PixelBytes(width, height))
        throw std::invalid_argument("Texture2D: pixel data does not match " + std::to_string(width) + "x" +
                                    std::to_string(height));
}

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipmaps)
    : m_width(width), m_height(height), m_pixels(PixelBytes(width, height), 0), m_format(format), m_mipmaps(mipmaps) {
    if (format == TextureFormat::RGB24)
        for (size_t i = 3; i < m_pixels.size(); i += 4) m_pixels[i] = 255;
}

void Texture2D::Reinitialize(int width, int height) {
    // Built before the members change, so a negative size or a failed allocation throws with the
    // texture still as it was.
    std::vector<uint8_t> pixels(PixelBytes(width, height), 0);
    if (m_format == TextureFormat::RGB24)
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    m_pixels = std::move(pixels);
    m_width = width;
    m_height = height;
    ++m_contentVersion;
}

Rgba8 Texture2D::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return {};
    // In a texture 4 pixels wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
    const uint8_t* p = &m_pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel(int x, int y, Rgba8 c) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    uint8_t* p = &m_pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = m_format == TextureFormat::RGB24 ? 255 : c.a;
}

Sprite::Sprite(std::string name, Handle<Texture2D> texture, SpriteRect rect, float pivotX, float pivotY)
    : m_rect(rect), m_pivotX(pivotX), m_pivotY(pivotY) {
    SetName(std::move(name));
    // Needs m_rect already set, because the UVs are computed from it.
    SetTexture(texture.Get());
}

void Sprite::SetTexture(Texture2D* texture) {
    m_texture = texture;
    // A rect with x 32 and width 64 in a texture 128 wide gives U from 0.25 to 0.75. An empty
    // texture takes the other branch, which avoids dividing by zero.
    if (texture && texture->GetWidth() > 0 && texture->GetHeight() > 0) {
        const float w = static_cast<float>(texture->GetWidth());
        const float h = static_cast<float>(texture->GetHeight());
        m_uMin = m_rect.x / w;
        m_vMin = m_rect.y / h;
        m_uMax = (m_rect.x + m_rect.width) / w;
        m_vMax = (m_rect.y + m_rect.height) / h;
    } else {
        m_uMin = m_vMin = m_uMax = m_vMax = 0;
    }
}

AudioClip::AudioClip(int channels, int frequency, std::vector<float> samples)
    : m_channels(channels), m_frequency(frequency), m_samples(std::move(samples)) {
    // Tested before the modulo below, which would divide by zero for 0 channels. An empty sample
    // list passes as a clip of 0 frames.
    if (channels <= 0 || frequency <= 0) throw std::invalid_argument("AudioClip: channels and frequency must be > 0");
    if (m_samples.size() % static_cast<size_t>(channels) != 0)
        throw std::invalid_argument("AudioClip: sample count is not a multiple of the channel count");
}

void TextAsset::ReplaceContent(const TextAsset& from) {
    // Shares the bytes instead of copying them. Spans handed out earlier still point at the old
    // bytes, which may be freed here.
    m_keeper = from.m_keeper;
    m_bytes = from.m_bytes;
}

void Texture2D::ReplaceContent(Texture2D& from) {
    m_width = from.m_width;
    m_height = from.m_height;
    m_pixels = std::move(from.m_pixels);
    // The move emptied the source, so it is refilled to keep its pixel count in step with its
    // size.
    from.m_pixels.assign(PixelBytes(from.m_width, from.m_height), 0);
    m_format = from.m_format;
    m_mipmaps = from.m_mipmaps;
    filterMode = from.filterMode;
    wrapMode = from.wrapMode;
    // Counted up from this texture's own version, not copied: both may stand at 1, and a copy
    // would then hide the change.
    ++m_contentVersion;
}

void Sprite::ReplaceContent(const Sprite& from) {
    m_rect = from.m_rect;
    m_pivotX = from.m_pivotX;
    m_pivotY = from.m_pivotY;
    // Comes after the rect is copied, so that the UVs are worked out from the new rect.
    SetTexture(from.m_texture.Get());
}

void AudioClip::ReplaceContent(AudioClip& from) {
    m_channels = from.m_channels;
    m_frequency = from.m_frequency;
    m_samples = from.m_samples;
    ++m_contentVersion;
}

void Font::ReplaceContent(const Font& from) {
    m_keeper = from.m_keeper;
    m_bytes = from.m_bytes;
    m_familyName = from.m_familyName;
    m_styleName = from.m_styleName;
    ++m_contentVersion;
}

}  // namespace gs
