#include "iconkit/qzIcon.h"

#include <array>
#include <vector>

#include "iconkit/IconWriter.h"
#include "platform/graphics/Quantizer.h"
#include "platform/system/Exceptions.h"

namespace qzIcon {

using platform::clBlack;
using platform::IconImage;
using platform::TColor;

platform::TIcon TqzIcon::MakeMaskedIcon(const platform::TGraphic* picture) const {
    const int w = platform::IconMetrics::cx();
    const int h = platform::IconMetrics::cy();
    platform::TBitmap colorPlane(w, h);
    if (picture && !picture->Empty()) picture->DrawOn(colorPlane, 0, 0);
    // Has to come before the key is read, as a picture without rows has no bottom-left pixel.
    if (w <= 0 || h <= 0) return platform::TIcon();

    // The bottom-left pixel names the background, (0, 31) in a 32 x 32 icon. The match is by
    // colour and not by connected area: with a white corner, white pixels inside the drawing turn
    // transparent too.
    const TColor key = colorPlane.Pixel(0, h - 1);
    // The net effect of parking black under a placeholder colour, blacking out the key colour
    // and deriving the mask from the black pixels: the key's pixels become transparent black,
    // every other pixel keeps its colour and stays opaque. The placeholder is only a device of
    // that sequence, so it decides nothing here: a picture pixel that happens to have its colour
    // (Adwaita's page colour has) keeps that colour, and with a key of that colour black pixels
    // stay opaque black.
    IconImage image;
    image.width = w;
    image.height = h;
    image.colour.resize(size_t(w) * size_t(h));
    image.mask.resize(size_t(w) * size_t(h));
    const std::vector<TColor>& src = colorPlane.Pixels();
    for (size_t i = 0; i < src.size(); ++i) {
        const TColor s = src[i] & 0x00FFFFFF;
        const bool transparent = s == key;
        // Black under a set mask bit leaves the screen as it is when the icon is drawn; another
        // colour there would be XORed onto it.
        image.colour[i] = transparent ? clBlack : s;
        image.mask[i] = transparent ? 1 : 0;
    }
    return platform::TIcon(std::move(image));
}

void TqzIcon::SaveIconFile(const platform::TIcon& icon, const std::string& fileName,
                           platform::WriteOptions options) const {
    platform::TMemoryStream bytes;
    WriteIconStream(bytes, icon, false);
    platform::saveFile(fileName, bytes.Data(), options);
}

void TqzIcon::SaveIconFile(const platform::TIcon& icon, const std::string& fileName, platform::WriteOptions options,
                           std::string& readBack) const {
    platform::TFileStream stream(fileName, platform::fmCreate, options);
    WriteIconStream(stream, icon, false);
    stream.Commit();
    // The file is the one this stream wrote, so it holds exactly what was written.
    auto content = stream.ReadBack(size_t(stream.Size()));
    // The file is already committed when this raises. readBack is assigned after the check, so it
    // keeps its old content on failure.
    if (!content.ok()) throw platform::EFOpenError(platform::formatMessage(platform::messages::OpenError, fileName));
    readBack = std::move(*content);
}

std::string TqzIcon::IconFileBytes(const platform::TIcon& icon) const {
    const std::shared_ptr<const IconImage>& image = icon.Image();
    if (!image || image->width <= 0 || image->height <= 0) RaiseBadBitmap();
    const IconImage& im = *image;
    const int w = im.width, h = im.height;

    platform::ColourTable colours;
    std::vector<uint8_t> indices(size_t(w) * size_t(h));
    platform::reduceTo256Colours(im.colour, w, h, colours, indices);
    std::array<uint32_t, 256> palette;
    for (size_t i = 0; i < palette.size(); ++i) {
        const TColor c = colours.entries[i];
        palette[i] = uint32_t(platform::redOf(c)) << 16 | uint32_t(platform::greenOf(c)) << 8 | platform::blueOf(c);
    }
    DibImage dib;
    dib.width = w;
    dib.height = h;
    dib.bitCount = 8;
    dib.palette = palette;
    dib.indices = indices;
    dib.mask = im.mask;
    dib.sizeImage = DibSizeImage::ColourRows;
    auto bytes = encodeDib(dib);
    if (!bytes) RaiseBadBitmap();

    // The entry as this writer has always filled it: the width and height cut to a byte, and the
    // product of planes and bit count where the colour count and reserved byte are, with planes
    // and bit count left 0. Readers take the depth from the image's own header.
    const IconDirEntry entry{.width = uint8_t(w), .height = uint8_t(h), .colourCount = 8, .bytes = asBytes(*bytes)};
    std::string file;
    if (!writeIconFile(file, IconFileType::Icon, std::span(&entry, 1))) RaiseBadBitmap();
    return file;
}

void TqzIcon::WriteIconStream(platform::TStream& stream, const platform::TIcon& icon, bool withLength) const {
    const std::string file = IconFileBytes(icon);
    if (withLength) {
        std::string length;
        ByteWriter(length).put32(uint32_t(file.size()));
        stream.Write(length.data(), length.size());
    }
    stream.Write(file.data(), file.size());
}

int32_t TqzIcon::RowBytes(int32_t width, int32_t bitsPerPixel, int32_t alignment) {
    return int32_t(dibRowBytes(width, bitsPerPixel, alignment));
}

// Does not return, so PrepareDibHeader can go on as if the description were filled.
void TqzIcon::RaiseBadBitmap() { throw EInvalidGraphic(SInvalidBitmap); }

}  // namespace qzIcon
