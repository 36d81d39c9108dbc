#pragma once
// The 256-colour icon component: turns a picture into an icon whose transparency is keyed on
// its bottom-left pixel, and writes an icon as a single-image icon file with an 8-bit colour
// image (a table of 256 colours) and a 1-bit mask.
#include <cstdint>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/system/Exceptions.h"
#include "platform/system/FileStream.h"

namespace qzIcon {

// The component unit's own exception; the component raises it with "Bitmap image is not valid".
class EInvalidGraphic : public platform::Exception {
public:
    using platform::Exception::Exception;
};

inline constexpr const char* SInvalidBitmap = "Bitmap image is not valid";

class TqzIcon {
public:
    // Turns a picture into a W x H icon (the standard icon size): every pixel of the colour of
    // the bottom-left pixel becomes transparent, genuinely black pixels stay opaque black.
    platform::TIcon MakeMaskedIcon(const platform::TGraphic* picture) const;

    // Writes the icon as a single-image 8-bit icon file. The target is replaced only when the
    // whole file has been written; on any failure it keeps what it held.
    void SaveIconFile(const platform::TIcon& icon, const std::string& fileName,
                      platform::WriteOptions options = {}) const;
    // The same, and then reads the file back into `readBack` through the descriptor it was
    // written through: another writer that puts its own file at the same name in the meantime
    // (a second window sharing the scratch file) does not change what comes back. A failed
    // read raises EFOpenError "Cannot open file %s".
    void SaveIconFile(const platform::TIcon& icon, const std::string& fileName, platform::WriteOptions options,
                      std::string& readBack) const;

    // Writes the icon file to the stream, with its length in 4 bytes before it when asked. The
    // file is made whole in memory first, so an icon without an image (EInvalidGraphic "Bitmap
    // image is not valid") writes nothing.
    void WriteIconStream(platform::TStream& stream, const platform::TIcon& icon, bool withLength) const;
    // The bytes of that file.
    std::string IconFileBytes(const platform::TIcon& icon) const;
    static int32_t RowBytes(int32_t width, int32_t bitsPerPixel, int32_t alignment);
    [[noreturn]] static void RaiseBadBitmap();
};

// The colour under which the masking sequence parks genuinely black pixels: red 250, green 249,
// blue 248. It never changes a pixel's outcome; a picture pixel of this colour is an ordinary one.
inline constexpr platform::TColor PlaceholderColor = 0x00F8F9FA;

}  // namespace qzIcon
