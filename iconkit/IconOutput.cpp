#include "iconkit/IconOutput.h"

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

}  // namespace qzIcon
