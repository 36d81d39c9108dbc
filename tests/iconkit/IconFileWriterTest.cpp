#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "TempDir.h"
#include "iconkit/qzIcon.h"

using platform::IconImage;
using platform::TIcon;
using qzIcon::TqzIcon;
using testing_support::TempDir;

namespace {

TIcon solidIcon(int w, int h, platform::TColor colour = 0x00336699) {
    IconImage im;
    im.width = w;
    im.height = h;
    im.colour.assign(size_t(w) * size_t(h), colour);
    im.mask.assign(size_t(w) * size_t(h), 0);
    return TIcon(std::move(im));
}

std::string bytesOf(const TIcon& icon, bool withLength = false) {
    platform::TMemoryStream stream;
    TqzIcon().WriteIconStream(stream, icon, withLength);
    return stream.Data();
}

uint32_t u32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

}  // namespace

TEST(IconFileWriter, A32By32IconGivesTheDocumentedFirst62Bytes) {
    const std::string file = bytesOf(solidIcon(32, 32));
    ASSERT_EQ(file.size(), 2238u);
    const unsigned char expected[62] = {
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00,                                                              // header
        0x20, 0x20, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA8, 0x08, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00,  // entry
        0x28, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(file.substr(0, 62), std::string(reinterpret_cast<const char*>(expected), 62));
}

struct SizeCase {
    int width, height;
    size_t fileSize;
    uint32_t imageSize;
    uint8_t entryWidth, entryHeight;
};

inline void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class IconFileSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(IconFileSizes, LayoutFollowsTheRowArithmetic) {
    const SizeCase c = GetParam();
    const std::string file = bytesOf(solidIcon(c.width, c.height));
    ASSERT_EQ(file.size(), c.fileSize);
    EXPECT_EQ(uint8_t(file[6]), c.entryWidth);
    EXPECT_EQ(uint8_t(file[7]), c.entryHeight);
    EXPECT_EQ(file.substr(8, 6), std::string("\x08\x00\x00\x00\x00\x00", 6));
    EXPECT_EQ(u32(file, 14), c.imageSize);
    EXPECT_EQ(u32(file, 18), 22u);
    EXPECT_EQ(int32_t(u32(file, 26)), c.width);
    EXPECT_EQ(int32_t(u32(file, 30)), 2 * c.height);  // colour and mask rows together
    const uint32_t colourStride = uint32_t(TqzIcon::RowBytes(c.width, 8, 32));
    EXPECT_EQ(u32(file, 42), colourStride * uint32_t(c.height));  // the colour rows alone
    // Every colour row is padded with zero bytes to a multiple of four.
    for (int y = 0; y < c.height; ++y)
        for (uint32_t x = uint32_t(c.width); x < colourStride; ++x)
            ASSERT_EQ(file[1086 + size_t(y) * colourStride + x], '\0') << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconFileSizes,
                         testing::Values(SizeCase{32, 32, 2238, 2216, 32, 32}, SizeCase{48, 48, 3774, 3752, 48, 48},
                                         SizeCase{30, 30, 2166, 2144, 30, 30},
                                         SizeCase{256, 4, 22 + 1064 + 1024 + 128, 1064 + 1024 + 128, 0, 4}));

TEST(IconFileWriter, RowBytesRoundsUpToTheAlignment) {
    EXPECT_EQ(TqzIcon::RowBytes(32, 8, 32), 32);
    EXPECT_EQ(TqzIcon::RowBytes(32, 1, 32), 4);
    EXPECT_EQ(TqzIcon::RowBytes(30, 8, 32), 32);
    EXPECT_EQ(TqzIcon::RowBytes(48, 1, 32), 8);
    EXPECT_EQ(TqzIcon::RowBytes(1, 1, 32), 4);
    EXPECT_EQ(TqzIcon::RowBytes(0, 8, 32), 0);
}

TEST(IconFileWriter, TheLengthPrefixPrecedesTheSameBytes) {
    const TIcon icon = solidIcon(32, 32);
    const std::string plain = bytesOf(icon);
    const std::string prefixed = bytesOf(icon, true);
    ASSERT_EQ(prefixed.size(), plain.size() + 4);
    EXPECT_EQ(u32(prefixed, 0), 2238u);
    EXPECT_EQ(prefixed.substr(4), plain);
}

TEST(IconFileWriter, MaskRowsAreBottomFirstWithTheLeftmostPixelInTheHighBit) {
    IconImage im;
    im.width = 30;
    im.height = 2;
    im.colour.assign(60, 0x00102030);
    im.mask.assign(60, 0);
    im.mask[0] = 1;        // top row, leftmost pixel
    im.mask[30 + 29] = 1;  // bottom row, rightmost pixel
    const std::string file = bytesOf(TIcon(std::move(im)));
    const size_t maskAt = 1086 + 2 * 32;
    ASSERT_EQ(file.size(), maskAt + 8);
    EXPECT_EQ(file.substr(maskAt, 4), std::string("\x00\x00\x00\x04", 4));  // bottom row first: bit of x = 29
    EXPECT_EQ(file.substr(maskAt + 4, 4), std::string("\x80\x00\x00\x00", 4));
}

TEST(IconFileWriter, ColourRowsIndexTheirOwnColoursBottomRowFirst) {
    IconImage im;
    im.width = 2;
    im.height = 2;
    im.colour = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00000000};  // red, green / blue, black
    im.mask = {0, 0, 0, 1};
    const std::string file = bytesOf(TIcon(std::move(im)));
    auto colourAt = [&](size_t pixel) {
        const uint8_t index = uint8_t(file[pixel]);
        const size_t e = 62 + 4 * size_t(index);
        return platform::makeColor(uint8_t(file[e + 2]), uint8_t(file[e + 1]), uint8_t(file[e]));
    };
    // Bottom row (blue, black) comes first, then the top row (red, green).
    EXPECT_EQ(colourAt(1086 + 0), 0x00FF0000u);
    EXPECT_EQ(colourAt(1086 + 1), 0x00000000u);
    EXPECT_EQ(colourAt(1086 + 4), 0x000000FFu);
    EXPECT_EQ(colourAt(1086 + 5), 0x0000FF00u);
}

TEST(IconFileWriter, AnEmptyIconIsNotAValidBitmap) {
    try {
        bytesOf(TIcon());
        FAIL() << "no exception";
    } catch (const qzIcon::EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Bitmap image is not valid");
    }
}

TEST(SaveIconFile, OverwritingALongerFileLeavesExactlyTheNewContent) {
    TempDir dir;
    const std::string path = dir.file("out.ico");
    testing_support::writeFile(path, std::string(10000, 'x'));
    TqzIcon().SaveIconFile(solidIcon(32, 32), path);
    EXPECT_EQ(testing_support::readFile(path), bytesOf(solidIcon(32, 32)));
    EXPECT_EQ(testing_support::entryCount(dir.path()), 1u) << "no temporary file left beside the target";
}

TEST(SaveIconFile, AnEmptyIconLeavesTheTargetUnchanged) {
    TempDir dir;
    const std::string existing = dir.file("old.ico"), absent = dir.file("new.ico");
    testing_support::writeFile(existing, "old content");
    EXPECT_THROW(TqzIcon().SaveIconFile(TIcon(), existing), qzIcon::EInvalidGraphic);
    EXPECT_THROW(TqzIcon().SaveIconFile(TIcon(), absent), qzIcon::EInvalidGraphic);
    EXPECT_EQ(testing_support::readFile(existing), "old content");
    EXPECT_EQ(testing_support::entryCount(dir.path()), 1u);
}

TEST(SaveIconFile, TargetsThatCannotBeWrittenGiveCannotCreateFile) {
    TempDir dir;
    const std::string readOnly = dir.file("ro.ico");
    testing_support::writeFile(readOnly, "keep me");
    chmod(readOnly.c_str(), 0444);
    mkdir(dir.file("folder.ico").c_str(), 0755);
    for (const std::string& path : {dir.file("missing/x.ico"), readOnly, dir.file("folder.ico"), std::string()}) {
        try {
            TqzIcon().SaveIconFile(solidIcon(32, 32), path);
            ADD_FAILURE() << path << ": no exception";
        } catch (const platform::EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
        }
    }
    EXPECT_EQ(testing_support::readFile(readOnly), "keep me");
    EXPECT_EQ(testing_support::entryCount(dir.path()), 2u);
}

TEST(SaveIconFile, ALinkStaysALinkAndTheReplacedFileKeepsItsPermissions) {
    TempDir dir;
    const std::string real = dir.file("real.ico"), link = dir.file("link.ico");
    testing_support::writeFile(real, "old");
    chmod(real.c_str(), 0640);
    ASSERT_EQ(symlink("real.ico", link.c_str()), 0);
    TqzIcon().SaveIconFile(solidIcon(16, 16), link);
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(testing_support::readFile(real), bytesOf(solidIcon(16, 16)));
}

// A child process saves under a file-size limit too small for the icon: the write fails, and
// the old content must survive with no temporary file beside it.
TEST(SaveIconFile, AFailedWriteIsReportedAndKeepsTheOldContent) {
    TempDir dir;
    const std::string path = dir.file("precious.ico");
    testing_support::writeFile(path, "precious");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            TqzIcon().SaveIconFile(solidIcon(32, 32), path);
        } catch (const platform::EWriteError& e) {
            _exit(std::string(e.what()) == "Cannot write file " + path ? 42 : 2);
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42) << "0: success reported, 2: wrong message, 3: wrong exception";
    EXPECT_EQ(testing_support::readFile(path), "precious");
    EXPECT_EQ(testing_support::entryCount(dir.path()), 1u);
}
