#pragma once
// Text helpers of the command line: index arguments, names as JSON strings and as terminal text.
#include <cstdint>
#include <optional>
#include <string>

namespace quarvel_cli {

// A decimal integer with an optional minus sign and nothing else. Values beyond the 64-bit
// range are clamped to it: any of them is out of range for an index anyway.
std::optional<int64_t> ParseIndex(const std::string& text);

// The text as a JSON string literal, quotes included: quote, backslash and control characters
// escaped; bytes that are not valid UTF-8 become U+FFFD so the output is always valid JSON.
std::string JsonString(const std::string& text);

// The text as the command line shows it on a terminal, in every message and plain listing: a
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

// The base name of a path without its last extension ("/x/SHELL32.dll" -> "SHELL32";
// ".hidden" stays ".hidden").
std::string StemOf(const std::string& path);

}  // namespace quarvel_cli
