// The preview as the window runs it: count, extract, draw, mask, write tmp.ico and read it back
// (painting excluded), on the stock icon library; and a drag of the thumb across every icon.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "app/Unit1.h"

namespace {

TForm1& startedForm() {
    static TForm1* form = [] {
        auto* f = new TForm1;
        f->FormCreate(f);
        return f;
    }();
    return *form;
}

// The temporary folder as FormCreate chose it (range 0), or a private folder on a memory file
// system (range 1), as $XDG_RUNTIME_DIR is on a desktop session.
std::string tempFolder(int kind) {
    static const std::string chosen = (startedForm(), Unit1::TempDir);
    static const std::string memory = [] {
        std::string dir = "/dev/shm/quarvel-bench-XXXXXX";
        return mkdtemp(dir.data()) ? dir + "/" : chosen;
    }();
    return kind ? memory : chosen;
}

void BM_ScrollChangeStockLibrary(benchmark::State& state) {
    TForm1& form = startedForm();
    Unit1::TempDir = tempFolder(int(state.range(1)));
    state.SetLabel(Unit1::TempDir);
    Unit1::CurrentIconFile = Unit1::ShellLibraryPath;
    form.Scroll->SetPosition(int32_t(state.range(0)));
    for (auto _ : state) form.ScrollChange(nullptr);
    state.counters["icons"] = form.Scroll->Max() + 1;
}
BENCHMARK(BM_ScrollChangeStockLibrary)
    ->ArgsProduct({{0, 10}, {0, 1}})
    ->ArgNames({"index", "memory_fs"})
    ->Unit(benchmark::kMicrosecond);

void BM_DragAcrossTheStockLibrary(benchmark::State& state) {
    TForm1& form = startedForm();
    Unit1::CurrentIconFile = Unit1::ShellLibraryPath;
    form.ScrollChange(nullptr);
    const int32_t last = form.Scroll->Max();
    for (auto _ : state) {
        for (int32_t p = 0; p <= last; ++p) form.Scroll->UserScroll(TScrollBar::Request::Track, p);
        form.Scroll->SetPosition(0);
    }
    state.counters["previews_per_s"] =
        benchmark::Counter(double(last + 1) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DragAcrossTheStockLibrary)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string memory = tempFolder(1);
    if (memory.rfind("/dev/shm/", 0) == 0) std::filesystem::remove_all(memory);
    return 0;
}
