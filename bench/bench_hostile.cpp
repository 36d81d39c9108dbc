// Hostile files answer as fast as small ones: what the window does with a file (count its icons,
// extract the first) on a 4 GiB sparse file, on decompression and dimension bombs, on a directory
// that claims 65535 entries and on a PE whose resource directories loop, against a small icon
// file and a small resource library (and, for scale, a genuine 4 MiB PNG entry). The files are made once, in a temporary folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <map>

#include "platform/formats/IconLoading.h"
#include "platform/graphics/Graphics.h"
#include "platform/shell/Shell.h"
#include "platform/system/Exceptions.h"
#include "tests/hardening/HostileFiles.h"
#include "tests/support/TempDir.h"

namespace {

constexpr uint64_t GiB = 1024ull * 1024 * 1024;

std::string fixture(const std::string& name) { return std::string(QUARVEL_BINARY_DIR) + "/tests/fixtures/" + name; }

// The files, made on first use and removed at exit with their folder.
class HostileFolder {
public:
    static HostileFolder& get() {
        static HostileFolder folder;
        return folder;
    }
    // "" when the file could not be made (a fixture missing: build the tests first).
    const std::string& path(const std::string& name) { return paths_[name]; }

private:
    HostileFolder() {
        auto add = [&](const std::string& name, const std::function<bool(const std::string&)>& make) {
            const std::string path = dir_.file(name);
            paths_[name] = make(path) ? path : std::string();
        };
        auto bytes = [](hostile::Bytes b) {
            return [b](const std::string& path) { return !b.empty() && hostile::writeBytes(path, b); };
        };
        const hostile::Bytes smallIcon = hostile::readBytes(fixture("bmp8.ico"));
        const hostile::Bytes library = hostile::readBytes(fixture("groups32.dll"));
        add("small.ico", bytes(smallIcon));
        add("small.dll", bytes(library));
        add("zeros4g.ico", [](const std::string& path) { return hostile::writeSparse(path, 4 * GiB); });
        add("far4g.ico", [&](const std::string& path) {
            if (smallIcon.size() < 22) return false;
            const hostile::Bytes image = smallIcon.substr(22);
            hostile::Bytes head = hostile::icoWith(image, 32, 32, 8).substr(0, 22);
            const uint64_t at = 4 * GiB - 4096;
            hostile::put32(head, 18, uint32_t(at));
            return hostile::writeSparse(path, 4 * GiB, head, at, image);
        });
        add("png2g.ico",
            bytes(hostile::icoWith(hostile::pngWith(0x80000000u, 0x80000000u, hostile::zlibOfZeros(4096)), 0, 0)));
        add("bomb32.ico", bytes(hostile::icoWith(hostile::pngWith(32, 32, hostile::zlibOfZeros(GiB)))));
        add("bomb1024.ico", bytes(hostile::icoWith(hostile::pngWith(1024, 1024, hostile::zlibOfZeros(GiB)), 0, 0)));
        add("noise1024.ico",
            bytes(hostile::icoWith(hostile::pngWith(1024, 1024, hostile::zlibStored(hostile::noiseRows(1024, 1024))), 0,
                                   0)));
        add("claims.ico", bytes(hostile::icoClaiming(65535, 65535)));
        add("loop.dll", bytes(library.empty() ? library : hostile::peWithLoopingResources(library)));
    }
    testing_support::TempDir dir_;
    std::map<std::string, std::string> paths_;
};

// Count, then extract the first icon, as the window's preview does.
void CountAndExtract(benchmark::State& state, const std::string& name) {
    const std::string& path = HostileFolder::get().path(name);
    if (path.empty()) {
        state.SkipWithError("the file could not be made (build the test fixtures first)");
        return;
    }
    int icons = 0;
    for (auto _ : state) {
        const int32_t count = platform::ExtractIconCount(path);
        uint16_t index = 0;
        const platform::TIcon icon = platform::ExtractAssociatedIcon(path, index);
        icons += icon.HandleAllocated() ? 1 : 0;
        benchmark::DoNotOptimize(count);
    }
    state.counters["icon"] = state.iterations() ? double(icons) / double(state.iterations()) : 0;
}

// The icon loader, as the preview reads tmp.ico back: the 4 GiB file is refused by its size.
void LoadFromFile(benchmark::State& state, const std::string& name) {
    const std::string& path = HostileFolder::get().path(name);
    if (path.empty()) {
        state.SkipWithError("the file could not be made");
        return;
    }
    for (auto _ : state) {
        try {
            platform::TIcon icon;
            platform::LoadIconFromFile(icon, path);
            benchmark::DoNotOptimize(icon);
        } catch (const platform::Exception& e) {
            benchmark::DoNotOptimize(e);
        }
    }
}

}  // namespace

BENCHMARK_CAPTURE(CountAndExtract, SmallIconFile, std::string("small.ico"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CountAndExtract, SmallLibrary, std::string("small.dll"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CountAndExtract, SparseZeros4GiB, std::string("zeros4g.ico"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CountAndExtract, Sparse4GiBIconAtTheEnd, std::string("far4g.ico"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CountAndExtract, PngClaiming2To31Square, std::string("png2g.ico"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CountAndExtract, PngBomb32, std::string("bomb32.ico"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CountAndExtract, PngBomb1024, std::string("bomb1024.ico"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CountAndExtract, LargeGenuinePng1024, std::string("noise1024.ico"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CountAndExtract, Claims65535Entries, std::string("claims.ico"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CountAndExtract, LoopingPeResources, std::string("loop.dll"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LoadFromFile, SmallIconFile, std::string("small.ico"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LoadFromFile, SparseZeros4GiB, std::string("zeros4g.ico"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LoadFromFile, PngBomb32, std::string("bomb32.ico"))->Unit(benchmark::kMicrosecond);
