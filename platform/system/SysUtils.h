#pragma once
// Run-time helpers: integer conversion, and the system and temporary directory queries.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/system/Result.h"

namespace platform {

// Converts a text to a 32-bit signed integer: leading blanks, then an optional sign and decimal
// digits, or (without a sign) "$", "x", "X", "0x" or "0X" and at most eight hexadecimal digits
// taken as 32 bits; nothing may follow. Raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(const std::string& text);
// The same conversion without an exception.
bool TryStrToInt(const std::string& text, int32_t& value);

// Both queries write the folder's path into the buffer and return its length without the
// terminating null; 0 on failure; the size needed (null included) when it does not fit.
//
// The system directory is the folder of the stock icon library, found relative to the program:
// where the install rules put it (DATADIR/quarvel/system, reached from BINDIR), else
// <exe dir>/../system or <exe dir>/../../system (build tree).
uint32_t GetSystemDirectoryA(char* buffer, uint32_t size);
// The temporary directory: a folder only this user can write: $XDG_RUNTIME_DIR when it is a
// private folder of ours, else <$TMPDIR or /tmp>/quarvel-<uid>, created with mode 0700. The
// path ends in '/'.
uint32_t GetTempPathA(uint32_t size, char* buffer);

// Lets tests point the system directory query elsewhere (an empty path makes it fail).
void OverrideSystemDirectory(const std::string* path);

// Checks that a folder is private to this user: a real directory (not a link), owned by us,
// writable by nobody else. The error says what is wrong.
Result<bool> CheckPrivateFolder(const std::string& folder);

}  // namespace platform
