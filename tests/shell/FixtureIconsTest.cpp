// Counting and extracting on files built by the real toolchain (windres + ld) and by the
// fixture tools; see tests/fixtures/README.md for what each file holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "ShellTestSupport.h"

using namespace platform;
using namespace shell_test;

namespace {

struct CountCase {
    const char* file;
    int32_t count;
};

class IconCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(IconCount, isTheNumberOfIconsTheContentHolds) {
    EXPECT_EQ(ExtractIconCount(fixture(GetParam().file)), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfFile, IconCount,
    ::testing::Values(CountCase{"bmp4.ico", 1}, CountCase{"bmp4.dat", 1}, CountCase{"multi.ico", 1},
                      CountCase{"png_rgba.ico", 1}, CountCase{"cursor.cur", 0}, CountCase{"png_rgba.png", 0},
                      CountCase{"groups32.dll", 5}, CountCase{"groups32.exe", 5}, CountCase{"groups32.cpl", 5},
                      CountCase{"groups64.dll", 5}, CountCase{"groups64.exe", 5}, CountCase{"groups64.icl", 5},
                      CountCase{"languages32.dll", 2}, CountCase{"languages64.dll", 2}, CountCase{"ne_one.exe", 1},
                      CountCase{"ne_three.dll", 3}, CountCase{"ne_three.icl", 3}, CountCase{"groups.rc", 0},
                      CountCase{"make_ne", 0}));

// Storage order: names first, then ids ascending. Each group shows a solid colour; the
// 16-only and 48-only groups are scaled to 32 x 32.
struct GroupCase {
    const char* file;
    uint16_t index;
    const char* name;
    uint32_t colour;
};

class GroupOrder : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupOrder, indexFollowsTheDirectoryOrderAndGivesThatGroupsIcon) {
    const GroupCase& c = GetParam();
    const TIcon icon = extract(fixture(c.file), c.index);
    ASSERT_EQ(icon.Width(), 32);
    ASSERT_EQ(icon.Height(), 32);
    const TBitmap drawn = overWhite(icon);
    EXPECT_EQ(drawn.Pixel(16, 16), rgb(c.colour));
    EXPECT_EQ(drawn.Pixel(31, 31), rgb(c.colour));
    const std::vector<IconGroupSummary> groups = ListIcons(fixture(c.file));
    ASSERT_GT(groups.size(), c.index);
    EXPECT_EQ(groups[c.index].name, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    PeAndNe, GroupOrder,
    ::testing::Values(GroupCase{"groups32.dll", 0, "APPICON", 0x00FF00}, GroupCase{"groups32.dll", 1, "ZED", 0xFFFF00},
                      GroupCase{"groups32.dll", 2, "#1", 0xFF00FF}, GroupCase{"groups32.dll", 3, "#2", 0x008000},
                      GroupCase{"groups32.dll", 4, "#10", 0x00FFFF}, GroupCase{"groups64.dll", 0, "APPICON", 0x00FF00},
                      GroupCase{"groups64.dll", 1, "ZED", 0xFFFF00}, GroupCase{"groups64.dll", 2, "#1", 0xFF00FF},
                      GroupCase{"groups64.exe", 3, "#2", 0x008000}, GroupCase{"groups64.icl", 4, "#10", 0x00FFFF},
                      GroupCase{"groups32.cpl", 4, "#10", 0x00FFFF}, GroupCase{"languages32.dll", 0, "#1", 0xFF0000},
                      GroupCase{"languages64.dll", 0, "#1", 0xFF0000}, GroupCase{"languages64.dll", 1, "#5", 0xFFFF00},
                      GroupCase{"ne_three.dll", 1, "#1", 0x008000}, GroupCase{"ne_three.icl", 1, "#1", 0x008000}));

TEST(IconIndex, pastTheLastGroupGivesTheEmptyIcon) {
    EXPECT_FALSE(extract(fixture("groups64.dll"), 5).HandleAllocated());
    EXPECT_FALSE(extract(fixture("ne_three.dll"), 3).HandleAllocated());
    EXPECT_FALSE(extract(fixture("bmp8.ico"), 1).HandleAllocated());
    EXPECT_FALSE(extract(fixture("cursor.cur"), 0).HandleAllocated());
}

TEST(IconIndex, isLeftAsGiven) {
    uint16_t index = 3;
    EXPECT_TRUE(ExtractAssociatedIcon(fixture("groups32.dll"), index).HandleAllocated());
    EXPECT_EQ(index, 3);
}

TEST(IconScaling, aSixteenOnlyGroupIsDoubledPixelForPixel) {
    // ZED: 16 x 16 8-bit, (0,0) transparent: the scaled icon masks exactly (0..1, 0..1).
    const TIcon icon = extract(fixture("groups32.dll"), 1);
    ASSERT_EQ(icon.Width(), 32);
    const IconImage& im = *icon.Image();
    EXPECT_FALSE(im.hasAlpha());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(im.mask[size_t(y * 32 + x)], (x < 2 && y < 2) ? 1 : 0) << x << "," << y;
}

TEST(IconScaling, aFortyEightOnlyGroupIsAveragedDownWithItsAlpha) {
    // Group 10: 48 x 48 32-bit 00FFFF, (0,0) alpha 0. Destination (0,0) covers 1.5 x 1.5 source
    // pixels, one of them transparent: alpha 255 * 1.25 / 2.25 = 141.7 -> 142, colour unchanged.
    const TIcon icon = extract(fixture("groups64.dll"), 4);
    ASSERT_EQ(icon.Width(), 32);
    const IconImage& im = *icon.Image();
    ASSERT_TRUE(im.hasAlpha());
    EXPECT_EQ(im.alpha[0], 142);
    EXPECT_EQ(im.mask[0], 0);
    EXPECT_EQ(im.colour[0], rgb(0x00FFFF));
    EXPECT_EQ(im.alpha[1], 255);
}

TEST(IconScaling, followsTheIconMetrics) {
    MetricsScope metrics(48, 48);
    // APPICON has a 48 x 48 entry (blue); group "1" has only 32 x 32 (scaled up).
    const TIcon appIcon = extract(fixture("groups32.dll"), 0);
    ASSERT_EQ(appIcon.Width(), 48);
    EXPECT_EQ(overWhite(appIcon).Pixel(40, 40), rgb(0x0000FF));
    const TIcon one = extract(fixture("groups32.dll"), 2);
    ASSERT_EQ(one.Width(), 48);
    ASSERT_EQ(one.Height(), 48);
    EXPECT_EQ(overWhite(one).Pixel(40, 40), rgb(0xFF00FF));
}

// multi.ico: 16 32-bit, 32 8-bit, 48 4-bit, 256 PNG. lying.ico's directory claims the wrong sizes.
struct ChoiceCase {
    const char* file;
    int size;
    bool alpha;
    int x, y;
    uint32_t overWhite;
};

class EntryChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(EntryChoice, takesTheExactSizeElseTheClosestLargerByTheImagesOwnHeader) {
    const ChoiceCase& c = GetParam();
    MetricsScope metrics(c.size, c.size);
    const TIcon icon = extract(fixture(c.file), 0);
    ASSERT_EQ(icon.Width(), c.size);
    ASSERT_EQ(icon.Height(), c.size);
    EXPECT_EQ(icon.Image()->hasAlpha(), c.alpha);
    EXPECT_EQ(overWhite(icon).Pixel(c.x, c.y), rgb(c.overWhite));
}

INSTANTIATE_TEST_SUITE_P(
    MultiAndLying, EntryChoice,
    ::testing::Values(ChoiceCase{"multi.ico", 32, false, 0, 0, 0xFFFFFF},   // 8-bit: masked black
                      ChoiceCase{"multi.ico", 32, false, 1, 0, 0xFF0000},   // no alpha: (1,0) plain red
                      ChoiceCase{"multi.ico", 48, false, 47, 0, 0x000000},  // 4-bit: inverted white
                      ChoiceCase{"multi.ico", 16, true, 1, 0, 0xFFBFBF},    // 32-bit: alpha 64 over white
                      ChoiceCase{"multi.ico", 256, true, 200, 200, 0xFFFFFF},
                      ChoiceCase{"multi.ico", 64, true, 10, 10, 0xFF0000},   // 256 PNG scaled down
                      ChoiceCase{"multi.ico", 24, false, 20, 20, 0xFFFFFF},  // 32 8-bit scaled down
                      ChoiceCase{"lying.ico", 32, false, 1, 0, 0xFF0000},    // the real 32 x 32 entry
                      ChoiceCase{"lying.ico", 16, true, 1, 0, 0xFFBFBF}));

// Each depth drawn over white: masked black leaves white, a masked colour inverts the white.
struct PixelCase {
    const char* file;
    int x, y;
    uint32_t overWhite;
};

class EntryPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(EntryPixels, drawOverWhiteAsTheImageSays) {
    const PixelCase& c = GetParam();
    const TIcon icon = extract(fixture(c.file), 0);
    ASSERT_EQ(icon.Width(), 32) << c.file;
    EXPECT_EQ(overWhite(icon).Pixel(c.x, c.y), rgb(c.overWhite)) << c.file << " (" << c.x << "," << c.y << ")";
}

INSTANTIATE_TEST_SUITE_P(
    EveryBmpDepth, EntryPixels,
    ::testing::Values(PixelCase{"bmp1.ico", 0, 0, 0xFFFFFF}, PixelCase{"bmp1.ico", 31, 0, 0x000000},
                      PixelCase{"bmp1.ico", 16, 0, 0x000000}, PixelCase{"bmp1.ico", 31, 31, 0xFFFFFF},
                      PixelCase{"bmp1.ico", 5, 5, 0xFFFFFF}, PixelCase{"bmp4.ico", 0, 0, 0xFFFFFF},
                      PixelCase{"bmp4.ico", 31, 0, 0x000000}, PixelCase{"bmp4.ico", 16, 1, 0x00FF00},
                      PixelCase{"bmp4.ico", 0, 16, 0x0000FF}, PixelCase{"bmp4.dat", 5, 5, 0xFF0000},
                      PixelCase{"bmp8.ico", 0, 0, 0xFFFFFF}, PixelCase{"bmp8.ico", 5, 5, 0xFF0000},
                      PixelCase{"bmp8.ico", 20, 20, 0xFFFFFF}, PixelCase{"bmp8_clrused.ico", 16, 1, 0x00FF00},
                      PixelCase{"bmp8_clrused.ico", 1, 20, 0x0000FF}, PixelCase{"bmp16_555.ico", 5, 5, 0xFF0000},
                      PixelCase{"bmp16_555.ico", 16, 1, 0x00FF00}, PixelCase{"bmp16_555.ico", 0, 0, 0xFFFFFF},
                      PixelCase{"bmp16_565.ico", 1, 20, 0x0000FF}, PixelCase{"bmp16_565.ico", 20, 1, 0x00FF00},
                      PixelCase{"bmp24.ico", 0, 0, 0xFFFFFF}, PixelCase{"bmp24.ico", 1, 20, 0x0000FF},
                      PixelCase{"bmp32_alpha.ico", 0, 0, 0xFFFFFF}, PixelCase{"bmp32_alpha.ico", 1, 0, 0xFFBFBF},
                      PixelCase{"bmp32_alpha.ico", 20, 20, 0xFFFFFF}, PixelCase{"bmp32_alpha.ico", 20, 1, 0x00FF00},
                      PixelCase{"bmp32_zeroalpha.ico", 0, 0, 0xFFFFFF},
                      PixelCase{"bmp32_zeroalpha.ico", 1, 0, 0xFF0000}, PixelCase{"nomask24.ico", 0, 0, 0x000000},
                      PixelCase{"nomask24.ico", 1, 0, 0xFF0000}, PixelCase{"nomask32.ico", 0, 0, 0xFFFFFF},
                      PixelCase{"nomask32.ico", 1, 0, 0xFFBFBF}, PixelCase{"ne_one.exe", 31, 0, 0x000000},
                      PixelCase{"ne_one.exe", 0, 16, 0x0000FF}, PixelCase{"ne_three.dll", 31, 0, 0x000000},
                      PixelCase{"ne_three.dll", 16, 0, 0x000000}));

// Alpha 64 over white: 255 * 191 / 255 for red, (0 * 64 + 255 * 191 + 127) / 255 = 191 for the others.
INSTANTIATE_TEST_SUITE_P(
    PngEntries, EntryPixels,
    ::testing::Values(PixelCase{"png_rgb.ico", 0, 0, 0x000000}, PixelCase{"png_rgb.ico", 1, 0, 0xFF0000},
                      PixelCase{"png_rgba.ico", 0, 0, 0xFFFFFF}, PixelCase{"png_rgba.ico", 1, 0, 0xFFBFBF},
                      PixelCase{"png_rgba.ico", 1, 20, 0x0000FF}, PixelCase{"png_palette.ico", 0, 0, 0xFFFFFF},
                      PixelCase{"png_palette.ico", 1, 0, 0xFF0000}, PixelCase{"png_grey.ico", 0, 0, 0x000000},
                      PixelCase{"png_grey.ico", 20, 1, 0x808080}, PixelCase{"png_grey.ico", 1, 20, 0xC0C0C0},
                      PixelCase{"png_greyalpha.ico", 0, 0, 0xFFFFFF}, PixelCase{"png_greyalpha.ico", 5, 5, 0x404040},
                      PixelCase{"png_rgba16.ico", 1, 0, 0xFFBFBF}, PixelCase{"png_rgba16.ico", 1, 1, 0x808080},
                      PixelCase{"png_rgb16.ico", 1, 1, 0x808080}, PixelCase{"png_rgb16.ico", 20, 20, 0xFFFFFF}));

TEST(LanguageChoice, takesTheNeutralLanguageOverGermanAndUsEnglish) {
    for (const char* file : {"languages32.dll", "languages64.dll"}) {
        const TIcon icon = extract(fixture(file), 0);
        ASSERT_EQ(icon.Width(), 32) << file;
        EXPECT_EQ(overWhite(icon).Pixel(16, 16), rgb(0xFF0000)) << file;
    }
}

TEST(IconListing, namesEachGroupAndItsEntriesByTheImagesOwnHeaders) {
    const std::vector<IconGroupSummary> groups = ListIcons(fixture("groups64.dll"));
    ASSERT_EQ(groups.size(), 5u);
    ASSERT_EQ(groups[3].entries.size(), 3u);
    EXPECT_EQ(groups[3].entries[0].width, 16);
    EXPECT_EQ(groups[3].entries[0].bitCount, 4);
    EXPECT_EQ(groups[3].entries[2].width, 48);
    EXPECT_EQ(groups[3].entries[2].bitCount, 24);

    const std::vector<IconGroupSummary> multi = ListIcons(fixture("multi.ico"));
    ASSERT_EQ(multi.size(), 1u);
    EXPECT_EQ(multi[0].name, "multi.ico");
    ASSERT_EQ(multi[0].entries.size(), 4u);
    EXPECT_EQ(multi[0].entries[3].width, 256);
    EXPECT_TRUE(multi[0].entries[3].png);
    EXPECT_FALSE(multi[0].entries[1].png);
    EXPECT_EQ(multi[0].entries[1].bitCount, 8);

    const std::vector<IconGroupSummary> lying = ListIcons(fixture("lying.ico"));
    ASSERT_EQ(lying.size(), 1u);
    ASSERT_EQ(lying[0].entries.size(), 2u);
    EXPECT_EQ(lying[0].entries[0].width, 32);
    EXPECT_EQ(lying[0].entries[0].bitCount, 8);

    const std::vector<IconGroupSummary> ne = ListIcons(fixture("ne_three.dll"));
    ASSERT_EQ(ne.size(), 3u);
    EXPECT_EQ(ne[0].name, "#3");
    EXPECT_EQ(ne[2].name, "NEICON");
    EXPECT_EQ(ne[1].entries.size(), 3u);

    EXPECT_TRUE(ListIcons(fixture("cursor.cur")).empty());
}

TEST(StockLibrary, holdsAtLeastSixtyGroupsThatEachGiveAnIcon) {
    if (!std::filesystem::exists(stockLibrary())) GTEST_SKIP() << "stock library not built: " << stockLibrary();
    const int32_t count = ExtractIconCount(stockLibrary());
    EXPECT_GE(count, 60);
    for (int32_t i = 0; i < count; ++i) {
        const TIcon icon = extract(stockLibrary(), uint16_t(i));
        EXPECT_EQ(icon.Width(), 32) << "group " << i;
        EXPECT_EQ(icon.Height(), 32) << "group " << i;
    }
}

}  // namespace
