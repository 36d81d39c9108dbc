// The final table and the indices: at most 256 colours are the table exactly; above, each entry
// becomes its cluster's mean colour, rounded, black stays the fixed first entry, and every
// colour takes its nearest entry. Then every pixel is written from its colour's entry.
#include "platform/graphics/QuantizerStages.h"

namespace platform::quantizer {

// At most 256 distinct colours: the table is exactly those colours, in ascending order.
void exactTable(Workspace& ws, ColourTable& table) {
    const size_t distinct = ws.samples.size();
    for (size_t d = 0; d < distinct; ++d) {
        table.entries[d] = ws.samples[d].colour;
        ws.entryOf[d] = uint8_t(d);
    }
    table.used = int(distinct);
}

// The table from the clusters that the cuts and the refinement left: `count` colours (black,
// when it is the fixed entry, left out) in ws.assigned, `total` entries; `searched`, `search`
// and `bounded` as the refinement left them.
void roundedTable(Workspace& ws, const Working& toWorking, size_t count, int fixed, int total, const Point* searched,
                  NearestSearch& search, bool bounded, ColourTable& table) {
    // Each entry becomes its cluster's mean colour, rounded; duplicates are dropped and the
    // table is kept in ascending colour order.
    std::array<std::array<double, 4>, tableSize> sums{};
    std::array<uint32_t, tableSize> members{}, member{};  // how many colours, and one of them
    for (size_t s = 0; s < count; ++s) {
        const Sample& sample = ws.samples[s + size_t(fixed)];
        const uint16_t a = ws.assigned[s];
        auto& m = sums[a];
        const double w = sample.weight;
        m[0] += w;
        for (int k = 0; k < 3; ++k) m[size_t(k) + 1] += w * channelOf(sample.colour, k);
        ++members[a];
        member[a] = uint32_t(s + size_t(fixed));
    }
    // Each kept cluster's colour above its number, in ascending order (stable, so equal
    // colours keep their clusters' order).
    std::array<uint32_t, tableSize> keyed, spareKeys;
    int kept = 0;
    for (int i = 0; i < total; ++i) {
        const auto& m = sums[size_t(i)];
        if (i < fixed) {
            keyed[size_t(kept++)] = uint32_t(i);
            continue;
        }
        if (m[0] <= 0) continue;
        // Rounded half away from zero, as std::lround does (the means are never negative).
        auto q = [&](double v) {
            const double mean = v / m[0];
            uint32_t r = uint32_t(mean);
            r += mean - double(r) >= 0.5;
            return std::min(r, 255u);
        };
        keyed[size_t(kept++)] = (q(m[1]) | q(m[2]) << 8 | q(m[3]) << 16) << 8 | uint32_t(i);
    }
    sortColourBytes(keyed.data(), spareKeys.data(), size_t(kept), 8);
    // A cluster of one colour became exactly that colour, whose point is known.
    std::array<uint16_t, tableSize> entryOfCluster{};
    std::array<uint16_t, tableSize> renamed;
    renamed.fill(NearestSearch::noEntry);  // an empty cluster's entry is dropped
    std::array<Point, tableSize> entries;
    int used = 0;
    for (int j = 0; j < kept; ++j) {
        const uint32_t colour = keyed[size_t(j)] >> 8;
        const int i = int(keyed[size_t(j)] & 255);
        if (used == 0 || colour != table.entries[size_t(used - 1)]) {
            table.entries[size_t(used)] = colour;
            entries[size_t(used)] = i < fixed                 ? ws.points[0]
                                    : members[size_t(i)] == 1 ? ws.points[member[size_t(i)]]
                                                              : toWorking(colour);
            ++used;
        }
        entryOfCluster[size_t(i)] = renamed[size_t(i)] = uint16_t(used - 1);
    }
    table.used = used;

    // Every colour takes its nearest entry, starting from the one its cluster became. The
    // bounds of the last Lloyd round still hold once loosened by how far each cluster's
    // entry lies from where that round searched it (an empty cluster's entry is gone, which
    // only makes the lower bounds safer, so it counts as not moved). The tree of the last
    // round is kept, its entries renamed.
    std::array<float, tableSize> moved{};
    if (bounded)
        for (int i = 0; i < total; ++i)
            if (renamed[size_t(i)] != NearestSearch::noEntry)
                moved[size_t(i)] = roundUp(std::sqrt(distance2(searched[size_t(i)], entries[renamed[size_t(i)]])));
    if (bounded) loosenBounds(ws, count, moved.data(), total);
    for (size_t s = 0; s < count; ++s) ws.assigned[s] = entryOfCluster[ws.assigned[s]];
    if (bounded)
        search.renumber(renamed.data(), entries.data(), total);
    else
        search.build(entries.data(), used);
    assignNearest(ws, ws.points.data() + fixed, count, search, used, bounded);
    // Black is its own entry, the first.
    uint8_t* entryOf = ws.entryOf.data();
    const uint16_t* assigned = ws.assigned.data();
    if (fixed) entryOf[0] = 0;
    for (size_t s = 0; s < count; ++s) entryOf[s + size_t(fixed)] = uint8_t(assigned[s]);
}

// Every pixel of a small picture from its colour's place in the order.
void writeSmall(Workspace& ws, uint8_t* out, size_t n) {
    std::array<uint8_t, smallPicture> entryOfFound;
    const size_t found = ws.samples.size();
    for (size_t f = 0; f < found; ++f) entryOfFound[f] = ws.entryOf[ws.rankOf[f]];
    const uint16_t* foundOf = ws.foundOf.data();
    for (size_t i = 0; i < n; ++i) out[i] = entryOfFound[foundOf[i]];
}

// Every pixel from its colour's run.
void writeFromRuns(Workspace& ws, uint8_t* out, size_t n) {
    const uint64_t* keys = ws.keys.data();
    const uint8_t* entryOf = ws.entryOf.data();
    size_t d = 0;
    uint64_t current = keys[0] >> colourShift;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t colour = keys[i] >> colourShift;
        if (colour != current) {
            current = colour;
            ++d;
        }
        out[keys[i] & positionMask] = entryOf[d];
    }
}

}  // namespace platform::quantizer
