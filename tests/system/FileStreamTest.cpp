#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "TempDir.h"
#include "platform/system/Exceptions.h"
#include "platform/system/FileStream.h"

using platform::TFileStream;
using testing_support::TempDir;

namespace {
// A leftover of a killed save of `name`, last touched `age` seconds ago.
std::string leftover(const TempDir& dir, const std::string& name, const char* suffix, time_t age) {
    const std::string path = dir.file(TFileStream::TemporaryPrefix(name) + suffix);
    testing_support::writeFile(path, "half");
    const utimbuf times{time(nullptr) - age, time(nullptr) - age};
    utime(path.c_str(), &times);
    return path;
}
}  // namespace

TEST(FileStream, ATargetMadeReadOnlyAfterTheOpenIsStillRefused) {
    TempDir dir;
    const std::string path = dir.file("t.ico");
    testing_support::writeFile(path, "old");
    TFileStream stream(path, platform::fmCreate);
    stream.Write("new", 3);
    chmod(path.c_str(), 0444);
    EXPECT_THROW(stream.Commit(), platform::EFCreateError);
    EXPECT_EQ(testing_support::readFile(path), "old");
    EXPECT_EQ(testing_support::entryCount(dir.path()), 1u);
}

TEST(FileStream, ACommittedSaveClearsStaleLeftoversOfTheSameNameOnly) {
    TempDir dir;
    const std::string stale = leftover(dir, "t.ico", "0123456789abcdef", 600);
    const std::string fresh = leftover(dir, "t.ico", "fedcba9876543210", 0);
    const std::string other = leftover(dir, "u.ico", "0123456789abcdef", 600);
    TFileStream stream(dir.file("t.ico"), platform::fmCreate);
    stream.Write("new", 3);
    stream.Commit();
    EXPECT_FALSE(std::ifstream(stale).good()) << "older than a minute: removed";
    EXPECT_TRUE(std::ifstream(fresh).good()) << "may belong to a save still running";
    EXPECT_TRUE(std::ifstream(other).good()) << "another target's";
}
