#include "platform/graphics/Quantizer.h"

// How the reduction works:
//  1. An exact histogram: the pixels are radix-sorted by colour (each key carries its pixel's
//     position), so equal colours form runs and every pixel can be written back from its run.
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

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace platform {
namespace {

constexpr int tableSize = 256;
constexpr int colourShift = 40;  // sort key: colour in bits 40..63, pixel position below
constexpr uint64_t positionMask = (uint64_t(1) << colourShift) - 1;
constexpr int dims = 6;          // R, G, B, L*, a*, b*
constexpr int cutAxes = 3;       // boxes are cut along R, G or B

inline int channelOf(uint32_t c, int channel) { return int((c >> (8 * channel)) & 255); }

// One distinct colour of the image and how many pixels have it.
struct Sample {
    uint32_t colour;
    uint32_t weight;
};

// A colour where the error is measured: squared distance = squared RGB distance + squared CIELAB
// distance with L* scaled by 2 and a*, b* by 1.3. Of the weightings tried on the Adwaita icons
// this one came out best on PSNR and CIEDE2000 together; plain RGB loses on CIEDE2000.
using Point = std::array<float, dims>;

class Working {
public:
    Working() {
        for (int v = 0; v < 256; ++v) {
            const double s = v / 255.0;
            linear_[size_t(v)] = float(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
        }
    }
    Point operator()(uint32_t c) const {
        const float r = linear_[size_t(channelOf(c, 0))], g = linear_[size_t(channelOf(c, 1))],
                    b = linear_[size_t(channelOf(c, 2))];
        // sRGB primaries, D65 white.
        const float x = (0.4124564f * r + 0.3575761f * g + 0.1804375f * b) / 0.95047f;
        const float y = 0.2126729f * r + 0.7151522f * g + 0.0721750f * b;
        const float z = (0.0193339f * r + 0.1191920f * g + 0.9503041f * b) / 1.08883f;
        auto f = [](float t) { return t > 216.0f / 24389.0f ? cubeRoot(t) : (24389.0f / 27.0f * t + 16.0f) / 116.0f; };
        const float fx = f(x), fy = f(y), fz = f(z);
        return Point{float(channelOf(c, 0)), float(channelOf(c, 1)), float(channelOf(c, 2)),
                     2.0f * (116.0f * fy - 16.0f), 1.3f * 500.0f * (fx - fy), 1.3f * 200.0f * (fy - fz)};
    }

private:
    // Cube root of t in (0.008, 1.1): a guess from the exponent bits, then Newton steps. Much
    // faster than std::cbrt; the guess is within a few per cent, so three steps reach float precision.
    static float cubeRoot(float t) {
        uint32_t bits;
        std::memcpy(&bits, &t, 4);
        bits = bits / 3 + 709921077u;
        float y;
        std::memcpy(&y, &bits, 4);
        for (int i = 0; i < 3; ++i) y = y - (y * y * y - t) / (3.0f * y * y);
        return y;
    }

    std::array<float, 256> linear_{};
};

// The weight of a set of points and their weighted sum.
struct Moments {
    double weight = 0;
    std::array<double, dims> sum{};
    void add(const Moments& m) {
        weight += m.weight;
        for (int k = 0; k < dims; ++k) sum[size_t(k)] += m.sum[size_t(k)];
    }
    // |sum|^2 / weight: the squared error of the set is sum(w |x|^2) minus this.
    double explained() const {
        double s = 0;
        for (double v : sum) s += v * v;
        return weight > 0 ? s / weight : 0;
    }
    Point mean() const {
        Point p{};
        for (int k = 0; k < dims; ++k) p[size_t(k)] = float(sum[size_t(k)] / weight);
        return p;
    }
};

// A set of colours that will become one entry, and its best cut. A box holds the same
// positions [begin, end) of every per-axis order.
struct Box {
    uint32_t begin, end;
    double gain;   // squared error removed by the best cut
    int axis;      // axis of the best cut
    uint32_t cut;  // order[axis][begin, cut) goes left
};

// Scratch memory reused between calls on the same thread, so the usual 32 x 32 picture
// allocates nothing once the first one is done. Large images give their memory back.
struct Workspace {
    std::vector<uint64_t> keys, spare;
    std::vector<Sample> samples;                    // in colour order, one per run of keys
    std::vector<uint8_t> entryOf;                   // table entry of each distinct colour
    std::vector<Point> points;                      // each distinct colour where the error is measured
    const Point* clustered = nullptr;               // the points of the colours being clustered
    std::vector<Moments> moments;                   // of the colours being clustered
    std::array<std::vector<uint32_t>, cutAxes> order;  // those colours sorted by R, G, B
    std::vector<uint32_t> partition;
    std::vector<uint8_t> goesLeft;
    std::vector<uint16_t> assigned;                 // entry of each colour being clustered

    void release() {
        constexpr size_t keep = 1 << 16;
        if (keys.capacity() > keep) {
            std::vector<uint64_t>().swap(keys);
            std::vector<uint64_t>().swap(spare);
        }
        if (samples.capacity() > keep) {
            std::vector<Sample>().swap(samples);
            std::vector<uint8_t>().swap(entryOf);
            std::vector<Point>().swap(points);
            std::vector<Moments>().swap(moments);
            for (auto& o : order) std::vector<uint32_t>().swap(o);
            std::vector<uint32_t>().swap(partition);
            std::vector<uint8_t>().swap(goesLeft);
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

// Finds the cut of `box` that removes the most squared error along any axis.
void findBestCut(Box& box, const Workspace& ws) {
    box.gain = 0;
    box.axis = -1;
    box.cut = box.begin;
    if (box.end - box.begin < 2) return;
    // Only the RGB channel along which the box spreads most is tried: cutting across the largest
    // spread removes nearly as much error as the best cut along any axis (on the Adwaita icons the
    // result is the same), at a fraction of the cost.
    Moments whole;
    std::array<double, cutAxes> squares{};
    for (uint32_t i = box.begin; i < box.end; ++i) {
        const uint32_t id = ws.order[0][i];
        const Point& p = ws.clustered[id];
        const double w = ws.moments[id].weight;
        whole.add(ws.moments[id]);
        for (int k = 0; k < cutAxes; ++k) squares[size_t(k)] += w * p[size_t(k)] * p[size_t(k)];
    }
    const double base = whole.explained();
    int axis = 0;
    double widest = -1;
    for (int k = 0; k < cutAxes; ++k) {
        const double spread = squares[size_t(k)] - whole.sum[size_t(k)] * whole.sum[size_t(k)] / whole.weight;
        if (spread > widest) widest = spread, axis = k;
    }
    const uint32_t* ids = ws.order[size_t(axis)].data();
    Moments left, right;
    // Large boxes are cut only between different channel values, which leaves at most 255
    // places to weigh however many colours the box holds; small ones may be cut anywhere.
    const bool planesOnly = box.end - box.begin > 4096;
    for (uint32_t i = box.begin; i + 1 < box.end; ++i) {
        left.add(ws.moments[ids[i]]);
        if (planesOnly && ws.clustered[ids[i]][size_t(axis)] == ws.clustered[ids[i + 1]][size_t(axis)]) continue;
        right.weight = whole.weight - left.weight;
        for (int k = 0; k < dims; ++k) right.sum[size_t(k)] = whole.sum[size_t(k)] - left.sum[size_t(k)];
        const double gain = left.explained() + right.explained() - base;
        if (gain > box.gain) {
            box.gain = gain;
            box.axis = axis;
            box.cut = i + 1;
        }
    }
}

// Cuts `box` as findBestCut chose; both halves stay sorted along every axis.
void applyCut(const Box& box, Workspace& ws) {
    const auto& along = ws.order[size_t(box.axis)];
    for (uint32_t i = box.begin; i < box.end; ++i) ws.goesLeft[along[i]] = i < box.cut;
    for (int axis = 0; axis < cutAxes; ++axis) {
        if (axis == box.axis) continue;
        auto& ids = ws.order[size_t(axis)];
        uint32_t left = box.begin, right = 0;
        for (uint32_t i = box.begin; i < box.end; ++i) {
            const uint32_t id = ids[i];
            if (ws.goesLeft[id]) ids[left++] = id;
            else ws.partition[right++] = id;
        }
        std::copy(ws.partition.begin(), ws.partition.begin() + right, ids.begin() + left);
    }
}

inline float distance2(const Point& a, const Point& b) {
    float d = 0;
    for (int k = 0; k < dims; ++k) {
        const float e = a[size_t(k)] - b[size_t(k)];
        d += e * e;
    }
    return d;
}

inline float dot(const Point& a, const Point& b) {
    float d = 0;
    for (int k = 0; k < dims; ++k) d += a[size_t(k)] * b[size_t(k)];
    return d;
}

// Nearest-entry search: entries sorted by their projection on the colours' main axis; a search
// walks outwards from the colour's own projection and stops once the projected gap alone
// exceeds the best distance found.
class NearestSearch {
public:
    // `withGaps` prepares the early exit of nearest(); it pays off only when there are many more
    // colours to look up than entries.
    void build(const Point* entries, int count, const Point& axis, bool withGaps) {
        count_ = count;
        axis_ = axis;
        std::array<float, tableSize> projection{};
        std::array<uint16_t, tableSize> order{};
        for (int i = 0; i < count; ++i) {
            order[size_t(i)] = uint16_t(i);
            projection[size_t(i)] = dot(axis_, entries[i]);
        }
        std::sort(order.begin(), order.begin() + count, [&](uint16_t a, uint16_t b) {
            return projection[a] != projection[b] ? projection[a] < projection[b] : a < b;
        });
        for (int i = 0; i < count; ++i) {
            entry_[size_t(i)] = order[size_t(i)];
            sorted_[size_t(i)] = entries[order[size_t(i)]];
            sortedProjection_[size_t(i)] = projection[order[size_t(i)]];
            position_[order[size_t(i)]] = uint16_t(i);
        }
        // A colour closer to an entry than half that entry's distance to any other entry has that
        // entry as its nearest (triangle inequality); most colours settle on this test alone.
        quarterGap_.fill(0);
        for (int i = 0; withGaps && i < count; ++i) {
            float gap = std::numeric_limits<float>::infinity();
            const Point& c = sorted_[size_t(i)];
            for (int j = i + 1; j < count; ++j) {
                const float d = sortedProjection_[size_t(j)] - sortedProjection_[size_t(i)];
                if (d * d >= gap) break;
                gap = std::min(gap, distance2(sorted_[size_t(j)], c));
            }
            for (int j = i - 1; j >= 0; --j) {
                const float d = sortedProjection_[size_t(i)] - sortedProjection_[size_t(j)];
                if (d * d >= gap) break;
                gap = std::min(gap, distance2(sorted_[size_t(j)], c));
            }
            quarterGap_[entry_[size_t(i)]] = gap / 4;
        }
    }

    // Returns the nearest entry; `hint` is a likely answer. Ties go to the lower entry.
    int nearest(const Point& p, int hint) const {
        const float t = dot(axis_, p);
        int best = hint;
        float bestD = distance2(sorted_[position_[size_t(hint)]], p);
        if (bestD < quarterGap_[size_t(hint)]) return hint;
        const int start = int(std::lower_bound(sortedProjection_.begin(), sortedProjection_.begin() + count_, t) -
                              sortedProjection_.begin());
        for (int i = start; i < count_; ++i) {
            const float gap = sortedProjection_[size_t(i)] - t;
            if (gap * gap > bestD) break;
            consider(i, p, best, bestD);
        }
        for (int i = start - 1; i >= 0; --i) {
            const float gap = t - sortedProjection_[size_t(i)];
            if (gap * gap > bestD) break;
            consider(i, p, best, bestD);
        }
        return best;
    }

private:
    void consider(int i, const Point& p, int& best, float& bestD) const {
        const float d = distance2(sorted_[size_t(i)], p);
        const int entry = entry_[size_t(i)];
        if (d < bestD || (d == bestD && entry < best)) {
            bestD = d;
            best = entry;
        }
    }

    int count_ = 0;
    Point axis_{};
    std::array<uint16_t, tableSize> entry_{};
    std::array<uint16_t, tableSize> position_{};
    std::array<Point, tableSize> sorted_{};
    std::array<float, tableSize> sortedProjection_{};
    std::array<float, tableSize> quarterGap_{};  // a quarter of the squared distance to the nearest other entry
};

// Main axis of the weighted points (power iteration on their covariance), used only to order the
// search: any axis gives the same answers, a good one just prunes more.
Point mainAxis(const Sample* samples, const Point* points, size_t count) {
    Moments m;
    std::array<std::array<double, dims>, dims> second{};
    for (size_t i = 0; i < count; ++i) {
        const double w = samples[i].weight;
        m.weight += w;
        for (int a = 0; a < dims; ++a) {
            m.sum[size_t(a)] += w * points[i][size_t(a)];
            for (int b = 0; b <= a; ++b) second[size_t(a)][size_t(b)] += w * points[i][size_t(a)] * points[i][size_t(b)];
        }
    }
    std::array<std::array<double, dims>, dims> cov{};
    for (int a = 0; a < dims; ++a)
        for (int b = 0; b <= a; ++b)
            cov[size_t(a)][size_t(b)] = cov[size_t(b)][size_t(a)] =
                second[size_t(a)][size_t(b)] / m.weight - m.sum[size_t(a)] * m.sum[size_t(b)] / (m.weight * m.weight);
    std::array<double, dims> v;
    v.fill(1.0 / std::sqrt(double(dims)));
    for (int it = 0; it < 16; ++it) {
        std::array<double, dims> n{};
        double len = 0;
        for (int a = 0; a < dims; ++a) {
            for (int b = 0; b < dims; ++b) n[size_t(a)] += cov[size_t(a)][size_t(b)] * v[size_t(b)];
            len += n[size_t(a)] * n[size_t(a)];
        }
        len = std::sqrt(len);
        if (!(len > 1e-12)) break;
        for (int a = 0; a < dims; ++a) v[size_t(a)] = n[size_t(a)] / len;
    }
    Point axis{};
    for (int a = 0; a < dims; ++a) axis[size_t(a)] = float(v[size_t(a)]);
    return axis;
}

// Clusters `count` colours (black left out when it is a fixed entry, whose centroid the caller
// has set) into at most `free` further entries. Leaves each colour's entry in ws.assigned and
// the colours' main axis in `axis`, and returns how many entries there are.
int cluster(Workspace& ws, const Sample* samples, const Point* points, size_t count, int fixed, int free,
            Point* centroids, Point& axis) {
    ws.clustered = points;
    ws.moments.resize(count);
    ws.goesLeft.resize(count);
    ws.partition.resize(count);
    for (size_t i = 0; i < count; ++i) {
        Moments& m = ws.moments[i];
        m.weight = samples[i].weight;
        for (int k = 0; k < dims; ++k) m.sum[size_t(k)] = m.weight * points[i][size_t(k)];
    }
    // One counting sort per channel, stable over the colour order, so ties are always broken the
    // same way.
    for (int axis = 0; axis < cutAxes; ++axis) {
        auto& ids = ws.order[size_t(axis)];
        ids.resize(count);
        std::array<uint32_t, 257> start{};
        for (size_t i = 0; i < count; ++i) ++start[size_t(channelOf(samples[i].colour, axis)) + 1];
        for (size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
        for (size_t i = 0; i < count; ++i) ids[start[size_t(channelOf(samples[i].colour, axis))]++] = uint32_t(i);
    }

    // Top-down cuts, the box with the biggest gain first (a heap keyed by gain, then by index).
    std::array<Box, tableSize> boxes{};
    int boxCount = 1;
    boxes[0] = Box{0, uint32_t(count), 0, -1, 0};
    findBestCut(boxes[0], ws);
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
        applyCut(box, ws);
        Box right{box.cut, box.end, 0, -1, 0};
        box.end = box.cut;
        findBestCut(box, ws);
        findBestCut(right, ws);
        boxes[size_t(boxCount)] = right;
        push(id);
        push(uint16_t(boxCount++));
    }

    const int total = fixed + boxCount;
    ws.assigned.resize(count);
    for (int i = 0; i < boxCount; ++i) {
        Moments m;
        for (uint32_t s = boxes[size_t(i)].begin; s < boxes[size_t(i)].end; ++s) {
            const uint32_t id = ws.order[0][s];
            m.add(ws.moments[id]);
            ws.assigned[id] = uint16_t(fixed + i);
        }
        centroids[fixed + i] = m.mean();
    }

    // Weighted Lloyd iterations. After the cuts the first round gains about 0.1 dB on the Adwaita
    // icons and later ones next to nothing, so only two are run, and none above 65536 colours to
    // bound the time on the largest images (a 1024 x 1024 picture of distinct colours: about 1 s).
    axis = mainAxis(samples, points, count);
    NearestSearch search;
    const int maxIterations = count <= 65536 ? 2 : 0;
    std::array<Moments, tableSize> sums{};
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        search.build(centroids, total, axis, count > 2 * size_t(total));
        bool changed = false;
        for (int i = 0; i < total; ++i) sums[size_t(i)] = Moments{};
        for (size_t s = 0; s < count; ++s) {
            const int near = search.nearest(points[s], ws.assigned[s]);
            changed |= near != ws.assigned[s];
            ws.assigned[s] = uint16_t(near);
            sums[size_t(near)].add(ws.moments[s]);
        }
        if (!changed) break;
        for (int i = fixed; i < total; ++i)
            if (sums[size_t(i)].weight > 0) centroids[i] = sums[size_t(i)].mean();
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
        static const Working toWorking;
        // Black sorts first; when present it is a fixed entry that never moves.
        const int fixed = ws.samples[0].colour == 0 ? 1 : 0;
        ws.points.resize(distinct);
        for (size_t d = 0; d < distinct; ++d) ws.points[d] = toWorking(ws.samples[d].colour);
        std::array<Point, tableSize> centroids{};
        if (fixed) centroids[0] = ws.points[0];
        const size_t count = distinct - size_t(fixed);
        Point axis{};
        const int total = cluster(ws, ws.samples.data() + fixed, ws.points.data() + fixed, count, fixed,
                                  tableSize - fixed, centroids.data(), axis);

        // Each entry becomes its cluster's mean colour, rounded; duplicates are dropped and the
        // table is kept in ascending colour order.
        std::array<std::array<double, 4>, tableSize> sums{};
        for (size_t s = 0; s < count; ++s) {
            const Sample& sample = ws.samples[s + size_t(fixed)];
            auto& m = sums[ws.assigned[s]];
            const double w = sample.weight;
            m[0] += w;
            for (int k = 0; k < 3; ++k) m[size_t(k) + 1] += w * channelOf(sample.colour, k);
        }
        std::array<uint32_t, tableSize> rounded{};
        int kept = 0;
        for (int i = 0; i < total; ++i) {
            const auto& m = sums[size_t(i)];
            if (i < fixed) {
                rounded[size_t(kept++)] = 0;
                continue;
            }
            if (m[0] <= 0) continue;
            auto q = [&](double v) { return uint32_t(std::clamp(std::lround(v / m[0]), 0L, 255L)); };
            rounded[size_t(kept++)] = q(m[1]) | q(m[2]) << 8 | q(m[3]) << 16;
        }
        std::sort(rounded.begin(), rounded.begin() + kept);
        const int used = int(std::unique(rounded.begin(), rounded.begin() + kept) - rounded.begin());
        for (int i = 0; i < used; ++i) {
            table.entries[size_t(i)] = rounded[size_t(i)];
            centroids[size_t(i)] = toWorking(rounded[size_t(i)]);
        }
        table.used = used;

        // Every colour takes its nearest entry; black finds its own exact entry.
        NearestSearch search;
        search.build(centroids.data(), used, axis, distinct > 2 * size_t(used));
        for (size_t d = 0; d < distinct; ++d) ws.entryOf[d] = uint8_t(search.nearest(ws.points[d], 0));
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
