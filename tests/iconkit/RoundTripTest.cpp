#include <gtest/gtest.h>

#include "TempDir.h"
#include "iconkit/qzIcon.h"
#include "platform/formats/IconLoading.h"
#include "platform/graphics/Quantizer.h"

using platform::TBitmap;
using platform::TIcon;
using qzIcon::TqzIcon;

// A picture of at most 256 colours comes back from the file exactly: colours and mask.
TEST(RoundTrip, MaskedIconSavedAndReadBackKeepsColoursAndMask) {
    TBitmap picture(32, 32, platform::clWhite);
    int n = 0;
    for (int y = 2; y < 30; ++y)
        for (int x = 2; x < 30; ++x, ++n)
            picture.SetPixel(x, y, platform::makeColor(uint8_t(n % 200), uint8_t(n % 200 * 3), 77));
    for (int x = 0; x < 32; ++x) picture.SetPixel(x, 15, platform::clBlack);  // opaque black stays black
    const TqzIcon icon256;
    const TIcon masked = icon256.MakeMaskedIcon(&picture);

    testing_support::TempDir dir;
    icon256.SaveIconFile(masked, dir.file("rt.ico"));
    TIcon back;
    platform::LoadIconFromFile(back, dir.file("rt.ico"));
    ASSERT_EQ(back.Width(), 32);
    ASSERT_EQ(back.Height(), 32);
    EXPECT_FALSE(back.Image()->hasAlpha());
    EXPECT_EQ(back.Image()->colour, masked.Image()->colour);
    EXPECT_EQ(back.Image()->mask, masked.Image()->mask);
}

TEST(RoundTrip, APictureOfMoreThan256ColoursComesBackReducedWithItsMask) {
    TBitmap picture(32, 32, platform::clWhite);
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 32; ++x)
            picture.SetPixel(x, y, platform::makeColor(uint8_t(x * 8), uint8_t(y * 8), uint8_t(x * y)));
    const TqzIcon icon256;
    const TIcon masked = icon256.MakeMaskedIcon(&picture);
    platform::TMemoryStream stream;
    icon256.WriteIconStream(stream, masked, false);
    TIcon back;
    platform::LoadIconFromStream(back, stream.Data().data(), stream.Data().size());
    EXPECT_EQ(back.Image()->mask, masked.Image()->mask);
    // Each pixel reads back as the table colour the reduction gave it.
    platform::ColourTable table;
    std::vector<uint8_t> indices(1024);
    platform::reduceTo256Colours(masked.Image()->colour, 32, 32, table, indices);
    for (size_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(back.Image()->colour[i], table.entries[indices[i]]) << "pixel " << i;
        if (masked.Image()->mask[i]) {
            ASSERT_EQ(back.Image()->colour[i], platform::clBlack) << "transparent pixels stay black";
        }
    }
}
