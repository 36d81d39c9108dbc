// How long an image says it is: the length that a copy of an image may be cut to without
// changing how it decodes.
#include <gtest/gtest.h>

#include "FormatsTestSupport.h"
#include "platform/formats/IconDecoder.h"
#include "platform/formats/IconSource.h"

namespace {

using formats_test::view;

// Every image the fixtures' real tools wrote (make_fixtures with libspng, icotool) ends where
// its header says, and its entry's byte count is that length; a file without AND rows says it
// needs them.
TEST(ImageExtent, AnImageEndsWhereItsHeaderSays) {
    const std::pair<const char*, uint32_t> files[] = {
        {"bmp1.ico", 0},      {"bmp4.ico", 0},        {"bmp8.ico", 0},          {"bmp8_clrused.ico", 0},
        {"bmp16_555.ico", 0}, {"bmp16_565.ico", 0},   {"bmp24.ico", 0},         {"bmp32_alpha.ico", 0},
        {"png_rgb.ico", 0},   {"png_palette.ico", 0}, {"png_greyalpha.ico", 0}, {"png_rgba16.ico", 0},
        {"multi.ico", 0},     {"vista1024.ico", 0},   {"nomask24.ico", 32 * 4}, {"nomask32.ico", 32 * 4},
    };
    int images = 0;
    for (const auto& [name, missingMask] : files) {
        const std::string file = testing_support::readFile(std::string(QUARVEL_FIXTURE_DIR) + "/" + name);
        auto ico = platform::IcoSource::open(view(file));
        ASSERT_TRUE(ico.ok()) << name;
        const auto group = ico->group(0);
        ASSERT_TRUE(group.ok()) << name;
        for (const platform::IconImageRef& image : group->images) {
            ASSERT_TRUE(image.bytes) << name;
            EXPECT_EQ(platform::iconImageExtent(*image.bytes), uint64_t(image.bytesInRes) + missingMask) << name;
            // Bytes after the image (an NE resource's padding) do not move its end.
            std::string padded(reinterpret_cast<const char*>(image.bytes->data()), image.bytes->size());
            padded += std::string(12, '\0');
            EXPECT_EQ(platform::iconImageExtent(view(padded)), uint64_t(image.bytesInRes) + missingMask) << name;
            ++images;
        }
    }
    EXPECT_EQ(images, 21);
}

TEST(ImageExtent, AnImageThatCannotBeMeasuredHasNoLength) {
    const std::string png = testing_support::readFile(std::string(QUARVEL_FIXTURE_DIR) + "/png_rgba.png");
    const std::string bmp = testing_support::readFile(std::string(QUARVEL_FIXTURE_DIR) + "/bmp8.ico").substr(22);
    ASSERT_EQ(png.substr(png.size() - 8, 4), "IEND");
    std::string hugeChunk = png.substr(0, 33) + std::string("\x80\0\0\0IDAT", 8) + png.substr(33);
    const std::pair<const char*, std::string> cases[] = {
        {"a PNG cut inside its IEND chunk's header", png.substr(0, png.size() - 6)},
        {"a PNG without IEND", png.substr(0, png.size() - 12)},
        {"a PNG chunk longer than PNG allows", hugeChunk},
        {"a DIB header of an unknown size", std::string("\x20\0\0\0", 4) + bmp.substr(4)},
        {"a DIB whose colour table is cut", bmp.substr(0, 100)},
        {"no image at all", std::string(100, 'p')},
        {"nothing", std::string()},
    };
    for (const auto& [what, bytes] : cases) EXPECT_EQ(platform::iconImageExtent(view(bytes)), std::nullopt) << what;
}

}  // namespace
