#pragma once
// The platform's exception classes and their message texts. Every failure travels as one of
// these; the application object shows the message.
#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message, int systemError = 0)
        : std::runtime_error(message), systemError_(systemError) {}
    std::string Message() const { return what(); }
    // The errno value behind the failure where a system call failed, else 0. The message stays
    // the platform's own text; the command line adds the system's reason after it.
    int SystemError() const { return systemError_; }

private:
    int systemError_ = 0;
};

// Replaces the first %s of a message template by an argument.
std::string formatMessage(const std::string& pattern, const std::string& argument);

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};
class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};
// The graphics unit's own error: the icon reader raises it with "Icon image is not valid".
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
// A save that may not replace what it finds met a file at its name (one that appeared there
// after the caller looked): the file is kept as it is.
class EFileExists : public EFCreateError {
public:
    using EFCreateError::EFCreateError;
};

namespace messages {
inline constexpr const char* CreateError = "Cannot create file %s";
inline constexpr const char* OpenError = "Cannot open file %s";
inline constexpr const char* WriteFileError = "Cannot write file %s";
inline constexpr const char* ReadError = "Stream read error";
inline constexpr const char* InvalidIcon = "Icon image is not valid";
inline constexpr const char* InvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* ScrollBarRange = "Scrollbar property out of range";
inline constexpr const char* OutOfResources = "Out of system resources";
inline constexpr const char* NoCanvasHandle = "Canvas does not allow drawing";
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";
}  // namespace messages

}  // namespace platform
