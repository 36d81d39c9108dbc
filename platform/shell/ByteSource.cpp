#include "platform/shell/ByteSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// Positioned reads serve headers and directories; a larger window is refused rather than read.
constexpr uint64_t kMaxReadWindow = 1u << 20;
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
    : mapped_(other.mapped_), view_(other.view_), fd_(other.fd_), size_(other.size_), buffers_(std::move(other.buffers_)) {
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
    std::vector<uint8_t>& buffer = buffers_.emplace_back(size_t(length));
    size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::pread(fd_, buffer.data() + got, buffer.size() - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("read of " + std::to_string(length) + " bytes at offset " + std::to_string(offset) + " failed");
        got += size_t(n);
    }
    return ByteReader(buffer.data(), buffer.size(), offset);
}

}  // namespace platform
