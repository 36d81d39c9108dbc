// Build tool: makes the program's icon quarvel.ico, 32 x 32 with 256 colours, from the 32 px
// rendering of the program's SVG icon: composited over white, masked on its bottom-left pixel and
// written by the program's own icon writer, as the window would save it.
#include <spng.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "iconkit/qzIcon.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_app_icon SOURCE.png OUT.ico\n");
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
        picture.Pixels()[size_t(i)] = platform::makeColor(over(rgba[size_t(i) * 4]), over(rgba[size_t(i) * 4 + 1]),
                                                          over(rgba[size_t(i) * 4 + 2]));
    }
    const qzIcon::TqzIcon icon256;
    const platform::TIcon icon = icon256.MakeMaskedIcon(&picture);
    icon256.SaveIconFile(icon, argv[2]);
    return 0;
}
