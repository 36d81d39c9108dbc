// The group as stored: the directory rebuilt from the stored fields, the images' bytes copied
// unchanged, over a source whose groups the test sets up field by field.
#include <gtest/gtest.h>

#include <cstring>

#include "iconkit/IconOutput.h"

namespace {

using platform::IconGroup;
using platform::IconImageRef;

class GroupSource final : public platform::IconSource {
public:
    GroupSource() : IconSource(platform::defaultLimits) {}
    platform::IconFileKind kind() const override { return platform::IconFileKind::Pe; }
    uint32_t groupCount() const override { return 1; }
    platform::Result<IconGroup> group(uint32_t, bool) const override {
        if (!error.empty()) return platform::fail(error);
        return group_;
    }
    IconGroup group_;
    std::string error;
};

IconImageRef image(uint8_t width, uint8_t height, uint8_t colours, uint16_t planes, uint16_t bits,
                   uint32_t bytesInRes, const std::string* bytes) {
    IconImageRef ref;
    ref.width = width;
    ref.height = height;
    ref.colourCount = colours;
    ref.planes = planes;
    ref.bitCount = bits;
    ref.bytesInRes = bytesInRes;
    if (bytes) ref.bytes = platform::ByteReader(bytes->data(), bytes->size());
    return ref;
}

uint32_t u32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

TEST(GroupIconOutput, WritesTheStoredFieldsAndTheImagesUnchanged) {
    const std::string first(40, 'a'), second(300, 'b');
    GroupSource source;
    // Stored as found: width 0 (256), a colour count, planes and bit count of 0, as real files have.
    source.group_.images = {image(0, 0, 0, 1, 32, 40, &first), image(16, 16, 16, 0, 0, 300, &second)};
    const auto bytes = qzIcon::GroupIconOutput().Encode(source, 0, "f.dll");
    ASSERT_TRUE(bytes.ok()) << bytes.error().what;
    const std::string expected = std::string("\0\0\1\0\2\0", 6) +
                                 std::string("\0\0\0\0\1\0\40\0\50\0\0\0\46\0\0\0", 16) +
                                 std::string("\20\20\20\0\0\0\0\0\54\1\0\0\116\0\0\0", 16) + first + second;
    EXPECT_EQ(*bytes, expected);
}

TEST(GroupIconOutput, TheByteCountDecidesWhereTheResourceHoldsMoreAndTheBytesWhereItIsWrong) {
    const std::string padded = std::string(100, 'p') + std::string(8, '\0');
    struct Case {
        const char* what;
        uint32_t bytesInRes;
        size_t written;
    };
    const Case cases[] = {
        {"padding after the image is left out", 100, 100},
        {"as long as the resource", 108, 108},
        {"a count of 0 takes the resource's bytes", 0, 108},
        {"a count beyond the resource takes what is there", 5000, 108},
        {"a single byte", 1, 1},
    };
    for (const Case& c : cases) {
        GroupSource source;
        source.group_.images = {image(32, 32, 0, 1, 32, c.bytesInRes, &padded)};
        const auto bytes = qzIcon::GroupIconOutput().Encode(source, 0, "f.dll");
        ASSERT_TRUE(bytes.ok()) << c.what;
        EXPECT_EQ(bytes->size(), 22 + c.written) << c.what;
        EXPECT_EQ(u32(*bytes, 14), c.written) << c.what;
        EXPECT_EQ(u32(*bytes, 18), 22u) << c.what;
        EXPECT_EQ(bytes->substr(22), padded.substr(0, c.written)) << c.what;
    }
}

TEST(GroupIconOutput, AGroupThatCannotBeWrittenWholeIsAnError) {
    const std::string small(64, 's');
    const std::string large(size_t(1) << 20, 'L');
    struct Case {
        const char* what;
        std::vector<IconImageRef> images;
        std::string error;
        std::string message;
    };
    std::vector<IconImageRef> many(256, image(0, 0, 0, 1, 32, uint32_t(large.size()), &large));
    const Case cases[] = {
        {"an image whose bytes are missing",
         {image(16, 16, 0, 1, 32, 64, &small), image(32, 32, 0, 1, 32, 64, nullptr)},
         "",
         "icon 0 of f.dll: the bytes of image 1 cannot be found"},
        {"a directory that cannot be read", {}, "icon group without entries",
         "icon 0 of f.dll cannot be read: icon group without entries"},
        {"no images", {}, "", "icon 0 of f.dll lists no images"},
        {"one large image listed 256 times", many, "", "icon 0 of f.dll is too large to extract (its images pass 128 MiB)"},
    };
    for (const Case& c : cases) {
        GroupSource source;
        source.group_.images = c.images;
        source.error = c.error;
        const auto bytes = qzIcon::GroupIconOutput().Encode(source, 0, "f.dll");
        ASSERT_FALSE(bytes.ok()) << c.what;
        EXPECT_EQ(bytes.error().what, c.message) << c.what;
    }
}

}  // namespace
