// The count and the extraction read a file by positioned reads, and map it once the reads pass a
// budget. The road never shows in the result: every group of every kind of file extracts to the
// same icon read, mapped part way, or mapped whole, and counts the same.
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "platform/formats/IconSources.h"
#include "platform/system/FileView.h"

using namespace platform;
using namespace shell_test;

namespace {

bool sameIcon(const TIcon& a, const TIcon& b) {
    if (a.HandleAllocated() != b.HandleAllocated()) return false;
    if (!a.HandleAllocated()) return true;
    const IconImage &x = *a.Image(), &y = *b.Image();
    return x.width == y.width && x.height == y.height && x.colour == y.colour && x.mask == y.mask && x.alpha == y.alpha;
}

class ReadRoad : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadRoad, givesEveryGroupTheIconOfTheMappedFileWhateverTheBudget) {
    const std::string path = std::string(GetParam()) == "SHELL32.dll" ? stockLibrary() : fixture(GetParam());
    auto view = FileView::open(path);
    ASSERT_TRUE(view.ok());
    const ByteSource mapped = ByteSource::mapped(view->reader(), &*view);
    auto whole = openIconSource(mapped);
    ASSERT_TRUE(whole.ok());
    const uint32_t count = (*whole)->groupCount();
    ASSERT_GT(count, 0u);
    // 0: mapped at the first window; 2 KiB: part way through the directories; 12 KiB: while the
    // images are read; the budget the shell uses: read only, for these files.
    for (const uint64_t budget : {uint64_t(0), uint64_t(2048), uint64_t(12288), ByteSource::ReadBudget}) {
        uint32_t mappedLate = 0;
        for (uint32_t g = 0; g < count; ++g) {
            auto bytes = ByteSource::open(path, budget);
            ASSERT_TRUE(bytes.ok());
            auto source = openIconSource(*bytes);
            ASSERT_TRUE(source.ok()) << "budget " << budget;
            ASSERT_EQ((*source)->groupCount(), count) << "budget " << budget;
            const TIcon read = ExtractIcon(**source, g);
            EXPECT_TRUE(sameIcon(read, ExtractIcon(**whole, g))) << "group " << g << ", budget " << budget;
            EXPECT_TRUE(read.HandleAllocated()) << "group " << g << ", budget " << budget;
            EXPECT_FALSE(bytes->changed());
            mappedLate += bytes->mappedLate() ? 1 : 0;
        }
        if (budget == 0) {
            EXPECT_EQ(mappedLate, count);
        } else if (budget == ByteSource::ReadBudget) {
            EXPECT_EQ(mappedLate, 0u) << "one group's images fit in the budget";
        }
    }
}

// On the stock library a count reads two blocks (the headers, the resource directory's top) and
// an extraction at most four more: the directory block that its entries lie in, whatever other
// block of entries, the group's directory, and the group's images together in one read.
TEST(ReadRoad, theStockLibraryCountsInTwoReadsAndExtractsAnyGroupInFourMore) {
    const uint32_t count = uint32_t(ExtractIconCount(stockLibrary()));
    ASSERT_GT(count, 60u);
    for (uint32_t g = 0; g < count; ++g) {
        auto bytes = ByteSource::open(stockLibrary());
        ASSERT_TRUE(bytes.ok());
        auto source = openIconSource(*bytes);
        ASSERT_TRUE(source.ok());
        ASSERT_EQ((*source)->groupCount(), count);
        EXPECT_EQ(bytes->readCalls(), 2u);
        const uint32_t counted = bytes->readCalls();
        EXPECT_TRUE(ExtractIcon(**source, g).HandleAllocated());
        EXPECT_LE(bytes->readCalls() - counted, 4u) << "group " << g;
        EXPECT_FALSE(bytes->mappedLate());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ReadRoad,
                         ::testing::Values("SHELL32.dll", "groups32.dll", "groups64.dll", "languages64.dll",
                                           "widefile64.dll", "twosections64.dll", "ne_three.dll", "multi.ico",
                                           "vista1024.ico", "png_rgba.ico", "bmp32_alpha.ico"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* p = info.param; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
