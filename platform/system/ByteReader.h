#pragma once
// A bounded view over untrusted bytes. Every read names an offset relative to the view and
// fails cleanly when the range leaves it; the bounds arithmetic is done in 64 bits so that
// offset + length cannot wrap.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/system/Result.h"

namespace platform {

// The little-endian fields of bytes already known to lie in range: a table whose whole extent
// was checked once (a slice of it) is read entry by entry without a check per field.
inline uint16_t loadU16le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t loadU32le(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const std::byte> bytes, uint64_t base = 0) : bytes_(bytes), base_(base) {}
    ByteReader(const void* data, size_t size, uint64_t base = 0)
        : bytes_(static_cast<const std::byte*>(data), size), base_(base) {}

    uint64_t size() const { return bytes_.size(); }
    std::span<const std::byte> bytes() const { return bytes_; }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }
    // Offset of this view inside the file it came from, for error messages.
    uint64_t base() const { return base_; }

    bool has(uint64_t offset, uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    Result<uint8_t> u8(uint64_t offset) const {
        if (!has(offset, 1)) return outside(offset, 1);
        return data()[offset];
    }
    Result<uint16_t> u16le(uint64_t offset) const {
        if (!has(offset, 2)) return outside(offset, 2);
        return loadU16le(data() + offset);
    }
    Result<uint32_t> u32le(uint64_t offset) const {
        if (!has(offset, 4)) return outside(offset, 4);
        return loadU32le(data() + offset);
    }
    Result<int32_t> i32le(uint64_t offset) const {
        auto v = u32le(offset);
        if (!v) return v.error();
        return int32_t(*v);
    }
    Result<ByteReader> slice(uint64_t offset, uint64_t length) const {
        if (!has(offset, length)) return outside(offset, length);
        return ByteReader(bytes_.subspan(size_t(offset), size_t(length)), base_ + offset);
    }
    // The rest of the view from offset on (empty at the end).
    Result<ByteReader> from(uint64_t offset) const {
        if (offset > bytes_.size()) return outside(offset, 0);
        return slice(offset, bytes_.size() - offset);
    }

private:
    Error outside(uint64_t offset, uint64_t length) const {
        return fail("read of " + std::to_string(length) + " bytes at offset " + std::to_string(base_ + offset) +
                    " runs past the end of the data (" + std::to_string(base_ + bytes_.size()) + ")");
    }

    std::span<const std::byte> bytes_;
    uint64_t base_ = 0;
};

// Checked arithmetic for sizes computed from file fields.
inline bool checkedMul(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

}  // namespace platform
