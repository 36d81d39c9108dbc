// PNG icon images of every colour type (written by ImageMagick, see data/make-fixtures.sh), and
// PNG streams that claim too much.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdlib>

#include "FormatsTestSupport.h"
#include "platform/formats/IcoReader.h"
#include "platform/formats/IconDecoder.h"
#include "platform/formats/IconLoading.h"
#include "platform/graphics/Graphics.h"
#include "platform/shell/Shell.h"

using namespace formats_test;
using platform::decodeIconImage;
using platform::makeColor;
using platform::probeIconImage;
using platform::TColor;

namespace {

// The quadrant picture of data/make-fixtures.sh, 8 x 8.
TColor quadrant(int x, int y) {
    // Red and green on top, blue and white below.
    if (y < 4) return x < 4 ? makeColor(255, 0, 0) : makeColor(0, 255, 0);
    return x < 4 ? makeColor(0, 0, 255) : makeColor(255, 255, 255);
}
// Equal answers give white, so the top left and bottom right quadrants are white and the other two
// black: (0,0) and (7,7) are white, (7,0) is black.
TColor monoPixel(int x, int y) { return (x < 4) == (y < 4) ? makeColor(255, 255, 255) : makeColor(0, 0, 0); }

struct PngCase {
    const char* file;
    int bitCount;  // channels x bit depth, as probed
    bool alpha;    // (0,0) alpha 0, and for the quadrant (1,0) alpha 64
    bool mono;
    bool binaryAlpha = false;  // ImageMagick's PNG8 keeps only fully transparent or opaque
};

class PngColourType : public testing::TestWithParam<PngCase> {};

// Probes first, for what the header says, then decodes and compares the 64 pixels with the picture
// computed by quadrant or monoPixel.
TEST_P(PngColourType, DecodesColoursAlphaAndAConsistentMask) {
    const PngCase& c = GetParam();
    const std::string png = readData(c.file);
    ASSERT_FALSE(png.empty()) << c.file;

    auto info = probeIconImage(view(png));
    ASSERT_TRUE(info) << info.error().what;
    EXPECT_TRUE(info->png);
    EXPECT_EQ(info->width, 8);
    EXPECT_EQ(info->height, 8);
    // This is the depth stored in the stream, so 16-bit RGBA gives 4 x 16 = 64, although the alpha
    // decoded from it is compared on the 0 to 255 scale.
    EXPECT_EQ(info->bitCount, c.bitCount);

    auto image = decodeIconImage(view(png));
    ASSERT_TRUE(image) << image.error().what;
    ASSERT_EQ(image->width, 8);
    ASSERT_EQ(image->height, 8);
    EXPECT_EQ(image->hasAlpha(), c.alpha);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const size_t i = size_t(y) * 8 + size_t(x);
            // Pixel (0,0) is fully transparent in the files with alpha. Pixel (1,0) has three
            // outcomes: alpha 64 in the RGBA files, 0 in the palette file with binary alpha, and
            // 255 in the grey one.
            const bool transparent = c.alpha && x == 0 && y == 0;
            const bool half = c.alpha && !c.mono && !c.binaryAlpha && x == 1 && y == 0;
            const bool cleared = c.binaryAlpha && x == 1 && y == 0;
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            // The colour under a fully transparent pixel has no visible meaning, so it is not
            // compared. The half transparent pixel is: it must still be full red at alpha 64,
            // which shows that colours are not multiplied by alpha.
            if ((x != 0 || y != 0) && !cleared) {
                EXPECT_EQ(image->colour[i], c.mono ? monoPixel(x, y) : quadrant(x, y));
            }
            if (c.alpha) {
                EXPECT_EQ(image->alpha[i], transparent || cleared ? 0 : half ? 64 : 255);
            }
            // The mask is set exactly where alpha is below 128.
            EXPECT_EQ(image->mask[i], transparent || half || cleared ? 1 : 0);
        }
}

INSTANTIATE_TEST_SUITE_P(
    EveryColourType, PngColourType,
    testing::Values(PngCase{"png_rgb.png", 24, false, false}, PngCase{"png_rgba.png", 32, true, false},
                    PngCase{"png_rgba16.png", 64, true, false}, PngCase{"png_palette.png", 8, false, false},
                    PngCase{"png_palette_trns.png", 8, true, false, true}, PngCase{"png_grey.png", 8, false, true},
                    PngCase{"png_grey_alpha.png", 16, true, true}),
    [](const testing::TestParamInfo<PngCase>& i) {
        std::string n = i.param.file;
        n = n.substr(4, n.size() - 8);
        for (char& ch : n)
            if (ch == '_') ch = 'X';
        return n;
    });

// A PNG made by libspng's encoder. With only a size, grey zero rows, which deflate to almost
// nothing, so a small stream can claim a huge image.
Bytes encodePng(const spng_ihdr& ihdr, const std::vector<uint8_t>& pixels, const spng_plte* plte = nullptr,
                const spng_trns* trns = nullptr) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    // Makes the library collect the output in its own buffer, fetched after encoding, so no write
    // callback is needed. It has to be set before encoding starts.
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    // The library's setters take pointers to non-const, so the caller's const structures are
    // copied first. Header, palette and transparency are set before the image is encoded, since
    // their chunks precede the image data.
    spng_ihdr h = ihdr;
    spng_set_ihdr(ctx, &h);
    spng_plte p{};
    spng_trns t{};
    if (plte) {
        p = *plte;
        spng_set_plte(ctx, &p);
    }
    if (trns) {
        t = *trns;
        spng_set_trns(ctx, &t);
    }
    Bytes out;
    // SPNG_FMT_PNG says the pixels are already in the layout the header describes, so their length
    // must match it. SPNG_ENCODE_FINALIZE also writes the closing chunk. If encoding fails, the
    // result stays empty.
    if (spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        size_t len = 0;
        int error = 0;
        void* buf = spng_get_png_buffer(ctx, &len, &error);
        if (buf) {
            out.assign(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len);
            // Fetching the buffer passes its ownership to the caller, who releases it with free
            // once the bytes are copied. Freeing the context below does not do it.
            std::free(buf);
        }
    }
    spng_ctx_free(ctx);
    return out;
}

Bytes encodeGrey(uint32_t width, uint32_t height) {
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    // At 8 bits of grey a pixel is one byte. The cast widens the product before it is taken, so
    // large sizes do not wrap in 32 bits.
    return encodePng(ihdr, std::vector<uint8_t>(size_t(width) * height, 0));
}

TEST(PngPalette, PartialTransparencyFromTheTransparencyChunkBecomesAlpha) {
    spng_ihdr ihdr{};
    ihdr.width = 3;
    ihdr.height = 1;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte plte{};
    plte.n_entries = 3;
    plte.entries[0] = {0x10, 0x20, 0x30, 0};
    plte.entries[1] = {0xA0, 0xB0, 0xC0, 0};
    plte.entries[2] = {0xFF, 0xFF, 0xFF, 0};
    spng_trns trns{};
    trns.n_type3_entries = 2;  // entries beyond it are opaque
    trns.type3_alpha[0] = 64;
    trns.type3_alpha[1] = 200;
    const Bytes png = encodePng(ihdr, {0, 1, 2}, &plte, &trns);
    ASSERT_FALSE(png.empty());
    auto image = decodeIconImage(view(png));
    ASSERT_TRUE(image) << image.error().what;
    ASSERT_TRUE(image->hasAlpha());
    EXPECT_EQ(image->colour, (std::vector<TColor>{makeColor(0x10, 0x20, 0x30), makeColor(0xA0, 0xB0, 0xC0),
                                                  makeColor(255, 255, 255)}));
    EXPECT_EQ(image->alpha, (std::vector<uint8_t>{64, 200, 255}));
    EXPECT_EQ(image->mask, (std::vector<uint8_t>{1, 0, 0}));
}

uint32_t be32(const Bytes& b, size_t at) {
    // PNG stores integers with the high byte first. The casts matter: a byte of 0x80 or more,
    // promoted to int and shifted by 24, would reach the sign bit.
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
void putBe32(Bytes& b, size_t at, uint32_t v) {
    // The shifts run 24, 16, 8, 0, so 0x80000000 is written as 80 00 00 00.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

TEST(PngLimits, AnImageClaimingTwoToTheThirtyFirstSquaredIsRefusedFromItsHeader) {
    Bytes png = encodeGrey(8, 8);
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, checksum 4.
    // Width is at 16 and height at 20, so the writes below need a stream of at least 24 bytes.
    ASSERT_GT(png.size(), 33u);
    // The checksum is left stale on purpose of the expected text: the error must name the
    // dimension, so the size has to be judged before the checksum. Read as a signed 32-bit number,
    // this width would be negative and could slip under an upper limit.
    putBe32(png, 16, 0x80000000u);
    putBe32(png, 20, 0x80000000u);
    auto info = probeIconImage(view(png));
    ASSERT_FALSE(info);
    EXPECT_NE(info.error().what.find("largest dimension"), std::string::npos) << info.error().what;
    auto image = decodeIconImage(view(png));
    ASSERT_FALSE(image);
    EXPECT_NE(image.error().what.find("largest dimension"), std::string::npos) << image.error().what;
}

TEST(PngLimits, ACompressedBombBeyondTheLimitsFailsBeforeInflating) {
    // 4096 x 4096 grey zeros: 16 MiB of pixels in a stream of a few KB.
    const Bytes png = encodeGrey(4096, 4096);
    ASSERT_FALSE(png.empty());
    // Confirms the premise: the stream is small, so a limit on the input's length alone would not
    // stop it.
    ASSERT_LT(png.size(), 64u * 1024u);
    auto image = decodeIconImage(view(png));
    ASSERT_FALSE(image);
    EXPECT_NE(image.error().what.find("largest dimension"), std::string::npos) << image.error().what;

    // With the dimension limit raised, the decoded size limit still refuses it.
    platform::Limits wide;
    // Room for 4096, so that the dimension check passes and the second limit is tested by itself.
    wide.maxDimension = 1u << 20;
    auto again = decodeIconImage(view(png), wide);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().what.find("decoded size limit"), std::string::npos) << again.error().what;
}

TEST(PngLimits, AnImageInsideTheLimitsDecodes) {
    // 1024 is the largest side admitted by default; the header cases below show 1025 refused.
    const Bytes png = encodeGrey(1024, 1024);
    auto image = decodeIconImage(view(png));
    ASSERT_TRUE(image) << image.error().what;
    EXPECT_EQ(image->width, 1024);
    EXPECT_FALSE(image->hasAlpha());
    // Index 12345 is column 57 of row 12, a point well inside the image.
    EXPECT_EQ(image->colour[12345], makeColor(0, 0, 0));
}

TEST(PngMalformed, ATruncatedOrCorruptStreamIsAnError) {
    const std::string text = readData("png_rgba.png");
    const Bytes good(text.begin(), text.end());
    // Finds the chunk's type field. The chunk's length is in the 4 bytes before it and its data
    // starts 4 bytes after.
    const size_t idat = text.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    const uint32_t idatLength = be32(good, idat - 4);
    // Makes sure the halfway cut below falls inside the data and differs from the cut at its
    // start.
    ASSERT_GT(idatLength, 4u);
    // Cut inside the signature, inside IHDR, right after IHDR, and inside the image data.
    for (size_t cut : {size_t(4), size_t(8), size_t(20), size_t(33), idat + 4, idat + 4 + idatLength / 2}) {
        SCOPED_TRACE(cut);
        const Bytes part(good.begin(), good.begin() + ptrdiff_t(cut));
        EXPECT_FALSE(decodeIconImage(view(part)));
    }
    // A bit depth of 9, which also breaks the header's checksum.
    Bytes bad = good;
    // Byte 24 is the bit depth, and flipping its lowest bit turns 8 into 9.
    bad[24] ^= 0x01;
    EXPECT_FALSE(decodeIconImage(view(bad)));
    // A width of zero.
    Bytes zero = good;
    // The checksum is stale here too; the ZeroWidth case below repeats this with a correct one,
    // where the width alone is at fault.
    putBe32(zero, 16, 0);
    EXPECT_FALSE(probeIconImage(view(zero)));
    EXPECT_FALSE(decodeIconImage(view(zero)));
}

// ---- The header, checked whole before the image takes part in any choice ----

uint32_t crc32(const Bytes& b, size_t from, size_t length) {
    // The CRC-32 that PNG uses, worked bit by bit: the register starts as all ones and is inverted
    // at the end. It is written out here so that the tests do not depend on the decoder's own
    // checksum.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < from + length; ++i) {
        crc ^= b[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied just for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The stream's IHDR (at 8) with a field changed and its checksum made right again, so that only
// the field is wrong.
struct HeaderEdit {
    // Optional, because zero is a value the tests need to write and so could not stand for "leave
    // as it is".
    std::optional<uint32_t> width, height;
    std::optional<uint8_t> depth, colourType, compression, filter, interlace;
};
// Works on its own copy and returns it. The stream must begin with the signature and a whole IHDR
// chunk, at least 33 bytes, since the offsets are not checked.
Bytes editHeader(Bytes png, const HeaderEdit& e) {
    if (e.width) putBe32(png, 16, *e.width);
    if (e.height) putBe32(png, 20, *e.height);
    if (e.depth) png[24] = *e.depth;
    if (e.colourType) png[25] = *e.colourType;
    if (e.compression) png[26] = *e.compression;
    if (e.filter) png[27] = *e.filter;
    if (e.interlace) png[28] = *e.interlace;
    // The checksum covers type and data, 4 + 13 = 17 bytes from offset 12, and is stored at 29. It
    // must come after the edits, or it would describe the old header.
    putBe32(png, 29, crc32(png, 12, 17));
    return png;
}

Bytes rgbaPng() {
    const std::string text = readData("png_rgba.png");
    return Bytes(text.begin(), text.end());
}

struct DepthAndType {
    uint8_t colourType;
    uint8_t depth;
    int bitCount;  // as probed: channels x depth; 0 where the pair is not allowed
};

// Every pair PNG allows, and a row of pairs it does not (each near an allowed one).
const DepthAndType depthAndTypeCases[] = {
    {0, 1, 1},   {0, 2, 2},   {0, 4, 4}, {0, 8, 8},  {0, 16, 16}, {2, 8, 24},  {2, 16, 48}, {3, 1, 1},
    {3, 2, 2},   {3, 4, 4},   {3, 8, 8}, {4, 8, 16}, {4, 16, 32}, {6, 8, 32},  {6, 16, 64}, {0, 0, 0},
    {0, 3, 0},   {0, 32, 0},  {2, 1, 0}, {2, 4, 0},  {2, 200, 0}, {3, 16, 0},  {4, 4, 0},   {6, 1, 0},
    {6, 200, 0}, {6, 255, 0}, {1, 8, 0}, {5, 8, 0},  {7, 8, 0},   {255, 8, 0},
};

// The edit changes the header but leaves the pixel data as 8-bit RGBA. For the allowed pairs the
// two may disagree, so these are probed and not decoded; the others must be refused by both.
TEST(PngHeader, OnlyTheDepthsEachColourTypeAllowsProbe) {
    for (const DepthAndType& c : depthAndTypeCases) {
        SCOPED_TRACE(testing::Message() << "colour type " << int(c.colourType) << ", depth " << int(c.depth));
        HeaderEdit edit;
        edit.colourType = c.colourType;
        edit.depth = c.depth;
        const Bytes png = editHeader(rgbaPng(), edit);
        auto info = probeIconImage(view(png));
        if (c.bitCount) {
            ASSERT_TRUE(info) << info.error().what;
            EXPECT_EQ(info->bitCount, c.bitCount);
            EXPECT_TRUE(info->png);
        } else {
            // The message is evaluated when the assertion fails, which is when info holds a value,
            // so reading the bit count there is valid.
            ASSERT_FALSE(info) << info->bitCount;
            EXPECT_FALSE(decodeIconImage(view(png)));
        }
    }
}

struct HeaderFault {
    const char* name;
    HeaderEdit edit;
    const char* why;  // part of the error
};

// Lets the table below name the one field it changes. A lambda without captures converts to the
// plain function pointer taken here.
HeaderEdit edit(void (*set)(HeaderEdit&)) {
    HeaderEdit e;
    set(e);
    return e;
}

// The values sit next to valid ones: 1025 is one past the limit, interlace allows 0 and 1, and
// compression and filter allow just 0. 0x80000020 is 32 with the top bit set, so code that dropped
// that bit would take it for an ordinary width.
const HeaderFault headerFaults[] = {
    {"DepthTwoHundred", edit([](HeaderEdit& e) { e.depth = 200; }), "bit depth 200"},
    {"ZeroWidth", edit([](HeaderEdit& e) { e.width = 0; }), "empty"},
    {"ZeroHeight", edit([](HeaderEdit& e) { e.height = 0; }), "empty"},
    {"WiderThanTheLimit", edit([](HeaderEdit& e) { e.width = 1025; }), "largest dimension"},
    {"WidthWithTheTopBitSet", edit([](HeaderEdit& e) { e.width = 0x80000020u; }), "largest dimension"},
    {"UnknownColourType", edit([](HeaderEdit& e) { e.colourType = 5; }), "colour type 5"},
    {"CompressionMethodOne", edit([](HeaderEdit& e) { e.compression = 1; }), "compression method 1"},
    {"FilterMethodOne", edit([](HeaderEdit& e) { e.filter = 1; }), "filter method 1"},
    {"InterlaceMethodTwo", edit([](HeaderEdit& e) { e.interlace = 2; }), "interlace method 2"},
};

// Googletest finds this by argument lookup and prints the case's name in reports, in place of the
// raw bytes of the structure.
void PrintTo(const HeaderFault& c, std::ostream* os) { *os << c.name; }

class PngHeaderFault : public testing::TestWithParam<HeaderFault> {};

TEST_P(PngHeaderFault, IsRefusedByTheProbeAndTheDecoder) {
    const HeaderFault& c = GetParam();
    const Bytes png = editHeader(rgbaPng(), c.edit);
    auto info = probeIconImage(view(png));
    ASSERT_FALSE(info);
    // The reason is compared for the probe; of the decoder the test asks just that it refuse.
    EXPECT_NE(info.error().what.find(c.why), std::string::npos) << info.error().what;
    EXPECT_FALSE(decodeIconImage(view(png)));
}

INSTANTIATE_TEST_SUITE_P(EveryField, PngHeaderFault, testing::ValuesIn(headerFaults),
                         [](const testing::TestParamInfo<HeaderFault>& i) { return std::string(i.param.name); });

TEST(PngHeader, ABrokenHeaderChecksumIsRefusedByTheProbe) {
    Bytes png = rgbaPng();
    // The control: the untouched stream probes, so the flipped bit is what causes the refusal.
    ASSERT_TRUE(probeIconImage(view(png)));
    png[32] ^= 0x01;  // the checksum's last byte
    auto info = probeIconImage(view(png));
    ASSERT_FALSE(info);
    EXPECT_NE(info.error().what.find("checksum"), std::string::npos) << info.error().what;
    EXPECT_FALSE(decodeIconImage(view(png)));
}

TEST(PngHeader, AnInterlacedImageStillProbes) {
    HeaderEdit edit;
    // The pixel data is not rearranged to match, so the image is probed and not decoded. The depth
    // stays 4 x 8 = 32.
    edit.interlace = 1;
    auto info = probeIconImage(view(editHeader(rgbaPng(), edit)));
    ASSERT_TRUE(info) << info.error().what;
    EXPECT_EQ(info->bitCount, 32);
}

// ImageMagick's icon of a 256 x 256 PNG entry and 32 x 32 and 16 x 16 BMP entries, with the PNG
// entry's header made to claim 32 x 32 at a depth of 200 (800 bits per pixel): it would win the
// choice for the 32 x 32 slot by its depth, then fail to decode. Refused when probed, it leaves
// the choice to the BMP entry that the untouched file delivers.
TEST(PngHeader, AnEntryWithADepthPngDoesNotAllowTakesNoPartInTheChoice) {
    const std::string original = readData("magick_multi.ico");
    auto dir = platform::readIcoDirectory(view(original));
    ASSERT_TRUE(dir) << dir.error().what;
    ASSERT_EQ(dir->entries.size(), 3u);
    const platform::IcoEntry& first = dir->entries[0];
    Bytes entry(original.begin() + ptrdiff_t(first.imageOffset),
                original.begin() + ptrdiff_t(first.imageOffset + first.bytesInRes));
    ASSERT_TRUE(probeIconImage(view(entry)).value().png);
    HeaderEdit edit;
    edit.width = 32;
    edit.height = 32;
    edit.depth = 200;
    entry = editHeader(entry, edit);
    std::string edited = original;
    std::copy(entry.begin(), entry.end(), edited.begin() + ptrdiff_t(first.imageOffset));
    EXPECT_FALSE(probeIconImage(view(entry)));

    platform::TIcon loaded, expected;
    ASSERT_NO_THROW(platform::LoadIconFromStream(loaded, edited.data(), edited.size()));
    platform::LoadIconFromStream(expected, original.data(), original.size());
    ASSERT_EQ(loaded.Width(), 32);
    EXPECT_EQ(loaded.Image()->colour, expected.Image()->colour);
    EXPECT_EQ(loaded.Image()->alpha, expected.Image()->alpha);

    testing_support::TempDir dir2;
    const std::string path = dir2.file("edited.ico");
    testing_support::writeFile(path, edited);
    uint16_t index = 0;
    const platform::TIcon extracted = platform::ExtractAssociatedIcon(path, index);
    ASSERT_TRUE(extracted.HandleAllocated());
    EXPECT_EQ(extracted.Image()->colour, expected.Image()->colour);
}

}  // namespace

// PNG entries made by ImageMagick and icotool (tests/fixtures) whose colour profile or metadata
// inflates to more than the whole stored PNG, as real icons carry them: the decoder does not use
// those chunks, and they do not keep the image from decoding.
struct AncillaryCase {
    const char* file;
    TColor colour;
};

class PngAncillaryChunks : public testing::TestWithParam<AncillaryCase> {};

TEST_P(PngAncillaryChunks, ThatInflateBeyondTheStoredImageDoNotKeepItFromDecoding) {
    const AncillaryCase& c = GetParam();
    const std::string ico = testing_support::readFile(std::string(QUARVEL_FIXTURE_DIR) + "/" + c.file);
    ASSERT_FALSE(ico.empty()) << c.file;
    auto directory = platform::readIcoDirectory(view(ico));
    ASSERT_TRUE(directory) << directory.error().what;
    ASSERT_EQ(directory->entries.size(), 1u);
    auto png = platform::icoEntryBytes(view(ico), directory->entries[0], 0);
    ASSERT_TRUE(png) << png.error().what;
    auto image = decodeIconImage(*png);
    ASSERT_TRUE(image) << image.error().what;
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->height, 16);
    EXPECT_FALSE(image->hasAlpha());
    std::vector<TColor> expected(256, c.colour);
    expected[15 * 16] = makeColor(255, 255, 255);  // the bottom-left pixel
    EXPECT_EQ(image->colour, expected);
}

INSTANTIATE_TEST_SUITE_P(ProfileAndText, PngAncillaryChunks,
                         testing::Values(AncillaryCase{"png_iccp.ico", makeColor(0x00, 0xC0, 0x00)},
                                         AncillaryCase{"png_ztxt.ico", makeColor(0xC0, 0x00, 0x00)}),
                         [](const testing::TestParamInfo<AncillaryCase>& info) {
                             return std::string(info.param.file).substr(4, 4);
                         });

TEST(PngLimits, ATextChunkThatInflatesToMegabytesIsStillRefused) {
    // 8 x 8 grey with 8 MiB of text in a zTXt chunk of a few KB, ahead of the image data.
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = 8;
    ihdr.height = 8;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    spng_set_ihdr(ctx, &ihdr);
    std::string text(8u << 20, 'a');
    spng_text chunk{};
    std::snprintf(chunk.keyword, sizeof chunk.keyword, "Comment");
    chunk.type = SPNG_ZTXT;
    chunk.length = text.size();
    chunk.text = text.data();
    ASSERT_EQ(spng_set_text(ctx, &chunk, 1), 0);
    const std::vector<uint8_t> pixels(64, 0x80);
    Bytes png;
    if (spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        size_t len = 0;
        int error = 0;
        void* buf = spng_get_png_buffer(ctx, &len, &error);
        if (buf) {
            png.assign(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len);
            std::free(buf);
        }
    }
    spng_ctx_free(ctx);
    ASSERT_FALSE(png.empty());
    ASSERT_LT(png.size(), 64u * 1024u);
    ASSERT_NE(std::string(png.begin(), png.end()).find("zTXt"), std::string::npos);
    auto image = decodeIconImage(view(png));
    ASSERT_FALSE(image);
    EXPECT_NE(image.error().what.find("limits"), std::string::npos) << image.error().what;
}
