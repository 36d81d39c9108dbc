// The command line's three ways of writing files (save, save-all, preview) in shared folders,
// each run by root and by nobody: a link another user planted at the output name is refused,
// a file-size limit gives "Cannot write file" instead of death by SIGXFSZ, and saves killed at
// random points leave nothing that the next save into the folder does not remove.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "TempDir.h"
#include "Users.h"
#include "cli/Cli.h"
#include "cli/SaveAll.h"
#include "platform/system/FileStream.h"

using platform::TFileStream;
using testing_support::OtherUid;
using testing_support::ProgramCopy;
using testing_support::readFile;
using testing_support::runAs;
using testing_support::TempDir;
using testing_support::User;
using testing_support::writeFile;

namespace {

struct Exec {
    int status = -1;  // exit status, or 128 + signal
    std::string err;
};

// Runs `program` (a copy of quarvel-cli) as `user`, under a file-size limit when one is given.
Exec runCliAs(const User& user, const std::string& program, const std::vector<std::string>& args,
              rlim_t sizeLimit = RLIM_INFINITY) {
    TempDir capture;
    if (chmod(capture.path().c_str(), 0777) != 0) return {};
    const std::string errPath = capture.file("err");
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(user.groups.size(), user.groups.data()) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
            setresuid(user.uid, user.uid, user.uid) != 0)
            _exit(97);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDWR);
        if (err < 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(err, 2) < 0) _exit(96);
        if (sizeLimit != RLIM_INFINITY) {
            const rlimit limit{sizeLimit, sizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(95);
        }
        std::vector<std::string> strings = {program};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(94);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    Exec result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.err = readFile(errPath);
    return result;
}

std::vector<std::string> temporariesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (TFileStream::IsTemporaryName(name)) found.push_back(name);
    }
    return found;
}

// One command of each kind, reading the icons of `source` and writing into `folder`; the file
// it writes first.
struct Command {
    const char* name;
    std::vector<std::string> (*args)(const std::string& source, const std::string& folder);
    const char* output;
};

const Command commands[] = {
    {"save",
     [](const std::string& s, const std::string& f) {
         return std::vector<std::string>{"save", s, "3", f + "/out.ico"};
     },
     "out.ico"},
    // --force: the output that exists is meant to be replaced.
    {"save-all",
     [](const std::string& s, const std::string& f) {
         return std::vector<std::string>{"save-all", "--force", s, f};
     },
     "SHELL32-0.ico"},
    {"preview",
     [](const std::string& s, const std::string& f) {
         return std::vector<std::string>{"preview", s, "3", f + "/out.png"};
     },
     "out.png"},
};

}  // namespace

// Every case acts as nobody, who may be unable to enter the build tree (a clone in a home
// folder of mode 0700): nobody starts a copy of the program and reads a copy of the stock
// library, both in a folder that everyone may enter.
class SharedFolderCli : public testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::canSwitchUsers()) GTEST_SKIP() << "needs root to run as two users";
        copy_.emplace(QUARVEL_CLI, std::string(QUARVEL_BINARY_DIR) + "/system");
        ASSERT_EQ(copy_->error(), "");
        ASSERT_TRUE(std::filesystem::is_regular_file(stockLibrary())) << stockLibrary();
        const std::string unreachable = copy_->unreachableBy(testing_support::nobodyUser(), "SHELL32.dll");
        if (!unreachable.empty()) GTEST_SKIP() << unreachable;
    }
    const std::string& program() const { return copy_->program(); }
    std::string stockLibrary() const { return copy_->dataFile("SHELL32.dll"); }

private:
    std::optional<ProgramCopy> copy_;
};

// A link that another user planted at the output name in a sticky folder everyone may write
// is not followed by any of the three: the command fails with the create message, and the file
// the link points at keeps its content.
TEST_F(SharedFolderCli, ALinkPlantedAtTheOutputNameIsRefusedBySaveSaveAllAndPreview) {
    for (const User& user : testing_support::bothUsers()) {
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(user.name) + ", " + command.name);
            TempDir dir;
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
            const std::string shared = dir.file("tmp"), home = dir.file("home");
            ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
            ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
            ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
            ASSERT_EQ(chown(home.c_str(), user.uid, user.gid), 0);
            const std::string victim = home + "/victim";
            writeFile(victim, "the saver's own file");
            ASSERT_EQ(chown(victim.c_str(), user.uid, user.gid), 0);
            const std::string at = shared + "/" + command.output;
            ASSERT_EQ(symlink(victim.c_str(), at.c_str()), 0);
            ASSERT_EQ(lchown(at.c_str(), OtherUid, OtherUid), 0);

            const Exec run = runCliAs(user, program(), command.args(stockLibrary(), shared));
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("quarvel-cli: Cannot create file " + at), std::string::npos) << run.err;
            EXPECT_EQ(readFile(victim), "the saver's own file");
            EXPECT_TRUE(std::filesystem::is_symlink(at));
            EXPECT_EQ(temporariesIn(shared), std::vector<std::string>{});
            EXPECT_EQ(temporariesIn(home), std::vector<std::string>{});
        }
    }
}

// Under ulimit -f the commands fail with "Cannot write file" (exit 1, not 153 for SIGXFSZ),
// an existing output keeps its content and nothing is left beside it.
TEST_F(SharedFolderCli, AFileSizeLimitGivesCannotWriteFileInsteadOfSIGXFSZ) {
    for (const User& user : testing_support::bothUsers()) {
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(user.name) + ", " + command.name);
            TempDir dir;
            ASSERT_EQ(chown(dir.path().c_str(), user.uid, user.gid), 0);
            const std::string existing = dir.file(command.output);
            writeFile(existing, "old");
            ASSERT_EQ(chown(existing.c_str(), user.uid, user.gid), 0);
            const Exec run = runCliAs(user, program(), command.args(stockLibrary(), dir.path()), 100);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("quarvel-cli: Cannot write file " + existing), std::string::npos) << run.err;
            EXPECT_EQ(readFile(existing), "old");
            EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{});
            EXPECT_EQ(testing_support::entryCount(dir.path()), 1u);
        }
    }
}

namespace {

// Runs one command to its end inside this process: save and preview as the command line runs
// them, save-all through the same call without the final syncfs (which would flush the whole
// disk of a shared machine on every round). save-all leaves files that already hold its bytes
// alone, so it takes its icons from `source` (the stock library, or another file of the same
// name in turn) to have something to write each time.
int runInProcess(const Command& command, const std::string& folder, const std::string& source) {
    if (std::string(command.name) == "save-all") {
        cli::SaveAllOptions options;
        options.syncAtEnd = false;
        options.force = true;
        auto report = cli::SaveAllFiles({source}, folder, options);
        return report.ok() && report->failed == 0 ? 0 : 1;
    }
    std::ostringstream out, err;
    return cli::RunCli(command.args(source, folder), {out, err, false});
}

}  // namespace

// 200 kills at random points (fixed seed) of save, save-all and preview, in turn, on each way
// of making a new file (O_TMPFILE, and the hidden names of file systems without it): 100 by
// root and 100 by nobody. A child runs its command in a loop and is killed after a random delay, once it
// has finished one run. Every output is always whole; and whatever one round's kill left is
// gone once the next round's first command has finished, as is everything after one last save.
TEST_F(SharedFolderCli, KilledSavesLeaveNothingTheNextSaveIntoTheFolderDoesNotRemove) {
    // A second source of the same name as the stock library, with other icons.
    TempDir other;
    ASSERT_EQ(chmod(other.path().c_str(), 0755), 0);
    const std::string otherSource = other.file("SHELL32.dll");
    writeFile(otherSource, readFile(std::string(QUARVEL_FIXTURE_DIR) + "/groups64.dll"));
    ASSERT_EQ(chmod(otherSource.c_str(), 0644), 0);
    const std::string sources[] = {stockLibrary(), otherSource};
    // The whole outputs, from one undisturbed run of each command (save-all from each source).
    std::map<std::string, std::set<std::string>> whole;
    for (const std::string& source : sources) {
        TempDir reference;
        for (const Command& command : commands)
            ASSERT_EQ(runInProcess(command, reference.path(), source), 0) << command.name;
        for (const auto& e : std::filesystem::directory_iterator(reference.path()))
            whole[e.path().filename().string()].insert(readFile(e.path().string()));
    }

    for (const User& user : testing_support::bothUsers()) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::string(user.name) + (named ? ", named temporaries" : ", O_TMPFILE"));
            TempDir dir;
            ASSERT_EQ(chown(dir.path().c_str(), user.uid, user.gid), 0);
            std::mt19937 random(20261222);
            std::vector<std::string> leftBefore;
            int killsThatLeftAName = 0;
            for (int round = 0; round < 100; ++round) {
                const Command& command = commands[round % 3];
                // About one run of each command on this machine: save and preview take a few
                // milliseconds, save-all (66 icons) about twenty.
                std::uniform_int_distribution<int> delayMicros(0, round % 3 == 1 ? 20000 : 3000);
                int ready[2];
                ASSERT_EQ(pipe(ready), 0);
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    ::close(ready[0]);
                    if (setgroups(user.groups.size(), user.groups.data()) != 0 ||
                        setresgid(user.gid, user.gid, user.gid) != 0 || setresuid(user.uid, user.uid, user.uid) != 0)
                        _exit(97);
                    TFileStream::UseNamedTemporaries(named);
                    for (int i = 0;; ++i) {
                        if (runInProcess(command, dir.path(), sources[i % 2]) != 0) _exit(1);
                        if (i == 0) {
                            const char one = 1;
                            if (write(ready[1], &one, 1) != 1) _exit(2);
                        }
                    }
                }
                ::close(ready[1]);
                char one = 0;
                ASSERT_EQ(read(ready[0], &one, 1), 1) << "round " << round << ": " << command.name << " ran once";
                ::close(ready[0]);
                // That first run was the next save into the folder after the last kill.
                for (const std::string& name : leftBefore)
                    ASSERT_FALSE(std::filesystem::exists(dir.file(name)))
                        << "round " << round << ": " << name << " outlived the next save";
                usleep(useconds_t(delayMicros(random)));
                ASSERT_EQ(kill(child, SIGKILL), 0);
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": " << command.name << " failed on its own";
                leftBefore = temporariesIn(dir.path());
                killsThatLeftAName += int(leftBefore.size());
                for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
                    const std::string name = e.path().filename().string();
                    if (TFileStream::IsTemporaryName(name)) continue;
                    ASSERT_TRUE(whole.count(name)) << "round " << round << ": a stray " << name;
                    ASSERT_TRUE(whole[name].count(readFile(e.path().string())))
                        << "round " << round << ": " << name << " is not whole";
                }
            }
            RecordProperty(std::string("KillsThatLeftAName_") + user.name + (named ? "_named" : "_unnamed"),
                           killsThatLeftAName);
            std::cout << user.name << (named ? ", named temporaries: " : ", O_TMPFILE: ") << killsThatLeftAName
                      << " of 100 kills left a name, each removed by the next save\n";
            EXPECT_EQ(runAs(user, [&] { return runInProcess(commands[0], dir.path(), stockLibrary()); }), 0);
            EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{});
            if (named) {
                EXPECT_GT(killsThatLeftAName, 0) << "no kill landed inside a save; the test did not test";
            }
        }
    }
}
