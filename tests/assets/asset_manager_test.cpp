/*
 * Checks how CAssetManager finds its folders, reads the catalogue and relation data, opens bundles
 * and forgets them again. A typical test writes files into the package or persistent folder, runs
 * Boot, then inspects the manager's static members and the captured log. Files have to be in place
 * before Boot, since that is when the catalogue and relation data are read. The manager's state is
 * static, so a test that needs another platform resets it, starts the engine for that platform and
 * only then creates a new component, which records the folders.
 */
#include "asset_fixture.h"

namespace gs {
namespace {

using test::BundleSpec;

class AssetManagerTest : public test::AssetFixture {
protected:
    // WriteBundleFolder turns this into two relation lines:
    // "assets/ui/common/a.txt,assets/ui/common/b.txt|ui/common" and "assets/base/x.txt|base". The
    // dependency of ui/common on base gives the manifest one non-empty answer to check.
    std::vector<BundleSpec> Sample() {
        return {{"ui/common", {{"assets/ui/common/a.txt", "A"}, {"assets/ui/common/b.txt", "B"}}, {"base"}},
                {"base", {{"assets/base/x.txt", "X"}}, {}}};
    }
};

TEST_F(AssetManagerTest, CreationHookRecordsFoldersAndInstance) {
    EXPECT_EQ(CAssetManager::strPersistentDataPath, persistent().string());
    EXPECT_EQ(CAssetManager::strRawPath, package().string());
    EXPECT_NE(CAssetManager::m_assetManager.Get(), nullptr);
}

TEST_F(AssetManagerTest, IosReadsBundlesBelowTheDataFolder) {
    // The fixture has already created a component, as the test above relies on. Its recorded
    // folders must go before the engine starts as another platform, or the check could see the old
    // ones.
    CAssetManager::ResetStaticState();
    Start(RuntimePlatform::IPhonePlayer);
    SceneNode::Create("GameMain")->AddComponent<CAssetManager>();
    EXPECT_EQ(CAssetManager::strRawPath, engine->config().dataPath + "/Raw");
}

TEST_F(AssetManagerTest, LoadsCatalogueAndRelationData) {
    test::WriteBundleFolder(package(), Sample());
    ASSERT_TRUE(Boot());
    ASSERT_NE(CAssetManager::gameManifest.Get(), nullptr);
    EXPECT_EQ(CAssetManager::gameManifest->GetAllDependencies("ui/common"), (std::vector<std::string>{"base"}));
    EXPECT_EQ(CAssetManager::dictAbName.at("assets/ui/common/b.txt"), "ui/common");
    EXPECT_EQ(CAssetManager::dictAbName.at("assets/base/x.txt"), "base");
    // The catalogue bundle itself was closed; the manifest outlives it.
    EXPECT_TRUE(Bundle::GetAllLoadedBundles().empty());
}

TEST_F(AssetManagerTest, EachFileFollowsTheFolderRuleOnItsOwn) {
    test::WriteBundleFolder(package(), Sample());
    // A downloaded catalogue that knows one more bundle, but no relation file.
    auto updated = Sample();
    updated.push_back({"extra", {{"assets/extra/e.txt", "E"}}, {}});
    // WriteBundleFolder would not do here: it would also put a relation file and a copy of base
    // into the persistent folder, and every lookup would then be answered from there.
    test::WriteCatalogue(persistent(), updated);
    test::WriteContentBundle(persistent(), updated.back());
    ASSERT_TRUE(Boot());
    // Sample's two bundles plus "extra" make three; the package's catalogue would give two.
    EXPECT_EQ(CAssetManager::gameManifest->GetAllAssetBundles().size(), 3u);  // persistent catalogue
    EXPECT_FALSE(CAssetManager::dictAbName.count("assets/extra/e.txt"));      // package relation data
    // Content bundles too: "extra" only exists in the persistent folder.
    AssetBundleData* extra = CAssetManager::GetAssetBundleByName("Extra");
    EXPECT_EQ(extra->strAssetPath, persistent().string() + "/extra");
    AssetBundleData* base = CAssetManager::GetAssetBundleByName("base");
    EXPECT_EQ(base->strAssetPath, package().string() + "/base");
    // The data folder's copy is named in the log; the package's is not.
    EXPECT_TRUE(Logged("Log: bundle extra from the data folder (" + persistent().string() + "/extra)"));
    EXPECT_FALSE(Logged("bundle base from the data folder"));
    // An opened bundle's asset names count as known where the relation data lacks them.
    const std::string* owner = CAssetManager::BundleNameOfAsset("assets/extra/e.txt");
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(*owner, "extra");
    EXPECT_EQ(CAssetManager::dictAbName.at("assets/extra/e.txt"), "extra");  // kept from then on
}

TEST_F(AssetManagerTest, OpenedBundlesAnswerForThePathsTheRelationDataLacks) {
    const std::vector<BundleSpec> bundles = {
        {"one", {{"assets/both/s.txt", "1"}, {"assets/both/b.txt", "1"}, {"assets/one/o.txt", "O"},
                 {"assets/one/p.txt", "P"}, {"assets/one/q.txt", "Q"}}, {}},
        {"two", {{"assets/both/s.txt", "2"}, {"assets/both/b.txt", "2"}, {"assets/two/t.txt", "T"}}, {}},
    };
    test::WriteBundleFolder(package(), bundles);
    // Replaces the relation file that WriteBundleFolder has just written, so it has to come
    // second. One path stays listed; the others can be resolved only through opened bundles.
    test::WriteText(package() / "AssetRelateData.txt", "assets/both/s.txt|two");
    ASSERT_TRUE(Boot());
    // "one" must be opened before "two": the case for assets/both/b.txt, which both bundles hold,
    // expects the first one opened.
    ASSERT_NE(CAssetManager::GetAssetBundleByName("one"), nullptr);
    ASSERT_NE(CAssetManager::GetAssetBundleByName("two"), nullptr);
    EXPECT_EQ(CAssetManager::dictAbName.size(), 1u);  // opening read none of the bundles' names
    struct Case {
        const char* path;
        const char* bundle;  // nullptr: no bundle answers
    };
    const Case cases[] = {
        {"assets/both/s.txt", "two"},  // the relation data wins over the first bundle opened
        {"assets/both/b.txt", "one"},  // of two opened bundles, the first opened
        {"assets/one/o.txt", "one"},
        {"assets/two/t.txt", "two"},
        {"assets/ONE/o.txt", nullptr},  // known names are lower case
        {"o.txt", nullptr},             // a file name alone is no asset path
        {"assets/one", nullptr},
        {"assets/none.txt", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string* owner = CAssetManager::BundleNameOfAsset(c.path);
        if (!c.bundle) {
            EXPECT_EQ(owner, nullptr);
            continue;
        }
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(*owner, c.bundle);
    }
    // GetAsset lower-cases the request and puts "assets/" in front, so "One/O.txt" finds
    // assets/one/o.txt. BundleNameOfAsset does neither, which is why "assets/ONE/o.txt" has no
    // owner above.
    auto* text = static_cast<TextAsset*>(CAssetManager::GetAsset("One/O.txt"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), "O");

    // A closed bundle's names stay known, as do the names of a record whose
    // file was opened again.
    CAssetManager::UnloadAsset("One/O.txt");
    // o.txt was the only registered user, so its unload closed the bundle. The lookup by name
    // hands back the existing record without reopening the file, which lets this check see the
    // closed state.
    ASSERT_FALSE(CAssetManager::GetAssetBundleByName("one")->assetBundle);
    ASSERT_NE(CAssetManager::BundleNameOfAsset("assets/one/p.txt"), nullptr);
    EXPECT_EQ(*CAssetManager::BundleNameOfAsset("assets/one/p.txt"), "one");
    // p.txt is missing from the relation data and its bundle is closed, so this works only if the
    // remembered name leads back to "one" and the bundle is reopened.
    auto* p = static_cast<TextAsset*>(CAssetManager::GetAsset("one/p.txt"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetText(), "P");

    // A miss suggests from every known name, the opened bundles' included.
    logs.clear();
    EXPECT_EQ(CAssetManager::GetAsset("one/q.tx"), nullptr);
    CAssetManager::ReportMissingAsset("GetAsset", "one/q.tx", AssetType::Any);
    EXPECT_TRUE(Logged("did you mean \"one/q.txt\"?")) << (logs.empty() ? "" : logs.back());

    CAssetManager::ClearAllBundle();
    // Names learned from opened bundles are dropped along with the relation data, even for "two",
    // which was still open until the clear.
    EXPECT_EQ(CAssetManager::BundleNameOfAsset("assets/two/t.txt"), nullptr);
}

TEST_F(AssetManagerTest, RelationAddressPrefixDependsOnThePlatform) {
    test::WriteCatalogue(package(), Sample());  // no relation file: the request fails and logs its address
    ASSERT_TRUE(Boot());
    EXPECT_TRUE(Logged("file:///" + package().string() + "/AssetRelateData.txt~~HTTP_ERROR:        "));

    CAssetManager::ResetStaticState();
    Start(RuntimePlatform::Android);
    SceneNode::Create("GameMain")->AddComponent<CAssetManager>();
    logs.clear();
    ASSERT_TRUE(Boot());
    // "Error: " directly followed by the folder shows that the address carries no prefix here.
    EXPECT_TRUE(Logged("Error: " + package().string() + "/AssetRelateData.txt~~HTTP_ERROR:        "));
    EXPECT_FALSE(Logged("file:///"));

    // A relation file in the persistent folder always gets the prefix.
    CAssetManager::ResetStaticState();
    // The engine still runs as Android, because Start is not called again. The prefix therefore
    // depends on the folder here, and the entry arriving in the dictionary shows that the request
    // succeeded.
    SceneNode::Create("GameMain")->AddComponent<CAssetManager>();
    test::WriteText(persistent() / "AssetRelateData.txt", "assets/p.txt|p");
    ASSERT_TRUE(Boot());
    EXPECT_EQ(CAssetManager::dictAbName.at("assets/p.txt"), "p");
}

// A line is a comma-separated list of paths, a bar and the bundle name. Empty paths are skipped,
// anything after a second bar is ignored, and a path listed twice in one text keeps its first
// bundle.
TEST_F(AssetManagerTest, RelationLines) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> expect;
        std::string warning;  // expected in the log, if any
    };
    const Case cases[] = {
        {"a,,b|x", {{"a", "x"}, {"b", "x"}}, ""},
        {"a|x|y", {{"a", "x"}}, ""},
        {"a,b,|x\nc|y", {{"a", "x"}, {"b", "x"}, {"c", "y"}}, ""},
        {"", {}, ""},
        {"a|x\r\nb|y", {{"a", "x\r"}, {"b", "y"}}, "carriage returns"},
        {"a|x\nnobar\nb|y", {{"a", "x"}, {"b", "y"}}, "line 2 has no \"|\""},
        {"a|x\na|y", {{"a", "x"}}, "lists a twice"},
        {"|x\n,|y", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Parsing adds to the dictionary without emptying it, so entries of the previous case
        // would otherwise show up in this one.
        CAssetManager::dictAbName.clear();
        logs.clear();
        CAssetManager::ParseRelateData(c.text);
        std::vector<std::pair<std::string, std::string>> got(CAssetManager::dictAbName.begin(),
                                                             CAssetManager::dictAbName.end());
        // Sorting makes the comparison independent of the dictionary's own order; the expected
        // lists are written in sorted order for the same reason.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expect);
        if (!c.warning.empty()) {
            EXPECT_TRUE(Logged(c.warning));
        }
    }
}

TEST_F(AssetManagerTest, RepeatedFaultsInTheRelationDataAreCountedAfterTheFirstFew) {
    struct Case {
        std::string line;
        std::string each;   // the warning of one fault
        std::string total;  // the closing count
    };
    const Case cases[] = {
        {"assets/a.txt|x", "lists assets/a.txt twice", "99999 asset paths were listed more than once"},
        {"no bar here", "has no \"|\"", "99999 lines without \"|\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The valid first line makes all 99999 copies of the first case repeats, and it must
        // survive the 99999 lines without a bar in the second.
        std::string text = "assets/a.txt|x";
        for (int i = 0; i < 99999; ++i) text += "\n" + c.line;
        logs.clear();
        CAssetManager::dictAbName.clear();
        CAssetManager::ParseRelateData(text);
        size_t each = 0;
        for (auto& l : logs) each += l.find(c.each) != std::string::npos;
        EXPECT_EQ(each, 10u);
        EXPECT_TRUE(Logged(c.total));
        // Ten single warnings and one closing count make eleven, so a badly damaged file cannot
        // flood the log.
        EXPECT_LE(logs.size(), 11u);
        EXPECT_EQ(CAssetManager::dictAbName.at("assets/a.txt"), "x");
    }
}

TEST_F(AssetManagerTest, EmptyRelationFileStillCompletes) {
    test::WriteCatalogue(package(), Sample());
    test::WriteText(package() / "AssetRelateData.txt", "");
    ASSERT_TRUE(Boot());
    EXPECT_TRUE(CAssetManager::dictAbName.empty());
    // An empty file is a successful request with no entries, unlike a missing one, which logs
    // HTTP_ERROR.
    EXPECT_FALSE(Logged("HTTP_ERROR"));
}

TEST_F(AssetManagerTest, ACarriageReturnInTheRelationFileMakesThatBundleUnopenable) {
    test::WriteBundleFolder(package(), Sample());
    test::WriteText(package() / "AssetRelateData.txt", "assets/base/x.txt|base\r\nassets/ui/common/a.txt|ui/common");
    ASSERT_TRUE(Boot());
    // The first line yields the bundle name "base\r", which matches no bundle file. The second
    // line ends without a carriage return, so its bundle still opens below.
    EXPECT_THROW(CAssetManager::GetAssetBundleDataByPath("assets/base/x.txt"), BundleError);
    EXPECT_TRUE(CAssetManager::m_dicAssetBundle.empty());  // no record remains
    EXPECT_NE(CAssetManager::GetAssetBundleDataByPath("assets/ui/common/a.txt"), nullptr);
}

TEST_F(AssetManagerTest, MissingOrDamagedCatalogueFailsAndStartsNothing) {
    bool called = false;
    EXPECT_THROW(CAssetManager::SetGameModule([&] { called = true; }), BundleError);
    test::WriteText(package() / "StreamingAssets", "not a bundle at all");
    EXPECT_THROW(CAssetManager::SetGameModule([&] { called = true; }), BundleError);
    // A valid bundle without the manifest asset.
    BundleWriter w("StreamingAssets");
    w.AddAsset("other", bundle_format::EntryType::Text, {'x'});
    w.WriteFile((package() / "StreamingAssets").string(), false);
    // This file opens as a bundle, so the failure comes later, when the manifest is not found in
    // it, and is checked by the more general exception type.
    EXPECT_THROW(CAssetManager::SetGameModule([&] { called = true; }), std::runtime_error);
    // The ticks give a routine started by mistake the chance to run and call back; without them
    // the flag would prove little.
    for (int i = 0; i < 5; ++i) Tick(0.02);
    EXPECT_FALSE(called);
    EXPECT_EQ(engine->RunningRoutineCount(), 0u);
}

TEST_F(AssetManagerTest, RecordsAreCreatedOnceAndClearAllBundleClosesThem) {
    test::WriteBundleFolder(package(), Sample());
    ASSERT_TRUE(Boot());
    AssetBundleData* r1 = CAssetManager::GetAssetBundleDataByPath("assets/ui/common/a.txt");
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(CAssetManager::GetAssetBundleByName("UI/Common"), r1);
    // Looking a record up by path or by name opens the bundle but registers no user; GetAsset is
    // what does that.
    EXPECT_TRUE(r1->listUseBundleName.empty());
    // The handle turns false once the bundle is closed, so it can be tested after ClearAllBundle.
    // The record behind r1 leaves the dictionary then, and r1 must not be used any more.
    Handle<Bundle> open = r1->assetBundle;
    ASSERT_TRUE(open);
    TextAsset* loaded = open->LoadAsset<TextAsset>("a.txt");
    Handle<TextAsset> keep(loaded);
    EXPECT_EQ(CAssetManager::GetAssetBundleDataByPath("assets/none.txt"), nullptr);

    CAssetManager::ClearAllBundle();
    EXPECT_TRUE(CAssetManager::dictAbName.empty());
    EXPECT_TRUE(CAssetManager::m_dicAssetBundle.empty());
    EXPECT_FALSE(open);      // closed
    EXPECT_TRUE(keep);       // what was loaded stays usable
    // This differs from UnloadAsset, where closing the bundle after its last user also destroys
    // the assets loaded from it.
    EXPECT_EQ(keep->GetText(), "A");
    EXPECT_NE(CAssetManager::gameManifest.Get(), nullptr);  // left as it is
}

TEST_F(AssetManagerTest, SetGameModuleAgainWithoutClearTakesTheNewRelationData) {
    test::WriteBundleFolder(package(), Sample());
    ASSERT_TRUE(Boot());
    // The persistent file now takes the place of the package's for the second Boot. It lists a
    // single path, so the result shows a merge: that path changes its bundle and the earlier
    // entries stay.
    test::WriteText(persistent() / "AssetRelateData.txt", "assets/ui/common/a.txt|base");
    ASSERT_TRUE(Boot());
    EXPECT_EQ(CAssetManager::dictAbName.at("assets/ui/common/a.txt"), "base");  // replaced
    EXPECT_EQ(CAssetManager::dictAbName.at("assets/base/x.txt"), "base");       // kept
}

TEST_F(AssetManagerTest, BundleNamesCannotLeaveTheBundleFolder) {
    test::WriteBundleFolder(package(), Sample());
    test::WriteText(dir.path() / "secret", "x");
    // The names cover a leading "..", an absolute path, ".." in the middle and a backslash. The
    // exception type matters: a file that merely cannot be opened gives BundleError, so
    // invalid_argument shows that the name itself was refused.
    for (const char* name : {"../secret", "/etc/passwd", "a/../../secret", "a\\b"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(CAssetManager::GetAssetBundleByName(name), std::invalid_argument);
    }
    EXPECT_TRUE(CAssetManager::m_dicAssetBundle.empty());
}

TEST_F(AssetManagerTest, NothingLoadsBeforeTheComponentExists) {
    CAssetManager::ResetStaticState();
    // With no component created, no folder is recorded and the answer is an empty string, not an
    // exception; starting the module in that state throws.
    EXPECT_EQ(CAssetManager::FolderOf("StreamingAssets"), "");
    EXPECT_ANY_THROW(CAssetManager::SetGameModule({}));
}

}  // namespace
}  // namespace gs
