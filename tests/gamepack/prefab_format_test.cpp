// Prefabs and scenes are checked at pack time; the format docs list what
// the registry holds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bundle_fixtures.h"
#include "gamepack/gamepack.h"
#include "platform/bundle/bundle.h"

namespace gs::gamepack {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which the docs test then reports as a marker
// not found. Binary mode keeps line endings as they are on disk.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PrefabFormatDocs, TheComponentReferenceIsTheRegistrys) {
    const std::string docs = Read(fs::path(GS_SOURCE_DIR) / "docs/prefab-format.md");
    // Both positions are asserted before use, because the substr below would compute nonsense from
    // npos.
    const size_t begin = docs.find(kReferenceBegin), end = docs.find(kReferenceEnd);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // Takes the text strictly between the markers. With begin at 100, a marker of 20 characters
    // and end at 500, this is substr(120, 380).
    const std::string written = docs.substr(begin + std::string(kReferenceBegin).size(),
                                            end - begin - std::string(kReferenceBegin).size());
    // The two newlines are the end of the marker's own line and one blank line, so the generated
    // text has to start right after them.
    EXPECT_EQ(written, "\n\n" + PrefabFormatReference())
        << "docs/prefab-format.md is out of date: run `gamepack prefab-format --write docs/prefab-format.md`";
    // The comparison above would still hold if a type had vanished from registry and docs alike,
    // so a few are looked up by name. The trailing newline keeps a longer heading that merely
    // starts with "UiRect" from matching.
    for (const char* type : {"UiRect", "UiImage", "ScrollArea", "CLuaTableBehaviour", "UILoopScrollView"})
        EXPECT_NE(written.find(std::string("### ") + type + "\n"), std::string::npos) << type;
}

// One file to pack and the outcome expected. `message` is searched for within the error, so it may
// leave out the beginning, as several cases do with the file name.
struct Case {
    const char* name;
    const char* file;
    const char* content;
    const char* message;  // "" when the file packs
};

// Errors give the place twice: as a JSON path with array indexes and as a path of node names. Buy,
// the first child of Shop, is /root/children/0 and "Shop/Buy"; a node without a name has just the
// JSON path. 4294967296 is 2^32, one more than 32 bits can hold. In both cases that pack, the node
// referred to lists no UiRect of its own, so a reference must be accepted without one. A `$node`
// path starts at a top node, which is how B reaches A in the scene.
const Case kCases[] = {
    {"a valid prefab", "Shop.prefab.json",
     R"({"root": {"name": "Shop", "components": [{"type": "UiRect", "fields": {"sizeDelta": [100, 40]}},
        {"type": "ScrollArea", "fields": {"content": {"$node": "Shop/Content", "component": "UiRect"}}}],
        "children": [{"name": "Content", "components": [{"type": "UiImage", "enabled": false,
          "fields": {"color": [1, 0, 0], "sprite": null}}]}]}})",
     ""},
    {"unknown component type", "Shop.prefab.json",
     R"({"root": {"name": "Shop", "children": [{"name": "Buy", "components": [{"type": "UiImag"}]}]}})",
     "Shop.prefab.json: /root/children/0/components/0/type (node \"Shop/Buy\"): unknown component type \"UiImag\"; "
     "did you mean \"UiImage\"?"},
    {"unknown field", "Shop.prefab.json",
     R"({"root": {"name": "Shop", "components": [{"type": "UiImage", "fields": {"colour": [1, 1, 1]}}]}})",
     "Shop.prefab.json: /root/components/0/fields/colour (node \"Shop\"): UiImage has no field \"colour\"; did you "
     "mean \"color\"?"},
    {"value of the wrong form", "Shop.prefab.json",
     R"({"root": {"name": "Shop", "components": [{"type": "UiImage", "fields": {"color": "red"}}]}})",
     "Shop.prefab.json: /root/components/0/fields/color (node \"Shop\"): UiImage.color: [r, g, b(, a)] expected "
     "(written as [r, g, b] or [r, g, b, a], 0 to 1)"},
    {"number out of range", "Shop.prefab.json",
     R"({"root": {"name": "Shop", "components": [{"type": "Canvas", "fields": {"sortingOrder": 4294967296}}]}})",
     "/root/components/0/fields/sortingOrder (node \"Shop\"): Canvas.sortingOrder: 4294967296 is out of range"},
    {"reference to a node the file lacks", "Shop.prefab.json",
     R"({"root": {"name": "Shop", "children": [{"name": "Content"}],
        "components": [{"type": "ScrollArea", "fields": {"content": {"$node": "Shop/Contnet", "component": "UiRect"}}}]}})",
     "/root/components/0/fields/content (node \"Shop\"): ScrollArea.content: no node \"Shop/Contnet\" in this file "
     "(paths start with a top node's name); did you mean \"Shop/Content\"?"},
    {"reference of neither kind", "Shop.prefab.json",
     R"({"root": {"name": "Shop", "components": [{"type": "UiImage", "fields": {"sprite": {"path": "x.png"}}}]}})",
     "/root/components/0/fields/sprite (node \"Shop\"): UiImage.sprite: reference needs \"$node\" or \"$asset\""},
    {"unknown node key", "Shop.prefab.json", R"({"root": {"name": "Shop", "chidren": []}})",
     "Shop.prefab.json: /root/chidren (node \"Shop\"): unknown key \"chidren\" of a node; did you mean \"children\"?"},
    {"unknown component key", "Shop.prefab.json",
     R"({"root": {"name": "Shop", "components": [{"type": "UiRect", "field": {}}]}})",
     "/root/components/0/field (node \"Shop\"): unknown key \"field\" of a component; did you mean \"fields\"?"},
    {"node transform of the wrong form", "Shop.prefab.json", R"({"root": {"name": "Shop", "position": [1, 2]}})",
     "/root/position (node \"Shop\"): [x, y, z] expected"},
    {"prefab without a root", "Shop.prefab.json", R"({"nodes": []})", "Shop.prefab.json: /nodes: unknown key \"nodes\" of a prefab"},
    {"scene node without a name", "Main.scene.json", R"({"nodes": [{"name": "A"}, {"components": []}]})",
     "Main.scene.json: /nodes/1: node without a \"name\" string"},
    {"scene reference across top nodes", "Main.scene.json",
     R"({"nodes": [{"name": "A"}, {"name": "B", "components": [{"type": "ScrollArea",
        "fields": {"content": {"$node": "A", "component": "UiRect"}}}]}]})",
     ""},
};

TEST(PrefabChecks, AtPackTime) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path project = dir.Path() / "project";
        test::WriteFile(project / "bundles.json",
                        test::Bytes(std::string(R"({"bundles": [{"name": "ui", "assets": ["ui/*"]}]})")));
        test::WriteFile(project / "assets/ui" / c.file, test::Bytes(c.content));
        // Stays empty when the build succeeds, which is what the check below relies on.
        std::string error;
        try {
            Build(project, dir.Path() / "out");
        } catch (const GamepackError& e) {
            error = e.what();
        }
        // An empty message needs its own branch: find("") succeeds at position 0 in any string, so
        // a valid file that failed to pack would otherwise pass the test.
        if (std::string(c.message).empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Reached whether the build threw or not. The checks above are EXPECT rather than ASSERT,
        // so a failed case still gets here and the remaining cases run.
        Bundle::Shutdown();
    }
}

}  // namespace
}  // namespace gs::gamepack
