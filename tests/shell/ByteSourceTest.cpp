// Windows of a file read by positioned reads and as slices of a map must agree, and both must
// refuse ranges that leave the file.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <vector>

#include "TempDir.h"
#include "platform/system/ByteSource.h"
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
    std::vector<std::pair<uint64_t, uint64_t>> ranges = {{0, 64},      {0, 64},    {128, 4},   {4090, 12},
                                                         {4096, 4096}, {8190, 4},  {99999, 4}, {100003, 0},
                                                         {100000, 3},  {2048, 16}, {4095, 1}};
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

namespace {

std::string patterned(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed) ^ (i >> 9));
    return bytes;
}

struct BudgetCase {
    uint64_t budget;
    bool mapsLate;  // the windows below pass this budget
};

class ByteSourceBudget : public ::testing::TestWithParam<BudgetCase> {};

// Whatever the budget, the windows are the file's bytes; those read before the file was mapped
// stay valid after it.
TEST_P(ByteSourceBudget, givesTheFilesBytesWhetherReadOrMappedPastTheBudget) {
    testing_support::TempDir dir;
    const std::string bytes = patterned(300007, 5);
    const std::string path = dir.file("f");
    testing_support::writeFile(path, bytes);
    auto opened = ByteSource::open(path, GetParam().budget);
    ASSERT_TRUE(opened.ok());
    const std::vector<std::pair<uint64_t, uint64_t>> ranges = {{0, 64},     {4090, 12},  {20000, 9000}, {70000, 60000},
                                                               {299999, 8}, {7, 300000}, {300007, 0},   {100, 4}};
    std::vector<ByteReader> readers;
    for (const auto& [offset, length] : ranges) {
        auto w = opened->window(offset, length);
        ASSERT_TRUE(w.ok()) << offset << "+" << length;
        readers.push_back(*w);
    }
    EXPECT_FALSE(opened->window(300000, 8).ok());
    EXPECT_EQ(opened->mappedLate(), GetParam().mapsLate);
    EXPECT_FALSE(opened->changed());
    for (size_t r = 0; r < ranges.size(); ++r) {
        const auto [offset, length] = ranges[r];
        ASSERT_EQ(readers[r].size(), length);
        EXPECT_EQ(readers[r].base(), offset);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(readers[r].data()), size_t(length)),
                  bytes.substr(size_t(offset), size_t(length)))
            << offset << "+" << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Budgets, ByteSourceBudget,
                         ::testing::Values(BudgetCase{0, true}, BudgetCase{4096, true}, BudgetCase{80000, true},
                                           BudgetCase{ByteSource::ReadBudget, true}, BudgetCase{1u << 20, false}));

// Mapped late, the file is the one the source opened, even where its name now leads to another.
TEST(ByteSourceOpen, pastTheBudgetMapsTheFileItOpenedNotTheOneNowAtItsName) {
    testing_support::TempDir dir;
    const std::string first = patterned(50000, 1), second = patterned(50000, 2);
    const std::string path = dir.file("f"), other = dir.file("g");
    testing_support::writeFile(path, first);
    testing_support::writeFile(other, second);
    auto opened = ByteSource::open(path, 1000);
    ASSERT_TRUE(opened.ok());
    auto head = opened->window(0, 16);
    ASSERT_TRUE(head.ok());
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    auto rest = opened->window(100, 40000);
    ASSERT_TRUE(rest.ok());
    EXPECT_TRUE(opened->mappedLate());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest->data()), rest->size()), first.substr(100, 40000));
    EXPECT_FALSE(opened->changed());
}

struct CutCase {
    const char* name;
    uint64_t budget;
    bool readBeforeTheCut;  // a window is taken (and the file mapped, for budget 0) before the cut
};

class ByteSourceCut : public ::testing::TestWithParam<CutCase> {};

// A file cut after it was opened, read by positioned reads, mapped after the cut, or mapped
// before it: the reader never faults, and the source says that the file changed.
TEST_P(ByteSourceCut, aFileCutAfterOpeningIsReportedChangedWithoutAFault) {
    testing_support::TempDir dir;
    const std::string bytes = patterned(200000, 3);
    const std::string path = dir.file("f");
    testing_support::writeFile(path, bytes);
    auto opened = ByteSource::open(path, GetParam().budget);
    ASSERT_TRUE(opened.ok());
    if (GetParam().readBeforeTheCut) {
        ASSERT_TRUE(opened->window(0, 64).ok());
    }
    ASSERT_EQ(::truncate(path.c_str(), 5000), 0);
    EXPECT_TRUE(opened->window(0, 64).ok()) << "what is left is still read";
    auto past = opened->window(150000, 20000);
    if (past.ok()) {
        unsigned sum = 0;
        for (size_t i = 0; i < past->size(); ++i) sum += past->data()[i];
        EXPECT_EQ(sum, 0u) << "what the map held past the new end reads as zeros";
    }
    EXPECT_TRUE(opened->changed());
    EXPECT_EQ(opened->size(), 200000u);
}

INSTANTIATE_TEST_SUITE_P(Roads, ByteSourceCut,
                         ::testing::Values(CutCase{"Read", 1u << 20, true}, CutCase{"MappedAfterTheCut", 0, false},
                                           CutCase{"MappedBeforeTheCut", 0, true}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct TogetherCase {
    const char* name;
    std::vector<FileRange> ranges;
    uint64_t budget;
    uint32_t readsTogether;  // reads made by readTogether
};

void PrintTo(const TogetherCase& c, std::ostream* os) { *os << c.name; }

class ByteSourceTogether : public ::testing::TestWithParam<TogetherCase> {};

// Ranges that lie close together are read in one go and then cost no read of their own; ranges
// that lie apart, would pass the budget, or leave the file are each read as they are asked for.
// Either way every window is the file's bytes.
TEST_P(ByteSourceTogether, readsRangesLyingTogetherOnceAndGivesTheFilesBytes) {
    const TogetherCase& c = GetParam();
    testing_support::TempDir dir;
    const std::string bytes = patterned(100000, 9);
    const std::string path = dir.file("f");
    testing_support::writeFile(path, bytes);
    auto opened = ByteSource::open(path, c.budget);
    ASSERT_TRUE(opened.ok());
    opened->readTogether(c.ranges);
    EXPECT_EQ(opened->readCalls(), c.readsTogether);
    uint32_t inside = 0;
    for (const FileRange& r : c.ranges) {
        auto w = opened->window(r, ByteSource::Read::Alone);
        if (r.offset > bytes.size() || r.length > bytes.size() - r.offset) {
            EXPECT_FALSE(w.ok());
            continue;
        }
        ++inside;
        ASSERT_TRUE(w.ok()) << r.offset << "+" << r.length;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(w->data()), w->size()),
                  bytes.substr(size_t(r.offset), size_t(r.length)));
    }
    if (c.readsTogether == 1) {
        EXPECT_EQ(opened->readCalls(), 1u) << "the windows are slices of the one read";
    } else if (!opened->mappedLate()) {
        EXPECT_EQ(opened->readCalls(), inside) << "each window is read exactly, without its block";
    }
    EXPECT_FALSE(opened->changed());
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ByteSourceTogether,
    ::testing::Values(
        TogetherCase{"adjacent", {{15792, 296}, {16088, 1384}, {17472, 304}, {17776, 744}, {18520, 2216}}, 1u << 20, 1},
        TogetherCase{"out_of_order_with_a_small_gap", {{30000, 5000}, {20000, 9000}, {29500, 200}}, 1u << 20, 1},
        TogetherCase{
            "one_listed_again_and_again", {{4000, 3000}, {4000, 3000}, {4000, 3000}, {5000, 100}}, 1u << 20, 1},
        TogetherCase{"far_apart", {{100, 200}, {60000, 300}}, 1u << 20, 0},
        TogetherCase{"more_gap_than_bytes", {{1000, 1000}, {3000, 1000}, {6000, 500}}, 1u << 20, 0},
        TogetherCase{"past_the_budget", {{1000, 5000}, {6000, 5000}}, 8000, 0},
        TogetherCase{"one_leaves_the_file", {{90000, 4000}, {94000, 6000}, {99000, 2000}}, 1u << 20, 1},
        TogetherCase{"a_single_range", {{1000, 5000}}, 1u << 20, 0}),
    [](const ::testing::TestParamInfo<TogetherCase>& info) { return std::string(info.param.name); });

// A file cut before the ranges are read together: nothing is served from a short read, the
// windows fail, and the source says the file changed.
TEST(ByteSourceTogether, aFileCutBeforeTheReadIsReportedChanged) {
    testing_support::TempDir dir;
    const std::string path = dir.file("f");
    testing_support::writeFile(path, patterned(100000, 4));
    auto opened = ByteSource::open(path);
    ASSERT_TRUE(opened.ok());
    ASSERT_EQ(::truncate(path.c_str(), 50000), 0);
    opened->readTogether({{40000, 8000}, {48000, 8000}});
    EXPECT_TRUE(opened->changed());
    EXPECT_TRUE(opened->window(40000, 8000, ByteSource::Read::Alone).ok()) << "what is left is still read";
    EXPECT_FALSE(opened->window(48000, 8000, ByteSource::Read::Alone).ok());
}

}  // namespace
