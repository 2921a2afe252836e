// Text layout of a 2,000-character paragraph of mixed Chinese and Latin text
// (shaping, line breaking, alignment, quads with atlas UVs) against the
// baseline: HarfBuzz shaping of the same text alone, one buffer, same font
// and size. Repetitions of the two interleave; the ratio of the medians is
// printed at the end (goal: <= 2). The same for a mixed Arabic and Latin
// paragraph (reported).
#include <benchmark/benchmark.h>
#include <hb.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/text/font_face.h"
#include "platform/ui/text/rich_text.h"
#include "platform/ui/text/text_generator.h"

namespace {

// Both sides of each layout comparison use this size, in the layout settings and in ShapingFont.
// If only one changed, the ratio would compare different work.
constexpr float kFontSize = 20;

// Cycles through the pieces until the text holds exactly 2,000 characters as CharacterCount counts
// them, not bytes.
std::string Paragraph() {
    static const char* const kPieces[] = {
        "今天的任务已经完成", "Daily quest", "，", "请前往", "Guild Hall", "领取奖励。", "玩家可以在",
        "Arena", "中挑战其他对手", "，", "胜利后获得", "honor points", "和金币。", "活动时间有限", "，",
        "limited time only", "！", "升级装备需要消耗", "crystal", "与材料", "。", "New season", "即将开始",
        "，", "准备好了吗", "？", " ",
    };
    std::string text;
    size_t chars = 0;
    for (size_t i = 0; chars < 2000; i = (i + 1) % std::size(kPieces)) {
        const std::string piece = kPieces[i];
        const size_t n = gs::text::CharacterCount(piece);
        // A piece that would overshoot is dropped and the gap filled with 'a': at 1,995
        // characters, "Daily quest" (11) does not fit, so five letters are added. Cutting the
        // piece instead could split a UTF-8 sequence.
        if (chars + n > 2000) {
            text += std::string(2000 - chars, 'a');
            chars = 2000;
            break;
        }
        text += piece;
        chars += n;
    }
    return text;
}

// The settings keep a raw pointer to the font, so both live here together. The layout case and the
// HarfBuzz case read the same text from this one object.
struct Fixture {
    std::unique_ptr<gs::Font> font;
    std::string text = Paragraph();
    gs::text::TextGenerationSettings settings;
    gs::text::TextGenerator generator;
    gs::text::TextLayout layout;
    hb_buffer_t* buffer = hb_buffer_create();

    Fixture() {
        std::ifstream in(GS_CJK_FONT, std::ios::binary);
        font = std::make_unique<gs::Font>(
            std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        settings.font = font.get();
        settings.fontSize = kFontSize;
        settings.width = 600;
        // High enough not to limit the paragraph: even at one character a line, 2,000 lines would
        // have 50 units each at font size 20.
        settings.height = 100000;
        settings.alignment = gs::text::TextAnchor::UpperLeft;
        generator.Populate(text, settings, layout);  // glyphs rasterised once, as after the first frame
    }
    ~Fixture() { hb_buffer_destroy(buffer); }
};

// Built on the first call and then reused. The cases call it before their timed loops, so loading
// the font and the first Populate are not measured.
Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_HarfBuzzShapeOnly(benchmark::State& state) {
    Fixture& f = TheFixture();
    hb_font_t* font = gs::text::FontFace::For(*f.font)->ShapingFont(kFontSize);
    for (auto _ : state) {
        // Shaping replaces the characters in the buffer with glyphs, so each pass must clear it
        // and add the text again. Clearing also resets direction and script, which is why they are
        // guessed inside the loop.
        hb_buffer_clear_contents(f.buffer);
        hb_buffer_add_utf8(f.buffer, f.text.data(), static_cast<int>(f.text.size()), 0, static_cast<int>(f.text.size()));
        // The guess takes the first character with a script of its own, here a Chinese one, so the
        // whole text is shaped as a single left-to-right run, Latin words included.
        hb_buffer_guess_segment_properties(f.buffer);
        hb_shape(font, f.buffer, nullptr, 0);
        benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(f.buffer, nullptr));
    }
    // The buffer still holds the last pass, so this is the glyph count of one paragraph, not a sum
    // over iterations.
    state.counters["glyphs"] = hb_buffer_get_length(f.buffer);
}

void BM_TextLayout(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        f.generator.Populate(f.text, f.settings, f.layout);
        benchmark::DoNotOptimize(f.layout.vertices.data());
    }
    state.counters["chars"] = f.layout.characterCount;
    state.counters["lines"] = static_cast<double>(f.layout.lines.size());
}

// Markup of 64k characters: stray '<' (each one starts a search for '>')
// against plain letters of the same count. The layout of N characters is
// linear whatever they are, so the ratio stays small (goal: <= 2).
constexpr size_t kMarkupChars = 65536;

// The input is already decoded to char32_t before the loop, so only parsing is timed. With '<' as
// the fill no '>' exists, and a scan to the end from every character would take about 65,536 x
// 65,536 / 2, or 2.1 billion steps, which the ratio would show at once.
void MarkupOf(benchmark::State& state, char32_t fill) {
    const std::vector<char32_t> chars(kMarkupChars, fill);
    std::vector<gs::text::StyledChar> styled;
    for (auto _ : state) {
        gs::text::ParseRichText(chars, true, styled);
        benchmark::DoNotOptimize(styled.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMarkupChars));
}

void BM_MarkupPlainLetters(benchmark::State& state) { MarkupOf(state, U'a'); }
void BM_MarkupStrayLessThan(benchmark::State& state) { MarkupOf(state, U'<'); }

// A mixed Arabic and Latin paragraph of about 2,000 characters (right to
// left with Latin words and numbers in it), laid out with the Arabic font
// first and the UI font behind it, against HarfBuzz shaping the same text
// alone (one buffer, the Arabic font, direction and script guessed).
struct ArabicFixture {
    // The settings point at the Arabic font and at the chain vector inside this object, so it must
    // stay at one address while they are in use.
    std::unique_ptr<gs::Font> arabic, latin;
    std::vector<const gs::Font*> chain;
    std::string text;
    gs::text::TextGenerationSettings settings;
    gs::text::TextGenerator generator;
    gs::text::TextLayout layout;
    hb_buffer_t* buffer = hb_buffer_create();

    static std::unique_ptr<gs::Font> Load(const char* path) {
        std::ifstream in(path, std::ios::binary);
        // The braces still select the vector's iterator-range constructor, since stream iterators
        // cannot convert to bytes.
        return std::make_unique<gs::Font>(
            std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    }
    ArabicFixture() : arabic(Load(GS_ARABIC_FONT)), latin(Load(GS_CJK_FONT)) {
        static const char* const kPieces[] = {
            "\u0645\u0647\u0645\u0629 \u0627\u0644\u064A\u0648\u0645 ", "Daily quest ",
            "\u0627\u0643\u062A\u0645\u0644\u062A\u060C ", "\u0627\u0630\u0647\u0628 \u0625\u0644\u0649 ",
            "Guild Hall ", "\u0644\u0627\u0633\u062A\u0644\u0627\u0645 120 \u0642\u0637\u0639\u0629. ",
            "\u0627\u0644\u0645\u0648\u0633\u0645 \u0627\u0644\u062C\u062F\u064A\u062F ", "New season ",
            "\u064A\u0628\u062F\u0623 \u0642\u0631\u064A\u0628\u0627\u064B! ",
        };
        size_t chars = 0;
        // Unlike Paragraph, this appends whole pieces, so the total may pass 2,000 by less than
        // one piece: 1,995 plus a piece of 14 ends at 2,009.
        for (size_t i = 0; chars < 2000; i = (i + 1) % std::size(kPieces)) {
            text += kPieces[i];
            chars += gs::text::CharacterCount(kPieces[i]);
        }
        chain = {latin.get()};
        settings.font = arabic.get();
        settings.fallbackFonts = &chain;
        settings.fontSize = kFontSize;
        settings.width = 600;
        settings.height = 100000;
        generator.Populate(text, settings, layout);
    }
    ~ArabicFixture() { hb_buffer_destroy(buffer); }
};

ArabicFixture& TheArabicFixture() {
    static ArabicFixture fixture;
    return fixture;
}

void BM_ArabicLatinShapeOnly(benchmark::State& state) {
    ArabicFixture& f = TheArabicFixture();
    // HarfBuzz shapes with this one font and does no fallback: characters the font lacks become
    // its missing glyph.
    hb_font_t* font = gs::text::FontFace::For(*f.arabic)->ShapingFont(kFontSize);
    for (auto _ : state) {
        hb_buffer_clear_contents(f.buffer);
        hb_buffer_add_utf8(f.buffer, f.text.data(), static_cast<int>(f.text.size()), 0, static_cast<int>(f.text.size()));
        // The text opens with Arabic letters, so the whole buffer is shaped right to left, with no
        // split at the Latin words.
        hb_buffer_guess_segment_properties(f.buffer);
        hb_shape(font, f.buffer, nullptr, 0);
        benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(f.buffer, nullptr));
    }
}

void BM_ArabicLatinLayout(benchmark::State& state) {
    ArabicFixture& f = TheArabicFixture();
    for (auto _ : state) {
        f.generator.Populate(f.text, f.settings, f.layout);
        benchmark::DoNotOptimize(f.layout.vertices.data());
    }
    state.counters["chars"] = f.layout.characterCount;
    state.counters["lines"] = static_cast<double>(f.layout.lines.size());
}

// The two sides of a ratio need the same unit, because the reporter divides the times as
// displayed: 400 us against 0.2 ms would give 2,000 instead of 2.
BENCHMARK(BM_HarfBuzzShapeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArabicLatinShapeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArabicLatinLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkupPlainLetters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkupStrayLessThan)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints the usual table first, then keeps the medians. The key is the run name without the
    // "_median" suffix, so it equals the registered function name.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                m_median[r.run_name.str()] = r.GetAdjustedRealTime();
    }
    // These names must match the registered benchmarks exactly, as a name that is not found prints
    // no ratio.
    void PrintRatio() const {
        Print("layout/shaping", "BM_TextLayout", "BM_HarfBuzzShapeOnly", "goal <= 2");
        Print("stray '<'/plain letters", "BM_MarkupStrayLessThan", "BM_MarkupPlainLetters", "goal <= 2");
        Print("mixed Arabic-Latin layout/shaping", "BM_ArabicLatinLayout", "BM_ArabicLatinShapeOnly", "reported");
    }

private:
    void Print(const char* what, const char* subject, const char* baseline, const char* goal) const {
        auto s = m_median.find(subject), b = m_median.find(baseline);
        // A side has no median when a filter leaves it out or when there is only one repetition.
        // The line is then skipped, as it is for a zero baseline, which could not be divided by.
        if (s == m_median.end() || b == m_median.end() || b->second <= 0) return;
        std::printf("ratio %s (medians): %.3f (%s)\n", what, s->second / b->second, goal);
    }

    std::map<std::string, double> m_median;
};

}  // namespace

int main(int argc, char** argv) {
    // Defaults: 9 interleaved repetitions; flags on the command line win.
    std::vector<char*> args(argv, argv + argc);
    // Writable arrays, because the argument list holds char* and a string literal does not convert
    // to that.
    static char reps[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    // Placed right after the program name and before the user's flags: the library parses in order
    // and the last value of a flag wins.
    args.insert(args.begin() + 1, {reps, interleave, aggregates});
    int n = static_cast<int>(args.size());
    // Initialize removes the flags it knows and lowers n, so whatever remains after the program
    // name is an unknown argument and ends the run with status 1.
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, since the medians are collected while the benchmarks report.
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
