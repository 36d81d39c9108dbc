// RVAs are mapped to the file as the loader maps sections: by their virtual size, with the raw
// size bounding what the file holds. The files come from the toolchain (tests/fixtures: a file
// alignment above the section alignment, a .bss section, a file without its .text); the
// section-table edits below each change one field of one section header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "TempDir.h"
#include "platform/formats/PeResources.h"
#include "platform/system/ByteSource.h"

using namespace platform;
using namespace shell_test;

namespace {

using Bytes = std::string;

uint16_t get16(const Bytes& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
uint32_t get32(const Bytes& b, size_t at) { return uint32_t(get16(b, at)) | uint32_t(get16(b, at + 2)) << 16; }
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}

// The section table as the file stores it.
struct SectionHeader {
    std::string name;
    size_t at = 0;  // file offset of the 40-byte header
    uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawOffset = 0;
};
std::vector<SectionHeader> sectionTable(const Bytes& pe) {
    const size_t nt = get32(pe, 0x3C);
    const size_t table = nt + 24 + get16(pe, nt + 20);
    std::vector<SectionHeader> out;
    for (size_t i = 0; i < get16(pe, nt + 6); ++i) {
        SectionHeader s;
        s.at = table + 40 * i;
        s.name = std::string(pe.c_str() + s.at);
        s.virtualSize = get32(pe, s.at + 8);
        s.virtualAddress = get32(pe, s.at + 12);
        s.rawSize = get32(pe, s.at + 16);
        s.rawOffset = get32(pe, s.at + 20);
        out.push_back(s);
    }
    return out;
}
const SectionHeader& section(const std::vector<SectionHeader>& table, const std::string& name) {
    for (const SectionHeader& s : table)
        if (s.name == name) return s;
    ADD_FAILURE() << "no section " << name;
    return table.front();
}

// Every icon group's icon, as the window shows it, and every image as the walker finds it.
struct Seen {
    int32_t count = 0;
    std::vector<std::vector<TColor>> icons;  // empty where a group gives no icon
    std::vector<std::string> images;         // RT_ICON ids 1..9 (windres numbers them so); "" where refused
    std::vector<std::string> groups;         // group data; "" where refused
};
Seen seen(const std::string& path) {
    Seen s;
    s.count = ExtractIconCount(path);
    for (int32_t i = 0; i < s.count; ++i) {
        const TIcon icon = extract(path, uint16_t(i));
        s.icons.push_back(icon.HandleAllocated() ? icon.Image()->colour : std::vector<TColor>());
    }
    const Bytes bytes = testing_support::readFile(path);
    const ByteSource file = ByteSource::mapped(ByteReader(bytes.data(), bytes.size()));
    auto pe = PeResources::open(file);
    if (!pe) return s;
    for (uint16_t id = 1; id <= 9; ++id) {
        auto image = pe->iconData(id);
        s.images.push_back(image ? std::string(reinterpret_cast<const char*>(image->data()), image->size()) : "");
    }
    for (int32_t i = 0; i < s.count; ++i) {
        auto group = pe->groupData(uint32_t(i));
        s.groups.push_back(group ? std::string(reinterpret_cast<const char*>(group->data()), group->size()) : "");
    }
    return s;
}

void expectSameIcons(const Seen& got, const Seen& want) {
    ASSERT_EQ(got.count, want.count);
    for (size_t i = 0; i < want.icons.size(); ++i) {
        EXPECT_FALSE(got.icons[i].empty()) << "group " << i;
        EXPECT_EQ(got.icons[i], want.icons[i]) << "group " << i;
    }
    EXPECT_EQ(got.images, want.images);
    EXPECT_EQ(got.groups, want.groups);
}

struct LayoutCase {
    const char* file;
    const char* sameAs;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.file; }

class PeSectionLayout : public testing::TestWithParam<LayoutCase> {};

// Each layout holds the same resources as the plain link, so it shows the same icons.
TEST_P(PeSectionLayout, GivesTheIconsOfThePlainLink) {
    const Seen want = seen(fixture(GetParam().sameAs));
    ASSERT_EQ(want.count, 5);
    expectSameIcons(seen(fixture(GetParam().file)), want);
}

INSTANTIATE_TEST_SUITE_P(Toolchain, PeSectionLayout,
                         testing::Values(LayoutCase{"widefile32.dll", "groups32.dll"},
                                         LayoutCase{"widefile64.dll", "groups64.dll"},
                                         LayoutCase{"bss64.dll", "groups64.dll"},
                                         LayoutCase{"twosections64.dll", "groups64.dll"}),
                         [](const testing::TestParamInfo<LayoutCase>& i) {
                             std::string n = i.param.file;
                             return n.substr(0, n.find('.'));
                         });

// The fixtures have the shapes the cases above rely on.
TEST(PeSectionLayout, TheFixturesHaveTheirSectionShapes) {
    const std::vector<SectionHeader> wide = sectionTable(testing_support::readFile(fixture("widefile64.dll")));
    const SectionHeader& text = section(wide, ".text");
    const SectionHeader& rsrc = section(wide, ".rsrc");
    EXPECT_GT(text.rawSize, text.virtualSize);
    EXPECT_GT(text.virtualAddress + text.rawSize, rsrc.virtualAddress) << "the raw data reaches over .rsrc's addresses";

    const std::vector<SectionHeader> bss = sectionTable(testing_support::readFile(fixture("bss64.dll")));
    EXPECT_EQ(section(bss, ".bss").rawSize, 0u);
    EXPECT_EQ(section(bss, ".bss").virtualSize, 0x3000u);

    const std::vector<SectionHeader> two = sectionTable(testing_support::readFile(fixture("twosections64.dll")));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].name, ".idata");
    EXPECT_EQ(two[1].virtualAddress - two[0].virtualAddress, 0x1000u);
}

// One field of one section header of twosections64.dll (.idata then .rsrc, a page apart).
struct HeaderEdit {
    const char* name;
    const char* section;
    size_t field;  // 8: VirtualSize, 16: SizeOfRawData
    uint32_t value;
};

const HeaderEdit headerEdits[] = {
    // Raw data larger than the virtual size: .idata's raw size reaches over .rsrc's first RVAs.
    {"IdataRawSizeGrownTo0x1400", ".idata", 16, 0x1400},
    {"IdataRawSizeGrownTo0x9000", ".idata", 16, 0x9000},
    // Raw data smaller than the virtual size, all resources inside the raw part.
    {"RsrcVirtualSizeBeyondItsRawSize", ".rsrc", 8, 0x20000},
    // No virtual size: the raw size stands for it.
    {"RsrcVirtualSizeZero", ".rsrc", 8, 0},
    {"IdataVirtualSizeZero", ".idata", 8, 0},
};

void PrintTo(const HeaderEdit& c, std::ostream* os) { *os << c.name; }

class PeSectionHeaderEdit : public testing::TestWithParam<HeaderEdit> {};

TEST_P(PeSectionHeaderEdit, KeepsEveryIcon) {
    const HeaderEdit& c = GetParam();
    Bytes pe = testing_support::readFile(fixture("twosections64.dll"));
    ASSERT_FALSE(pe.empty());
    put32(pe, section(sectionTable(pe), c.section).at + c.field, c.value);
    testing_support::TempDir dir;
    const std::string path = dir.file("edited.dll");
    testing_support::writeFile(path, pe);
    const Seen want = seen(fixture("twosections64.dll"));
    ASSERT_EQ(want.count, 5);
    expectSameIcons(seen(path), want);
}

INSTANTIATE_TEST_SUITE_P(OneField, PeSectionHeaderEdit, testing::ValuesIn(headerEdits),
                         [](const testing::TestParamInfo<HeaderEdit>& i) { return std::string(i.param.name); });

// The resource leaves of a PE file (type, id, RVA, size), read here independently of the walker.
struct Leaf {
    uint32_t type, id, rva, size;
};
std::vector<Leaf> leaves(const Bytes& pe) {
    const std::vector<SectionHeader> table = sectionTable(pe);
    const SectionHeader& rsrc = section(table, ".rsrc");
    const size_t root = rsrc.rawOffset;
    auto entries = [&](size_t dir) { return size_t(get16(pe, dir + 12)) + get16(pe, dir + 14); };
    std::vector<Leaf> out;
    for (size_t t = 0; t < entries(root); ++t) {
        const uint32_t type = get32(pe, root + 16 + 8 * t);
        const size_t names = root + (get32(pe, root + 16 + 8 * t + 4) & 0x7FFFFFFF);
        for (size_t n = 0; n < entries(names); ++n) {
            const uint32_t id = get32(pe, names + 16 + 8 * n);
            const size_t languages = root + (get32(pe, names + 16 + 8 * n + 4) & 0x7FFFFFFF);
            for (size_t l = 0; l < entries(languages); ++l) {
                const size_t data = root + get32(pe, languages + 16 + 8 * l + 4);
                out.push_back({type, id, get32(pe, data), get32(pe, data + 4)});
            }
        }
    }
    return out;
}

// Raw data cut short inside a resource: the section still covers that resource's addresses, but
// the file does not hold all of its bytes, so it is refused, and so is every resource after it;
// what the raw data does hold reads as before. windres stores the images first and the groups
// after them, so a cut inside the last image leaves the groups without data, and one inside the
// last group only that group.
TEST(PeSectionRawData, ResourcesRunningPastTheRawDataAreRefusedAndTheRestRead) {
    const Bytes original = testing_support::readFile(fixture("twosections64.dll"));
    ASSERT_FALSE(original.empty());
    const SectionHeader rsrc = section(sectionTable(original), ".rsrc");
    const std::vector<Leaf> all = leaves(original);
    const Seen want = seen(fixture("twosections64.dll"));
    ASSERT_EQ(want.count, 5);
    for (const uint32_t type : {uint32_t(kPeRtIcon), uint32_t(kPeRtGroupIcon)}) {
        SCOPED_TRACE(testing::Message() << "cut inside the last resource of type " << type);
        const Leaf* last = nullptr;
        for (const Leaf& l : all)
            if (l.type == type && (!last || l.rva > last->rva)) last = &l;
        ASSERT_NE(last, nullptr);
        const uint32_t cut = last->rva + last->size - 1 - rsrc.virtualAddress;
        ASSERT_LT(cut, rsrc.virtualSize);
        Bytes pe = original;
        put32(pe, rsrc.at + 16, cut);
        testing_support::TempDir dir;
        const std::string path = dir.file("cut.dll");
        testing_support::writeFile(path, pe);

        const Seen got = seen(path);
        ASSERT_EQ(got.count, 5);
        ASSERT_EQ(got.images.size(), want.images.size());
        ASSERT_EQ(got.groups.size(), want.groups.size());
        size_t group = 0, refused = 0;
        for (const Leaf& l : all) {
            const bool past = l.rva + l.size - rsrc.virtualAddress > cut;
            refused += past;
            if (l.type == kPeRtIcon && l.id >= 1 && l.id <= got.images.size()) {
                EXPECT_EQ(got.images[l.id - 1], past ? "" : want.images[l.id - 1]) << "image " << l.id;
            }
            if (l.type == kPeRtGroupIcon) {
                EXPECT_EQ(got.groups[group], past ? "" : want.groups[group]) << "group " << group;
                if (past) {
                    EXPECT_TRUE(got.icons[group].empty()) << "group " << group;
                }
                ++group;
            }
        }
        EXPECT_GE(refused, 1u);
        EXPECT_LT(refused, all.size());
    }
}

}  // namespace
