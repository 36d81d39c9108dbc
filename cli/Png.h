#pragma once
// PNG output of a picture: 8-bit RGB, opaque (the preview is drawn over white).
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/system/Result.h"

namespace quarvel_cli {

// The PNG file's bytes for the bitmap.
platform::Result<std::string> EncodePng(const platform::TBitmap& bitmap);

// Writes the bitmap as a PNG file; the target is replaced only once the whole file is written.
// Raises the stream errors ("Cannot create file %s", "Cannot write file %s").
void SavePngFile(const platform::TBitmap& bitmap, const std::string& fileName);

}  // namespace quarvel_cli
