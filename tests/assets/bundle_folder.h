#pragma once
// Writes small bundle folders for tests: content bundles, the catalogue
// and the relation data, the way the bundle builder lays them out.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/bundle/bundle_writer.h"

namespace gs::test {

struct AssetSpec {
    std::string path;  // full asset path
    bundle_format::EntryType type;
    std::vector<uint8_t> data;
    std::vector<BundleSpriteRecord> sprites;
};

struct BundleSpec {
    std::string name;                                        // lower-case bundle name
    std::vector<std::pair<std::string, std::string>> texts;  // asset path -> content
    std::vector<std::string> depends;
    std::vector<AssetSpec> assets = {};                      // other assets
    bool scene = false;
    // asset path -> the file in the project it was packed from (recorded in
    // the bundle; assets not listed record none).
    std::vector<std::pair<std::string, std::string>> sourcePaths = {};
};

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps "\r\n" and "\n" exactly as given on every platform. The temporary stream
    // closes at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << text;
}

inline void WriteCatalogue(const std::filesystem::path& folder, const std::vector<BundleSpec>& bundles) {
    nlohmann::json doc = {{"version", 1}, {"bundles", nlohmann::json::array()}};
    for (auto& b : bundles) doc["bundles"].push_back({{"name", b.name}, {"depends", b.depends}});
    const std::string text = doc.dump();
    BundleWriter catalogue("StreamingAssets");
    catalogue.AddAsset("AssetBundleManifest", bundle_format::EntryType::Manifest,
                       std::vector<uint8_t>(text.begin(), text.end()));
    std::filesystem::create_directories(folder);
    catalogue.WriteFile((folder / "StreamingAssets").string(), false);
}

inline void WriteContentBundle(const std::filesystem::path& folder, const BundleSpec& b) {
    BundleWriter w(b.name);
    w.SetSceneBundle(b.scene);
    auto sourceOf = [&](const std::string& path) {
        for (auto& [asset, source] : b.sourcePaths)
            if (asset == path) return source;
        return std::string();
    };
    for (auto& [path, text] : b.texts)
        w.AddAsset(path, bundle_format::EntryType::Text, std::vector<uint8_t>(text.begin(), text.end()), {}, {},
                   sourceOf(path));
    for (auto& a : b.assets) w.AddAsset(a.path, a.type, a.data, a.sprites);
    std::filesystem::path file = folder / b.name;
    std::filesystem::create_directories(file.parent_path());
    w.WriteFile(file.string(), true);
}

// The relation text for the bundles: one line per bundle.
inline std::string RelationText(const std::vector<BundleSpec>& bundles) {
    std::string out;
    for (auto& b : bundles) {
        std::vector<std::string> paths;
        for (auto& t : b.texts) paths.push_back(t.first);
        for (auto& a : b.assets) paths.push_back(a.path);
        // A bundle without assets gets no line, since a line with nothing before the bar maps
        // nothing.
        if (paths.empty()) continue;
        // The break goes before every line but the first, so the text has no trailing newline and
        // callers appending lines must start with "\n".
        if (!out.empty()) out += "\n";
        // Texts a.txt and b.txt in bundle ui give "a.txt,b.txt|ui".
        for (size_t i = 0; i < paths.size(); ++i) out += (i ? "," : "") + paths[i];
        out += "|" + b.name;
    }
    return out;
}

inline void WriteBundleFolder(const std::filesystem::path& folder, const std::vector<BundleSpec>& bundles) {
    WriteCatalogue(folder, bundles);
    for (auto& b : bundles) WriteContentBundle(folder, b);
    WriteText(folder / "AssetRelateData.txt", RelationText(bundles));
}

}  // namespace gs::test
