#pragma once
// Text that comes from outside (file names, resource names, arguments) on its way to a
// terminal, and the UTF-8 rule the text helpers share.
#include <cstddef>
#include <string>

namespace platform {

// The text as the programs show it on a terminal, in every message and plain listing: a
// name (of a file, a folder, a resource, or an argument echoed back) cannot steer the
// terminal, break or forge a line, or reorder what follows it. The one rule:
//   \\      a backslash
//   \a \b \t \n \v \f \r \e   BEL, BS, TAB, LF, VT, FF, CR, ESC
//   \xHH    any other C0 control and DEL (NUL is \x00, DEL \x7f), and any byte that is not
//           part of valid UTF-8 (a lone 0x9b byte is \x9b)
//   \uHHHH  a C1 control, U+0080 to U+009F (U+009B, CSI in UTF-8, is \u009b), and the
//           bidirectional embeddings, overrides and isolates U+202A to U+202E and U+2066 to
//           U+2069 (U+202E is \u202e)
// with lowercase hexadecimal digits. Every other character of valid UTF-8 (é, 中文, emoji) is
// shown as it is. Since the backslash itself is escaped, the original bytes can always be read
// back: \xHH is one byte, \uHHHH one character encoded in UTF-8.
std::string TerminalText(const std::string& text);

// The length of the valid UTF-8 sequence at text[i], or 0 where none starts there.
size_t Utf8Length(const std::string& text, size_t i);

}  // namespace platform
