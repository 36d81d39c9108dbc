#pragma once
// Builders for icon images and icon files in memory, field by field, so a test can break exactly
// one field; and readers for the committed fixtures of tests/formats/data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/system/ByteReader.h"

namespace formats_test {

using Bytes = std::vector<uint8_t>;

inline void put8(Bytes& b, size_t at, uint8_t v) {
    if (b.size() < at + 1) b.resize(at + 1);
    b[at] = v;
}
inline void put16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

inline platform::ByteReader view(const Bytes& b) { return platform::ByteReader(b.data(), b.size()); }
inline platform::ByteReader view(const std::string& s) { return platform::ByteReader(s.data(), s.size()); }

// A DIB icon image. Rows are given top row first without padding; the builder pads them to 4
// bytes and stores them bottom-up, then the mask rows the same way.
struct DibLayout {
    uint32_t headerSize = 40;
    int width = 3;
    int height = 2;
    std::optional<int32_t> headerHeight;  // default: 2 * height
    uint16_t bits = 8;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    std::vector<uint32_t> masks;      // after a 40-byte header, else inside the header from byte 40
    std::vector<uint32_t> table;      // 0x00RRGGBB, as an RGBQUAD reads little-endian
    std::vector<Bytes> rows;          // top first
    std::vector<uint8_t> maskPixels;  // width * height of 0/1, top first; empty: all 0
    bool omitMask = false;
};

inline size_t padded(size_t n) { return (n + 3) / 4 * 4; }

inline Bytes buildDib(const DibLayout& s) {
    Bytes b;
    if (s.headerSize == 12) {
        put32(b, 0, 12);
        put16(b, 4, uint16_t(s.width));
        put16(b, 6, uint16_t(s.headerHeight.value_or(2 * s.height)));
        put16(b, 8, 1);
        put16(b, 10, s.bits);
        for (uint32_t c : s.table) {
            b.push_back(uint8_t(c));
            b.push_back(uint8_t(c >> 8));
            b.push_back(uint8_t(c >> 16));
        }
    } else {
        b.resize(s.headerSize);
        put32(b, 0, s.headerSize);
        put32(b, 4, uint32_t(s.width));
        put32(b, 8, uint32_t(s.headerHeight.value_or(2 * s.height)));
        put16(b, 12, 1);
        put16(b, 14, s.bits);
        put32(b, 16, s.compression);
        put32(b, 32, s.clrUsed);
        if (s.headerSize >= 52) {
            for (size_t i = 0; i < s.masks.size(); ++i) put32(b, 40 + 4 * i, s.masks[i]);
        } else {
            for (uint32_t m : s.masks) put32(b, b.size(), m);
        }
        for (uint32_t c : s.table) put32(b, b.size(), c);
    }
    for (size_t r = s.rows.size(); r-- > 0;) {
        Bytes row = s.rows[r];
        row.resize(padded(row.size()));
        append(b, row);
    }
    if (!s.omitMask) {
        const size_t stride = padded((size_t(s.width) + 7) / 8);
        for (int y = s.height - 1; y >= 0; --y) {
            Bytes row(stride, 0);
            for (int x = 0; x < s.width; ++x)
                if (!s.maskPixels.empty() && s.maskPixels[size_t(y) * size_t(s.width) + size_t(x)])
                    row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
            append(b, row);
        }
    }
    return b;
}

// An icon file of the given images, with directory fields as given (0 for width/height/bit count
// unless a test sets them).
struct EntrySpec {
    Bytes image;
    uint8_t width = 0, height = 0;
    uint16_t planes = 1, bitCount = 0;
    std::optional<uint32_t> bytesInRes, imageOffset;  // default: the real ones
};

inline EntrySpec entryOf(Bytes image, uint8_t width = 0, uint8_t height = 0, uint16_t planes = 1,
                         uint16_t bitCount = 0) {
    EntrySpec e;
    e.image = std::move(image);
    e.width = width;
    e.height = height;
    e.planes = planes;
    e.bitCount = bitCount;
    return e;
}

inline Bytes buildIco(const std::vector<EntrySpec>& entries, uint16_t type = 1) {
    Bytes b;
    put16(b, 0, 0);
    put16(b, 2, type);
    put16(b, 4, uint16_t(entries.size()));
    size_t offset = 6 + 16 * entries.size();
    b.resize(offset);
    for (size_t i = 0; i < entries.size(); ++i) {
        const EntrySpec& e = entries[i];
        const size_t at = 6 + 16 * i;
        put8(b, at, e.width);
        put8(b, at + 1, e.height);
        put16(b, at + 4, e.planes);
        put16(b, at + 6, e.bitCount);
        put32(b, at + 8, e.bytesInRes.value_or(uint32_t(e.image.size())));
        put32(b, at + 12, e.imageOffset.value_or(uint32_t(offset)));
        offset += e.image.size();
    }
    for (const EntrySpec& e : entries) append(b, e.image);
    return b;
}

inline std::string dataFile(const std::string& name) {
    return std::string(QUARVEL_SOURCE_DIR) + "/tests/formats/data/" + name;
}
inline std::string readData(const std::string& name) { return testing_support::readFile(dataFile(name)); }

}  // namespace formats_test
