#pragma once
// The bundle writer: collects named assets and produces bundle bytes in the
// layout the reader expects (docs/bundle-format.md).
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/bundle/bundle_file.h"
#include "platform/bundle/bundle_format.h"

namespace gs {

class BundleWriter {
public:
    explicit BundleWriter(std::string bundleName);

    void SetSceneBundle(bool scene) { m_scene = scene; }
    bool IsSceneBundle() const { return m_scene; }
    // The format version written: bundle_format::kVersion (the default), or
    // an older layout for tests of older bundles: kVersionWithoutLookup (no
    // lookup table) or kVersionWithoutSourcePaths (no lookup table, 48-byte
    // entries without source paths). Throws std::invalid_argument for other
    // versions.
    void SetFormatVersion(uint16_t version);

    // Adds an asset. `name` is the full asset name ("assets/ui/bg.png");
    // `objectName` is the name of the loaded object (empty: the file name
    // without its last extension); `sourcePath` is the file in the project
    // it comes from (empty: not recorded). Sprites are allowed on textures only.
    // Throws std::invalid_argument on an empty or duplicate name (compared
    // without regard to ASCII case) or sprites on a non-texture.
    void AddAsset(std::string name, bundle_format::EntryType type, std::vector<uint8_t> data,
                  std::vector<BundleSpriteRecord> sprites = {}, std::string objectName = {},
                  std::string sourcePath = {});

    size_t AssetCount() const { return m_assets.size(); }

    // The bundle data, starting with the header.
    std::vector<uint8_t> Build() const;

    // Writes the bundle to `path`, preceded by the 8-byte content-file prefix
    // when `contentPrefix` is set. Throws BundleError naming the file.
    void WriteFile(const std::string& path, bool contentPrefix) const;

    // The 8 leading bytes of a content bundle file.
    static std::vector<uint8_t> ContentFilePrefix();

private:
    struct Asset {
        std::string name;
        std::string objectName;
        std::string sourcePath;
        bundle_format::EntryType type;
        std::vector<uint8_t> data;
        std::vector<BundleSpriteRecord> sprites;
    };
    std::string m_name;
    bool m_scene = false;
    uint16_t m_version = bundle_format::kVersion;
    std::vector<Asset> m_assets;
    std::unordered_set<std::string> m_lowerNames;
};

// The default object name for an asset name: its file name without the last
// extension ("assets/ui/Bg.png" -> "Bg", "x/LuaGame.lua.bytes" -> "LuaGame.lua").
std::string DefaultObjectName(std::string_view assetName);

}  // namespace gs
