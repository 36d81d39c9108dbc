#pragma once
// The one writer of icon files: little-endian fields into a string, the ICO/CUR directory with
// its images, and the DIB of one icon image (colour rows and AND mask). The window's 256-colour
// icon, the group as stored and the stock library's build tool all write through it, so the
// layout of an icon file is spelt out once. It needs nothing above the platform's system layer
// and no toolkit, so a build tool can link it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/system/Result.h"

namespace qzIcon {

// Appends little-endian fields to a string.
class ByteWriter {
public:
    explicit ByteWriter(std::string& out) : out_(out) {}
    void put8(uint32_t v) { out_ += char(v & 0xFF); }
    void put16(uint32_t v) {
        const char bytes[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
        out_.append(bytes, 2);
    }
    void put32(uint32_t v) {
        const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
        out_.append(bytes, 4);
    }
    void append(std::span<const std::byte> bytes) {
        out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    void append(std::string_view bytes) { out_.append(bytes); }

private:
    std::string& out_;
};

// The type field of an icon file's header.
enum class IconFileType : uint16_t { Icon = 1, Cursor = 2 };

// One entry of the directory, its fields as they are to be stored, and the image it points at.
struct IconDirEntry {
    uint8_t width = 0;  // 0 stands for 256 (see directoryDimension)
    uint8_t height = 0;
    uint8_t colourCount = 0;
    uint8_t reserved = 0;
    uint16_t planes = 0;    // a cursor's hotspot x
    uint16_t bitCount = 0;  // a cursor's hotspot y
    std::span<const std::byte> bytes;
};

// A size as the directory holds it: one byte, 0 for 256 (and for anything larger, which only a
// PNG image can be; its own header then tells the size).
constexpr uint8_t directoryDimension(int size) { return size >= 256 || size < 0 ? 0 : uint8_t(size); }

inline std::span<const std::byte> asBytes(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

// Appends the whole file: the 6-byte header (reserved, type, count), one 16-byte entry per image
// with its byte count and offset, then the images one after another in the same order. Fails,
// appending nothing, for no entries, more than 65535 of them, or a file that an entry's 32-bit
// offset or byte count could not reach.
platform::Result<size_t> writeIconFile(std::string& out, IconFileType type, std::span<const IconDirEntry> entries);

// What an icon image's DIB records as biSizeImage. Readers ignore it for uncompressed images;
// the window's 256-colour icon has always given the colour rows alone, the stock library the
// colour and mask rows together, and each keeps its bytes.
enum class DibSizeImage { ColourRows, ColourAndMaskRows };

// One icon image to encode as a DIB. Rows are top row first; the encoder stores them bottom-up.
struct DibImage {
    int width = 0;
    int height = 0;                     // of the image; the header gives twice this
    int bitCount = 32;                  // 1, 4, 8, 24 or 32
    std::span<const uint32_t> palette;  // 1 to 8 bits: RGBQUAD values 0x00RRGGBB, at most 1 << bitCount
                                        // (the rest of the table is written as black)
    std::span<const uint8_t> indices;   // 1 to 8 bits: width * height table indices
    std::span<const uint32_t> pixels;   // 24 and 32 bits: width * height values 0xAARRGGBB (24: alpha unused)
    std::span<const uint8_t> mask;      // width * height, nonzero = masked (AND bit 1); empty: none masked
    DibSizeImage sizeImage = DibSizeImage::ColourAndMaskRows;
};

// Bytes in one row of `width` pixels of `bitsPerPixel`, padded to `alignment` bits (a power of 2).
constexpr int64_t dibRowBytes(int64_t width, int64_t bitsPerPixel, int64_t alignment = 32) {
    return ((width * bitsPerPixel + alignment - 1) & ~(alignment - 1)) / 8;
}

// The DIB of an icon image: BITMAPINFOHEADER (40 bytes, the height doubled for the AND mask, no
// compression), the colour table for 8 bits or fewer, the colour rows and the AND mask rows,
// both bottom-up and padded to 4 bytes. Fails for a depth it does not write, a size of 0 or
// above 65535, planes whose lengths do not match the size, a palette too long for the depth or
// an index past the table.
platform::Result<std::string> encodeDib(const DibImage& image);

}  // namespace qzIcon
