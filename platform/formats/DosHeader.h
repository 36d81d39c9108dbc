#pragma once
// Every Windows executable, PE or NE, starts with an MS-DOS header whose field e_lfanew (at
// 0x3C) gives the offset of the new-style header.
#include <cstdint>

#include "platform/system/ByteSource.h"
#include "platform/system/Result.h"

namespace platform {

inline Result<uint32_t> newHeaderOffset(const ByteSource& file) {
    QZ_TRY_ASSIGN(const ByteReader dos, file.window(0, 0x40));
    QZ_TRY_ASSIGN(const uint16_t magic, dos.u16le(0));
    if (magic != 0x5A4D) return fail("no MZ header");
    return dos.u32le(0x3C);
}

}  // namespace platform
