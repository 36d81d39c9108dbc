#include "platform/system/FileView.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileView::~FileView() {
    if (mapped_) munmap(const_cast<void*>(data_), size_t(size_));
}

FileView::FileView(FileView&& other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = false;
}

FileView& FileView::operator=(FileView&& other) noexcept {
    if (this != &other) {
        if (mapped_) munmap(const_cast<void*>(data_), size_t(size_));
        data_ = other.data_;
        size_ = other.size_;
        mapped_ = other.mapped_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.mapped_ = false;
    }
    return *this;
}

namespace {
// O_NONBLOCK keeps a FIFO from blocking the open; fstat then refuses it.
int openRegular(const std::string& path, struct stat& st, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + ": not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

Result<FileView> FileView::open(const std::string& path) {
    struct stat st {};
    std::string why;
    const int fd = openRegular(path, st, why);
    if (fd < 0) return fail(why);
    FileView view;
    if (st.st_size > 0) {
        void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            const int e = errno;
            ::close(fd);
            return fail(path + ": " + std::strerror(e));
        }
        view.data_ = p;
        view.size_ = uint64_t(st.st_size);
        view.mapped_ = true;
    }
    ::close(fd);
    return view;
}

Result<std::string> readSmallFile(const std::string& path, uint64_t maxBytes) {
    struct stat st {};
    std::string why;
    const int fd = openRegular(path, st, why);
    if (fd < 0) return fail(why);
    if (uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return fail(path + ": larger than " + std::to_string(maxBytes) + " bytes");
    }
    std::string out(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

}  // namespace platform
