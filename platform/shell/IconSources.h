#pragma once
// Where the icons of a file are: the kind of file, told by its content, and for one icon (the
// icon file itself, or one group of an executable) the bytes of each of its images.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/formats/Limits.h"
#include "platform/shell/ByteSource.h"
#include "platform/system/ByteReader.h"
#include "platform/system/Result.h"

namespace platform {

enum class IconFileKind { None, IconFile, Pe, Ne };

// An icon file: reserved 0, type 1, at least one entry. An executable: "MZ" whose e_lfanew
// points at "PE\0\0" or "NE". Anything else, a cursor file included, holds no icons.
IconFileKind detectIconFileKind(const ByteSource& file);

// One entry of an icon group resource (GRPICONDIR): the directory's claims and the RT_ICON id.
struct GroupEntry {
    uint8_t width = 0;   // 0 means 256
    uint8_t height = 0;
    uint16_t bitCount = 0;
    uint16_t iconId = 0;
};
// Reserved 0, type 1, then count 14-byte entries; a count of 0 or above limits.maxIconEntries,
// or entries that run past the data, make the group unreadable.
Result<std::vector<GroupEntry>> readGroupDirectory(const ByteReader& data, const Limits& limits = defaultLimits);

// One image of an icon: its bytes where they could be found, and what the directory claims.
struct IconSlot {
    std::optional<ByteReader> bytes;
    int dirWidth = 0;  // 0 in the directory is given here as 256
    int dirHeight = 0;
    int dirBitCount = 0;
};
struct IconSource {
    std::string name;  // the resource's name or "#id"; empty for an icon file
    std::vector<IconSlot> slots;
};

// The number of icons: 1 for an icon file (its header alone decides), the icon groups of an
// executable, 0 for anything else.
Result<uint32_t> countIcons(const ByteSource& file, IconFileKind kind, const Limits& limits = defaultLimits);
// The index-th icon's images, without decoding any of them; the group's name only when asked.
Result<IconSource> iconSource(const ByteSource& file, IconFileKind kind, uint32_t index, bool withName = false,
                              const Limits& limits = defaultLimits);

}  // namespace platform

namespace platform {

struct IconImage;

// The icon delivered at width x height: among the images whose own header can be read, the one
// chooseEntry picks (that size with the highest depth, else the closest larger, else the
// largest), decoded and scaled to the size where it differs. An image that fails to decode is
// passed over for the next-best one; the icon is an error only when none decodes.
Result<IconImage> iconAtSize(const IconSource& source, int width, int height, const Limits& limits = defaultLimits);

}  // namespace platform
