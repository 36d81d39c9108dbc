#pragma once
// Small files that refer to the same bytes many times, made to cost work far out of proportion
// to their size: a group listing one image (a large PNG that fails only at the end of its data)
// hundreds of times, many groups sharing one directory chain that lists hundreds of images,
// groups whose image ids are missing from the icon directory, in PE and NE, and many groups
// found through a root directory that only a scan can search. Shared by the hardening tests and
// bench/bench_amplification.cpp.
#include <spng.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/shell/ExeBuilder.h"

namespace amplification {

using exe_builder::Bytes;

// The CRC-32 of PNG chunks (ISO 3309), bit by bit: the fixtures are small.
inline uint32_t pngCrc(const uint8_t* data, size_t length) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
}

// A size x size (256 unless told) PNG of 16-bit RGBA whose zlib stream's checksum is wrong: its
// header reads, and the decoder inflates all of it before it fails.
inline Bytes pngFailingAtTheEnd(uint32_t size = 256) {
    std::vector<uint16_t> pixels(size_t(size) * size * 4);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            uint16_t* p = &pixels[(size_t(y) * size + x) * 4];
            p[0] = uint16_t(x * 257);
            p[1] = uint16_t(y * 257);
            p[2] = uint16_t((x ^ y) * 131);
            p[3] = 0xFFFF;
        }
    // libspng writes 16-bit samples big-endian from host order.
    Bytes out;
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = size;
    ihdr.height = size;
    ihdr.bit_depth = 16;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    if (spng_encode_image(ctx, pixels.data(), pixels.size() * 2, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        size_t length = 0;
        int error = 0;
        void* png = spng_get_png_buffer(ctx, &length, &error);
        if (png) {
            out.assign(static_cast<uint8_t*>(png), static_cast<uint8_t*>(png) + length);
            free(png);
        }
    }
    spng_ctx_free(ctx);
    // The last IDAT's data ends in the stream's Adler-32; change it and mend the chunk's CRC.
    size_t at = 8, lastIdat = 0;
    while (at + 12 <= out.size()) {
        const uint32_t length =
            uint32_t(out[at]) << 24 | uint32_t(out[at + 1]) << 16 | uint32_t(out[at + 2]) << 8 | out[at + 3];
        if (std::string(out.begin() + long(at + 4), out.begin() + long(at + 8)) == "IDAT") lastIdat = at;
        at += 12 + length;
    }
    if (lastIdat) {
        const uint32_t length = uint32_t(out[lastIdat]) << 24 | uint32_t(out[lastIdat + 1]) << 16 |
                                uint32_t(out[lastIdat + 2]) << 8 | out[lastIdat + 3];
        out[lastIdat + 8 + length - 1] ^= 0x5A;
        const uint32_t crc = pngCrc(&out[lastIdat + 4], length + 4);
        for (int i = 0; i < 4; ++i) out[lastIdat + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    }
    return out;
}

// A PE whose one group lists the same failing PNG `times` times.
inline Bytes peRepeatingAFailingImage(int times = 256) {
    const Bytes png = pngFailingAtTheEnd();
    std::vector<exe_builder::GroupImage> images(size_t(times), {0, 0, 32, 1, uint32_t(png.size())});
    std::vector<exe_builder::PeResource> resources;
    resources.push_back({3, "", 1, 0, png});
    resources.push_back({14, "", 1, 0, exe_builder::groupDirectory(images)});
    return exe_builder::buildPe(resources, true).file();
}

// An icon file of `times` entries that all point at the same failing PNG.
inline Bytes icoRepeatingAFailingImage(int times = 256) {
    const Bytes png = pngFailingAtTheEnd();
    Bytes f;
    exe_builder::append16(f, 0);
    exe_builder::append16(f, 1);
    exe_builder::append16(f, uint32_t(times));
    const uint32_t offset = uint32_t(6 + 16 * times);
    for (int i = 0; i < times; ++i) {
        f.push_back(0);
        f.push_back(0);
        f.push_back(0);
        f.push_back(0);
        exe_builder::append16(f, 1);
        exe_builder::append16(f, 32);
        exe_builder::append32(f, uint32_t(png.size()));
        exe_builder::append32(f, offset);
    }
    f.insert(f.end(), png.begin(), png.end());
    return f;
}

// `groups` groups whose directory entries all lead to one language directory, one data entry
// and one group listing `entries` images (one small image listed again and again).
inline Bytes peSharingOneChain(int groups = 2000, int entries = 256) {
    const Bytes dib = exe_builder::solidDib(32, 32, 32, 200, 40, 40);
    std::vector<exe_builder::GroupImage> images(size_t(entries), {32, 32, 32, 1, uint32_t(dib.size())});
    std::vector<exe_builder::PeResource> resources;
    resources.push_back({3, "", 1, 0, dib});
    resources.push_back({14, "", 1, 0, exe_builder::groupDirectory(images)});
    // The other groups get a one-entry directory each, then are pointed at group 1's chain.
    const Bytes tiny = exe_builder::groupDirectory({{32, 32, 32, 1, uint32_t(dib.size())}});
    for (int g = 1; g < groups; ++g) resources.push_back({14, "", uint16_t(g + 1), 0, tiny});
    exe_builder::PeImage img = exe_builder::buildPe(resources, true);
    const uint32_t first = exe_builder::get32(img.section, img.typeDirectory + 16 + 4);
    for (int g = 1; g < groups; ++g) exe_builder::put32(img.section, img.typeDirectory + 16 + 8 * size_t(g) + 4, first);
    return img.file();
}

// `groups` groups of `entries` images each whose ids are not in the icon directory, which holds
// `icons` other images.
inline Bytes peWithMissingIds(int groups = 200, int entries = 256, int icons = 4000) {
    const Bytes dib = exe_builder::solidDib(1, 1, 32, 10, 20, 30);
    std::vector<exe_builder::PeResource> resources;
    for (int i = 0; i < icons; ++i) resources.push_back({3, "", uint16_t(i + 1), 0, dib});
    std::vector<exe_builder::GroupImage> images;
    for (int e = 0; e < entries; ++e) images.push_back({32, 32, 32, uint16_t(40000 + e), uint32_t(dib.size())});
    for (int g = 0; g < groups; ++g)
        resources.push_back({14, "", uint16_t(g + 1), 0, exe_builder::groupDirectory(images)});
    return exe_builder::buildPe(resources, true).file();
}

inline Bytes neWithMissingIds(int groups = 150, int entries = 256, int icons = 3000) {
    const Bytes dib = exe_builder::solidDib(1, 1, 32, 10, 20, 30);
    std::vector<exe_builder::NeResource> resources;
    for (int i = 0; i < icons; ++i) resources.push_back({0x8003, "", uint16_t(i + 1), dib});
    std::vector<exe_builder::GroupImage> images;
    for (int e = 0; e < entries; ++e) images.push_back({32, 32, 32, uint16_t(20000 + e), uint32_t(dib.size())});
    for (int g = 0; g < groups; ++g)
        resources.push_back({0x800E, "", uint16_t(g + 1), exe_builder::groupDirectory(images)});
    return exe_builder::buildNe(resources).bytes;
}

// `groups` groups and no RT_ICON directory, in a root directory that only a scan can search and
// that holds the group directory in itself: root entries 0 and 1 are the group directory's header
// (entry 1's target its count), the next `groups` entries are its groups (ids 15, 16, ..., all
// sharing one language directory, one data entry and a group of one missing image), and the last
// is RT_GROUP_ICON, leading 16 bytes into the root. Every id is above 14, so a binary search for
// either type misses and only a scan of the whole root finds RT_GROUP_ICON.
inline Bytes peGroupsInAnUnorderedRoot(uint32_t groups = 34081) {
    const Bytes dib = exe_builder::solidDib(1, 1, 32, 10, 20, 30);
    const Bytes group = exe_builder::groupDirectory({{32, 32, 32, 7, uint32_t(dib.size())}});
    exe_builder::PeImage img = exe_builder::buildPe({{14, "", 1, 0, group}}, true);
    Bytes& s = img.section;
    const uint32_t rootEntries = groups + 3;
    const uint32_t languages = (16 + 8 * rootEntries + 15) / 16 * 16, dataEntry = languages + 24, data = dataEntry + 16;
    s.assign(data, 0);
    s.insert(s.end(), group.begin(), group.end());
    s.resize((s.size() + 511) / 512 * 512, 0);
    auto entry = [&s](size_t at, uint32_t name, uint32_t target) {
        exe_builder::put32(s, at, name);
        exe_builder::put32(s, at + 4, target);
    };
    exe_builder::put16(s, 14, rootEntries);
    entry(16, 0xFFFE, 0x80000000u | languages);
    entry(24, 0xFFFF, groups << 16);  // the group directory's counts: no names, `groups` ids
    for (uint32_t g = 0; g < groups; ++g) entry(32 + 8 * size_t(g), 15 + g, 0x80000000u | languages);
    entry(32 + 8 * size_t(groups), 14, 0x80000000u | 16);
    exe_builder::put16(s, languages + 14, 1);
    exe_builder::put32(s, languages + 20, dataEntry);
    exe_builder::put32(s, dataEntry, img.sectionRva + data);
    exe_builder::put32(s, dataEntry + 4, uint32_t(group.size()));
    for (uint32_t at : {img.dataDirectory + 4, img.sectionTable + 8, img.sectionTable + 16})
        exe_builder::put32(img.headers, at, uint32_t(s.size()));
    return img.file();
}

struct Case {
    const char* name;
    Bytes (*build)();
};

inline const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"pe-repeating-failing-png", [] { return peRepeatingAFailingImage(); }},
        {"ico-repeating-failing-png", [] { return icoRepeatingAFailingImage(); }},
        {"pe-sharing-one-chain", [] { return peSharingOneChain(); }},
        {"pe-missing-ids", [] { return peWithMissingIds(); }},
        {"ne-missing-ids", [] { return neWithMissingIds(); }},
        {"pe-unordered-root", [] { return peGroupsInAnUnorderedRoot(); }},
    };
    return all;
}

}  // namespace amplification
