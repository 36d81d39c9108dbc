// The icon component on a 32 x 32 picture: masking plus writing the 256-colour icon file into
// memory, and reading that file back, for pictures with at most and with more than 256 colours.
#include <benchmark/benchmark.h>

#include "iconkit/qzIcon.h"
#include "platform/formats/IconLoading.h"

namespace {

// A picture keyed on white with a border; `colours` distinct colours inside (at most 900).
platform::TBitmap picture(int colours) {
    platform::TBitmap bitmap(32, 32, platform::clWhite);
    int n = 0;
    for (int y = 1; y < 31; ++y)
        for (int x = 1; x < 31; ++x, ++n) {
            const int c = n % colours;
            bitmap.SetPixel(x, y, platform::makeColor(uint8_t(c * 7), uint8_t(c / 3), uint8_t(200 - c / 5)));
        }
    return bitmap;
}

void BM_MaskAndWrite(benchmark::State& state) {
    const platform::TBitmap source = picture(int(state.range(0)));
    const qzIcon::TqzIcon icon256;
    platform::TMemoryStream stream;
    for (auto _ : state) {
        stream.Clear();
        const platform::TIcon icon = icon256.MakeMaskedIcon(&source);
        icon256.WriteIconStream(stream, icon, false);
        benchmark::DoNotOptimize(stream.Data().data());
    }
}
BENCHMARK(BM_MaskAndWrite)->Arg(200)->Arg(900)->ArgName("colours")->Unit(benchmark::kMicrosecond);

void BM_ReadBack(benchmark::State& state) {
    const platform::TBitmap source = picture(int(state.range(0)));
    const qzIcon::TqzIcon icon256;
    platform::TMemoryStream stream;
    icon256.WriteIconStream(stream, icon256.MakeMaskedIcon(&source), false);
    for (auto _ : state) {
        platform::TIcon icon;
        platform::LoadIconFromStream(icon, stream.Data().data(), stream.Data().size());
        benchmark::DoNotOptimize(icon.Image().get());
    }
}
BENCHMARK(BM_ReadBack)->Arg(200)->Arg(900)->ArgName("colours")->Unit(benchmark::kMicrosecond);

}  // namespace
