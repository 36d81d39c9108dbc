#include "cli/SaveAll.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "cli/Preview.h"
#include "cli/Text.h"
#include "iconkit/IconOutput.h"
#include "platform/shell/IconSources.h"
#include "platform/system/Exceptions.h"

namespace quarvel_cli {

namespace {

// Makes the saved files and their names durable in one call: syncfs writes back the
// filesystem's dirty data, then the folder is synced for the renames. Measured here against
// an fdatasync per file at the end (with or without starting all the write-backs first), it
// was 3 to 10 times faster for 500 and 2000 files, even on a busy disk where it also waits
// for other programs' data; a flush per file in the save costs two fsyncs per icon.
bool FlushFiles(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = syncfs(fd) == 0 && fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::string SaveAllFileName(const std::string& file, int32_t index) {
    return StemOf(file) + "-" + std::to_string(index) + ".ico";
}

platform::Result<SaveAllReport> SaveAllIcons(const std::string& file, const std::string& dir,
                                             const SaveAllOptions& options) {
    SaveAllReport report;
    // The file is opened, mapped and walked once for the whole batch; only regular files open.
    auto opened = file.empty() ? platform::Result<std::unique_ptr<platform::IconFile>>(platform::fail("no file"))
                               : platform::IconFile::open(file);
    if (!opened.ok()) return platform::fail(platform::formatMessage(platform::messages::OpenError, file));
    report.count = int32_t(std::min<uint32_t>((*opened)->groupCount(), uint32_t(INT32_MAX)));
    if (report.count <= 0) return platform::fail(file + " holds no icons");
    const platform::IconSource& source = *(*opened)->source();

    std::string folder = dir;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec))
        return platform::fail(platform::formatMessage("Cannot create folder %s", folder));

    const qzIcon::MaskedIconOutput output;
    // What killed saves left in the folder is cleared once for the batch, not after every file.
    platform::TFileStream::SweepFolder(folder);
    const platform::WriteOptions writeOptions{options.durability, false, false};
    for (int32_t i = 0; i < report.count; ++i) {
        try {
            // A file that already holds these bytes (a run repeated) is left as it is.
            auto saved = output.Save(source, uint32_t(i), file, folder + "/" + SaveAllFileName(file, i), writeOptions,
                                     true);
            if (saved.ok()) {
                ++report.saved;
            } else {
                ++report.failed;
                if (options.error) options.error(saved.error().what);
            }
        } catch (const platform::Exception& e) {
            ++report.failed;
            report.stopped = true;
            if (options.error) options.error(e.Message());
            break;
        }
        if (options.progress) options.progress(i + 1, report.count);
    }

    if (report.saved > 0 && options.syncAtEnd && options.durability == platform::Durability::Relaxed &&
        !FlushFiles(folder))
        return platform::fail("Cannot flush the files saved in " + folder + " to disk");
    return report;
}

}  // namespace quarvel_cli
