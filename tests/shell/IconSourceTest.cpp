// The icon-source objects of real toolchain builds: each group's name, language, directory
// bytes and image bytes, against the .ico files windres compiled them from.
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "TempDir.h"
#include "platform/formats/IcoReader.h"
#include "platform/formats/IconSelect.h"
#include "platform/formats/IconSources.h"
#include "platform/shell/Shell.h"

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

// Each kind of file is told by its content through the table of kinds, whatever its name; a
// cursor file (type 2) and text hold no icons.
struct SniffCase {
    const char* file;
    const char* kind;  // the row's name, or none
    bool namedByFile;
    uint32_t groups;
};

class SniffTable : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffTable, PicksTheSourceOfEachKind) {
    const SniffCase& c = GetParam();
    testing_support::TempDir dir;
    std::string path = fixture(c.file);
    if (std::string(c.file) == "text")
        testing_support::writeFile(path = dir.file("notes.ico"), "MZ is where the text starts\n");
    auto bytes = platform::ByteSource::open(path);
    ASSERT_TRUE(bytes.ok()) << bytes.error().what;
    const platform::IconSourceKind* kind = platform::sniffIconSource(*bytes);
    auto file = platform::IconFile::open(path);
    ASSERT_TRUE(file.ok());
    if (!c.kind) {
        EXPECT_EQ(kind, nullptr);
        EXPECT_EQ((*file)->source(), nullptr);
        EXPECT_EQ((*file)->groupCount(), 0u);
        return;
    }
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(kind->name, c.kind);
    auto source = kind->open(*bytes, platform::defaultLimits);
    ASSERT_TRUE(source.ok()) << source.error().what;
    EXPECT_EQ((*source)->namedByFile(), c.namedByFile);
    EXPECT_EQ((*source)->groupCount(), c.groups);
    ASSERT_NE((*file)->kind(), nullptr);
    EXPECT_STREQ((*file)->kind()->name, c.kind);
    EXPECT_EQ((*file)->groupCount(), c.groups);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SniffTable,
    ::testing::Values(SniffCase{"multi.ico", "icon file", true, 1}, SniffCase{"groups32.dll", "PE", false, 5},
                      SniffCase{"groups64.dll", "PE", false, 5}, SniffCase{"ne_three.dll", "NE", false, 3},
                      SniffCase{"cursor.cur", nullptr, false, 0}, SniffCase{"text", nullptr, false, 0}));

// vista1024.ico (icotool) holds a 32 x 32 DIB, a 256 x 256 PNG and a 1024 x 1024 PNG; the
// directory can only say 256 (a 0 byte) for the last two. The image's own header gives its
// real size, which the listing shows and the choice goes by.
TEST(IconSource, AnImageLargerThanTheDirectoryCanSayIsListedAndChosenAtItsRealSize) {
    auto file = openFile("vista1024.ico");
    ASSERT_TRUE(file && file->source());
    const platform::IconSource& source = *file->source();
    auto group = source.group(0);
    ASSERT_TRUE(group.ok()) << group.error().what;
    ASSERT_EQ(group->images.size(), 3u);
    const platform::IconImageRef& large = group->images[2];
    EXPECT_EQ(large.storedWidth, 0);  // kept as stored, for the lossless copy
    EXPECT_EQ(large.width, 256);
    EXPECT_EQ(large.kind, platform::ImageKind::Png);
    EXPECT_EQ(group->images[0].kind, platform::ImageKind::Dib);
    auto info = source.probe(large);
    ASSERT_TRUE(info.ok()) << info.error().what;
    EXPECT_EQ(info->width, 1024);
    EXPECT_EQ(info->height, 1024);

    const platform::IconGroupSummary listed = platform::SummarizeIconGroup(source, 0, "vista1024.ico");
    ASSERT_EQ(listed.entries.size(), 3u);
    EXPECT_EQ(listed.entries[2].width, 1024);
    EXPECT_EQ(listed.entries[2].height, 1024);
    EXPECT_TRUE(listed.entries[2].png);

    for (int size : {1024, 512}) {
        auto selected = platform::selectAndDecode(source, group->images, size, size, platform::Fit::Exact,
                                                  platform::DecodeBudget{8, 4});
        ASSERT_TRUE(selected.ok()) << selected.error().what;
        EXPECT_EQ(selected->index, 2u) << size;
        EXPECT_EQ(selected->image.width, size);
        EXPECT_EQ(selected->image.height, size);
    }
    auto natural = platform::selectAndDecode(source, group->images, 600, 600, platform::Fit::Natural);
    ASSERT_TRUE(natural.ok());
    EXPECT_EQ(natural->index, 2u);
    EXPECT_EQ(natural->image.width, 1024);
}

}  // namespace
