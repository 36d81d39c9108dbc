// TBitmap::FillRect: the rectangle is clipped to the bitmap, and one that clips to nothing (wholly
// outside, or given right to left) leaves every pixel as it was. Drawing a bitmap or an icon at
// an offset: the part that falls inside the target lands where it belongs, nothing else changes.
#include "platform/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::IconImage;
using platform::TBitmap;
using platform::TColor;
using platform::TIcon;

constexpr TColor kBefore = 0x00123456;
constexpr TColor kFill = 0x00ABCDEF;
constexpr int kWidth = 5, kHeight = 3;

struct FillCase {
    const char* name;
    int left, top, right, bottom;
    int x0, y0, x1, y1;  // the pixels expected to change: [x0, x1) x [y0, y1)
};

const FillCase fillCases[] = {
    {"Inside", 1, 1, 3, 2, 1, 1, 3, 2},
    {"Whole", 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight},
    {"LargerOnEverySide", -10, -10, 100, 100, 0, 0, kWidth, kHeight},
    {"CutAtTheRightAndBottom", 3, 2, 9, 9, 3, 2, kWidth, kHeight},
    {"CutAtTheLeftAndTop", -4, -1, 2, 1, 0, 0, 2, 1},
    {"LeftAtTheWidth", kWidth, 0, kWidth + 4, kHeight, 0, 0, 0, 0},
    {"LeftBeyondTheWidth", kWidth + 3, 0, kWidth + 9, kHeight, 0, 0, 0, 0},
    {"LeftBeyondTheWidthWithARightInside", kWidth + 3, 0, 2, kHeight, 0, 0, 0, 0},
    {"RightLeftOfTheBitmap", -9, 0, -2, kHeight, 0, 0, 0, 0},
    {"RightAtZero", -3, 0, 0, kHeight, 0, 0, 0, 0},
    {"TopAtTheHeight", 0, kHeight, kWidth, kHeight + 2, 0, 0, 0, 0},
    {"BottomAboveTheBitmap", 0, -5, kWidth, -1, 0, 0, 0, 0},
    {"RightToLeft", 4, 0, 1, kHeight, 0, 0, 0, 0},
    {"BottomToTop", 0, 2, kWidth, 1, 0, 0, 0, 0},
    {"Empty", 2, 1, 2, 3, 0, 0, 0, 0},
};

class BitmapFill : public testing::TestWithParam<FillCase> {};

TEST_P(BitmapFill, ChangesExactlyTheClippedRectangle) {
    const FillCase& c = GetParam();
    TBitmap bitmap(kWidth, kHeight, kBefore);
    bitmap.FillRect(c.left, c.top, c.right, c.bottom, kFill);
    ASSERT_EQ(bitmap.Width(), kWidth);
    ASSERT_EQ(bitmap.Height(), kHeight);
    ASSERT_EQ(bitmap.Pixels().size(), size_t(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
            EXPECT_EQ(bitmap.Pixel(x, y), inside ? kFill : kBefore) << "(" << x << ", " << y << ")";
        }
}

INSTANTIATE_TEST_SUITE_P(Rectangles, BitmapFill, testing::ValuesIn(fillCases),
                         [](const testing::TestParamInfo<FillCase>& i) { return std::string(i.param.name); });

// The pixels just past a row's end belong to the next row: a fill whose left edge clips past the
// width must not reach them.
TEST(BitmapFill, AFillStartingPastTheWidthLeavesTheNextRowAlone) {
    TBitmap bitmap(4, 4, kBefore);
    bitmap.FillRect(6, 1, 8, 2, kFill);
    for (TColor p : bitmap.Pixels()) EXPECT_EQ(p, kBefore);
}

TEST(BitmapFill, AnEmptyBitmapTakesAnyRectangle) {
    TBitmap bitmap;
    bitmap.FillRect(0, 0, 32, 32, kFill);
    bitmap.FillRect(5, 5, 1, 1, kFill);
    EXPECT_TRUE(bitmap.Pixels().empty());
}

// A source of 4 x 3 pixels drawn onto a 5 x 3 target at each offset, inside, across every edge and
// wholly outside; a bitmap marked transparent and an icon through its mask (inverted and
// transparent pixels) and its alpha (opaque, clear and half) land the same way.
struct DrawCase {
    const char* name;
    int x, y;
};
const DrawCase drawCases[] = {{"AtTheOrigin", 0, 0},
                              {"Inside", 1, 0},
                              {"AcrossTheLeftAndTop", -2, -1},
                              {"AcrossTheRightAndBottom", 3, 2},
                              {"WhollyRight", 5, 0},
                              {"WhollyAbove", 0, -3},
                              {"WhollyLeft", -4, 1}};

class DrawAt : public testing::TestWithParam<DrawCase> {};

TColor sourcePixel(int sx, int sy) {
    return TColor(0x00010000 * uint32_t(sy + 1) + 0x00000100 * uint32_t(sx + 1) + 0x40);
}

// What each target pixel must be: `landed` of the source pixel over it, or the pixel as it was.
template <class Landed>
void expectDrawn(const TBitmap& target, const DrawCase& c, Landed landed) {
    for (int ty = 0; ty < kHeight; ++ty)
        for (int tx = 0; tx < kWidth; ++tx) {
            const int sx = tx - c.x, sy = ty - c.y;
            const bool covered = sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
            EXPECT_EQ(target.Pixel(tx, ty), covered ? landed(sx, sy) : kBefore) << tx << "," << ty;
        }
}

TEST_P(DrawAt, ABitmapLandsWhereItBelongs) {
    const DrawCase& c = GetParam();
    TBitmap source(4, 3);
    for (int sy = 0; sy < 3; ++sy)
        for (int sx = 0; sx < 4; ++sx) source.SetPixel(sx, sy, sourcePixel(sx, sy));
    TBitmap target(kWidth, kHeight, kBefore);
    source.DrawOn(target, c.x, c.y);
    expectDrawn(target, c, sourcePixel);

    source.Transparent = true;
    source.TransparentColor = sourcePixel(1, 1);
    TBitmap keyed(kWidth, kHeight, kBefore);
    source.DrawOn(keyed, c.x, c.y);
    expectDrawn(keyed, c, [](int sx, int sy) { return sx == 1 && sy == 1 ? kBefore : sourcePixel(sx, sy); });
}

TEST_P(DrawAt, AnIconLandsThroughItsMaskAndAlpha) {
    const DrawCase& c = GetParam();
    IconImage masked;
    masked.width = 4;
    masked.height = 3;
    for (int sy = 0; sy < 3; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            masked.colour.push_back(sourcePixel(sx, sy));
            masked.mask.push_back(sx == 2 ? 1 : 0);  // column 2: the background XOR the colour
        }
    IconImage blended = masked;
    for (int i = 0; i < 12; ++i) blended.alpha.push_back(i % 3 == 0 ? 255 : i % 3 == 1 ? 0 : 128);

    TBitmap target(kWidth, kHeight, kBefore);
    TIcon(std::move(masked)).DrawOn(target, c.x, c.y);
    expectDrawn(target, c,
                [](int sx, int sy) { return sx == 2 ? (kBefore ^ sourcePixel(sx, sy)) : sourcePixel(sx, sy); });

    TBitmap under(kWidth, kHeight, kBefore);
    TIcon(std::move(blended)).DrawOn(under, c.x, c.y);
    expectDrawn(under, c, [](int sx, int sy) {
        const TColor fg = sourcePixel(sx, sy);
        const int a = (sy * 4 + sx) % 3 == 0 ? 255 : (sy * 4 + sx) % 3 == 1 ? 0 : 128;
        auto mix = [a](uint32_t f, uint32_t b) { return (f * uint32_t(a) + b * uint32_t(255 - a) + 127) / 255; };
        TColor out = 0;
        for (int k = 0; k < 3; ++k) out |= mix((fg >> (8 * k)) & 255, (kBefore >> (8 * k)) & 255) << (8 * k);
        return out;
    });
}

INSTANTIATE_TEST_SUITE_P(Offsets, DrawAt, testing::ValuesIn(drawCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
