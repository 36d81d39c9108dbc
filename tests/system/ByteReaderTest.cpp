// The bounded view: a range is inside only where both its start and its end are, for offsets
// and lengths anywhere in 64 bits, so that a file field near 2^64 cannot wrap past the check.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "platform/system/ByteReader.h"

using platform::ByteReader;

TEST(ByteReader, ARangeIsInsideOnlyWhereItsStartAndEndAreWhateverTheValues) {
    const std::array<uint8_t, 16> bytes{};
    const ByteReader view(bytes.data(), bytes.size());
    constexpr uint64_t Max = std::numeric_limits<uint64_t>::max();
    struct Row {
        uint64_t offset, length;
        bool inside;
    };
    const Row rows[] = {
        {0, 0, true},
        {0, 16, true},
        {16, 0, true},
        {15, 1, true},
        {0, 17, false},
        {16, 1, false},
        {17, 0, false},
        {1, Max, false},
        {Max, 1, false},
        {Max, 0, false},
        {8, Max - 7, false},
        {Max - 15, 16, false},
        {uint64_t(1) << 63, uint64_t(1) << 63, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(view.has(r.offset, r.length), r.inside) << r.offset << " + " << r.length;
        EXPECT_EQ(view.slice(r.offset, r.length).ok(), r.inside) << r.offset << " + " << r.length;
    }
    // The reads of a fixed width ask the same question.
    EXPECT_FALSE(view.u32le(Max - 1).ok());
    EXPECT_FALSE(view.u16le(15).ok());
    EXPECT_TRUE(view.u16le(14).ok());
}
