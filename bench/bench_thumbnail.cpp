// quarvel-cli thumbnail as a file manager runs it: the whole process (start, read, choose,
// decode, scale, encode, write, exit) on the stock library, fixtures, a 256 MiB synthetic
// library, a 1 GiB sparse one and hostile files, at the sizes file managers ask for; and the
// same work in process, to show what the process start costs. Wall time per run; the "rss_MiB"
// counter is the largest resident set of any run of the process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/ThumbnailFiles.h"
#include "cli/Thumbnail.h"

namespace {

using thumbnail_bench::Files;

const char* const Cli = QUARVEL_BINARY_DIR "/cli/quarvel-cli";

// One run of the command; gives the exit status (-1 when it did not exit) and its peak memory.
int runThumbnail(const std::string& file, int size, const std::string& out, long& maxRssKiB) {
    std::vector<std::string> args = {Cli, "thumbnail", "-s", std::to_string(size), file, out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, Cli, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
    maxRssKiB = std::max(maxRssKiB, usage.ru_maxrss);
    return WEXITSTATUS(status);
}

void Process(benchmark::State& state, const std::string& name, int size) {
    const std::string& file = Files::get().path(name);
    if (file.empty()) {
        state.SkipWithError("the file could not be made (build the test fixtures first)");
        return;
    }
    const std::string out = Files::get().dir() + "/out.png";
    long maxRss = 0;
    int status = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        status = runThumbnail(file, size, out, maxRss);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (status < 0 || status > 1) {
            state.SkipWithError("quarvel-cli did not run");
            return;
        }
    }
    state.counters["rss_MiB"] = double(maxRss) / 1024.0;
    state.counters["exit"] = status;
}

void InProcess(benchmark::State& state, const std::string& name, int size) {
    const std::string& file = Files::get().path(name);
    if (file.empty()) {
        state.SkipWithError("the file could not be made (build the test fixtures first)");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        auto png = quarvel_cli::ThumbnailPng(file, size);
        bytes = png.ok() ? png->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["png_bytes"] = double(bytes);
}

struct Case {
    const char* file;
    int size;
};

// Every file at 256 (the large size, and what the peers are measured at); the sizes that make
// the most work (1024 and 512 of a 1024 x 1024 image) on the files that have them.
const Case cases[] = {
    {"SHELL32.dll", 128},    {"SHELL32.dll", 256},   {"groups64.dll", 256},  {"groups32.exe", 256},
    {"ne_three.dll", 256},   {"bmp4.ico", 256},      {"multi.ico", 128},     {"multi.ico", 256},
    {"vista1024.ico", 128},  {"vista1024.ico", 256}, {"vista1024.ico", 512}, {"vista1024.ico", 1024},
    {"large256m.dll", 128},  {"large256m.dll", 256}, {"sparse1g.dll", 256},  {"zeros1g.ico", 256},
    {"png2g.ico", 256},      {"bomb1024.ico", 1024}, {"noise1024.ico", 256}, {"noise1024.ico", 512},
    {"noise1024.ico", 1024}, {"claims.ico", 256},    {"loop.dll", 256},
};

const bool registered = [] {
    for (const Case& c : cases) {
        const std::string name = std::string(c.file) + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("Process/" + name).c_str(), Process, std::string(c.file), c.size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
    for (const Case& c : cases) {
        const std::string name = std::string(c.file) + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("InProcess/" + name).c_str(), InProcess, std::string(c.file), c.size)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
