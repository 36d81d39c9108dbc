#pragma once
// The stages of the 256-colour reduction and the types they share. Not part of the interface:
// only the reduction's own files include it. Quantizer.cpp runs the stages in order:
//  - QuantizerHistogram.cpp: the exact histogram of the distinct colours;
//  - QuantizerCuts.cpp: the top-down cuts of those colours into boxes;
//  - QuantizerRefine.cpp: the weighted Lloyd rounds and the bounds that spare their searches;
//  - QuantizerTree.cpp: the nearest-entry search (NearestSearch): its tree, built and refitted
//    (the descent itself is inline below, as the loops that call it need);
//  - QuantizerTable.cpp: the final table (the rounded entries, black as a fixed entry) and the
//    index of every pixel.
// What every stage calls per colour or per pixel (the distances, the bounds' rounding, Moments,
// the conversion to Point) is defined here, inline, so that it inlines across the files as it
// did within one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "platform/graphics/Quantizer.h"

namespace platform::quantizer {

constexpr int tableSize = 256;
constexpr int colourShift = 40;  // sort key: colour in bits 40..63, pixel position below
constexpr uint64_t positionMask = (uint64_t(1) << colourShift) - 1;
constexpr int dims = 6;     // R, G, B, L*, a*, b*
constexpr int cutAxes = 3;  // boxes are cut along R, G or B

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
        return Point{float(channelOf(c, 0)),       float(channelOf(c, 1)),    float(channelOf(c, 2)),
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
                out[i + size_t(j)] =
                    Point{float(channelOf(c, 0)), float(channelOf(c, 1)), float(channelOf(c, 2)), l[j], a[j], bb[j]};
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
    std::vector<Sample> samples;                       // in colour order, one per run of keys
    std::vector<uint8_t> entryOf;                      // table entry of each distinct colour
    std::vector<Point> points;                         // each distinct colour where the error is measured
    const Point* clustered = nullptr;                  // the points of the colours being clustered
    std::vector<Moments> moments;                      // of each colour being clustered
    std::array<std::vector<uint32_t>, cutAxes> order;  // those colours sorted by R, G, B
    std::vector<uint32_t> partition;
    std::vector<uint8_t> goesLeft;
    std::vector<uint16_t> assigned;         // entry of each colour being clustered
    std::vector<float> upper, lower;        // bounds of each such colour (see assignNearest)
    std::vector<uint16_t> foundOf, rankOf;  // a small picture's colours (see histogramOfSmall)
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

// Bounds are kept slightly loose, so that float rounding in the distances and their square roots
// can never make them claim more than the search itself would find.
inline float roundUp(float distance) { return distance * 1.00001f; }
inline float roundDown(float distance) { return distance * 0.99999f; }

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

    // A tree over `count` entries.
    void build(const Point* entries, int count);
    // The same entries at new places.
    void move(const Point* entries, int count);
    // New entries in place of the old: old entry i becomes renamed[i], at entries[renamed[i]].
    // Where several old entries become one, the first slot keeps it; noEntry drops an entry.
    void renumber(const uint16_t* renamed, const Point* entries, int count);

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
    static constexpr float far = 1e15f;  // an empty slot's coordinates: never nearest, no overflow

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

    int buildNode(int begin, int end);
    static void selectMiddle(uint64_t* keys, int count);
    void refit();
    void descend(int index, float bound, Search& s) const;
    void scanLeaf(int first, Search& s) const;

    int nodeCount_ = 0, leafCount_ = 0;
    std::array<Node, 2 * maxLeaves> nodes_;
    std::array<Point, tableSize> entries_;
    std::array<uint16_t, tableSize> order_;  // entries in tree order while building
    std::array<uint16_t, slots> slotEntry_;
    std::array<uint16_t, tableSize> slotOf_;
    std::array<std::array<float, slots>, dims> coord_;
};

// The search itself is here, inline, rather than with the rest of the tree: the refinement and
// the table call it once per colour, and with it in their translation unit the compiler inlines
// the first levels of the descent and the leaf scans into those loops, as it did when the
// reduction was one file.

// `bound`: squared distance from p to the node's cell.
inline void NearestSearch::descend(int index, float bound, Search& s) const {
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

inline void NearestSearch::scanLeaf(int first, Search& s) const {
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
        const int id = slotEntry_[size_t(first) + size_t(j)];
        if (d[size_t(j)] < s.bestD || (d[size_t(j)] == s.bestD && id < s.best)) {
            s.second = std::min(s.second, s.bestD);
            s.bestD = d[size_t(j)];
            s.best = id;
        } else {
            s.second = std::min(s.second, d[size_t(j)]);
        }
    }
}

// The histogram (QuantizerHistogram.cpp): the distinct colours and their pixel counts, in
// ascending colour order, in ws.samples, and what the table's stage needs to index every pixel.
void histogramOfSmall(std::span<const uint32_t> pixels, Workspace& ws);   // at most smallPicture pixels
void histogramFromRuns(std::span<const uint32_t> pixels, Workspace& ws);  // any number of pixels

// The cuts (QuantizerCuts.cpp): `count` colours into at most `free` boxes, numbered from `fixed`.
// Leaves each colour's box in ws.assigned and each box's mean in centroids; returns fixed plus
// the number of boxes.
int cutIntoBoxes(Workspace& ws, const Sample* samples, const Point* points, size_t count, int fixed, int free,
                 Point* centroids);

// The refinement (QuantizerRefine.cpp).
bool assignNearest(Workspace& ws, const Point* points, size_t count, const NearestSearch& search, int entries,
                   bool bounded);
void loosenBounds(Workspace& ws, size_t count, const float* moved, int entries);
void refine(Workspace& ws, const Point* points, size_t count, int fixed, int total, Point* centroids, Point* searched,
            NearestSearch& search, bool& bounded);

// The final table and the indices (QuantizerTable.cpp).
void exactTable(Workspace& ws, ColourTable& table);
void roundedTable(Workspace& ws, const Working& toWorking, size_t count, int fixed, int total, const Point* searched,
                  NearestSearch& search, bool bounded, ColourTable& table);
void writeSmall(Workspace& ws, uint8_t* out, size_t n);
void writeFromRuns(Workspace& ws, uint8_t* out, size_t n);

}  // namespace platform::quantizer
