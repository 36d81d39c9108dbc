#include "cli/Preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shell/IconSources.h"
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
