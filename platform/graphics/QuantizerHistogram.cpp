// The exact histogram: the pixels radix-sorted by colour, so that equal colours form runs and
// every pixel can be written back from its run; a small picture's colours are found through a
// hash table and only they are sorted.
#include "platform/graphics/QuantizerStages.h"

namespace platform::quantizer {
namespace {

// LSD radix sort of the 24 colour bits, the keys made from the pixels on the way in (with the
// counts of all three passes taken in that one read); passes where every key has the same byte
// are skipped.
void sortByColour(std::span<const uint32_t> pixels, std::vector<uint64_t>& keys, std::vector<uint64_t>& spare) {
    const size_t n = keys.size();
    spare.resize(n);
    std::array<std::array<size_t, 256>, 3> counts{};
    uint64_t* k = keys.data();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = pixels[i];
        k[i] = (uint64_t(c & 0x00FFFFFF) << colourShift) | i;
        ++counts[0][c & 255];
        ++counts[1][(c >> 8) & 255];
        ++counts[2][(c >> 16) & 255];
    }
    for (int pass = 0; pass < 3; ++pass) {
        const int shift = colourShift + 8 * pass;
        auto& start = counts[size_t(pass)];
        if (start[(keys[0] >> shift) & 255] == n) continue;
        size_t sum = 0;
        for (size_t& c : start) {
            const size_t here = c;
            c = sum;
            sum += here;
        }
        uint64_t* out = spare.data();
        for (uint64_t key : keys) out[start[(key >> shift) & 255]++] = key;
        keys.swap(spare);
    }
}

}  // namespace

// The distinct colours of a small picture and their pixel counts, in ascending colour order, in
// ws.samples; ws.foundOf numbers each pixel's colour in the order it was first met, and
// ws.rankOf gives that number's place in ws.samples. The hash has no seed and the table no
// addresses in it, so every run finds the same.
void histogramOfSmall(std::span<const uint32_t> pixels, Workspace& ws) {
    const size_t n = pixels.size();
    int bits = 4;
    while ((size_t(1) << bits) < 2 * n) ++bits;
    const uint32_t mask = (uint32_t(1) << bits) - 1;
    ws.slots.assign(size_t(mask) + 1, 0u);  // colour + 1, or 0 where empty
    ws.slotFound.resize(size_t(mask) + 1);
    ws.colours.resize(n);
    ws.counts.resize(n);
    uint32_t* slots = ws.slots.data();
    uint16_t* slotFound = ws.slotFound.data();
    uint32_t* colours = ws.colours.data();
    uint32_t* counts = ws.counts.data();
    ws.foundOf.resize(n);
    uint16_t* foundOf = ws.foundOf.data();
    uint32_t found = 0;
    uint32_t last = ~0u, lastFound = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = pixels[i] & 0x00FFFFFF;
        if (c != last) {
            uint32_t h = (c * 0x9E3779B1u) >> (32 - bits);
            while (slots[h] != 0 && slots[h] != c + 1) h = (h + 1) & mask;
            if (slots[h] == 0) {
                slots[h] = c + 1;
                slotFound[h] = uint16_t(found);
                colours[found] = c;
                counts[found] = 0;
                ++found;
            }
            last = c;
            lastFound = slotFound[h];
        }
        ++counts[lastFound];
        foundOf[i] = uint16_t(lastFound);
    }
    // The colours found, sorted: colour above its number.
    ws.keys.resize(found);
    ws.spare.resize(found);
    uint64_t* keys = ws.keys.data();
    for (uint32_t f = 0; f < found; ++f) keys[f] = uint64_t(colours[f]) << 16 | f;
    sortColourBytes(keys, ws.spare.data(), found, 16);
    ws.rankOf.resize(found);
    for (uint32_t r = 0; r < found; ++r) {
        const uint32_t f = uint32_t(keys[r] & 0xFFFF);
        ws.rankOf[f] = uint16_t(r);
        ws.samples.push_back(Sample{colours[f], counts[f]});
    }
}

// The distinct colours of a larger picture and their pixel counts, in ascending colour order, in
// ws.samples: one per run of equal colours in ws.keys, the pixels sorted by colour.
void histogramFromRuns(std::span<const uint32_t> pixels, Workspace& ws) {
    const size_t n = pixels.size();
    ws.keys.resize(n);
    sortByColour(pixels, ws.keys, ws.spare);
    for (size_t i = 0; i < n;) {
        const uint64_t colour = ws.keys[i] >> colourShift;
        size_t j = i + 1;
        while (j < n && (ws.keys[j] >> colourShift) == colour) ++j;
        ws.samples.push_back(Sample{uint32_t(colour), uint32_t(std::min<size_t>(j - i, UINT32_MAX))});
        i = j;
    }
}

}  // namespace platform::quantizer
