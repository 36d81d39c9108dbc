#include "cli/SaveAll.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "cli/Preview.h"
#include "cli/Text.h"
#include "iconkit/qzIcon.h"
#include "platform/shell/Shell.h"
#include "platform/system/Exceptions.h"

namespace quarvel_cli {

std::string SaveAllFileName(const std::string& file, int32_t index) {
    return StemOf(file) + "-" + std::to_string(index) + ".ico";
}

platform::Result<SaveAllReport> SaveAllIcons(const std::string& file, const std::string& dir,
                                             const SaveAllHooks& hooks) {
    if (auto readable = CheckReadable(file); !readable.ok()) return readable.error();
    SaveAllReport report;
    report.count = platform::ExtractIconCount(file);
    if (report.count <= 0) return platform::fail(file + " holds no icons");

    std::string folder = dir;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec))
        return platform::fail(platform::formatMessage("Cannot create folder %s", folder));

    const qzIcon::TqzIcon writer;
    const platform::WriteOptions relaxed{platform::Durability::Relaxed, false};
    for (int32_t i = 0; i < report.count; ++i) {
        auto picture = PreviewIcon(file, i);
        if (!picture.ok()) {
            ++report.failed;
            if (hooks.error) hooks.error(picture.error().what);
        } else {
            try {
                writer.SaveIconFile(picture->masked, folder + "/" + SaveAllFileName(file, i), relaxed);
                ++report.saved;
            } catch (const platform::Exception& e) {
                ++report.failed;
                report.stopped = true;
                if (hooks.error) hooks.error(e.Message());
                break;
            }
        }
        if (hooks.progress) hooks.progress(i + 1, report.count);
    }

    // syncfs writes back the new files' data and the folder's entries in one go.
    if (report.saved > 0) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || syncfs(fd) != 0 || fsync(fd) != 0) {
            if (fd >= 0) ::close(fd);
            return platform::fail("Cannot flush the files saved in " + folder + " to disk");
        }
        ::close(fd);
    }
    return report;
}

}  // namespace quarvel_cli
