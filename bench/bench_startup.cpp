// Whole-process start-up: `quarvel-cli count` on the stock library, against a C++ hello world
// built with the same flags (startup_hello), each spawned and waited for. A thumbnailer or a
// script pays this once per file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

void spawnAndWait(benchmark::State& state, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_HelloWorld(benchmark::State& state) { spawnAndWait(state, {QUARVEL_HELLO}); }
void BM_QuarvelCliCount(benchmark::State& state) {
    spawnAndWait(state, {QUARVEL_CLI, "count", std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll"});
}

BENCHMARK(BM_HelloWorld)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QuarvelCliCount)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
