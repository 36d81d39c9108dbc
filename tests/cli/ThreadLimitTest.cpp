// save-all and extract-all where the system gives fewer threads than asked for (a limit on
// processes or on address space): the run goes on with the workers it got, down to the calling
// thread alone, and writes the same files with the same messages as a run without the limit.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "CliRun.h"
#include "Users.h"

namespace {

using cli_test::Groups;
using cli_test::RunResult;
using cli_test::StockLibrary;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// RLIMIT_NPROC does not bind root, and counts every thread of the user: as root, the program
// runs as a user of its own that has no other process, so a limit of N leaves it N - 1 threads
// besides its first.
constexpr uid_t LimitedUid = 4251;

struct Limit {
    const char* what;
    int resource;
    rlim_t value;
};

void PrintTo(const Limit& limit, std::ostream* os) { *os << limit.what; }

// Runs quarvel-cli in a child under `limit` (none for RLIM_INFINITY); `capture` is a folder the
// child may write.
RunResult runLimited(const std::string& program, const std::vector<std::string>& args, const Limit& limit,
                     const std::string& capture) {
    const std::string outPath = capture + "/stdout", errPath = capture + "/stderr";
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            const gid_t gid = LimitedUid;
            if (setgroups(1, &gid) != 0 || setresgid(gid, gid, gid) != 0 ||
                setresuid(LimitedUid, LimitedUid, LimitedUid) != 0)
                _exit(97);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(96);
        if (limit.value != RLIM_INFINITY) {
            const rlimit value{limit.value, limit.value};
            if (setrlimit(limit.resource, &value) != 0) _exit(95);
        }
#if defined(__SANITIZE_ADDRESS__)
        // The leak check at exit runs on a thread of its own, which the limit refuses too; the
        // other batch tests check these commands for leaks.
        const char* options = getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":detect_leaks=0").c_str(), 1);
#endif
        std::vector<std::string> strings = {program};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(94);
    }
    RunResult result;
    int wstatus = 0;
    if (child > 0 && waitpid(child, &wstatus, 0) == child)
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

std::map<std::string, std::string> folderContents(const std::string& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        files[entry.path().filename().string()] = readFile(entry.path().string());
    return files;
}

std::string withoutFolder(std::string text, const std::string& folder) {
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 3))
        text.replace(at, folder.size(), "DIR");
    return text;
}

const Limit limits[] = {
    {"no thread besides the first", RLIMIT_NPROC, 1},
    {"two threads besides the first", RLIMIT_NPROC, 3},
#if !defined(__SANITIZE_ADDRESS__)
    // The address space of `ulimit -v 100000`: 64 threads' stacks do not fit in it. (The
    // sanitizer's shadow memory needs far more than that, so this one runs in plain builds only.)
    {"100 MB of address space", RLIMIT_AS, rlim_t(100000) * 1024},
#endif
};

class CliThreadLimit : public testing::TestWithParam<Limit> {};

TEST_P(CliThreadLimit, SaveAllAndExtractAllGoOnWithTheThreadsTheSystemGives) {
    // The limited user runs a copy of the program in a folder it can reach: the build tree may
    // lie in a folder only its owner may enter.
    const testing_support::ProgramCopy copy(QUARVEL_CLI, std::string(QUARVEL_BINARY_DIR) + "/system");
    ASSERT_EQ(copy.error(), "");
    const testing_support::User limitedUser{"the limited user", LimitedUid, LimitedUid, {LimitedUid}};
    if (geteuid() == 0)
        if (const std::string why = copy.unreachableBy(limitedUser, "SHELL32.dll"); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // The inputs, readable by the limited user: the stock library, a broken icon among good ones
    // so that the messages' order is compared too, and the fixture library.
    const std::string stock = dir.file("SHELL32.dll"), broken = dir.file("broken.ico"), groups = dir.file("groups.dll");
    writeFile(stock, readFile(StockLibrary));
    writeFile(broken,
              std::string("\0\0\1\0\1\0", 6) + std::string("\40\40\0\0\1\0\40\0\10\0\0\0\26\0\0\0", 16) + "garbage!");
    writeFile(groups, readFile(Groups));
    for (const char* command : {"save-all", "extract-all"}) {
        SCOPED_TRACE(command);
        RunResult results[2];
        std::map<std::string, std::string> files[2];
        for (int limited = 0; limited < 2; ++limited) {
            const std::string folder = dir.file(std::string(command) + (limited ? "-limited" : "-normal"));
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            if (geteuid() == 0) {
                ASSERT_EQ(chown(folder.c_str(), LimitedUid, LimitedUid), 0);
            }
            const Limit none{"none", RLIMIT_NPROC, RLIM_INFINITY};
            const RunResult r =
                runLimited(copy.program(), {command, "--jobs", "64", stock, broken, groups, folder + "/out"},
                           limited ? GetParam() : none, folder);
            results[limited] = {r.status, withoutFolder(r.out, folder), withoutFolder(r.err, folder)};
            files[limited] = folderContents(folder + "/out");
        }
        EXPECT_EQ(results[1].status, results[0].status) << results[1].err;
        EXPECT_EQ(results[1].out, results[0].out);
        EXPECT_EQ(results[1].err, results[0].err);
        EXPECT_GE(files[0].size(), 70u) << results[0].status << " " << results[0].err;
        EXPECT_TRUE(files[1] == files[0]) << files[1].size() << " files against " << files[0].size();
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, CliThreadLimit, testing::ValuesIn(limits),
                         [](const testing::TestParamInfo<Limit>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(uint8_t(*p))) name += *p;
                             return name;
                         });

}  // namespace
