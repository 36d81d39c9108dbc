#include "iconkit/qzIcon.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/graphics/Quantizer.h"
#include "platform/system/Exceptions.h"

namespace qzIcon {

using platform::clBlack;
using platform::IconImage;
using platform::TColor;

namespace {

void put16(std::span<uint8_t> out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
void put32(std::span<uint8_t> out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint16_t get16(std::span<const uint8_t> in, size_t at) { return uint16_t(in[at] | (in[at + 1] << 8)); }
uint32_t get32(std::span<const uint8_t> in, size_t at) {
    return uint32_t(in[at]) | (uint32_t(in[at + 1]) << 8) | (uint32_t(in[at + 2]) << 16) | (uint32_t(in[at + 3]) << 24);
}

// What the description query says of a bitmap: its BITMAP part only, since a plain plane has
// no header of its own. 0 filled bytes means "no bitmap".
struct BitmapDescription {
    int filled = 0;
    int32_t width = 0, height = 0;
    uint16_t planes = 0, bitsPixel = 0;
};

BitmapDescription describe(const IconBitmap& bitmap) {
    BitmapDescription d;
    if (!bitmap.Valid()) return d;
    d.filled = 24;
    d.width = bitmap.image->width;
    d.height = bitmap.image->height;
    d.planes = 1;
    d.bitsPixel = bitmap.plane == IconBitmap::Plane::Mask ? 1 : 32;
    return d;
}

}  // namespace

void BitmapInfoHeader::StoreTo(std::span<uint8_t> out) const {
    put32(out, 0, biSize);
    put32(out, 4, uint32_t(biWidth));
    put32(out, 8, uint32_t(biHeight));
    put16(out, 12, biPlanes);
    put16(out, 14, biBitCount);
    put32(out, 16, biCompression);
    put32(out, 20, biSizeImage);
    put32(out, 24, uint32_t(biXPelsPerMeter));
    put32(out, 28, uint32_t(biYPelsPerMeter));
    put32(out, 32, biClrUsed);
    put32(out, 36, biClrImportant);
}

BitmapInfoHeader BitmapInfoHeader::LoadFrom(std::span<const uint8_t> in) {
    BitmapInfoHeader h;
    h.biSize = get32(in, 0);
    h.biWidth = int32_t(get32(in, 4));
    h.biHeight = int32_t(get32(in, 8));
    h.biPlanes = get16(in, 12);
    h.biBitCount = get16(in, 14);
    h.biCompression = get32(in, 16);
    h.biSizeImage = get32(in, 20);
    h.biXPelsPerMeter = int32_t(get32(in, 24));
    h.biYPelsPerMeter = int32_t(get32(in, 28));
    h.biClrUsed = get32(in, 32);
    h.biClrImportant = get32(in, 36);
    return h;
}

platform::TIcon TqzIcon::MakeMaskedIcon(const platform::TGraphic* picture) const {
    const int w = platform::IconMetrics::cx();
    const int h = platform::IconMetrics::cy();
    platform::TBitmap colorPlane(w, h);
    if (picture && !picture->Empty()) picture->DrawOn(colorPlane, 0, 0);
    if (w <= 0 || h <= 0) return platform::TIcon();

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
    if (!content.ok()) throw platform::EFOpenError(platform::formatMessage(platform::messages::OpenError, fileName));
    readBack = std::move(*content);
}

void TqzIcon::WriteIconStream(platform::TStream& stream, const platform::TIcon& icon, bool withLength) const {
    uint8_t header[6] = {};
    uint8_t entry[16] = {};
    // The icon query: copies of the colour and mask bitmaps (here, views of the shared image).
    IconBitmap colourBitmap{icon.Image(), IconBitmap::Plane::Colour};
    IconBitmap maskBitmap{icon.Image(), IconBitmap::Plane::Mask};

    uint32_t maskHeaderSize = 0, maskPixelSize = 0, colourHeaderSize = 0, colourPixelSize = 0;
    MeasureDib(maskBitmap, 2, maskHeaderSize, maskPixelSize);
    MeasureDib(colourBitmap, 256, colourHeaderSize, colourPixelSize);

    std::vector<uint8_t> maskHeader(maskHeaderSize), maskPixels(maskPixelSize);
    std::vector<uint8_t> colourHeader(colourHeaderSize), colourPixels(colourPixelSize);
    ReadDibBits(maskBitmap, nullptr, maskHeader, maskPixels, 2);
    ReadDibBits(colourBitmap, nullptr, colourHeader, colourPixels, 256);

    if (withLength) {
        uint8_t length[4];
        const uint32_t total = uint32_t(sizeof header + sizeof entry) + colourHeaderSize + colourPixelSize + maskPixelSize;
        put32(length, 0, total);
        stream.Write(length, sizeof length);
    }
    put16(header, 2, 1);
    put16(header, 4, 1);
    stream.Write(header, sizeof header);

    BitmapInfoHeader bih = BitmapInfoHeader::LoadFrom(colourHeader);
    entry[0] = uint8_t(bih.biWidth);
    entry[1] = uint8_t(bih.biHeight);
    put16(entry, 2, uint16_t(bih.biPlanes * bih.biBitCount));
    put32(entry, 8, colourHeaderSize + colourPixelSize + maskPixelSize);
    put32(entry, 12, 22);
    stream.Write(entry, sizeof entry);

    bih.biHeight = bih.biHeight + bih.biHeight;
    bih.StoreTo(colourHeader);
    stream.Write(colourHeader.data(), colourHeader.size());
    stream.Write(colourPixels.data(), colourPixels.size());
    stream.Write(maskPixels.data(), maskPixels.size());
}

void TqzIcon::PrepareDibHeader(const IconBitmap& bitmap, BitmapInfoHeader& header, int colourCount) const {
    const BitmapDescription d = describe(bitmap);
    if (d.filled == 0) RaiseBadBitmap();
    // A plain plane has no header of its own to copy, so the header is always built fresh.
    header = BitmapInfoHeader{};
    header.biSize = 40;
    header.biWidth = d.width;
    header.biHeight = d.height;
    switch (colourCount) {
        case 0: header.biBitCount = uint16_t(d.bitsPixel * d.planes); break;
        case 2: header.biBitCount = 1; break;
        case 16: header.biBitCount = 4; break;
        case 256: header.biBitCount = 8; break;
        default: break;
    }
    header.biPlanes = 1;
    if (header.biSizeImage == 0)
        header.biSizeImage = uint32_t(RowBytes(header.biWidth, header.biBitCount, 32) * std::abs(header.biHeight));
}

void TqzIcon::MeasureDib(const IconBitmap& bitmap, int colourCount, uint32_t& headerSize, uint32_t& pixelSize) const {
    BitmapInfoHeader scratch;
    PrepareDibHeader(bitmap, scratch, colourCount);
    if (scratch.biBitCount <= 8)
        headerSize = 40 + 4 * (1u << scratch.biBitCount);
    else
        headerSize = (scratch.biCompression & 3) ? 52 : 40;
    pixelSize = scratch.biSizeImage;
}

bool TqzIcon::ReadDibBits(const IconBitmap& bitmap, const Palette* /*palette*/, std::span<uint8_t> headerBlock,
                          std::span<uint8_t> pixelBlock, int colourCount) const {
    BitmapInfoHeader header;
    PrepareDibHeader(bitmap, header, colourCount);
    header.StoreTo(headerBlock);

    const IconImage& im = *bitmap.image;
    const int w = im.width, h = header.biHeight;
    const int stride = RowBytes(w, header.biBitCount, 32);
    if (uint64_t(stride) * uint64_t(h) > pixelBlock.size()) return false;
    std::span<uint8_t> table = headerBlock.subspan(BitmapInfoHeader::Bytes);

    if (bitmap.plane == IconBitmap::Plane::Mask && header.biBitCount == 1) {
        // Exact: bit 1 where the mask is set (transparent, white), 0 where it is clear.
        put32(table, 0, 0x00000000);
        put32(table, 4, 0x00FFFFFF);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = pixelBlock.data() + size_t(h - 1 - y) * size_t(stride);
            const uint8_t* bits = im.mask.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x)
                if (bits[x]) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        return true;
    }
    if (bitmap.plane == IconBitmap::Plane::Colour && header.biBitCount == 8) {
        platform::ColourTable colours;
        std::vector<uint8_t> indices(size_t(w) * size_t(h));
        platform::reduceTo256Colours(im.colour, w, h, colours, indices);
        for (size_t i = 0; i < 256; ++i) {
            const TColor c = colours.entries[i];
            // RGBQUAD: blue, green, red, 0
            table[4 * i] = platform::blueOf(c);
            table[4 * i + 1] = platform::greenOf(c);
            table[4 * i + 2] = platform::redOf(c);
            table[4 * i + 3] = 0;
        }
        for (int y = 0; y < h; ++y)
            std::memcpy(pixelBlock.data() + size_t(h - 1 - y) * size_t(stride), indices.data() + size_t(y) * size_t(w),
                        size_t(w));
        return true;
    }
    return false;
}

int32_t TqzIcon::RowBytes(int32_t width, int32_t bitsPerPixel, int32_t alignment) {
    const int64_t bits = int64_t(width) * bitsPerPixel + alignment - 1;
    return int32_t((bits & ~int64_t(alignment - 1)) / 8);
}

void TqzIcon::RaiseBadBitmap() { throw EInvalidGraphic(SInvalidBitmap); }

}  // namespace qzIcon
