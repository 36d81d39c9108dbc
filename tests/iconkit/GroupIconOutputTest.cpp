// The group as stored: the directory rebuilt from the stored fields, the images' bytes copied
// unchanged, over a source whose groups the test sets up field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "iconkit/IconOutput.h"
#include "platform/formats/IconDecoder.h"

namespace {

using platform::IconGroup;
using platform::IconImageRef;

class GroupSource final : public platform::IconSource {
public:
    GroupSource() : IconSource(platform::defaultLimits) {}
    uint32_t groupCount() const override { return 1; }
    platform::Result<IconGroup> group(uint32_t, bool) const override {
        if (!error.empty()) return platform::fail(error);
        return group_;
    }
    IconGroup group_;
    std::string error;
};

IconImageRef image(uint8_t width, uint8_t height, uint8_t colours, uint16_t planes, uint16_t bits, uint32_t bytesInRes,
                   const std::string* bytes) {
    IconImageRef ref;
    ref.setStoredSize(width, height);
    ref.colourCount = colours;
    ref.planes = planes;
    ref.bitCount = bits;
    ref.bytesInRes = bytesInRes;
    if (bytes) ref.setBytes(platform::ByteReader(bytes->data(), bytes->size()));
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

// The one image of an icon file the fixtures' real tools made.
std::string fixtureImage(const std::string& name) {
    std::ifstream in(std::string(QUARVEL_FIXTURE_DIR) + "/" + name, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return file.size() > 22 ? file.substr(22) : std::string();
}

// The copy's image decodes to the same planes as the whole resource, which is what the preview
// and export decode.
bool decodesAsTheResource(const std::string& copy, const std::string& resource) {
    const auto whole = platform::decodeIconImage(platform::ByteReader(resource.data(), resource.size()));
    const auto copied = platform::decodeIconImage(platform::ByteReader(copy.data(), copy.size()));
    return whole.ok() && copied.ok() && copied->width == whole->width && copied->height == whole->height &&
           copied->colour == whole->colour && copied->mask == whole->mask && copied->alpha == whole->alpha;
}

TEST(GroupIconOutput, TheByteCountCutsTheResourceOnlyWhereWhatIsLeftOutLiesPastTheImage) {
    const std::string dib = fixtureImage("bmp8.ico");         // 32 x 32 8-bit: 2216 bytes
    const std::string png = fixtureImage("png_rgba.ico");     // ends with its IEND chunk
    const std::string noMask = fixtureImage("nomask24.ico");  // colour rows only, no AND rows
    ASSERT_EQ(dib.size(), 2216u);
    ASSERT_GT(png.size(), 57u);
    ASSERT_EQ(png.substr(png.size() - 8, 4), "IEND");
    ASSERT_EQ(noMask.size(), 40u + 32 * 96);
    const std::string pad(8, '\0');  // an NE resource rounded up to 16-byte units
    struct Case {
        const char* what;
        std::string resource;
        uint32_t bytesInRes;
        size_t written;
        bool decodes = true;
    };
    const uint32_t d = uint32_t(dib.size()), p = uint32_t(png.size());
    const Case cases[] = {
        {"padding after the image is left out", dib + pad, d, d},
        {"a count past the image keeps the bytes up to it", dib + pad, d + 4, d + 4},
        {"as long as the resource", dib + pad, d + 8, d + 8},
        {"a count of 0 takes the resource", dib + pad, 0, d + 8},
        {"a count beyond the resource takes what is there", dib + pad, 5000, d + 8},
        {"a count short of the image takes the image whole", dib, 100, d},
        {"... and leaves the padding after it out", dib + pad, 100, d},
        {"a count one byte short of the image's mask", dib + pad, d - 1, d},
        {"a single byte", dib + pad, 1, d},
        {"a PNG's padding after IEND is left out", png + pad, p, p},
        {"a PNG cut inside its data is taken up to IEND", png + pad, 60, p},
        {"a DIB whose resource ends before its mask rows is taken whole", noMask, 100, noMask.size()},
        {"an image that cannot be measured is taken whole", std::string(100, 'p') + pad, 100, 108, false},
    };
    for (const Case& c : cases) {
        GroupSource source;
        source.group_.images = {image(32, 32, 0, 1, 32, c.bytesInRes, &c.resource)};
        const auto bytes = qzIcon::GroupIconOutput().Encode(source, 0, "f.dll");
        ASSERT_TRUE(bytes.ok()) << c.what;
        EXPECT_EQ(bytes->size(), 22 + c.written) << c.what;
        EXPECT_EQ(u32(*bytes, 14), c.written) << c.what;
        EXPECT_EQ(u32(*bytes, 18), 22u) << c.what;
        EXPECT_EQ(bytes->substr(22), c.resource.substr(0, c.written)) << c.what;
        if (c.decodes) {
            EXPECT_TRUE(decodesAsTheResource(bytes->substr(22), c.resource)) << c.what;
        }
    }
}

TEST(GroupIconOutput, AnImageWithoutBytesIsLeftOutWithAWarning) {
    const std::string first(40, 'a'), none, third(24, 'c');
    GroupSource source;
    source.group_.images = {image(16, 16, 0, 1, 32, 40, &first), image(32, 32, 0, 1, 8, 2216, &none),
                            image(48, 48, 0, 1, 4, 24, &third)};
    std::vector<std::string> warnings;
    const auto bytes = qzIcon::GroupIconOutput().EncodeWithWarnings(source, 0, "f.dll", warnings);
    ASSERT_TRUE(bytes.ok()) << bytes.error().what;
    const std::string expected = std::string("\0\0\1\0\2\0", 6) +
                                 std::string("\20\20\0\0\1\0\40\0\50\0\0\0\46\0\0\0", 16) +
                                 std::string("\60\60\0\0\1\0\4\0\30\0\0\0\116\0\0\0", 16) + first + third;
    EXPECT_EQ(*bytes, expected);
    EXPECT_EQ(warnings, std::vector<std::string>{"icon 0 of f.dll: image 1 holds no bytes and is left out"});
    // Without a place for warnings, the same file.
    const auto quiet = qzIcon::GroupIconOutput().Encode(source, 0, "f.dll");
    ASSERT_TRUE(quiet.ok());
    EXPECT_EQ(*quiet, expected);

    // With no image left there is no icon to write.
    source.group_.images = {image(32, 32, 0, 1, 8, 0, &none), image(16, 16, 0, 1, 8, 744, &none)};
    warnings.clear();
    const auto empty = qzIcon::GroupIconOutput().EncodeWithWarnings(source, 0, "f.dll", warnings);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().what, "icon 0 of f.dll holds no images: every image it lists is empty");
    EXPECT_TRUE(warnings.empty());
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
        {"a directory that cannot be read",
         {},
         "icon group without entries",
         "icon 0 of f.dll cannot be read: icon group without entries"},
        {"no images", {}, "", "icon 0 of f.dll lists no images"},
        {"one large image listed 256 times", many, "",
         "icon 0 of f.dll is too large to extract (its images pass 128 MiB)"},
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
