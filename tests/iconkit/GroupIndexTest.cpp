// A source can hold more groups than the window's 16-bit index reaches (a PE's named groups are
// not bounded by the resource ids). Every group past 65535 is its own, never a lower one.
#include <gtest/gtest.h>

#include "iconkit/IconOutput.h"
#include "iconkit/Preview.h"
#include "platform/formats/IconSources.h"

namespace {

// 65537 groups over the stock library: group 0 is its group 0, every other one its group 1.
class ManyGroups final : public platform::IconSource {
public:
    explicit ManyGroups(const platform::IconSource& real) : IconSource(platform::defaultLimits), real_(real) {}
    bool namedByFile() const override { return real_.namedByFile(); }
    uint32_t groupCount() const override { return 65537; }
    platform::Result<platform::IconGroup> group(uint32_t index, bool withName) const override {
        return real_.group(index == 0 ? 0 : 1, withName);
    }

private:
    const platform::IconSource& real_;
};

TEST(GroupIndex, aGroupPast65535IsThatGroupAndAnIndexPastTheSourceIsRefusedAsItWasGiven) {
    auto opened = platform::IconFile::open(std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll");
    ASSERT_TRUE(opened.ok() && (*opened)->source());
    const platform::IconSource& stock = *(*opened)->source();
    const qzIcon::MaskedIconOutput output;
    const auto first = output.Encode(stock, 0, "SHELL32.dll"), second = output.Encode(stock, 1, "SHELL32.dll");
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_NE(*first, *second) << "the two groups must look different for the test to tell them apart";

    const ManyGroups many(stock);
    for (const uint32_t index : {1u, 65535u, 65536u}) {
        const auto bytes = output.Encode(many, index, "many.dll");
        ASSERT_TRUE(bytes.ok()) << index << ": " << bytes.error().what;
        EXPECT_TRUE(*bytes == *second) << "group " << index << " came out as "
                                       << (*bytes == *first ? "group 0" : "neither group");
    }
    EXPECT_TRUE(*output.Encode(many, 0, "many.dll") == *first);

    for (const uint32_t index : {65537u, 0xFFFFFFFFu}) {
        const auto bytes = output.Encode(many, index, "many.dll");
        ASSERT_FALSE(bytes.ok()) << index;
        EXPECT_EQ(bytes.error().what, "no icon could be extracted at index " + std::to_string(index) + " of many.dll");
    }
    const auto beyond = qzIcon::PreviewIcon(many, int64_t(1) << 32, "many.dll");
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error().what, "no icon could be extracted at index 4294967296 of many.dll");
}

}  // namespace
