// Each command opens its input once: the file it checks the index on is the file it reads the
// icon from, even when another file takes the name in between. Counted by strace from the
// system calls the program makes, as it runs for a user.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "CliRun.h"

namespace {

using cli_test::Fixtures;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

struct Run {
    std::vector<std::string> args;  // INPUT and OUT stand for the input file and an output in the folder
};

void PrintTo(const Run& run, std::ostream* os) { *os << testing::PrintToString(run.args); }

class InputOpenedOnce : public testing::TestWithParam<Run> {};

TEST_P(InputOpenedOnce, theCommandOpensItsInputOnce) {
    TempDir dir;
    const std::string input = dir.file("input.dll");
    writeFile(input, readFile(Fixtures + "/groups64.dll"));
    const std::string log = dir.file("calls");
    std::vector<std::string> args = {"strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", log, QUARVEL_CLI};
    for (std::string arg : GetParam().args) {
        if (arg == "INPUT") arg = input;
        if (arg == "OUT") arg = dir.file("out");
        args.push_back(arg);
    }
    // Through the shell, for strace's own output to go to its log; the arguments are ours and
    // hold no quote.
    // The leak checker does not run under ptrace: under the sanitizers it is off for this run.
    std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ";
    for (const auto& a : args) command += "'" + a + "' ";
    command += ">" + dir.file("stdout") + " 2>" + dir.file("stderr");
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir.file("stderr"));

    std::istringstream calls(readFile(log));
    std::string line, opens;
    int count = 0;
    while (std::getline(calls, line)) {
        if (line.find("\"" + input + "\"") == std::string::npos) continue;
        ++count;
        opens += line + "\n";
    }
    EXPECT_EQ(count, 1) << opens;
}

INSTANTIATE_TEST_SUITE_P(Commands, InputOpenedOnce,
                         testing::Values(Run{{"save", "INPUT", "2", "OUT"}}, Run{{"preview", "INPUT", "2", "OUT"}},
                                         Run{{"extract", "INPUT", "2", "OUT"}}, Run{{"export", "INPUT", "2", "OUT"}},
                                         Run{{"export", "INPUT", "2", "--all-sizes", "OUT"}},
                                         Run{{"thumbnail", "-s", "32", "INPUT", "OUT"}}, Run{{"list", "INPUT"}}));

}  // namespace
