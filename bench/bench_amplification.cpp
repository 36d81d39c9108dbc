// Files that refer to the same bytes many times (tests/hardening/AmplificationFiles.h): every
// command's work must follow the file's size and what is asked for. For each file: the count,
// one save (the 256-colour icon of group 0, encoded), the window's preview (count, extract,
// mask, write tmp.ico into a private folder, read back), the listing and a save-all (every
// group encoded), the last two also per group (time_per_group, in seconds). peak_MiB is the process's peak resident size
// while the case ran.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "iconkit/IconOutput.h"
#include "iconkit/Preview.h"
#include "platform/formats/IconSources.h"
#include "platform/shell/Shell.h"
#include "tests/hardening/AmplificationFiles.h"
#include "tests/support/TempDir.h"

namespace {

class Files {
public:
    static Files& get() {
        static Files files;
        return files;
    }
    const std::string& path(size_t i) { return paths_[i]; }
    const std::string& scratch() { return scratch_; }

private:
    Files() {
        for (const auto& c : amplification::cases()) {
            const amplification::Bytes bytes = c.build();
            const std::string path = dir_.file(c.name);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
            paths_.push_back(path);
        }
        scratch_ = dir_.file("scratch");
        mkdir(scratch_.c_str(), 0700);
    }
    testing_support::TempDir dir_;
    std::vector<std::string> paths_;
    std::string scratch_;
};

double residentPeakMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void annotate(benchmark::State& state, size_t i) {
    state.SetLabel(amplification::cases()[i].name);
    struct stat st {};
    stat(Files::get().path(i).c_str(), &st);
    state.counters["file_KiB"] = double(st.st_size) / 1024.0;
    state.counters["peak_MiB"] = residentPeakMiB();
}

void BM_Count(benchmark::State& state) {
    const size_t i = size_t(state.range(0));
    resetPeak();
    for (auto _ : state) benchmark::DoNotOptimize(platform::ExtractIconCount(Files::get().path(i)));
    annotate(state, i);
}

void BM_Save(benchmark::State& state) {
    const size_t i = size_t(state.range(0));
    const qzIcon::MaskedIconOutput output;
    resetPeak();
    for (auto _ : state) {
        auto file = platform::IconFile::open(Files::get().path(i));
        if (file.ok() && (*file)->source()) benchmark::DoNotOptimize(output.Encode(*(*file)->source(), 0, "f"));
    }
    annotate(state, i);
}

// The window's part, without a window: plain pictures.
class BenchView final : public qzIcon::PreviewView {
public:
    void NoIcons() override {}
    uint16_t Counted(int32_t) override { return 0; }
    platform::TBitmap& RealIcon() override { return real_; }
    void Extracted(bool) override {}
    platform::TPicture& Masked() override { return masked_; }
    void MaskedChanged() override {}

private:
    platform::TBitmap real_{32, 32};
    platform::TPicture masked_;
};

void BM_WindowPreview(benchmark::State& state) {
    const size_t i = size_t(state.range(0));
    const qzIcon::TqzIcon writer;
    const std::string scratch = Files::get().scratch() + "/tmp.ico";
    resetPeak();
    for (auto _ : state) {
        qzIcon::FilePreviewSource source(Files::get().path(i));
        BenchView view;
        benchmark::DoNotOptimize(qzIcon::RunPreview(source, view, writer, &scratch));
    }
    annotate(state, i);
}

void BM_List(benchmark::State& state) {
    const size_t i = size_t(state.range(0));
    size_t groups = 0;
    resetPeak();
    for (auto _ : state) {
        const auto listing = platform::ListIcons(Files::get().path(i));
        groups = listing.size();
        benchmark::DoNotOptimize(listing.data());
    }
    annotate(state, i);
    state.counters["groups"] = double(groups);
    state.counters["time_per_group"] =
        benchmark::Counter(double(groups), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SaveAll(benchmark::State& state) {
    const size_t i = size_t(state.range(0));
    const qzIcon::MaskedIconOutput output;
    uint32_t groups = 0;
    resetPeak();
    for (auto _ : state) {
        auto file = platform::IconFile::open(Files::get().path(i));
        if (!file.ok() || !(*file)->source()) continue;
        groups = (*file)->groupCount();
        for (uint32_t g = 0; g < groups; ++g) benchmark::DoNotOptimize(output.Encode(*(*file)->source(), g, "f"));
    }
    annotate(state, i);
    state.counters["groups"] = double(groups);
    state.counters["time_per_group"] =
        benchmark::Counter(double(groups), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void eachFile(benchmark::internal::Benchmark* b) {
    for (size_t i = 0; i < amplification::cases().size(); ++i) b->Arg(int64_t(i));
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Count)->Apply(eachFile);
BENCHMARK(BM_Save)->Apply(eachFile);
BENCHMARK(BM_WindowPreview)->Apply(eachFile);
BENCHMARK(BM_List)->Apply(eachFile);
BENCHMARK(BM_SaveAll)->Apply(eachFile);

}  // namespace
