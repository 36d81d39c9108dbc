// The top-down cuts: the distinct colours, weighted by their pixel counts, are cut into boxes,
// the box whose best cut removes the most squared error next, at the best place across its
// widest RGB channel. Each box becomes one entry, its mean the entry's first place.
#include "platform/graphics/QuantizerStages.h"

namespace platform::quantizer {
namespace {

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
    const Moments smaller =
        leftSmaller ? sumOf(ws, along.data(), box.begin, box.cut) : sumOf(ws, along.data(), box.cut, box.end);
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

}  // namespace

// `count` colours (black left out when it is a fixed entry) into at most `free` boxes.
int cutIntoBoxes(Workspace& ws, const Sample* samples, const Point* points, size_t count, int fixed, int free,
                 Point* centroids) {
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
    for (int i = 0; i < leaves; ++i) bestBox[size_t(leaves) + size_t(i)] = uint16_t(i);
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
    for (int i = 0; i < boxCount; ++i) {
        for (uint32_t s = boxes[size_t(i)].begin; s < boxes[size_t(i)].end; ++s)
            ws.assigned[ws.order[0][s]] = uint16_t(fixed + i);
        centroids[fixed + i] = boxes[size_t(i)].moments.mean();
    }
    return total;
}

}  // namespace platform::quantizer
