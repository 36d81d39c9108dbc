#include "platform/graphics/Quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::ColourTable;
using platform::reduceTo256Colours;

struct Reduced {
    ColourTable table;
    std::vector<uint8_t> indices;
};

Reduced reduce(const std::vector<uint32_t>& pixels, int width, int height) {
    Reduced r;
    r.indices.assign(pixels.size(), 0xAB);
    reduceTo256Colours(pixels, width, height, r.table, r.indices);
    return r;
}

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// A square picture whose pixels cycle through `colours` distinct colours, spread over the cube.
std::vector<uint32_t> cycling(int side, int colours, bool withBlack) {
    std::vector<uint32_t> pixels(size_t(side) * size_t(side));
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t k = uint32_t(i % size_t(colours));
        pixels[i] = (withBlack && k == 0) ? 0 : rgb((k * 37) & 255, (k * 91 + 13) & 255, (k * 151 + 7) & 255) | 1 << 16;
    }
    return pixels;
}

std::vector<uint32_t> gradient(int width, int height) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x)] =
                rgb(uint32_t(x * 255 / std::max(1, width - 1)), uint32_t(y * 255 / std::max(1, height - 1)),
                    uint32_t((x + y) * 255 / std::max(1, width + height - 2)));
    return pixels;
}

double psnr(const std::vector<uint32_t>& pixels, const Reduced& r) {
    double squared = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t a = pixels[i] & 0xFFFFFF, b = r.table.entries[r.indices[i]];
        for (int k = 0; k < 3; ++k) {
            const double d = double((a >> (8 * k)) & 255) - double((b >> (8 * k)) & 255);
            squared += d * d;
        }
    }
    const double mse = squared / double(3 * pixels.size());
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

struct ExactCase {
    std::string name;
    int side, colours;
    bool withBlack;
};

class AtMost256Colours : public testing::TestWithParam<ExactCase> {};

TEST_P(AtMost256Colours, TableHoldsExactlyTheColoursAndEveryPixelIndexesItsOwn) {
    const ExactCase& c = GetParam();
    std::vector<uint32_t> pixels = cycling(c.side, c.colours, c.withBlack);
    // The top byte is ignored.
    for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] |= 0xFF000000u;
    const Reduced r = reduce(pixels, c.side, c.side);

    std::set<uint32_t> expected;
    for (uint32_t p : pixels) expected.insert(p & 0xFFFFFF);
    ASSERT_EQ(r.table.used, int(expected.size()));
    const std::set<uint32_t> table(r.table.entries.begin(), r.table.entries.begin() + r.table.used);
    EXPECT_EQ(table, expected);
    for (size_t i = size_t(r.table.used); i < 256; ++i) EXPECT_EQ(r.table.entries[i], 0u) << "entry " << i;
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(r.table.entries[r.indices[i]], pixels[i] & 0xFFFFFF) << "pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, AtMost256Colours,
                         testing::Values(ExactCase{"OneColour", 32, 1, false}, ExactCase{"OnlyBlack", 4, 1, true},
                                         ExactCase{"TwoColoursWithBlack", 32, 2, true},
                                         ExactCase{"All256", 32, 256, false},
                                         ExactCase{"All256WithBlack", 32, 256, true},
                                         ExactCase{"All256OnALargePicture", 256, 256, true}),
                         [](const auto& info) { return info.param.name; });

TEST(Quantizer, BlackStaysExactAbove256Colours) {
    std::vector<uint32_t> pixels = gradient(32, 32);
    for (size_t i = 0; i < pixels.size(); i += 7) pixels[i] = 0;  // transparent pixels
    pixels[5] = rgb(1, 1, 1);                                     // nearly black, not black
    const Reduced r = reduce(pixels, 32, 32);
    ASSERT_LE(r.table.used, 256);
    for (size_t i = 0; i < pixels.size(); i += 7) ASSERT_EQ(r.table.entries[r.indices[i]], 0u) << "pixel " << i;
}

// Black is a fixed entry however few pixels have it: one black pixel among many dark colours,
// which the clustering alone would merge into a dark grey entry, on a small picture and on a
// large one (whose colours are counted another way).
struct BlackCase {
    std::string name;
    int side;
    uint32_t mask;  // of the dark noise around the black pixels
};

class BlackAmongDarkColours : public testing::TestWithParam<BlackCase> {};

TEST_P(BlackAmongDarkColours, StaysAnExactEntryThatEveryBlackPixelTakes) {
    const BlackCase& c = GetParam();
    std::vector<uint32_t> pixels(size_t(c.side) * size_t(c.side));
    uint32_t state = 12345;
    for (uint32_t& p : pixels) {
        state = state * 1103515245u + 12345u;
        p = (state >> 8) & c.mask;
    }
    const std::vector<size_t> black{0, pixels.size() / 2 + 3, pixels.size() - 1};
    for (size_t i : black) pixels[i] = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] == 0 && std::find(black.begin(), black.end(), i) == black.end()) pixels[i] = 0x010000;
    ASSERT_GT(std::set<uint32_t>(pixels.begin(), pixels.end()).size(), 256u) << c.name;

    const Reduced r = reduce(pixels, c.side, c.side);
    ASSERT_LE(r.table.used, 256) << c.name;
    EXPECT_EQ(r.table.entries[0], 0u) << c.name << ": black sorts first in the table";
    for (size_t i : black) EXPECT_EQ(r.table.entries[r.indices[i]], 0u) << c.name << " pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackAmongDarkColours,
                         testing::Values(BlackCase{"Small32", 32, 0x0F0F0F}, BlackCase{"Large128", 128, 0x1F1F1F}),
                         [](const auto& info) { return info.param.name; });

TEST(Quantizer, ReducesToAtMost256UsedEntriesWithUnusedOnesZero) {
    const std::vector<uint32_t> pixels = gradient(256, 256);
    const Reduced r = reduce(pixels, 256, 256);
    ASSERT_GT(r.table.used, 200);
    ASSERT_LE(r.table.used, 256);
    for (size_t i = size_t(r.table.used); i < 256; ++i) EXPECT_EQ(r.table.entries[i], 0u);
    for (uint8_t index : r.indices) ASSERT_LT(int(index), r.table.used);
}

TEST(Quantizer, SameInputGivesTheSameBytes) {
    std::vector<uint32_t> pixels = gradient(48, 40);
    for (size_t i = 0; i < pixels.size(); i += 11) pixels[i] = 0;
    const Reduced a = reduce(pixels, 48, 40);
    reduce(cycling(32, 200, false), 32, 32);  // other work in between must not leak into the result
    const Reduced b = reduce(pixels, 48, 40);
    EXPECT_EQ(a.table.entries, b.table.entries);
    EXPECT_EQ(a.table.used, b.table.used);
    EXPECT_EQ(a.indices, b.indices);
}

// Small pictures count their colours one way and large ones another; a picture and the same
// picture repeated a power of two times (every weight scaled by it, which the reduction's
// arithmetic keeps exact) must come out the same, whichever way each was counted.
TEST(Quantizer, SmallAndLargePicturesAreCountedAlike) {
    for (const int side : {32, 64}) {
        // Colours of very different weights: a gradient, black, and broad areas of a few colours.
        std::vector<uint32_t> pixels = gradient(side, side);
        for (size_t i = 0; i < pixels.size(); i += 13) pixels[i] = 0;
        for (size_t i = 0; i < pixels.size() / 3; ++i) pixels[i] = rgb(200, uint32_t(i * 7 / pixels.size()) * 30, 40);
        const size_t copies = 8192 / pixels.size();  // past every small size
        std::vector<uint32_t> repeated;
        for (size_t c = 0; c < copies; ++c) repeated.insert(repeated.end(), pixels.begin(), pixels.end());
        const Reduced once = reduce(pixels, side, side);
        const Reduced many = reduce(repeated, side, int(copies) * side);
        ASSERT_GT(once.table.used, 200) << side;
        EXPECT_EQ(once.table.used, many.table.used) << side;
        EXPECT_EQ(once.table.entries, many.table.entries) << side;
        for (size_t c = 0; c < copies; ++c)
            EXPECT_TRUE(
                std::equal(once.indices.begin(), once.indices.end(), many.indices.begin() + long(c * pixels.size())))
                << side << " copy " << c;
    }
}

TEST(Quantizer, NoPixelsGiveAnEmptyTable) {
    ColourTable table;
    table.used = 7;
    table.entries[3] = 0x123456;
    reduceTo256Colours({}, 0, 0, table, {});
    EXPECT_EQ(table.used, 0);
    EXPECT_EQ(table.entries, ColourTable{}.entries);
}

TEST(Quantizer, OnePixelIsKeptExactly) {
    const Reduced r = reduce({0x00ABCDEF}, 1, 1);
    EXPECT_EQ(r.table.used, 1);
    EXPECT_EQ(r.table.entries[0], 0xABCDEFu);
    EXPECT_EQ(r.indices[0], 0);
}

// A smooth gradient in 256 entries. At 32 x 32 its 1024 colours are 8.2 steps apart in red and
// green, so the best tiling merges 2 x 2 of them and leaves each about 4.1 steps off in both:
// PSNR near 37.5 dB. At 256 x 256 its 65536 colours merge 16 x 16 at a time, each off by a
// uniform 0..7.5 steps in red and green: PSNR near 36.6 dB. The bounds sit 2.5 dB below those
// ideals; the naive nearest-of-the-first-256 reduction falls far below them.
TEST(Quantizer, SmoothGradientsKeepTheirQuality) {
    struct Case {
        int side;
        double minPsnr;
    };
    for (const Case c : {Case{32, 35.0}, Case{256, 34.0}}) {
        const std::vector<uint32_t> pixels = gradient(c.side, c.side);
        const Reduced r = reduce(pixels, c.side, c.side);
        EXPECT_GT(psnr(pixels, r), c.minPsnr) << c.side << " x " << c.side;
        // No pixel lands far from its colour (libimagequant's tests compare within a tolerance too).
        int worst = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int((pixels[i] >> (8 * k)) & 255) -
                                                 int((r.table.entries[r.indices[i]] >> (8 * k)) & 255)));
        EXPECT_LE(worst, 16) << c.side << " x " << c.side;
    }
}

// Where the reduction measures colour error: R, G, B, then CIELAB with L* doubled and a*, b*
// times 1.3 (sRGB primaries, D65 white), here in double precision.
std::array<double, 6> working(uint32_t c) {
    auto linear = [](uint32_t v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    const double r = linear(c & 255), g = linear((c >> 8) & 255), b = linear((c >> 16) & 255);
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    const double fx = f(x), fy = f(y), fz = f(z);
    return {double(c & 255),     double((c >> 8) & 255), double((c >> 16) & 255),
            2 * (116 * fy - 16), 1.3 * 500 * (fx - fy),  1.3 * 200 * (fy - fz)};
}

double distance2(const std::array<double, 6>& a, const std::array<double, 6>& b) {
    double d = 0;
    for (size_t k = 0; k < 6; ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
    return d;
}

// A fixed pseudo-random sequence (a 64-bit LCG), so every run sees the same pictures.
struct Noise {
    uint64_t state = 0x9E3779B97F4A7C15u;
    uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return uint32_t(state >> 33);
    }
};

// Whatever the clustering made of the table, every pixel takes the entry nearest to its colour
// (up to float rounding): on few colours per entry, on many (where entries are far apart), with
// black as a fixed entry, and on more colours than are clustered at all.
TEST(Quantizer, EveryPixelTakesItsNearestEntry) {
    struct Case {
        std::string name;
        int side;
        std::vector<uint32_t> pixels;
    };
    std::vector<Case> cases;
    Noise noise;
    auto noisy = [&](int side, uint32_t mask, bool withBlack) {
        std::vector<uint32_t> pixels(size_t(side) * size_t(side));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = withBlack && i % 9 == 0 ? 0 : noise.next() & mask;
        return pixels;
    };
    cases.push_back({"Noise32", 32, noisy(32, 0xFFFFFF, false)});
    cases.push_back({"NoiseWithBlack32", 32, noisy(32, 0xFFFFFF, true)});
    cases.push_back({"DarkNoise48", 48, noisy(48, 0x3F3F3F, false)});
    std::vector<uint32_t> rough = gradient(64, 64);
    for (uint32_t& c : rough) c ^= noise.next() & 0x070707;
    cases.push_back({"NoisyGradient64", 64, rough});
    cases.push_back({"Noise260", 260, noisy(260, 0xFFFFFF, false)});  // above 65536 colours

    for (const Case& c : cases) {
        const Reduced r = reduce(c.pixels, c.side, c.side);
        ASSERT_GT(r.table.used, 200) << c.name;
        std::vector<std::array<double, 6>> entries;
        for (int i = 0; i < r.table.used; ++i) entries.push_back(working(r.table.entries[size_t(i)]));
        std::set<uint32_t> checked;
        int worse = 0;
        for (size_t i = 0; i < c.pixels.size(); ++i) {
            const uint32_t colour = c.pixels[i] & 0xFFFFFF;
            if (!checked.insert(colour).second) continue;
            const auto p = working(colour);
            double nearest = distance2(p, entries[0]);
            for (const auto& e : entries) nearest = std::min(nearest, distance2(p, e));
            const double taken = distance2(p, entries[r.indices[i]]);
            if (taken > nearest * (1 + 1e-4) + 1e-4) ++worse;
        }
        EXPECT_EQ(worse, 0) << c.name << ": colours that took an entry farther than their nearest";
    }
}

}  // namespace
