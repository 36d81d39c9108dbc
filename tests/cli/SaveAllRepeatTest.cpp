// save-all run again over the same file: outputs that already hold the right bytes are left as
// they are (same inode, no new file and rename), and only the ones that differ are replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CliRun.h"
#include "TempDir.h"

namespace {

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SaveAllRepeated, LeavesIdenticalOutputsAndReplacesTheOthers) {
    const std::string stock = std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll";
    testing_support::TempDir out;
    ASSERT_EQ(cli_test::runCli({"save-all", stock, out.path()}).status, 0);
    const std::string first = out.file("SHELL32-0.ico"), second = out.file("SHELL32-1.ico");
    const std::string bytes = testing_support::readFile(second);
    const ino_t kept = inodeOf(first);
    testing_support::writeFile(second, "something else");
    const ino_t changed = inodeOf(second);

    // The file that differs is somebody else's until --force says otherwise.
    const cli_test::RunResult unforced = cli_test::runCli({"save-all", stock, out.path()});
    EXPECT_EQ(unforced.status, 1);
    EXPECT_NE(unforced.out.find(", 1 left alone"), std::string::npos) << unforced.out;
    EXPECT_EQ(inodeOf(first), kept) << "an identical output is not rewritten";
    EXPECT_EQ(testing_support::readFile(second), "something else");

    ASSERT_EQ(cli_test::runCli({"save-all", "--force", stock, out.path()}).status, 0);
    EXPECT_EQ(inodeOf(first), kept) << "an identical output is not rewritten";
    EXPECT_NE(inodeOf(second), changed) << "a different one is replaced";
    EXPECT_EQ(testing_support::readFile(second), bytes);
}

}  // namespace
