// Broken icon files and images: every one is refused with an error, none crashes or allocates
// without bound.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "FormatsTestSupport.h"
#include "platform/formats/IcoReader.h"
#include "platform/formats/IconDecoder.h"
#include "platform/formats/IconLoading.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/Exceptions.h"

using namespace formats_test;

namespace {

// A 32 x 32 8-bit image with a full table and a mask: 40 + 1024 + 1024 + 128 bytes.
DibLayout baseSpec() {
    // buildDib turns this layout into bytes. The 256 table entries are the same grey, so index 7,
    // which fills every row, decodes to 0x808080, and a test can check a pixel without caring
    // which index it used.
    DibLayout s;
    s.width = 32;
    s.height = 32;
    s.bits = 8;
    s.table.assign(256, 0x808080);
    s.rows.assign(32, Bytes(32, 7));
    return s;
}
// Shared by the tests below, which take a copy before they damage it.
const Bytes baseDib = buildDib(baseSpec());
// Offsets where each part ends: the 40-byte header and 256 four-byte table entries give 1064, 32
// rows of 32 bytes give 2088, and 32 mask rows of 4 bytes give 2216. The truncation tests cut
// relative to these, so they must change together with baseSpec.
constexpr size_t tableEnd = 40 + 1024, colourEnd = tableEnd + 1024, dibEnd = colourEnd + 128;

// Runs the whole reading path on a file: directory, entry bytes, probe, decode.
platform::Result<platform::IconImage> readFirst(const Bytes& file) {
    const platform::ByteReader reader = view(file);
    QZ_TRY_ASSIGN(auto dir, platform::readIcoDirectory(reader));
    // Checked before entries[0] is touched, since indexing an empty vector is undefined.
    if (dir.entries.empty()) return platform::fail("no entries");
    QZ_TRY_ASSIGN(auto bytes, platform::icoEntryBytes(reader, dir.entries[0], 0));
    // The probe result itself is not kept; the step is here so that an image the probe refuses
    // counts as a failed read.
    QZ_TRY_CHECK(platform::probeIconImage(bytes));
    return platform::decodeIconImage(bytes);
}

// The control for the rest of the suite: a refusal proves something about the damage only if the
// undamaged image and file are accepted. The size check ties the offset constants to what buildDib
// really writes.
TEST(Malformed, TheBaseImageAndFileAreGood) {
    ASSERT_EQ(baseDib.size(), dibEnd);
    auto image = platform::decodeIconImage(view(baseDib));
    ASSERT_TRUE(image) << image.error().what;
    EXPECT_EQ(image->colour[0], platform::makeColor(0x80, 0x80, 0x80));
    EXPECT_TRUE(readFirst(buildIco({entryOf(baseDib)})));
}

TEST(Malformed, AnImageTruncatedAtAnyBoundaryIsAnError) {
    // Inside and at the end of the header, the table and the colour rows, and inside the mask.
    for (size_t cut : {size_t(0), size_t(3), size_t(4), size_t(39), size_t(40), size_t(41), tableEnd - 1, tableEnd,
                       tableEnd + 1, tableEnd + 31, colourEnd - 1, colourEnd + 1, colourEnd + 4, dibEnd - 1}) {
        SCOPED_TRACE(cut);
        // colourEnd itself is left out of the cuts because that length decodes, as checked after
        // the loop. One whole mask row, at colourEnd + 4, is still an error: the mask must be
        // complete or absent.
        const Bytes part(baseDib.begin(), baseDib.begin() + ptrdiff_t(cut));
        auto image = platform::decodeIconImage(view(part));
        EXPECT_FALSE(image);
        // EXPECT_FALSE does not end the test, so the error is read only when there is one.
        if (!image) {
            EXPECT_FALSE(image.error().what.empty());
        }
    }
    // Cut exactly after the colour rows, the image is whole and opaque.
    const Bytes noMask(baseDib.begin(), baseDib.begin() + ptrdiff_t(colourEnd));
    auto opaque = platform::decodeIconImage(view(noMask));
    ASSERT_TRUE(opaque) << opaque.error().what;
    // A mask value of 0 means opaque, here for each of the 1024 pixels.
    EXPECT_EQ(opaque->mask, std::vector<uint8_t>(32 * 32, 0));
}

TEST(Malformed, AFileTruncatedAtAnyBoundaryIsAnError) {
    // The image starts at byte 22, after the 6-byte file header and one 16-byte directory entry.
    const Bytes file = buildIco({entryOf(baseDib)});
    for (size_t cut : {size_t(0), size_t(1), size_t(2), size_t(5), size_t(6), size_t(7), size_t(21), size_t(22),
                       size_t(22 + 40), size_t(22 + tableEnd), size_t(22 + colourEnd), file.size() - 1}) {
        SCOPED_TRACE(cut);
        // The cut at 22 + colourEnd fails although the same image cut there decodes on its own:
        // the directory entry still claims the full 2216 bytes, which the file no longer holds.
        EXPECT_FALSE(readFirst(Bytes(file.begin(), file.begin() + ptrdiff_t(cut))));
    }
}

// One way to damage a copy of baseDib. The says text must appear in the decoder's error and, for a
// header fault, in the probe's error too. The name becomes part of the test's name, so it must be
// unique and hold no spaces.
struct DibCase {
    const char* name;
    std::function<void(Bytes&)> breakIt;
    const char* says;
    bool headerFault = true;  // false: the header is fine and only decoding finds the fault
};

class BrokenImage : public testing::TestWithParam<DibCase> {};

TEST_P(BrokenImage, IsRefusedWithAReasonByProbeAndDecode) {
    Bytes dib = baseDib;
    GetParam().breakIt(dib);
    auto probed = platform::probeIconImage(view(dib));
    if (GetParam().headerFault) {
        ASSERT_FALSE(probed) << "probe accepted it";
        EXPECT_NE(probed.error().what.find(GetParam().says), std::string::npos) << probed.error().what;
    } else {
        EXPECT_TRUE(probed);
    }
    // Decoding is tried whatever the probe said, and must find the fault on its own with the same
    // wording.
    auto decoded = platform::decodeIconImage(view(dib));
    ASSERT_FALSE(decoded) << "decode accepted it";
    EXPECT_NE(decoded.error().what.find(GetParam().says), std::string::npos) << decoded.error().what;
    // Through the icon loader, the same image is the platform's invalid icon.
    const Bytes file = buildIco({entryOf(dib)});
    platform::TIcon icon;
    EXPECT_THROW(platform::LoadIconFromStream(icon, file.data(), file.size()), platform::EInvalidGraphic);
}

// The lambda captures by value because it is stored in a case table and runs long after this call
// has returned. The offset counts from the start of whatever buffer the case receives: the DIB for
// DibCase, the whole icon file for FileCase.
auto set16(size_t at, uint16_t v) {
    return [=](Bytes& b) { put16(b, at, v); };
}
auto set32(size_t at, uint32_t v) {
    return [=](Bytes& b) { put32(b, at, v); };
}

// Offsets are those of the DIB header: 0 size, 4 width, 8 height, 14 bit count, 16 compression, 32
// colours used. The height counts colour and mask rows together, so a height of 1 halves to no
// rows and is reported as empty. Several values sit just past a limit: width 1025 against 1024,
// and 257 table entries against 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenImage,
    testing::Values(DibCase{"HeaderSizeZero", set32(0, 0), "not a known DIB header"},
                    DibCase{"HeaderSizeEleven", set32(0, 11), "not a known DIB header"},
                    DibCase{"HeaderSizeThirtyNine", set32(0, 39), "not a known DIB header"},
                    DibCase{"HeaderSizeHuge", set32(0, 0xFFFFFFFF), "not a known DIB header"},
                    DibCase{"HeaderSizePastTheEnd", set32(0, 4000), "runs past the end"},
                    DibCase{"WidthZero", set32(4, 0), "not positive"},
                    DibCase{"WidthNegative", set32(4, uint32_t(-32)), "not positive"},
                    DibCase{"WidthIntMin", set32(4, uint32_t(INT_MIN)), "not positive"},
                    DibCase{"WidthBeyondTheLimit", set32(4, 1025), "largest dimension"},
                    DibCase{"WidthIntMax", set32(4, uint32_t(INT_MAX)), "largest dimension"},
                    DibCase{"HeightNegative", set32(8, uint32_t(-64)), "negative"},
                    DibCase{"HeightIntMin", set32(8, uint32_t(INT_MIN)), "negative"},
                    DibCase{"HeightZero", set32(8, 0), "empty"}, DibCase{"HeightOne", set32(8, 1), "empty"},
                    DibCase{"HeightIntMax", set32(8, uint32_t(INT_MAX)), "largest dimension"},
                    DibCase{"BitCountZero", set16(14, 0), "bit count 0"},
                    DibCase{"BitCountSeven", set16(14, 7), "bit count 7"},
                    DibCase{"BitCountSixtyFour", set16(14, 64), "bit count 64"},
                    DibCase{"CompressionRle8", set32(16, 1), "compression 1"},
                    DibCase{"CompressionJpeg", set32(16, 4), "compression 4"},
                    DibCase{"CompressionPng", set32(16, 5), "compression 5"},
                    DibCase{"BitfieldsAtEightBits", set32(16, 3), "bit field masks with bit count 8"},
                    DibCase{"ColourTableLargerThanTheDepth", set32(32, 257), "larger than 256"},
                    DibCase{"ColourTableHuge", set32(32, 0xFFFFFFFF), "larger than 256"},
                    DibCase{"NonContiguousMask",
                            [](Bytes& b) {
                                // Compression 3 at 16 bits makes the words at offset 40 channel
                                // masks instead of colour table entries. 0x0505 has four separate
                                // set bits, so it is not one run.
                                put16(b, 14, 16);
                                put32(b, 16, 3);
                                put32(b, 40, 0x0505);
                            },
                            "one run of bits"},
                    DibCase{"MaskWiderThanSixteenBits",
                            [](Bytes& b) {
                                put16(b, 14, 16);
                                put32(b, 16, 3);
                                // A single bit is one run, so this mask passes that test, but bit
                                // 16 lies just above a 16-bit pixel.
                                put32(b, 40, 0x10000);
                            },
                            "does not fit 16 bits"},
                    // Within the limits, but with far more rows than bytes.
                    DibCase{"LargestImageWithoutItsRows",
                            [](Bytes& b) {
                                // A header height of 2048 means 1024 colour rows, so both
                                // dimensions are exactly at the limit and the probe accepts them.
                                // The rows would need 1024 x 1024 x 4 bytes, 4 MiB, while the
                                // buffer holds 2216 bytes.
                                put32(b, 4, 1024);
                                put32(b, 8, 2048);
                                put16(b, 14, 32);
                            },
                            "colour rows", false}),
    [](const testing::TestParamInfo<DibCase>& i) { return std::string(i.param.name); });

TEST(Malformed, ADecodedSizeBeyondTheLimitIsRefusedBeforeAllocating) {
    platform::Limits small;
    // The limit counts 6 bytes for each pixel, 6144 here. It is inclusive: 6143 is refused and
    // 6144, set below, is enough.
    small.maxDecodedBytes = 32 * 32 * 6 - 1;
    auto image = platform::decodeIconImage(view(baseDib), small);
    ASSERT_FALSE(image);
    EXPECT_NE(image.error().what.find("decoded size limit"), std::string::npos) << image.error().what;
    small.maxDecodedBytes = 32 * 32 * 6;
    EXPECT_TRUE(platform::decodeIconImage(view(baseDib), small));
}

TEST(Malformed, AnImageLargerThanTheImageLimitIsRefused) {
    platform::Limits small;
    // One byte less than the image. The probe and the decoder must each apply this limit.
    small.maxImageBytes = baseDib.size() - 1;
    EXPECT_FALSE(platform::decodeIconImage(view(baseDib), small));
    EXPECT_FALSE(platform::probeIconImage(view(baseDib), small));
}

// Like DibCase, but the damage is to the directory around a good image, and no particular error
// text is required.
struct FileCase {
    const char* name;
    std::function<void(Bytes&)> breakIt;
};

class BrokenFile : public testing::TestWithParam<FileCase> {};

TEST_P(BrokenFile, IsAnErrorAndAnInvalidIcon) {
    Bytes file = buildIco({entryOf(baseDib)});
    GetParam().breakIt(file);
    EXPECT_FALSE(readFirst(file));
    platform::TIcon icon;
    EXPECT_THROW(platform::LoadIconFromStream(icon, file.data(), file.size()), platform::EInvalidGraphic);
}

// In the file, the entry count is at 4, and the first entry's size and offset are at 6 + 8 and 6 +
// 12. SizeOneTooMany claims 2217 bytes where 2216 follow the directory, and CountHuge promises
// 65535 entries of 16 bytes in a file of 2238.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFile,
    testing::Values(FileCase{"OffsetPastTheEnd", set32(6 + 12, 0xFFFFFFFF)},
                    FileCase{"OffsetAndSizeThatWrapIn32Bits",
                             [](Bytes& b) {
                                 // Added in 32 bits, 0xFFFFFFF0 + 0x20 wraps to 0x10, which looks
                                 // like an end well inside the file. A bounds check that computed
                                 // the sum that way would accept this entry.
                                 put32(b, 6 + 12, 0xFFFFFFF0);
                                 put32(b, 6 + 8, 0x20);
                             }},
                    FileCase{"SizeHuge", set32(6 + 8, 0xFFFFFFFF)},
                    FileCase{"SizeOneTooMany", [](Bytes& b) { put32(b, 6 + 8, uint32_t(b.size() - 22 + 1)); }},
                    FileCase{"SizeZero", set32(6 + 8, 0)}, FileCase{"OffsetIntoTheDirectory", set32(6 + 12, 0)},
                    FileCase{"CountHuge", set16(4, 0xFFFF)}),
    [](const testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

}  // namespace
