#pragma once
// Every Windows executable, PE or NE, starts with an MS-DOS header whose field e_lfanew (at
// 0x3C) gives the offset of the new-style header.
#include <cstdint>

#include "platform/system/ByteSource.h"
#include "platform/system/Result.h"

namespace platform {

inline Result<uint32_t> newHeaderOffset(const ByteSource& file) {
    const ByteReader dos = QZ_TRY(file.window(0, 0x40));
    if (QZ_TRY(dos.u16le(0)) != 0x5A4D) return fail("no MZ header");
    return QZ_TRY(dos.u32le(0x3C));
}

}  // namespace platform
