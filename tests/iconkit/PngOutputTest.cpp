// The RGBA PNG output, read back by libspng's decoder: the alpha plane kept, alpha made from the
// AND mask, inverted pixels transparent, and the image chosen and scaled for the size asked for.
// The fixtures are described in tests/fixtures/README.md.
#include <gtest/gtest.h>
#include <spng.h>

#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "hardening/HostileFiles.h"
#include "iconkit/PngOutput.h"
#include "platform/formats/IconSources.h"
#include "platform/system/FileStream.h"

using platform::Fit;
using qzIcon::PngIconOutput;

namespace {

std::string fixture(const std::string& name) { return std::string(QUARVEL_FIXTURE_DIR) + "/" + name; }

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgba& p) {
    return os << "rgba(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

struct Decoded {
    uint32_t width = 0, height = 0;
    uint8_t colourType = 0, bitDepth = 0;
    std::vector<uint8_t> rgba;
    Rgba at(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Decodes with libspng; fails the test on a file it refuses.
Decoded decodePng(const std::string& bytes) {
    Decoded out;
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    EXPECT_EQ(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()), 0);
    spng_ihdr ihdr{};
    EXPECT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
    out.width = ihdr.width;
    out.height = ihdr.height;
    out.colourType = ihdr.color_type;
    out.bitDepth = ihdr.bit_depth;
    size_t size = 0;
    EXPECT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size), 0);
    out.rgba.resize(size);
    EXPECT_EQ(spng_decode_image(ctx.get(), out.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), 0);
    return out;
}

Decoded thumbnail(const std::string& file, int size, Fit fit = Fit::NoUpscale, uint32_t group = 0) {
    auto opened = platform::IconFile::open(fixture(file));
    EXPECT_TRUE(opened.ok() && (*opened)->source()) << file;
    if (!opened.ok() || !(*opened)->source()) return {};
    auto png = PngIconOutput(size, fit).Encode(*(*opened)->source(), group, file);
    EXPECT_TRUE(png.ok()) << (png.ok() ? "" : png.error().what);
    return png.ok() ? decodePng(*png) : Decoded{};
}

constexpr Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
constexpr Rgba clear{0, 0, 0, 0};

}  // namespace

// One pixel of one fixture as the 32 x 32 PNG shows it.
struct PixelCase {
    const char* file;
    uint32_t x, y;
    Rgba expected;
    const char* why;
};

inline void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.file << " (" << c.x << "," << c.y << ")"; }

class PngPixels : public testing::TestWithParam<PixelCase> {};

TEST_P(PngPixels, keepTheIconsTransparencyAsAlpha) {
    const PixelCase& c = GetParam();
    const Decoded png = thumbnail(c.file, 32);
    ASSERT_EQ(png.width, 32u);
    ASSERT_EQ(png.height, 32u);
    EXPECT_EQ(png.colourType, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.at(c.x, c.y), c.expected) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PngPixels,
    testing::Values(
        // An alpha plane is kept as it is, with its colours, not composited over white.
        PixelCase{"bmp32_alpha.ico", 0, 0, clear, "alpha 0"},
        PixelCase{"bmp32_alpha.ico", 1, 0, Rgba{255, 0, 0, 64}, "partial alpha keeps its colour and alpha"},
        PixelCase{"bmp32_alpha.ico", 16, 0, green, "opaque"},
        PixelCase{"bmp32_alpha.ico", 31, 31, white, "opaque white is not taken for a background"},
        PixelCase{"png_rgba.ico", 1, 0, Rgba{255, 0, 0, 64}, "a PNG entry's alpha"},
        PixelCase{"png_rgba.ico", 0, 16, blue, "a PNG entry's opaque pixel"},
        // Without alpha, the AND mask decides.
        PixelCase{"bmp8.ico", 0, 0, clear, "masked black"}, PixelCase{"bmp8.ico", 1, 0, red, "unmasked is opaque"},
        PixelCase{"bmp24.ico", 0, 0, clear, "masked black of a 24-bit entry"},
        PixelCase{"bmp24.ico", 0, 31, blue, "opaque"},
        PixelCase{"bmp32_zeroalpha.ico", 0, 0, clear, "alpha 0 everywhere: the mask is used"},
        PixelCase{"bmp32_zeroalpha.ico", 1, 0, red, "alpha 0 everywhere: unmasked is opaque"},
        // Inverted pixels (mask 1 over a colour) cannot be drawn in a PNG: transparent.
        PixelCase{"bmp4.ico", 31, 0, clear, "inverted white"}, PixelCase{"bmp4.ico", 16, 1, green, "opaque"},
        PixelCase{"bmp1.ico", 31, 0, clear, "inverted white of a 1-bit entry"},
        PixelCase{"bmp1.ico", 16, 0, Rgba{0, 0, 0, 255}, "unmasked black stays opaque black"},
        PixelCase{"ne_one.exe", 31, 0, clear, "an NE file's inverted pixel"},
        PixelCase{"groups64.dll", 5, 5, Rgba{0, 255, 0, 255}, "group 0 of a PE, its 32 x 32 entry"}));

// Which image is chosen for a size, and how it is fitted.
struct PngProbe {
    uint32_t x, y;
    Rgba expected;
};

struct PngSizeCase {
    const char* file;
    int size;
    Fit fit;
    uint32_t width;
    std::vector<PngProbe> pixels;
    const char* why;
};

inline void PrintTo(const PngSizeCase& c, std::ostream* os) { *os << c.file << " at " << c.size; }

class PngSizes : public testing::TestWithParam<PngSizeCase> {};

TEST_P(PngSizes, chooseTheImageAndFitIt) {
    const PngSizeCase& c = GetParam();
    const Decoded png = thumbnail(c.file, c.size, c.fit);
    ASSERT_EQ(png.width, c.width) << c.why;
    ASSERT_EQ(png.height, c.width) << c.why;
    for (const PngProbe& p : c.pixels) EXPECT_EQ(png.at(p.x, p.y), p.expected) << c.why << " at " << p.x << "," << p.y;
}

// multi.ico holds 16 (32-bit), 32 (8-bit), 48 (4-bit, inverted at (47,0)) and 256 (PNG, alpha).
const std::vector<PngSizeCase> sizeCases = {
    PngSizeCase{"multi.ico", 16, Fit::NoUpscale, 16, {{1, 0, Rgba{255, 0, 0, 64}}, {15, 15, white}}, "exact 16"},
    PngSizeCase{"multi.ico", 48, Fit::NoUpscale, 48, {{47, 0, clear}, {46, 0, green}}, "exact 48, inverted pixel"},
    PngSizeCase{"multi.ico", 256, Fit::NoUpscale, 256, {{1, 0, Rgba{255, 0, 0, 64}}, {0, 255, blue}}, "exact 256"},
    // Scaled down by area averaging, premultiplied: (0,0) of the half-size picture covers
    // alpha 0, red at alpha 64 and two opaque reds; the transparent pixel adds no black.
    PngSizeCase{"multi.ico",
                128,
                Fit::NoUpscale,
                128,
                {{0, 0, Rgba{255, 0, 0, 144}}, {1, 0, red}, {127, 0, green}, {0, 127, blue}, {127, 127, white}},
                "the 256 image halved"},
    PngSizeCase{"multi.ico", 64, Fit::NoUpscale, 64, {{63, 0, green}, {32, 32, white}}, "the 256 image quartered"},
    // Larger than every image: the largest as it is, never upscaled.
    PngSizeCase{"multi.ico", 512, Fit::NoUpscale, 256, {{1, 0, Rgba{255, 0, 0, 64}}}, "512: the largest, not upscaled"},
    PngSizeCase{"multi.ico", 1024, Fit::NoUpscale, 256, {{255, 255, white}}, "1024: the largest, not upscaled"},
    PngSizeCase{"bmp8.ico", 128, Fit::NoUpscale, 32, {{0, 0, clear}, {31, 31, white}}, "only 32: left small"},
    // Fit::Exact scales to the size whatever the image.
    PngSizeCase{"bmp8.ico", 64, Fit::Exact, 64, {{0, 0, clear}, {1, 1, clear}, {2, 0, red}}, "doubled"},
    // The directory lies; the images' own headers decide (the "48" is a 16 x 16 image).
    PngSizeCase{"lying.ico", 32, Fit::NoUpscale, 32, {{1, 0, red}}, "the real 32 x 32 entry"}};

INSTANTIATE_TEST_SUITE_P(Multi, PngSizes, testing::ValuesIn(sizeCases));

TEST(PngIconOutput, refusesAGroupTheSourceDoesNotHold) {
    auto opened = platform::IconFile::open(fixture("groups64.dll"));
    ASSERT_TRUE(opened.ok() && (*opened)->source());
    auto png = PngIconOutput(128, Fit::NoUpscale).Encode(*(*opened)->source(), 5, "groups64.dll");
    ASSERT_FALSE(png.ok());
    EXPECT_NE(png.error().what.find("groups64.dll"), std::string::npos) << png.error().what;
}

TEST(PngIconOutput, encodesTheSameFileEachTimeAndItSavesAsItIs) {
    auto opened = platform::IconFile::open(fixture("multi.ico"));
    ASSERT_TRUE(opened.ok() && (*opened)->source());
    const PngIconOutput output(48, Fit::NoUpscale);
    EXPECT_STREQ(output.Extension(), "png");
    const auto encoded = output.Encode(*(*opened)->source(), 0, "multi.ico");
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(*output.Encode(*(*opened)->source(), 0, "multi.ico"), *encoded);
    testing_support::TempDir dir;
    platform::TFileStream stream(dir.file("t.png"), platform::fmCreate);
    stream.Write(encoded->data(), encoded->size());
    stream.Commit();
    EXPECT_EQ(testing_support::readFile(dir.file("t.png")), *encoded);
    EXPECT_EQ(decodePng(*encoded).width, 48u);
}

TEST(PngEncoding, rgbRowsOfAnOpaquePicture) {
    platform::TBitmap picture(3, 2, platform::clWhite);
    picture.SetPixel(1, 0, platform::makeColor(10, 20, 30));
    const auto png = qzIcon::EncodeBitmapPng(picture);
    ASSERT_TRUE(png.ok());
    const Decoded back = decodePng(*png);
    EXPECT_EQ(back.colourType, SPNG_COLOR_TYPE_TRUECOLOR);
    ASSERT_EQ(back.width, 3u);
    EXPECT_EQ(back.at(1, 0), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(back.at(2, 1), white);
}

TEST(PngEncoding, refusesAnEmptyPictureAndPixelsThatDoNotFillIt) {
    const std::vector<uint8_t> pixels(4 * 4 * 4 - 1);
    EXPECT_FALSE(qzIcon::EncodePngPixels(pixels, 4, 4, true).ok());
    EXPECT_FALSE(qzIcon::EncodePngPixels({}, 0, 0, true).ok());
    EXPECT_FALSE(qzIcon::EncodeBitmapPng(platform::TBitmap()).ok());
    EXPECT_FALSE(qzIcon::EncodeIconPng(platform::IconImage{}).ok());
}

// A stored 8-bit RGBA PNG written at its own size keeps its image data, so its pixels are the
// stored ones exactly; other PNG kinds are decoded and encoded as RGBA.
TEST(PngIconOutput, keepsTheImageDataOfAStoredRgbaPngAtItsOwnSize) {
    for (const char* file : {"png_rgba.ico", "png_rgb.ico", "png_palette.ico", "png_grey.ico", "png_rgba16.ico"}) {
        SCOPED_TRACE(file);
        const Decoded png = thumbnail(file, 32);
        EXPECT_EQ(png.colourType, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
        EXPECT_EQ(png.bitDepth, 8);
        // The same pixels as the stored PNG file beside the icon, read by libspng.
        const std::string stem = std::string(file).substr(0, std::string(file).size() - 4);
        const Decoded stored = decodePng(testing_support::readFile(fixture(stem + ".png")));
        EXPECT_EQ(png.rgba, stored.rgba);
    }
    // png_rgba.ico's entry is 8-bit RGBA: its IDAT chunk is in the output as it is.
    const std::string stored = testing_support::readFile(fixture("png_rgba.png"));
    auto opened = platform::IconFile::open(fixture("png_rgba.ico"));
    ASSERT_TRUE(opened.ok() && (*opened)->source());
    auto png = PngIconOutput(32, Fit::NoUpscale).Encode(*(*opened)->source(), 0, "png_rgba.ico");
    ASSERT_TRUE(png.ok());
    const size_t idat = stored.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    const uint32_t length = uint32_t(uint8_t(stored[idat - 4])) << 24 | uint32_t(uint8_t(stored[idat - 3])) << 16 |
                            uint32_t(uint8_t(stored[idat - 2])) << 8 | uint8_t(stored[idat - 1]);
    EXPECT_NE(png->find(stored.substr(idat - 4, length + 12)), std::string::npos);
}

namespace {

// The chunks of a PNG file after its signature: (type, body).
std::vector<std::pair<std::string, std::string>> chunksOf(const std::string& png) {
    std::vector<std::pair<std::string, std::string>> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = hostile::get32(png, at);  // little-endian reader: swap
        const uint32_t be = (length >> 24) | ((length >> 8) & 0xFF00) | ((length << 8) & 0xFF0000) | (length << 24);
        chunks.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, be));
        at += 12 + size_t(be);
    }
    return chunks;
}

std::string pngOf(const std::vector<std::pair<std::string, std::string>>& chunks) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    for (const auto& [type, body] : chunks) hostile::appendChunk(out, type.c_str(), body);
    return out;
}

std::string stripped(const std::string& png, int width = 32, int height = 32) {
    return qzIcon::StrippedRgbaPng({reinterpret_cast<const uint8_t*>(png.data()), png.size()}, width, height);
}

}  // namespace

TEST(StrippedRgbaPng, keepsTheHeaderAndImageDataOnlyAndRefusesAnythingElse) {
    const auto rgba = chunksOf(testing_support::readFile(fixture("png_rgba.png")));
    ASSERT_GE(rgba.size(), 3u);
    ASSERT_EQ(rgba.front().first, "IHDR");
    std::pair<std::string, std::string> ihdr = rgba.front(), idat, iend{"IEND", ""},
                                        text{"tEXt", std::string("Comment\0hi", 10)};
    for (const auto& c : rgba)
        if (c.first == "IDAT") idat = c;
    ASSERT_FALSE(idat.second.empty());
    const std::string plain = pngOf({ihdr, idat, iend});
    const std::string half1 = idat.second.substr(0, idat.second.size() / 2),
                      half2 = idat.second.substr(idat.second.size() / 2);

    EXPECT_EQ(stripped(plain), plain);
    EXPECT_EQ(stripped(pngOf({ihdr, text, idat, text, iend})), plain) << "ancillary chunks dropped";
    EXPECT_EQ(stripped(pngOf({ihdr, {"gAMA", std::string("\0\0\xB1\x8F", 4)}, idat, iend})), plain);
    const std::string split = pngOf({ihdr, {"IDAT", half1}, {"IDAT", half2}, iend});
    EXPECT_EQ(stripped(split), split) << "one run of IDAT chunks is kept whole";

    EXPECT_EQ(stripped(pngOf({ihdr, {"IDAT", half1}, text, {"IDAT", half2}, iend})), "") << "IDAT chunks apart";
    EXPECT_EQ(stripped(pngOf({ihdr, idat})), "") << "no IEND";
    EXPECT_EQ(stripped(pngOf({ihdr, iend})), "") << "no image data";
    EXPECT_EQ(stripped(plain.substr(0, plain.size() - 20)), "") << "a chunk runs past the end";
    EXPECT_EQ(stripped(plain, 32, 16), "") << "another size";
    EXPECT_EQ(stripped(plain.substr(8)), "") << "no signature";
    EXPECT_EQ(stripped(testing_support::readFile(fixture("png_rgb.png"))), "") << "RGB";
    EXPECT_EQ(stripped(testing_support::readFile(fixture("png_rgba16.png"))), "") << "16 bits";
    std::string interlaced = ihdr.second;
    interlaced[12] = 1;
    EXPECT_EQ(stripped(pngOf({{"IHDR", interlaced}, idat, iend})), "") << "interlaced";
}

// The fast encoding writes the same pixels, filtered and compressed (small) or stored (large).
TEST(PngEncoding, fastCompressionKeepsThePixels) {
    for (int n : {1, 64, 128, 129, 300}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> rgba(size_t(n) * size_t(n) * 4);
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t((i * 7919u) >> 3);
        const auto fast = qzIcon::EncodePngPixels(rgba, n, n, true, qzIcon::PngCompression::Fast);
        const auto small = qzIcon::EncodePngPixels(rgba, n, n, true, qzIcon::PngCompression::Small);
        ASSERT_TRUE(fast.ok() && small.ok());
        EXPECT_EQ(decodePng(*fast).rgba, rgba);
        EXPECT_EQ(decodePng(*small).rgba, rgba);
    }
}
