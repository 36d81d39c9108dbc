// Checks what the build made with the real toolchain: the stock icon library and the test
// fixtures. The reads here are deliberately the test's own few lines over the PE, NE and ICO
// layouts, not the program's readers, so a reader bug cannot hide a broken fixture.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

struct Bytes {
    std::vector<uint8_t> data;

    uint32_t u8(uint64_t at) const {
        if (at >= data.size()) throw std::out_of_range("read past the end at " + std::to_string(at));
        return data[at];
    }
    uint32_t u16(uint64_t at) const { return u8(at) | (u8(at + 1) << 8); }
    uint32_t u32(uint64_t at) const { return u16(at) | (u16(at + 2) << 16); }
    std::vector<uint8_t> slice(uint64_t at, uint64_t length) const {
        if (at > data.size() || length > data.size() - at) throw std::out_of_range("slice past the end");
        return {data.begin() + long(at), data.begin() + long(at + length)};
    }
};

Bytes load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + path);
    return Bytes{std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {})};
}

std::string fixture(const std::string& name) { return std::string(QUARVEL_FIXTURE_DIR) + "/" + name; }
std::string stockLibraryPath() { return std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll"; }

using ResourceName = std::variant<uint32_t, std::string>;

std::string show(const ResourceName& n) {
    return std::holds_alternative<uint32_t>(n) ? std::to_string(std::get<uint32_t>(n)) : std::get<std::string>(n);
}

struct Resource {
    ResourceName name;
    uint32_t language = 0;
    std::vector<uint8_t> data;
};

struct PeFile {
    uint32_t machine = 0, magic = 0, characteristics = 0;
    std::map<uint32_t, std::vector<Resource>> byType;  // in storage order
};

PeFile readPe(const std::string& path) {
    Bytes b = load(path);
    PeFile pe;
    if (b.u16(0) != 0x5A4D) throw std::runtime_error("no MZ header");
    const uint32_t nt = b.u32(0x3C);
    if (b.u32(nt) != 0x00004550) throw std::runtime_error("no PE signature");
    pe.machine = b.u16(nt + 4);
    const uint32_t sections = b.u16(nt + 6), optionalSize = b.u16(nt + 20);
    pe.characteristics = b.u16(nt + 22);
    pe.magic = b.u16(nt + 24);
    const uint32_t dataDirs = nt + 24 + (pe.magic == 0x20B ? 112 : 96);
    const uint32_t rsrcRva = b.u32(dataDirs + 2 * 8);
    auto toOffset = [&](uint32_t rva) -> uint64_t {
        for (uint32_t i = 0; i < sections; ++i) {
            uint64_t s = nt + 24 + optionalSize + 40 * i;
            uint32_t va = b.u32(s + 12), size = std::max(b.u32(s + 8), b.u32(s + 16)), raw = b.u32(s + 20);
            if (rva >= va && rva - va < size) return uint64_t(raw) + (rva - va);
        }
        throw std::runtime_error("RVA outside every section");
    };
    const uint64_t root = toOffset(rsrcRva);
    auto nameOf = [&](uint32_t field) -> ResourceName {
        if (!(field & 0x80000000u)) return field;
        uint64_t at = root + (field & 0x7FFFFFFFu);
        std::string s;
        for (uint32_t i = 0, n = b.u16(at); i < n; ++i) s += char(b.u16(at + 2 + 2 * i));
        return s;
    };
    auto entries = [&](uint64_t dir) {
        std::vector<std::pair<uint32_t, uint32_t>> list;
        uint32_t n = b.u16(dir + 12) + b.u16(dir + 14);
        for (uint32_t i = 0; i < n; ++i) list.emplace_back(b.u32(dir + 16 + 8 * i), b.u32(dir + 20 + 8 * i));
        return list;
    };
    for (auto [type, typeDir] : entries(root)) {
        if (!(typeDir & 0x80000000u)) continue;
        for (auto [name, nameDir] : entries(root + (typeDir & 0x7FFFFFFFu))) {
            for (auto [language, leaf] : entries(root + (nameDir & 0x7FFFFFFFu))) {
                uint64_t entry = root + leaf;
                Resource r{nameOf(name), language, b.slice(toOffset(b.u32(entry)), b.u32(entry + 4))};
                pe.byType[type].push_back(std::move(r));
            }
        }
    }
    return pe;
}

constexpr uint32_t kRtIcon = 3, kRtGroupIcon = 14;

struct GroupEntry {
    uint32_t width, height, bpp, iconId;
};

std::vector<GroupEntry> groupEntries(const std::vector<uint8_t>& data) {
    Bytes g{data};
    std::vector<GroupEntry> list;
    for (uint32_t i = 0, n = g.u16(4); i < n; ++i) {
        uint64_t at = 6 + 14 * uint64_t(i);
        list.push_back({g.u8(at), g.u8(at + 1), g.u16(at + 6), g.u16(at + 12)});
    }
    return list;
}

// What an icon image says about itself: PNG, or the DIB header's width and bit count.
struct ImageFacts {
    bool png = false;
    uint32_t width = 0, bpp = 0;
};

ImageFacts factsOf(const std::vector<uint8_t>& image) {
    Bytes b{image};
    if (b.u32(0) == 0x474E5089u) return {true, (b.u8(16) << 24) | (b.u8(17) << 16) | (b.u8(18) << 8) | b.u8(19), 32};
    return {false, b.u32(4), b.u16(14)};
}

// The colour of pixel (x, y) (top row 0) of a 32-bit DIB, as 0xRRGGBB.
uint32_t dib32Pixel(const std::vector<uint8_t>& image, uint32_t x, uint32_t y) {
    Bytes b{image};
    uint32_t w = b.u32(4), h = b.u32(8) / 2;
    uint64_t at = b.u32(0) + (uint64_t(h - 1 - y) * w + x) * 4;
    return (b.u8(at + 2) << 16) | (b.u8(at + 1) << 8) | b.u8(at);
}

const std::vector<uint8_t>* iconById(const PeFile& pe, uint32_t id) {
    auto it = pe.byType.find(kRtIcon);
    if (it == pe.byType.end()) return nullptr;
    for (const Resource& r : it->second)
        if (r.name == ResourceName(id)) return &r.data;
    return nullptr;
}

struct ListedGroup {
    uint32_t id;
    std::vector<std::pair<uint32_t, std::string>> entries;  // size, kind
};

std::vector<ListedGroup> stockList() {
    std::ifstream f(std::string(QUARVEL_SOURCE_DIR) + "/data/stock-icons.txt");
    std::vector<ListedGroup> groups;
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        std::string id, path, entry;
        if (!(in >> id) || id[0] == '#') continue;
        in >> path;
        ListedGroup g{uint32_t(std::stoul(id)), {}};
        while (in >> entry) {
            size_t colon = entry.find(':');
            g.entries.emplace_back(uint32_t(std::stoul(entry.substr(0, colon))), entry.substr(colon + 1));
        }
        groups.push_back(std::move(g));
    }
    return groups;
}

TEST(StockLibrary, IsAPe32PlusDllForX86_64InTheSystemFolder) {
    PeFile pe = readPe(stockLibraryPath());
    EXPECT_EQ(pe.machine, 0x8664u);
    EXPECT_EQ(pe.magic, 0x20Bu);
    EXPECT_TRUE(pe.characteristics & 0x2000) << "not marked as a DLL";
}

TEST(StockLibrary, HoldsTheListedGroupsInIdOrder) {
    PeFile pe = readPe(stockLibraryPath());
    std::vector<ListedGroup> listed = stockList();
    const auto& groups = pe.byType[kRtGroupIcon];
    ASSERT_GE(groups.size(), 60u);
    ASSERT_EQ(groups.size(), listed.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].name, ResourceName(listed[i].id)) << "group " << i;
        EXPECT_EQ(groups[i].language, 0u);
    }
}

TEST(StockLibrary, EveryGroupEntryIsAnImageOfTheListedSizeAndKind) {
    PeFile pe = readPe(stockLibraryPath());
    std::vector<ListedGroup> listed = stockList();
    const auto& groups = pe.byType[kRtGroupIcon];
    ASSERT_EQ(groups.size(), listed.size());
    int classic = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        std::vector<GroupEntry> entries = groupEntries(groups[g].data);
        ASSERT_EQ(entries.size(), listed[g].entries.size()) << "group " << show(groups[g].name);
        bool anyTrueColour = false;
        for (size_t e = 0; e < entries.size(); ++e) {
            const auto& [size, kind] = listed[g].entries[e];
            const std::vector<uint8_t>* image = iconById(pe, entries[e].iconId);
            ASSERT_NE(image, nullptr) << "group " << show(groups[g].name) << " names a missing icon";
            ImageFacts facts = factsOf(*image);
            EXPECT_EQ(facts.width, size) << "group " << show(groups[g].name) << " entry " << e;
            EXPECT_EQ(entries[e].width, size % 256);
            EXPECT_EQ(facts.png, kind == "png");
            if (kind != "png") {
                EXPECT_EQ(facts.bpp, uint32_t(std::stoul(kind)));
            }
            anyTrueColour = anyTrueColour || facts.bpp == 32;
        }
        classic += !anyTrueColour;
    }
    EXPECT_GE(classic, 6) << "groups of paletted entries only";
}

struct PeCase {
    const char* file;
    uint32_t machine, magic;
    bool dll;
};

class PeFixtures : public testing::TestWithParam<PeCase> {};

TEST_P(PeFixtures, StoreNamedGroupsFirstThenIdsAscending) {
    const PeCase c = GetParam();
    PeFile pe = readPe(fixture(c.file));
    EXPECT_EQ(pe.machine, c.machine);
    EXPECT_EQ(pe.magic, c.magic);
    EXPECT_EQ(bool(pe.characteristics & 0x2000), c.dll);
    std::vector<std::string> order;
    for (const Resource& r : pe.byType[kRtGroupIcon]) order.push_back(show(r.name));
    EXPECT_EQ(order, (std::vector<std::string>{"APPICON", "ZED", "1", "2", "10"}));
    std::vector<uint32_t> sizes;
    for (const GroupEntry& e : groupEntries(pe.byType[kRtGroupIcon][0].data)) sizes.push_back(e.width);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{16, 32, 48}));
    // The 48-only group 10 is solid cyan apart from its transparent corner.
    const std::vector<uint8_t>* cyan = iconById(pe, groupEntries(pe.byType[kRtGroupIcon][4].data).at(0).iconId);
    ASSERT_NE(cyan, nullptr);
    EXPECT_EQ(dib32Pixel(*cyan, 20, 20), 0x00FFFFu);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PeFixtures,
    testing::Values(PeCase{"groups32.dll", 0x14C, 0x10B, true}, PeCase{"groups64.dll", 0x8664, 0x20B, true},
                    PeCase{"groups32.exe", 0x14C, 0x10B, false}, PeCase{"groups64.exe", 0x8664, 0x20B, false},
                    PeCase{"groups64.icl", 0x8664, 0x20B, true}, PeCase{"groups32.cpl", 0x14C, 0x10B, false}));

TEST(LanguageFixtures, HoldEachLanguageInAscendingOrderWithItsOwnColour) {
    for (const char* file : {"languages32.dll", "languages64.dll"}) {
        PeFile pe = readPe(fixture(file));
        const auto& groups = pe.byType[kRtGroupIcon];
        ASSERT_EQ(groups.size(), 4u) << file;
        const std::vector<std::pair<uint32_t, uint32_t>> expected = {
            {0x0000, 0xFF0000}, {0x0407, 0x0000FF}, {0x0409, 0x00FF00}};
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(groups[i].name, ResourceName(1u));
            EXPECT_EQ(groups[i].language, expected[i].first) << file;
            const std::vector<uint8_t>* image = iconById(pe, groupEntries(groups[i].data).at(0).iconId);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(dib32Pixel(*image, 16, 16), expected[i].second) << file << " language " << expected[i].first;
        }
        EXPECT_EQ(groups[3].name, ResourceName(5u));
    }
}

struct NeGroup {
    std::string name;
    std::vector<uint32_t> bpps;  // from the images themselves
};

std::vector<NeGroup> readNeGroups(const std::string& path) {
    Bytes b = load(path);
    if (b.u16(0) != 0x5A4D) throw std::runtime_error("no MZ header");
    const uint32_t ne = b.u32(0x3C);
    if (b.u16(ne) != 0x454E) throw std::runtime_error("no NE header");
    const uint64_t table = ne + b.u16(ne + 0x24);
    const uint32_t shift = b.u16(table);
    std::map<uint32_t, std::vector<uint8_t>> icons;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> groups;
    uint64_t at = table + 2;
    for (uint32_t type; (type = b.u16(at)) != 0;) {
        uint32_t count = b.u16(at + 2);
        at += 8;
        for (uint32_t i = 0; i < count; ++i, at += 12) {
            uint32_t id = b.u16(at + 6);
            auto data = b.slice(uint64_t(b.u16(at)) << shift, uint64_t(b.u16(at + 2)) << shift);
            std::string name;
            if (id & 0x8000) {
                name = std::to_string(id & 0x7FFF);
            } else {
                for (uint32_t k = 0, n = b.u8(table + id); k < n; ++k) name += char(b.u8(table + id + 1 + k));
            }
            if (type == 0x8003) icons[id & 0x7FFF] = std::move(data);
            if (type == 0x800E) groups.emplace_back(name, std::move(data));
        }
    }
    std::vector<NeGroup> result;
    for (const auto& [name, data] : groups) {
        NeGroup g{name, {}};
        for (const GroupEntry& e : groupEntries(data)) g.bpps.push_back(factsOf(icons.at(e.iconId)).bpp);
        result.push_back(g);
    }
    return result;
}

TEST(NeFixtures, HoldTheirGroupsInTheOrderGivenWithImagesOfTheStatedDepths) {
    std::vector<NeGroup> one = readNeGroups(fixture("ne_one.exe"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "1");
    EXPECT_EQ(one[0].bpps, (std::vector<uint32_t>{4}));

    for (const char* file : {"ne_three.dll", "ne_three.icl"}) {
        std::vector<NeGroup> three = readNeGroups(fixture(file));
        ASSERT_EQ(three.size(), 3u) << file;
        EXPECT_EQ(three[0].name, "3");
        EXPECT_EQ(three[0].bpps, (std::vector<uint32_t>{1}));
        EXPECT_EQ(three[1].name, "1");
        EXPECT_EQ(three[1].bpps, (std::vector<uint32_t>{4, 8, 24}));
        EXPECT_EQ(three[2].name, "NEICON");
        EXPECT_EQ(three[2].bpps, (std::vector<uint32_t>{8}));
    }
}

struct IcoCase {
    const char* file;
    uint32_t type;
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // width, bpp from the image (PNG: 32)
    std::vector<bool> png;
};

class IcoFixtures : public testing::TestWithParam<IcoCase> {};

TEST_P(IcoFixtures, HoldTheDocumentedEntries) {
    const IcoCase& c = GetParam();
    Bytes b = load(fixture(c.file));
    EXPECT_EQ(b.u16(0), 0u);
    EXPECT_EQ(b.u16(2), c.type);
    ASSERT_EQ(b.u16(4), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
        uint64_t dir = 6 + 16 * i;
        ImageFacts facts = factsOf(b.slice(b.u32(dir + 12), b.u32(dir + 8)));
        EXPECT_EQ(facts.width, c.entries[i].first) << c.file << " entry " << i;
        EXPECT_EQ(facts.bpp, c.entries[i].second) << c.file << " entry " << i;
        EXPECT_EQ(facts.png, c.png[i]) << c.file << " entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, IcoFixtures,
    testing::Values(IcoCase{"bmp1.ico", 1, {{32, 1}}, {false}}, IcoCase{"bmp4.ico", 1, {{32, 4}}, {false}},
                    IcoCase{"bmp8.ico", 1, {{32, 8}}, {false}}, IcoCase{"bmp16_565.ico", 1, {{32, 16}}, {false}},
                    IcoCase{"bmp24.ico", 1, {{32, 24}}, {false}}, IcoCase{"nomask24.ico", 1, {{32, 24}}, {false}},
                    IcoCase{"png_rgba16.ico", 1, {{32, 32}}, {true}},
                    IcoCase{"multi.ico", 1, {{16, 32}, {32, 8}, {48, 4}, {256, 32}}, {false, false, false, true}},
                    IcoCase{"lying.ico", 1, {{32, 8}, {16, 32}}, {false, false}},
                    IcoCase{"cursor.cur", 2, {{32, 1}, {32, 32}}, {false, false}}));

TEST(IcoFixtures, TheNoMaskEntryEndsRightAfterItsColourRows) {
    Bytes b = load(fixture("nomask24.ico"));
    EXPECT_EQ(b.u32(6 + 8), 40u + 32u * 96u);
    EXPECT_EQ(b.data.size(), 6u + 16u + 40u + 32u * 96u);
}

TEST(IcoFixtures, TheFourBitEntryHasAnInvertedPixelAtTheTopRightCorner) {
    Bytes b = load(fixture("bmp4.ico"));
    const uint64_t image = b.u32(6 + 12);
    const uint64_t pixels = image + 40 + 16 * 4, mask = pixels + 32 * 16;
    const uint64_t topRow = 31;  // rows are stored bottom-up
    EXPECT_EQ(b.u8(pixels + topRow * 16 + 15) & 0x0F, 15u) << "colour index of (31,0) is white";
    EXPECT_EQ(b.u8(mask + topRow * 4 + 3) & 0x01, 1u) << "mask bit of (31,0)";
    EXPECT_EQ(b.u8(mask + topRow * 4) & 0x80, 0x80u) << "mask bit of (0,0)";
    EXPECT_EQ(b.u8(mask + 0) & 0x80, 0u) << "mask bit of (0,31)";
}

}  // namespace
