#pragma once
// PNG files of icon pictures, written with libspng: 8-bit RGBA with the icon's transparency as
// its alpha channel (never composited over a background), and the plain RGB rows of an opaque
// picture such as the preview.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "iconkit/IconOutput.h"
#include "platform/formats/IconSelect.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/Result.h"

namespace qzIcon {

// The PNG file's bytes for width x height 8-bit pixels, top row first: RGBA (4 bytes a pixel)
// with `withAlpha`, else RGB (3 bytes). An error for an empty picture or pixels of the wrong size.
platform::Result<std::string> EncodePngPixels(std::span<const uint8_t> pixels, int width, int height, bool withAlpha);

// An icon image as RGBA bytes, top row first. An image with an alpha plane keeps it as it is
// (colours untouched, even under alpha 0). Without one, the AND mask gives the alpha: mask 0 is
// opaque, mask 1 transparent with its colour cleared to black, and so an inverted pixel (mask 1
// over a colour other than black, which the screen would XOR) becomes transparent too: a PNG
// has no way to invert what lies beneath.
std::vector<uint8_t> RgbaPixels(const platform::IconImage& image);

// The RGBA PNG file of an icon image.
platform::Result<std::string> EncodeIconPng(const platform::IconImage& image);

// The RGB PNG file of an opaque picture (the preview drawn over white).
platform::Result<std::string> EncodeBitmapPng(const platform::TBitmap& bitmap);

// One image of a group as an RGBA PNG: the image the select-and-decode routine picks for
// size x size, fitted as `fit` says (Fit::NoUpscale: an exact size as it is, a larger one
// scaled down by area averaging, a smaller one left small).
class PngIconOutput final : public IconOutput {
public:
    PngIconOutput(int size, platform::Fit fit) : size_(size), fit_(fit) {}
    const char* Extension() const override { return "png"; }
    platform::Result<std::string> Encode(const platform::IconSource& source, uint32_t index,
                                         const std::string& fileName) const override;

    // The image Encode writes, before encoding.
    platform::Result<platform::IconImage> Select(const platform::IconSource& source, uint32_t index,
                                                 const std::string& fileName) const;

private:
    int size_;
    platform::Fit fit_;
};

}  // namespace qzIcon
