#include "iconkit/PngOutput.h"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace qzIcon {

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

platform::Error spngError(const char* step, int code) {
    return platform::fail(std::string("PNG encoding failed (") + step + "): " + spng_strerror(code));
}

}  // namespace

platform::Result<std::string> EncodePngPixels(std::span<const uint8_t> pixels, int width, int height, bool withAlpha) {
    if (width <= 0 || height <= 0) return platform::fail("PNG encoding failed: the picture is empty");
    const size_t channels = withAlpha ? 4 : 3;
    if (pixels.size() != size_t(width) * size_t(height) * channels)
        return platform::fail("PNG encoding failed: the pixels do not fill the picture");

    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return platform::fail("PNG encoding failed: out of memory");
    int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    if (rc) return spngError("buffer", rc);
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(width);
    ihdr.height = uint32_t(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = withAlpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc) return spngError("header", rc);
    rc = spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (rc) return spngError("image", rc);
    size_t size = 0;
    int error = 0;
    // The buffer is the caller's to free once taken.
    std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &size, &error), &std::free);
    if (!png) return spngError("buffer", error);
    return std::string(static_cast<const char*>(png.get()), size);
}

std::vector<uint8_t> RgbaPixels(const platform::IconImage& image) {
    const size_t count = size_t(std::max(image.width, 0)) * size_t(std::max(image.height, 0));
    std::vector<uint8_t> rgba(count * 4);
    const bool alpha = image.hasAlpha() && image.alpha.size() == count;
    const bool mask = image.mask.size() == count;
    for (size_t i = 0; i < count && i < image.colour.size(); ++i) {
        const platform::TColor c = image.colour[i];
        uint8_t* p = &rgba[4 * i];
        if (alpha) {
            p[3] = image.alpha[i];
        } else if (mask && image.mask[i]) {
            p[3] = 0;
            continue;  // transparent black, whatever the colour would have done on screen
        } else {
            p[3] = 255;
        }
        p[0] = platform::redOf(c);
        p[1] = platform::greenOf(c);
        p[2] = platform::blueOf(c);
    }
    return rgba;
}

platform::Result<std::string> EncodeIconPng(const platform::IconImage& image) {
    return EncodePngPixels(RgbaPixels(image), image.width, image.height, true);
}

platform::Result<std::string> EncodeBitmapPng(const platform::TBitmap& bitmap) {
    if (bitmap.Empty()) return platform::fail("PNG encoding failed: the picture is empty");
    const auto& pixels = bitmap.Pixels();
    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[3 * i] = platform::redOf(pixels[i]);
        rgb[3 * i + 1] = platform::greenOf(pixels[i]);
        rgb[3 * i + 2] = platform::blueOf(pixels[i]);
    }
    return EncodePngPixels(rgb, bitmap.Width(), bitmap.Height(), false);
}

platform::Result<platform::IconImage> PngIconOutput::Select(const platform::IconSource& source, uint32_t index,
                                                            const std::string& fileName) const {
    auto group = source.group(index);
    if (!group.ok() || group->images.empty())
        return platform::fail("no icon could be extracted at index " + std::to_string(index) + " of " + fileName);
    auto selected = platform::selectAndDecode(group->images, size_, size_, fit_);
    if (!selected.ok())
        return platform::fail("no icon could be extracted at index " + std::to_string(index) + " of " + fileName +
                              ": " + selected.error().what);
    return std::move(selected->image);
}

platform::Result<std::string> PngIconOutput::Encode(const platform::IconSource& source, uint32_t index,
                                                    const std::string& fileName) const {
    const platform::IconImage image = QZ_TRY(Select(source, index, fileName));
    return EncodeIconPng(image);
}

}  // namespace qzIcon
