// TBitmap::FillRect: the rectangle is clipped to the bitmap, and one that clips to nothing (wholly
// outside, or given right to left) leaves every pixel as it was.
#include "platform/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::TBitmap;
using platform::TColor;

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

}  // namespace
