// Asynchronous opens and loads: the work runs on the bundle worker, the
// request completes only when the main-thread dispatcher is drained.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bundle_fixtures.h"
#include "platform/bundle/bundle.h"
#include "platform/bundle/bundle_worker.h"
#include "platform/core/dispatcher.h"

namespace gs {
namespace {

// Waits until the worker has posted something for the main thread, without
// draining; gives up after a few seconds.
bool WaitForPost() {
    auto& d = MainThreadDispatcher::Instance();
    // Bounded at 5000 sleeps of at least 1 ms, so a worker that never posts fails the caller's
    // assertion instead of hanging the run.
    for (int i = 0; i < 5000; ++i) {
        // Any post counts, whoever made it, so the queue has to be empty before the request under
        // test is made.
        if (d.Pending() > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Plays frames (drains) until the operation is done.
bool DrainUntilDone(const AsyncOperation& op) {
    for (int i = 0; i < 5000 && !op.IsDone(); ++i) {
        MainThreadDispatcher::Instance().Drain();
        // Checked again because the drain may just have finished the operation, in which case the
        // sleep would be wasted.
        if (!op.IsDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return op.IsDone();
}

// Gives each test a freshly written sample bundle at path and an empty dispatcher queue. The
// dispatcher and the bundle system are shared by the whole process, so both are cleaned up around
// every test.
class AsyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Posts left by an earlier test would make WaitForPost return before the worker has done
        // anything.
        MainThreadDispatcher::Instance().Drain();
        path = (dir / "sample").string();
        test::SampleBundle().WriteFile(path, true);
    }
    void TearDown() override {
        // Shutdown comes first because requests it fails complete through the dispatcher; the
        // drain then clears them out here and not in the next test.
        Bundle::Shutdown();
        MainThreadDispatcher::Instance().Drain();
    }
    test::TempDir dir;
    std::string path;
};

TEST_F(AsyncTest, OpenCompletesOnlyAtTheDrainAfterTheParse) {
    auto request = Bundle::LoadFromFileAsync(path, 8);
    bool called = false;
    request->OnCompleted([&](AsyncOperation&) { called = true; });
    // Holds however fast the worker is, since completion takes a drain and this thread has not
    // drained yet.
    EXPECT_FALSE(request->IsDone());
    ASSERT_TRUE(WaitForPost());
    EXPECT_FALSE(request->IsDone());  // parsed, but not yet seen by the main thread
    EXPECT_FALSE(called);
    EXPECT_EQ(request->GetBundle(), nullptr);
    MainThreadDispatcher::Instance().Drain();
    ASSERT_TRUE(request->IsDone());
    EXPECT_TRUE(called);
    EXPECT_TRUE(request->GetError().empty()) << request->GetError();
    ASSERT_NE(request->GetBundle(), nullptr);
    EXPECT_EQ(request->GetBundle()->GetName(), "ui/sample");
    EXPECT_EQ(request->GetPath(), path);
    // Nothing in the test starts the worker; the asynchronous open did.
    EXPECT_TRUE(BundleWorker::IsRunning());
}

TEST_F(AsyncTest, OpenFailuresNameTheFile) {
    const std::string missing = (dir / "missing").string();
    // Longer than the offset of 8, so there is something to read at that point and it is the
    // content that gets rejected.
    test::WriteFile(dir / "junk", test::Bytes("this is no bundle at all, really not at all"));
    struct Case {
        std::string file;
        uint64_t offset;
    };
    // Three ways to fail: no file, a file that is no bundle, and a good bundle opened at an offset
    // of 1 GiB, far past its end.
    const Case cases[] = {{missing, 8}, {(dir / "junk").string(), 8}, {path, 1u << 30}};
    for (const Case& c : cases) {
        auto request = Bundle::LoadFromFileAsync(c.file, c.offset);
        ASSERT_TRUE(DrainUntilDone(*request));
        EXPECT_EQ(request->GetBundle(), nullptr);
        EXPECT_NE(request->GetError().find(c.file), std::string::npos) << request->GetError();
    }
}

TEST_F(AsyncTest, AssetLoadCompletesOnlyAfterADrain) {
    // Opened synchronously, so that the post awaited below comes from the asset load.
    Bundle* bundle = Bundle::LoadFromFile(path, 8);
    auto request = bundle->LoadAssetAsync("assets/ui/atlas/common.png", AssetType::Sprite);
    EXPECT_FALSE(request->IsDone());
    ASSERT_TRUE(WaitForPost());
    EXPECT_FALSE(request->IsDone());
    EXPECT_EQ(bundle->GetLoadedAssetCount(), 0u);  // decoded on the worker, not yet applied
    MainThreadDispatcher::Instance().Drain();
    ASSERT_TRUE(request->IsDone());
    EXPECT_TRUE(request->GetError().empty()) << request->GetError();
    ASSERT_NE(request->GetAsset(), nullptr);
    // The atlas holds several sprites; a load of type Sprite yields the first of them.
    EXPECT_EQ(request->GetAsset()->GetName(), "icon_01");
    EXPECT_EQ(request->GetAsset(), bundle->LoadAsset("common.png", AssetType::Sprite));  // same object as a sync load
}

TEST_F(AsyncTest, AlreadyLoadedAndTextAssetsStillCompleteAtTheNextDrain) {
    Bundle* bundle = Bundle::LoadFromFile(path, 8);
    Asset* text = bundle->LoadAsset("readme.txt");
    // An asset already loaded, a text asset and a name that does not exist. None needs
    // WaitForPost: a single drain completes each, yet never before that drain.
    for (const char* name : {"readme.txt", "LuaGame.lua.bytes", "no-such-asset"}) {
        auto request = bundle->LoadAssetAsync(name);
        EXPECT_FALSE(request->IsDone()) << name;
        MainThreadDispatcher::Instance().Drain();
        ASSERT_TRUE(request->IsDone()) << name;
        // A name that is not in the bundle is no error; it shows only as a null asset.
        EXPECT_TRUE(request->GetError().empty());
        if (std::string(name) == "readme.txt") {
            EXPECT_EQ(request->GetAsset(), text);
        }
        if (std::string(name) == "no-such-asset") {
            EXPECT_EQ(request->GetAsset(), nullptr);
        }
    }
}

TEST_F(AsyncTest, WithSubAssetsAndTypeMismatch) {
    Bundle* bundle = Bundle::LoadFromFile(path, 8);
    auto all = bundle->LoadAssetWithSubAssetsAsync("common.png");
    auto wrong = bundle->LoadAssetAsync("common.png", AssetType::AudioClip);
    ASSERT_TRUE(DrainUntilDone(*all));
    ASSERT_TRUE(DrainUntilDone(*wrong));
    // The texture and its three sprites.
    EXPECT_EQ(all->GetAllAssets().size(), 4u);
    EXPECT_EQ(wrong->GetAsset(), nullptr);
    // Asking for the wrong type is treated like a missing asset: null, with no error text.
    EXPECT_TRUE(wrong->GetError().empty());
}

TEST_F(AsyncTest, UnloadBeforeCompletionFailsTheRequest) {
    Bundle* bundle = Bundle::LoadFromFile(path, 8);
    auto request = bundle->LoadAssetAsync("click.wav");
    // The worker may or may not have decoded the clip by now. Either way the result could only be
    // applied in a drain, and the first drain comes after this unload.
    bundle->Unload(true);
    ASSERT_TRUE(DrainUntilDone(*request));
    EXPECT_EQ(request->GetAsset(), nullptr);
    EXPECT_NE(request->GetError().find(path), std::string::npos) << request->GetError();
    // Nothing is left behind: the clip decoded for the failed request did not become a detached
    // asset.
    EXPECT_EQ(DetachedAssets::Count(), 0u);
}

TEST_F(AsyncTest, LoadRequestedAfterUnloadFailsWithoutThrowing) {
    Bundle* bundle = Bundle::LoadFromFile(path, 8);
    bundle->Unload(false);
    // Only the object itself is still valid, not its content, so the call returns a request that
    // fails later instead of throwing here.
    auto request = bundle->LoadAssetAsync("readme.txt");  // same frame: the object is still there
    EXPECT_FALSE(request->IsDone());
    ASSERT_TRUE(DrainUntilDone(*request));
    EXPECT_EQ(request->GetAsset(), nullptr);
    EXPECT_NE(request->GetError().find("unloaded"), std::string::npos) << request->GetError();
}

TEST_F(AsyncTest, DestroyedLoadedAssetReadsNullInItsRequest) {
    Bundle* bundle = Bundle::LoadFromFile(path, 8);
    auto request = bundle->LoadAssetAsync("click.wav");
    ASSERT_TRUE(DrainUntilDone(*request));
    ASSERT_NE(request->GetAsset(), nullptr);
    DestroyAsset(request->GetAsset());
    // The request outlives its asset without keeping it alive, so both getters must report the
    // loss and not hand out a stale pointer.
    EXPECT_EQ(request->GetAsset(), nullptr);
    EXPECT_TRUE(request->GetAllAssets().empty());
}

TEST_F(AsyncTest, ShutdownJoinsTheWorkerAndFailsRequestsInFlight) {
    Bundle* bundle = Bundle::LoadFromFile(path, 8);
    auto load = bundle->LoadAssetAsync("icon.png");
    auto open = Bundle::LoadFromFileAsync(path, 8);
    // Called with one asset load and one open outstanding, and without a drain since either was
    // made, so neither can have completed yet.
    Bundle::Shutdown();
    EXPECT_FALSE(BundleWorker::IsRunning());
    // Failures are delivered like successes, through the dispatcher, so they too need a drain
    // after the worker has stopped.
    ASSERT_TRUE(DrainUntilDone(*load));
    ASSERT_TRUE(DrainUntilDone(*open));
    EXPECT_EQ(load->GetAsset(), nullptr);
    EXPECT_FALSE(load->GetError().empty());
    EXPECT_EQ(open->GetBundle(), nullptr);
    EXPECT_NE(open->GetError().find("shut down"), std::string::npos) << open->GetError();
    EXPECT_TRUE(Bundle::GetAllLoadedBundles().empty());
    // The worker starts again on demand.
    auto again = Bundle::LoadFromFileAsync(path, 8);
    ASSERT_TRUE(DrainUntilDone(*again));
    EXPECT_NE(again->GetBundle(), nullptr);
}

TEST_F(AsyncTest, ManyRequestsInFlightFromSeveralBundles) {
    std::vector<std::shared_ptr<BundleOpenRequest>> opens;
    // The same file eight times over: opening a bundle that is already open is allowed, and each
    // request must yield a bundle, as the loop below dereferences them all.
    for (int i = 0; i < 8; ++i) opens.push_back(Bundle::LoadFromFileAsync(path, 8));
    for (auto& o : opens) ASSERT_TRUE(DrainUntilDone(*o));
    std::vector<std::shared_ptr<AssetLoadRequest>> loads;
    // All 32 loads, 4 from each of 8 bundles, are requested before the first is waited for.
    for (auto& o : opens)
        for (const char* n : {"icon.png", "common.png", "click.wav", "loginpanel.prefab"})
            loads.push_back(o->GetBundle()->LoadAssetAsync(n));
    for (auto& l : loads) {
        // Draining for one request may complete others as well; their own wait then ends at once.
        ASSERT_TRUE(DrainUntilDone(*l));
        EXPECT_NE(l->GetAsset(), nullptr) << l->GetError();
    }
}

}  // namespace
}  // namespace gs
