// Whole-process start-up: `quarvel-cli count` on the stock library, against a C++ hello world
// built with the same flags (startup_hello), each spawned and waited for. A thumbnailer or a
// script pays this once per file.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/Spawn.h"

namespace {

void runEach(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        if (bench_support::spawnAndWait(args) != 0) {
            state.SkipWithError("the program could not be started or failed");
            break;
        }
    }
}

void BM_HelloWorld(benchmark::State& state) { runEach(state, {QUARVEL_HELLO}); }
void BM_QuarvelCliCount(benchmark::State& state) {
    runEach(state, {QUARVEL_CLI, "count", std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll"});
}

BENCHMARK(BM_HelloWorld)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QuarvelCliCount)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
