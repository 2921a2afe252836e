// Caret and selection over the layout's characters: never inside a
// character, visual movement in right-to-left text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "platform/ui/text/text_caret.h"
#include "platform/ui/text/text_generator.h"

namespace gs::text {
namespace {

Font* Noto(const std::string& file) {
    static std::map<std::string, std::unique_ptr<Font>> fonts;
    auto& f = fonts[file];
    if (!f) {
        std::ifstream in("/usr/share/fonts/truetype/noto/" + file, std::ios::binary);
        f = std::make_unique<Font>(
            std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    }
    return f.get();
}

TextLayout Lay(const char* text, float width = 100000) {
    static const std::vector<const Font*> chain = {Noto("NotoSansHebrew-Regular.ttf")};
    TextGenerationSettings s;
    s.font = Noto("NotoSans-Regular.ttf");
    s.fontSize = 20;
    s.width = width;
    s.height = 1000;
    s.pivotX = s.pivotY = 0;
    s.fallbackFonts = &chain;
    TextGenerator gen;
    TextLayout l;
    gen.Populate(text, s, l);
    return l;
}

// The carets met from the start when stepping with `move` until it stops.
template <typename Move>
std::vector<int> Walk(const TextLayout& l, int from, Move move) {
    std::vector<int> seen = {from};
    for (int i = 0; i < 64; ++i) {
        const int next = move(l, seen.back());
        if (next == seen.back()) break;
        seen.push_back(next);
    }
    return seen;
}

TEST(Caret, MovesByWholeCharactersLogicallyAndVisually) {
    struct Case {
        const char* name;
        const char* text;
        int from;
        int step;
        bool visual;
        std::vector<int> carets;
    };
    const Case cases[] = {
        // q + combining acute is one character: the caret never stands at 1.
        {"marks, forward", "q\u0301ab", 0, 1, false, {0, 2, 3, 4}},
        {"marks, back", "q\u0301ab", 4, -1, false, {4, 3, 2, 0}},
        {"marks, to the right", "q\u0301ab", 0, 1, true, {0, 2, 3, 4}},
        // Hebrew reads right to left: the start is at the right edge, so
        // moving left goes forward in the string.
        {"Hebrew, to the left", "\u05E9\u05DC\u05D5\u05DD", 0, -1, true, {0, 1, 2, 3, 4}},
        {"Hebrew, to the right", "\u05E9\u05DC\u05D5\u05DD", 4, 1, true, {4, 3, 2, 1, 0}},
        // Pointed shin (shin, shin dot, qamats) is one character.
        {"pointed Hebrew, to the left", "\u05E9\u05C1\u05B8\u05DC", 0, -1, true, {0, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextLayout l = Lay(c.text);
        const int step = c.step;
        const auto carets = c.visual ? Walk(l, c.from, [step](const TextLayout& t, int k) { return MoveCaretVisually(t, k, step); })
                                     : Walk(l, c.from, [step](const TextLayout& t, int k) { return MoveCaretLogically(t, k, step); });
        EXPECT_EQ(carets, c.carets);
        for (int k : carets) EXPECT_EQ(SnapCaret(l, k), k);
    }
}

TEST(Caret, VisualMovesInMixedTextVisitEveryPlaceOnce) {
    // "abc " then Hebrew: stepping right from the left edge passes each
    // caret place once, in screen order, whatever the string order.
    const TextLayout l = Lay("abc \u05E9\u05DC\u05D5\u05DD");
    int caret = CaretFromPoint(l, -1000, -5);
    float x = CaretPosition(l, caret).x;
    std::vector<int> seen = {caret};
    for (int i = 0; i < 20; ++i) {
        const int next = MoveCaretVisually(l, caret, 1);
        if (next == caret) break;
        EXPECT_GT(CaretPosition(l, next).x, x - 1e-3f) << next;
        x = CaretPosition(l, next).x;
        caret = next;
        seen.push_back(caret);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_GE(seen.size(), 8u);
}

TEST(Caret, PointsAndSelectionsFollowTheCharactersOnScreen) {
    const TextLayout l = Lay("ab \u05E9\u05DC\u05D5\u05DD");
    ASSERT_EQ(l.clusters.size(), 7u);
    // A point on the right half of the first Hebrew letter (the rightmost)
    // puts the caret before it: its start is its right edge.
    const TextCluster& shin = l.clusters[3];
    ASSERT_TRUE(shin.rtl);
    EXPECT_EQ(CaretFromPoint(l, shin.right - 1, -5), 3);
    EXPECT_EQ(CaretFromPoint(l, shin.left + 1, -5), 4);
    // "b" and the first two Hebrew letters: not adjacent on screen, so two boxes.
    const std::vector<SelectionBox> boxes = SelectionBoxes(l, 1, 5);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FLOAT_EQ(boxes[0].left, l.clusters[1].left);
    EXPECT_FLOAT_EQ(boxes[1].right, shin.right);
}

}  // namespace
}  // namespace gs::text
