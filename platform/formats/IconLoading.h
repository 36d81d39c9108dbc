#pragma once
// Loading icon files into the graphic objects. The loaders live with the readers they use, so
// that the graphics code never depends on the formats code.
#include <cstddef>
#include <string>

#include "platform/graphics/Graphics.h"

namespace platform {

// Reads an icon file held in memory (the whole content) into `icon`. Raises EReadError "Stream
// read error" for fewer than 6 bytes and EInvalidGraphic "Icon image is not valid" for a type
// other than 0 or 1, or an image that cannot be decoded; on any failure the icon is left as it
// was.
void LoadIconFromStream(TIcon& icon, const void* data, size_t size);
void LoadIconFromFile(TIcon& icon, const std::string& path);

// Chooses the loader by the file name's extension, lower-cased ("ico" selects the icon loader).
// On any failure the picture keeps its previous graphic.
void LoadPictureFromFile(TPicture& picture, const std::string& path);

}  // namespace platform
