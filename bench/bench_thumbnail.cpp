// quarvel-cli thumbnail as a file manager runs it: the whole process (start, read, choose,
// decode, scale, encode, write, exit) on the stock library, fixtures, a 256 MiB synthetic
// library, a 1 GiB sparse one and hostile files, at the sizes file managers ask for; and the
// same work in process, to show what the process start costs. Wall time per run; the "rss_MiB"
// counter is the process's peak resident set (GNU time's %M, from a run of its own).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Spawn.h"
#include "bench/ThumbnailFiles.h"
#include "cli/Thumbnail.h"

namespace {

using thumbnail_bench::Files;

const char* const Cli = QUARVEL_BINARY_DIR "/cli/quarvel-cli";

const char* const Time = "/usr/bin/time";

// One run of the command; gives the exit status (-1 when it did not exit) and, in `cpuSeconds`,
// the processor time it took (user and system: the wall time less the waits for a processor that
// a loaded machine adds). A child's peak memory
// counts what it held before exec, which for a process spawned from here is this benchmark's
// own, so the peak is measured in a run of its own under GNU time (a small process that forks
// and execs it), written to `peakFile`.
int runThumbnail(const std::string& file, int size, const std::string& out, const std::string& peakFile = "",
                 double* cpuSeconds = nullptr) {
    std::vector<std::string> args = {Cli, "thumbnail", "-s", std::to_string(size), file, out};
    if (!peakFile.empty()) args.insert(args.begin(), {Time, "-f", "%M", "-o", peakFile});
    return bench_support::spawnAndWait(std::move(args), true, cpuSeconds);
}

// The peak of one run under GNU time in KiB, -1 when it could not be measured.
double peakOf(const std::string& file, int size, const std::string& out, const std::string& peakFile) {
    if (runThumbnail(file, size, out, peakFile) < 0) return -1;
    // The last line holds the figure (a failing command's status comes first).
    double peakKiB = -1;
    std::ifstream in(peakFile);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) peakKiB = std::stod(line);
    return peakKiB;
}

// Each iteration is one timed run, then one run under GNU time for the peak memory (not timed).
// Counters: "worst_ms" the slowest timed run, "cpu_ms" the processor time of a run on average and
// "worst_cpu_ms" at most, and "rss_MiB" the largest peak of the repetition, so with
// --benchmark_repetitions the "max" aggregate of each is the worst of all the runs.
void Process(benchmark::State& state, const std::string& name, int size) {
    const std::string& file = Files::get().path(name);
    if (file.empty()) {
        state.SkipWithError("the file could not be made (build the test fixtures first)");
        return;
    }
    const std::string out = Files::get().dir() + "/out.png";
    const std::string peakFile = Files::get().dir() + "/peak";
    const bool timeAvailable = access(Time, X_OK) == 0;
    double peakKiB = -1, worst = 0, cpu = 0, worstCpu = 0;
    int status = 0;
    for (auto _ : state) {
        double cpuSeconds = 0;
        const auto start = std::chrono::steady_clock::now();
        status = runThumbnail(file, size, out, "", &cpuSeconds);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        cpu += cpuSeconds;
        worstCpu = std::max(worstCpu, cpuSeconds);
        if (status < 0 || status > 1) {
            state.SkipWithError("quarvel-cli did not run");
            return;
        }
        if (timeAvailable) peakKiB = std::max(peakKiB, peakOf(file, size, out, peakFile));
    }
    if (peakKiB >= 0) state.counters["rss_MiB"] = peakKiB / 1024.0;
    state.counters["worst_ms"] = worst * 1000;
    state.counters["cpu_ms"] = state.iterations() ? cpu * 1000 / double(state.iterations()) : 0;
    state.counters["worst_cpu_ms"] = worstCpu * 1000;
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
        auto png = cli::ThumbnailPng(file, size);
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
    {"SHELL32.dll", 128},
    {"SHELL32.dll", 256},
    {"groups64.dll", 256},
    {"groups32.exe", 256},
    {"ne_three.dll", 256},
    {"bmp4.ico", 256},
    {"multi.ico", 128},
    {"multi.ico", 256},
    {"vista1024.ico", 128},
    {"vista1024.ico", 256},
    {"vista1024.ico", 512},
    {"vista1024.ico", 1024},
    {"large256m.dll", 128},
    {"large256m.dll", 256},
    {"sparse1g.dll", 256},
    {"zeros1g.ico", 256},
    {"png2g.ico", 256},
    {"bomb1024.ico", 1024},
    {"noise1024.ico", 256},
    {"noise1024.ico", 512},
    {"noise1024.ico", 1024},
    {"claims.ico", 256},
    {"loop.dll", 256},
    {"busy1024.ico", 256},
    {"busy1024.ico", 512},
    {"busy1024.ico", 1024},
    {"failing1024x8.ico", 256},
    {"failing1024x8.ico", 1024},
    {"pe-repeating-failing-png", 256},
    {"ico-repeating-failing-png", 256},
    {"pe-sharing-one-chain", 256},
    {"pe-missing-ids", 256},
    {"ne-missing-ids", 256},
};

const bool registered = [] {
    for (const Case& c : cases) {
        const std::string name = std::string(c.file) + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("Process/" + name).c_str(), Process, std::string(c.file), c.size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5)
            ->ComputeStatistics("max", [](const std::vector<double>& v) {
                return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
            });
    }
    for (const Case& c : cases) {
        const std::string name = std::string(c.file) + "/" + std::to_string(c.size);
        benchmark::RegisterBenchmark(("InProcess/" + name).c_str(), InProcess, std::string(c.file), c.size)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
