// The one select-and-decode routine: which image it takes, how it falls back, how it fits the
// image to the size, and how much it may decode for one request.
#include <gtest/gtest.h>

#include "FormatsTestSupport.h"
#include "TempDir.h"
#include "platform/formats/IconLoading.h"
#include "platform/formats/IconSelect.h"
#include "platform/formats/IconSource.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/Exceptions.h"

namespace {

using namespace formats_test;
using platform::Fit;

// A solid image of one colour, so a test can tell which entry was taken.
Bytes solid(int size, uint16_t bits, uint32_t rgb) {
    DibLayout s;
    s.width = size;
    s.height = size;
    s.bits = bits;
    if (bits <= 8) {
        s.table = {rgb};
        s.clrUsed = 1;
        s.rows.assign(size_t(size), Bytes((size_t(size) * bits + 7) / 8, 0));
    } else {
        Bytes row;
        for (int x = 0; x < size; ++x) {
            row.push_back(uint8_t(rgb));
            row.push_back(uint8_t(rgb >> 8));
            row.push_back(uint8_t(rgb >> 16));
            if (bits == 32) row.push_back(0xFF);
        }
        s.rows.assign(size_t(size), row);
    }
    return buildDib(s);
}

// A 32-bit 32 x 32 image whose header reads but whose rows are cut short: it wins the choice
// and then fails to decode.
Bytes brokenBest() {
    Bytes b = solid(32, 32, 0x123456);
    b.resize(40 + 100);
    return b;
}

platform::IcoSource sourceOf(const Bytes& file) {
    auto source = platform::IcoSource::open(view(file));
    EXPECT_TRUE(source.ok());
    return std::move(source).value();
}

std::vector<platform::IconImageRef> imagesOf(const platform::IcoSource& source) { return source.group(0)->images; }

TEST(SelectAndDecode, PassesOverABrokenBestImageForTheNextBest) {
    const Bytes file = buildIco({entryOf(brokenBest()), entryOf(solid(32, 8, 0x00FF00))});
    const platform::IcoSource source = sourceOf(file);
    auto selected = platform::selectAndDecode(source, imagesOf(source), 32, 32, Fit::Exact);
    ASSERT_TRUE(selected.ok()) << selected.error().what;
    EXPECT_EQ(selected->index, 1u);
    EXPECT_EQ(selected->image.colour[0], platform::makeColor(0x00, 0xFF, 0x00));
}

TEST(SelectAndDecode, TheIconLoadersFallBackAsTheExtractionDoes) {
    // A broken 32-bit entry ahead of a good 8-bit one: the loaders take the good one.
    const Bytes file = buildIco({entryOf(brokenBest()), entryOf(solid(32, 8, 0x0000FF))});
    platform::TIcon icon;
    platform::LoadIconFromStream(icon, file.data(), file.size());
    ASSERT_TRUE(icon.HandleAllocated());
    EXPECT_EQ(icon.Image()->colour[0], platform::makeColor(0x00, 0x00, 0xFF));

    testing_support::TempDir dir;
    const std::string path = dir.file("broken-first.ico");
    testing_support::writeFile(path, std::string(file.begin(), file.end()));
    platform::TPicture picture;
    platform::LoadPictureFromFile(picture, path);
    EXPECT_EQ(picture.Icon().Width(), 32);
}

TEST(SelectAndDecode, TheSameBytesListedManyTimesAreDecodedOnce) {
    // 200 listings of one broken image rank above the good one; tried once, they would spend no
    // more than one attempt, so the good image is still reached within the budget.
    std::vector<EntrySpec> entries;
    entries.push_back(entryOf(brokenBest()));
    EntrySpec good = entryOf(solid(32, 8, 0x00FF00));
    for (int i = 0; i < 200; ++i) {
        EntrySpec again = entryOf({});
        again.bytesInRes = uint32_t(brokenBest().size());
        again.imageOffset = uint32_t(6 + 16 * 202);
        entries.push_back(again);
    }
    entries.push_back(good);
    const Bytes file = buildIco(entries);
    const platform::IcoSource source = sourceOf(file);
    auto selected =
        platform::selectAndDecode(source, imagesOf(source), 32, 32, Fit::Exact, platform::DecodeBudget{2, 4});
    ASSERT_TRUE(selected.ok()) << selected.error().what;
    EXPECT_EQ(selected->index, 201u);
}

TEST(SelectAndDecode, StopsWhenTheBudgetIsSpent) {
    // Twelve distinct broken images rank above the good one: after eight attempts the request
    // ends, rather than decoding whatever the file lists.
    std::vector<EntrySpec> entries;
    for (int i = 0; i < 12; ++i) {
        Bytes broken = brokenBest();
        broken.push_back(uint8_t(i));  // distinct bytes
        entries.push_back(entryOf(broken));
    }
    entries.push_back(entryOf(solid(32, 8, 0x00FF00)));
    const Bytes file = buildIco(entries);
    const platform::IcoSource source = sourceOf(file);
    auto selected = platform::selectAndDecode(source, imagesOf(source), 32, 32, Fit::Exact);
    ASSERT_FALSE(selected.ok());
    EXPECT_NE(selected.error().what.find("decode budget"), std::string::npos) << selected.error().what;
    // With room for all of them, the good image is found.
    auto roomy =
        platform::selectAndDecode(source, imagesOf(source), 32, 32, Fit::Exact, platform::DecodeBudget{16, 16});
    ASSERT_TRUE(roomy.ok());
    EXPECT_EQ(roomy->index, 12u);
}

TEST(SelectAndDecode, AnImageLargerThanWhatIsLeftIsPassedOverForASmallerOne) {
    // Two distinct broken 32 x 32 images rank above a good 16 x 16 one. Under a cap of all the
    // pixels, the first broken one is tried and the second passed over once it no longer fits;
    // the good one is taken if its 256 pixels are left.
    Bytes second = brokenBest();
    second.push_back(1);  // distinct bytes
    const Bytes file = buildIco({entryOf(brokenBest()), entryOf(second), entryOf(solid(16, 8, 0x00FF00))});
    const platform::IcoSource source = sourceOf(file);
    struct Case {
        uint64_t maxPixels;
        int expected;  // the index taken, -1: none
    };
    const Case cases[] = {
        {0, 2},               // no cap: both broken ones tried, then the good one
        {1024 + 256, 2},      // the second broken one passed over, the good one fits
        {1024 + 255, -1},     // nothing fits after the first
        {2 * 1024 + 256, 2},  // room for all three
    };
    for (const Case& c : cases) {
        auto selected = platform::selectAndDecode(source, imagesOf(source), 32, 32, Fit::Natural,
                                                  platform::DecodeBudget{8, 4, c.maxPixels});
        if (c.expected < 0) {
            ASSERT_FALSE(selected.ok()) << c.maxPixels;
            EXPECT_NE(selected.error().what.find("decode budget"), std::string::npos) << selected.error().what;
        } else {
            ASSERT_TRUE(selected.ok()) << c.maxPixels << ": " << selected.error().what;
            EXPECT_EQ(selected->index, size_t(c.expected)) << c.maxPixels;
            EXPECT_EQ(selected->image.width, 16) << c.maxPixels;
        }
    }
}

struct FitCase {
    const char* name;
    int imageSize;
    int want;
    Fit fit;
    int expected;
};

class SelectFit : public testing::TestWithParam<FitCase> {};

TEST_P(SelectFit, GivesTheSizeTheCallerAsksFor) {
    const FitCase& c = GetParam();
    const Bytes file = buildIco({entryOf(solid(c.imageSize, 8, 0x808080))});
    const platform::IcoSource source = sourceOf(file);
    auto selected = platform::selectAndDecode(source, imagesOf(source), c.want, c.want, c.fit);
    ASSERT_TRUE(selected.ok());
    EXPECT_EQ(selected->image.width, c.expected);
    EXPECT_EQ(selected->image.height, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectFit,
                         testing::Values(FitCase{"ExactScalesDown", 48, 32, Fit::Exact, 32},
                                         FitCase{"ExactScalesUp", 16, 32, Fit::Exact, 32},
                                         FitCase{"NaturalKeepsItsSize", 48, 32, Fit::Natural, 48},
                                         FitCase{"NoUpscaleShrinks", 48, 32, Fit::NoUpscale, 32},
                                         FitCase{"NoUpscaleKeepsASmallerImage", 16, 32, Fit::NoUpscale, 16}),
                         [](const testing::TestParamInfo<FitCase>& i) { return std::string(i.param.name); });

}  // namespace
