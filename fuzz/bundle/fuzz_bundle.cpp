// Feeds arbitrary bytes to the bundle reader, then loads every listed asset
// in every way the API offers. Damaged input must end in BundleError, never
// in a crash, an out-of-bounds read or another exception.
//
//   build/fuzz/fuzz/bundle/fuzz_bundle fuzz/bundle/corpus/fuzz_bundle -max_total_time=300
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bundle/bundle.h"
#include "platform/bundle/bundle_format.h"
#include "platform/core/dispatcher.h"

namespace {

void LoadEverything(gs::Bundle* bundle) {
    // A version 3 bundle's entries are checked as they are read: listing a
    // damaged one is an error too.
    std::vector<std::string> names;
    try {
        names = bundle->GetAllAssetNames();
    } catch (const gs::BundleError&) {
    }
    for (const std::string& name : names) {
        // The script reader's copy, by full name and by file name.
        for (std::string_view form : {std::string_view(name), std::string_view(name).substr(name.rfind('/') + 1)}) {
            try {
                bundle->ReadText(form);
            } catch (const gs::BundleError&) {
            }
        }
        for (gs::AssetType type : {gs::AssetType::Any, gs::AssetType::Sprite}) {
            try {
                bundle->LoadAssetWithSubAssets(name, type);
            } catch (const gs::BundleError&) {
            }
        }
    }
    try {
        bundle->LoadAllAssets();
    } catch (const gs::BundleError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Content bundle files are read at byte 8, the catalogue at byte 0.
    const uint64_t offset =
        (size >= 8 && std::memcmp(data, gs::bundle_format::kFilePrefixMagic, 4) == 0) ? 8 : 0;
    try {
        gs::Bundle* bundle = gs::Bundle::LoadFromMemory(std::vector<uint8_t>(data, data + size), "fuzz-input", offset);
        LoadEverything(bundle);
        bundle->Unload(false);
        gs::DetachedAssets::DestroyAll();
    } catch (const gs::BundleError&) {
    }
    gs::MainThreadDispatcher::Instance().Drain();  // frees closed bundles
    return 0;
}
