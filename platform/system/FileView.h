#pragma once
// A read-only, bounded view of a file on disk: a memory map of a regular file, so that only the
// pages a reader touches are read. Opening never blocks (FIFOs and devices are refused without
// being opened for reading), and the file descriptor is closed before open() returns.
//
// A file that another program truncates while it is mapped (a DLL a build is rewriting, a
// download in progress) makes reads past its new end fault. The view catches that fault: the
// rest of the mapping reads as zeros from then on and the view reports itself changed, so a
// reader throws its result away instead of the program dying.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/system/ByteReader.h"
#include "platform/system/Result.h"

namespace platform {

class FileView {
public:
    FileView() = default;
    ~FileView();
    FileView(FileView&& other) noexcept;
    FileView& operator=(FileView&& other) noexcept;
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // A regular file that can be opened for reading; anything else is an error.
    static Result<FileView> open(const std::string& path);

    uint64_t size() const { return size_; }
    ByteReader reader() const { return ByteReader(data_, size_); }
    // True once a read found the file shorter than when it was mapped; what was read from the
    // view may then be partly zeros.
    bool changed() const;

private:
    void release();

    const void* data_ = nullptr;
    uint64_t size_ = 0;
    bool mapped_ = false;
    int guard_ = -1;  // the view's slot among the guarded mappings, -1 for none
};

// Reads a whole regular file into memory, refusing anything larger than maxBytes.
Result<std::string> readSmallFile(const std::string& path, uint64_t maxBytes);

}  // namespace platform
