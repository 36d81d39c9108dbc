// quarvel-cli's save-all, in process: the stock library, and large PE32+ libraries (over 200 MB,
// 5000 icon groups of one 32 x 32 32-bit image each; synthetic shaded or flat pictures, or the
// installed theme's real icons) made on first use in a temporary folder. Each iteration saves
// every icon, including the one sync at the end.
// The "icons" counter is a rate: icons saved per second of wall time, on one core in process.
// The BM_Command benchmarks run the program itself, as a user does: on every core by default,
// and with --jobs 1 beside it to show what the threads gain.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Spawn.h"
#include "bench/quantizer_pictures.h"
#include "cli/Preview.h"
#include "cli/Runner.h"
#include "cli/SaveAll.h"
#include "iconkit/qzIcon.h"
#include "platform/shell/Shell.h"
#include "tests/support/TempDir.h"

namespace {

const std::string StockLibrary = std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll";

constexpr uint32_t LargeGroups = 5000;
constexpr uint64_t LargeFileBytes = 210ull * 1024 * 1024;

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

enum class Pictures {
    Shaded,  // a shaded disc with a soft edge: a different colour in every pixel, the reduction's
             // hardest work on real-looking icons
    Flat,    // four flat quadrants and a hard edge: a handful of colours
    Themed,  // the installed Adwaita theme's 32 x 32 icons of more than 256 colours over white,
             // with their alpha, in turn: real many-colour art, as a library of modern icons holds
};

// The Themed pictures as RGBA bytes, 32 x 32 each (none where the theme is not installed).
const std::vector<std::vector<uint8_t>>& themedIcons() {
    static const std::vector<std::vector<uint8_t>> icons = [] {
        std::vector<std::vector<uint8_t>> found;
        for (const auto& path : quantizer_pictures::pngFiles("/usr/share/icons/Adwaita/32x32")) {
            int width = 0, height = 0;
            std::vector<uint8_t> rgba;
            if (!quantizer_pictures::decodeRgba(path, width, height, rgba) || width != 32 || height != 32) continue;
            if (quantizer_pictures::distinctColours(quantizer_pictures::overWhite(rgba)) > 256)
                found.push_back(std::move(rgba));
        }
        return found;
    }();
    return icons;
}

// A 32 x 32 32-bit icon image (BITMAPINFOHEADER, bottom-up BGRA rows, AND mask), different for
// each seed.
std::vector<uint8_t> iconImage(uint32_t seed, Pictures pictures) {
    constexpr int n = 32;
    std::vector<uint8_t> b(40 + n * n * 4 + n * 4, 0);
    put32(b, 0, 40);
    put32(b, 4, n);
    put32(b, 8, 2 * n);
    put16(b, 12, 1);
    put16(b, 14, 32);
    put32(b, 20, n * n * 4 + n * 4);
    const double radius = 10.0 + double(seed % 6);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double d = std::hypot(x - 15.5, y - 15.5);
            const size_t at = 40 + size_t((n - 1 - y) * n + x) * 4;
            double a = std::clamp((radius + 1.0 - d) / 2.0, 0.0, 1.0);
            auto maskOut = [&] {
                b[40 + n * n * 4 + size_t(n - 1 - y) * 4 + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            };
            if (pictures == Pictures::Themed) {
                const std::vector<uint8_t>& icon = themedIcons()[seed % themedIcons().size()];
                const size_t from = size_t(y * n + x) * 4;
                b[at] = icon[from + 2];
                b[at + 1] = icon[from + 1];
                b[at + 2] = icon[from];
                b[at + 3] = icon[from + 3];
                if (icon[from + 3] == 0) maskOut();
                continue;
            }
            if (pictures == Pictures::Shaded) {
                b[at] = uint8_t((x * 8 + seed * 7) & 255);        // blue
                b[at + 1] = uint8_t((y * 8 + seed * 13) & 255);   // green
                b[at + 2] = uint8_t(((x + y) * 4 + seed) & 255);  // red
            } else {
                a = a < 0.5 ? 0.0 : 1.0;
                const uint32_t quadrant = uint32_t(x / 16 + 2 * (y / 16));
                b[at] = uint8_t(seed * 37 + quadrant * 60);
                b[at + 1] = uint8_t(seed * 11 + quadrant * 90);
                b[at + 2] = uint8_t(seed * 5 + quadrant * 120);
            }
            b[at + 3] = uint8_t(a * 255.0);
            if (a < 0.5) maskOut();
        }
    }
    return b;
}

// A PE32+ resource library: RT_ICON 1..N and RT_GROUP_ICON 1..N, one image per group. The
// directories come first in the .rsrc section, then a sparse gap, then the groups and images,
// so the file is over 200 MB and its icon data sits past the gap.
class LargeLibrary {
public:
    explicit LargeLibrary(Pictures pictures)
        : pictures_(pictures),
          path_(dir_.file(pictures == Pictures::Shaded   ? "large-shaded.dll"
                          : pictures == Pictures::Themed ? "large-themed.dll"
                                                         : "large-flat.dll")) {
        write();
    }
    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_.path(); }

private:
    void write() {
        constexpr uint32_t n = LargeGroups;
        constexpr uint32_t rsrcFile = 0x400, rsrcRva = 0x1000;
        // Directory tables: root, two type directories, 2n language directories, 2n data entries.
        const uint32_t rootAt = 0, iconTypeAt = 16 + 2 * 8, groupTypeAt = iconTypeAt + 16 + 8 * n;
        const uint32_t langAt = groupTypeAt + 16 + 8 * n;  // 2n of 24 bytes: icons, then groups
        const uint32_t dataEntryAt = langAt + 2 * n * 24;  // 2n of 16 bytes
        const uint32_t tablesEnd = dataEntryAt + 2 * n * 16;
        const uint32_t payloadAt = uint32_t(LargeFileBytes - rsrcFile) - n * (4264 + 20) - 4096;

        std::vector<uint8_t> tables(tablesEnd, 0);
        auto directory = [&](uint32_t at, uint32_t idEntries) { put16(tables, at + 14, idEntries); };
        auto entry = [&](uint32_t at, uint32_t id, uint32_t target, bool isDirectory) {
            put32(tables, at, id);
            put32(tables, at + 4, target | (isDirectory ? 0x80000000u : 0));
        };
        directory(rootAt, 2);
        entry(rootAt + 16, 3, iconTypeAt, true);
        entry(rootAt + 24, 14, groupTypeAt, true);
        directory(iconTypeAt, n);
        directory(groupTypeAt, n);

        std::vector<uint8_t> payload;
        std::vector<std::array<uint32_t, 2>> placed(2 * n);  // offset in .rsrc, size
        for (uint32_t i = 0; i < n; ++i) {
            const std::vector<uint8_t> image = iconImage(i, pictures_);
            placed[i] = {payloadAt + uint32_t(payload.size()), uint32_t(image.size())};
            payload.insert(payload.end(), image.begin(), image.end());
            std::vector<uint8_t> group(6 + 14, 0);
            put16(group, 2, 1);
            put16(group, 4, 1);
            group[6] = 32;
            group[7] = 32;
            put16(group, 10, 1);
            put16(group, 12, 32);
            put32(group, 14, uint32_t(image.size()));
            put16(group, 18, i + 1);
            placed[n + i] = {payloadAt + uint32_t(payload.size()), uint32_t(group.size())};
            payload.insert(payload.end(), group.begin(), group.end());
            while (payload.size() % 4) payload.push_back(0);
        }
        for (uint32_t k = 0; k < 2 * n; ++k) {
            const uint32_t typeAt = k < n ? iconTypeAt : groupTypeAt;
            const uint32_t id = (k % n) + 1;
            const uint32_t lang = langAt + k * 24;
            entry(typeAt + 16 + 8 * (k % n), id, lang, true);
            directory(lang, 1);
            entry(lang + 16, 0, dataEntryAt + 16 * k, false);
            put32(tables, dataEntryAt + 16 * k, rsrcRva + placed[k][0]);
            put32(tables, dataEntryAt + 16 * k + 4, placed[k][1]);
        }

        const uint32_t rsrcSize = payloadAt + uint32_t(payload.size());
        const uint32_t rawSize = (rsrcSize + 0x1FF) & ~0x1FFu;
        std::vector<uint8_t> headers(rsrcFile, 0);
        headers[0] = 'M';
        headers[1] = 'Z';
        put32(headers, 0x3C, 0x40);
        put32(headers, 0x40, 0x00004550);  // "PE\0\0"
        const size_t coff = 0x44, opt = coff + 20, section = opt + 240;
        put16(headers, coff, 0x8664);
        put16(headers, coff + 2, 1);
        put16(headers, coff + 16, 240);
        put16(headers, coff + 18, 0x2022);  // executable image, large address aware, DLL
        put16(headers, opt, 0x20B);
        put32(headers, opt + 32, 0x1000);
        put32(headers, opt + 36, 0x200);
        put16(headers, opt + 40, 6);
        put16(headers, opt + 48, 6);
        put32(headers, opt + 56, rsrcRva + ((rsrcSize + 0xFFF) & ~0xFFFu));
        put32(headers, opt + 60, rsrcFile);
        put16(headers, opt + 68, 2);
        put32(headers, opt + 108, 16);
        put32(headers, opt + 112 + 2 * 8, rsrcRva);
        put32(headers, opt + 112 + 2 * 8 + 4, rsrcSize);
        const char name[8] = ".rsrc";
        for (int i = 0; i < 8; ++i) headers[section + size_t(i)] = uint8_t(name[i]);
        put32(headers, section + 8, rsrcSize);
        put32(headers, section + 12, rsrcRva);
        put32(headers, section + 16, rawSize);
        put32(headers, section + 20, rsrcFile);
        put32(headers, section + 36, 0x40000040);  // initialised data, readable

        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        auto at = [&](const std::vector<uint8_t>& bytes, uint64_t offset) {
            if (pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) != ssize_t(bytes.size())) std::abort();
        };
        if (fd < 0) std::abort();
        at(headers, 0);
        at(tables, rsrcFile);
        at(payload, uint64_t(rsrcFile) + payloadAt);
        if (ftruncate(fd, off_t(uint64_t(rsrcFile) + rawSize)) != 0) std::abort();
        ::close(fd);
    }

    Pictures pictures_;
    testing_support::TempDir dir_;  // before path_, which is made from it
    std::string path_;
};

const LargeLibrary& largeLibrary(Pictures pictures) {
    if (pictures == Pictures::Shaded) {
        static const LargeLibrary shaded(Pictures::Shaded);
        return shaded;
    }
    if (pictures == Pictures::Themed) {
        static const LargeLibrary themed(Pictures::Themed);
        return themed;
    }
    static const LargeLibrary flat(Pictures::Flat);
    return flat;
}

// Which file a benchmark reads: 0 the stock library, 1, 2 and 3 the large library with shaded,
// with flat and with the theme's pictures (made on first use; none without the theme).
std::string sourceFile(int which) {
    if (which == 0) return StockLibrary;
    if (which == 3 && themedIcons().empty()) return "/usr/share/icons/Adwaita/32x32 holds no icon above 256 colours";
    return largeLibrary(which == 1 ? Pictures::Shaded : which == 2 ? Pictures::Flat : Pictures::Themed).path();
}

bool readable(benchmark::State& state, const std::string& file) {
    const int32_t count = platform::ExtractIconCount(file);
    if (count <= 0 || (file != StockLibrary && count != int32_t(LargeGroups))) {
        state.SkipWithError(("no icons in " + file).c_str());
        return false;
    }
    return true;
}

enum class OutputKind {
    Default,     // what save-all does: rename into place, one syncfs at the end
    FlushEach,   // two fsyncs per file, as a single save does
    NoSync,      // no flush at all
    FreshFolder  // the default into a new folder each time (no file replaced)
};

// save-all of a whole file per iteration; the counter is icons per second of wall time.
void BM_SaveAll(benchmark::State& state, int which, OutputKind kind) {
    const std::string file = sourceFile(which);
    if (!readable(state, file)) return;
    const std::string base =
        (std::filesystem::temp_directory_path() / ("quarvel-bench-cli-out-" + std::to_string(getpid()))).string();
    cli::SaveAllOptions options;
    if (kind == OutputKind::FlushEach) options.durability = platform::Durability::Flush;
    if (kind == OutputKind::NoSync) options.syncAtEnd = false;
    int64_t icons = 0;
    int round = 0;
    for (auto _ : state) {
        const std::string out = kind == OutputKind::FreshFolder ? base + "/" + std::to_string(round++) : base;
        auto report = cli::SaveAllFiles({file}, out, options);
        if (!report.ok() || report->saved != report->count) {
            state.SkipWithError(report.ok() ? "some icons failed" : report.error().what.c_str());
            break;
        }
        icons += report->saved;
    }
    state.counters["icons"] = benchmark::Counter(double(icons), benchmark::Counter::kIsRate);
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
}
BENCHMARK_CAPTURE(BM_SaveAll, stock, 0, OutputKind::Default)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveAll, stock_fresh_folder, 0, OutputKind::FreshFolder)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveAll, stock_no_sync, 0, OutputKind::NoSync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveAll, stock_flush_each, 0, OutputKind::FlushEach)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveAll, large_shaded, 1, OutputKind::Default)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_SaveAll, large_flat, 2, OutputKind::Default)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_SaveAll, large_flat_fresh_folder, 2, OutputKind::FreshFolder)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// Runs quarvel-cli with the arguments, its standard output to /dev/null; false unless it exits 0.
bool runCommand(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(QUARVEL_BINARY_DIR) + "/cli/quarvel-cli");
    return bench_support::spawnAndWait(std::move(args)) == 0;
}

// The command as a user runs it (process start, output to /dev/null, the final flush), on the
// large library with flat pictures.
void BM_CommandSaveAll(benchmark::State& state, int which) {
    const std::string file = sourceFile(which);
    if (!readable(state, file)) return;
    const std::string out =
        (std::filesystem::temp_directory_path() / ("quarvel-bench-cli-cmd-" + std::to_string(getpid()))).string();
    const int64_t count = platform::ExtractIconCount(file);
    int64_t icons = 0;
    for (auto _ : state) {
        if (!runCommand({"save-all", file, out})) {
            state.SkipWithError("quarvel-cli save-all failed");
            break;
        }
        icons += count;
    }
    state.counters["icons"] = benchmark::Counter(double(icons), benchmark::Counter::kIsRate);
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
}
BENCHMARK_CAPTURE(BM_CommandSaveAll, stock, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CommandSaveAll, large_flat, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Fresh output folders, all removed when the program ends: removing thousands of files between
// runs would add its own disk work (discards, the journal) to the next run's final flush.
class FreshFolders {
public:
    std::string next() { return base_.file(std::to_string(count_++)); }

private:
    testing_support::TempDir base_;
    int count_ = 0;
};

// save-all's threads, whole processes: the large library with shaded pictures (5000 groups of
// hundreds of colours each, the reduction's full work) with --jobs 1 and with the default, one
// thread per available core, each run into a new folder (every file written, none found
// already there); and the library of the theme's real many-colour icons with --jobs 1. Compare
// the medians in one run, taking turns:
//   bench_cli --benchmark_filter=CommandSaveAllJobs --benchmark_repetitions=7
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// The "threads" counter is the number the default stands for.
void BM_CommandSaveAllJobs(benchmark::State& state, int which, bool oneJob) {
    static FreshFolders folders;
    const std::string file = sourceFile(which);
    if (!readable(state, file)) return;
    const int64_t count = platform::ExtractIconCount(file);
    int64_t icons = 0;
    for (auto _ : state) {
        std::vector<std::string> args = {"save-all", file, folders.next()};
        if (oneJob) args.insert(args.begin() + 1, {"--jobs", "1"});
        if (!runCommand(args)) {
            state.SkipWithError("quarvel-cli save-all failed");
            break;
        }
        icons += count;
    }
    state.counters["icons"] = benchmark::Counter(double(icons), benchmark::Counter::kIsRate);
    state.counters["threads"] = double(oneJob ? 1 : cli::AvailableCores());
    if (which == 3) state.counters["pictures"] = double(themedIcons().size());
}
BENCHMARK_CAPTURE(BM_CommandSaveAllJobs, large_shaded_jobs_1, 1, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_CommandSaveAllJobs, large_shaded_jobs_default, 1, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_CommandSaveAllJobs, large_themed_jobs_1, 3, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// One icon's command as a user runs it, the whole process: start-up, opening the stock library
// and the work, the output to a file in a temporary folder. A script runs these once per icon.
void BM_CommandOneIcon(benchmark::State& state, std::vector<std::string> args) {
    if (!readable(state, StockLibrary)) return;
    const std::string out =
        (std::filesystem::temp_directory_path() / ("quarvel-bench-cli-one-" + std::to_string(getpid()))).string();
    for (std::string& arg : args)
        if (arg == "FILE")
            arg = StockLibrary;
        else if (arg == "OUT")
            arg = out;
    for (auto _ : state) {
        if (!runCommand(args)) {
            state.SkipWithError("quarvel-cli failed");
            break;
        }
    }
    std::error_code ec;
    std::filesystem::remove(out, ec);
}
BENCHMARK_CAPTURE(BM_CommandOneIcon, count, std::vector<std::string>{"count", "FILE"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CommandOneIcon, save, std::vector<std::string>{"save", "FILE", "3", "OUT"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CommandOneIcon, preview, std::vector<std::string>{"preview", "FILE", "3", "OUT"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CommandOneIcon, extract, std::vector<std::string>{"extract", "FILE", "3", "OUT"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CommandOneIcon, thumbnail, std::vector<std::string>{"thumbnail", "-s", "256", "FILE", "OUT"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Where the time of one icon goes: the extraction alone, then the whole preview and the icon
// file's bytes in memory (no file written). Icons are taken in turn.
void BM_Extract(benchmark::State& state, int which) {
    const std::string file = sourceFile(which);
    if (!readable(state, file)) return;
    const uint32_t count = uint32_t(platform::ExtractIconCount(file));
    uint32_t i = 0;
    for (auto _ : state) {
        uint16_t index = uint16_t(i++ % count);
        benchmark::DoNotOptimize(platform::ExtractAssociatedIcon(file, index));
    }
    state.counters["icons"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Extract, stock, 0)->UseRealTime();
BENCHMARK_CAPTURE(BM_Extract, large_shaded, 1)->UseRealTime();

void BM_PreviewAndIconBytes(benchmark::State& state, int which) {
    const std::string file = sourceFile(which);
    if (!readable(state, file)) return;
    const uint32_t count = uint32_t(platform::ExtractIconCount(file));
    const qzIcon::TqzIcon writer;
    uint32_t i = 0;
    for (auto _ : state) {
        auto opened = cli::OpenInput(file);
        if (!opened.ok()) {
            state.SkipWithError(opened.error().what.c_str());
            break;
        }
        auto picture = qzIcon::PreviewIcon(*(*opened)->source(), int32_t(i++ % count), file);
        if (!picture.ok()) {
            state.SkipWithError(picture.error().what.c_str());
            break;
        }
        platform::TMemoryStream stream;
        writer.WriteIconStream(stream, picture->masked, false);
        benchmark::DoNotOptimize(stream.Data().data());
    }
    state.counters["icons"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_PreviewAndIconBytes, stock, 0)->UseRealTime();
BENCHMARK_CAPTURE(BM_PreviewAndIconBytes, large_shaded, 1)->UseRealTime();
BENCHMARK_CAPTURE(BM_PreviewAndIconBytes, large_flat, 2)->UseRealTime();

}  // namespace
