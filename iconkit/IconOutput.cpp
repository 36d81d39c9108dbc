#include "iconkit/IconOutput.h"

#include <algorithm>

#include "iconkit/Preview.h"
#include "iconkit/qzIcon.h"

namespace qzIcon {

platform::Result<bool> IconOutput::Save(const platform::IconSource& source, uint32_t index,
                                        const std::string& fileName, const std::string& path,
                                        platform::WriteOptions options, bool keepIdentical) const {
    const std::string bytes = QZ_TRY(Encode(source, index, fileName));
    if (source.changed()) return platform::fail(fileName + " changed while it was read");
    if (keepIdentical && platform::TFileStream::AlreadyHolds(path, bytes)) return false;
    platform::TFileStream stream(path, platform::fmCreate, options);
    stream.Write(bytes.data(), bytes.size());
    stream.Commit();
    return true;
}

platform::Result<std::string> MaskedIconOutput::Encode(const platform::IconSource& source, uint32_t index,
                                                       const std::string& fileName) const {
    const PreviewPicture picture = QZ_TRY(PreviewIcon(source, int32_t(index), fileName));
    platform::TMemoryStream stream;
    TqzIcon().WriteIconStream(stream, picture.masked, false);
    return stream.Data();
}

namespace {

void put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The bytes of the image that the copy holds (see the class comment): the resource, cut where
// it is longer than the directory's count, but never before the image's own end.
std::span<const std::byte> copiedBytes(const platform::IconImageRef& image) {
    const std::span<const std::byte> found = image.bytes->bytes();
    if (image.bytesInRes == 0 || image.bytesInRes >= found.size()) return found;
    const auto extent = platform::iconImageExtent(*image.bytes);
    if (!extent) return found;
    return found.first(size_t(std::min<uint64_t>(found.size(), std::max<uint64_t>(image.bytesInRes, *extent))));
}

}  // namespace

platform::Result<std::string> GroupIconOutput::Encode(const platform::IconSource& source, uint32_t index,
                                                      const std::string& fileName) const {
    std::vector<std::string> warnings;
    return EncodeWithWarnings(source, index, fileName, warnings);
}

platform::Result<std::string> GroupIconOutput::EncodeWithWarnings(const platform::IconSource& source, uint32_t index,
                                                                  const std::string& fileName,
                                                                  std::vector<std::string>& warnings) const {
    const std::string which = "icon " + std::to_string(index) + " of " + fileName;
    auto group = source.group(index);
    if (!group) return platform::fail(which + " cannot be read: " + group.error().what);
    const std::vector<platform::IconImageRef>& images = group->images;
    if (images.empty() || images.size() > 0xFFFF) return platform::fail(which + " lists no images");

    // The images written, by their place in the group, and their bytes.
    std::vector<std::pair<size_t, std::span<const std::byte>>> parts;
    parts.reserve(images.size());
    std::vector<std::string> leftOut;
    uint64_t total = 6;
    for (size_t k = 0; k < images.size(); ++k) {
        const platform::IconImageRef& image = images[k];
        if (!image.bytes)
            return platform::fail(which + ": the bytes of image " + std::to_string(k) + " cannot be found");
        const std::span<const std::byte> bytes = copiedBytes(image);
        if (bytes.empty()) {
            leftOut.push_back(which + ": image " + std::to_string(k) + " holds no bytes and is left out");
            continue;
        }
        total += 16 + bytes.size();
        if (total > MaxGroupBytes)
            return platform::fail(which + " is too large to extract (its images pass " +
                                  std::to_string(MaxGroupBytes >> 20) + " MiB)");
        parts.emplace_back(k, bytes);
    }
    if (parts.empty()) return platform::fail(which + " holds no images: every image it lists is empty");

    std::string out;
    out.reserve(size_t(total));
    put16(out, 0);  // reserved
    put16(out, 1);  // type: icon
    put16(out, uint32_t(parts.size()));
    uint64_t offset = 6 + 16 * uint64_t(parts.size());
    for (const auto& [k, bytes] : parts) {
        const platform::IconImageRef& image = images[k];
        out += char(image.width);
        out += char(image.height);
        out += char(image.colourCount);
        out += char(0);  // reserved
        put16(out, image.planes);
        put16(out, image.bitCount);
        put32(out, uint32_t(bytes.size()));
        put32(out, uint32_t(offset));
        offset += bytes.size();
    }
    for (const auto& [k, bytes] : parts) out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    warnings.insert(warnings.end(), leftOut.begin(), leftOut.end());
    return out;
}

}  // namespace qzIcon
