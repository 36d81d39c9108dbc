#include "cli/Preview.h"

#include "platform/formats/IconSources.h"
#include "platform/shell/Shell.h"
#include "platform/system/Exceptions.h"

namespace quarvel_cli {

platform::Result<PreviewPicture> PreviewIcon(const std::string& file, int32_t index) {
    auto opened = platform::IconFile::open(file);
    if (!opened.ok() || !(*opened)->source())
        return platform::fail("no icon could be extracted at index " + std::to_string(index) + " of " + file);
    return qzIcon::PreviewIcon(*(*opened)->source(), index, file);
}

platform::Result<int32_t> CheckIndex(const std::string& file, int64_t index) {
    const int32_t count = platform::ExtractIconCount(file);
    if (count <= 0) return platform::fail(file + " holds no icons");
    if (index < 0 || index >= count)
        return platform::fail("index " + std::to_string(index) + " is outside 0 \u2026 " + std::to_string(count - 1) +
                              " of " + file);
    return count;
}

}  // namespace quarvel_cli
