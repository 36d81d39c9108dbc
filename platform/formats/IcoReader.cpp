#include "platform/formats/IcoReader.h"

#include <string>

namespace platform {

namespace {
constexpr uint64_t headerBytes = 6;
constexpr uint64_t entryBytes = 16;
}  // namespace

Result<IcoDirectory> readIcoEntries(const ByteReader& file, const Limits& limits) {
    IcoDirectory dir;
    QZ_TRY_ASSIGN(dir.type, file.u16le(2));
    QZ_TRY_ASSIGN(dir.declaredCount, file.u16le(4));
    if (dir.declaredCount > limits.maxIconEntries)
        return fail("icon directory lists " + std::to_string(dir.declaredCount) + " entries, more than the limit of " +
                    std::to_string(limits.maxIconEntries));
    const uint64_t end = headerBytes + entryBytes * dir.declaredCount;
    if (!file.has(0, end))
        return fail("icon directory of " + std::to_string(dir.declaredCount) + " entries (" + std::to_string(end) +
                    " bytes) runs past the end of the file (" + std::to_string(file.size()) + " bytes)");
    dir.entries.reserve(dir.declaredCount);
    for (uint64_t i = 0; i < dir.declaredCount; ++i) {
        const uint64_t at = headerBytes + entryBytes * i;
        IcoEntry e;
        QZ_TRY_ASSIGN(e.width, file.u8(at));
        QZ_TRY_ASSIGN(e.height, file.u8(at + 1));
        QZ_TRY_ASSIGN(e.colourCount, file.u8(at + 2));
        QZ_TRY_ASSIGN(e.planes, file.u16le(at + 4));
        QZ_TRY_ASSIGN(e.bitCount, file.u16le(at + 6));
        QZ_TRY_ASSIGN(e.bytesInRes, file.u32le(at + 8));
        QZ_TRY_ASSIGN(e.imageOffset, file.u32le(at + 12));
        // An entry pointing outside the file stays listed; decoding it is what fails.
        dir.entries.push_back(e);
    }
    return dir;
}

Result<IcoDirectory> readIcoDirectory(const ByteReader& file, const Limits& limits) {
    QZ_TRY_ASSIGN(const uint16_t reserved, file.u16le(0));
    QZ_TRY_ASSIGN(const uint16_t type, file.u16le(2));
    if (reserved != 0) return fail("icon file header reserved field is " + std::to_string(reserved) + ", not 0");
    if (type != 1 && type != 2)
        return fail("icon file type " + std::to_string(type) + " is neither 1 (icon) nor 2 (cursor)");
    return readIcoEntries(file, limits);
}

Result<ByteReader> icoEntryBytes(const ByteReader& file, const IcoEntry& entry, size_t index, const Limits& limits) {
    const std::string which = "icon entry " + std::to_string(index) + " (" + std::to_string(entry.bytesInRes) +
                              " bytes at offset " + std::to_string(entry.imageOffset) + ")";
    if (entry.bytesInRes > limits.maxImageBytes)
        return fail(which + " exceeds the image size limit of " + std::to_string(limits.maxImageBytes) + " bytes");
    if (!file.has(entry.imageOffset, entry.bytesInRes))
        return fail(which + " runs past the end of the file (" + std::to_string(file.size()) + " bytes)");
    return file.slice(entry.imageOffset, entry.bytesInRes);
}

int chooseEntry(std::span<const EntryCandidate> candidates, int wantWidth, int wantHeight) {
    if (candidates.empty()) return -1;
    // A directory's 0 means 256; a size that could not be read counts as nothing.
    auto side = [](int v) -> int64_t { return v == 0 ? 256 : (v < 0 ? 0 : v); };
    auto area = [&](const EntryCandidate& c) { return side(c.width) * side(c.height); };

    int exact = -1, larger = -1, largest = -1;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const EntryCandidate& c = candidates[i];
        const int n = int(i);
        const int64_t w = side(c.width), h = side(c.height);
        if (w == wantWidth && h == wantHeight) {
            if (exact < 0 || c.bitCount > candidates[size_t(exact)].bitCount) exact = n;
        } else if (w >= wantWidth && h >= wantHeight) {
            if (larger < 0) {
                larger = n;
            } else {
                const EntryCandidate& best = candidates[size_t(larger)];
                if (area(c) < area(best) || (area(c) == area(best) && c.bitCount > best.bitCount)) larger = n;
            }
        }
        if (largest < 0) {
            largest = n;
        } else {
            const EntryCandidate& best = candidates[size_t(largest)];
            if (area(c) > area(best) || (area(c) == area(best) && c.bitCount > best.bitCount)) largest = n;
        }
    }
    if (exact >= 0) return exact;
    if (larger >= 0) return larger;
    return largest;
}

}  // namespace platform
