// The nearest-entry search: the k-d tree of NearestSearch (see QuantizerStages.h), built on the
// first entries of a picture and kept, refitted, while they move. The descent that searches it
// is inline in QuantizerStages.h, so that it inlines into the loops that call it.
#include "platform/graphics/QuantizerStages.h"

namespace platform::quantizer {

void NearestSearch::build(const Point* entries, int count) {
    nodeCount_ = 0;
    leafCount_ = 0;
    for (int i = 0; i < count; ++i) {
        entries_[size_t(i)] = entries[i];
        order_[size_t(i)] = uint16_t(i);
    }
    buildNode(0, count);
    refit();
}

void NearestSearch::move(const Point* entries, int count) {
    std::copy(entries, entries + count, entries_.begin());
    for (int slot = 0; slot < leafCount_ * leafSize; ++slot) {
        const uint16_t id = slotEntry_[size_t(slot)];
        if (id == noEntry) continue;
        for (int k = 0; k < dims; ++k) coord_[size_t(k)][size_t(slot)] = entries[id][size_t(k)];
    }
    refit();
}

void NearestSearch::renumber(const uint16_t* renamed, const Point* entries, int count) {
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

int NearestSearch::buildNode(int begin, int end) {
    const int index = nodeCount_++;
    Node& node = nodes_[size_t(index)];
    if (end - begin <= leafSize) {
        node = Node{0, 0, -1, leafCount_++ * leafSize, 0};
        for (int j = 0; j < leafSize; ++j) {
            const int slot = node.first + j;
            const bool used = begin + j < end;
            const uint16_t id = used ? order_[size_t(begin) + size_t(j)] : noEntry;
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
void NearestSearch::selectMiddle(uint64_t* keys, int count) {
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
        if (k < left)
            hi = left;
        else
            lo = left + 1;
    }
    if (hi - lo == 2 && keys[lo] > keys[lo + 1]) std::swap(keys[lo], keys[lo + 1]);
}

// Each split's reach from the slots below it (children come after their parent).
void NearestSearch::refit() {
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

}  // namespace platform::quantizer
