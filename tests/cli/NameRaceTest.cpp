// Without --force, save-all, extract-all and export --all-sizes keep every file they find at an
// output name, and that must hold for a file that appears there after the run looked (a second
// run into the same folder, the user). A preloaded library puts the user's file at one output
// name just before the program's own call that names its new file there (race/PlantAtCommit.c).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "CliRun.h"

using cli_test::Groups;
using testing_support::readFile;
using testing_support::TempDir;

namespace {

struct PlantedRun {
    int status = -1;
    std::string err;
};

PlantedRun runPlanting(const std::vector<std::string>& args, const std::string& name, const TempDir& dir) {
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + QUARVEL_PLANT_LIBRARY,
                                    "QUARVEL_TEST_PLANT_NAME=" + name,
                                    // The sanitizers' runtime does not mind coming second here.
                                    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "LD_PRELOAD=", 11) != 0 && strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvStrings = {QUARVEL_CLI};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errPath = dir.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    PlantedRun run;
    if (posix_spawn(&pid, QUARVEL_CLI, &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.err = readFile(errPath);
    return run;
}

}  // namespace

TEST(CliNameRace, AFileThatAppearsAtANameBeforeTheCommitIsKept) {
    struct Case {
        std::vector<std::string> command;  // before the output folder
        std::string name;                  // the output name the user's file appears at
        size_t outputs;                    // files in the folder afterwards, the user's included
    };
    const Case cases[] = {
        {{"save-all", Groups}, "groups64-2.ico", 5},
        {{"extract-all", Groups}, "groups64-2.ico", 5},
        {{"export", Groups, "0", "--all-sizes"}, "groups64-0-32x32-32.png", 3},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string out = dir.file("out");
        std::vector<std::string> args = c.command;
        args.push_back(out);
        const PlantedRun run = runPlanting(args, c.name, dir);
        const std::string& what = c.command[0];
        EXPECT_EQ(run.status, 1) << what << ": " << run.err;
        EXPECT_EQ(readFile(out + "/" + c.name), "the user's own file") << what;
        EXPECT_NE(run.err.find(out + "/" + c.name + " exists; left as it is (--force replaces it)"), std::string::npos)
            << what << ": " << run.err;
        EXPECT_EQ(testing_support::entryCount(out), c.outputs) << what;
    }
    // The road without O_TMPFILE (a hidden name renamed with RENAME_NOREPLACE) is the file
    // streams' own test; the program takes it only on file systems that lack O_TMPFILE.
}
