// Windows of a file read by positioned reads and as slices of a map must agree, and both must
// refuse ranges that leave the file.
#include <gtest/gtest.h>

#include <vector>

#include "TempDir.h"
#include "platform/shell/ByteSource.h"
#include "platform/system/FileView.h"

using namespace platform;

namespace {

struct WindowCase {
    uint64_t offset;
    uint64_t length;
    bool inside;
};

class ByteSourceWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ByteSourceWindow, givesTheSameBytesMappedOrReadAndRefusesRangesOutsideTheFile) {
    testing_support::TempDir dir;
    std::string bytes(100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    const std::string path = dir.file("f");
    testing_support::writeFile(path, bytes);
    auto view = FileView::open(path);
    ASSERT_TRUE(view.ok());
    const ByteSource mapped = ByteSource::mapped(view->reader());
    auto opened = ByteSource::open(path);
    ASSERT_TRUE(opened.ok());
    const WindowCase& c = GetParam();
    auto a = mapped.window(c.offset, c.length);
    auto b = opened->window(c.offset, c.length);
    ASSERT_EQ(a.ok(), c.inside);
    ASSERT_EQ(b.ok(), c.inside);
    if (!c.inside) return;
    ASSERT_EQ(a->size(), c.length);
    ASSERT_EQ(b->size(), c.length);
    EXPECT_EQ(a->base(), c.offset);
    EXPECT_EQ(b->base(), c.offset);
    for (uint64_t i = 0; i < c.length; ++i) {
        EXPECT_EQ(a->data()[i], uint8_t(bytes[size_t(c.offset + i)]));
        EXPECT_EQ(b->data()[i], uint8_t(bytes[size_t(c.offset + i)]));
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, ByteSourceWindow,
                         ::testing::Values(WindowCase{0, 100, true}, WindowCase{10, 4, true}, WindowCase{100, 0, true},
                                           WindowCase{99, 2, false}, WindowCase{101, 0, false},
                                           WindowCase{0xFFFFFFFFFFFFFFF0ull, 0x20, false},
                                           WindowCase{4, 0xFFFFFFFFFFFFFFFFull, false}));

TEST(ByteSourceOpen, refusesWhatIsNotARegularFile) {
    testing_support::TempDir dir;
    EXPECT_FALSE(ByteSource::open(dir.path()).ok());
    EXPECT_FALSE(ByteSource::open("/dev/zero").ok());
    EXPECT_FALSE(ByteSource::open(dir.file("missing")).ok());
}

}  // namespace

// Small windows are served from whole blocks read once; whatever the order, the windows agree
// with the file, straddle block edges and the file's end, stay valid while later windows are
// read (past the blocks kept, too), and still refuse ranges outside the file.
TEST(ByteSourceOpen, smallWindowsInAnyOrderGiveTheFilesBytesAndStayValid) {
    testing_support::TempDir dir;
    std::string bytes(100003, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131) ^ (i >> 9));
    const std::string path = dir.file("f");
    testing_support::writeFile(path, bytes);
    auto opened = ByteSource::open(path);
    ASSERT_TRUE(opened.ok());
    std::vector<std::pair<uint64_t, uint64_t>> ranges = {{0, 64},       {0, 64},     {128, 4},    {4090, 12},
                                                         {4096, 4096},  {8190, 4},   {99999, 4},  {100003, 0},
                                                         {100000, 3},   {2048, 16},  {4095, 1}};
    for (uint64_t k = 0; k < 40; ++k) ranges.push_back({k * 2477 % 99000, 1 + k % 300});
    std::vector<ByteReader> readers;
    for (const auto& [offset, length] : ranges) {
        auto w = opened->window(offset, length);
        ASSERT_TRUE(w.ok()) << offset << "+" << length;
        readers.push_back(*w);
    }
    EXPECT_FALSE(opened->window(100000, 4).ok());
    for (size_t r = 0; r < ranges.size(); ++r) {
        const auto [offset, length] = ranges[r];
        ASSERT_EQ(readers[r].size(), length);
        EXPECT_EQ(readers[r].base(), offset);
        for (uint64_t i = 0; i < length; ++i)
            ASSERT_EQ(readers[r].data()[i], uint8_t(bytes[size_t(offset + i)])) << offset << "+" << i;
    }
}
