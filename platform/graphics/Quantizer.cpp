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

// Four floats worked on together.
using Quad = float __attribute__((vector_size(16)));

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

    // The points of `count` colours, four at a time: the same operations in the same order as
    // operator(), so the same floats.
    void convert(const Sample* samples, size_t count, Point* out) const {
        size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            Quad r, g, b;
            for (int j = 0; j < 4; ++j) {
                const uint32_t c = samples[i + size_t(j)].colour;
                r[j] = linear_[size_t(channelOf(c, 0))];
                g[j] = linear_[size_t(channelOf(c, 1))];
                b[j] = linear_[size_t(channelOf(c, 2))];
            }
            const Quad x = (0.4124564f * r + 0.3575761f * g + 0.1804375f * b) / 0.95047f;
            const Quad y = 0.2126729f * r + 0.7151522f * g + 0.0721750f * b;
            const Quad z = (0.0193339f * r + 0.1191920f * g + 0.9503041f * b) / 1.08883f;
            const Quad fx = f(x), fy = f(y), fz = f(z);
            const Quad l = 2.0f * (116.0f * fy - 16.0f), a = 1.3f * 500.0f * (fx - fy), bb = 1.3f * 200.0f * (fy - fz);
            for (int j = 0; j < 4; ++j) {
                const uint32_t c = samples[i + size_t(j)].colour;
                out[i + size_t(j)] = Point{float(channelOf(c, 0)), float(channelOf(c, 1)), float(channelOf(c, 2)), l[j], a[j], bb[j]};
            }
        }
        for (; i < count; ++i) out[i] = (*this)(samples[i].colour);
    }

private:
    using Bits = uint32_t __attribute__((vector_size(16)));

    static Quad f(Quad t) {
        const Quad linear = (24389.0f / 27.0f * t + 16.0f) / 116.0f;
        const Quad root = cubeRoot(t);
        return t > 216.0f / 24389.0f ? root : linear;
    }
    // cubeRoot of four values at once (those out of its range are computed and left unused).
    static Quad cubeRoot(Quad t) {
        Bits bits;
        std::memcpy(&bits, &t, sizeof bits);
        bits = bits / 3 + 709921077u;
        Quad y;
        std::memcpy(&y, &bits, sizeof y);
        for (int i = 0; i < 2; ++i) {
            const Quad cube = y * y * y;
            y = y * (cube + 2.0f * t) / (2.0f * cube + t);
        }
        return y;
    }

    // Cube root of t in (0.008, 1.1): a guess from the exponent bits, then Halley steps (one
    // division each, where Newton's need as many for less). Much faster than std::cbrt; the guess
    // is within a few per cent, so two steps reach float precision.
    static float cubeRoot(float t) {
        uint32_t bits;
        std::memcpy(&bits, &t, 4);
        bits = bits / 3 + 709921077u;
        float y;
        std::memcpy(&y, &bits, 4);
        for (int i = 0; i < 2; ++i) {
            const float cube = y * y * y;
            y = y * (cube + 2.0f * t) / (2.0f * cube + t);
        }
        return y;
    }

    std::array<float, 256> linear_{};
};

// The weight of a set of points, their weighted sum, and the weighted squares of R, G and B
// (which give the spread of a box along each axis it may be cut on).
struct Moments {
    double weight = 0;
    std::array<double, dims> sum{};
    std::array<double, cutAxes> squares{};
    void add(const Moments& m) {
        // A copy first: without it the compiler must assume m may overlap *this and runs every
        // addition through memory, one after another.
        const Moments x = m;
        weight += x.weight;
#pragma GCC unroll 6
        for (int k = 0; k < dims; ++k) sum[size_t(k)] += x.sum[size_t(k)];
#pragma GCC unroll 3
        for (int k = 0; k < cutAxes; ++k) squares[size_t(k)] += x.squares[size_t(k)];
    }
    // These moments less those of `part`, a subset of the same points.
    Moments without(const Moments& part) const {
        Moments m = *this;
        m.weight -= part.weight;
        for (int k = 0; k < dims; ++k) m.sum[size_t(k)] -= part.sum[size_t(k)];
        for (int k = 0; k < cutAxes; ++k) m.squares[size_t(k)] -= part.squares[size_t(k)];
        return m;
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
    Moments moments;  // of the colours in the box, carried from the cut that made it
    double gain;      // squared error removed by the best cut
    int axis;         // axis of the best cut
    uint32_t cut;     // order[axis][begin, cut) goes left
};

// Scratch memory reused between calls on the same thread, so the usual 32 x 32 picture
// allocates nothing once the first one is done. Large images give their memory back.
struct Workspace {
    std::vector<uint64_t> keys, spare;
    std::vector<Sample> samples;                    // in colour order, one per run of keys
    std::vector<uint8_t> entryOf;                   // table entry of each distinct colour
    std::vector<Point> points;                      // each distinct colour where the error is measured
    const Point* clustered = nullptr;               // the points of the colours being clustered
    std::vector<Moments> moments;                   // of each colour being clustered
    std::array<std::vector<uint32_t>, cutAxes> order;  // those colours sorted by R, G, B
    std::vector<uint32_t> partition;
    std::vector<uint8_t> goesLeft;
    std::vector<uint16_t> assigned;                 // entry of each colour being clustered
    std::vector<float> upper, lower;                // bounds of each such colour (see assignNearest)
    std::vector<uint16_t> foundOf, rankOf;          // a small picture's colours (see histogramOfSmall)
    std::vector<uint32_t> slots, colours, counts;
    std::vector<uint16_t> slotFound;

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
            std::vector<float>().swap(upper);
            std::vector<float>().swap(lower);
        }
    }
};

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

// Sorts `count` keys (fewer than 65536) by the three colour bytes that start at bit `shift`,
// stably, by counting passes; a pass whose byte is the same in every key is skipped. `spare`
// holds as many keys; the sorted ones end in `keys`.
template <class Key>
void sortColourBytes(Key* keys, Key* spare, size_t count, int shift) {
    if (count == 0) return;
    Key* from = keys;
    for (int pass = shift; pass < shift + 24; pass += 8) {
        std::array<uint16_t, 256> start{};
        for (size_t i = 0; i < count; ++i) ++start[(from[i] >> pass) & 255];
        if (start[(from[0] >> pass) & 255] == count) continue;
        uint16_t sum = 0;
        for (uint16_t& c : start) {
            const uint16_t here = c;
            c = sum;
            sum = uint16_t(sum + here);
        }
        for (size_t i = 0; i < count; ++i) spare[start[(from[i] >> pass) & 255]++] = from[i];
        std::swap(from, spare);
    }
    if (from != keys) std::copy(from, from + count, keys);
}

// Up to this many pixels, the distinct colours are found through a hash table instead: a picture
// of few colours has long runs of one colour, which a radix sort scatters into one bucket after
// another, each store waiting on the count the one before it incremented.
constexpr size_t smallPicture = 4096;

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

// Two doubles worked on together (the same arithmetic as two scalars, one instruction each).
using Pair = double __attribute__((vector_size(16)));

// Finds the cut of `box` that removes the most squared error. Only the RGB channel along which
// the box spreads most is tried: cutting across the largest spread removes nearly as much error
// as the best cut along any axis (on the Adwaita icons the result is the same), at a fraction of
// the cost. The box's moments come with it, so this is a single pass over the box.
void findBestCut(Box& box, const Workspace& ws) {
    box.gain = 0;
    box.axis = -1;
    box.cut = box.begin;
    if (box.end - box.begin < 2) return;
    const Moments& whole = box.moments;
    const double total = whole.weight;
    // The weighted squared deviation along R, G and B, and below the centre, two divisions at a
    // time.
    const Pair totals{total, total};
    const Pair sum01{whole.sum[0], whole.sum[1]}, sum23{whole.sum[2], whole.sum[3]}, sum45{whole.sum[4], whole.sum[5]};
    const Pair spread01 = Pair{whole.squares[0], whole.squares[1]} - sum01 * sum01 / totals;
    const double spread2 = whole.squares[2] - whole.sum[2] * whole.sum[2] / total;
    int axis = spread01[1] > spread01[0] ? 1 : 0;
    if (spread2 > (axis ? spread01[1] : spread01[0])) axis = 2;

    // Measured from the box's mean, the left part's weighted sum is some c and the right part's is
    // -c, and the cut removes |c|^2 W / (wL wR) of squared error: one dot product per place, and no
    // cancellation between large terms. The best place maximises |c|^2 / (wL wR), compared as
    // |c|^2 best_den > best_num wL wR so that a place costs no division.
    const uint32_t* ids = ws.order[size_t(axis)].data();
    const Pair centre01 = sum01 / totals, centre23 = sum23 / totals, centre45 = sum45 / totals;
    double bestNum = 0, bestDen = 1;
    uint32_t bestCut = box.begin;
    double leftWeight = 0;
    // The left part's sum in pairs of lanes, (0, 2), (1, 3) and (4, 5), so that the squares add up
    // in the same order as (c0 c0 + c1 c1) + (c2 c2 + c3 c3) + (c4 c4 + c5 c5) would, two at a time.
    const Pair centre02{centre01[0], centre23[0]}, centre13{centre01[1], centre23[1]};
    Pair s02{}, s13{}, s45{};
    // Large boxes are cut only between different channel values, which leaves at most 255
    // places to weigh however many colours the box holds; small ones may be cut anywhere.
    const bool planesOnly = box.end - box.begin > 4096;
    for (uint32_t i = box.begin; i + 1 < box.end; ++i) {
        const Moments& m = ws.moments[ids[i]];
        leftWeight += m.weight;
        Pair m01, m23, m45;
        std::memcpy(&m01, &m.sum[0], sizeof m01);
        std::memcpy(&m23, &m.sum[2], sizeof m23);
        std::memcpy(&m45, &m.sum[4], sizeof m45);
        s02 += Pair{m01[0], m23[0]};
        s13 += Pair{m01[1], m23[1]};
        s45 += m45;
        if (planesOnly && ws.clustered[ids[i]][size_t(axis)] == ws.clustered[ids[i + 1]][size_t(axis)]) continue;
        const Pair c02 = s02 - leftWeight * centre02, c13 = s13 - leftWeight * centre13,
                   c45 = s45 - leftWeight * centre45;
        const Pair pairs = c02 * c02 + c13 * c13, last = c45 * c45;
        const double num = (pairs[0] + pairs[1]) + (last[0] + last[1]);
        const double den = leftWeight * (total - leftWeight);
        if (num * bestDen > bestNum * den) {
            bestNum = num;
            bestDen = den;
            bestCut = i + 1;
        }
    }
    if (bestCut == box.begin) return;
    box.cut = bestCut;
    box.gain = bestNum * total / bestDen;
    box.axis = axis;
}

// The moments of the colours ids[begin, end), summed in local variables so that they stay in
// registers.
Moments sumOf(const Workspace& ws, const uint32_t* ids, uint32_t begin, uint32_t end) {
    double w = 0, s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, q0 = 0, q1 = 0, q2 = 0;
    for (uint32_t i = begin; i < end; ++i) {
        const Moments& m = ws.moments[ids[i]];
        w += m.weight;
        s0 += m.sum[0], s1 += m.sum[1], s2 += m.sum[2], s3 += m.sum[3], s4 += m.sum[4], s5 += m.sum[5];
        q0 += m.squares[0], q1 += m.squares[1], q2 += m.squares[2];
    }
    return Moments{w, {s0, s1, s2, s3, s4, s5}, {q0, q1, q2}};
}

// Cuts `box` as findBestCut chose and returns the right part; both parts stay sorted along every
// axis and carry their moments (the smaller part's summed, the other's by difference).
Box applyCut(Box& box, Workspace& ws) {
    const auto& along = ws.order[size_t(box.axis)];
    // Byte stores may alias anything, so the pointers are taken out of the vectors first.
    uint8_t* goesLeft = ws.goesLeft.data();
    const uint32_t* alongIds = along.data();
    for (uint32_t i = box.begin; i < box.end; ++i) goesLeft[alongIds[i]] = i < box.cut;
    const bool leftSmaller = box.cut - box.begin <= box.end - box.cut;
    const Moments smaller = leftSmaller ? sumOf(ws, along.data(), box.begin, box.cut) : sumOf(ws, along.data(), box.cut, box.end);
    // Stable partitions of the other orders. Which side a colour goes is close to random, so the
    // id is written to both sides and only the counts move: a branch here would mispredict half
    // the time.
    for (int axis = 0; axis < cutAxes; ++axis) {
        if (axis == box.axis) continue;
        uint32_t* ids = ws.order[size_t(axis)].data();
        uint32_t* rest = ws.partition.data();
        uint32_t left = box.begin, right = 0;
        for (uint32_t i = box.begin; i < box.end; ++i) {
            const uint32_t id = ids[i], toLeft = goesLeft[id];
            ids[left] = id;
            rest[right] = id;
            left += toLeft;
            right += 1 - toLeft;
        }
        std::copy(rest, rest + right, ids + left);
    }
    Box right{box.cut, box.end, leftSmaller ? box.moments.without(smaller) : smaller, 0, -1, 0};
    box.moments = leftSmaller ? smaller : box.moments.without(smaller);
    box.end = box.cut;
    return right;
}

inline float distance2(const Point& a, const Point& b) {
    float d = 0;
    for (int k = 0; k < dims; ++k) {
        const float e = a[size_t(k)] - b[size_t(k)];
        d += e * e;
    }
    return d;
}

constexpr float infinity = std::numeric_limits<float>::infinity();

// Coordinates first .. first + 3 of p.
inline Quad quadAt(const Point& p, int first) {
    Quad q;
    std::memcpy(&q, p.data() + first, sizeof q);
    return q;
}

// Nearest-entry search: a k-d tree over the entries (at most 256), split at the median of the
// widest coordinate down to leaves of at most 16 entries. The tree is built once, on the first
// entries of a picture, and kept while they move (Lloyd rounds, then the rounding to the table):
// each split then records how far its left side reaches along the axis and where its right side
// begins, refitted after every move, so a split stays sound however its entries wandered and only
// prunes less well when they wandered far. A search goes down the side of each split nearer to
// the colour first, and crosses to the other side only while the distance to that side (kept per
// axis as it goes, after Arya and Mount) is below the best distance found, so with a good first
// guess it usually computes one leaf's distances. Each leaf has 16 slots of its own, one array per
// coordinate, so its distances come from one short loop the compiler vectorises. Leaves of 16
// took 5-7 % off gradients and real icons against leaves of 8 (the same on noise): a search then
// walks fewer splits, which cost more than the distances they spare; leaves of 4 or 12 were slower.
// The search is exact up to float rounding, ties going to the lower entry. Besides the nearest
// entry it returns a lower bound on the distance to every other one, which the bounds between
// Lloyd rounds build on.
class NearestSearch {
public:
    static constexpr uint16_t noEntry = 0xFFFF;  // an empty slot; also "none found yet"

    struct Found {
        int entry;
        float distance2;  // squared distance to that entry
        float other2;     // no other entry is nearer than its square root
    };

    void build(const Point* entries, int count) {
        nodeCount_ = 0;
        leafCount_ = 0;
        for (int i = 0; i < count; ++i) {
            entries_[size_t(i)] = entries[i];
            order_[size_t(i)] = uint16_t(i);
        }
        buildNode(0, count);
        refit();
    }

    // The same entries at new places.
    void move(const Point* entries, int count) {
        std::copy(entries, entries + count, entries_.begin());
        for (int slot = 0; slot < leafCount_ * leafSize; ++slot) {
            const uint16_t id = slotEntry_[size_t(slot)];
            if (id == noEntry) continue;
            for (int k = 0; k < dims; ++k) coord_[size_t(k)][size_t(slot)] = entries[id][size_t(k)];
        }
        refit();
    }

    // New entries in place of the old: old entry i becomes renamed[i], at entries[renamed[i]].
    // Where several old entries become one, the first slot keeps it; noEntry drops an entry.
    void renumber(const uint16_t* renamed, const Point* entries, int count) {
        std::copy(entries, entries + count, entries_.begin());
        std::array<bool, tableSize> placed{};
        for (int slot = 0; slot < leafCount_ * leafSize; ++slot) {
            uint16_t& id = slotEntry_[size_t(slot)];
            if (id == noEntry) continue;
            id = renamed[id];
            if (id != noEntry && placed[id]) id = noEntry;
            if (id == noEntry) {
                for (int k = 0; k < dims; ++k) coord_[size_t(k)][size_t(slot)] = far;
                continue;
            }
            placed[id] = true;
            slotOf_[id] = uint16_t(slot);
            for (int k = 0; k < dims; ++k) coord_[size_t(k)][size_t(slot)] = entries[id][size_t(k)];
        }
        refit();
    }

    const Point& entry(int i) const { return entries_[size_t(i)]; }

    // `hint` is a likely answer: its squared distance from p, hintDistance2, bounds the search
    // from the start.
    Found nearest(const Point& p, int hint, float hintDistance2) const {
        Search s{p, hint, hintDistance2, hint};
        descend(0, 0, s);
        return Found{s.best, s.bestD, std::min(s.second, s.pruned)};
    }

    // Squared distance from an entry to the nearest other entry (huge when there is none).
    float nearestOther2(int entry) const {
        Search s{entries_[size_t(entry)], noEntry, infinity, entry};
        descend(0, 0, s);
        return s.bestD;
    }

private:
    static constexpr int leafSize = 16;
    static_assert(leafSize % 4 == 0, "a leaf is scanned four slots at a time");
    static constexpr int maxLeaves = tableSize / (leafSize / 2);  // a split leaf holds at least 8
    static constexpr int slots = maxLeaves * leafSize;
    static constexpr float far = 1e15f;         // an empty slot's coordinates: never nearest, no overflow

    struct Node {
        float leftMax;   // internal: the left child's entries lie at or below it on `axis`,
        float rightMin;  // the right child's at or above this
        int axis;        // -1 in a leaf
        int first;       // internal: left child; leaf: first slot
        int second;      // internal: right child
    };
    struct Search {
        const Point& p;
        int best;
        float bestD;
        int skip;                          // its distance is known (or it must be left out)
        float second = infinity;           // nearest distance to an entry other than best
        float pruned = infinity;           // nearest distance to a subtree left unsearched
        std::array<float, dims> offset{};  // how far p lies outside the current cell, per axis
    };

    int buildNode(int begin, int end) {
        const int index = nodeCount_++;
        Node& node = nodes_[size_t(index)];
        if (end - begin <= leafSize) {
            node = Node{0, 0, -1, leafCount_++ * leafSize, 0};
            for (int j = 0; j < leafSize; ++j) {
                const int slot = node.first + j;
                const bool used = begin + j < end;
                const uint16_t id = used ? order_[size_t(begin + j)] : noEntry;
                slotEntry_[size_t(slot)] = id;
                if (used) slotOf_[id] = uint16_t(slot);
                for (int k = 0; k < dims; ++k) coord_[size_t(k)][size_t(slot)] = used ? entries_[id][size_t(k)] : far;
            }
            return index;
        }
        // The entries' extent, four coordinates at a time: 0-3 and (overlapping) 2-5.
        Quad lowA = quadAt(entries_[order_[size_t(begin)]], 0), lowB = quadAt(entries_[order_[size_t(begin)]], 2);
        Quad highA = lowA, highB = lowB;
        for (int i = begin + 1; i < end; ++i) {
            const Point& e = entries_[order_[size_t(i)]];
            const Quad a = quadAt(e, 0), b = quadAt(e, 2);
            lowA = a < lowA ? a : lowA;
            lowB = b < lowB ? b : lowB;
            highA = a > highA ? a : highA;
            highB = b > highB ? b : highB;
        }
        const Point low{lowA[0], lowA[1], lowB[0], lowB[1], lowB[2], lowB[3]};
        const Point high{highA[0], highA[1], highB[0], highB[1], highB[2], highB[3]};
        int axis = 0;
        for (int k = 1; k < dims; ++k)
            if (high[size_t(k)] - low[size_t(k)] > high[size_t(axis)] - low[size_t(axis)]) axis = k;
        const int middle = begin + (end - begin) / 2;
        // The median by plain integer keys: the coordinate's bits made to sort like the float
        // (so -0 goes below +0), then the entry, so the tree is the same on every run.
        std::array<uint64_t, tableSize> keys;
        for (int i = begin; i < end; ++i) {
            const uint16_t id = order_[size_t(i)];
            uint32_t bits;
            std::memcpy(&bits, &entries_[id][size_t(axis)], 4);
            bits = bits & 0x80000000u ? ~bits : bits | 0x80000000u;
            keys[size_t(i)] = uint64_t(bits) << 16 | id;
        }
        selectMiddle(keys.data() + begin, end - begin);
        for (int i = begin; i < end; ++i) order_[size_t(i)] = uint16_t(keys[size_t(i)] & 0xFFFF);
        node.axis = axis;
        node.first = buildNode(begin, middle);
        node.second = buildNode(middle, end);
        return index;
    }

    // Moves the (count / 2)-th smallest of `count` distinct keys to its sorted place, the
    // smaller ones before it and the larger after, as std::nth_element would. Quickselect with
    // partitions that write every key to both sides and move only the counts: which side a key
    // goes is close to random, and a branch on it would mispredict half the time.
    static void selectMiddle(uint64_t* keys, int count) {
        std::array<uint64_t, tableSize> larger;
        const int k = count / 2;
        int lo = 0, hi = count;
        while (hi - lo > 2) {
            const uint64_t a = keys[lo], b = keys[lo + (hi - lo) / 2], c = keys[hi - 1];
            const uint64_t pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
            int left = lo, right = 0;
            for (int i = lo; i < hi; ++i) {
                const uint64_t key = keys[i];
                keys[left] = key;
                larger[size_t(right)] = key;
                left += key < pivot;
                right += key > pivot;
            }
            keys[left] = pivot;
            std::copy(larger.begin(), larger.begin() + right, keys + left + 1);
            if (k == left) return;
            if (k < left) hi = left;
            else lo = left + 1;
        }
        if (hi - lo == 2 && keys[lo] > keys[lo + 1]) std::swap(keys[lo], keys[lo + 1]);
    }

    // Each split's reach from the slots below it (children come after their parent).
    void refit() {
        std::array<Point, 2 * maxLeaves> low, high;
        for (int index = nodeCount_ - 1; index >= 0; --index) {
            Node& node = nodes_[size_t(index)];
            Point& lo = low[size_t(index)];
            Point& hi = high[size_t(index)];
            if (node.axis < 0) {
                // An empty slot lies at `far` on every axis: never below a used one, and left
                // out of the highest.
                for (int k = 0; k < dims; ++k) {
                    const Quad none = Quad{} - far;
                    Quad l = Quad{} + far, h = none;
                    for (int j = 0; j < leafSize; j += 4) {
                        Quad a;
                        std::memcpy(&a, coord_[size_t(k)].data() + node.first + j, sizeof a);
                        l = a < l ? a : l;
                        const Quad ua = a < far ? a : none;
                        h = ua > h ? ua : h;
                    }
                    lo[size_t(k)] = std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
                    hi[size_t(k)] = std::max(std::max(h[0], h[1]), std::max(h[2], h[3]));
                }
                continue;
            }
            const Point &l1 = low[size_t(node.first)], &l2 = low[size_t(node.second)];
            const Point &h1 = high[size_t(node.first)], &h2 = high[size_t(node.second)];
            for (int k = 0; k < dims; ++k) {
                lo[size_t(k)] = l1[size_t(k)] < l2[size_t(k)] ? l1[size_t(k)] : l2[size_t(k)];
                hi[size_t(k)] = h1[size_t(k)] > h2[size_t(k)] ? h1[size_t(k)] : h2[size_t(k)];
            }
            node.leftMax = h1[size_t(node.axis)];
            node.rightMin = l2[size_t(node.axis)];
        }
    }

    // `bound`: squared distance from p to the node's cell.
    void descend(int index, float bound, Search& s) const {
        const Node& node = nodes_[size_t(index)];
        if (node.axis < 0) {
            scanLeaf(node.first, s);
            return;
        }
        // The near side first; p may lie beyond its reach too (once entries moved), which only
        // leaves its bound looser than it could be.
        const float q = s.p[size_t(node.axis)];
        const float beyondLeft = q - node.leftMax, beforeRight = node.rightMin - q;
        const bool leftFirst = beyondLeft < beforeRight;
        descend(leftFirst ? node.first : node.second, bound, s);
        // The far side lies at least `gap` away along the axis (and no nearer than the cell).
        const float before = s.offset[size_t(node.axis)];
        const float gap = std::max(leftFirst ? beforeRight : beyondLeft, before);
        const float farBound = bound - before * before + gap * gap;
        if (farBound > s.bestD) {
            s.pruned = std::min(s.pruned, farBound);
            return;
        }
        s.offset[size_t(node.axis)] = gap;
        descend(leftFirst ? node.second : node.first, farBound, s);
        s.offset[size_t(node.axis)] = before;
    }

    void scanLeaf(int first, Search& s) const {
        std::array<float, leafSize> d{};
        for (int k = 0; k < dims; ++k) {
            const float* c = coord_[size_t(k)].data() + first;
            const float q = s.p[size_t(k)];
            for (int j = 0; j < leafSize; ++j) {
                const float e = c[j] - q;
                d[size_t(j)] += e * e;
            }
        }
        const unsigned skipped = unsigned(slotOf_[size_t(s.skip)] - first);
        if (skipped < unsigned(leafSize)) d[skipped] = infinity;
        // Most leaves hold nothing nearer than the best so far: one minimum settles them.
        Quad least;
        std::memcpy(&least, d.data(), sizeof least);
        for (int j = 4; j < leafSize; j += 4) {
            Quad q;
            std::memcpy(&q, d.data() + j, sizeof q);
            least = q < least ? q : least;
        }
        const float nearest = std::min(std::min(least[0], least[1]), std::min(least[2], least[3]));
        if (nearest > s.bestD) {
            s.second = std::min(s.second, nearest);
            return;
        }
        for (int j = 0; j < leafSize; ++j) {
            const int id = slotEntry_[size_t(first + j)];
            if (d[size_t(j)] < s.bestD || (d[size_t(j)] == s.bestD && id < s.best)) {
                s.second = std::min(s.second, s.bestD);
                s.bestD = d[size_t(j)];
                s.best = id;
            } else {
                s.second = std::min(s.second, d[size_t(j)]);
            }
        }
    }

    int nodeCount_ = 0, leafCount_ = 0;
    std::array<Node, 2 * maxLeaves> nodes_;
    std::array<Point, tableSize> entries_;
    std::array<uint16_t, tableSize> order_;                // entries in tree order while building
    std::array<uint16_t, slots> slotEntry_;
    std::array<uint16_t, tableSize> slotOf_;
    std::array<std::array<float, slots>, dims> coord_;
};

// Bounds are kept slightly loose, so that float rounding in the distances and their square roots
// can never make them claim more than the search itself would find.
inline float roundUp(float distance) { return distance * 1.00001f; }
inline float roundDown(float distance) { return distance * 0.99999f; }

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

// Clusters `count` colours (black left out when it is a fixed entry, whose centroid the caller
// has set) into at most `free` further entries. Leaves each colour's entry in ws.assigned and
// returns how many entries there are. When Lloyd rounds ran, `searched` receives the entries of
// the last one, which ws.upper and ws.lower refer to, `search` holds them, and `bounded` is set.
int cluster(Workspace& ws, const Sample* samples, const Point* points, size_t count, int fixed, int free,
            Point* centroids, Point* searched, NearestSearch& search, bool& bounded) {
    ws.clustered = points;
    ws.moments.resize(count);
    ws.goesLeft.resize(count);
    ws.partition.resize(count);
    Moments all;
    for (size_t i = 0; i < count; ++i) {
        Moments& m = ws.moments[i];
        m.weight = samples[i].weight;
        for (int k = 0; k < dims; ++k) m.sum[size_t(k)] = m.weight * points[i][size_t(k)];
        for (int k = 0; k < cutAxes; ++k) m.squares[size_t(k)] = m.sum[size_t(k)] * points[i][size_t(k)];
        all.add(m);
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

    // Top-down cuts, the box with the biggest gain first, the lower index on a tie. The gains sit
    // in a tournament tree over the box indices: each node holds the better of its two children,
    // the left one on a tie (its indices are the lower), so a changed gain costs one compare per
    // level and no branch that could mispredict.
    std::array<Box, tableSize> boxes;
    int boxCount = 1;
    boxes[0] = Box{0, uint32_t(count), all, 0, -1, 0};
    findBestCut(boxes[0], ws);
    constexpr int leaves = tableSize;
    std::array<double, 2 * leaves> bestGain;
    std::array<uint16_t, 2 * leaves> bestBox;
    bestGain.fill(0);
    bestBox.fill(0);
    for (int i = 0; i < leaves; ++i) bestBox[size_t(leaves + i)] = uint16_t(i);
    // The winner so far is carried up in registers and only its sibling is read at each level,
    // so no level waits for the store of the one below.
    auto update = [&](int id) {
        int node = leaves + id;
        double gain = boxes[size_t(id)].gain;  // never above 0 when there is no cut
        uint16_t box = uint16_t(id);
        bestGain[size_t(node)] = gain;
        for (; node > 1; node >>= 1) {
            const double other = bestGain[size_t(node ^ 1)];
            const uint16_t otherBox = bestBox[size_t(node ^ 1)];
            // The left child wins a tie.
            const bool takeOther = node & 1 ? !(gain > other) : other > gain;
            gain = takeOther ? other : gain;
            box = takeOther ? otherBox : box;
            bestGain[size_t(node >> 1)] = gain;
            bestBox[size_t(node >> 1)] = box;
        }
    };
    update(0);
    while (boxCount < free && bestGain[1] > 0) {
        const uint16_t id = bestBox[1];
        Box& box = boxes[id];
        Box right = applyCut(box, ws);
        findBestCut(box, ws);
        findBestCut(right, ws);
        boxes[size_t(boxCount)] = right;
        update(id);
        update(boxCount++);
    }

    const int total = fixed + boxCount;
    ws.assigned.resize(count);
    ws.upper.resize(count);
    ws.lower.resize(count);
    for (int i = 0; i < boxCount; ++i) {
        for (uint32_t s = boxes[size_t(i)].begin; s < boxes[size_t(i)].end; ++s)
            ws.assigned[ws.order[0][s]] = uint16_t(fixed + i);
        centroids[fixed + i] = boxes[size_t(i)].moments.mean();
    }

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
    return total;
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

}  // namespace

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
        toWorking.convert(ws.samples.data(), distinct, ws.points.data());
        std::array<Point, tableSize> centroids{};
        if (fixed) centroids[0] = ws.points[0];
        const size_t count = distinct - size_t(fixed);
        std::array<Point, tableSize> searched{};
        bool bounded = false;
        thread_local NearestSearch search;
        const int total = cluster(ws, ws.samples.data() + fixed, ws.points.data() + fixed, count, fixed,
                                  tableSize - fixed, centroids.data(), searched.data(), search, bounded);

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
                entries[size_t(used)] = i < fixed ? ws.points[0] : members[size_t(i)] == 1 ? ws.points[member[size_t(i)]] : toWorking(colour);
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

    uint8_t* out = indices.data();
    if (small)
        writeSmall(ws, out, n);
    else
        writeFromRuns(ws, out, n);
    ws.release();
}

}  // namespace platform
