// DIB icon images of every depth and header kind, built in code, decoded to hand-computed colours.
#include <gtest/gtest.h>

#include "FormatsTestSupport.h"
#include "platform/formats/IconDecoder.h"

using namespace formats_test;
using platform::decodeIconImage;
using platform::IconImage;
using platform::makeColor;
using platform::probeIconImage;
using platform::TColor;

namespace {

constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3;

struct DepthCase {
    const char* name;
    DibLayout layout;
    std::vector<TColor> expected;  // top row first
};

const TColor c102030 = makeColor(0x10, 0x20, 0x30);
const TColor cA0B0C0 = makeColor(0xA0, 0xB0, 0xC0);
const TColor black = makeColor(0, 0, 0);

DibLayout layout(uint32_t headerSize, uint16_t bits, uint32_t compression, std::vector<uint32_t> masks,
                 std::vector<uint32_t> table, uint32_t clrUsed, std::vector<Bytes> rows) {
    DibLayout s;
    s.headerSize = headerSize;
    s.bits = bits;
    s.compression = compression;
    s.masks = std::move(masks);
    s.table = std::move(table);
    s.clrUsed = clrUsed;
    s.rows = std::move(rows);
    return s;
}

std::vector<DepthCase> depthCases() {
    return {
        // 1 bit: bits 1 0 1 / 0 1 0, most significant first.
        {"OneBit",
         layout(40, 1, BI_RGB, {}, {0x102030, 0xA0B0C0}, 0, {{0xA0}, {0x40}}),
         {cA0B0C0, c102030, cA0B0C0, c102030, cA0B0C0, c102030}},
        // 4 bits with a 3-entry table: index 15 lies beyond it and reads black.
        {"FourBitShortTable",
         layout(40, 4, BI_RGB, {}, {0x000000, 0x102030, 0xA0B0C0}, 3, {{0x12, 0xF0}, {0x21, 0x00}}),
         {c102030, cA0B0C0, black, cA0B0C0, c102030, black}},
        // 8 bits with a 2-entry table: index 200 reads black.
        {"EightBitShortTable",
         layout(40, 8, BI_RGB, {}, {0x102030, 0xA0B0C0}, 2, {{1, 0, 200}, {0, 0, 1}}),
         {cA0B0C0, c102030, black, c102030, c102030, cA0B0C0}},
        // 16 bits BI_RGB is 5-5-5; 16 of 31 scales to 132, the top bit is unused.
        {"SixteenBit555",
         layout(40, 16, BI_RGB, {}, {}, 0,
                {{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}, {0x10, 0x42, 0x00, 0x80, 0xFF, 0x7F}}),
         {makeColor(255, 0, 0), makeColor(0, 255, 0), makeColor(0, 0, 255), makeColor(132, 132, 132), black,
          makeColor(255, 255, 255)}},
        // 16 bits 5-6-5 by bit fields: green 32 of 63 scales to 130.
        {"SixteenBit565Bitfields",
         layout(40, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {}, 0,
                {{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, {0x00, 0x04, 0x00, 0x00, 0xFF, 0xFF}}),
         {makeColor(255, 0, 0), makeColor(0, 255, 0), makeColor(0, 0, 255), makeColor(0, 130, 0), black,
          makeColor(255, 255, 255)}},
        // 16 bits 4-4-4 with the masks inside a BITMAPV4HEADER: 8 of 15 scales to 136.
        {"SixteenBit444V4Header",
         layout(108, 16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}, {}, 0,
                {{0x00, 0x0F, 0x80, 0x00, 0x0F, 0x00}, {0x00, 0x00, 0x00, 0x00, 0xFF, 0x0F}}),
         {makeColor(255, 0, 0), makeColor(0, 136, 0), makeColor(0, 0, 255), black, black, makeColor(255, 255, 255)}},
        // 24 bits: blue, green, red.
        {"TwentyFourBit",
         layout(40, 24, BI_RGB, {}, {}, 0,
                {{0x30, 0x20, 0x10, 0xC0, 0xB0, 0xA0, 0, 0, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0, 0}}),
         {c102030, cA0B0C0, makeColor(0xFF, 0, 0), black, black, black}},
        // 32 bits BI_RGB: blue, green, red, alpha (zero here).
        {"ThirtyTwoBit",
         layout(40, 32, BI_RGB, {}, {}, 0, {{0x30, 0x20, 0x10, 0, 0xC0, 0xB0, 0xA0, 0, 0xFF, 0, 0, 0}, Bytes(12, 0)}),
         {c102030, cA0B0C0, makeColor(0, 0, 0xFF), black, black, black}},
        // 32 bits by bit fields with red in the low byte.
        {"ThirtyTwoBitBitfields",
         layout(40, 32, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000}, {}, 0,
                {{0x10, 0x20, 0x30, 0, 0xA0, 0xB0, 0xC0, 0, 0xFF, 0, 0, 0}, Bytes(12, 0)}),
         {c102030, cA0B0C0, makeColor(0xFF, 0, 0), black, black, black}},
        // 32 bits by bit fields in a BITMAPV5HEADER, with a 10-bit red field: the top 8 bits count.
        {"ThirtyTwoBitWideFieldV5Header",
         layout(124, 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}, {}, 0,
                {{0x00, 0x00, 0xF0, 0x3F, 0xFF, 0x03, 0, 0, 0x00, 0x10, 0x40, 0x00}, Bytes(12, 0)}),
         {makeColor(255, 0, 0), makeColor(0, 0, 255), makeColor(1, 1, 0), black, black, black}},
        // A BITMAPCOREHEADER with a 3-byte colour table.
        {"CoreHeaderEightBit",
         layout(12, 8, BI_RGB, {},
                [] {
                    std::vector<uint32_t> t(256, 0);
                    t[1] = 0x102030;
                    t[2] = 0xA0B0C0;
                    return t;
                }(),
                0, {{1, 2, 0}, {2, 1, 0}}),
         {c102030, cA0B0C0, black, cA0B0C0, c102030, black}},
    };
}

class DibDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(DibDepth, DecodesToTheHandComputedColours) {
    const DepthCase& c = GetParam();
    const Bytes dib = buildDib(c.layout);
    auto image = decodeIconImage(view(dib));
    ASSERT_TRUE(image) << image.error().what;
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->colour, c.expected);
    EXPECT_EQ(image->mask, std::vector<uint8_t>(6, 0));
    EXPECT_FALSE(image->hasAlpha());

    auto info = probeIconImage(view(dib));
    ASSERT_TRUE(info) << info.error().what;
    EXPECT_EQ(info->width, 3);
    EXPECT_EQ(info->height, 2);
    EXPECT_EQ(info->bitCount, c.layout.bits);
    EXPECT_FALSE(info->png);
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, DibDepth, testing::ValuesIn(depthCases()),
                         [](const testing::TestParamInfo<DepthCase>& i) { return std::string(i.param.name); });

DibLayout eightBit(std::vector<uint8_t> maskPixels, bool omitMask) {
    DibLayout s = layout(40, 8, BI_RGB, {}, {0x102030, 0xA0B0C0}, 2, {{0, 1, 0}, {1, 0, 1}});
    s.maskPixels = std::move(maskPixels);
    s.omitMask = omitMask;
    return s;
}

TEST(DibMask, AStoredMaskIsReadAndMaskedPixelsKeepTheirColour) {
    // Mask 1 over a non-black colour is an inverted pixel: the colour stays as stored.
    const Bytes dib = buildDib(eightBit({1, 0, 0, 0, 0, 1}, false));
    auto image = decodeIconImage(view(dib));
    ASSERT_TRUE(image) << image.error().what;
    EXPECT_EQ(image->mask, (std::vector<uint8_t>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(image->colour, (std::vector<TColor>{c102030, cA0B0C0, c102030, cA0B0C0, c102030, cA0B0C0}));
}

TEST(DibMask, AnImageEndingAfterItsColourRowsIsOpaque) {
    const Bytes dib = buildDib(eightBit({}, true));
    auto image = decodeIconImage(view(dib));
    ASSERT_TRUE(image) << image.error().what;
    EXPECT_EQ(image->mask, std::vector<uint8_t>(6, 0));
    EXPECT_EQ(image->colour[1], cA0B0C0);
}

TEST(DibMask, AMaskCutShortIsAnError) {
    Bytes dib = buildDib(eightBit({1, 0, 0, 0, 0, 1}, false));
    dib.pop_back();
    EXPECT_FALSE(decodeIconImage(view(dib)));
}

DibLayout thirtyTwoBit(std::array<uint8_t, 3> topAlpha, std::vector<uint8_t> maskPixels, bool omitMask) {
    DibLayout s;
    s.bits = 32;
    s.rows = {{0x30, 0x20, 0x10, topAlpha[0], 0xC0, 0xB0, 0xA0, topAlpha[1], 0xFF, 0xFF, 0xFF, topAlpha[2]},
              {0, 0, 0xFF, topAlpha[0], 0, 0xFF, 0, topAlpha[1], 0xFF, 0, 0, topAlpha[2]}};
    s.maskPixels = std::move(maskPixels);
    s.omitMask = omitMask;
    return s;
}

TEST(DibAlpha, ThirtyTwoBitsWithAlphaKeepTheAlphaPlaneAndTheStoredMask) {
    const Bytes dib = buildDib(thirtyTwoBit({255, 0, 128}, {0, 1, 0, 0, 1, 0}, false));
    auto image = decodeIconImage(view(dib));
    ASSERT_TRUE(image) << image.error().what;
    ASSERT_TRUE(image->hasAlpha());
    EXPECT_EQ(image->alpha, (std::vector<uint8_t>{255, 0, 128, 255, 0, 128}));
    EXPECT_EQ(image->mask, (std::vector<uint8_t>{0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(image->colour[0], c102030);
    EXPECT_EQ(image->colour[3], makeColor(0xFF, 0, 0));
}

TEST(DibAlpha, ThirtyTwoBitsWithAlphaAndNoMaskTakeTheMaskFromTheAlpha) {
    const Bytes dib = buildDib(thirtyTwoBit({255, 0, 127}, {}, true));
    auto image = decodeIconImage(view(dib));
    ASSERT_TRUE(image) << image.error().what;
    ASSERT_TRUE(image->hasAlpha());
    EXPECT_EQ(image->mask, (std::vector<uint8_t>{0, 1, 1, 0, 1, 1}));
}

TEST(DibAlpha, ThirtyTwoBitsWithAlphaZeroEverywhereUseTheirMask) {
    const Bytes dib = buildDib(thirtyTwoBit({0, 0, 0}, {0, 1, 1, 1, 0, 0}, false));
    auto image = decodeIconImage(view(dib));
    ASSERT_TRUE(image) << image.error().what;
    EXPECT_FALSE(image->hasAlpha());
    EXPECT_EQ(image->mask, (std::vector<uint8_t>{0, 1, 1, 1, 0, 0}));
    // Masked pixels keep their colour (the white one is an inverted pixel).
    EXPECT_EQ(image->colour[2], makeColor(0xFF, 0xFF, 0xFF));
}

TEST(DibAlpha, AnAlphaMaskInAVFiveHeaderGivesAnAlphaPlane) {
    DibLayout s = layout(124, 32, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {}, 0,
                         {{0x30, 0x20, 0x10, 0x40, 0, 0, 0, 0, 0, 0, 0, 0xFF}, Bytes(12, 0xFF)});
    auto image = decodeIconImage(view(buildDib(s)));
    ASSERT_TRUE(image) << image.error().what;
    ASSERT_TRUE(image->hasAlpha());
    EXPECT_EQ(image->alpha, (std::vector<uint8_t>{0x40, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(image->colour[0], c102030);
}

// The same pixels under each way a header can say where alpha is: the alpha plane comes out the
// same, and so do the colours. Pixels top first: (0x102030, alpha 0x40), (0xA0B0C0, alpha 0),
// (0xFFFFFF, alpha 0xFF); the bottom row is opaque red, green, blue.
struct AlphaLayout {
    const char* name;
    uint32_t headerSize;
    uint32_t compression;
    std::vector<uint32_t> masks;
};

constexpr uint32_t BI_ALPHABITFIELDS = 6;

const AlphaLayout alphaLayouts[] = {
    {"Rgb", 40, BI_RGB, {}},
    {"BitfieldsAfterAFortyByteHeader", 40, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}},
    {"BitfieldsInAVTwoHeader", 52, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}},
    {"BitfieldsInAVFourHeaderWithAZeroAlphaMask", 108, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
    {"BitfieldsInAVFiveHeaderWithAnAlphaMask", 124, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
    {"AlphaBitfieldsAfterAFortyByteHeader", 40, BI_ALPHABITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
    {"RgbInAVFiveHeader", 124, BI_RGB, {}},
};

void PrintTo(const AlphaLayout& c, std::ostream* os) { *os << c.name; }

class DibAlphaLayout : public testing::TestWithParam<AlphaLayout> {};

TEST_P(DibAlphaLayout, ThirtyTwoBitsKeepTheirAlpha) {
    const AlphaLayout& c = GetParam();
    DibLayout s = layout(c.headerSize, 32, c.compression, c.masks, {}, 0,
                         {{0x30, 0x20, 0x10, 0x40, 0xC0, 0xB0, 0xA0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
                          {0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF}});
    s.omitMask = true;
    auto image = decodeIconImage(view(buildDib(s)));
    ASSERT_TRUE(image) << image.error().what;
    ASSERT_TRUE(image->hasAlpha());
    EXPECT_EQ(image->alpha, (std::vector<uint8_t>{0x40, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(image->mask, (std::vector<uint8_t>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(image->colour, (std::vector<TColor>{c102030, cA0B0C0, makeColor(0xFF, 0xFF, 0xFF), makeColor(0xFF, 0, 0),
                                                  makeColor(0, 0xFF, 0), makeColor(0, 0, 0xFF)}));
}

INSTANTIATE_TEST_SUITE_P(EveryHeader, DibAlphaLayout, testing::ValuesIn(alphaLayouts),
                         [](const testing::TestParamInfo<AlphaLayout>& i) { return std::string(i.param.name); });

// Colour masks that take the fourth byte leave no alpha behind.
TEST(DibAlpha, BitfieldsThatUseTheFourthByteForColourHaveNoAlpha) {
    DibLayout s = layout(40, 32, BI_BITFIELDS, {0xFF000000, 0x00FF0000, 0x0000FF00}, {}, 0,
                         {{0x00, 0x30, 0x20, 0x10, 0x00, 0xC0, 0xB0, 0xA0, 0x00, 0, 0, 0}, Bytes(12, 0)});
    auto image = decodeIconImage(view(buildDib(s)));
    ASSERT_TRUE(image) << image.error().what;
    EXPECT_FALSE(image->hasAlpha());
    EXPECT_EQ(image->colour[0], c102030);
    EXPECT_EQ(image->colour[1], cA0B0C0);
}

// 16-bit pixels with an alpha field: 1-5-5-5 in a BITMAPV5HEADER, and 4-4-4-4 after a 40-byte
// header with BI_ALPHABITFIELDS. Top row: red at alpha full, green at alpha 0, blue at alpha full
// (1-bit) or 8 of 15 (4-bit, 136).
struct SixteenBitAlpha {
    const char* name;
    uint32_t headerSize;
    uint32_t compression;
    std::vector<uint32_t> masks;
    Bytes top;
    std::vector<TColor> colours;  // top row
    std::vector<uint8_t> alpha;   // top row; the bottom row is all opaque
};

const SixteenBitAlpha sixteenBitAlpha[] = {
    {"OneFiveFiveFiveInAVFiveHeader",
     124,
     BI_BITFIELDS,
     {0x7C00, 0x03E0, 0x001F, 0x8000},
     {0x00, 0xFC, 0xE0, 0x03, 0x1F, 0x80},
     {makeColor(255, 0, 0), makeColor(0, 255, 0), makeColor(0, 0, 255)},
     {255, 0, 255}},
    {"FourFourFourFourWithAlphaBitfields",
     40,
     BI_ALPHABITFIELDS,
     {0x0F00, 0x00F0, 0x000F, 0xF000},
     {0x00, 0xFF, 0xF0, 0x00, 0x0F, 0x80},
     {makeColor(255, 0, 0), makeColor(0, 255, 0), makeColor(0, 0, 255)},
     {255, 0, 136}},
};

void PrintTo(const SixteenBitAlpha& c, std::ostream* os) { *os << c.name; }

class DibSixteenBitAlpha : public testing::TestWithParam<SixteenBitAlpha> {};

TEST_P(DibSixteenBitAlpha, TheAlphaFieldGivesAnAlphaPlane) {
    const SixteenBitAlpha& c = GetParam();
    const uint32_t opaque = c.masks[3];
    const Bytes bottom = {uint8_t(opaque),      uint8_t(opaque >> 8), uint8_t(opaque),
                          uint8_t(opaque >> 8), uint8_t(opaque),      uint8_t(opaque >> 8)};
    DibLayout s = layout(c.headerSize, 16, c.compression, c.masks, {}, 0, {c.top, bottom});
    s.omitMask = true;
    auto image = decodeIconImage(view(buildDib(s)));
    ASSERT_TRUE(image) << image.error().what;
    ASSERT_TRUE(image->hasAlpha());
    std::vector<uint8_t> alpha = c.alpha;
    alpha.insert(alpha.end(), 3, 255);
    EXPECT_EQ(image->alpha, alpha);
    EXPECT_EQ(std::vector<TColor>(image->colour.begin(), image->colour.begin() + 3), c.colours);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(image->mask[i], alpha[i] < 128 ? 1 : 0) << i;
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, DibSixteenBitAlpha, testing::ValuesIn(sixteenBitAlpha),
                         [](const testing::TestParamInfo<SixteenBitAlpha>& i) { return std::string(i.param.name); });

// With the alpha field zero in every pixel, the stored mask decides, as at 32 bits.
TEST(DibAlpha, SixteenBitsWithAlphaZeroEverywhereUseTheirMask) {
    DibLayout s = layout(124, 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F, 0x8000}, {}, 0,
                         {{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}});
    s.maskPixels = {0, 1, 0, 0, 0, 1};
    auto image = decodeIconImage(view(buildDib(s)));
    ASSERT_TRUE(image) << image.error().what;
    EXPECT_FALSE(image->hasAlpha());
    EXPECT_EQ(image->mask, (std::vector<uint8_t>{0, 1, 0, 0, 0, 1}));
}

}  // namespace
