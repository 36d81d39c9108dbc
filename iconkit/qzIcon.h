#pragma once
// The 256-colour icon component: turns a picture into an icon whose transparency is keyed on
// its bottom-left pixel, and writes an icon as a single-image icon file with an 8-bit colour
// image (a table of 256 colours) and a 1-bit mask.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/system/Exceptions.h"
#include "platform/system/FileStream.h"

namespace qzIcon {

// The component unit's own exception; the component raises it with "Bitmap image is not valid".
class EInvalidGraphic : public platform::Exception {
public:
    using platform::Exception::Exception;
};

inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";

// BITMAPINFOHEADER, field by field; serialised little-endian into 40 bytes.
struct BitmapInfoHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;

    static constexpr size_t Bytes = 40;
    void StoreTo(std::span<uint8_t> out) const;
    static BitmapInfoHeader LoadFrom(std::span<const uint8_t> in);
};

// One bitmap of an icon, as the icon query hands it out: the colour plane (32 bits per pixel)
// or the mask plane (1 bit per pixel) of an icon image. A plain plane carries no header of its
// own; a bitmap without an image is no bitmap at all.
struct IconBitmap {
    enum class Plane { Colour, Mask };
    std::shared_ptr<const platform::IconImage> image;
    Plane plane = Plane::Colour;

    bool Valid() const { return image != nullptr && image->width > 0 && image->height > 0; }
};

// The colour palette argument of the conversion; the writer always passes none.
struct Palette {};

class TqzIcon {
public:
    // Turns a picture into a W x H icon (the standard icon size): every pixel of the colour of
    // the bottom-left pixel becomes transparent, genuinely black pixels stay opaque black.
    platform::TIcon MakeMaskedIcon(const platform::TGraphic* picture) const;

    // Writes the icon as a single-image 8-bit icon file. The target is replaced only when the
    // whole file has been written; on any failure it keeps what it held.
    void SaveIconFile(const platform::TIcon& icon, const std::string& fileName,
                      platform::WriteOptions options = {}) const;
    // The same, and then reads the file back into `readBack` through the descriptor it was
    // written through: another writer that puts its own file at the same name in the meantime
    // (a second window sharing the scratch file) does not change what comes back. A failed
    // read raises EFOpenError "Cannot open file %s".
    void SaveIconFile(const platform::TIcon& icon, const std::string& fileName, platform::WriteOptions options,
                      std::string& readBack) const;

    void WriteIconStream(platform::TStream& stream, const platform::TIcon& icon, bool withLength) const;
    void PrepareDibHeader(const IconBitmap& bitmap, BitmapInfoHeader& header, int colourCount) const;
    void MeasureDib(const IconBitmap& bitmap, int colourCount, uint32_t& headerSize, uint32_t& pixelSize) const;
    bool ReadDibBits(const IconBitmap& bitmap, const Palette* palette, std::span<uint8_t> headerBlock,
                     std::span<uint8_t> pixelBlock, int colourCount) const;
    static int32_t RowBytes(int32_t width, int32_t bitsPerPixel, int32_t alignment);
    [[noreturn]] static void RaiseBadBitmap();
};

// The colour under which the masking sequence parks genuinely black pixels: red 250, green 249,
// blue 248. It never changes a pixel's outcome; a picture pixel of this colour is an ordinary one.
inline constexpr platform::TColor PlaceholderColor = 0x00F8F9FA;

}  // namespace qzIcon
