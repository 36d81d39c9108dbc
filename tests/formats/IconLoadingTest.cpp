// LoadIconFromStream / LoadIconFromFile and LoadPictureFromFile: the program's own icon file read
// back, the choice among entries, and the loaders' messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "FormatsTestSupport.h"
#include "iconkit/qzIcon.h"
#include "platform/formats/IcoReader.h"
#include "platform/formats/IconDecoder.h"
#include "platform/formats/IconLoading.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/Exceptions.h"

using namespace formats_test;
using platform::IconImage;
using platform::makeColor;
using platform::TColor;
using platform::TIcon;

namespace {

// 256 distinct colours (16 x 16 square blocks) and a mask with a pattern.
IconImage programPicture(int size = 32) {
    IconImage im;
    im.width = size;
    im.height = size;
    const int block = std::max(size / 16, 1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int bx = x / block, by = y / block;
            im.colour.push_back(makeColor(uint8_t(bx * 16 + 3), uint8_t(by * 16 + 5), uint8_t((bx + by) * 7)));
            im.mask.push_back((x * 3 + y) % 5 == 0 ? 1 : 0);
        }
    return im;
}

std::string writeProgramIcon(const IconImage& im) {
    platform::TMemoryStream stream;
    qzIcon::TqzIcon().WriteIconStream(stream, TIcon(im), false);
    return stream.Data();
}

TEST(ProgramIconFile, ReadsBackExactly) {
    const IconImage original = programPicture();
    const std::string file = writeProgramIcon(original);

    // The layout the writer promises: one entry, 8 in bytes 2-3 (the colour count byte), planes
    // and bit count 0, the image at 22.
    auto dir = platform::readIcoDirectory(view(file));
    ASSERT_TRUE(dir) << dir.error().what;
    ASSERT_EQ(dir->entries.size(), 1u);
    EXPECT_EQ(dir->entries[0].colourCount, 8);
    EXPECT_EQ(dir->entries[0].planes, 0);
    EXPECT_EQ(dir->entries[0].bitCount, 0);
    EXPECT_EQ(dir->entries[0].imageOffset, 22u);
    auto info = platform::probeIconImage(*platform::icoEntryBytes(view(file), dir->entries[0], 0));
    ASSERT_TRUE(info) << info.error().what;
    EXPECT_EQ(info->bitCount, 8);
    EXPECT_EQ(info->width, 32);
    EXPECT_EQ(info->height, 32);

    TIcon icon;
    platform::LoadIconFromStream(icon, file.data(), file.size());
    ASSERT_TRUE(icon.HandleAllocated());
    const IconImage& back = *icon.Image();
    EXPECT_EQ(back.width, 32);
    EXPECT_EQ(back.height, 32);
    EXPECT_FALSE(back.hasAlpha());
    EXPECT_EQ(back.mask, original.mask);
    EXPECT_EQ(back.colour, original.colour);
}

TEST(ProgramIconFile, ReadsBackThroughTheFileAndPictureLoaders) {
    const IconImage original = programPicture(48);
    testing_support::TempDir dir;
    const std::string path = dir.file("tmp.ico");
    testing_support::writeFile(path, writeProgramIcon(original));
    platform::TPicture picture;
    platform::LoadPictureFromFile(picture, path);
    const auto* icon = dynamic_cast<const TIcon*>(picture.Graphic());
    ASSERT_NE(icon, nullptr);
    // The icon keeps its own size: a 48 x 48 file is not scaled to the standard 32 x 32.
    EXPECT_EQ(icon->Width(), 48);
    EXPECT_EQ(icon->Image()->colour, original.colour);
    EXPECT_EQ(icon->Image()->mask, original.mask);
}

// One solid-colour 8-bit image of the given size, so a test can tell which entry was taken.
Bytes solidDib(int size, uint16_t bits, uint32_t rgb) {
    DibLayout s;
    s.width = size;
    s.height = size;
    s.bits = bits;
    s.table = {rgb};
    s.clrUsed = 1;
    const size_t rowBytes = (size_t(size) * bits + 7) / 8;
    s.rows.assign(size_t(size), Bytes(rowBytes, 0));
    return buildDib(s);
}

TEST(IconLoadFromStream, TrustsTheImageHeadersOverTheDirectory) {
    // The directory says the first is 32 x 32 at 32 bits and the second 256 x 256 at 0 bits; their
    // own headers say 16 x 16 at 1 bit and 32 x 32 at 8 bits.
    const Bytes file =
        buildIco({entryOf(solidDib(16, 1, 0x0000FF), 32, 32, 1, 32), entryOf(solidDib(32, 8, 0x00FF00), 0, 0, 1, 0),
                  entryOf(solidDib(32, 4, 0xFF0000), 32, 32, 1, 4)});
    TIcon icon;
    platform::LoadIconFromStream(icon, file.data(), file.size());
    ASSERT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Image()->colour[0], makeColor(0, 0xFF, 0));
}

TEST(IconLoadFromStream, ChoosesAtTheStandardIconSize) {
    const Bytes file = buildIco(
        {entryOf(solidDib(16, 8, 0x0000FF)), entryOf(solidDib(48, 8, 0x00FF00)), entryOf(solidDib(32, 8, 0xFF0000))});
    TIcon icon;
    platform::LoadIconFromStream(icon, file.data(), file.size());
    EXPECT_EQ(icon.Width(), 32);
    platform::IconMetrics::set(48, 48);
    TIcon big;
    platform::LoadIconFromStream(big, file.data(), file.size());
    platform::IconMetrics::reset();
    EXPECT_EQ(big.Width(), 48);
}

TEST(IconLoadFromStream, SkipsEntriesItCannotReadAndAcceptsTypeZero) {
    EntrySpec outside = entryOf(solidDib(32, 8, 0x0000FF));
    outside.imageOffset = 0x7FFFFFFF;
    const Bytes file = buildIco({outside, entryOf(Bytes(40, 0xEE)), entryOf(solidDib(16, 8, 0x00FF00))}, 0);
    TIcon icon;
    platform::LoadIconFromStream(icon, file.data(), file.size());
    EXPECT_EQ(icon.Width(), 16);
}

struct StreamErrorCase {
    const char* name;
    Bytes file;
    bool readError;  // EReadError "Stream read error", else EInvalidGraphic "Icon image is not valid"
};

Bytes withType(Bytes file, uint16_t type) {
    put16(file, 2, type);
    return file;
}

class IconStreamError : public testing::TestWithParam<StreamErrorCase> {};

TEST_P(IconStreamError, RaisesThePlatformMessage) {
    const StreamErrorCase& c = GetParam();
    TIcon icon(programPicture(8));
    try {
        platform::LoadIconFromStream(icon, c.file.data(), c.file.size());
        FAIL() << "no exception";
    } catch (const platform::EReadError& e) {
        EXPECT_TRUE(c.readError);
        EXPECT_STREQ(e.what(), "Stream read error");
    } catch (const platform::EInvalidGraphic& e) {
        EXPECT_FALSE(c.readError);
        EXPECT_STREQ(e.what(), "Icon image is not valid");
    }
    // The icon is left as it was.
    EXPECT_EQ(icon.Width(), 8);
}

const Bytes goodFile = buildIco({entryOf(solidDib(32, 8, 0x0000FF))});

INSTANTIATE_TEST_SUITE_P(
    Cases, IconStreamError,
    testing::Values(StreamErrorCase{"Empty", {}, true},
                    StreamErrorCase{"FiveBytes", Bytes(goodFile.begin(), goodFile.begin() + 5), true},
                    StreamErrorCase{"TypeTwo", withType(goodFile, 2), false},
                    StreamErrorCase{"TypeSeven", withType(goodFile, 7), false},
                    StreamErrorCase{"NoEntries", buildIco({}), false},
                    StreamErrorCase{"DirectoryCutShort", Bytes(goodFile.begin(), goodFile.begin() + 20), false},
                    StreamErrorCase{"UndecodableImage", buildIco({entryOf(Bytes(64, 0xEE))}), false},
                    StreamErrorCase{"ImageCutShort", Bytes(goodFile.begin(), goodFile.begin() + 22 + 40 + 4 + 100),
                                    false}),
    [](const testing::TestParamInfo<StreamErrorCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Files

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::EFOpenError& e) {
        return std::string("EFOpenError: ") + e.what();
    } catch (const platform::EInvalidGraphic& e) {
        return std::string("EInvalidGraphic: ") + e.what();
    } catch (const platform::EReadError& e) {
        return std::string("EReadError: ") + e.what();
    } catch (const platform::Exception& e) {
        return std::string("Exception: ") + e.what();
    }
    return "no exception";
}

TEST(IconLoadFromFile, AMissingFileOrADirectoryCannotBeOpened) {
    testing_support::TempDir dir;
    const std::string missing = dir.file("missing.ico");
    EXPECT_EQ(messageOf([&] {
                  TIcon icon;
                  platform::LoadIconFromFile(icon, missing);
              }),
              "EFOpenError: Cannot open file " + missing);
    std::filesystem::create_directory(dir.file("folder.ico"));
    EXPECT_EQ(messageOf([&] {
                  TIcon icon;
                  platform::LoadIconFromFile(icon, dir.file("folder.ico"));
              }),
              "EFOpenError: Cannot open file " + dir.file("folder.ico"));
    ASSERT_EQ(mkfifo(dir.file("fifo.ico").c_str(), 0600), 0);
    EXPECT_EQ(messageOf([&] {
                  TIcon icon;
                  platform::LoadIconFromFile(icon, dir.file("fifo.ico"));
              }),
              "EFOpenError: Cannot open file " + dir.file("fifo.ico"));
}

TEST(IconLoadFromFile, AFileLargerThanAnyIconIsNotAValidIcon) {
    testing_support::TempDir dir;
    const std::string path = dir.file("huge.ico");
    testing_support::writeFile(path, std::string(goodFile.begin(), goodFile.end()));
    ASSERT_EQ(truncate(path.c_str(), off_t(17) * 1024 * 1024), 0);  // sparse
    EXPECT_EQ(messageOf([&] {
                  TIcon icon;
                  platform::LoadIconFromFile(icon, path);
              }),
              "EInvalidGraphic: Icon image is not valid");
}

TEST(IconLoadFromFile, ReadsEveryToolMadeFile) {
    for (const char* name : {"icotool_b1.ico", "icotool_b4.ico", "icotool_b8.ico", "icotool_b24.ico", "icotool_b32.ico",
                             "icotool_png.ico", "magick_multi.ico"}) {
        SCOPED_TRACE(name);
        TIcon icon;
        EXPECT_EQ(messageOf([&] { platform::LoadIconFromFile(icon, dataFile(name)); }), "no exception");
        EXPECT_GT(icon.Width(), 0);
    }
    TIcon multi;
    platform::LoadIconFromFile(multi, dataFile("magick_multi.ico"));
    EXPECT_EQ(multi.Width(), 32);
}

struct PictureCase {
    const char* name;
    const char* fileName;
    std::string contents;  // written to the file unless empty
    std::string expected;  // the exception, with %s standing for the path
};

class PictureLoadFailure : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureLoadFailure, RaisesAndKeepsThePreviousGraphic) {
    const PictureCase& c = GetParam();
    testing_support::TempDir dir;
    const std::string path = dir.file(c.fileName);
    if (!c.contents.empty()) testing_support::writeFile(path, c.contents);
    platform::TPicture picture;
    picture.SetBitmap(platform::TBitmap(5, 7));
    std::string expected = c.expected;
    if (const size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
    EXPECT_EQ(messageOf([&] { platform::LoadPictureFromFile(picture, path); }), expected);
    const auto* bitmap = dynamic_cast<const platform::TBitmap*>(picture.Graphic());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 5);
    EXPECT_EQ(bitmap->Height(), 7);
}

const std::string goodText(goodFile.begin(), goodFile.end());

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureLoadFailure,
    testing::Values(
        PictureCase{"WrongExtension", "icon.bmp", goodText, "EInvalidGraphic: Unknown picture file extension (.bmp)"},
        PictureCase{"NoExtension", "icon", goodText, "EInvalidGraphic: Unknown picture file extension (.)"},
        PictureCase{"ExtensionOfAFolderName", "dir.ico/icon", "",
                    "EInvalidGraphic: Unknown picture file extension (.)"},
        PictureCase{"MissingFile", "missing.ico", "", "EFOpenError: Cannot open file %s"},
        PictureCase{"BrokenIcon", "broken.ico", std::string(6, '\1'), "EInvalidGraphic: Icon image is not valid"},
        PictureCase{"ShortFile", "short.ico", std::string(3, '\0'), "EReadError: Stream read error"}),
    [](const testing::TestParamInfo<PictureCase>& i) { return std::string(i.param.name); });

TEST(PictureLoadFromFile, TheExtensionIsMatchedWithoutCase) {
    testing_support::TempDir dir;
    const std::string path = dir.file("UPPER.ICO");
    testing_support::writeFile(path, goodText);
    platform::TPicture picture;
    picture.SetBitmap(platform::TBitmap(5, 7));
    platform::LoadPictureFromFile(picture, path);
    const auto* icon = dynamic_cast<const TIcon*>(picture.Graphic());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->Width(), 32);
    EXPECT_EQ(icon->Image()->colour[0], makeColor(0, 0, 0xFF));
}

}  // namespace
