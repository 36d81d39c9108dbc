#include "platform/graphics/Quantizer.h"

#include <algorithm>
#include <unordered_map>

namespace platform {

// Placeholder until the variance-split quantizer lands: exact for <= 256 colours, otherwise
// keeps the first 256 distinct colours and maps the rest to the nearest of them.
void reduceTo256Colours(std::span<const uint32_t> pixels, int, int, ColourTable& table, std::span<uint8_t> indices) {
    std::unordered_map<uint32_t, uint8_t> seen;
    table = ColourTable{};
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t c = pixels[i] & 0x00FFFFFF;
        auto it = seen.find(c);
        if (it != seen.end()) {
            indices[i] = it->second;
            continue;
        }
        if (table.used < 256) {
            table.entries[size_t(table.used)] = c;
            seen.emplace(c, uint8_t(table.used));
            indices[i] = uint8_t(table.used++);
            continue;
        }
        int best = 0;
        long bestD = -1;
        for (int k = 0; k < 256; ++k) {
            const uint32_t e = table.entries[size_t(k)];
            const long dr = long(c & 255) - long(e & 255), dg = long((c >> 8) & 255) - long((e >> 8) & 255),
                       db = long((c >> 16) & 255) - long((e >> 16) & 255);
            const long d = dr * dr + dg * dg + db * db;
            if (bestD < 0 || d < bestD) bestD = d, best = k;
        }
        indices[i] = uint8_t(best);
    }
}

}  // namespace platform
