#include "cli/Png.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/system/Exceptions.h"
#include "platform/system/FileStream.h"

namespace quarvel_cli {

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

platform::Error spngError(const char* step, int code) {
    return platform::fail(std::string("PNG encoding failed (") + step + "): " + spng_strerror(code));
}

}  // namespace

platform::Result<std::string> EncodePng(const platform::TBitmap& bitmap) {
    if (bitmap.Empty()) return platform::fail("PNG encoding failed: the picture is empty");
    const size_t width = size_t(bitmap.Width()), height = size_t(bitmap.Height());
    std::vector<uint8_t> rgb(width * height * 3);
    const auto& pixels = bitmap.Pixels();
    for (size_t i = 0; i < width * height; ++i) {
        rgb[3 * i] = platform::redOf(pixels[i]);
        rgb[3 * i + 1] = platform::greenOf(pixels[i]);
        rgb[3 * i + 2] = platform::blueOf(pixels[i]);
    }

    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return platform::fail("PNG encoding failed: out of memory");
    int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    if (rc) return spngError("buffer", rc);
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(width);
    ihdr.height = uint32_t(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc) return spngError("header", rc);
    rc = spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (rc) return spngError("image", rc);
    size_t size = 0;
    int error = 0;
    // The buffer is the caller's to free once taken.
    std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &size, &error), &std::free);
    if (!png) return spngError("buffer", error);
    return std::string(static_cast<const char*>(png.get()), size);
}

void SavePngFile(const platform::TBitmap& bitmap, const std::string& fileName) {
    auto png = EncodePng(bitmap);
    if (!png.ok()) throw platform::Exception(png.error().what);
    platform::TFileStream stream(fileName, platform::fmCreate);
    stream.Write(png->data(), png->size());
    stream.Commit();
}

}  // namespace quarvel_cli
