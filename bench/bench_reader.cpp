// The icon readers: the program's own 32 x 32 8-bit file read back (the preview does this on
// every change), a 32-bit 32 x 32 entry and a 256 x 256 PNG entry.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "iconkit/qzIcon.h"
#include "platform/formats/IcoReader.h"
#include "platform/formats/IconDecoder.h"
#include "platform/formats/IconLoading.h"
#include "platform/graphics/Graphics.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 32 x 32 picture of 256 colours with a patterned mask, written by the program's own writer.
std::string programIconFile() {
    platform::IconImage im;
    im.width = 32;
    im.height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            im.colour.push_back(platform::makeColor(uint8_t((x / 2) * 16), uint8_t((y / 2) * 16), uint8_t(x + y)));
            im.mask.push_back((x * 3 + y) % 5 == 0 ? 1 : 0);
        }
    platform::TMemoryStream stream;
    qzIcon::TqzIcon().WriteIconStream(stream, platform::TIcon(std::move(im)), false);
    return stream.Data();
}

// The bytes of one entry of an icon file (empty when the file or entry is missing).
std::string entryOf(const std::string& file, size_t index) {
    const platform::ByteReader reader(file.data(), file.size());
    auto dir = platform::readIcoDirectory(reader);
    if (!dir || index >= dir->entries.size()) return {};
    auto bytes = platform::icoEntryBytes(reader, dir->entries[index], index);
    if (!bytes) return {};
    return std::string(reinterpret_cast<const char*>(bytes->data()), size_t(bytes->size()));
}

void decodeLoop(benchmark::State& state, const std::string& image) {
    if (image.empty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    const platform::ByteReader reader(image.data(), image.size());
    for (auto _ : state) {
        auto decoded = platform::decodeIconImage(reader);
        if (!decoded) {
            state.SkipWithError(decoded.error().what.c_str());
            return;
        }
        benchmark::DoNotOptimize(decoded->colour.data());
    }
}

void BM_LoadProgramIconFile(benchmark::State& state) {
    const std::string file = programIconFile();
    for (auto _ : state) {
        platform::TIcon icon;
        platform::LoadIconFromStream(icon, file.data(), file.size());
        benchmark::DoNotOptimize(icon.Image().get());
    }
}
BENCHMARK(BM_LoadProgramIconFile);

void BM_DecodeProgramIconImage(benchmark::State& state) { decodeLoop(state, entryOf(programIconFile(), 0)); }
BENCHMARK(BM_DecodeProgramIconImage);

const std::string multiFile = std::string(QUARVEL_SOURCE_DIR) + "/tests/formats/data/magick_multi.ico";

void BM_Decode32BitEntry32x32(benchmark::State& state) { decodeLoop(state, entryOf(readFile(multiFile), 1)); }
BENCHMARK(BM_Decode32BitEntry32x32);

// ImageMagick's 256 x 256 PNG entry of flat quadrants (deflates to almost nothing).
void BM_DecodePngEntry256Flat(benchmark::State& state) { decodeLoop(state, entryOf(readFile(multiFile), 0)); }
BENCHMARK(BM_DecodePngEntry256Flat);

// Real artwork: a 256 x 256 RGBA icon of the Adwaita theme, as a PNG entry would hold it.
void BM_DecodePngEntry256Artwork(benchmark::State& state) {
    decodeLoop(state, readFile("/usr/share/icons/Adwaita/256x256/places/user-trash.png"));
}
BENCHMARK(BM_DecodePngEntry256Artwork);

}  // namespace
