// A file manager's thumbnail service may make the output file itself, keep it open and read the
// picture back through its own descriptor (tumbler does): the thumbnail must land in that very
// file. A new output name is still made all or nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CliRun.h"

using cli_test::Groups;
using cli_test::runCli;
using cli_test::RunResult;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

std::string readThrough(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(fd, buffer, sizeof buffer, at)) > 0) {
        bytes.append(buffer, size_t(n));
        at += n;
    }
    return bytes;
}

}  // namespace

TEST(ThumbnailIntoOpenFile, ThePictureIsReadBackThroughTheCallersDescriptor) {
    TempDir dir;
    const RunResult expected = runCli({"thumbnail", "-s", "128", Groups, "-"});
    ASSERT_EQ(expected.status, 0);
    ASSERT_EQ(expected.out.substr(1, 3), "PNG");
    // An empty file, as the service makes it, and one that held a longer picture before.
    for (const std::string& before : {std::string(), std::string(8192, 'x')}) {
        std::string path = dir.file("tumbler-XXXXXX.png");
        const int fd = ::mkstemps(path.data(), 4);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, before.data(), before.size(), 0), ssize_t(before.size()));
        struct stat was {};
        ASSERT_EQ(::fstat(fd, &was), 0);
        const RunResult r = runCli({"thumbnail", "-s", "128", Groups, path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readThrough(fd), expected.out) << "a file that held " << before.size() << " bytes";
        struct stat now {};
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(now.st_mode, was.st_mode);
        ::close(fd);
        ::unlink(path.c_str());
    }
}

TEST(ThumbnailIntoOpenFile, AFailureLeavesTheCallersFileAndMakesNoNewOne) {
    TempDir dir;
    const std::string text = dir.file("notes.exe");
    writeFile(text, "MZ and no icons\n");
    const std::string existing = dir.file("existing.png"), absent = dir.file("absent.png");
    writeFile(existing, "keep me");
    for (const std::string& out : {existing, absent}) {
        const RunResult r = runCli({"thumbnail", text, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quarvel-cli: " + text + " holds no icons\n");
    }
    EXPECT_EQ(readFile(existing), "keep me");
    EXPECT_EQ(testing_support::entryCount(dir.path()), 2u);
}
