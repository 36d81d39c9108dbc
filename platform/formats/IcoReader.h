#pragma once
// The directory of an icon (or cursor) file: a 6-byte header, then 16-byte entries.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/formats/Limits.h"
#include "platform/system/ByteReader.h"
#include "platform/system/Result.h"

namespace platform {

struct IcoEntry {
    uint8_t width = 0;   // 0 means 256
    uint8_t height = 0;  // 0 means 256
    uint8_t colourCount = 0;
    uint16_t planes = 0;    // for a cursor: hotspot x
    uint16_t bitCount = 0;  // for a cursor: hotspot y
    uint32_t bytesInRes = 0;
    uint32_t imageOffset = 0;
};

struct IcoDirectory {
    uint16_t type = 0;  // 1 icon, 2 cursor
    uint16_t declaredCount = 0;
    std::vector<IcoEntry> entries;
};

// Reads header and entries (bounded by limits.maxIconEntries and the file's size).
Result<IcoDirectory> readIcoDirectory(const ByteReader& file, const Limits& limits = defaultLimits);

// The count and entries after the header, whatever its reserved and type fields hold (the icon
// loader accepts type 0 as well).
Result<IcoDirectory> readIcoEntries(const ByteReader& file, const Limits& limits = defaultLimits);

// The bytes of one entry's image: the entry's size at its offset, both inside the file and the
// size within limits.maxImageBytes. `index` only names the entry in the error.
Result<ByteReader> icoEntryBytes(const ByteReader& file, const IcoEntry& entry, size_t index,
                                 const Limits& limits = defaultLimits);

// Size and depth of a candidate image, taken from its own header where it could be read.
struct EntryCandidate {
    int width = 0;
    int height = 0;
    int bitCount = 0;
};

// The entry to show at wantWidth x wantHeight: the one of exactly that size with the highest
// colour depth; where none has that size, the closest larger one (else the largest), again
// preferring depth; ties keep the first. A width or height of 0 means 256. Gives -1 for an
// empty list.
int chooseEntry(std::span<const EntryCandidate> candidates, int wantWidth, int wantHeight);

}  // namespace platform
