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

void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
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

// One icon entry as a DIB: the header with twice the height, the palette, the colour rows and
// the AND mask rows, both bottom-up and padded to 4 bytes.
Bytes dib(const Image& img, int bpp) {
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

    const size_t colourStride = (size_t(img.w) * size_t(bpp) + 31) / 32 * 4;
    const size_t maskStride = (size_t(img.w) + 31) / 32 * 4;
    Bytes b;
    put32(b, 40);
    put32(b, uint32_t(img.w));
    put32(b, uint32_t(img.h * 2));
    put16(b, 1);
    put16(b, uint32_t(bpp));
    put32(b, 0);
    put32(b, uint32_t((colourStride + maskStride) * size_t(img.h)));
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    for (uint32_t c : palette) put32(b, c);
    for (int y = img.h - 1; y >= 0; --y) {
        Bytes row(colourStride, 0);
        for (int x = 0; x < img.w; ++x) {
            const uint8_t* p = img.at(x, y);
            if (bpp == 32) {
                row[size_t(x) * 4] = p[2];
                row[size_t(x) * 4 + 1] = p[1];
                row[size_t(x) * 4 + 2] = p[0];
                row[size_t(x) * 4 + 3] = p[3];
            } else {
                int bit = x * bpp;
                row[size_t(bit / 8)] |= uint8_t(index[size_t(y) * size_t(img.w) + size_t(x)] << (8 - bpp - bit % 8));
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    for (int y = img.h - 1; y >= 0; --y) {
        Bytes row(maskStride, 0);
        for (int x = 0; x < img.w; ++x)
            if (img.masked(x, y)) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

struct Entry {
    Bytes data;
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
            e.data = png;
        } else if (kind == "32" || kind == "8" || kind == "4" || kind == "1") {
            e.bpp = std::stoi(kind);
            if (img.w > 255 || img.h > 255) die(path + ": BMP entries here are at most 255 pixels; use png");
            e.data = dib(img, e.bpp);
        } else {
            die("unknown entry kind '" + kind + "'");
        }
        entries.push_back(std::move(e));
    }
    if (entries.size() > 0xFFFF) die("too many entries");

    Bytes ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, uint32_t(entries.size()));
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const Entry& e : entries) {
        ico.push_back(uint8_t(e.w >= 256 ? 0 : e.w));
        ico.push_back(uint8_t(e.h >= 256 ? 0 : e.h));
        ico.push_back(uint8_t(e.bpp < 8 ? 1 << e.bpp : 0));
        ico.push_back(0);
        put16(ico, 1);
        put16(ico, uint32_t(e.bpp));
        put32(ico, uint32_t(e.data.size()));
        put32(ico, offset);
        offset += uint32_t(e.data.size());
    }
    for (const Entry& e : entries) ico.insert(ico.end(), e.data.begin(), e.data.end());

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(ico.data()), std::streamsize(ico.size()));
    if (!out) die(std::string("cannot write ") + argv[1]);
    return 0;
}
