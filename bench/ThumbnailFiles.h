#pragma once
// The files the thumbnail benchmarks run on, beside the stock library and the test fixtures: a
// large synthetic PE32+ library (its resources: 16, 32 and 48 32-bit images and a 256 x 256 PNG,
// then 256 MiB of code-like bytes appended), the same resources at the end of a 1 GiB sparse
// file, a large busy picture, and hostile files (those of tests/hardening, and an icon file of the largest images
// that each fail only at the end of their data, as many as the decoder will try). Made once in a temporary folder, removed with it.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "iconkit/PngOutput.h"
#include "tests/hardening/AmplificationFiles.h"
#include "tests/hardening/HostileFiles.h"
#include "tests/shell/ExeBuilder.h"
#include "tests/support/TempDir.h"

namespace thumbnail_bench {

constexpr uint64_t MiB = 1024ull * 1024;
constexpr uint64_t GiB = 1024 * MiB;

inline std::string fixture(const std::string& name) {
    return std::string(QUARVEL_BINARY_DIR) + "/tests/fixtures/" + name;
}
inline std::string stockLibrary() { return std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll"; }

// A 256 x 256 RGBA picture with soft edges and gradients, as a PNG.
inline exe_builder::Bytes shadedPng(int n) {
    std::vector<uint8_t> rgba(size_t(n) * size_t(n) * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(n) + size_t(x)) * 4];
            const double d = std::hypot(x - (n - 1) / 2.0, y - (n - 1) / 2.0) / (n / 2.0);
            p[0] = uint8_t(x * 255 / (n - 1));
            p[1] = uint8_t(y * 255 / (n - 1));
            p[2] = uint8_t(255 - (x + y) * 255 / (2 * (n - 1)));
            p[3] = uint8_t(std::clamp((1.0 - d) * 8.0, 0.0, 1.0) * 255.0);
        }
    auto png = qzIcon::EncodePngPixels(rgba, n, n, true);
    return png.ok() ? exe_builder::Bytes(png->begin(), png->end()) : exe_builder::Bytes();
}

// The resources of one icon group: 16, 32 and 48 32-bit DIBs and a 256 x 256 PNG.
inline exe_builder::PeImage iconLibrary(uint32_t sectionOffset) {
    using namespace exe_builder;
    std::vector<PeResource> resources;
    std::vector<GroupImage> entries;
    const int sizes[] = {16, 32, 48};
    uint16_t id = 1;
    for (int s : sizes) {
        Bytes dib = solidDib(s, s, 32, uint8_t(40 * id), 120, 200, 255);
        entries.push_back({s, s, 32, id, uint32_t(dib.size())});
        resources.push_back({3, "", id, 0x409, std::move(dib)});
        ++id;
    }
    Bytes png = shadedPng(256);
    entries.push_back({0, 0, 32, id, uint32_t(png.size())});
    resources.push_back({3, "", id, 0x409, std::move(png)});
    resources.push_back({14, "", 1, 0x409, groupDirectory(entries)});
    return buildPe(resources, true, sectionOffset);
}

// A 1024 x 1024 RGBA PNG of busy pixels (six random bits a byte), deflated as an encoder that
// tries every row filter would: no long matches, so the inflate decodes a literal at a time,
// the slowest work a real picture of that size gives the decoder.
inline exe_builder::Bytes busyPng() {
    constexpr int n = 1024;
    std::vector<uint8_t> rgba(size_t(n) * n * 4);
    uint32_t state = 2463534242u;
    for (uint8_t& b : rgba) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = uint8_t(96 + (state & 0x3F));
    }
    auto png = qzIcon::EncodePngPixels(rgba, n, n, true);
    return png.ok() ? exe_builder::Bytes(png->begin(), png->end()) : exe_builder::Bytes();
}

// An icon file of `count` entries, each its own copy of a 1024 x 1024 16-bit PNG whose data
// fails its checksum at the very end: every image the decoder tries costs a whole inflate.
inline exe_builder::Bytes icoOfFailingLargest(int count) {
    using namespace exe_builder;
    const Bytes png = amplification::pngFailingAtTheEnd(1024);
    Bytes f;
    append16(f, 0);
    append16(f, 1);
    append16(f, uint32_t(count));
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 4; ++k) f.push_back(0);
        append16(f, 1);
        append16(f, 32);
        append32(f, uint32_t(png.size()));
        append32(f, uint32_t(6 + 16 * count + size_t(i) * png.size()));
    }
    for (int i = 0; i < count; ++i) f.insert(f.end(), png.begin(), png.end());
    return f;
}

enum class Layout {
    Overlay,       // the resources first, then `extra` bytes appended (as an installer carries its
                   // payload), written out
    SparseBefore,  // a hole of `extra` bytes, then the resources at the end of the file
};

inline bool writeLibrary(const std::string& path, uint64_t extra, Layout layout) {
    const exe_builder::PeImage image = iconLibrary(layout == Layout::Overlay ? 0x400 : uint32_t(0x400 + extra));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = pwrite(fd, image.headers.data(), image.headers.size(), 0) == ssize_t(image.headers.size());
    if (ok)
        ok = pwrite(fd, image.section.data(), image.section.size(), off_t(image.sectionOffset)) ==
             ssize_t(image.section.size());
    if (layout == Layout::Overlay) {
        // Code-like bytes, not zeros: readers that take in the whole file have them all to copy.
        std::vector<uint8_t> chunk(4 * MiB);
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t((i * 2654435761u) >> 13);
        const uint64_t start = image.sectionOffset + image.section.size();
        for (uint64_t at = 0; ok && at < extra; at += chunk.size()) {
            const size_t n = size_t(std::min<uint64_t>(chunk.size(), extra - at));
            ok = pwrite(fd, chunk.data(), n, off_t(start + at)) == ssize_t(n);
        }
    }
    ::close(fd);
    return ok;
}

class Files {
public:
    static Files& get() {
        static Files files;
        return files;
    }
    // "" when the file could not be made (a fixture missing: build the tests first).
    const std::string& path(const std::string& name) { return paths_[name]; }
    const std::string& dir() const { return dir_.path(); }

private:
    Files() {
        auto add = [&](const std::string& name, const std::function<bool(const std::string&)>& make) {
            const std::string path = dir_.file(name);
            paths_[name] = make(path) ? path : std::string();
        };
        auto bytes = [](hostile::Bytes b) {
            return [b](const std::string& path) { return !b.empty() && hostile::writeBytes(path, b); };
        };
        paths_["SHELL32.dll"] = stockLibrary();
        for (const char* f : {"groups64.dll", "groups32.exe", "ne_three.dll", "bmp4.ico", "multi.ico", "vista1024.ico"})
            paths_[f] = fixture(f);
        add("large256m.dll", [](const std::string& path) { return writeLibrary(path, 256 * MiB, Layout::Overlay); });
        add("sparse1g.dll",
            [](const std::string& path) { return writeLibrary(path, GiB - 64 * 1024, Layout::SparseBefore); });
        const hostile::Bytes library = hostile::readBytes(fixture("groups32.dll"));
        add("zeros1g.ico", [](const std::string& path) { return hostile::writeSparse(path, GiB); });
        add("png2g.ico",
            bytes(hostile::icoWith(hostile::pngWith(0x80000000u, 0x80000000u, hostile::zlibOfZeros(4096)), 0, 0)));
        add("bomb1024.ico", bytes(hostile::icoWith(hostile::pngWith(1024, 1024, hostile::zlibOfZeros(GiB)), 0, 0)));
        add("noise1024.ico",
            bytes(hostile::icoWith(hostile::pngWith(1024, 1024, hostile::zlibStored(hostile::noiseRows(1024, 1024))), 0,
                                   0)));
        add("claims.ico", bytes(hostile::icoClaiming(65535, 65535)));
        add("loop.dll", bytes(library.empty() ? library : hostile::peWithLoopingResources(library)));
        add("busy1024.ico", [](const std::string& path) {
            const exe_builder::Bytes png = busyPng();
            return !png.empty() &&
                   hostile::writeBytes(path, hostile::icoWith(hostile::Bytes(png.begin(), png.end()), 0, 0));
        });
        add("failing1024x8.ico", [](const std::string& path) {
            const exe_builder::Bytes b = icoOfFailingLargest(8);
            return !b.empty() && hostile::writeBytes(path, hostile::Bytes(b.begin(), b.end()));
        });
        for (const amplification::Case& c : amplification::cases())
            add(c.name, [&c](const std::string& path) {
                const exe_builder::Bytes b = c.build();
                return !b.empty() && hostile::writeBytes(path, hostile::Bytes(b.begin(), b.end()));
            });
    }
    testing_support::TempDir dir_;
    std::map<std::string, std::string> paths_;
};

}  // namespace thumbnail_bench
