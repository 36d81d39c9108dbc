#pragma once
// Decoding one icon image, as stored in an icon file entry or an RT_ICON resource: a DIB
// (BITMAPINFOHEADER or larger, colour table, XOR rows, then the AND mask rows where bytes remain
// for them) or a PNG stream. The image's own header decides its size and depth; the directory
// that pointed at it is only a hint.
#include <cstdint>
#include <optional>

#include "platform/formats/Limits.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/ByteReader.h"
#include "platform/system/Result.h"

namespace platform {

// What an image's first bytes say it is: a PNG stream (its signature) or a DIB (anything else
// the decoder is to read); unknown where the bytes cannot be found.
enum class ImageKind : uint8_t { Unknown, Dib, Png };
ImageKind imageKindOf(const ByteReader& bytes);

struct ImageInfo {
    int width = 0;
    int height = 0;    // of the image itself (a DIB's header height halved)
    int bitCount = 0;  // bits per pixel as stored (PNG: 32 for colour with alpha, etc.)
    bool png = false;
};

// Reads only the header: size and depth, for choosing among entries. Cheap.
Result<ImageInfo> probeIconImage(const ByteReader& bytes, const Limits& limits = defaultLimits);

// Decodes the whole image into colour, mask and (where it has real alpha) alpha planes.
// Alpha comes from a 32-bit image's fourth byte (under BI_RGB, or under bit fields that leave it
// free) or from an alpha mask; an image whose alpha is zero everywhere is treated as having no
// alpha and uses its mask.
Result<IconImage> decodeIconImage(const ByteReader& bytes, const Limits& limits = defaultLimits);

// How many bytes the image spans by its own account, which may be more than `bytes` holds: a
// DIB's header, bit field masks, colour table, colour rows and AND mask rows; a PNG's chunks up
// to the end of IEND. Nothing where that cannot be told (a header the decoder refuses, a PNG
// whose chunks run out before IEND). The decoder reads no byte past it, so an image cut
// anywhere at or after it decodes as the whole does.
std::optional<uint64_t> iconImageExtent(const ByteReader& bytes, const Limits& limits = defaultLimits);

}  // namespace platform
