#include "cli/Preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "iconkit/qzIcon.h"
#include "platform/shell/Shell.h"
#include "platform/system/Exceptions.h"

namespace quarvel_cli {

platform::Result<PreviewPicture> PreviewIcon(const std::string& file, int32_t index) {
    // The window hands the extraction its own copy of the index, which the call may overwrite.
    uint16_t extractionIndex = uint16_t(index);
    const platform::TIcon extracted = platform::ExtractAssociatedIcon(file, extractionIndex);
    if (!extracted.HandleAllocated())
        return platform::fail("no icon could be extracted at index " + std::to_string(index) + " of " + file);
    PreviewPicture picture;
    picture.realIcon = platform::TBitmap(RealIconSize, RealIconSize);
    picture.realIcon.FillRect(0, 0, RealIconSize, RealIconSize, platform::clWhite);
    extracted.DrawOn(picture.realIcon, 0, 0);
    picture.masked = qzIcon::TqzIcon().MakeMaskedIcon(&picture.realIcon);
    return picture;
}

platform::Result<int32_t> CheckIndex(const std::string& file, int64_t index) {
    const int32_t count = platform::ExtractIconCount(file);
    if (count <= 0) return platform::fail(file + " holds no icons");
    if (index < 0 || index >= count)
        return platform::fail("index " + std::to_string(index) + " is outside 0 \u2026 " + std::to_string(count - 1) +
                              " of " + file);
    return count;
}

platform::Result<bool> CheckReadable(const std::string& file) {
    auto refuse = [&] { return platform::fail(platform::formatMessage(platform::messages::OpenError, file)); };
    struct stat st {};
    if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse();
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse();
    ::close(fd);
    return true;
}

}  // namespace quarvel_cli
