#include "platform/shell/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// Positioned reads serve headers and directories; a larger window is refused rather than read.
constexpr uint64_t kMaxReadWindow = 1u << 20;
// A window of at most a block is served from the aligned block(s) around it, read once; up to
// kMaxBlocks of them are kept (at most 128 KiB), later windows are read on their own.
constexpr uint64_t kBlock = 4096;
constexpr size_t kMaxBlocks = 16;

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
}  // namespace

ByteSource ByteSource::mapped(const ByteReader& file, const FileView* view) {
    ByteSource s;
    s.mapped_ = file;
    s.view_ = view;
    s.size_ = file.size();
    return s;
}

Result<ByteSource> ByteSource::open(const std::string& path) {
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
    return s;
}

ByteSource::ByteSource(ByteSource&& other) noexcept
    : mapped_(other.mapped_),
      view_(other.view_),
      fd_(other.fd_),
      size_(other.size_),
      buffers_(std::move(other.buffers_)),
      blocks_(std::move(other.blocks_)) {
    other.fd_ = -1;
}

ByteSource::~ByteSource() {
    if (fd_ >= 0) ::close(fd_);
}

Result<ByteReader> ByteSource::window(uint64_t offset, uint64_t length) const {
    if (offset > size_ || length > size_ - offset)
        return fail("read of " + std::to_string(length) + " bytes at offset " + std::to_string(offset) +
                    " runs past the end of the file (" + std::to_string(size_) + ")");
    if (fd_ < 0) return mapped_.slice(offset, length);
    if (length > kMaxReadWindow) return fail("read of " + std::to_string(length) + " bytes refused");
    if (length <= kBlock) {
        for (const Block& b : blocks_)
            if (offset >= b.offset && offset + length <= b.offset + b.bytes.size())
                return ByteReader(b.bytes.data() + (offset - b.offset), size_t(length), offset);
        if (blocks_.size() < kMaxBlocks) {
            const uint64_t start = offset & ~(kBlock - 1);
            const uint64_t end = std::min(size_, (offset + length + kBlock - 1) & ~(kBlock - 1));
            Block& b = blocks_.emplace_back(Block{start, std::vector<uint8_t>(size_t(end - start))});
            if (readAll(fd_, b.bytes.data(), b.bytes.size(), start))
                return ByteReader(b.bytes.data() + (offset - start), size_t(length), offset);
            blocks_.pop_back();  // the file ended early: the window alone decides
        }
    }
    std::vector<uint8_t>& buffer = buffers_.emplace_back(size_t(length));
    if (!readAll(fd_, buffer.data(), buffer.size(), offset))
        return fail("read of " + std::to_string(length) + " bytes at offset " + std::to_string(offset) + " failed");
    return ByteReader(buffer.data(), buffer.size(), offset);
}

}  // namespace platform
