// The refinement: weighted Lloyd iterations (k-means over the distinct colours) move each entry
// to the mean of the colours nearest to it, with bounds on each colour's distances that spare
// most of the searches between rounds.
#include "platform/graphics/QuantizerStages.h"

namespace platform::quantizer {

// Gives every colour its nearest entry of `search`, starting from the entry in ws.assigned.
// ws.upper and ws.lower bound each colour's distance (plain, not squared) to its entry and to
// every other entry; with `bounded` they are valid on the way in, and they always are on the way
// out. While upper < lower the entry is still the nearest and there is nothing to search
// (Hamerly's bounds for k-means). Otherwise, a colour closer to its entry than half that entry's
// distance to any other entry keeps it too (used on large images); only the rest are searched.
// On the Adwaita icons the first test settles most colours between rounds; on noise, whose
// clusters move far, few. Returns whether any entry changed.
bool assignNearest(Workspace& ws, const Point* points, size_t count, const NearestSearch& search, int entries,
                   bool bounded) {
    // The gaps cost a search per entry, so they pay only with many colours per entry: on 32 x 32
    // pictures (at most 4 per entry) they cost more than they saved.
    const bool gaps = count > 4 * size_t(entries);
    std::array<float, tableSize> halfGap{};
    if (gaps)
        for (int i = 0; i < entries; ++i) halfGap[size_t(i)] = roundDown(0.5f * std::sqrt(search.nearestOther2(i)));
    bool changed = false;
    for (size_t s = 0; s < count; ++s) {
        if (bounded && ws.upper[s] < ws.lower[s]) continue;
        const int entry = ws.assigned[s];
        const float entryDistance2 = distance2(points[s], search.entry(entry));
        // Without bounds or gaps there is nothing to test the distance against: the search
        // starts from it.
        if (bounded || gaps) {
            const float upper = roundUp(std::sqrt(entryDistance2));
            ws.upper[s] = upper;
            if (bounded && upper < ws.lower[s]) continue;
            if (upper < halfGap[size_t(entry)]) {
                ws.lower[s] = roundDown(2 * halfGap[size_t(entry)] - upper);
                continue;
            }
        }
        const NearestSearch::Found found = search.nearest(points[s], entry, entryDistance2);
        changed |= found.entry != entry;
        ws.assigned[s] = uint16_t(found.entry);
        ws.upper[s] = roundUp(std::sqrt(found.distance2));
        ws.lower[s] = roundDown(std::sqrt(found.other2));
    }
    return changed;
}

// After the entries moved, entry j by at most moved[j], the bounds of every colour (whose entry
// is in ws.assigned) still hold once loosened by those distances.
void loosenBounds(Workspace& ws, size_t count, const float* moved, int entries) {
    int farthest = 0;
    float runnerUp = 0;
    for (int i = 1; i < entries; ++i) {
        if (moved[i] > moved[farthest]) {
            runnerUp = moved[farthest];
            farthest = i;
        } else {
            runnerUp = std::max(runnerUp, moved[i]);
        }
    }
    for (size_t s = 0; s < count; ++s) {
        const int entry = ws.assigned[s];
        ws.upper[s] = roundUp(ws.upper[s] + moved[entry]);
        ws.lower[s] = roundDown(ws.lower[s] - (entry == farthest ? runnerUp : moved[farthest]));
    }
}

// Moves the entries fixed .. total - 1 (each colour's entry in ws.assigned, as the cuts left it)
// to the means of their colours. When Lloyd rounds ran, `searched` receives the entries of the
// last one, which ws.upper and ws.lower refer to, `search` holds them, and `bounded` is set.
void refine(Workspace& ws, const Point* points, size_t count, int fixed, int total, Point* centroids, Point* searched,
            NearestSearch& search, bool& bounded) {
    ws.upper.resize(count);
    ws.lower.resize(count);
    // Weighted Lloyd iterations. After the cuts the first round gains about 0.1 dB on the Adwaita
    // icons and later ones next to nothing, so only two are run, and none above 65536 colours to
    // bound the time on the largest images.
    const int maxIterations = count <= 65536 ? 2 : 0;
    bounded = false;
    std::array<Moments, tableSize> sums{};
    std::array<float, tableSize> moved{};
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        if (bounded) {
            for (int i = 0; i < total; ++i) moved[size_t(i)] = roundUp(std::sqrt(distance2(searched[i], centroids[i])));
            loosenBounds(ws, count, moved.data(), total);
        }
        if (bounded)
            search.move(centroids, total);
        else
            search.build(centroids, total);
        std::copy(centroids, centroids + total, searched);
        const bool changed = assignNearest(ws, points, count, search, total, bounded);
        bounded = true;
        if (!changed) break;
        for (int i = 0; i < total; ++i) sums[size_t(i)] = Moments{};
        for (size_t s = 0; s < count; ++s) sums[ws.assigned[s]].add(ws.moments[s]);
        for (int i = fixed; i < total; ++i)
            if (sums[size_t(i)].weight > 0) centroids[i] = sums[size_t(i)].mean();
    }
}

}  // namespace platform::quantizer
