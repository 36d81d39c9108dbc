/*
 * Makes outside text harmless to show by walking it one UTF-8 sequence at a time. Utf8Length
 * decides whether a valid sequence starts at a position and how long it is; TerminalText then
 * escapes or copies that unit and moves past it. Neither keeps state between calls.
 */
#include "platform/system/TerminalText.h"

#include <cstdint>

namespace platform {

// i must be below text.size(). A sequence cut off by the end of the text gives 0, as a stray
// continuation byte does.
size_t Utf8Length(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return uint8_t(text[k]); };
    const uint8_t b = byte(i);
    if (b < 0x80) return 1;
    size_t n = 0;
    uint32_t cp = 0;
    if ((b & 0xE0) == 0xC0) {
        n = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        cp = b & 0x07;
    } else
        return 0;
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not valid UTF-8.
    static constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by length: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

std::string TerminalText(const std::string& text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        const size_t n = Utf8Length(text, i);
        // An invalid lead uses up one byte only, so decoding resumes at the next: E2 82 41 becomes
        // \xe2\x82A.
        if (n == 0 || c < 0x20 || c == 0x7F) {
            static constexpr const char* named[0x20] = {
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "\\a",    //
                "\\b",   "\\t",   "\\n",   "\\v",   "\\f",   "\\r",   nullptr, nullptr,  //
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  //
                nullptr, nullptr, nullptr, "\\e",   nullptr, nullptr, nullptr, nullptr};
            if (c < 0x20 && named[c]) {
                out += named[c];
            } else {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            ++i;
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        // Stays 0 for one and four bytes: the ranges tested below lie within what two and three
        // bytes encode, which also makes four hex digits enough.
        uint32_t cp = 0;
        if (n == 2) cp = (uint32_t(c & 0x1F) << 6) | (uint8_t(text[i + 1]) & 0x3F);
        if (n == 3)
            cp = (uint32_t(c & 0x0F) << 12) | (uint32_t(uint8_t(text[i + 1]) & 0x3F) << 6) |
                 (uint8_t(text[i + 2]) & 0x3F);
        // C1 controls steer terminals as ESC does (U+009B is CSI, U+009D starts a title), and
        // the bidirectional controls reorder the rest of the line as it is shown.
        const bool c1 = cp >= 0x80 && cp <= 0x9F;
        const bool bidi = (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
        if (c1 || bidi) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 15];
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out;
}

}  // namespace platform
