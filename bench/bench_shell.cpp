// The shell's services on the stock library and on large synthetic PE files written at start-up
// (sparse where they can be): counting and extracting must cost what the part of the resource
// directory they walk costs, not what the file's size is.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "platform/formats/IconSources.h"
#include "platform/formats/NeResources.h"
#include "platform/formats/PeResources.h"
#include "platform/shell/Shell.h"
#include "tests/shell/ExeBuilder.h"

using namespace platform;

namespace {

const std::string kStock = std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll";

struct Synthetic {
    std::string path;
    uint64_t bytes = 0;
    uint64_t allocated = 0;  // on disk: the hole takes nothing
};

// groups icon groups, each with its own 32 x 32 32-bit image, the resource section placed at
// sectionOffset (a hole before it keeps the file sparse).
Synthetic writeSynthetic(const std::string& name, int groups, uint32_t sectionOffset) {
    using namespace exe_builder;
    std::vector<PeResource> res;
    res.reserve(size_t(groups) * 2);
    for (int g = 0; g < groups; ++g) {
        const uint16_t id = uint16_t(g + 1);
        Bytes image = solidDib(32, 32, 32, uint8_t(g), uint8_t(g >> 8), 200);
        const uint32_t size = uint32_t(image.size());
        res.push_back({kPeRtIcon, "", id, 0, std::move(image)});
        res.push_back({kPeRtGroupIcon, "", id, 0, groupDirectory({{32, 32, 32, id, size}})});
    }
    const PeImage img = buildPe(std::move(res), true, sectionOffset);
    char dir[] = "/tmp/quarvel-bench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    Synthetic out;
    out.path = std::string(dir) + "/" + name;
    const int fd = ::open(out.path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    if (pwrite(fd, img.headers.data(), img.headers.size(), 0) != ssize_t(img.headers.size())) std::abort();
    if (pwrite(fd, img.section.data(), img.section.size(), off_t(sectionOffset)) != ssize_t(img.section.size()))
        std::abort();
    ::close(fd);
    out.bytes = uint64_t(sectionOffset) + img.section.size();
    struct stat st {};
    if (stat(out.path.c_str(), &st) == 0) out.allocated = uint64_t(st.st_blocks) * 512;
    static std::vector<std::string> made;
    made.push_back(out.path);
    if (made.size() == 1)
        std::atexit([] {
            for (const std::string& p : made) {
                std::remove(p.c_str());
                std::remove(p.substr(0, p.find_last_of('/')).c_str());
            }
        });
    return out;
}

// Groups whose images are missing: kMissingIcons small RT_ICON images with ids 1..n, then
// kMissingGroups groups of kMissingEntries entries each, every entry naming an id no image has.
// Without an index each entry costs a search of the whole RT_ICON directory.
constexpr int kMissingIcons = 4096, kMissingGroups = 256, kMissingEntries = 64;

std::string writeMissingIds(bool ne) {
    using namespace exe_builder;
    std::vector<GroupImage> entries;
    for (int e = 0; e < kMissingEntries; ++e) entries.push_back({32, 32, 32, uint16_t(40000 + e), 16});
    const Bytes group = groupDirectory(entries);
    Bytes bytes;
    if (ne) {
        std::vector<NeResource> res;
        for (int i = 0; i < kMissingIcons; ++i) res.push_back({kNeRtIcon, "", uint16_t(i + 1), Bytes(16, uint8_t(i))});
        for (int g = 0; g < kMissingGroups; ++g) res.push_back({kNeRtGroupIcon, "", uint16_t(g + 1), group});
        bytes = buildNe(res).bytes;
    } else {
        std::vector<PeResource> res;
        for (int i = 0; i < kMissingIcons; ++i)
            res.push_back({kPeRtIcon, "", uint16_t(i + 1), 0, Bytes(16, uint8_t(i))});
        for (int g = 0; g < kMissingGroups; ++g) res.push_back({kPeRtGroupIcon, "", uint16_t(g + 1), 0, group});
        bytes = buildPe(std::move(res), true).file();
    }
    char dir[] = "/tmp/quarvel-bench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    const std::string path = std::string(dir) + (ne ? "/missing-ids-ne.dll" : "/missing-ids-pe.dll");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    static std::vector<std::string> made;
    made.push_back(path);
    if (made.size() == 1)
        std::atexit([] {
            for (const std::string& p : made) {
                std::remove(p.c_str());
                std::remove(p.substr(0, p.find_last_of('/')).c_str());
            }
        });
    return path;
}

const std::string& missingIds(bool ne) {
    static const std::string pe = writeMissingIds(false), neFile = writeMissingIds(true);
    return ne ? neFile : pe;
}

constexpr uint32_t kDeep = 200u << 20;  // 200 MiB of hole before the resources

const Synthetic& synthetic(int groups, bool large) {
    static std::mutex lock;
    static std::map<std::pair<int, bool>, Synthetic> files;
    std::lock_guard<std::mutex> guard(lock);
    auto it = files.find({groups, large});
    if (it == files.end())
        it = files
                 .emplace(std::make_pair(groups, large),
                          writeSynthetic("synthetic" + std::to_string(groups) + (large ? "-large.dll" : "-small.dll"),
                                         groups, large ? kDeep : 0x400))
                 .first;
    return it->second;
}

void BM_CountStock(benchmark::State& state) {
    if (ExtractIconCount(kStock) < 60) state.SkipWithError("stock library missing");
    for (auto _ : state) benchmark::DoNotOptimize(ExtractIconCount(kStock));
}
BENCHMARK(BM_CountStock);

void BM_ExtractStock(benchmark::State& state) {
    const uint16_t index = uint16_t(state.range(0));
    for (auto _ : state) {
        uint16_t i = index;
        TIcon icon = ExtractAssociatedIcon(kStock, i);
        if (!icon.HandleAllocated()) state.SkipWithError("no icon");
        benchmark::DoNotOptimize(icon);
    }
}
BENCHMARK(BM_ExtractStock)->Arg(0)->Arg(30);

// Same directories in a small file and behind a 200 MiB hole; 60 and 5000 groups.
void BM_CountSynthetic(benchmark::State& state) {
    const Synthetic& file = synthetic(int(state.range(0)), state.range(1) != 0);
    if (ExtractIconCount(file.path) != state.range(0)) state.SkipWithError("wrong count");
    for (auto _ : state) benchmark::DoNotOptimize(ExtractIconCount(file.path));
    state.counters["file_MB"] = double(file.bytes) / 1e6;
    state.counters["disk_MB"] = double(file.allocated) / 1e6;
}
BENCHMARK(BM_CountSynthetic)->ArgsProduct({{60, 5000}, {0, 1}})->ArgNames({"groups", "large"});

// The first and the last group: the icon is found by binary search among the RT_ICON ids.
void BM_ExtractSynthetic(benchmark::State& state) {
    const Synthetic& file = synthetic(int(state.range(0)), state.range(1) != 0);
    const uint16_t index = uint16_t(state.range(2) ? state.range(0) - 1 : 0);
    for (auto _ : state) {
        uint16_t i = index;
        TIcon icon = ExtractAssociatedIcon(file.path, i);
        if (!icon.HandleAllocated()) state.SkipWithError("no icon");
        benchmark::DoNotOptimize(icon);
    }
    state.counters["file_MB"] = double(file.bytes) / 1e6;
}
BENCHMARK(BM_ExtractSynthetic)->ArgsProduct({{60, 5000}, {0, 1}, {0, 1}})->ArgNames({"groups", "large", "last"});

// The listing walks every group: its cost grows with the directory, not the file.
void BM_ListSynthetic(benchmark::State& state) {
    const Synthetic& file = synthetic(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(ListIcons(file.path));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ListSynthetic)
    ->ArgsProduct({{60, 5000}, {0, 1}})
    ->ArgNames({"groups", "large"})
    ->Unit(benchmark::kMicrosecond);

// One walker answers every group of the file and looks up every image the groups name, none of
// which exists: what a listing or save-all of such a file costs in the resource walk.
template <typename Walker>
void resolveEveryImage(benchmark::State& state, const std::string& path) {
    const std::string bytes = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const ByteSource file = ByteSource::mapped(ByteReader(bytes.data(), bytes.size()));
    size_t found = 0, looked = 0;
    for (auto _ : state) {
        auto walker = Walker::open(file);
        if (!walker) {
            state.SkipWithError("the file does not open");
            return;
        }
        for (uint32_t g = 0; g < uint32_t(kMissingGroups); ++g) {
            auto data = walker->groupData(g);
            if (!data) continue;
            auto entries = readGroupDirectory(*data);
            if (!entries) continue;
            for (const IconImageRef& e : *entries) {
                ++looked;
                found += walker->iconData(e.id) ? 1 : 0;
            }
        }
    }
    if (looked != size_t(state.iterations()) * kMissingGroups * kMissingEntries || found != 0)
        state.SkipWithError("the file does not hold what it was built with");
    state.counters["per_group"] = benchmark::Counter(
        double(kMissingGroups), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MissingIdsWalk(benchmark::State& state) {
    if (state.range(0))
        resolveEveryImage<NeResources>(state, missingIds(true));
    else
        resolveEveryImage<PeResources>(state, missingIds(false));
}
BENCHMARK(BM_MissingIdsWalk)->Arg(0)->Arg(1)->ArgNames({"ne"})->Unit(benchmark::kMicrosecond);

// The listing of the same files, through the shell.
void BM_MissingIdsList(benchmark::State& state) {
    const std::string& path = missingIds(state.range(0) != 0);
    if (ListIcons(path).size() != size_t(kMissingGroups)) state.SkipWithError("wrong group count");
    for (auto _ : state) benchmark::DoNotOptimize(ListIcons(path));
    state.counters["per_group"] = benchmark::Counter(
        double(kMissingGroups), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MissingIdsList)->Arg(0)->Arg(1)->ArgNames({"ne"})->Unit(benchmark::kMicrosecond);

long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// Peak resident memory added by one count and one extract on the large 5000-group file. The
// peak is reset first (writing 5 to /proc/self/clear_refs), so it is this call's own. It counts
// the file's pages the map touched: the kernel maps whole cached folios (on ext4 these can be
// large), so it is more than the few pages read. anon_growth_KiB is the heap
// still held afterwards, the icon included.
void BM_PeakMemoryLarge(benchmark::State& state) {
    const Synthetic& file = synthetic(5000, true);
    double growth = 0, anon = 0;
    for (auto _ : state) {
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";
        }
        const long before = statusKiB("VmHWM"), anonBefore = statusKiB("RssAnon");
        benchmark::DoNotOptimize(ExtractIconCount(file.path));
        uint16_t i = 4999;
        const TIcon icon = ExtractAssociatedIcon(file.path, i);  // held while measuring
        if (icon.Width() != 32) state.SkipWithError("no icon");
        const long after = statusKiB("VmHWM");
        growth = double(after - before);
        anon = double(statusKiB("RssAnon") - anonBefore);
    }
    state.counters["peak_growth_KiB"] = growth;
    state.counters["anon_growth_KiB"] = anon;
    state.counters["file_MB"] = double(file.bytes) / 1e6;
}
BENCHMARK(BM_PeakMemoryLarge)->Iterations(1);

}  // namespace
