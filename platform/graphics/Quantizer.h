#pragma once
// The 256-colour reduction behind the 8-bit conversion of an icon's colour image.
//
// - An image of at most 256 distinct colours is kept exactly: the table holds exactly its
//   colours and every pixel indexes its own colour.
// - Pure black (the colour under every transparent pixel) always maps to an exact black entry
//   when the image contains it.
// - Above 256 colours: an exact histogram of the distinct colours, split by variance, refined
//   by weighted k-means; deterministic (the same input gives the same bytes).
#include <array>
#include <cstdint>
#include <span>

namespace platform {

struct ColourTable {
    std::array<uint32_t, 256> entries{};  // 0x00BBGGRR; unused entries are 0 (black)
    int used = 0;                         // how many entries the image uses
};

// Reduces width x height pixels (0x00BBGGRR, row-major) to at most 256 colours. `indices`
// receives one table index per pixel, in the same order as `pixels`.
// Requires pixels.size() == indices.size() == width * height.
void reduceTo256Colours(std::span<const uint32_t> pixels, int width, int height, ColourTable& table,
                        std::span<uint8_t> indices);

}  // namespace platform
