#pragma once
// The window's preview of one icon, step for step, so that what the command line writes is
// byte for byte what the window writes: the "Real Icon" picture (32 x 32, white, the extracted
// icon drawn at the top-left) and the masked icon made from it.
#include <cstdint>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/system/Result.h"

namespace quarvel_cli {

inline constexpr int RealIconSize = 32;

struct PreviewPicture {
    platform::TBitmap realIcon;  // what the window's image control shows
    platform::TIcon masked;      // what the window saves
};

// The preview of the icon at `index` of a file already known to hold `count` > index icons.
// Fails with "no icon could be extracted at index %d of %s" where the extraction gives the
// empty icon: the window would keep its previous picture, which has no meaning here.
platform::Result<PreviewPicture> PreviewIcon(const std::string& file, int32_t index);

// Counts the icons as the preview does and checks that the index is one of them; the errors
// are the command line's own texts ("F holds no icons", "index 7 is outside 0 … 3 of F").
platform::Result<int32_t> CheckIndex(const std::string& file, int64_t index);

// "Cannot open file %s" for a file that is missing, not a regular file or not readable, so
// that these are told apart from a file that holds no icons. Does not block on a FIFO.
platform::Result<bool> CheckReadable(const std::string& file);

}  // namespace quarvel_cli
