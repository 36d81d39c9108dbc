#include "platform/shell/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// A window of at most a block is served from the aligned block(s) around it, read once; up to
// kMaxBlocks of them are kept (at most 128 KiB), later windows are read on their own.
constexpr uint64_t kBlock = 4096;
constexpr size_t kMaxBlocks = 16;

// False where the file ended before `length` bytes: it was cut since it was opened.
bool readAll(int fd, uint8_t* to, size_t length, uint64_t offset) {
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, to + got, length - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

bool isFile(const std::string& path, uint64_t dev, uint64_t ino) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && uint64_t(st.st_dev) == dev && uint64_t(st.st_ino) == ino;
}
}  // namespace

ByteSource ByteSource::mapped(const ByteReader& file, const FileView* view) {
    ByteSource s;
    s.mapped_ = file;
    s.view_ = view;
    s.size_ = file.size();
    return s;
}

Result<ByteSource> ByteSource::open(const std::string& path, uint64_t readBudget) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(path + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(path + ": not a regular file");
    }
    ByteSource s;
    s.fd_ = fd;
    s.size_ = uint64_t(st.st_size);
    s.dev_ = uint64_t(st.st_dev);
    s.ino_ = uint64_t(st.st_ino);
    s.path_ = path;
    s.budget_ = readBudget;
    return s;
}

ByteSource::ByteSource(ByteSource&& other) noexcept
    : mapped_(other.mapped_),
      view_(other.view_),
      fd_(other.fd_),
      size_(other.size_),
      dev_(other.dev_),
      ino_(other.ino_),
      path_(std::move(other.path_)),
      budget_(other.budget_),
      read_(other.read_),
      mappedLate_(other.mappedLate_),
      mapFailed_(other.mapFailed_),
      shrank_(other.shrank_),
      ownView_(std::move(other.ownView_)),
      buffers_(std::move(other.buffers_)),
      blocks_(std::move(other.blocks_)) {
    other.fd_ = -1;
}

ByteSource::~ByteSource() {
    if (fd_ >= 0) ::close(fd_);
}

// The file the descriptor holds, mapped: through its /proc link, which leads to that file even
// where the name now leads elsewhere; without /proc, by its name where that still leads to it.
bool ByteSource::mapNow() const {
    if (mappedLate_) return true;
    if (mapFailed_) return false;
    auto view = FileView::open("/proc/self/fd/" + std::to_string(fd_));
    if (!view && isFile(path_, dev_, ino_)) {
        view = FileView::open(path_);
        if (view && !isFile(path_, dev_, ino_)) view = fail(path_ + " was replaced while it was read");
    }
    if (!view) {
        mapFailed_ = true;
        return false;
    }
    ownView_ = std::move(view).value();
    mapped_ = ownView_.reader();
    // A map shorter than the file was when opened: it was cut meanwhile.
    if (mapped_.size() < size_) shrank_ = true;
    mappedLate_ = true;
    return true;
}

Result<ByteReader> ByteSource::window(uint64_t offset, uint64_t length) const {
    if (offset > size_ || length > size_ - offset)
        return fail("read of " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                    " runs past the end of the file (" + std::to_string(size_) + ")");
    if (fd_ < 0 || mappedLate_) return mapped_.slice(offset, length);
    auto cut = [&] {
        shrank_ = true;
        return fail("read of " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                    " found the file shorter than it was");
    };
    if (length <= kBlock) {
        for (const Block& b : blocks_)
            if (offset >= b.offset && offset + length <= b.offset + b.bytes.size())
                return ByteReader(b.bytes.data() + (offset - b.offset), size_t(length), offset);
        const uint64_t start = offset & ~(kBlock - 1);
        const uint64_t end = std::min(size_, (offset + length + kBlock - 1) & ~(kBlock - 1));
        if (blocks_.size() < kMaxBlocks && end - start <= budget_ - read_) {
            read_ += end - start;
            Block& b = blocks_.emplace_back(Block{start, std::vector<uint8_t>(size_t(end - start))});
            if (readAll(fd_, b.bytes.data(), b.bytes.size(), start))
                return ByteReader(b.bytes.data() + (offset - start), size_t(length), offset);
            // The file ended early, so it was cut: the window alone decides.
            blocks_.pop_back();
            shrank_ = true;
        }
    }
    if (length > budget_ - read_) {
        if (!mapNow()) return fail("the file could not be mapped for a read of " + std::to_string(length) + " bytes");
        return mapped_.slice(offset, length);
    }
    read_ += length;
    std::vector<uint8_t>& buffer = buffers_.emplace_back(size_t(length));
    if (!readAll(fd_, buffer.data(), buffer.size(), offset)) {
        buffers_.pop_back();
        return cut();
    }
    return ByteReader(buffer.data(), buffer.size(), offset);
}

}  // namespace platform
