#include "cli/BatchWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "cli/Errors.h"
#include "cli/Text.h"
#include "platform/system/Exceptions.h"

namespace cli {

std::vector<std::string> OutputPrefixes(const std::vector<std::string>& files) {
    std::vector<std::string> prefixes;
    std::set<std::string> taken;
    for (const std::string& file : files) {
        std::string prefix = StemOf(file);
        if (taken.count(prefix)) {
            const std::string whole = std::filesystem::path(file).filename().string();
            const std::string base = whole.empty() || whole == "." || whole == ".." ? prefix : whole;
            prefix = base;
            for (int n = 2; taken.count(prefix); ++n) prefix = base + "~" + std::to_string(n);
        }
        taken.insert(prefix);
        prefixes.push_back(prefix);
    }
    return prefixes;
}

std::string IconOutputName(const std::string& prefix, uint32_t index, const std::string& extension) {
    return prefix + "-" + std::to_string(index) + "." + extension;
}

std::string ImageOutputNames::next(int32_t width, int32_t height, int32_t bits) {
    std::string name = std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(bits);
    if (const int n = ++seen_[name]; n > 1) name += "~" + std::to_string(n);
    return prefix_ + name + "." + extension_;
}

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

std::string ChangedWhileRead(const std::string& file) { return file + " changed while it was read"; }

BatchWriter::BatchWriter(std::string folder, BatchWriterOptions options)
    : folder_(std::move(folder)), options_(options) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    const bool flushAtEnd = options_.flushAtEnd && options_.durability == platform::Durability::Relaxed;
    options_.flushAtEnd = flushAtEnd;
    // The folder's leftovers are swept once by prepare(), not after every file. Without --force
    // nothing found at a name is replaced, even a file put there after the look in write() (a
    // second run into the same folder): the new file takes the name only where it is free. The
    // write-back of each file starts as it is saved, so the one flush at the end waits for less
    // (5000 small files: about 30 ms left for it instead of 90).
    writeOptions_ = platform::WriteOptions{.durability = options_.durability,
                                           .sweep = false,
                                           .keepExisting = !options_.force,
                                           .startWriteBack = flushAtEnd};
}

std::optional<platform::Error> BatchWriter::prepare() {
    if (prepared_) return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec || !std::filesystem::is_directory(folder_, ec)) {
        const int reason = ec ? ec.value() : ENOTDIR;
        return platform::fail(WithReason(platform::formatMessage("Cannot create folder %s", folder_), reason));
    }
    platform::TFileStream::SweepFolder(folder_);
    prepared_ = true;
    return std::nullopt;
}

BatchWriter::Outcome BatchWriter::write(const std::string& name, const std::string& bytes,
                                        const platform::IconSource& source) {
    // A file truncated while it was read gives zeros where its bytes were: nothing from it is
    // written.
    if (source.changed()) return Outcome::Changed;
    const std::string path = pathOf(name);
    // A file that already holds these bytes (a run repeated) is left as it is and counts as
    // written; any other file of that name is somebody's, replaced only when forced.
    if (struct stat st{}; lstat(path.c_str(), &st) == 0) {
        if (platform::TFileStream::AlreadyHolds(path, bytes)) {
            wroteAny_ = true;
            return Outcome::Written;
        }
        if (!options_.force) return Outcome::LeftAlone;
    }
    try {
        platform::saveFile(path, bytes, writeOptions_);
    } catch (const platform::EFileExists&) {
        // It appeared after the look above.
        if (!platform::TFileStream::AlreadyHolds(path, bytes)) return Outcome::LeftAlone;
    }
    wroteAny_ = true;
    return Outcome::Written;
}

std::optional<platform::Error> BatchWriter::finish() {
    if (wroteAny_ && options_.flushAtEnd && !FlushFiles(folder_))
        return platform::fail("Cannot flush the files saved in " + folder_ + " to disk");
    return std::nullopt;
}

}  // namespace cli
