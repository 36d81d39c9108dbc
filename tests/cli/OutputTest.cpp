// What save and preview write is what the window writes and shows for the same icon: compared
// with the window's pipeline assembled here from the core calls (count, extract, a white
// 32 x 32 picture, draw, mask, write).
#include <gtest/gtest.h>

#include "CliRun.h"

namespace {

using cli_test::Fixtures;
using cli_test::runCli;
using cli_test::StockLibrary;
using testing_support::readFile;
using testing_support::TempDir;

struct IconCase {
    std::string file;
    int index;  // -1: the file's last icon
};

std::vector<IconCase> iconCases() {
    return {
        {StockLibrary, 0},
        {StockLibrary, 1},
        {StockLibrary, 7},
        {StockLibrary, -1},
        {Fixtures + "/groups64.dll", 0},  // 32-bit with alpha, 32 x 32 entry chosen
        {Fixtures + "/groups64.dll", 1},  // only a 16 x 16 entry: scaled
        {Fixtures + "/groups32.exe", 2},  // 4-bit
        {Fixtures + "/groups64.dll", 4},  // only 48 x 48: scaled down
        {Fixtures + "/bmp4.ico", 0},      // an inverted pixel
        {Fixtures + "/bmp32_alpha.ico", 0},
        {Fixtures + "/png_rgba.ico", 0},
        {Fixtures + "/multi.ico", 0},
        {Fixtures + "/ne_three.dll", 2},
    };
}

int resolve(const IconCase& c) {
    const int32_t count = platform::ExtractIconCount(c.file);
    EXPECT_GT(count, 0) << c.file;
    const int index = c.index < 0 ? count - 1 : c.index;
    EXPECT_LT(index, count) << c.file;
    return index;
}

TEST(CliOutput, SaveWritesTheBytesTheWindowWritesForTheSameIcon) {
    TempDir dir;
    for (const auto& c : iconCases()) {
        const int index = resolve(c);
        const std::string out = dir.file("saved.ico");
        const auto r = runCli({"save", c.file, std::to_string(index), out});
        ASSERT_EQ(r.status, 0) << c.file << " #" << index << ": " << r.err;
        EXPECT_EQ(r.out, "");
        const std::string expected = cli_test::windowIconBytes(cli_test::windowPicture(c.file, index));
        ASSERT_EQ(expected.size(), 6u + 16u + 40u + 1024u + 32u * 32u + 32u * 4u) << "a 32 x 32 8-bit icon file";
        EXPECT_EQ(readFile(out), expected) << c.file << " #" << index;
    }
    EXPECT_EQ(testing_support::entryCount(dir.path()), 1u) << "no temporary file is left beside the target";
}

TEST(CliOutput, PreviewPngHoldsTheWindowsRealIconPicture) {
    TempDir dir;
    for (const auto& c : iconCases()) {
        const int index = resolve(c);
        const std::string out = dir.file("preview.png");
        const auto r = runCli({"preview", c.file, std::to_string(index), out});
        ASSERT_EQ(r.status, 0) << c.file << " #" << index << ": " << r.err;
        uint32_t width = 0, height = 0;
        const auto pixels = cli_test::decodePng(readFile(out), width, height);
        EXPECT_EQ(width, 32u);
        EXPECT_EQ(height, 32u);
        EXPECT_EQ(pixels, cli_test::windowPicture(c.file, index).Pixels()) << c.file << " #" << index;
    }
}

TEST(CliOutput, SaveAllWritesEveryIconOfTheStockLibraryAsSaveDoes) {
    TempDir dir;
    const int32_t count = platform::ExtractIconCount(StockLibrary);
    ASSERT_GT(count, 0);
    const auto r = runCli({"save-all", StockLibrary, dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "saved " + std::to_string(count) + " icons of " + StockLibrary + " to " + dir.path() + "\n");
    EXPECT_EQ(testing_support::entryCount(dir.path()), size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::string saved = readFile(dir.file("SHELL32-" + std::to_string(i) + ".ico"));
        EXPECT_EQ(saved, cli_test::windowIconBytes(cli_test::windowPicture(StockLibrary, i))) << i;
    }
}

}  // namespace
