// gamepack list: prints a bundle file.
#include <cstring>
#include <fstream>
#include <iomanip>

#include "gamepack/gamepack.h"
#include "platform/bundle/bundle.h"
#include "platform/bundle/bundle_file.h"
#include "platform/bundle/decode.h"

namespace gs::gamepack {

namespace fs = std::filesystem;
using bundle_format::EntryType;

namespace {

// The separator goes in front of an item once something has been written, so none is left
// trailing; an empty list reads "(none)".
std::string Join(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
    return s.empty() ? "(none)" : s;
}

// Default stream formatting gives up to six significant digits without padding zeros: 64 prints as
// "64" and 0.5 as "0.5".
std::string Number(float v) {
    std::ostringstream o;
    o << v;
    return o.str();
}

// Content bundle files start with the "GSPF" prefix; the catalogue does not.
uint64_t BundleOffset(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw GamepackError(file.string() + ": cannot read");
    // A file of fewer than four bytes leaves gcount below 4 and gets offset 0; whether it is a
    // bundle at all is then for BundleFile::Open to decide.
    char head[4] = {};
    in.read(head, 4);
    return (in.gcount() == 4 && std::memcmp(head, bundle_format::kFilePrefixMagic, 4) == 0)
               ? bundle_format::kFilePrefixSize
               : 0;
}

// Returns the first manifest entry, parsed, or null when there is none. List relies on that null
// to tell a content bundle from the catalogue.
std::shared_ptr<const BundleManifest> ReadManifest(const BundleFile& catalogue) {
    for (const BundleEntry& e : catalogue.Entries()) {
        if (e.type != EntryType::Manifest) continue;
        auto data = catalogue.Data(e);
        try {
            return BundleManifest::FromJson(nlohmann::json::parse(data.begin(), data.end()));
        } catch (const std::exception& ex) {
            // Parse errors are wrapped so that the message names the file and the asset.
            throw GamepackError(catalogue.Path() + ": asset " + e.name + ": " + ex.what());
        }
    }
    return nullptr;
}

// The bundle folder root of a content bundle: its path without the bundle name.
fs::path FolderRoot(const fs::path& file, const std::string& bundleName) {
    // A bundle name may contain folders, so the whole name is cut from the end of the path:
    // "out/ui/common" holding "ui/common" gives "out". The character before the name must be a
    // slash, so "out/myui/common" does not count as a match and falls back to its parent folder,
    // "out/myui". The generic form makes the separators "/" as in bundle names.
    const std::string path = file.generic_string();
    if (path.size() > bundleName.size() && path.compare(path.size() - bundleName.size(), bundleName.size(), bundleName) == 0 &&
        path[path.size() - bundleName.size() - 1] == '/')
        return fs::path(path.substr(0, path.size() - bundleName.size() - 1));
    return file.parent_path();
}

}  // namespace

// Prints what the bundle itself holds first, then its dependencies, which for a content bundle
// have to come from the catalogue. Output is written as it is found, so an error in the catalogue
// appears after the asset list.
void List(const fs::path& file, std::ostream& out) {
    std::shared_ptr<const BundleFile> bundle;
    const uint64_t offset = BundleOffset(file);
    try {
        bundle = BundleFile::Open(file.string(), offset);
    } catch (const BundleError& e) {
        // Callers are promised GamepackError, so the bundle library's own error type is converted,
        // here and for the catalogue below.
        throw GamepackError(e.what());
    }
    out << "bundle: " << bundle->Name() << "\n";
    out << "file: " << file.string() << " (bundle at byte " << offset << ", " << bundle->Length() << " bytes)\n";
    out << "flags: " << (bundle->IsSceneBundle() ? "scene bundle" : "none") << "\n";
    out << "assets: " << bundle->Entries().size() << "\n";
    for (const BundleEntry& e : bundle->Entries()) {
        out << "  " << e.name << "  " << bundle_format::EntryTypeName(e.type) << "  " << e.dataLength << " bytes";
        if (e.type == EntryType::Texture) {
            // An image that cannot be measured has its error printed in its own line and the
            // listing goes on; fonts are treated the same way.
            int w = 0, h = 0;
            std::string error;
            if (ImageSize(bundle->Data(e), w, h, error))
                out << "  " << w << "x" << h;
            else
                out << "  (" << error << ")";
        } else if (e.type == EntryType::Font) {
            DecodedFont font;
            std::string error;
            if (DecodeFont(bundle->Data(e), font, error))
                out << "  " << font.familyName << " " << font.styleName;
            else
                out << "  (" << error << ")";
        }
        out << "\n";
        for (uint32_t i = 0; i < e.spriteCount; ++i) {
            // Sprites of all assets share one list in the bundle, and each entry owns a run of it:
            // spriteFirst 10 and spriteCount 3 mean records 10, 11 and 12.
            const BundleSpriteRecord& s = bundle->Sprites()[e.spriteFirst + i];
            out << "    sprite " << s.name << "  x " << Number(s.x) << " y " << Number(s.y) << " w " << Number(s.width)
                << " h " << Number(s.height) << "  pivot " << Number(s.pivotX) << "," << Number(s.pivotY) << "\n";
        }
    }

    // A file with a manifest is the catalogue itself: it lists the dependencies of its bundles,
    // and there is nothing to look up beside it.
    if (auto manifest = ReadManifest(*bundle)) {
        out << "catalogue: " << manifest->Bundles().size() << " bundles\n";
        for (const auto& b : manifest->Bundles()) out << "  " << b.name << "  depends: " << Join(b.depends) << "\n";
        return;
    }
    const fs::path catalogue = FolderRoot(file, bundle->Name()) / "StreamingAssets";
    // Not an error, so that a single bundle copied out of its folder can still be listed.
    if (!fs::is_regular_file(catalogue)) {
        out << "dependencies: unknown (no StreamingAssets beside the bundle)\n";
        return;
    }
    std::shared_ptr<const BundleManifest> manifest;
    try {
        // Opened at byte 0 because the catalogue carries no prefix. The opened file is held until
        // the end of the statement, long enough for ReadManifest to parse it.
        manifest = ReadManifest(*BundleFile::Open(catalogue.string(), 0));
    } catch (const BundleError& e) {
        throw GamepackError(e.what());
    }
    // Unlike a missing catalogue, a StreamingAssets file without a manifest is a failure.
    if (!manifest) throw GamepackError(catalogue.string() + ": holds no AssetBundleManifest");
    out << "dependencies: " << Join(manifest->GetDirectDependencies(bundle->Name())) << "\n";
    out << "all dependencies: " << Join(manifest->GetAllDependencies(bundle->Name())) << "\n";
}

}  // namespace gs::gamepack
