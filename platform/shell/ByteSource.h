#pragma once
// The bytes of a file as windows at file offsets: slices of a memory map, or small positioned
// reads. Counting walks only a few headers and directories, where a handful of reads costs less
// than mapping the file and faulting its pages in; extracting maps it.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/system/ByteReader.h"
#include "platform/system/FileView.h"
#include "platform/system/Result.h"

namespace platform {

class ByteSource {
public:
    // Windows are slices of the view (which must outlive the source).
    // With the view it came from, changed() tells whether the file shrank while it was read.
    static ByteSource mapped(const ByteReader& file, const FileView* view = nullptr);
    // A regular file opened for positioned reads; opening never blocks (O_NONBLOCK, and
    // anything but a regular file is refused).
    static Result<ByteSource> open(const std::string& path);

    ByteSource(ByteSource&& other) noexcept;
    ByteSource& operator=(ByteSource&&) = delete;
    ByteSource(const ByteSource&) = delete;
    ~ByteSource();

    uint64_t size() const { return size_; }
    // True once a read of a mapped file met its end moved (the file was truncated meanwhile):
    // what was read may be partly zeros, and should be thrown away.
    bool changed() const { return view_ && view_->changed(); }
    // length bytes at offset, valid as long as the source; an error when the range leaves the
    // file. The reader's base() is offset, so its errors name file offsets.
    Result<ByteReader> window(uint64_t offset, uint64_t length) const;

private:
    ByteSource() = default;

    ByteReader mapped_;
    const FileView* view_ = nullptr;
    int fd_ = -1;
    uint64_t size_ = 0;
    mutable std::deque<std::vector<uint8_t>> buffers_;
    // Whole blocks read for small windows, the first few only, so a walk that reads headers
    // lying close together makes one read for them.
    struct Block {
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
    };
    mutable std::deque<Block> blocks_;
};

}  // namespace platform
