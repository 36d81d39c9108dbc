#include "cli/Errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

std::string WithReason(const std::string& message, int error) {
    if (error == 0) return message;
    char buffer[256];
    // The GNU strerror_r, thread-safe; it may return a static text instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return message + ": " + text;
}

std::string MessageOf(const platform::Exception& e) { return WithReason(e.Message(), e.SystemError()); }

platform::Result<bool> CheckReadable(const std::string& file) {
    auto refuse = [&](int error) {
        return platform::fail(WithReason(platform::formatMessage(platform::messages::OpenError, file), error));
    };
    if (file.empty()) return refuse(ENOENT);
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return refuse(errno);
    if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
    if (!S_ISREG(st.st_mode))
        return platform::fail(platform::formatMessage(platform::messages::OpenError, file) + ": not a regular file");
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse(errno);
    ::close(fd);
    return true;
}

}  // namespace cli
