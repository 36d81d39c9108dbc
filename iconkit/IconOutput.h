#pragma once
// What a saved file is made of: an output turns one icon group of an opened source into the
// bytes of one file, and saves them as every saved file is saved (all or nothing). The
// 256-colour masked icon that the window saves is the first; the group as stored and a PNG with
// alpha sit beside it.
#include <cstdint>
#include <string>

#include "platform/formats/IconSource.h"
#include "platform/system/FileStream.h"
#include "platform/system/Result.h"

namespace qzIcon {

class IconOutput {
public:
    virtual ~IconOutput() = default;
    // The file name extension of what it writes, without the dot.
    virtual const char* Extension() const = 0;
    // The whole file for group `index` of `source`; an error says why there is none
    // (`fileName` names the source in it).
    virtual platform::Result<std::string> Encode(const platform::IconSource& source, uint32_t index,
                                                 const std::string& fileName) const = 0;

    // Encodes, then replaces `path` with the bytes. An encoding error is returned and nothing
    // is written; a write error raises the platform's "Cannot create file %s" or "Cannot write
    // file %s", and the target keeps what it held. With keepIdentical, a target that already
    // holds exactly these bytes is left as it is (a batch run again over the same file then
    // costs a read, not a new file and a rename); the result says whether it was written.
    platform::Result<bool> Save(const platform::IconSource& source, uint32_t index, const std::string& fileName,
                                const std::string& path, platform::WriteOptions options = {},
                                bool keepIdentical = false) const;
};

// The 256-colour single-image icon of the window's preview, byte for byte what the window saves.
class MaskedIconOutput final : public IconOutput {
public:
    const char* Extension() const override { return "ico"; }
    platform::Result<std::string> Encode(const platform::IconSource& source, uint32_t index,
                                         const std::string& fileName) const override;
};

// The group as stored: an icon file whose directory lists the group's images in the group's
// order with their stored width, height, colour count, planes and bit count, followed by the
// images' bytes unchanged (BMP and PNG alike), one after another. An executable's image keeps
// the directory's byte count where its resource is longer (NE resources are padded to their
// alignment); a count of 0 or beyond the resource's bytes gives way to the bytes found, so the
// file always describes what it holds. An icon file comes out as a normalised copy of itself.
// A group with an image whose bytes cannot be found, or whose images together pass
// MaxGroupBytes (a directory can list one large image 256 times), is an error.
class GroupIconOutput final : public IconOutput {
public:
    static constexpr uint64_t MaxGroupBytes = uint64_t(128) << 20;

    const char* Extension() const override { return "ico"; }
    platform::Result<std::string> Encode(const platform::IconSource& source, uint32_t index,
                                         const std::string& fileName) const override;
};

}  // namespace qzIcon
