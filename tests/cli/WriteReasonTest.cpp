// A save that cannot be made says why, as the system puts it: a full disk, a file system
// without inodes or mounted read-only, a path through a file, too many open files, the
// file-size limit. Each case runs in a child with its own mount namespace and limits, so that
// nothing outside sees the small file systems it mounts.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sched.h>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "CliRun.h"

using cli_test::Groups;
using cli_test::runCli;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

struct Case {
    const char* name;
    const char* mountOptions;  // a tmpfs mounted at the folder first, or nullptr
    std::function<void(const std::string& disk)> prepare;
    const char* message;  // the message before the name: "Cannot create file" / "Cannot write file"
    const char* reason;
};

void fill(const std::string& disk) {
    FILE* filler = fopen((disk + "/filler").c_str(), "wb");
    if (!filler) return;
    setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(512, 'f');
    while (fwrite(block.data(), 1, block.size(), filler) == block.size()) {}
    fclose(filler);
}

// Only the soft limit, so the child can lift it again once the program has run.
void limit(int resource, rlim_t value) {
    rlimit l{};
    getrlimit(resource, &l);
    l.rlim_cur = value;
    setrlimit(resource, &l);
}

enum { MountRefused = 20, Reported = 0 };

}  // namespace

TEST(CliWriteReasons, AFailedSaveNamesTheSystemsReason) {
    const Case cases[] = {
        {"full disk", "size=32k", fill, "Cannot write file", "No space left on device"},
        {"no inodes", "nr_inodes=1", nullptr, "Cannot create file", "No space left on device"},
        {"read-only", "ro,size=32k", nullptr, "Cannot create file", "Read-only file system"},
        {"through a file", nullptr, [](const std::string& disk) { writeFile(disk + "/plain", "x"); },
         "Cannot create file", "Not a directory"},
        {"file-size limit", nullptr, [](const std::string&) { limit(RLIMIT_FSIZE, 100); }, "Cannot write file",
         "File too large"},
#if !defined(__SANITIZE_ADDRESS__)
        // Beside standard input, output and error one descriptor is left: the input is read
        // through it and closed, then the output's folder takes it and the new file finds none.
        // (The sanitizers' runtime needs descriptors of its own, a pipe to probe memory, so this
        // row runs in plain builds only.)
        {"too many open files", nullptr, [](const std::string&) { limit(RLIMIT_NOFILE, 4); }, "Cannot create file",
         "Too many open files"},
#endif
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string disk = dir.file("disk");
        ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
        const bool throughFile = std::string(c.name) == "through a file";
        const std::string target = disk + (throughFile ? "/plain/out.ico" : "/out.ico");
        const std::string report = dir.file("report");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.mountOptions &&
                (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 mount("tmpfs", disk.c_str(), "tmpfs", 0, c.mountOptions) != 0))
                _exit(MountRefused);
            // The program starts with standard input, output and error only, whatever the test
            // runner left open.
            closefrom(3);
            rlimit files{}, size{};
            getrlimit(RLIMIT_NOFILE, &files);
            getrlimit(RLIMIT_FSIZE, &size);
            if (c.prepare) c.prepare(disk);
            const cli_test::RunResult r = runCli({"save", Groups, "0", target});
            setrlimit(RLIMIT_NOFILE, &files);
            setrlimit(RLIMIT_FSIZE, &size);
            FILE* f = fopen(report.c_str(), "wb");
            if (f) {
                fprintf(f, "%d\n%s", r.status, r.err.c_str());
                fclose(f);
            }
            _exit(Reported);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        if (WEXITSTATUS(status) == MountRefused) {
            GTEST_SKIP() << "no private tmpfs here (needs CAP_SYS_ADMIN)";
        }
        EXPECT_EQ(readFile(report), "1\nquarvel-cli: " + std::string(c.message) + " " + target + ": " + c.reason + "\n")
            << c.name;
    }
}

// Standard output on a full device: one message, whatever the command, and exit status 1.
TEST(CliWriteReasons, AFullStandardOutputIsReportedOnce) {
    const std::string groups = Groups;
    const std::vector<std::vector<std::string>> commands = {
        {"thumbnail", groups, "-"},   {"save", groups, "0", "-"},    {"extract", groups, "0", "-"},
        {"export", groups, "0", "-"}, {"preview", groups, "0", "-"},
    };
    for (const auto& args : commands) {
        TempDir dir;
        const std::string err = dir.file("err");
        std::string line = "exec '" QUARVEL_CLI "'";
        for (const std::string& a : args) line += " '" + a + "'";
        line += " >/dev/full 2>'" + err + "'";
        const int status = std::system(line.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << args[0];
        EXPECT_EQ(WEXITSTATUS(status), 1) << args[0];
        EXPECT_EQ(readFile(err), "quarvel-cli: cannot write to standard output\n") << args[0];
    }
}
