// The icon-source objects of real toolchain builds: each group's name, language, directory
// bytes and image bytes, against the .ico files windres compiled them from.
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "TempDir.h"
#include "platform/formats/IcoReader.h"
#include "platform/formats/IconSources.h"

namespace {

using shell_test::fixture;

std::unique_ptr<platform::IconFile> openFile(const std::string& name) {
    auto file = platform::IconFile::open(fixture(name));
    EXPECT_TRUE(file.ok());
    return file.ok() ? std::move(file).value() : nullptr;
}

TEST(IconSource, AGroupIsItsSourceIconFileAsWindresStoredIt) {
    // groups.rc: APPICON, ZED, 1, 2, 10 in directory order, each from its own .ico.
    const char* sources[] = {"rc_appicon.ico", "rc_zed.ico", "rc_1.ico", "rc_2.ico", "rc_10.ico"};
    const char* names[] = {"APPICON", "ZED", "#1", "#2", "#10"};
    for (const char* dll : {"groups32.dll", "groups64.dll"}) {
        SCOPED_TRACE(dll);
        auto file = openFile(dll);
        ASSERT_TRUE(file && file->source());
        ASSERT_TRUE(file->kind());
        EXPECT_STREQ(file->kind()->name, "PE");
        ASSERT_EQ(file->groupCount(), 5u);
        for (uint32_t g = 0; g < 5; ++g) {
            auto group = file->source()->group(g, true);
            ASSERT_TRUE(group.ok()) << group.error().what;
            EXPECT_EQ(group->name.display(), names[g]);
            EXPECT_EQ(group->language, std::optional<uint16_t>(0));
            // The group's directory as stored: reserved 0, type 1, one 14-byte entry per image.
            EXPECT_EQ(*group->directory.u16le(2), 1);
            EXPECT_EQ(*group->directory.u16le(4), group->images.size());
            EXPECT_EQ(group->directory.size(), 6 + 14 * group->images.size());

            const std::string ico = testing_support::readFile(fixture(sources[g]));
            const platform::ByteReader icoBytes(ico.data(), ico.size());
            auto dir = platform::readIcoDirectory(icoBytes);
            ASSERT_TRUE(dir.ok());
            ASSERT_EQ(dir->entries.size(), group->images.size());
            for (size_t i = 0; i < group->images.size(); ++i) {
                const platform::IconImageRef& image = group->images[i];
                const platform::IcoEntry& entry = dir->entries[i];
                EXPECT_EQ(image.width, entry.width);
                EXPECT_EQ(image.bitCount, entry.bitCount);
                EXPECT_EQ(image.bytesInRes, entry.bytesInRes);
                ASSERT_TRUE(image.bytes.has_value());
                const std::string stored(reinterpret_cast<const char*>(image.bytes->data()), image.bytes->size());
                EXPECT_EQ(stored, ico.substr(entry.imageOffset, entry.bytesInRes)) << "image " << i;
                EXPECT_TRUE(file->source()->decode(image).ok());
            }
        }
    }
}

TEST(IconSource, TheLanguageRuleNamesTheLanguageTaken) {
    auto file = openFile("languages64.dll");
    ASSERT_TRUE(file && file->source());
    auto group = file->source()->group(0, true);
    ASSERT_TRUE(group.ok());
    EXPECT_EQ(group->language, std::optional<uint16_t>(0));  // neutral, over 0x409 and 0x407
    // An icon file's single group has no name and no language.
    auto ico = openFile("multi.ico");
    ASSERT_TRUE(ico && ico->source());
    auto only = ico->source()->group(0, true);
    ASSERT_TRUE(only.ok());
    EXPECT_FALSE(only->language.has_value());
    EXPECT_FALSE(ico->source()->group(1).ok());
}

TEST(IconSource, FilesWithoutIconsOpenWithoutASource) {
    testing_support::TempDir dir;
    const std::string text = dir.file("notes.txt");
    testing_support::writeFile(text, "not an icon");
    auto file = platform::IconFile::open(text);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ((*file)->source(), nullptr);
    EXPECT_EQ((*file)->groupCount(), 0u);
    EXPECT_FALSE(platform::IconFile::open(dir.file("missing")).ok());
    EXPECT_FALSE(platform::IconFile::open(dir.path()).ok());
}

}  // namespace
