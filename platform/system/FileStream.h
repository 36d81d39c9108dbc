#pragma once
// File streams. Create mode never destroys what the target held: the bytes collect in memory,
// and Commit() writes them to a new file beside the target, flushes it and renames it over the
// target. A stream released without Commit() leaves the target and its folder as they were.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr uint16_t fmCreate = 0xFFFF;

enum class Durability {
    Flush,    // fsync the new file and its folder before and after the rename (saved files)
    Relaxed,  // rename only: still all-or-nothing for other processes and a killed writer
};

// A stream of bytes written front to back.
class TStream {
public:
    virtual ~TStream() = default;
    // Appends the bytes at the stream's position and returns the count written.
    virtual int64_t Write(const void* buffer, size_t count) = 0;
};

// A stream into memory.
class TMemoryStream final : public TStream {
public:
    int64_t Write(const void* buffer, size_t count) override {
        data_.append(static_cast<const char*>(buffer), count);
        return int64_t(count);
    }
    const std::string& Data() const { return data_; }
    void Clear() { data_.clear(); }

private:
    std::string data_;
};

// How a file is replaced. The defaults suit a file the user chose; the preview's scratch file
// skips the flushes and refuses a link planted at its name.
struct WriteOptions {
    Durability durability = Durability::Flush;
    bool refuseLinks = false;  // a symbolic link at the name is an error, not followed
};

class TFileStream final : public TStream {
public:
    // Raises EFCreateError "Cannot create file %s" when the target cannot be written: its folder
    // is missing or cannot be written, it is a directory, or it exists read-only (no write
    // permission bit, whoever we are).
    TFileStream(const std::string& fileName, uint16_t mode, WriteOptions options = {});
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Appends at the end and returns the count taken.
    int64_t Write(const void* buffer, size_t count) override;
    int64_t Size() const { return int64_t(buffer_.size()); }
    const std::string& FileName() const { return fileName_; }

    // Replaces the target with the bytes written. Raises EWriteError "Cannot write file %s" when
    // the new file cannot be written in full (disk full, size limit, I/O error); the target then
    // keeps its old content and no temporary file is left.
    void Commit();

    // The prefix of the temporary files beside a target, "." + name + ".quarvel-"; a save killed
    // half-way can leave one, and sweepStaleTemporaries removes those older than a minute.
    static std::string TemporaryPrefix(const std::string& targetName);
    static void SweepStaleTemporaries(const std::string& targetPath);

private:
    void discard();

    std::string fileName_;    // as given, for messages
    std::string targetPath_;  // the file actually replaced (a symbolic link is followed)
    std::string tempPath_;
    std::string tempName_;    // tempPath_'s last part, reached through dirFd_
    int dirFd_ = -1;          // the folder the temporary file was made in, even if it moves
    int fd_ = -1;
    unsigned mode_ = 0;       // permission bits the new file gets
    int owner_ = -1, group_ = -1;  // an existing target's owner, kept where we may
    Durability durability_;
    std::string buffer_;
    bool committed_ = false;
};

}  // namespace platform
