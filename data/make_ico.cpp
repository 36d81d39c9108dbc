// Turns PNG artwork into one ICO file for the stock icon library: each argument names a PNG and
// the kind of entry to make from it.
//
// Usage: make_ico <output.ico> <file.png>:<kind> ...
//   kind 32   32-bit BGRA DIB with alpha, plus an AND mask (1 where alpha < 128)
//   kind 8    8-bit paletted DIB, colours reduced by the project's quantizer
//   kind 4    4-bit DIB in the standard 16-colour VGA palette, nearest colour
//   kind 1    1-bit DIB, black or white by brightness
//   kind png  the PNG itself, stored unchanged (the way large entries are kept)
// Paletted entries have no alpha: a pixel with alpha < 128 is masked and black, any other is
// opaque in its own colour.
#include <spng.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "iconkit/IconWriter.h"
#include "platform/graphics/Quantizer.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "make_ico: %s\n", what.c_str());
    std::exit(1);
}

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;  // top row first
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    bool masked(int x, int y) const { return at(x, y)[3] < 128; }
};

Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) die("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

Image decode(const Bytes& png, const std::string& path) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_image_limits(ctx, 256, 256);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    Image img;
    size_t size = 0;
    int err = spng_get_ihdr(ctx, &ihdr);
    if (!err) err = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    if (!err) {
        img.w = int(ihdr.width);
        img.h = int(ihdr.height);
        img.rgba.resize(size);
        err = spng_decode_image(ctx, img.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    }
    spng_ctx_free(ctx);
    if (err) die(path + ": " + spng_strerror(err));
    return img;
}

constexpr std::array<uint32_t, 16> kVga = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                           0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                           0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};  // RRGGBB

int nearestVga(const uint8_t* p) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 16; ++i) {
        long dr = long(p[0]) - long((kVga[size_t(i)] >> 16) & 0xFF);
        long dg = long(p[1]) - long((kVga[size_t(i)] >> 8) & 0xFF);
        long db = long(p[2]) - long(kVga[size_t(i)] & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = i;
    }
    return best;
}

// One icon entry as a DIB (the project's icon writer lays it out): the colours and the AND mask
// of the picture at the depth asked for.
std::string dib(const Image& img, int bpp) {
    const size_t pixels = size_t(img.w) * size_t(img.h);
    std::vector<uint32_t> palette;  // as stored: 0x00RRGGBB, i.e. bytes B, G, R, 0
    std::vector<uint8_t> index(pixels, 0);
    if (bpp == 8) {
        std::vector<uint32_t> colours(pixels);  // 0x00BBGGRR for the quantizer; masked pixels black
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                const uint8_t* p = img.at(x, y);
                colours[size_t(y) * size_t(img.w) + size_t(x)] =
                    img.masked(x, y) ? 0 : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            }
        platform::ColourTable table;
        platform::reduceTo256Colours(colours, img.w, img.h, table, index);
        for (uint32_t c : table.entries) palette.push_back(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
        // A masked pixel must show nothing: point it at a black entry.
        int black = -1;
        for (size_t i = 0; i < palette.size() && black < 0; ++i)
            if (palette[i] == 0) black = int(i);
        for (size_t i = 0; i < pixels; ++i)
            if (img.rgba[i * 4 + 3] < 128 && black >= 0) index[i] = uint8_t(black);
    } else if (bpp == 4) {
        palette.assign(kVga.begin(), kVga.end());
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x)
                index[size_t(y) * size_t(img.w) + size_t(x)] = img.masked(x, y) ? 0 : uint8_t(nearestVga(img.at(x, y)));
    } else if (bpp == 1) {
        palette = {0x000000, 0xFFFFFF};
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x) {
                const uint8_t* p = img.at(x, y);
                int brightness = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
                index[size_t(y) * size_t(img.w) + size_t(x)] = !img.masked(x, y) && brightness >= 128;
            }
    }

    std::vector<uint32_t> bgra;  // 32 bits: the bytes B, G, R, A as stored
    std::vector<uint8_t> mask(pixels);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            mask[size_t(y) * size_t(img.w) + size_t(x)] = img.masked(x, y);
            const uint8_t* p = img.at(x, y);
            if (bpp == 32)
                bgra.push_back(uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24);
        }
    qzIcon::DibImage image;
    image.width = img.w;
    image.height = img.h;
    image.bitCount = bpp;
    image.palette = palette;
    image.indices = index;
    image.pixels = bgra;
    image.mask = mask;
    auto bytes = qzIcon::encodeDib(image);
    if (!bytes) die(bytes.error().what);
    return std::move(*bytes);
}

struct Entry {
    std::string data;
    int w = 0, h = 0, bpp = 32;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_ico <output.ico> <file.png>:<32|8|4|1|png> ...\n");
        return 2;
    }
    std::vector<Entry> entries;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        size_t colon = arg.rfind(':');
        if (colon == std::string::npos) die("missing entry kind in '" + arg + "'");
        std::string path = arg.substr(0, colon), kind = arg.substr(colon + 1);
        Bytes png = readFile(path);
        Image img = decode(png, path);
        Entry e;
        e.w = img.w;
        e.h = img.h;
        if (kind == "png") {
            e.data.assign(png.begin(), png.end());
        } else if (kind == "32" || kind == "8" || kind == "4" || kind == "1") {
            e.bpp = std::stoi(kind);
            if (img.w > 255 || img.h > 255) die(path + ": BMP entries here are at most 255 pixels; use png");
            e.data = dib(img, e.bpp);
        } else {
            die("unknown entry kind '" + kind + "'");
        }
        entries.push_back(std::move(e));
    }
    std::vector<qzIcon::IconDirEntry> directory;
    directory.reserve(entries.size());
    for (const Entry& e : entries)
        directory.push_back({.width = qzIcon::directoryDimension(e.w),
                             .height = qzIcon::directoryDimension(e.h),
                             .colourCount = uint8_t(e.bpp < 8 ? 1 << e.bpp : 0),
                             .planes = 1,
                             .bitCount = uint16_t(e.bpp),
                             .bytes = qzIcon::asBytes(e.data)});
    std::string ico;
    if (auto written = qzIcon::writeIconFile(ico, qzIcon::IconFileType::Icon, directory); !written)
        die(written.error().what);

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(ico.data()), std::streamsize(ico.size()));
    if (!out) die(std::string("cannot write ") + argv[1]);
    return 0;
}
