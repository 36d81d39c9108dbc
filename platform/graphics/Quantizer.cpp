#include "platform/graphics/Quantizer.h"

// How the reduction works:
//  1. An exact histogram: the pixels are radix-sorted by colour (each key carries its pixel's
//     position), so equal colours form runs and every pixel can be written back from its run.
//  2. At most 256 distinct colours: the table is exactly those colours, in ascending order.
//  3. Otherwise black, when present, becomes a fixed entry, and the other colours are split
//     top-down: the box whose best cut removes the most squared error is cut next, each cut
//     being the best one along any of the three channels (the distinct colours weighted by their
//     pixel counts, not a coarse grid).
//  4. Weighted Lloyd iterations (k-means over the distinct colours) move each entry to the mean
//     of the colours nearest to it; then the entries are rounded and every colour takes its
//     nearest entry. The error is plain squared RGB distance.
// Nothing depends on addresses or hashing and every sort has a total order, so the same input
// always gives the same bytes.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform {
namespace {

constexpr int tableSize = 256;
constexpr int colourShift = 40;                       // sort key: colour in bits 40..63
constexpr uint64_t positionMask = (uint64_t(1) << colourShift) - 1;

inline int redOfKey(uint32_t c) { return int(c & 255); }
inline int greenOfKey(uint32_t c) { return int((c >> 8) & 255); }
inline int blueOfKey(uint32_t c) { return int((c >> 16) & 255); }
inline int channelOf(uint32_t c, int axis) { return int((c >> (8 * axis)) & 255); }

// One distinct colour of the image and how many pixels have it.
struct Sample {
    uint32_t colour;
    uint32_t weight;
};

struct Centroid {
    float r, g, b;
};

// A run of samples that will become one table entry, and its best cut.
struct Box {
    uint32_t begin, end;
    double gain;     // squared error removed by the best cut
    int axis;        // channel of the best cut
    uint32_t cut;    // samples [begin, cut) go left once sorted along `axis`
};

// Scratch memory reused between calls on the same thread, so the usual 32 x 32 picture
// allocates nothing once the first one is done. Large images give their memory back.
struct Workspace {
    std::vector<uint64_t> keys, spare;
    std::vector<Sample> samples;       // in colour order, one per run of keys
    std::vector<Sample> work;          // the same, reordered by the cuts
    std::vector<uint8_t> entryOf;      // table entry of each distinct colour
    std::vector<uint16_t> assigned;    // centroid of each sample during the Lloyd iterations
    std::vector<uint64_t> axisKeys;

    void release() {
        constexpr size_t keep = 1 << 16;
        if (keys.capacity() > keep) {
            std::vector<uint64_t>().swap(keys);
            std::vector<uint64_t>().swap(spare);
            std::vector<uint64_t>().swap(axisKeys);
        }
        if (samples.capacity() > keep) {
            std::vector<Sample>().swap(samples);
            std::vector<Sample>().swap(work);
            std::vector<uint8_t>().swap(entryOf);
            std::vector<uint16_t>().swap(assigned);
        }
    }
};

// LSD radix sort of the 24 colour bits; passes where every key has the same byte are skipped.
void sortByColour(std::vector<uint64_t>& keys, std::vector<uint64_t>& spare) {
    const size_t n = keys.size();
    spare.resize(n);
    for (int shift = colourShift; shift < 64; shift += 8) {
        std::array<size_t, 256> counts{};
        for (uint64_t k : keys) ++counts[(k >> shift) & 255];
        if (counts[(keys[0] >> shift) & 255] == n) continue;
        size_t sum = 0;
        for (size_t& c : counts) {
            const size_t here = c;
            c = sum;
            sum += here;
        }
        for (uint64_t k : keys) spare[counts[(k >> shift) & 255]++] = k;
        keys.swap(spare);
    }
}

// Sums of a weighted set of colours; the squared error about the mean is
// sumSquares - |sum|^2 / weight.
struct Moments {
    double weight = 0, r = 0, g = 0, b = 0, squares = 0;
    void add(const Sample& s) {
        const double w = s.weight, cr = redOfKey(s.colour), cg = greenOfKey(s.colour), cb = blueOfKey(s.colour);
        weight += w;
        r += w * cr;
        g += w * cg;
        b += w * cb;
        squares += w * (cr * cr + cg * cg + cb * cb);
    }
    double explained() const { return weight > 0 ? (r * r + g * g + b * b) / weight : 0; }
};

void sortAlong(Sample* first, Sample* last, int axis, std::vector<uint64_t>& scratch) {
    // Key: the channel, then the whole colour (distinct, so the order is total), then the weight.
    const size_t m = size_t(last - first);
    scratch.resize(m);
    for (size_t i = 0; i < m; ++i)
        scratch[i] = (uint64_t(channelOf(first[i].colour, axis)) << 56) | (uint64_t(first[i].colour) << 32) |
                     first[i].weight;
    std::sort(scratch.begin(), scratch.end());
    for (size_t i = 0; i < m; ++i) first[i] = Sample{uint32_t(scratch[i] >> 32) & 0xFFFFFF, uint32_t(scratch[i])};
}

// Finds the cut of `box` that removes the most squared error, trying all three channels.
// Leaves the samples sorted along the best channel.
void findBestCut(Box& box, Sample* samples, std::vector<uint64_t>& scratch) {
    box.gain = 0;
    box.axis = -1;
    box.cut = box.begin;
    if (box.end - box.begin < 2) return;
    Sample* first = samples + box.begin;
    Sample* last = samples + box.end;
    Moments whole;
    for (const Sample* s = first; s != last; ++s) whole.add(*s);
    const double base = whole.explained();
    for (int axis = 0; axis < 3; ++axis) {
        sortAlong(first, last, axis, scratch);
        Moments left;
        for (const Sample* s = first; s + 1 != last; ++s) {
            left.add(*s);
            Moments right;
            right.weight = whole.weight - left.weight;
            right.r = whole.r - left.r;
            right.g = whole.g - left.g;
            right.b = whole.b - left.b;
            const double gain = left.explained() + right.explained() - base;
            if (gain > box.gain) {
                box.gain = gain;
                box.axis = axis;
                box.cut = box.begin + uint32_t(s - first) + 1;
            }
        }
    }
    if (box.axis >= 0 && box.axis != 2) sortAlong(first, last, box.axis, scratch);
}

inline float distance2(const Centroid& c, float r, float g, float b) {
    const float dr = c.r - r, dg = c.g - g, db = c.b - b;
    return dr * dr + dg * dg + db * db;
}

// Nearest-entry search: entries sorted by their projection on the colours' main axis; a search
// walks outwards from the sample's own projection and stops once the projected gap alone
// exceeds the best distance found.
class NearestSearch {
public:
    void build(const Centroid* centroids, int count, const float axis[3]) {
        count_ = count;
        std::copy(axis, axis + 3, axis_);
        for (int i = 0; i < count; ++i) {
            order_[size_t(i)] = uint16_t(i);
            projection_[size_t(i)] = project(centroids[i].r, centroids[i].g, centroids[i].b);
        }
        std::sort(order_.begin(), order_.begin() + count, [&](uint16_t a, uint16_t b) {
            return projection_[a] != projection_[b] ? projection_[a] < projection_[b] : a < b;
        });
        for (int i = 0; i < count; ++i) {
            sorted_[size_t(i)] = centroids[order_[size_t(i)]];
            sortedProjection_[size_t(i)] = projection_[order_[size_t(i)]];
            position_[order_[size_t(i)]] = i;
        }
    }

    // Returns the nearest entry; `hint` is a likely answer (ties go to the lower index).
    int nearest(float r, float g, float b, int hint) const {
        const float p = project(r, g, b);
        int best = hint;
        float bestD = distance2(sorted_[size_t(positionOf(hint))], r, g, b);
        const int start = int(std::lower_bound(sortedProjection_.begin(), sortedProjection_.begin() + count_, p) -
                              sortedProjection_.begin());
        for (int i = start; i < count_; ++i) {
            const float gap = sortedProjection_[size_t(i)] - p;
            if (gap * gap > bestD) break;
            consider(i, r, g, b, best, bestD);
        }
        for (int i = start - 1; i >= 0; --i) {
            const float gap = p - sortedProjection_[size_t(i)];
            if (gap * gap > bestD) break;
            consider(i, r, g, b, best, bestD);
        }
        return best;
    }

private:
    float project(float r, float g, float b) const { return axis_[0] * r + axis_[1] * g + axis_[2] * b; }
    int positionOf(int entry) const { return position_[size_t(entry)]; }
    void consider(int i, float r, float g, float b, int& best, float& bestD) const {
        const float d = distance2(sorted_[size_t(i)], r, g, b);
        const int entry = order_[size_t(i)];
        if (d < bestD || (d == bestD && entry < best)) {
            bestD = d;
            best = entry;
        }
    }

    int count_ = 0;
    float axis_[3] = {1, 0, 0};
    std::array<uint16_t, tableSize> order_{};
    std::array<float, tableSize> projection_{};
    std::array<Centroid, tableSize> sorted_{};
    std::array<float, tableSize> sortedProjection_{};
    std::array<int, tableSize> position_{};
};

// Main axis of the weighted colours (power iteration on the covariance), used only to order
// the search; any fixed axis would give the same answers, just more slowly.
void mainAxis(const Sample* samples, size_t count, float axis[3]) {
    Moments m;
    double rg = 0, rb = 0, gb = 0, rr = 0, gg = 0, bb = 0;
    for (size_t i = 0; i < count; ++i) {
        m.add(samples[i]);
        const double w = samples[i].weight, r = redOfKey(samples[i].colour), g = greenOfKey(samples[i].colour),
                     b = blueOfKey(samples[i].colour);
        rr += w * r * r, gg += w * g * g, bb += w * b * b, rg += w * r * g, rb += w * r * b, gb += w * g * b;
    }
    const double W = m.weight, mr = m.r / W, mg = m.g / W, mb = m.b / W;
    const double c[3][3] = {{rr / W - mr * mr, rg / W - mr * mg, rb / W - mr * mb},
                            {rg / W - mr * mg, gg / W - mg * mg, gb / W - mg * mb},
                            {rb / W - mr * mb, gb / W - mg * mb, bb / W - mb * mb}};
    double v[3] = {0.577, 0.577, 0.577};
    for (int it = 0; it < 16; ++it) {
        double n[3];
        for (int i = 0; i < 3; ++i) n[i] = c[i][0] * v[0] + c[i][1] * v[1] + c[i][2] * v[2];
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(len > 1e-12)) break;
        for (int i = 0; i < 3; ++i) v[i] = n[i] / len;
    }
    for (int i = 0; i < 3; ++i) axis[i] = float(v[i]);
}

// Reduces `count` samples (black excluded when it is a fixed entry) to at most `free` entries
// plus the fixed ones; fills `centroids` (fixed first) and returns how many there are.
int buildPalette(Workspace& ws, Sample* samples, size_t count, int fixed, int free, Centroid* centroids) {
    // Top-down cuts, the box with the biggest gain first (a heap keyed by gain, then by index).
    std::array<Box, tableSize> boxes{};
    int boxCount = 1;
    boxes[0] = Box{0, uint32_t(count), 0, -1, 0};
    findBestCut(boxes[0], samples, ws.axisKeys);
    std::array<uint16_t, tableSize> heap{};
    int heapSize = 0;
    auto before = [&](uint16_t a, uint16_t b) {
        return boxes[a].gain != boxes[b].gain ? boxes[a].gain < boxes[b].gain : a > b;
    };
    auto push = [&](uint16_t id) {
        if (boxes[id].gain <= 0) return;
        heap[size_t(heapSize++)] = id;
        std::push_heap(heap.begin(), heap.begin() + heapSize, before);
    };
    push(0);
    while (boxCount < free && heapSize > 0) {
        std::pop_heap(heap.begin(), heap.begin() + heapSize, before);
        const uint16_t id = heap[size_t(--heapSize)];
        Box& box = boxes[id];
        Box right{box.cut, box.end, 0, -1, 0};
        box.end = box.cut;
        findBestCut(box, samples, ws.axisKeys);
        findBestCut(right, samples, ws.axisKeys);
        boxes[size_t(boxCount)] = right;
        push(id);
        push(uint16_t(boxCount++));
    }

    const int total = fixed + boxCount;
    ws.assigned.resize(count);
    for (int i = 0; i < boxCount; ++i) {
        Moments m;
        for (uint32_t s = boxes[size_t(i)].begin; s < boxes[size_t(i)].end; ++s) {
            m.add(samples[s]);
            ws.assigned[s] = uint16_t(fixed + i);
        }
        centroids[fixed + i] = Centroid{float(m.r / m.weight), float(m.g / m.weight), float(m.b / m.weight)};
    }

    // Weighted Lloyd iterations. Large images get fewer, so the time stays bounded.
    float axis[3];
    mainAxis(samples, count, axis);
    NearestSearch search;
    const int maxIterations = count <= 4096 ? 24 : count <= 65536 ? 8 : 3;
    std::array<Moments, tableSize> sums{};
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        search.build(centroids, total, axis);
        bool changed = false;
        for (int i = 0; i < total; ++i) sums[size_t(i)] = Moments{};
        for (size_t s = 0; s < count; ++s) {
            const float r = float(redOfKey(samples[s].colour)), g = float(greenOfKey(samples[s].colour)),
                        b = float(blueOfKey(samples[s].colour));
            const int near = search.nearest(r, g, b, ws.assigned[s]);
            if (near != ws.assigned[s]) changed = true;
            ws.assigned[s] = uint16_t(near);
            sums[size_t(near)].add(samples[s]);
        }
        if (!changed && iteration > 0) break;
        for (int i = fixed; i < total; ++i) {
            const Moments& m = sums[size_t(i)];
            if (m.weight > 0) centroids[i] = Centroid{float(m.r / m.weight), float(m.g / m.weight), float(m.b / m.weight)};
        }
    }
    return total;
}

}  // namespace

void reduceTo256Colours(std::span<const uint32_t> pixels, int, int, ColourTable& table, std::span<uint8_t> indices) {
    table = ColourTable{};
    const size_t n = std::min(pixels.size(), indices.size());
    if (n == 0) return;

    thread_local Workspace ws;
    ws.keys.resize(n);
    for (size_t i = 0; i < n; ++i) ws.keys[i] = (uint64_t(pixels[i] & 0x00FFFFFF) << colourShift) | i;
    sortByColour(ws.keys, ws.spare);

    ws.samples.clear();
    for (size_t i = 0; i < n;) {
        const uint64_t colour = ws.keys[i] >> colourShift;
        size_t j = i + 1;
        while (j < n && (ws.keys[j] >> colourShift) == colour) ++j;
        ws.samples.push_back(Sample{uint32_t(colour), uint32_t(std::min<size_t>(j - i, UINT32_MAX))});
        i = j;
    }
    const size_t distinct = ws.samples.size();
    ws.entryOf.resize(distinct);

    if (distinct <= size_t(tableSize)) {
        for (size_t d = 0; d < distinct; ++d) {
            table.entries[d] = ws.samples[d].colour;
            ws.entryOf[d] = uint8_t(d);
        }
        table.used = int(distinct);
    } else {
        // Black sorts first; when present it is a fixed entry that never moves.
        const int fixed = ws.samples[0].colour == 0 ? 1 : 0;
        std::array<Centroid, tableSize> centroids{};
        ws.work.assign(ws.samples.begin() + fixed, ws.samples.end());
        Sample* first = ws.work.data();
        const size_t count = ws.work.size();
        const int total = buildPalette(ws, first, count, fixed, tableSize - fixed, centroids.data());

        // Round, drop duplicates, and keep the table in ascending colour order.
        std::array<uint32_t, tableSize> rounded{};
        for (int i = 0; i < total; ++i) {
            auto q = [](float v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
            rounded[size_t(i)] = q(centroids[size_t(i)].r) | q(centroids[size_t(i)].g) << 8 | q(centroids[size_t(i)].b) << 16;
        }
        std::sort(rounded.begin(), rounded.begin() + total);
        const int used = int(std::unique(rounded.begin(), rounded.begin() + total) - rounded.begin());
        for (int i = 0; i < used; ++i) {
            table.entries[size_t(i)] = rounded[size_t(i)];
            centroids[size_t(i)] = Centroid{float(redOfKey(rounded[size_t(i)])), float(greenOfKey(rounded[size_t(i)])),
                                            float(blueOfKey(rounded[size_t(i)]))};
        }
        table.used = used;

        // Every colour takes its nearest rounded entry.
        float axis[3];
        mainAxis(ws.samples.data(), distinct, axis);
        NearestSearch search;
        search.build(centroids.data(), used, axis);
        for (size_t d = 0; d < distinct; ++d) {
            const uint32_t c = ws.samples[d].colour;
            ws.entryOf[d] = uint8_t(search.nearest(float(redOfKey(c)), float(greenOfKey(c)), float(blueOfKey(c)), 0));
        }
    }

    // Write every pixel from its colour's run.
    size_t d = 0;
    uint64_t current = ws.keys[0] >> colourShift;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t colour = ws.keys[i] >> colourShift;
        if (colour != current) {
            current = colour;
            ++d;
        }
        indices[ws.keys[i] & positionMask] = ws.entryOf[d];
    }
    ws.release();
}

}  // namespace platform
