#pragma once
// The command line's checks around the shared preview, whose pictures are byte for byte the
// window's: the "Real Icon" picture (32 x 32, white, the extracted icon drawn at the top-left)
// and the masked icon made from it.
#include <cstdint>
#include <string>

#include "cli/Errors.h"
#include "iconkit/Preview.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/Result.h"

namespace quarvel_cli {

using qzIcon::PreviewPicture;
using qzIcon::RealIconSize;

// The preview of the icon at `index` of a file already known to hold `count` > index icons:
// the shared preview over the file opened once. Fails with "no icon could be extracted at
// index %d of %s" where the extraction gives the empty icon.
platform::Result<PreviewPicture> PreviewIcon(const std::string& file, int32_t index);

// Counts the icons as the preview does and checks that the index is one of them; the errors
// are the command line's own texts ("F holds no icons", "index 7 is outside 0 … 3 of F").
platform::Result<int32_t> CheckIndex(const std::string& file, int64_t index);

}  // namespace quarvel_cli
