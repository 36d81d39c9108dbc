// Images found by id through the walkers' index: ids stored in ascending order, out of order, in
// the named part of a PE directory, repeated, and ids that are missing, asked for in every order
// (a miss first, hits first), so that the index built on the way gives what a scan would.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ExeBuilder.h"
#include "platform/formats/NeResources.h"
#include "platform/formats/PeResources.h"
#include "platform/system/ByteSource.h"

using namespace platform;
using namespace exe_builder;

namespace {

// Each image is 16 bytes of its own marker.
Bytes image(uint8_t marker) { return Bytes(16, marker); }

struct Lookup {
    uint16_t id;
    std::optional<uint8_t> marker;  // none: the id is missing
};

struct IndexCase {
    const char* name;
    std::vector<std::pair<uint16_t, uint8_t>> stored;  // (id, marker) in storage order
    uint32_t namedCount = 0;                           // PE: entries counted as named although they hold plain ids
    std::vector<Lookup> lookups;
};

// The PE builder stores ids ascending; the name level of RT_ICON (the first type) is then put
// into the case's storage order, entry by entry.
Bytes peStoring(const IndexCase& c) {
    std::vector<PeResource> res;
    for (const auto& [id, marker] : c.stored) res.push_back({kPeRtIcon, "", id, 0, image(marker)});
    res.push_back({kPeRtGroupIcon, "", 1, 0, groupDirectory({{32, 32, 32, c.stored.front().first, 16}})});
    PeImage img = buildPe(res, true);
    Bytes& s = img.section;
    const uint32_t icons = get32(s, 16 + 4) & 0x7FFFFFFF;
    std::vector<Bytes> entries;
    for (size_t k = 0; k < c.stored.size(); ++k)
        entries.emplace_back(s.begin() + ptrdiff_t(icons + 16 + 8 * k), s.begin() + ptrdiff_t(icons + 24 + 8 * k));
    // Sorted storage is by (id, then source order); find each stored pair's entry by its data.
    std::vector<Bytes> ordered;
    std::vector<bool> used(entries.size(), false);
    for (const auto& [id, marker] : c.stored) {
        for (size_t k = 0; k < entries.size(); ++k) {
            if (used[k] || get32(entries[k], 0) != id) continue;
            const uint32_t languages = get32(entries[k], 4) & 0x7FFFFFFF;
            const uint32_t dataEntry = get32(s, languages + 16 + 4);
            const uint32_t rva = get32(s, dataEntry);
            if (s[rva - img.sectionRva] != marker) continue;
            used[k] = true;
            ordered.push_back(entries[k]);
            break;
        }
    }
    EXPECT_EQ(ordered.size(), entries.size());
    for (size_t k = 0; k < ordered.size(); ++k)
        std::copy(ordered[k].begin(), ordered[k].end(), s.begin() + ptrdiff_t(icons + 16 + 8 * k));
    put16(s, icons + 12, c.namedCount);
    put16(s, icons + 14, uint32_t(c.stored.size()) - c.namedCount);
    return img.file();
}

Bytes neStoring(const IndexCase& c) {
    std::vector<NeResource> res;
    for (const auto& [id, marker] : c.stored) res.push_back({kNeRtIcon, "", id, image(marker)});
    res.push_back({kNeRtGroupIcon, "", 1, groupDirectory({{32, 32, 32, c.stored.front().first, 16}})});
    return buildNe(res).bytes;
}

template <typename Walker>
void expectLookups(const Bytes& bytes, const std::vector<Lookup>& lookups) {
    const ByteSource file = ByteSource::mapped(ByteReader(bytes.data(), bytes.size()));
    auto walker = Walker::open(file);
    ASSERT_TRUE(walker) << walker.error().what;
    // The same questions again from a copy of the walker, which shares what the first has built.
    for (int round = 0; round < 2; ++round) {
        const Walker asked = *walker;
        for (const Lookup& l : lookups) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", id " << l.id);
            auto data = asked.iconData(l.id);
            if (!l.marker) {
                EXPECT_FALSE(data);
                continue;
            }
            ASSERT_TRUE(data) << data.error().what;
            ASSERT_GE(data->size(), 16u);
            EXPECT_EQ(data->data()[0], *l.marker);
        }
    }
}

const IndexCase indexCases[] = {
    {"Ascending",
     {{1, 0xA1}, {2, 0xA2}, {3, 0xA3}, {5, 0xA5}, {8, 0xA8}},
     0,
     {{4, {}}, {8, 0xA8}, {1, 0xA1}, {9, {}}, {0, {}}, {5, 0xA5}, {3, 0xA3}, {2, 0xA2}, {65535, {}}}},
    {"AscendingHitsFirst", {{1, 0xA1}, {2, 0xA2}, {3, 0xA3}}, 0, {{1, 0xA1}, {2, 0xA2}, {3, 0xA3}, {7, {}}, {2, 0xA2}}},
    {"OutOfOrderMissFirst",
     {{5, 0xB5}, {1, 0xB1}, {8, 0xB8}, {2, 0xB2}, {3, 0xB3}},
     0,
     {{4, {}}, {1, 0xB1}, {2, 0xB2}, {3, 0xB3}, {5, 0xB5}, {8, 0xB8}, {6, {}}, {9, {}}}},
    {"OutOfOrderHitsFirst",
     {{9, 0xC9}, {7, 0xC7}, {4, 0xC4}, {2, 0xC2}},
     0,
     {{2, 0xC2}, {4, 0xC4}, {7, 0xC7}, {9, 0xC9}, {3, {}}, {2, 0xC2}, {9, 0xC9}}},
    {"Descending",
     {{40, 0xD4}, {30, 0xD3}, {20, 0xD2}, {10, 0xD1}},
     0,
     {{10, 0xD1}, {20, 0xD2}, {30, 0xD3}, {40, 0xD4}, {25, {}}, {41, {}}}},
    {"PlainIdsCountedAsNamed",
     {{6, 0xE6}, {7, 0xE7}, {1, 0xE1}, {2, 0xE2}},
     2,
     {{1, 0xE1}, {2, 0xE2}, {6, 0xE6}, {7, 0xE7}, {3, {}}}},
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class IconIdIndex : public testing::TestWithParam<IndexCase> {};

TEST_P(IconIdIndex, PeFindsWhatAScanWould) { expectLookups<PeResources>(peStoring(GetParam()), GetParam().lookups); }

TEST_P(IconIdIndex, NeFindsWhatAScanWould) {
    // NE tables have no named part: every record of the case is a plain id.
    expectLookups<NeResources>(neStoring(GetParam()), GetParam().lookups);
}

INSTANTIATE_TEST_SUITE_P(StorageOrders, IconIdIndex, testing::ValuesIn(indexCases),
                         [](const testing::TestParamInfo<IndexCase>& i) { return std::string(i.param.name); });

// Of two NE records with one id, the first stored is the image, whichever is asked first.
TEST(IconIdIndex, NeTakesTheFirstStoredOfEqualIds) {
    IndexCase c{"", {{3, 0xF1}, {1, 0xF2}, {3, 0xF3}, {2, 0xF4}}, 0, {{9, {}}, {3, 0xF1}, {1, 0xF2}, {2, 0xF4}}};
    expectLookups<NeResources>(neStoring(c), c.lookups);
}

// NE ids are stored with their top bit set; an id asked for with that bit is the same id, and a
// record named by a string is never an id.
TEST(IconIdIndex, NeIdsIgnoreTheIntegerBitAndNamedRecords) {
    std::vector<NeResource> res = {{kNeRtIcon, "", 4, image(0x44)}, {kNeRtIcon, "ICON", 0, image(0x99)}};
    res.push_back({kNeRtGroupIcon, "", 1, groupDirectory({{32, 32, 32, 4, 16}})});
    const NeImage ne = buildNe(res);
    expectLookups<NeResources>(ne.bytes, {{4, 0x44}, {0x8004, 0x44}, {0, {}}, {5, {}}});
}

// A file without any RT_ICON gives a miss for every id, asked again and again.
TEST(IconIdIndex, AFileWithoutImagesMissesEveryId) {
    const PeImage pe = buildPe({{kPeRtGroupIcon, "", 1, 0, groupDirectory({{32, 32, 32, 1, 16}})}}, false);
    expectLookups<PeResources>(pe.file(), {{1, {}}, {1, {}}, {2, {}}});
    const NeImage ne = buildNe({{kNeRtGroupIcon, "", 1, groupDirectory({{32, 32, 32, 1, 16}})}});
    expectLookups<NeResources>(ne.bytes, {{1, {}}, {1, {}}, {2, {}}});
}

}  // namespace
