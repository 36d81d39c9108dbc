#include "platform/system/FileStream.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/Exceptions.h"

namespace platform {

namespace {

std::string dirOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links to the file they finally name (which may not exist yet), so
// that a link stays a link and its target is the file replaced. Gives false for a loop.
bool resolveLinks(std::string path, std::string& out) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = path;
            return true;
        }
        std::string link(size_t(PATH_MAX), '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || size_t(n) >= link.size()) return false;
        link.resize(size_t(n));
        path = link.front() == '/' ? link : dirOf(path) + "/" + link;
    }
    return false;
}

unsigned currentUmask() {
    const mode_t old = umask(0);
    umask(old);
    return unsigned(old);
}

void syncFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::string TFileStream::TemporaryPrefix(const std::string& targetName) { return "." + targetName + ".quarvel-"; }

TFileStream::TFileStream(const std::string& fileName, uint16_t mode, WriteOptions options)
    : fileName_(fileName), durability_(options.durability) {
    auto refuse = [&] { throw EFCreateError(formatMessage(messages::CreateError, fileName_)); };
    if (mode != fmCreate || fileName.empty()) refuse();
    if (options.refuseLinks) {
        struct stat st {};
        if (lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw EFCreateError(formatMessage(messages::CreateError, fileName_) +
                                " (a symbolic link stands in its place; nothing was written through it)");
        targetPath_ = fileName;
    } else if (!resolveLinks(fileName, targetPath_)) {
        refuse();
    }

    struct stat st {};
    if (stat(targetPath_.c_str(), &st) == 0) {
        // Read-only means no write bit at all, for every user, root included.
        if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) refuse();
        mode_ = unsigned(st.st_mode & 07777);
        owner_ = int(st.st_uid);
        group_ = int(st.st_gid);
    } else if (errno == ENOENT) {
        mode_ = 0666u & ~currentUmask();
    } else {
        refuse();
    }

    const std::string dir = dirOf(targetPath_);
    const std::string prefix = dir + "/" + TemporaryPrefix(baseOf(targetPath_));
    // The folder stays open until the end, so that a temporary file is removed from wherever its
    // folder went, and a folder made anew at the same path is never written into by mistake.
    dirFd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) refuse();
    // O_EXCL makes the name ours; the suffix only has to make clashes rare. The clock, the
    // process id and a counter are enough, and cheaper than opening a random device on every
    // preview.
    static std::atomic<uint64_t> counter{0};
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t seed =
        (uint64_t(now.tv_sec) * 1000000007ull) ^ (uint64_t(now.tv_nsec) << 20) ^ (uint64_t(getpid()) << 40);
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        uint64_t x = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        x ^= x >> 31;
        char suffix[17];
        snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(x));
        tempPath_ = prefix + suffix;
        tempName_ = baseOf(tempPath_);
        fd_ = ::openat(dirFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        tempPath_.clear();
        ::close(dirFd_);
        dirFd_ = -1;
        refuse();
    }
}

TFileStream::~TFileStream() {
    if (!committed_) discard();
    if (dirFd_ >= 0) ::close(dirFd_);
}

void TFileStream::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlinkat(dirFd_, tempName_.c_str(), 0);
    tempPath_.clear();
}

int64_t TFileStream::Write(const void* buffer, size_t count) {
    buffer_.append(static_cast<const char*>(buffer), count);
    return int64_t(count);
}

void TFileStream::Commit() {
    auto failWrite = [&] {
        discard();
        throw EWriteError(formatMessage(messages::WriteFileError, fileName_));
    };
    if (committed_ || fd_ < 0) failWrite();
    size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failWrite();
        done += size_t(n);
    }
    if (owner_ >= 0 && geteuid() == 0 && fchown(fd_, uid_t(owner_), gid_t(group_)) != 0) failWrite();
    if (fchmod(fd_, mode_t(mode_)) != 0) failWrite();
    if (durability_ == Durability::Flush && fsync(fd_) != 0) failWrite();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) failWrite();
    // A target made read-only since the stream was opened is still refused.
    if (struct stat st {}; stat(targetPath_.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
        discard();
        throw EFCreateError(formatMessage(messages::CreateError, fileName_));
    }
    // The target is named by its path: a folder moved away since the open is not the one asked for.
    if (::renameat(dirFd_, tempName_.c_str(), AT_FDCWD, targetPath_.c_str()) != 0) failWrite();
    tempPath_.clear();
    committed_ = true;
    if (durability_ == Durability::Flush) {
        syncFolder(dirOf(targetPath_));
        // A save the user asked for also clears what a killed save of the same name left.
        SweepStaleTemporaries(targetPath_);
    }
}

void TFileStream::SweepStaleTemporaries(const std::string& targetPath) {
    std::string resolved;
    if (!resolveLinks(targetPath, resolved)) return;
    const std::string dir = dirOf(resolved);
    const std::string prefix = TemporaryPrefix(baseOf(resolved));
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    const time_t now = time(nullptr);
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && now - st.st_mtime > 60)
            ::unlink(path.c_str());
    }
    closedir(d);
}

}  // namespace platform
