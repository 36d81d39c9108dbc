// The preview of a file opens it once: the count opens it, the extraction reads what the count
// opened. A file replaced in between is read as it was counted; a file cut in between gives no
// icon (the window then shows white), never a fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "TempDir.h"
#include "iconkit/Preview.h"
#include "platform/shell/Shell.h"

namespace {

std::string stockLibrary() { return std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll"; }
std::string fixture(const std::string& name) { return std::string(QUARVEL_FIXTURE_DIR) + "/" + name; }

platform::TIcon extract(const std::string& path, uint16_t index) { return platform::ExtractAssociatedIcon(path, index); }

bool sameIcon(const platform::TIcon& a, const platform::TIcon& b) {
    return a.HandleAllocated() && b.HandleAllocated() && a.Image()->width == b.Image()->width &&
           a.Image()->colour == b.Image()->colour && a.Image()->mask == b.Image()->mask &&
           a.Image()->alpha == b.Image()->alpha;
}

TEST(FilePreviewSource, countsAndExtractsWhatTheShellsTwoServicesGive) {
    for (const std::string& path : {stockLibrary(), fixture("groups64.dll"), fixture("ne_three.dll"), fixture("multi.ico")}) {
        const int32_t count = platform::ExtractIconCount(path);
        ASSERT_GT(count, 0) << path;
        for (int32_t i = 0; i < count; i += 5) {
            qzIcon::FilePreviewSource source(path);
            EXPECT_EQ(source.Count(), count) << path;
            uint16_t index = uint16_t(i);
            EXPECT_TRUE(sameIcon(source.Extract(index), extract(path, uint16_t(i)))) << path << " #" << i;
        }
    }
}

TEST(FilePreviewSource, readsTheFileItCountedWhenAnotherIsPutAtItsNameMeanwhile) {
    testing_support::TempDir dir;
    const std::string path = dir.file("library.dll"), other = dir.file("other.ico");
    std::filesystem::copy_file(stockLibrary(), path);
    std::filesystem::copy_file(fixture("multi.ico"), other);
    qzIcon::FilePreviewSource source(path);
    ASSERT_EQ(source.Count(), platform::ExtractIconCount(stockLibrary()));
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    uint16_t index = 40;
    EXPECT_TRUE(sameIcon(source.Extract(index), extract(stockLibrary(), 40)));
}

TEST(FilePreviewSource, aFileCutBetweenTheCountAndTheExtractionGivesNoIcon) {
    for (const off_t cut : {off_t(0), off_t(4096), off_t(20000), off_t(500000)}) {
        testing_support::TempDir dir;
        const std::string path = dir.file("library.dll");
        std::filesystem::copy_file(stockLibrary(), path);
        qzIcon::FilePreviewSource source(path);
        ASSERT_GT(source.Count(), 60);
        ASSERT_EQ(::truncate(path.c_str(), cut), 0);
        uint16_t index = 1;
        EXPECT_FALSE(source.Extract(index).HandleAllocated()) << "cut at " << cut;
    }
}

TEST(FilePreviewSource, aMissingOrEmptyFileCountsNone) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir.file("empty.dll"), "");
    for (const std::string& path : {dir.file("missing.dll"), dir.file("empty.dll"), dir.path()}) {
        qzIcon::FilePreviewSource source(path);
        EXPECT_EQ(source.Count(), 0) << path;
    }
}

}  // namespace
