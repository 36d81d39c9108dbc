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

void BM_ScrollChangeStockLibrary(benchmark::State& state) {
    TForm1& form = startedForm();
    Unit1::CurrentIconFile = Unit1::ShellLibraryPath;
    form.Scroll->SetPosition(int32_t(state.range(0)));
    for (auto _ : state) form.ScrollChange(nullptr);
    state.counters["icons"] = form.Scroll->Max() + 1;
}
BENCHMARK(BM_ScrollChangeStockLibrary)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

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
    return 0;
}
