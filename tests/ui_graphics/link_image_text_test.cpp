#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "text_fixture.h"
#include "ui/graphics/link_image_text.h"
#include "ui_fixture.h"

namespace gs::test {
namespace {

class LinkImageTextTest : public UiTest {
protected:
    LinkImageTextTest() : tex(64, 64) {
        for (const char* name : {"smile", "heart", "star"})
            sprites[name] = std::make_unique<Sprite>(name, Handle<Texture2D>(&tex), SpriteRect{0, 0, 16, 16});
        LinkImageText::funLoadSprite = [this](const std::string& name) -> Sprite* {
            loads.push_back(name);
            auto it = sprites.find(name);
            return it == sprites.end() ? nullptr : it->second.get();
        };
    }
    ~LinkImageTextTest() override { LinkImageText::funLoadSprite = nullptr; }

    LinkImageText* Make(const std::string& str, Vector2 size = {400, 200}) {
        auto* t = AddGraphic<LinkImageText>("text", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, size, {0, 0}});
        t->SetFont(PackedCjkFont());
        t->SetFontSize(20);
        t->SetText(str);
        t->SetOnHrefClick([this](const std::string& name) { clicks.push_back(name); });
        return t;
    }
    // The screen point of a point in the text's local space.
    static Vector2 Screen(LinkImageText* t, Vector2 local) {
        return UiRect::WorldToScreenPoint(nullptr, t->node()->TransformPoint({local.x, local.y, 0}));
    }
    void Tap(Vector2 screen) {
        Input::InjectPointerDown(screen);
        Input::InjectPointerUp(screen);
        Tick(0.02);
    }
    static Vector2 Centre(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

    Texture2D tex;
    std::map<std::string, std::unique_ptr<Sprite>> sprites;
    std::vector<std::string> loads, clicks;
};

TEST_F(LinkImageTextTest, OutputTextAndVertexIndices) {
    struct Link {
        int start, end;
        std::string name;
    };
    struct Case {
        std::string text, output;
        std::vector<Link> links;
        std::vector<int> images;
    } cases[] = {
        {"ab <a href=shop>xyz</a> more", "ab <color=blue>xyz</color> more", {{60, 71, "shop"}}, {}},
        // Tags, a line feed, an image, then a second link.
        {"<b>x</b><a href=a>1</a>\n<quad name=smile size=20 width=1 /><a href=b>22</a>",
         "<b>x</b><color=blue>1</color>\n<quad name=smile size=20 width=1 /><color=blue>22</color>",
         {{80, 83, "a"}, {4 * (30 + 35 + 12), 4 * (30 + 35 + 12 + 2) - 1, "b"}},
         {4 * 30 + 3}},
        // Characters, not bytes, count.
        {"你好<a href=x>世界</a>", "你好<color=blue>世界</color>", {{56, 63, "x"}}, {}},
        // Single-line mode: a label may hold a line feed.
        {"<a href=x>a\nb</a>", "<color=blue>a\nb</color>", {{48, 59, "x"}}, {}},
        // Markup that does not match stays as it is.
        {"<a href=>x</a> <a href=a b>y</a> <quad name=q size=a width=1 />",
         "<a href=>x</a> <a href=a b>y</a> <quad name=q size=a width=1 />", {}, {}},
        {"<quad name=star size=10 width=1 /><quad name=heart size=12.5 width=2 />",
         "<quad name=star size=10 width=1 /><quad name=heart size=12.5 width=2 />", {}, {3, 4 * 34 + 3}},
    };
    for (const Case& c : cases) {
        LinkImageText* t = Make(c.text);
        EXPECT_EQ(t->text(), c.text);
        EXPECT_EQ(t->outputText(), c.output) << c.text;
        ASSERT_EQ(t->hrefInfos().size(), c.links.size()) << c.text;
        for (size_t i = 0; i < c.links.size(); ++i) {
            EXPECT_EQ(t->hrefInfos()[i].startIndex, c.links[i].start) << c.text;
            EXPECT_EQ(t->hrefInfos()[i].endIndex, c.links[i].end) << c.text;
            EXPECT_EQ(t->hrefInfos()[i].name, c.links[i].name) << c.text;
        }
        EXPECT_EQ(t->imagesVertexIndex(), c.images) << c.text;
        Object::Destroy(t->node());
        Tick(0.02);
    }
}

TEST_F(LinkImageTextTest, InlineImagesArePlacedOverTheirBoxAndReused) {
    LinkImageText* t = Make("a<quad name=smile size=20 width=1 />b<quad name=heart size=30 width=1 />");
    std::vector<int> indices = t->imagesVertexIndex();
    Canvas::ForceUpdateCanvases();
    std::vector<UiImage*> pool = t->imagesPool();
    ASSERT_EQ(pool.size(), 2u);
    EXPECT_EQ(loads, (std::vector<std::string>{"smile", "heart"}));
    const MeshBuilder& m = t->mesh();
    for (size_t i = 0; i < 2; ++i) {
        UiImage* img = pool[i];
        EXPECT_TRUE(img->enabled());
        EXPECT_FALSE(img->raycastTarget());
        EXPECT_EQ(img->sprite()->GetName(), i == 0 ? "smile" : "heart");
        EXPECT_EQ(img->node()->parent(), t->node());
        const float s = i == 0 ? 20.0f : 30.0f;
        EXPECT_EQ(img->uiRect()->sizeDelta(), Vector2(s, s));
        // The placeholder quad collapses onto its first corner.
        const int e = indices[i];
        const Vector3 q = m.vertices()[static_cast<size_t>(e - 3)].position;
        for (int k = e - 2; k <= e; ++k) EXPECT_EQ(m.vertices()[static_cast<size_t>(k)].position, q);
    }
    // The image sits at (corner + s / 2, corner + s / 4) of its box's last
    // corner (the lower-left one), as laid out before the collapse.
    const Vector2 a0 = pool[0]->uiRect()->anchoredPosition();
    EXPECT_NEAR(a0.x - 10, m.vertices()[static_cast<size_t>(indices[0] - 3)].position.x, 1e-3);

    // Fewer images: the surplus is disabled, not destroyed; the same sprite
    // is not loaded again.
    loads.clear();
    t->SetText("<quad name=smile size=20 width=1 /> only");
    Canvas::ForceUpdateCanvases();
    ASSERT_EQ(t->imagesPool().size(), 2u);
    EXPECT_TRUE(pool[0]->enabled());
    EXPECT_FALSE(pool[1]->enabled());
    EXPECT_TRUE(loads.empty());
    // An unknown sprite leaves the image without one.
    t->SetText("<quad name=nothing size=20 width=1 />");
    EXPECT_EQ(pool[0]->sprite(), nullptr);
    EXPECT_TRUE(pool[0]->enabled());
}

TEST_F(LinkImageTextTest, ImageBeyondTheLaidOutTextKeepsItsPlace) {
    // A rect one line high: the second line, with its image, is cut off.
    LinkImageText* t = Make("top\n<quad name=star size=20 width=1 />", {200, 26});
    UiImage* img = nullptr;
    Canvas::ForceUpdateCanvases();
    ASSERT_EQ(t->imagesPool().size(), 1u);
    img = t->imagesPool()[0];
    ASSERT_LT(t->mesh().currentVertCount(), 4 * 4 + 3);
    EXPECT_EQ(img->uiRect()->anchoredPosition(), Vector2(0, 0));
    EXPECT_TRUE(img->enabled());
}

TEST_F(LinkImageTextTest, PercentSizeHidesTheImage) {
    LinkImageText* t = Make("<quad name=star size=50% width=1 />");
    ASSERT_EQ(t->imagesPool().size(), 1u);
    EXPECT_FALSE(t->imagesPool()[0]->enabled());
    EXPECT_EQ(t->imagesVertexIndex(), (std::vector<int>{3}));
}

TEST_F(LinkImageTextTest, TapsInsideLinkBoxesReportTheLink) {
    LinkImageText* t = Make("go <a href=shop>shop</a> or <a href=bag>bag</a>");
    Canvas::ForceUpdateCanvases();
    ASSERT_EQ(t->hrefInfos().size(), 2u);
    ASSERT_EQ(t->hrefInfos()[0].boxes.size(), 1u);
    ASSERT_EQ(t->hrefInfos()[1].boxes.size(), 1u);
    const Rect shop = t->hrefInfos()[0].boxes[0];
    EXPECT_GT(shop.width, 20);
    EXPECT_GT(shop.height, 10);
    Tap(Screen(t, Centre(t->hrefInfos()[1].boxes[0])));
    Tap(Screen(t, Centre(shop)));
    Tap(Screen(t, {shop.x - 30, shop.y + shop.height / 2}));  // on "go", no link
    Tap(Screen(t, {0, -90}));                                  // in the rect, below the text
    EXPECT_EQ(clicks, (std::vector<std::string>{"bag", "shop"}));

    // Without a callback a tap does nothing.
    t->SetOnHrefClick(nullptr);
    Tap(Screen(t, Centre(shop)));
    EXPECT_EQ(clicks.size(), 2u);
}

// After characters of several glyphs (an accent no font composes, an emoji
// with a skin tone), a link's box still covers its own label, all of it.
TEST_F(LinkImageTextTest, ALinkAfterCharactersOfSeveralGlyphsCoversItsLabel) {
    const char* const prefixes[] = {"q\u0301 ", "\U0001F44D\U0001F3FD ", "\u05E9\u05C1\u05B8 "};
    for (const char* prefix : prefixes) {
        SCOPED_TRACE(prefix);
        LinkImageText* t = Make(std::string(prefix) + "<a href=shop>shop</a>");
        Canvas::ForceUpdateCanvases();
        ASSERT_EQ(t->hrefInfos().size(), 1u);
        ASSERT_EQ(t->hrefInfos()[0].boxes.size(), 1u);
        const Rect box = t->hrefInfos()[0].boxes[0];
        // The label's characters are the last four of the layout but the
        // closing tag's eight.
        const auto& l = t->layout();
        ASSERT_GE(l.clusters.size(), 12u);
        const auto& s = l.clusters[l.clusters.size() - 12];
        const auto& p = l.clusters[l.clusters.size() - 9];
        EXPECT_NEAR(box.x, s.left, 0.5f);
        EXPECT_GE(box.x + box.width, p.left + 0.5f * (p.right - p.left)) << "the box reaches into the last letter";
        Tap(Screen(t, {p.left + 1, box.y + box.height / 2}));
    }
    EXPECT_EQ(clicks, (std::vector<std::string>{"shop", "shop", "shop"}));
}

TEST_F(LinkImageTextTest, AWrappedLabelHasABoxPerLine) {
    LinkImageText* t = Make("aa <a href=long>bb cccccccccc</a>", {120, 200});
    Canvas::ForceUpdateCanvases();
    ASSERT_EQ(t->hrefInfos().size(), 1u);
    const auto& boxes = t->hrefInfos()[0].boxes;
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_LT(boxes[1].y, boxes[0].y);  // the second line is lower
    Tap(Screen(t, Centre(boxes[0])));
    Tap(Screen(t, Centre(boxes[1])));
    EXPECT_EQ(clicks, (std::vector<std::string>{"long", "long"}));
}

TEST_F(LinkImageTextTest, OverlappingBoxesReportTheFirstLinkOnly) {
    // "aaaaaaaa " fills the first line; "bb" wraps to the start of the next,
    // which is not left of the label's start: the first link's one box spans
    // both lines and covers "cc" of the second link.
    LinkImageText* t = Make("<a href=one>aaaaaaaa bb</a> <a href=two>cc</a>", {110, 200});
    Canvas::ForceUpdateCanvases();
    ASSERT_EQ(t->hrefInfos().size(), 2u);
    ASSERT_EQ(t->hrefInfos()[0].boxes.size(), 1u);
    ASSERT_EQ(t->hrefInfos()[1].boxes.size(), 1u);
    const Rect one = t->hrefInfos()[0].boxes[0];
    const Vector2 cc = Centre(t->hrefInfos()[1].boxes[0]);
    ASSERT_TRUE(cc.x >= one.x && cc.x < one.x + one.width && cc.y >= one.y && cc.y < one.y + one.height);
    Tap(Screen(t, cc));
    EXPECT_EQ(clicks, (std::vector<std::string>{"one"}));
}

// ---------------------------------------------------------- hollow mask

class HollowOutMaskTest : public UiTest {
protected:
    HollowOutMaskTest() {
        button = AddRect("button", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {100, 50}, {-200, 0}});
        button->AddComponent<UiGraphic>();
        other = AddRect("other", canvasNode, {{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {100, 50}, {200, 0}});
        other->AddComponent<UiGraphic>();
        mask = AddGraphic<HollowOutMask>("mask", canvasNode, {{0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}});
        Canvas::ForceUpdateCanvases();
    }
    std::string TopAt(Vector2 screen) {
        auto hits = UiSystem::Get().RaycastAll(screen);
        return hits.empty() ? "" : hits.front().node->GetName();
    }
    static Vector2 ScreenOf(SceneNode* n) {
        return UiRect::WorldToScreenPoint(nullptr, n->TransformPoint({0, 0, 0}));
    }
    SceneNode *button = nullptr, *other = nullptr;
    HollowOutMask* mask = nullptr;
};

TEST_F(HollowOutMaskTest, WithoutATargetItIsOneQuadThatTakesEveryTap) {
    const MeshBuilder& m = mask->mesh();
    EXPECT_EQ(m.currentVertCount(), 4);
    EXPECT_EQ(m.indices(), (std::vector<int>{0, 1, 2, 2, 3, 0}));
    EXPECT_EQ(TopAt(ScreenOf(button)), "mask");
    EXPECT_EQ(TopAt({10, 10}), "mask");
}

TEST_F(HollowOutMaskTest, ATargetOpensAFrameAroundTheHole) {
    mask->SetColor({0, 0, 0, 0.5f});
    mask->SetTarget(R(button));
    Canvas::ForceUpdateCanvases();
    ExpectNear(mask->targetMin(), {-250, -25, 0}, "min");
    ExpectNear(mask->targetMax(), {-150, 25, 0}, "max");
    const MeshBuilder& m = mask->mesh();
    ASSERT_EQ(m.currentVertCount(), 8);
    const Vector3 want[8] = {{-400, 300, 0}, {400, 300, 0}, {400, -300, 0}, {-400, -300, 0},
                             {-250, 25, 0},  {-150, 25, 0}, {-150, -25, 0}, {-250, -25, 0}};
    for (int i = 0; i < 8; ++i) {
        ExpectNear(m.vertices()[static_cast<size_t>(i)].position, want[i], "vertex");
        EXPECT_EQ(m.vertices()[static_cast<size_t>(i)].color, Color32(0, 0, 0, 128));
    }
    EXPECT_EQ(m.indices(), (std::vector<int>{4, 0, 1, 4, 1, 5, 5, 1, 2, 5, 2, 6, 6, 2, 3, 6, 3, 7, 7, 3, 0, 7, 0, 4}));
    // A tap in the hole reaches the button; elsewhere the mask takes it.
    EXPECT_EQ(TopAt(ScreenOf(button)), "button");
    EXPECT_EQ(TopAt(ScreenOf(other)), "mask");
    // The same target again changes nothing; a moved target does not move
    // the hole until SetTarget runs again.
    const uint64_t built = mask->rebuildCount();
    mask->SetTarget(R(button));
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(mask->rebuildCount(), built);
    EXPECT_EQ(mask->targetList().size(), 1u);
}

TEST_F(HollowOutMaskTest, TwoTargetsHoleOverTheLastTapsThroughBoth) {
    mask->SetTarget(R(button));
    mask->SetTarget(R(other));
    Canvas::ForceUpdateCanvases();
    ExpectNear(mask->targetMin(), {150, -25, 0}, "min");
    EXPECT_EQ(TopAt(ScreenOf(button)), "button");
    EXPECT_EQ(TopAt(ScreenOf(other)), "other");
    EXPECT_EQ(TopAt({10, 10}), "mask");

    // Cleared: every tap hits the mask, the hole stays drawn.
    mask->ClearTargetList();
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(TopAt(ScreenOf(other)), "mask");
    EXPECT_EQ(mask->mesh().currentVertCount(), 8);

    // A destroyed target closes the hole.
    mask->SetTarget(R(button));
    Object::Destroy(button);
    Tick(0.02);
    mask->SetTarget(R(other));
    Canvas::ForceUpdateCanvases();
    ExpectNear(mask->targetMin(), {150, -25, 0}, "last target wins");
}

}  // namespace
}  // namespace gs::test
