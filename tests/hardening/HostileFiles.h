#pragma once
// Builders of hostile files, shared by the hostile-file tests and bench/bench_hostile.cpp. Each
// breaks one thing on purpose; the PE case starts from a file made by the real toolchain.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hostile {

using Bytes = std::string;

inline void put16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
inline void put32be(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * (3 - i))) & 0xFF);
}
inline uint16_t get16(const Bytes& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
inline uint32_t get32(const Bytes& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

inline bool writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}
inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An icon file of one entry holding `image` (directory width/height/bits as given).
inline Bytes icoWith(const Bytes& image, uint8_t dirWidth = 32, uint8_t dirHeight = 32, uint16_t dirBits = 32) {
    Bytes b(22, '\0');
    put16(b, 2, 1);
    put16(b, 4, 1);
    b[6] = char(dirWidth);
    b[7] = char(dirHeight);
    put16(b, 10, 1);
    put16(b, 12, dirBits);
    put32(b, 14, uint32_t(image.size()));
    put32(b, 18, 22);
    return b + image;
}

// An icon file whose header claims `count` entries; only `present` of them are really there,
// each a copy of one small valid 1-bit 8 x 8 image's entry.
inline Bytes icoClaiming(uint16_t count, uint16_t present) {
    Bytes image(40, '\0');
    put32(image, 0, 40);
    put32(image, 4, 8);
    put32(image, 8, 16);
    put16(image, 12, 1);
    put16(image, 14, 1);
    image += Bytes(8, '\0');        // two palette entries
    image += Bytes(8 * 4, '\x55');  // colour rows
    image += Bytes(8 * 4, '\0');    // mask rows
    Bytes b(6 + 16 * size_t(present), '\0');
    put16(b, 2, 1);
    put16(b, 4, count);
    for (size_t i = 0; i < present; ++i) {
        const size_t at = 6 + 16 * i;
        b[at] = 8;
        b[at + 1] = 8;
        put16(b, at + 4, 1);
        put16(b, at + 6, 1);
        put32(b, at + 8, uint32_t(image.size()));
        put32(b, at + 12, uint32_t(b.size()));
    }
    return b + image;
}

// A BITMAPINFOHEADER image of width x height (height as stored: twice the image's) at 32 bits,
// followed by `pixelBytes` bytes of pixels.
inline Bytes dibImage(int32_t width, int32_t storedHeight, uint16_t bits = 32, size_t pixelBytes = 32 * 32 * 4) {
    Bytes b(40, '\0');
    put32(b, 0, 40);
    put32(b, 4, uint32_t(width));
    put32(b, 8, uint32_t(storedHeight));
    put16(b, 12, 1);
    put16(b, 14, bits);
    return b + Bytes(pixelBytes, '\x7f');
}

inline uint32_t crc32(const Bytes& data, size_t from, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < from + length; ++i) {
        crc ^= uint8_t(data[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void appendChunk(Bytes& png, const char type[4], const Bytes& body) {
    const size_t at = png.size();
    put32be(png, at, uint32_t(body.size()));
    png.append(type, 4);
    png += body;
    put32be(png, png.size(), crc32(png, at + 4, body.size() + 4));
}

// A PNG signature and IHDR of the given size (8-bit RGBA), then `idat` as one IDAT, then IEND.
inline Bytes pngWith(uint32_t width, uint32_t height, const Bytes& idat) {
    Bytes png("\x89PNG\r\n\x1a\n", 8);
    Bytes ihdr;
    put32be(ihdr, 0, width);
    put32be(ihdr, 4, height);
    ihdr += Bytes("\x08\x06\x00\x00\x00", 5);
    appendChunk(png, "IHDR", ihdr);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", Bytes());
    return png;
}

// A zlib stream that inflates to `zeros` zero bytes, in a few hundred times fewer: one fixed
// Huffman block of a literal 0 and then matches of length 258 at distance 1.
inline Bytes zlibOfZeros(uint64_t zeros) {
    Bytes out("\x78\x01", 2);
    uint64_t bitBuffer = 0;
    int bitCount = 0;
    auto bits = [&](uint32_t value, int count) {  // least significant bit first
        bitBuffer |= uint64_t(value) << bitCount;
        bitCount += count;
        while (bitCount >= 8) {
            out.push_back(char(bitBuffer & 0xFF));
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };
    auto huffman = [&](uint32_t code, int length) {  // Huffman codes go most significant bit first
        uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
        bits(reversed, length);
    };
    bits(1, 1);        // final block
    bits(1, 2);        // fixed Huffman
    huffman(0x30, 8);  // literal 0
    uint64_t left = zeros - 1;
    while (left >= 258) {
        huffman(0xC5, 8);  // length code 285: 258 bytes
        huffman(0, 5);     // distance code 0: distance 1
        left -= 258;
    }
    while (left > 0) {
        huffman(0x30, 8);
        --left;
    }
    huffman(0, 7);  // end of block (code 256)
    if (bitCount > 0) bits(0, 8 - bitCount);
    // Adler-32 of the zeros: a stays 1, b grows by 1 for each byte.
    const uint32_t adler = uint32_t((zeros % 65521) << 16) | 1u;
    put32be(out, out.size(), adler);
    return out;
}

// A zlib stream of stored (uncompressed) deflate blocks holding `raw`: as large as the data,
// which is what an incompressible image looks like.
inline Bytes zlibStored(const Bytes& raw) {
    Bytes out("\x78\x01", 2);
    size_t at = 0;
    do {
        const size_t length = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + length == raw.size();
        out.push_back(char(last ? 1 : 0));  // BFINAL, BTYPE 00, then byte-aligned
        put16(out, out.size(), uint16_t(length));
        put16(out, out.size(), uint16_t(~length));
        out.append(raw, at, length);
        at += length;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (char c : raw) {
        a = (a + uint8_t(c)) % 65521;
        b = (b + a) % 65521;
    }
    put32be(out, out.size(), (b << 16) | a);
    return out;
}

// The rows of a width x height 8-bit RGBA image of noise (filter byte 0 before each row).
inline Bytes noiseRows(uint32_t width, uint32_t height) {
    Bytes raw;
    raw.reserve(size_t(height) * (1 + 4 * size_t(width)));
    uint32_t state = 2463534242u;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back('\0');
        for (uint32_t i = 0; i < 4 * width; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            raw.push_back(char(state & 0xFF));
        }
    }
    return raw;
}

// A PE file's resource directory, located through its headers.
struct PeResourceDirectory {
    size_t fileOffset = 0;  // of the root directory
    bool found = false;
};

inline PeResourceDirectory findResourceDirectory(const Bytes& pe) {
    PeResourceDirectory out;
    if (pe.size() < 0x40) return out;
    const size_t nt = get32(pe, 0x3C);
    if (nt + 24 > pe.size() || pe.compare(nt, 4, Bytes("PE\0\0", 4)) != 0) return out;
    const uint16_t sections = get16(pe, nt + 6);
    const uint16_t optionalSize = get16(pe, nt + 20);
    const size_t optional = nt + 24;
    const uint16_t magic = get16(pe, optional);
    const size_t dataDirectories = optional + (magic == 0x20B ? 112 : 96);
    const uint32_t rva = get32(pe, dataDirectories + 2 * 8);
    const size_t table = optional + optionalSize;
    for (uint16_t s = 0; s < sections; ++s) {
        const size_t at = table + 40 * size_t(s);
        const uint32_t va = get32(pe, at + 12), rawSize = get32(pe, at + 16), raw = get32(pe, at + 20);
        if (rva >= va && rva < va + rawSize) {
            out.fileOffset = raw + (rva - va);
            out.found = true;
        }
    }
    return out;
}

// Every subdirectory entry at the root (the type level) is made to point back at the root, and
// every entry of the first type's name level at that name level itself: each walk goes round.
inline Bytes peWithLoopingResources(Bytes pe) {
    const PeResourceDirectory dir = findResourceDirectory(pe);
    if (!dir.found) return Bytes();
    const size_t root = dir.fileOffset;
    const size_t rootEntries = get16(pe, root + 12) + size_t(get16(pe, root + 14));
    uint32_t firstSub = 0;
    for (size_t i = 0; i < rootEntries; ++i) {
        const size_t at = root + 16 + 8 * i;
        const uint32_t target = get32(pe, at + 4);
        if (i == 0 && (target & 0x80000000u)) firstSub = target & 0x7FFFFFFFu;
        put32(pe, at + 4, 0x80000000u);
    }
    if (firstSub) {
        const size_t names = root + firstSub;
        const size_t nameEntries = get16(pe, names + 12) + size_t(get16(pe, names + 14));
        for (size_t i = 0; i < nameEntries; ++i) put32(pe, names + 16 + 8 * i + 4, 0x80000000u | firstSub);
    }
    return pe;
}

// Only the type directory of the icon groups (id 14) points back at the root; the rest of the
// file is as the toolchain made it.
inline Bytes peWithGroupTypeLoopingToRoot(Bytes pe) {
    const PeResourceDirectory dir = findResourceDirectory(pe);
    if (!dir.found) return Bytes();
    const size_t root = dir.fileOffset;
    const size_t named = get16(pe, root + 12), ids = get16(pe, root + 14);
    for (size_t i = named; i < named + ids; ++i) {
        const size_t at = root + 16 + 8 * i;
        if (get32(pe, at) == 14) put32(pe, at + 4, 0x80000000u);
    }
    return pe;
}

// A sparse file of `size` bytes whose first bytes are `head` and whose bytes at `tailAt` are
// `tail`; the rest is holes, which read as zeros and take no space.
inline bool writeSparse(const std::string& path, uint64_t size, const Bytes& head = Bytes(), uint64_t tailAt = 0,
                        const Bytes& tail = Bytes()) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, off_t(size)) == 0;
    if (ok && !head.empty()) ok = pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size());
    if (ok && !tail.empty()) ok = pwrite(fd, tail.data(), tail.size(), off_t(tailAt)) == ssize_t(tail.size());
    ::close(fd);
    return ok;
}

}  // namespace hostile
