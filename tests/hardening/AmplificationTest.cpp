// Files that refer to the same bytes many times: what each gives, and that the fixtures are
// what they claim (the PNG reads as 256 x 256 and fails only when decoded). How long each
// command takes on them is measured by bench_amplification.
#include <gtest/gtest.h>

#include "AmplificationFiles.h"
#include "TempDir.h"
#include "iconkit/IconOutput.h"
#include "platform/formats/IconDecoder.h"
#include "platform/formats/IconSources.h"
#include "platform/shell/Shell.h"

namespace {

using amplification::Bytes;

std::string written(testing_support::TempDir& dir, const char* name, const Bytes& bytes) {
    const std::string path = dir.file(name);
    testing_support::writeFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

TEST(Amplification, TheFailingPngReadsAsLargeAndFailsOnlyWhenDecoded) {
    const Bytes png = amplification::pngFailingAtTheEnd();
    const platform::ByteReader bytes(png.data(), png.size());
    auto info = platform::probeIconImage(bytes);
    ASSERT_TRUE(info.ok()) << info.error().what;
    EXPECT_EQ(info->width, 256);
    EXPECT_TRUE(info->png);
    EXPECT_FALSE(platform::decodeIconImage(bytes).ok());
}

TEST(Amplification, AGroupListingOneFailingImageGivesNoIconAndKeepsItsCount) {
    testing_support::TempDir dir;
    for (const auto& [name, bytes] : {std::pair{"repeat.dll", amplification::peRepeatingAFailingImage()},
                                      std::pair{"repeat.ico", amplification::icoRepeatingAFailingImage()}}) {
        SCOPED_TRACE(name);
        EXPECT_LT(bytes.size(), 64u * 1024) << "a small file";
        const std::string path = written(dir, name, bytes);
        EXPECT_EQ(platform::ExtractIconCount(path), 1);
        uint16_t index = 0;
        EXPECT_FALSE(platform::ExtractAssociatedIcon(path, index).HandleAllocated());
        const auto listing = platform::ListIcons(path);
        ASSERT_EQ(listing.size(), 1u);
        // The one image, listed 256 times, is one entry with its count.
        ASSERT_EQ(listing[0].entries.size(), 1u);
        EXPECT_EQ(listing[0].entries[0].count, 256u);
    }
}

TEST(Amplification, GroupsSharingOneChainEachGiveTheSharedIcon) {
    testing_support::TempDir dir;
    const Bytes bytes = amplification::peSharingOneChain();
    EXPECT_LT(bytes.size(), 512u * 1024);
    const std::string path = written(dir, "shared.dll", bytes);
    auto file = platform::IconFile::open(path);
    ASSERT_TRUE(file.ok() && (*file)->source());
    ASSERT_EQ((*file)->groupCount(), 2000u);
    const qzIcon::MaskedIconOutput output;
    for (uint32_t g : {0u, 999u, 1999u}) {
        auto group = (*file)->source()->group(g);
        ASSERT_TRUE(group.ok());
        EXPECT_EQ(group->images.size(), 256u);
        EXPECT_TRUE(platform::ExtractIcon(*(*file)->source(), g).HandleAllocated());
        EXPECT_TRUE(output.Encode(*(*file)->source(), g, path).ok());
    }
}

TEST(Amplification, GroupsOfMissingIdsCountButGiveNoIcon) {
    testing_support::TempDir dir;
    for (const auto& [name, bytes, groups] : {std::tuple{"missing.dll", amplification::peWithMissingIds(), 200},
                                              std::tuple{"missing-ne.dll", amplification::neWithMissingIds(), 150}}) {
        SCOPED_TRACE(name);
        EXPECT_LT(bytes.size(), 2u * 1024 * 1024);
        const std::string path = written(dir, name, bytes);
        EXPECT_EQ(platform::ExtractIconCount(path), groups);
        uint16_t index = uint16_t(groups - 1);
        EXPECT_FALSE(platform::ExtractAssociatedIcon(path, index).HandleAllocated());
        const auto listing = platform::ListIcons(path);
        ASSERT_EQ(listing.size(), size_t(groups));
        EXPECT_EQ(listing.back().entries.size(), 256u);
    }
}

TEST(Amplification, GroupsFoundThroughARootThatOnlyAScanSearchesAllList) {
    testing_support::TempDir dir;
    const Bytes bytes = amplification::peGroupsInAnUnorderedRoot();
    EXPECT_LT(bytes.size(), 512u * 1024);
    const std::string path = written(dir, "unordered.dll", bytes);
    EXPECT_EQ(platform::ExtractIconCount(path), 34081);
    uint16_t index = 0;
    EXPECT_FALSE(platform::ExtractAssociatedIcon(path, index).HandleAllocated());
    const auto listing = platform::ListIcons(path);
    ASSERT_EQ(listing.size(), 34081u);
    for (size_t g : {size_t(0), listing.size() - 1}) {
        EXPECT_EQ(listing[g].resource.id, 15 + g);
        EXPECT_EQ(listing[g].language, std::optional<uint16_t>(0));
        EXPECT_TRUE(listing[g].error.empty()) << listing[g].error;
        ASSERT_EQ(listing[g].entries.size(), 1u);
        EXPECT_FALSE(listing[g].entries[0].bytes) << "the image is missing";
    }
}

}  // namespace
