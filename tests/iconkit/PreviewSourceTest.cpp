// The preview of a file opens it once: the count opens it, the extraction reads what the count
// opened. A file replaced in between is read as it was counted; a file cut in between gives no
// icon (the window then shows white), never a fault.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "TempDir.h"
#include "iconkit/Preview.h"
#include "platform/shell/Shell.h"

namespace {

std::string stockLibrary() { return std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll"; }
std::string fixture(const std::string& name) { return std::string(QUARVEL_FIXTURE_DIR) + "/" + name; }

platform::TIcon extract(const std::string& path, uint16_t index) {
    return platform::ExtractAssociatedIcon(path, index);
}

bool sameIcon(const platform::TIcon& a, const platform::TIcon& b) {
    return a.HandleAllocated() && b.HandleAllocated() && a.Image()->width == b.Image()->width &&
           a.Image()->colour == b.Image()->colour && a.Image()->mask == b.Image()->mask &&
           a.Image()->alpha == b.Image()->alpha;
}

TEST(FilePreviewSource, countsAndExtractsWhatTheShellsTwoServicesGive) {
    for (const std::string& path :
         {stockLibrary(), fixture("groups64.dll"), fixture("ne_three.dll"), fixture("multi.ico")}) {
        const int32_t count = platform::ExtractIconCount(path);
        ASSERT_GT(count, 0) << path;
        for (int32_t i = 0; i < count; i += 5) {
            qzIcon::FilePreviewSource source(path);
            EXPECT_EQ(source.Count(), count) << path;
            uint32_t index = uint32_t(i);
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
    uint32_t index = 40;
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
        uint32_t index = 1;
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

// A kept source serves the next preview from what it read while the file is as it was, and opens
// it again once its name leads to anything else: another file renamed over it, the same file
// written in place (even to the same size), or cut. A file that had changed just before it was
// opened is opened again every time, as its times cannot tell a write in the same clock step.
TEST(FilePreviewSource, aKeptFileServesAgainOnlyWhileItIsUnchanged) {
    testing_support::TempDir dir;
    struct Case {
        const char* name;
        std::string file;
        std::function<void(const std::string&)> change;  // null: left as it is
    };
    const auto copyOf = [&](const char* name, const std::string& from) {
        const std::string path = dir.file(name);
        std::filesystem::copy_file(from, path);
        return path;
    };
    // The colour table of the 32 x 32 image inverted, so the same bytes count and the same places.
    const auto invertPalette = [](const std::string& path) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        std::string table(1024, '\0');
        f.seekg(1198 + 40);
        f.read(table.data(), 1024);
        for (size_t i = 0; i < table.size(); ++i)
            if (i % 4 != 3) table[i] = char(~table[i]);
        f.seekp(1198 + 40);
        f.write(table.data(), 1024);
    };
    std::vector<Case> cases = {
        {"unchanged", copyOf("unchanged.ico", fixture("multi.ico")), nullptr},
        {"renamed over", copyOf("renamed.dll", stockLibrary()),
         [&](const std::string& path) {
             const std::string other = copyOf("other.ico", fixture("multi.ico"));
             ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
         }},
        {"written in place", copyOf("written.ico", fixture("multi.ico")), invertPalette},
        {"cut", copyOf("cut.dll", stockLibrary()),
         [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 4096), 0); }},
    };
    // The files' times some seconds old, as those of a file the user opens usually are.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    const std::string fresh = copyOf("fresh.ico", fixture("multi.ico"));
    cases.push_back({"changed just before it was opened", fresh, nullptr});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qzIcon::FilePreviewSource source(c.file, qzIcon::FilePreviewSource::Keep::Yes);
        ASSERT_EQ(source.Count(), platform::ExtractIconCount(c.file));
        uint32_t index = 0;
        const platform::TIcon first = source.Extract(index);
        ASSERT_TRUE(first.HandleAllocated());
        EXPECT_TRUE(source.Holding());
        if (c.change) c.change(c.file);
        EXPECT_EQ(source.Count(), platform::ExtractIconCount(c.file));
        index = 0;
        const platform::TIcon second = source.Extract(index);
        const platform::TIcon now = extract(c.file, 0);
        EXPECT_EQ(second.HandleAllocated(), now.HandleAllocated());
        if (now.HandleAllocated()) {
            EXPECT_TRUE(sameIcon(second, now));
        }
        const bool reused = !c.change && c.file != fresh;
        EXPECT_EQ(source.Opens(), reused ? 1 : 2);
        if (c.change && now.HandleAllocated()) {
            EXPECT_FALSE(sameIcon(first, now)) << "the change shows";
        }
    }
}

}  // namespace
