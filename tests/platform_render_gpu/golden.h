#pragma once
// Golden images: a rendered frame compared with tests/golden/NAME.png, each
// channel of each pixel within a tolerance. On a mismatch the actual image
// and a diff image (white where a channel is off, the frame dimmed
// elsewhere) are written to the build's "golden-out" folder for the reader.
// With GS_UPDATE_GOLDEN=1 in the environment the golden file is (re)written
// from the frame instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/render/frame_renderer.h"

namespace gs::test {

inline ::testing::AssertionResult MatchesGolden(const std::string& name, const std::vector<uint8_t>& rgba, int width,
                                                int height, int tolerance = 2) {
    const std::string golden = std::string(GS_SOURCE_DIR) + "/tests/golden/" + name + ".png";
    const std::filesystem::path out = std::filesystem::path(GS_GOLDEN_OUT);
    std::string error;
    if (const char* u = std::getenv("GS_UPDATE_GOLDEN"); u && std::string(u) == "1") {
        if (!WritePng(golden, rgba, width, height, error)) return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess();
    }
    std::vector<uint8_t> expected;
    int ew = 0, eh = 0;
    auto writeActual = [&](std::vector<uint8_t>* diff) {
        std::filesystem::create_directories(out);
        std::string e;
        WritePng((out / (name + ".actual.png")).string(), rgba, width, height, e);
        if (diff) WritePng((out / (name + ".diff.png")).string(), *diff, width, height, e);
    };
    if (!ReadPng(golden, expected, ew, eh, error)) {
        writeActual(nullptr);
        return ::testing::AssertionFailure() << "golden " << golden << ": " << error << " (actual in " << out.string()
                                             << ")";
    }
    if (ew != width || eh != height) {
        writeActual(nullptr);
        return ::testing::AssertionFailure() << name << ": golden is " << ew << "x" << eh << ", frame is " << width << "x"
                                             << height;
    }
    std::vector<uint8_t> diff(rgba.size());
    size_t bad = 0;
    int worst = 0;
    for (size_t p = 0; p < rgba.size(); p += 4) {
        bool off = false;
        for (size_t c = 0; c < 4; ++c) {
            int d = std::abs(int(rgba[p + c]) - int(expected[p + c]));
            worst = std::max(worst, d);
            off = off || d > tolerance;
        }
        bad += off;
        for (size_t c = 0; c < 3; ++c) diff[p + c] = off ? 255 : static_cast<uint8_t>(rgba[p + c] / 4);
        diff[p + 3] = 255;
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    writeActual(&diff);
    return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ by more than " << tolerance
                                         << " (worst " << worst << "); actual and diff in " << out.string();
}

}  // namespace gs::test
