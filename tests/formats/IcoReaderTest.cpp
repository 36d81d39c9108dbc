// The icon file directory, the choice of entry, and whole icon files made by icotool and
// ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>

#include "FormatsTestSupport.h"
#include "platform/formats/IcoReader.h"
#include "platform/formats/IconDecoder.h"

using namespace formats_test;
using platform::EntryCandidate;
using platform::makeColor;
using platform::TColor;

namespace {

// ---------------------------------------------------------------------------------------------
// chooseEntry

struct ChooseCase {
    const char* name;
    std::vector<EntryCandidate> candidates;
    int wantWidth, wantHeight;
    int expected;
};

class ChooseEntry : public testing::TestWithParam<ChooseCase> {};

TEST_P(ChooseEntry, PicksTheDocumentedEntry) {
    const ChooseCase& c = GetParam();
    EXPECT_EQ(platform::chooseEntry(c.candidates, c.wantWidth, c.wantHeight), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseEntry,
    testing::Values(
        ChooseCase{"EmptyListGivesMinusOne", {}, 32, 32, -1},
        ChooseCase{"ExactSizeWithTheHighestDepth",
                   {{16, 16, 32}, {32, 32, 4}, {32, 32, 32}, {32, 32, 8}, {48, 48, 32}},
                   32,
                   32,
                   2},
        ChooseCase{"ExactSizeBeatsDeeperOtherSizes", {{48, 48, 32}, {32, 32, 1}, {16, 16, 32}}, 32, 32, 1},
        ChooseCase{"TiesOnDepthKeepTheFirst", {{32, 32, 8}, {32, 32, 8}}, 32, 32, 0},
        ChooseCase{
            "NoExactSizeTakesTheClosestLarger", {{16, 16, 32}, {256, 256, 32}, {48, 48, 8}, {64, 64, 32}}, 32, 32, 2},
        ChooseCase{"ClosestLargerPrefersDepthOnEqualArea", {{48, 48, 4}, {48, 48, 24}, {64, 64, 32}}, 32, 32, 1},
        ChooseCase{"NothingLargerTakesTheLargest", {{16, 16, 32}, {24, 24, 4}, {8, 8, 32}}, 32, 32, 1},
        ChooseCase{"LargestPrefersDepthOnEqualArea", {{16, 16, 4}, {24, 24, 4}, {24, 24, 8}}, 32, 32, 2},
        ChooseCase{"WideButShortIsNotLarger", {{64, 16, 32}, {40, 40, 8}}, 32, 32, 1},
        ChooseCase{"ZeroMeansTwoHundredFiftySix", {{0, 0, 32}, {128, 128, 32}}, 256, 256, 0},
        ChooseCase{"ZeroIsLargerThanAnyByteSize", {{16, 16, 32}, {0, 0, 32}, {255, 255, 32}}, 300, 300, 1},
        ChooseCase{"AtFortyEightAThirtyTwoIsNotLarger", {{16, 16, 32}, {32, 32, 32}, {256, 256, 32}}, 48, 48, 2}),
    [](const testing::TestParamInfo<ChooseCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// readIcoDirectory

TEST(IcoDirectory, ReadsEveryEntryField) {
    EntrySpec a = entryOf(Bytes(40, 0), 16, 0, 3, 24);
    a.bytesInRes = 1000;  // past the end: kept, only its decode would fail
    EntrySpec b = entryOf(Bytes(8, 0), 0, 32, 1, 0);
    Bytes file = buildIco({a, b}, 2);
    put8(file, 6 + 2, 7);  // colour count
    auto dir = platform::readIcoDirectory(view(file));
    ASSERT_TRUE(dir) << dir.error().what;
    EXPECT_EQ(dir->type, 2);
    EXPECT_EQ(dir->declaredCount, 2);
    ASSERT_EQ(dir->entries.size(), 2u);
    const platform::IcoEntry& e = dir->entries[0];
    EXPECT_EQ(e.width, 16);
    EXPECT_EQ(e.height, 0);
    EXPECT_EQ(e.colourCount, 7);
    EXPECT_EQ(e.planes, 3);
    EXPECT_EQ(e.bitCount, 24);
    EXPECT_EQ(e.bytesInRes, 1000u);
    EXPECT_EQ(e.imageOffset, 38u);
    EXPECT_EQ(dir->entries[1].imageOffset, 78u);
    EXPECT_FALSE(platform::icoEntryBytes(view(file), dir->entries[0], 0));
    auto second = platform::icoEntryBytes(view(file), dir->entries[1], 1);
    ASSERT_TRUE(second) << second.error().what;
    EXPECT_EQ(second->size(), 8u);
    EXPECT_EQ(second->base(), 78u);
}

struct BadDirectoryCase {
    const char* name;
    Bytes file;
    const char* says;  // part of the error
};

Bytes header(uint16_t reserved, uint16_t type, uint16_t count, size_t total) {
    Bytes b(std::max<size_t>(total, 6), 0);
    put16(b, 0, reserved);
    put16(b, 2, type);
    put16(b, 4, count);
    b.resize(total);
    return b;
}

class BadDirectory : public testing::TestWithParam<BadDirectoryCase> {};

TEST_P(BadDirectory, IsRefusedWithAReason) {
    auto dir = platform::readIcoDirectory(view(GetParam().file));
    ASSERT_FALSE(dir);
    EXPECT_NE(dir.error().what.find(GetParam().says), std::string::npos) << dir.error().what;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDirectory,
                         testing::Values(BadDirectoryCase{"Empty", {}, "runs past the end"},
                                         BadDirectoryCase{"FiveBytes", header(0, 1, 0, 5), "runs past the end"},
                                         BadDirectoryCase{"ReservedNotZero", header(1, 1, 0, 6), "reserved"},
                                         BadDirectoryCase{"TypeZero", header(0, 0, 0, 6), "type 0"},
                                         BadDirectoryCase{"TypeSeven", header(0, 7, 0, 6), "type 7"},
                                         BadDirectoryCase{"EntriesPastTheEnd", header(0, 1, 2, 6 + 16 + 15),
                                                          "runs past the end of the file"},
                                         BadDirectoryCase{"MoreEntriesThanTheLimit", header(0, 1, 257, 6 + 16 * 257),
                                                          "limit"}),
                         [](const testing::TestParamInfo<BadDirectoryCase>& i) { return std::string(i.param.name); });

TEST(IcoDirectory, AnEntryOutsideTheFileIsListedButItsBytesAreRefused) {
    EntrySpec e = entryOf(Bytes(40, 0));
    e.imageOffset = 0xFFFFFFF0u;
    e.bytesInRes = 0x20;
    const Bytes file = buildIco({e});
    auto dir = platform::readIcoDirectory(view(file));
    ASSERT_TRUE(dir) << dir.error().what;
    ASSERT_EQ(dir->entries.size(), 1u);
    auto bytes = platform::icoEntryBytes(view(file), dir->entries[0], 0);
    ASSERT_FALSE(bytes);
    EXPECT_NE(bytes.error().what.find("icon entry 0"), std::string::npos) << bytes.error().what;

    platform::Limits small;
    small.maxImageBytes = 16;
    EntrySpec big = entryOf(Bytes(40, 0));
    const Bytes file2 = buildIco({big});
    auto dir2 = platform::readIcoDirectory(view(file2));
    ASSERT_TRUE(dir2);
    EXPECT_FALSE(platform::icoEntryBytes(view(file2), dir2->entries[0], 0, small));
}

// ---------------------------------------------------------------------------------------------
// Whole files made by icotool and ImageMagick

TColor quadrant(int x, int y) {
    if (y < 4) return x < 4 ? makeColor(255, 0, 0) : makeColor(0, 255, 0);
    return x < 4 ? makeColor(0, 0, 255) : makeColor(255, 255, 255);
}
TColor monoPixel(int x, int y) { return (x < 4) == (y < 4) ? makeColor(255, 255, 255) : makeColor(0, 0, 0); }

struct ToolFileCase {
    const char* file;
    int bitCount;  // of the image's own header
    bool mono;
    bool alpha;  // (0,0) alpha 0, (1,0) red at 64
};

class ToolFile : public testing::TestWithParam<ToolFileCase> {};

TEST_P(ToolFile, DecodesItsOnlyEntry) {
    const ToolFileCase& c = GetParam();
    const std::string data = readData(c.file);
    auto dir = platform::readIcoDirectory(view(data));
    ASSERT_TRUE(dir) << dir.error().what;
    ASSERT_EQ(dir->entries.size(), 1u);
    auto bytes = platform::icoEntryBytes(view(data), dir->entries[0], 0);
    ASSERT_TRUE(bytes) << bytes.error().what;
    auto info = platform::probeIconImage(*bytes);
    ASSERT_TRUE(info) << info.error().what;
    EXPECT_EQ(info->bitCount, c.bitCount);
    auto image = platform::decodeIconImage(*bytes);
    ASSERT_TRUE(image) << image.error().what;
    ASSERT_EQ(image->width, 8);
    ASSERT_EQ(image->height, 8);
    EXPECT_EQ(image->hasAlpha(), c.alpha);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const size_t i = size_t(y) * 8 + size_t(x);
            const bool transparent = x == 0 && y == 0;
            const bool half = c.alpha && x == 1 && y == 0;
            if (!transparent) {
                EXPECT_EQ(image->colour[i], c.mono ? monoPixel(x, y) : quadrant(x, y));
            }
            EXPECT_EQ(image->mask[i], transparent || half ? 1 : 0);
            if (c.alpha) {
                EXPECT_EQ(image->alpha[i], transparent ? 0 : half ? 64 : 255);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Icotool, ToolFile,
    testing::Values(ToolFileCase{"icotool_b1.ico", 1, true, false}, ToolFileCase{"icotool_b4.ico", 4, false, false},
                    ToolFileCase{"icotool_b8.ico", 8, false, false}, ToolFileCase{"icotool_b24.ico", 24, false, false},
                    ToolFileCase{"icotool_b32.ico", 32, false, true}, ToolFileCase{"icotool_png.ico", 4, false, true}),
    [](const testing::TestParamInfo<ToolFileCase>& i) {
        std::string n = i.param.file;
        return n.substr(8, n.size() - 12);
    });

TEST(MagickMultiSizeFile, EntriesAreChosenByTheirOwnHeadersAndDecode) {
    const std::string data = readData("magick_multi.ico");
    auto dir = platform::readIcoDirectory(view(data));
    ASSERT_TRUE(dir) << dir.error().what;
    ASSERT_EQ(dir->entries.size(), 3u);
    EXPECT_EQ(dir->entries[0].width, 0);  // 256 in a byte

    std::vector<EntryCandidate> candidates;
    std::vector<platform::IconImage> images;
    for (size_t i = 0; i < dir->entries.size(); ++i) {
        auto bytes = platform::icoEntryBytes(view(data), dir->entries[i], i);
        ASSERT_TRUE(bytes) << bytes.error().what;
        auto info = platform::probeIconImage(*bytes);
        ASSERT_TRUE(info) << info.error().what;
        candidates.push_back({info->width, info->height, info->bitCount});
        auto image = platform::decodeIconImage(*bytes);
        ASSERT_TRUE(image) << image.error().what;
        images.push_back(std::move(*image));
    }
    EXPECT_TRUE(platform::probeIconImage(*platform::icoEntryBytes(view(data), dir->entries[0], 0))->png);
    EXPECT_EQ(platform::chooseEntry(candidates, 32, 32), 1);
    EXPECT_EQ(platform::chooseEntry(candidates, 16, 16), 2);
    EXPECT_EQ(platform::chooseEntry(candidates, 48, 48), 0);
    EXPECT_EQ(platform::chooseEntry(candidates, 512, 512), 0);

    // Each size is the quadrant picture scaled by whole pixels.
    for (const platform::IconImage& im : images) {
        SCOPED_TRACE(im.width);
        ASSERT_EQ(im.width, im.height);
        ASSERT_TRUE(im.hasAlpha());
        const int cell = im.width / 8;
        auto at = [&](int x, int y) { return size_t(y) * size_t(im.width) + size_t(x); };
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const size_t i = at(x * cell + cell / 2, y * cell + cell / 2);
                const bool transparent = x == 0 && y == 0, half = x == 1 && y == 0;
                EXPECT_EQ(im.alpha[i], transparent ? 0 : half ? 64 : 255) << x << "," << y;
                if (!transparent) {
                    EXPECT_EQ(im.colour[i], quadrant(x, y)) << x << "," << y;
                }
            }
    }
}

}  // namespace
