#include "iconkit/IconWriter.h"

#include <cstring>

namespace qzIcon {

platform::Result<size_t> writeIconFile(std::string& out, IconFileType type, std::span<const IconDirEntry> entries) {
    if (entries.empty()) return platform::fail("an icon file needs at least one image");
    if (entries.size() > 0xFFFF) return platform::fail("an icon file holds at most 65535 images");
    uint64_t total = 6 + 16 * uint64_t(entries.size());
    for (const IconDirEntry& entry : entries) total += entry.bytes.size();
    // The last image's offset and every byte count are 32-bit fields; past that no offset is right.
    if (total > 0xFFFFFFFFu) return platform::fail("an icon file's images must fit in 4 GiB");

    out.reserve(out.size() + size_t(total));
    ByteWriter put(out);
    put.put16(0);
    put.put16(uint32_t(type));
    put.put16(uint32_t(entries.size()));
    uint64_t offset = 6 + 16 * uint64_t(entries.size());
    for (const IconDirEntry& entry : entries) {
        put.put8(entry.width);
        put.put8(entry.height);
        put.put8(entry.colourCount);
        put.put8(entry.reserved);
        put.put16(entry.planes);
        put.put16(entry.bitCount);
        put.put32(uint32_t(entry.bytes.size()));
        put.put32(uint32_t(offset));
        offset += entry.bytes.size();
    }
    for (const IconDirEntry& entry : entries) put.append(entry.bytes);
    return size_t(total);
}

namespace {

bool paletted(int bits) { return bits == 1 || bits == 4 || bits == 8; }

void store16(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void store32(uint8_t* at, uint32_t v) {
    store16(at, v);
    store16(at + 2, v >> 16);
}

// Checks what the image gives against its size and depth before a byte is written.
platform::Result<bool> checkDib(const DibImage& im) {
    if (!paletted(im.bitCount) && im.bitCount != 24 && im.bitCount != 32)
        return platform::fail("a DIB of " + std::to_string(im.bitCount) + " bits per pixel is not written");
    if (im.width <= 0 || im.height <= 0 || im.width > 0xFFFF || im.height > 0xFFFF)
        return platform::fail("a DIB of " + std::to_string(im.width) + " x " + std::to_string(im.height) +
                              " pixels is not written");
    const size_t pixels = size_t(im.width) * size_t(im.height);
    if (!im.mask.empty() && im.mask.size() != pixels) return platform::fail("the mask does not match the image's size");
    if (paletted(im.bitCount)) {
        const size_t tableSize = size_t(1) << im.bitCount;
        if (im.indices.size() != pixels) return platform::fail("the indices do not match the image's size");
        if (im.palette.size() > tableSize) return platform::fail("the palette is too long for the depth");
        const size_t used = im.palette.empty() ? tableSize : im.palette.size();
        if (used < 256)
            for (uint8_t index : im.indices)
                if (index >= used) return platform::fail("an index points past the colour table");
    } else if (im.pixels.size() != pixels) {
        return platform::fail("the pixels do not match the image's size");
    }
    return true;
}

}  // namespace

platform::Result<std::string> encodeDib(const DibImage& im) {
    QZ_TRY_CHECK(checkDib(im));
    const int bits = im.bitCount;
    const size_t w = size_t(im.width), h = size_t(im.height);
    const size_t colourStride = size_t(dibRowBytes(im.width, bits));
    const size_t maskStride = size_t(dibRowBytes(im.width, 1));
    const size_t tableSize = paletted(bits) ? size_t(1) << bits : 0;
    const uint64_t total = 40 + 4 * uint64_t(tableSize) + uint64_t(colourStride + maskStride) * h;
    if (total > 0xFFFFFFFFu) return platform::fail("the DIB would pass 4 GiB");

    // Laid out in place: the header and table by field, then the rows, bottom row first; every
    // byte not written (the padding of each row) stays zero.
    std::string out(size_t(total), '\0');
    uint8_t* const start = reinterpret_cast<uint8_t*>(out.data());
    const size_t sizeImage = im.sizeImage == DibSizeImage::ColourRows ? colourStride : colourStride + maskStride;
    store32(start, 40);
    store32(start + 4, uint32_t(im.width));
    store32(start + 8, uint32_t(2 * im.height));  // colour rows and mask rows together
    store16(start + 12, 1);
    store16(start + 14, uint32_t(bits));
    // compression BI_RGB, the resolution and the colour counts (0: every entry of the table) stay 0.
    store32(start + 20, uint32_t(sizeImage * h));
    for (size_t i = 0; i < im.palette.size(); ++i) store32(start + 40 + 4 * i, im.palette[i]);

    uint8_t* const colour = start + 40 + 4 * tableSize;
    uint8_t* const mask = colour + colourStride * h;
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = colour + (h - 1 - y) * colourStride;
        const size_t from = y * w;
        if (bits == 8) {
            std::memcpy(row, im.indices.data() + from, w);
        } else if (paletted(bits)) {
            // The leftmost pixel in the high bits of its byte.
            for (size_t x = 0; x < w; ++x) {
                const size_t bit = x * size_t(bits);
                row[bit / 8] |= uint8_t(im.indices[from + x] << (8 - size_t(bits) - bit % 8));
            }
        } else {
            const size_t step = size_t(bits) / 8;
            for (size_t x = 0; x < w; ++x) {
                const uint32_t p = im.pixels[from + x];
                for (size_t k = 0; k < step; ++k) row[x * step + k] = uint8_t(p >> (8 * k));
            }
        }
        if (im.mask.empty()) continue;
        uint8_t* maskRow = mask + (h - 1 - y) * maskStride;
        for (size_t x = 0; x < w; ++x)
            if (im.mask[from + x]) maskRow[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    return out;
}

}  // namespace qzIcon
