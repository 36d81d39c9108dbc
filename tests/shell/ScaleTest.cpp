// The area-averaging scaler on images small enough to compute by hand.
#include <gtest/gtest.h>

#include "platform/graphics/Scale.h"

using namespace platform;

namespace {

struct Px {
    TColor colour;
    uint8_t mask;
    int alpha;  // -1: the image has no alpha
};

IconImage image(int w, int h, const std::vector<Px>& px) {
    IconImage im;
    im.width = w;
    im.height = h;
    for (const Px& p : px) {
        im.colour.push_back(p.colour);
        im.mask.push_back(p.mask);
        if (p.alpha >= 0) im.alpha.push_back(uint8_t(p.alpha));
    }
    return im;
}

constexpr TColor red = makeColor(255, 0, 0), blue = makeColor(0, 0, 255), white = clWhite, black = clBlack;

struct OnePixelCase {
    const char* description;
    std::vector<Px> source;  // 2 x 2
    TColor colour;
    uint8_t mask;
    int alpha;
};

class TwoByTwoToOne : public ::testing::TestWithParam<OnePixelCase> {};

TEST_P(TwoByTwoToOne, averagesAsTheRulesSay) {
    const OnePixelCase& c = GetParam();
    const IconImage out = scaleIconImage(image(2, 2, c.source), 1, 1);
    ASSERT_EQ(out.width, 1);
    ASSERT_EQ(out.colour.size(), 1u);
    EXPECT_EQ(out.colour[0], c.colour) << c.description;
    EXPECT_EQ(out.mask[0], c.mask) << c.description;
    if (c.alpha < 0) {
        EXPECT_FALSE(out.hasAlpha()) << c.description;
    } else {
        ASSERT_TRUE(out.hasAlpha());
        EXPECT_EQ(out.alpha[0], c.alpha) << c.description;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TwoByTwoToOne,
    ::testing::Values(
        // alpha (255 + 255) / 4 = 127.5 -> 128; red and blue premultiplied, (255 * 255) / 510 -> 128.
        OnePixelCase{"half transparent: alpha rounds to 128, opaque",
                     {{red, 0, 255}, {blue, 0, 255}, {black, 1, 0}, {black, 1, 0}},
                     makeColor(128, 0, 128),
                     0,
                     128},
        // A transparent white pixel adds no colour: the result is pure red at alpha 64, masked.
        OnePixelCase{"mostly transparent: masked, colour from the opaque pixel only",
                     {{red, 0, 255}, {white, 1, 0}, {white, 1, 0}, {white, 1, 0}},
                     red,
                     1,
                     64},
        // (255 * 100 + 255 * 255) / 355 for red, (255 * 100) / 355 = 71.8 for green and blue;
        // alpha (100 + 255) / 4 = 88.75 -> 89, below 128, so masked.
        OnePixelCase{"partial alpha weights the colours",
                     {{white, 0, 100}, {red, 0, 255}, {black, 1, 0}, {black, 1, 0}},
                     makeColor(255, 72, 72),
                     1,
                     89},
        OnePixelCase{"no alpha, half masked: opaque, average of the opaque colours",
                     {{red, 0, -1}, {blue, 0, -1}, {white, 1, -1}, {black, 1, -1}},
                     makeColor(128, 0, 128),
                     0,
                     -1},
        OnePixelCase{"no alpha, three masked: masked, average of the masked colours",
                     {{red, 0, -1}, {white, 1, -1}, {black, 1, -1}, {black, 1, -1}},
                     makeColor(85, 85, 85),
                     1,
                     -1},
        OnePixelCase{"no alpha, all masked black stays transparent black",
                     {{black, 1, -1}, {black, 1, -1}, {black, 1, -1}, {black, 1, -1}},
                     black,
                     1,
                     -1}));

TEST(Scale, anIntegerUpscaleRepeatsEveryPixelAndMaskExactly) {
    const IconImage src = image(2, 2, {{red, 0, -1}, {white, 1, -1}, {blue, 0, -1}, {black, 1, -1}});
    const IconImage out = scaleIconImage(src, 6, 4);
    ASSERT_EQ(out.width, 6);
    ASSERT_EQ(out.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const size_t s = size_t((y / 2) * 2 + x / 3), d = size_t(y * 6 + x);
            EXPECT_EQ(out.colour[d], src.colour[s]) << x << "," << y;
            EXPECT_EQ(out.mask[d], src.mask[s]) << x << "," << y;
        }
}

TEST(Scale, aFractionalFactorWeighsEachSourcePixelByTheAreaItCovers) {
    // 3 -> 2: destination 0 covers source 0 fully and half of 1: (0 * 2 + 90) / 3 = 30;
    // destination 1: (90 + 180 * 2) / 3 = 150.
    const IconImage src =
        image(3, 1, {{makeColor(0, 0, 0), 0, -1}, {makeColor(90, 0, 0), 0, -1}, {makeColor(180, 0, 0), 0, -1}});
    const IconImage out = scaleIconImage(src, 2, 1);
    ASSERT_EQ(out.colour.size(), 2u);
    EXPECT_EQ(redOf(out.colour[0]), 30);
    EXPECT_EQ(redOf(out.colour[1]), 150);
    // 2 -> 3 (upscale): the middle pixel straddles both halves equally.
    const IconImage up = scaleIconImage(image(2, 1, {{makeColor(0, 0, 0), 0, -1}, {makeColor(90, 0, 0), 0, -1}}), 3, 1);
    ASSERT_EQ(up.colour.size(), 3u);
    EXPECT_EQ(redOf(up.colour[0]), 0);
    EXPECT_EQ(redOf(up.colour[1]), 45);
    EXPECT_EQ(redOf(up.colour[2]), 90);
}

TEST(Scale, aSolidImageStaysSolidAtAnySize) {
    std::vector<Px> px(48 * 48, Px{makeColor(10, 200, 30), 0, 255});
    for (int size : {32, 16, 7, 64}) {
        const IconImage out = scaleIconImage(image(48, 48, px), size, size);
        ASSERT_EQ(out.colour.size(), size_t(size * size));
        for (size_t i = 0; i < out.colour.size(); ++i) {
            ASSERT_EQ(out.colour[i], makeColor(10, 200, 30)) << size;
            ASSERT_EQ(out.alpha[i], 255);
            ASSERT_EQ(out.mask[i], 0);
        }
    }
}

TEST(Scale, anEmptySourceOrTargetGivesTheEmptyImage) {
    EXPECT_EQ(scaleIconImage(IconImage{}, 32, 32).width, 0);
    const IconImage src = image(1, 1, {{red, 0, -1}});
    EXPECT_EQ(scaleIconImage(src, 0, 32).width, 0);
    EXPECT_TRUE(scaleIconImage(src, 32, -1).colour.empty());
    IconImage inconsistent = src;
    inconsistent.mask.clear();
    EXPECT_TRUE(scaleIconImage(inconsistent, 2, 2).colour.empty());
}

}  // namespace
