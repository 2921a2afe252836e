// Where a watched project is packed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "devtools/hotreload/hot_reload.h"
#include "test_support.h"

namespace gs::devtools {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(HotReloadCacheFolder, IsUnderTheCacheHomeAndNeverSharedByTwoProjects) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "a/game");
    fs::create_directories(dir.path() / "b/game");
    ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").c_str());
    const fs::path a = HotReload::CacheFolderFor(dir.path() / "a/game");
    const fs::path b = HotReload::CacheFolderFor(dir.path() / "b/game/");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path().parent_path(), dir.path() / "cache/gameshell");
    EXPECT_EQ(a.filename(), "content");
    EXPECT_EQ(a.parent_path().filename().string().rfind("game-", 0), 0u) << a;
    // The same folder named another way is the same project.
    EXPECT_EQ(HotReload::CacheFolderFor(dir.path() / "a/../a/game"), a);
    {
        ScopedEnv relative("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
        ScopedEnv home("HOME", dir.path().c_str());
        EXPECT_EQ(HotReload::CacheFolderFor(dir.path() / "a/game").parent_path().parent_path(),
                  dir.path() / ".cache/gameshell");
    }
}

}  // namespace
}  // namespace gs::devtools
