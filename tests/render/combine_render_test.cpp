// The corner drawn before and after combining: the same picture (within a
// tolerance, and against the golden image) with fewer draw calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corner_scene.h"
#include "golden.h"
#include "platform/core/engine.h"
#include "platform/render/frame_renderer.h"
#include "render/combine.h"
#include "test_support.h"

namespace gs {
namespace {

class CombineRenderTest : public ::testing::Test, public test::EngineFixture {
protected:
    std::vector<uint8_t> Render() {
        FrameRenderer::Get().RequestFrame();
        Tick(1.0 / 60);
        int w = 0, h = 0;
        return FrameRenderer::Get().ReadFrameTopDown(w, h);
    }
    test::ScreenSize screen{320, 240};
};

TEST_F(CombineRenderTest, TheMergedCornerLooksTheSameInFewerDraws) {
    test::CornerScene scene;
    std::vector<uint8_t> before = Render();
    const FrameStats unmerged = FrameRenderer::Get().stats();
    EXPECT_TRUE(test::MatchesGolden("combined_corner", before, 320, 240)) << "before combining";

    auto* both = scene.corner->AddComponent<CombineMeshAndMaterials>();
    both->CombineTransformTexture(scene.corner);
    both->CombineTransformMesh(scene.corner);
    scene.character->AddComponent<CombineSkinMeshRenderAndMaterials>();
    Render();  // the combiner starts; its parts go at the end of this frame
    std::vector<uint8_t> after = Render();
    const FrameStats merged = FrameRenderer::Get().stats();

    // Every static renderer and skinned part drew its own sub-mesh; after,
    // one mesh per shader and one skinned mesh.
    EXPECT_EQ(unmerged.meshesDrawn, scene.staticRenderers() + 3);
    EXPECT_EQ(merged.meshesDrawn, 3);
    EXPECT_LT(merged.drawCalls, unmerged.drawCalls);
    EXPECT_LE(merged.drawCalls, 3);
    // The same picture: texels sampled in the atlas where they were sampled
    // in their own textures (UVs rounded differently move a few edge
    // samples by one texel at most).
    ASSERT_EQ(after.size(), before.size());
    size_t off = 0;
    for (size_t p = 0; p < after.size(); p += 4) {
        int worst = 0;
        for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(after[p + c]) - int(before[p + c])));
        off += worst > 3;
    }
    EXPECT_LE(off, after.size() / 4 / 500) << off << " pixels differ by more than 3";
    std::printf("draw calls: %d before combining, %d after\n", unmerged.drawCalls, merged.drawCalls);
    std::printf("pixels differing by more than 3 after combining: %zu of %zu\n", off, after.size() / 4);
    // And against the golden image of the unmerged corner (not rewritten
    // from this frame when the golden files are being updated).
    const char* update = std::getenv("GS_UPDATE_GOLDEN");
    if (!update || std::string(update) != "1") {
        EXPECT_TRUE(test::MatchesGolden("combined_corner", after, 320, 240, 3)) << "after combining";
    }
}

}  // namespace
}  // namespace gs
