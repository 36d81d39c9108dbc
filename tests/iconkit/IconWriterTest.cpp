// The icon writer: each depth of DIB it encodes comes back through the project's own decoder
// with the same pixels and mask, and icotool (icoutils), which the project did not write, lists
// and extracts the same.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "iconkit/IconWriter.h"
#include "platform/formats/IconDecoder.h"

using platform::makeColor;
using platform::TColor;

namespace {

// 9 x 3 pixels: rows that need padding at every depth, and a mask of more than one byte per row.
constexpr int W = 9, H = 3;

bool maskedAt(int x, int y) { return (x + 2 * y) % 4 == 0; }
uint32_t rgbAt(int x, int y) { return uint32_t(30 * x) << 16 | uint32_t(100 * y + 7) << 8 | uint32_t(255 - 20 * x); }
uint8_t alphaAt(int x, int y) { return maskedAt(x, y) ? 0 : (x == 1 && y == 0) ? 128 : 255; }

// An image at the depth, the colour each pixel should come back as (0x00RRGGBB) and its alpha.
struct Picture {
    std::vector<uint32_t> palette, pixels, expected;
    std::vector<uint8_t> indices, mask, alpha;
    qzIcon::DibImage image;
};

Picture picture(int bits) {
    Picture p;
    const size_t table = bits <= 8 ? size_t(1) << bits : 0;
    for (size_t i = 0; i < table; ++i)
        p.palette.push_back(uint32_t(i * 37 % 256) << 16 | uint32_t(255 - i) << 8 | uint32_t(i * 11 % 256));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            p.mask.push_back(maskedAt(x, y));
            if (table) {
                const uint8_t index = uint8_t((x + 4 * y) % int(table));
                p.indices.push_back(index);
                p.expected.push_back(p.palette[index]);
                p.alpha.push_back(maskedAt(x, y) ? 0 : 255);
            } else {
                const uint8_t a = bits == 32 ? alphaAt(x, y) : 255;
                p.pixels.push_back(uint32_t(a) << 24 | rgbAt(x, y));
                p.expected.push_back(rgbAt(x, y));
                p.alpha.push_back(bits == 32 ? a : maskedAt(x, y) ? 0 : 255);
            }
        }
    p.image.width = W;
    p.image.height = H;
    p.image.bitCount = bits;
    p.image.palette = p.palette;
    p.image.indices = p.indices;
    p.image.pixels = p.pixels;
    p.image.mask = p.mask;
    return p;
}

TColor asTColor(uint32_t rgb) { return makeColor(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)); }

std::string iconFile(const std::string& dib, int bits) {
    const qzIcon::IconDirEntry entry{.width = W,
                                     .height = H,
                                     .colourCount = uint8_t(bits < 8 ? 1 << bits : 0),
                                     .planes = 1,
                                     .bitCount = uint16_t(bits),
                                     .bytes = qzIcon::asBytes(dib)};
    std::string file;
    EXPECT_TRUE(qzIcon::writeIconFile(file, qzIcon::IconFileType::Icon, std::span(&entry, 1)).ok());
    return file;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        EXPECT_EQ(pclose(p), 0) << command;
    }
    return out;
}

std::string pngRgba(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), {});
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    size_t size = 0;
    std::string rgba;
    if (spng_get_ihdr(ctx, &ihdr) == 0 && ihdr.width == W && ihdr.height == H &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        rgba.resize(size);
        if (spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) rgba.clear();
    }
    spng_ctx_free(ctx);
    return rgba;
}

// RGBA rows, top row first, as another program read them.
void expectPixels(const std::string& rgba, const Picture& p, const char* reader) {
    ASSERT_EQ(rgba.size(), p.expected.size() * 4) << reader;
    for (size_t i = 0; i < p.expected.size(); ++i) {
        const auto byte = [&](size_t k) { return uint8_t(rgba[4 * i + k]); };
        EXPECT_EQ(byte(3), p.alpha[i]) << reader << ": alpha of pixel " << i;
        if (p.alpha[i] == 0) continue;
        EXPECT_EQ(uint32_t(byte(0)) << 16 | uint32_t(byte(1)) << 8 | byte(2), p.expected[i])
            << reader << ": colour of pixel " << i;
    }
}

}  // namespace

class DibDepth : public testing::TestWithParam<int> {};

TEST_P(DibDepth, decodesToItsPixelsAndMaskHereInIcotoolAndInImageMagick) {
    const int bits = GetParam();
    const Picture p = picture(bits);
    const auto dib = qzIcon::encodeDib(p.image);
    ASSERT_TRUE(dib.ok()) << dib.error().what;
    const size_t table = bits <= 8 ? size_t(4) << bits : 0;
    const size_t rows = size_t(H) * size_t(qzIcon::dibRowBytes(W, bits) + qzIcon::dibRowBytes(W, 1));
    EXPECT_EQ(dib->size(), 40 + table + rows);

    // The project's own decoder.
    auto decoded = platform::decodeIconImage(platform::ByteReader(dib->data(), dib->size()));
    ASSERT_TRUE(decoded.ok()) << decoded.error().what;
    ASSERT_EQ(decoded->width, W);
    ASSERT_EQ(decoded->height, H);
    for (size_t i = 0; i < p.expected.size(); ++i) {
        EXPECT_EQ(decoded->colour[i], asTColor(p.expected[i])) << "pixel " << i;
        EXPECT_EQ(decoded->mask[i], p.mask[i]) << "pixel " << i;
        if (bits == 32) {
            EXPECT_EQ(decoded->alpha.at(i), p.alpha[i]) << "pixel " << i;
        }
    }

    // icotool lists the image with its size and depth and extracts it; icotool and ImageMagick
    // give the same pixels: masked ones transparent, the others in their colour.
    testing_support::TempDir dir;
    const std::string ico = dir.file("d.ico");
    testing_support::writeFile(ico, iconFile(*dib, bits));
    const std::string listed = run("icotool -l '" + ico + "' 2>&1");
    EXPECT_NE(listed.find("--width=9 --height=3 --bit-depth=" + std::to_string(bits) + " "), std::string::npos)
        << listed;
    std::filesystem::create_directory(dir.file("out"));
    run("icotool -x -o '" + dir.file("out") + "' '" + ico + "' 2>&1");
    std::vector<std::string> extracted;
    for (const auto& f : std::filesystem::directory_iterator(dir.file("out"))) extracted.push_back(f.path());
    ASSERT_EQ(extracted.size(), 1u);
    const std::string fromIcotool = pngRgba(extracted[0]);
    ASSERT_EQ(fromIcotool.size(), size_t(W) * H * 4) << extracted[0];
    // icoutils 0.32.3 reads 24-bit rows without their padding to 4 bytes (an 8-pixel-wide image,
    // which needs none, comes out right), so only ImageMagick judges those pixels.
    if (bits != 24) expectPixels(fromIcotool, p, "icotool");
    expectPixels(run("convert 'ico:" + ico + "' -depth 8 rgba:-"), p, "ImageMagick");
}

INSTANTIATE_TEST_SUITE_P(Depths, DibDepth, testing::Values(1, 4, 8, 24, 32),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Bits"; });

struct RefusedDib {
    const char* name;
    void (*spoil)(qzIcon::DibImage&);
};

class DibRefusal : public testing::TestWithParam<RefusedDib> {};

TEST_P(DibRefusal, isAnErrorNotAFile) {
    Picture p = picture(4);
    GetParam().spoil(p.image);
    EXPECT_FALSE(qzIcon::encodeDib(p.image).ok());
}

const std::vector<uint32_t> seventeenColours(17, 0);
const std::vector<uint8_t> shortPlane(size_t(W) * H - 1, 0);
const std::vector<uint8_t> pastTheTable(size_t(W) * H, 3);

INSTANTIATE_TEST_SUITE_P(
    Cases, DibRefusal,
    testing::Values(RefusedDib{"Depth16", [](qzIcon::DibImage& d) { d.bitCount = 16; }},
                    RefusedDib{"NoWidth", [](qzIcon::DibImage& d) { d.width = 0; }},
                    RefusedDib{"TooTall", [](qzIcon::DibImage& d) { d.height = 65536; }},
                    RefusedDib{"PaletteTooLong", [](qzIcon::DibImage& d) { d.palette = seventeenColours; }},
                    RefusedDib{"IndicesShort", [](qzIcon::DibImage& d) { d.indices = shortPlane; }},
                    RefusedDib{"MaskShort", [](qzIcon::DibImage& d) { d.mask = shortPlane; }},
                    RefusedDib{"IndexPastThePalette",
                               [](qzIcon::DibImage& d) {
                                   d.palette = d.palette.first(3);
                                   d.indices = pastTheTable;
                               }}),
    [](const testing::TestParamInfo<RefusedDib>& info) { return std::string(info.param.name); });

TEST(IconDirectory, headerAndEntriesHoldTheFieldsAsGivenWithOffsetsInOrder) {
    const std::string a(5, 'a'), b(3, 'b');
    const qzIcon::IconDirEntry entries[] = {
        {.width = qzIcon::directoryDimension(256),
         .height = 16,
         .colourCount = 16,
         .planes = 1,
         .bitCount = 4,
         .bytes = qzIcon::asBytes(a)},
        {.width = 32, .height = 32, .reserved = 0, .planes = 7, .bitCount = 9, .bytes = qzIcon::asBytes(b)}};
    std::string file = "x";  // appended after what the string holds
    const auto written = qzIcon::writeIconFile(file, qzIcon::IconFileType::Cursor, entries);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, 6u + 32 + 8);
    EXPECT_EQ(file, std::string("x\0\0\2\0\2\0", 7) + std::string("\0\20\20\0\1\0\4\0\5\0\0\0\46\0\0\0", 16) +
                        std::string("\40\40\0\0\7\0\11\0\3\0\0\0\53\0\0\0", 16) + a + b);
    std::string none;
    EXPECT_FALSE(qzIcon::writeIconFile(none, qzIcon::IconFileType::Icon, {}).ok());
    EXPECT_TRUE(none.empty());
}
