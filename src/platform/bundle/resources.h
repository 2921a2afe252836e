#pragma once
// Built-in resources: files that ship inside the installed package outside
// any bundle, loaded by their path below the project's resources/ folder
// without extension ("config/language/config_txt" for
// resources/config/language/config_txt.xml), in any ASCII case.
//
// gamepack packs them into the file "Resources" of the bundle folder (a
// bundle at byte 0 whose asset names are the lower-case paths without
// extension). The engine reads that file from EngineConfig::resourcesPath,
// or from "<streamingAssetsPath>/Resources" when that is empty; an update
// downloaded into the persistent data folder never replaces it.
//
// Loaded resources belong to the resource store: repeated loads return the
// same object until it is destroyed, and the store destroys what is left
// when the engine shuts down. Main thread only.
#include <string>
#include <string_view>

#include "platform/bundle/assets.h"

namespace gs {

class Resources {
public:
    // The resource at `path` if it is of `type` (text and bytes, textures),
    // else null; null too when the package has no resource file. A damaged
    // resource file throws BundleError.
    static Asset* Load(std::string_view path, AssetType type = AssetType::Any);
    template <class T>
    static T* Load(std::string_view path) {
        return static_cast<T*>(Load(path, T::kType));
    }
    // The file resources are read from for the current engine.
    static std::string FilePath();
    // Destroys every loaded resource and closes the file (engine shutdown).
    static void UnloadAll();
};

}  // namespace gs
