// Build tool: makes the program's icon, 32 x 32 with 256 colours, from a freedesktop theme PNG:
// composited over white, masked on its bottom-left pixel and written by the program's own icon
// writer (quarvel.ico), plus the same picture as PNG for the desktop entry (quarvel.png).
#include <spng.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "iconkit/qzIcon.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_app_icon SOURCE.png OUT.ico OUT.png\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, bytes.data(), bytes.size());
    spng_ihdr ihdr{};
    size_t size = 0;
    if (spng_get_ihdr(ctx, &ihdr) || ihdr.width != 32 || ihdr.height != 32 ||
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size)) {
        std::fprintf(stderr, "make_app_icon: %s is not a 32 x 32 PNG\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> rgba(size);
    if (spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) return 1;
    spng_ctx_free(ctx);

    platform::TBitmap picture(32, 32);
    for (int i = 0; i < 32 * 32; ++i) {
        const unsigned a = rgba[size_t(i) * 4 + 3];
        auto over = [a](unsigned c) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); };
        picture.Pixels()[size_t(i)] =
            platform::makeColor(over(rgba[size_t(i) * 4]), over(rgba[size_t(i) * 4 + 1]), over(rgba[size_t(i) * 4 + 2]));
    }
    const qzIcon::TqzIcon icon256;
    const platform::TIcon icon = icon256.MakeMaskedIcon(&picture);
    icon256.SaveIconFile(icon, argv[2]);

    // The PNG shows the icon as stored: its colours, transparent where the mask is set.
    std::vector<uint8_t> out(32 * 32 * 4);
    const auto& image = *icon.Image();
    for (size_t i = 0; i < 32 * 32; ++i) {
        out[i * 4] = platform::redOf(image.colour[i]);
        out[i * 4 + 1] = platform::greenOf(image.colour[i]);
        out[i * 4 + 2] = platform::blueOf(image.colour[i]);
        out[i * 4 + 3] = image.mask[i] ? 0 : 255;
    }
    spng_ctx* enc = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(enc, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr outHeader{};
    outHeader.width = 32;
    outHeader.height = 32;
    outHeader.bit_depth = 8;
    outHeader.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(enc, &outHeader);
    if (spng_encode_image(enc, out.data(), out.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) return 1;
    size_t pngSize = 0;
    int error = 0;
    void* png = spng_get_png_buffer(enc, &pngSize, &error);
    if (!png) return 1;
    std::ofstream(argv[3], std::ios::binary).write(static_cast<const char*>(png), std::streamsize(pngSize));
    std::free(png);
    spng_ctx_free(enc);
    return 0;
}
