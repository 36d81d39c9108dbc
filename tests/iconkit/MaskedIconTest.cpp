#include <gtest/gtest.h>

#include "iconkit/qzIcon.h"

using platform::clBlack;
using platform::clWhite;
using platform::IconMetrics;
using platform::TBitmap;
using platform::TColor;
using platform::TIcon;
using qzIcon::PlaceholderColor;
using qzIcon::TqzIcon;

namespace {

struct Pixel {
    TColor colour;
    uint8_t mask;
    bool operator==(const Pixel&) const = default;
};

Pixel at(const TIcon& icon, int x, int y) {
    const auto& im = *icon.Image();
    const size_t i = size_t(y) * size_t(im.width) + size_t(x);
    return {im.colour[i], im.mask[i]};
}

class MetricsGuard {
public:
    ~MetricsGuard() { IconMetrics::reset(); }
};

}  // namespace

// One pixel of colour S in a 32 x 32 picture whose other pixels (the bottom-left one included)
// have the key colour K.
struct NetRuleCase {
    const char* name;
    TColor key;
    TColor source;
    Pixel expected;
};

inline void PrintTo(const NetRuleCase& c, std::ostream* os) { *os << c.name; }

class NetRule : public testing::TestWithParam<NetRuleCase> {};

TEST_P(NetRule, EachPixelGetsItsColourAndMaskBit) {
    const NetRuleCase c = GetParam();
    TBitmap picture(32, 32, c.key);
    picture.SetPixel(5, 5, c.source);
    const TIcon icon = TqzIcon().MakeMaskedIcon(&picture);
    ASSERT_EQ(icon.Width(), 32);
    EXPECT_EQ(at(icon, 5, 5), c.expected);
    EXPECT_EQ(at(icon, 0, 31), (Pixel{clBlack, 1})) << "the key pixel itself";
}

constexpr TColor red = 0x000000FF;
constexpr TColor nearWhite = 0x00FFFFFE;
constexpr TColor nearPlaceholder = 0x00F8F9FB;  // red 251, green 249, blue 248

INSTANTIATE_TEST_SUITE_P(
    Cases, NetRule,
    testing::Values(
        NetRuleCase{"BlackKeyMakesBlackTransparent", clBlack, clBlack, {clBlack, 1}},
        NetRuleCase{"BlackKeyKeepsThePlaceholderColour", clBlack, PlaceholderColor, {PlaceholderColor, 0}},
        NetRuleCase{"BlackKeyLeavesOtherColours", clBlack, red, {red, 0}},
        NetRuleCase{"WhiteKeyKeepsBlackOpaque", clWhite, clBlack, {clBlack, 0}},
        NetRuleCase{"WhiteKeyKeepsThePlaceholderColour", clWhite, PlaceholderColor, {PlaceholderColor, 0}},
        NetRuleCase{"RedKeyKeepsThePlaceholderColour", red, PlaceholderColor, {PlaceholderColor, 0}},
        NetRuleCase{"PlaceholderKeyMakesThePlaceholderTransparent", PlaceholderColor, PlaceholderColor, {clBlack, 1}},
        NetRuleCase{"WhiteKeyDoesNotMatchANearWhite", clWhite, nearWhite, {nearWhite, 0}},
        NetRuleCase{"ANearPlaceholderIsNeverTurnedBlack", clWhite, nearPlaceholder, {nearPlaceholder, 0}},
        NetRuleCase{"WhiteKeyMakesWhiteTransparent", clWhite, clWhite, {clBlack, 1}},
        NetRuleCase{"PlaceholderKeyKeepsBlackOpaque", PlaceholderColor, clBlack, {clBlack, 0}},
        NetRuleCase{"PlaceholderKeyLeavesANearPlaceholder", PlaceholderColor, nearPlaceholder, {nearPlaceholder, 0}},
        NetRuleCase{"PlaceholderKeyLeavesWhiteOpaque", PlaceholderColor, clWhite, {clWhite, 0}},
        NetRuleCase{"RedKeyLeavesNearPlaceholder", red, nearPlaceholder, {nearPlaceholder, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MaskedIcon, APictureOfOnlyTheKeyIsFullyTransparent) {
    const TBitmap picture(32, 32, 0x00123456);
    const TIcon icon = TqzIcon().MakeMaskedIcon(&picture);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(at(icon, x, y), (Pixel{clBlack, 1}));
}

TEST(MaskedIcon, AnAbsentOrEmptyPictureGivesAFullyTransparentIcon) {
    const TBitmap empty;
    const TIcon emptyIcon;
    for (const platform::TGraphic* picture :
         {static_cast<const platform::TGraphic*>(nullptr), static_cast<const platform::TGraphic*>(&empty),
          static_cast<const platform::TGraphic*>(&emptyIcon)}) {
        const TIcon icon = TqzIcon().MakeMaskedIcon(picture);
        ASSERT_EQ(icon.Width(), 32);
        ASSERT_EQ(icon.Height(), 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(at(icon, x, y), (Pixel{clBlack, 1}));
    }
}

TEST(MaskedIcon, ASmallPictureTakesItsKeyFromTheWhiteBand) {
    TBitmap picture(16, 16, clWhite);
    picture.SetPixel(0, 15, red);  // its own bottom-left pixel is not the key
    picture.SetPixel(3, 3, clBlack);
    const TIcon icon = TqzIcon().MakeMaskedIcon(&picture);
    EXPECT_EQ(at(icon, 0, 15), (Pixel{red, 0}));
    EXPECT_EQ(at(icon, 1, 1), (Pixel{clBlack, 1})) << "white inside the picture is transparent too";
    EXPECT_EQ(at(icon, 3, 3), (Pixel{clBlack, 0}));
    EXPECT_EQ(at(icon, 20, 20), (Pixel{clBlack, 1}));
}

TEST(MaskedIcon, ALargePictureIsCutToTheIconSizeAndKeyedAtRow31) {
    TBitmap picture(48, 48, clWhite);
    for (int x = 0; x < 48; ++x) picture.SetPixel(x, 31, red);
    picture.SetPixel(0, 47, clBlack);
    const TIcon icon = TqzIcon().MakeMaskedIcon(&picture);
    ASSERT_EQ(icon.Width(), 32);
    EXPECT_EQ(at(icon, 7, 31), (Pixel{clBlack, 1}));
    EXPECT_EQ(at(icon, 7, 30), (Pixel{clWhite, 0}));
}

TEST(MaskedIcon, LargerIconMetricsAddWhiteBandsAndAWhiteKey) {
    MetricsGuard guard;
    IconMetrics::set(48, 48);
    TBitmap picture(32, 32, red);
    picture.SetPixel(4, 4, clWhite);
    const TIcon icon = TqzIcon().MakeMaskedIcon(&picture);
    ASSERT_EQ(icon.Width(), 48);
    ASSERT_EQ(icon.Height(), 48);
    EXPECT_EQ(at(icon, 0, 31), (Pixel{red, 0}));
    EXPECT_EQ(at(icon, 4, 4), (Pixel{clBlack, 1}));
    EXPECT_EQ(at(icon, 40, 10), (Pixel{clBlack, 1}));
    EXPECT_EQ(at(icon, 10, 40), (Pixel{clBlack, 1}));
}

TEST(MaskedIcon, ABitmapMarkedTransparentLeavesItsTransparentColourWhite) {
    TBitmap picture(32, 32, red);
    picture.SetPixel(0, 31, 0x00445566);
    picture.SetPixel(9, 9, 0x00445566);
    picture.SetPixel(2, 2, 0x00000001);
    picture.Transparent = true;
    picture.TransparentColor = 0x00445566;
    const TIcon icon = TqzIcon().MakeMaskedIcon(&picture);
    // The transparent pixels leave the white plane showing, so white is the key.
    EXPECT_EQ(at(icon, 0, 31), (Pixel{clBlack, 1}));
    EXPECT_EQ(at(icon, 9, 9), (Pixel{clBlack, 1}));
    EXPECT_EQ(at(icon, 2, 2), (Pixel{0x00000001, 0}));
    EXPECT_EQ(at(icon, 5, 5), (Pixel{red, 0}));
}

TEST(MaskedIcon, AnIconIsDrawnThroughItsOwnMask) {
    platform::IconImage im;
    im.width = im.height = 32;
    im.colour.assign(1024, red);
    im.mask.assign(1024, 0);
    for (int x = 0; x < 32; ++x) {
        im.mask[31 * 32 + size_t(x)] = 1;  // bottom row transparent over black: arrives white
        im.colour[31 * 32 + size_t(x)] = clBlack;
    }
    im.mask[0] = 1;
    im.colour[0] = 0x000000F0;  // inverted pixel: white XOR colour
    const TIcon source(std::move(im));
    const TIcon icon = TqzIcon().MakeMaskedIcon(&source);
    EXPECT_EQ(at(icon, 3, 31), (Pixel{clBlack, 1}));
    EXPECT_EQ(at(icon, 0, 0), (Pixel{0x00FFFF0F, 0}));
    EXPECT_EQ(at(icon, 5, 5), (Pixel{red, 0}));
}
