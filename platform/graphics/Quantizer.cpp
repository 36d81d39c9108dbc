#include "platform/graphics/Quantizer.h"

// How the reduction works:
//  1. An exact histogram: the pixels are radix-sorted by colour (each key carries its pixel's
//     position), so equal colours form runs and every pixel can be written back from its run;
//     a small picture's colours are found through a hash table and only they are sorted.
//  2. At most 256 distinct colours: the table is exactly those colours, in ascending order.
//  3. Otherwise black, when present, becomes a fixed entry, and the other distinct colours,
//     weighted by their pixel counts, are cut top-down: the box whose best cut removes the most
//     squared error is cut next, at the best place across its widest RGB channel.
//  4. Weighted Lloyd iterations (k-means over the distinct colours) move each entry to the mean
//     of the colours nearest to it; each entry becomes its cluster's mean colour, rounded, and
//     every colour takes its nearest entry.
// The error is measured in RGB and in CIELAB together (see Point): RGB alone gives the best
// PSNR but a worse CIEDE2000; CIELAB alone does the opposite. There is no dithering: on the
// Adwaita icons Floyd-Steinberg over the same table lost 0.9 dB and helped no picture.
// Nothing depends on addresses or hashing and every sort has a total order, so the same input
// always gives the same bytes.
//
// Each stage has a file of its own (listed in QuantizerStages.h); this one runs them in order.

#include "platform/graphics/QuantizerStages.h"

namespace platform {

using namespace quantizer;

void reduceTo256Colours(std::span<const uint32_t> pixels, int, int, ColourTable& table, std::span<uint8_t> indices) {
    table = ColourTable{};
    const size_t n = std::min(pixels.size(), indices.size());
    if (n == 0) return;

    thread_local Workspace ws;
    const bool small = n <= smallPicture;
    ws.samples.clear();
    if (small)
        histogramOfSmall(pixels.first(n), ws);
    else
        histogramFromRuns(pixels.first(n), ws);
    const size_t distinct = ws.samples.size();
    ws.entryOf.resize(distinct);

    if (distinct <= size_t(tableSize)) {
        exactTable(ws, table);
    } else {
        static const Working toWorking;
        // Black sorts first; when present it is a fixed entry that never moves.
        const int fixed = ws.samples[0].colour == 0 ? 1 : 0;
        ws.points.resize(distinct);
        toWorking.convert(ws.samples.data(), distinct, ws.points.data());
        std::array<Point, tableSize> centroids{};
        if (fixed) centroids[0] = ws.points[0];
        const size_t count = distinct - size_t(fixed);
        std::array<Point, tableSize> searched{};
        bool bounded = false;
        thread_local NearestSearch search;
        const int total = cutIntoBoxes(ws, ws.samples.data() + fixed, ws.points.data() + fixed, count, fixed,
                                       tableSize - fixed, centroids.data());
        refine(ws, ws.points.data() + fixed, count, fixed, total, centroids.data(), searched.data(), search, bounded);
        roundedTable(ws, toWorking, count, fixed, total, searched.data(), search, bounded, table);
    }

    uint8_t* out = indices.data();
    if (small)
        writeSmall(ws, out, n);
    else
        writeFromRuns(ws, out, n);
    ws.release();
}

}  // namespace platform
