// Inputs built in code where the point is one field: language rules the fixtures do not cover,
// and a table of broken containers that must hold no icons without crashing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <tuple>

#include "ExeBuilder.h"
#include "ShellTestSupport.h"
#include "TempDir.h"
#include "platform/formats/NeResources.h"
#include "platform/formats/PeResources.h"

using namespace platform;
using namespace shell_test;
using namespace exe_builder;

namespace {

std::string asString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Repeated calls with the same name in one directory give the same path, so the loops below
// rewrite a single file. Pass a name of its own where two files must exist side by side.
std::string writeTemp(const testing_support::TempDir& dir, const Bytes& bytes, const std::string& name = "input") {
    const std::string path = dir.file(name);
    testing_support::writeFile(path, asString(bytes));
    return path;
}

// Two groups: "A" (32 x 32 red, icon 1) and id 7 (16 x 16 blue, icon 2), language neutral.
std::vector<PeResource> twoGroups() {
    // The images come first because each group entry states the exact byte size of its icon. The
    // entry fields run width, height, bit count, icon id, size. The two depths, 24 and 32 bits,
    // also take different decoding paths.
    const Bytes red = solidDib(32, 32, 24, 255, 0, 0), blue = solidDib(16, 16, 32, 0, 0, 255);
    return {
        {kPeRtIcon, "", 1, 0, red},
        {kPeRtIcon, "", 2, 0, blue},
        {14, "A", 0, 0, groupDirectory({{32, 32, 24, 1, uint32_t(red.size())}})},
        {14, "", 7, 0, groupDirectory({{16, 16, 32, 2, uint32_t(blue.size())}})},
    };
}

TEST(BuiltPe, countsAndExtractsBothGroupsInPe32AndPe32Plus) {
    testing_support::TempDir dir;
    // The PE32+ optional header has 112 bytes before its data directories, against 96 in PE32, so
    // the resource directory entry must be found at two different places.
    for (bool plus : {false, true}) {
        const std::string path = writeTemp(dir, buildPe(twoGroups(), plus).file());
        EXPECT_EQ(ExtractIconCount(path), 2);
        // Index 0 is "A" because a PE resource directory stores named entries before those with
        // ids. Id 7 therefore comes second, at index 1.
        EXPECT_EQ(overWhite(extract(path, 0)).Pixel(5, 5), rgb(0xFF0000));
        EXPECT_EQ(overWhite(extract(path, 1)).Pixel(5, 5), rgb(0x0000FF));
    }
}

struct LanguageCase {
    const char* description;
    std::vector<uint16_t> languages;  // each gets its own colour, in this order
    size_t expected;                  // index into languages
};

class LanguageRule : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageRule, takesNeutralElseUsEnglishElseTheFirstStored) {
    // Each language gets its own shade of red, so the red channel read back tells which image was
    // chosen. With four shades, a case may list at most four languages.
    const uint8_t shades[] = {40, 80, 120, 160};
    std::vector<PeResource> res;
    for (size_t i = 0; i < GetParam().languages.size(); ++i) {
        const Bytes image = solidDib(32, 32, 24, shades[i], 0, 0);
        // The icon and its group share id 1 across the languages and differ just in the language
        // below it. The same choice must therefore be made twice, once for the group and once for
        // the icon.
        res.push_back({kPeRtIcon, "", 1, GetParam().languages[i], image});
        res.push_back({14, "", 1, GetParam().languages[i], groupDirectory({{32, 32, 24, 1, uint32_t(image.size())}})});
    }
    testing_support::TempDir dir;
    const std::string path = writeTemp(dir, buildPe(res, true).file());
    // Languages are the level below the id, so several of them under one id still count as one
    // icon.
    ASSERT_EQ(ExtractIconCount(path), 1);
    const TIcon icon = extract(path, 0);
    // This has to stop the test on failure, because the next line dereferences the icon's image.
    ASSERT_TRUE(icon.HandleAllocated());
    // The image is one solid colour, so a single pixel stands for the whole. The expected index
    // refers to the order in the case, which can differ from the stored order: {0x40C, 0x407} with
    // index 1 means 0x407.
    EXPECT_EQ(redOf(icon.Image()->colour[5]), shades[GetParam().expected]) << GetParam().description;
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LanguageRule,
    ::testing::Values(LanguageCase{"neutral among others", {0x407, 0x409, 0x000}, 2},
                      LanguageCase{"US English without neutral", {0x407, 0x409, 0x40C}, 1},
                      LanguageCase{"neither: first stored", {0x40C, 0x407}, 1},  // stored ascending: 0x407 first
                      LanguageCase{"only one", {0x411}, 0}));

TEST(BuiltIcon, aMaskedColourInvertsTheWhiteBackground) {
    // 24-bit 32 x 32 red with every AND bit set: over white each pixel becomes FFFFFF ^ FF0000.
    Bytes dib = solidDib(32, 32, 24, 255, 0, 0);
    // The AND mask follows the 40-byte header and 32 rows of 32 * 3 = 96 colour bytes, so it
    // starts at 3112. Its 32 rows of 4 bytes bring the image to 3240 bytes.
    const size_t maskStart = 40 + 32 * 96;
    std::fill(dib.begin() + long(maskStart), dib.end(), uint8_t(0xFF));
    Bytes ico;
    append16(ico, 0);
    append16(ico, 1);
    append16(ico, 1);
    // Width, height, palette count and reserved byte of the single directory entry.
    ico.insert(ico.end(), {32, 32, 0, 0});
    append16(ico, 1);
    append16(ico, 24);
    append32(ico, uint32_t(dib.size()));
    // The image starts right after the 6-byte file header and one 16-byte entry: 6 + 16 = 22.
    append32(ico, 22);
    ico.insert(ico.end(), dib.begin(), dib.end());
    testing_support::TempDir dir;
    const TBitmap drawn = overWhite(extract(writeTemp(dir, ico), 0));
    ASSERT_EQ(drawn.Width(), 32);
    EXPECT_EQ(drawn.Pixel(3, 3), rgb(0x00FFFF));
}

// ---- broken containers ----

struct Breakage {
    const char* description;
    // A function rather than the bytes themselves, so the file is built when its test runs and not
    // while the test parameters are being registered.
    std::function<Bytes()> make;
    int32_t count;    // what ExtractIconCount must say
    bool iconsAtAll;  // whether any index still gives an icon
};

PeImage validPe() { return buildPe(twoGroups(), false); }

// Headers and section are separate buffers until file() joins them, so a change addresses
// i.headers by file offset and i.section by an offset from the section's start. The change runs
// first, which lets it use the layout offsets recorded by the builder.
Bytes peWith(const std::function<void(PeImage&)>& change) {
    PeImage img = validPe();
    change(img);
    return img.file();
}

// Offsets inside the built section, found from the layout the builder used.
uint32_t languageDirectoryOfGroup(const PeImage& img, uint32_t group) {
    // A directory is a 16-byte header followed by 8-byte entries whose second field is the offset.
    // Group 1 is thus read at typeDirectory + 16 + 8 + 4. The top bit marks a subdirectory and is
    // masked off to leave the plain offset.
    return get32(img.section, img.typeDirectory + 16 + 8 * group + 4) & 0x7FFFFFFF;
}
// Follows the first language entry, which is a leaf, so its offset has no top bit to mask. It
// reads the section as it stands: call it before overwriting the entries it goes through.
uint32_t dataEntryOfGroup(const PeImage& img, uint32_t group) {
    return get32(img.section, languageDirectoryOfGroup(img, group) + 16 + 4);
}

// The icon must stay ahead of the group here, with one resource each, because kNeIconRecord and
// kNeGroupType are fixed offsets that count on this order.
Bytes neWith(const std::function<void(NeImage&)>& change) {
    const Bytes image = solidDib(32, 32, 24, 255, 0, 0);
    NeImage img = buildNe({{kNeRtIcon, "", 1, image},
                           {kNeRtGroupIcon, "", 1, groupDirectory({{32, 32, 24, 1, uint32_t(image.size())}})}});
    change(img);
    return img.bytes;
}

// The icon stored last, so that its data runs to the end of the file, whose padding to the
// alignment unit (16 bytes) `cut` bytes are taken off; `extraUnits` lengthen its record.
Bytes neIconLast(size_t cut, uint32_t extraUnits = 0) {
    const Bytes image = solidDib(32, 32, 24, 255, 0, 0);  // 3240 bytes: 8 short of a whole unit
    NeImage img = buildNe({{kNeRtGroupIcon, "", 1, groupDirectory({{32, 32, 24, 1, uint32_t(image.size())}})},
                           {kNeRtIcon, "", 1, image}});
    // With a cut of 8 the file ends at the image's last real byte, while the record still claims
    // 203 units of 16, or 3248 bytes for an image of 3240.
    img.bytes.resize(img.bytes.size() - cut);
    // The icon's record is the second of the table: after the shift, the group type's 8 bytes
    // and its one 12-byte record, and the icon type's 8 bytes.
    const size_t record = img.table + 2 + 8 + 12 + 8;
    // The second word of a record is its length in alignment units, read back here low byte first.
    // One extra unit makes it 204 units, or 3264 bytes: 16 past a padded end and 24 past an end
    // cut by 8.
    put16(img.bytes, record + 2, uint32_t(img.bytes[record + 2] | img.bytes[record + 3] << 8) + extraUnits);
    return img.bytes;
}

// Builds a file with one entry, whose offsets the cases use directly: the type at 2, the entry
// count at 4, the entry's image size at 6 + 8, its image offset at 6 + 12, and the image itself at
// 22.
Bytes icoWith(const std::function<void(Bytes&)>& change) {
    const Bytes dib = solidDib(32, 32, 24, 255, 0, 0);
    Bytes ico;
    append16(ico, 0);
    append16(ico, 1);
    append16(ico, 1);
    ico.insert(ico.end(), {32, 32, 0, 0});
    append16(ico, 1);
    append16(ico, 24);
    append32(ico, uint32_t(dib.size()));
    append32(ico, 22);
    ico.insert(ico.end(), dib.begin(), dib.end());
    change(ico);
    return ico;
}

// The table starts at 0x80 with a 2-byte alignment shift. A type record takes 8 bytes and a
// resource record 12, which gives 0x8A here and 0x96 for the group type. Both hold for files from
// neWith, not for neIconLast, which stores the group first.
const uint32_t kNeIconRecord = 0x80 + 2 + 8;      // first NAMEINFO of RT_ICON in the built NE
const uint32_t kNeGroupType = 0x80 + 2 + 8 + 12;  // TYPEINFO of RT_GROUP_ICON

// The count comes from the entries of the group directory. Damage that keeps the reader from that
// directory or its entries gives 0, while damage further down leaves the count at 2 and shows up
// when an icon is extracted. The rows marked true are those where at least one icon must survive.
std::vector<Breakage> breakages() {
    return {
        {"a valid PE (control)", [] { return validPe().file(); }, 2, true},
        {"e_lfanew past the end", [] { return peWith([](PeImage& i) { put32(i.headers, 0x3C, 0x7FFFFFF0); }); }, 0,
         false},
        {"e_lfanew of 0xFFFFFFFF", [] { return peWith([](PeImage& i) { put32(i.headers, 0x3C, 0xFFFFFFFF); }); }, 0,
         false},
        {"unknown optional header magic",
         [] { return peWith([](PeImage& i) { put16(i.headers, i.optionalOffset, 0x107); }); }, 0, false},
        {"no resource data directory",
         [] { return peWith([](PeImage& i) { put32(i.headers, i.dataDirectory - 20, 2); }); }, 0, false},
        {"optional header size of 0", [] { return peWith([](PeImage& i) { put16(i.headers, i.peOffset + 20, 0); }); },
         0, false},
        {"optional header size past the end",
         [] { return peWith([](PeImage& i) { put16(i.headers, i.peOffset + 20, 0xFFFF); }); }, 0, false},
        {"65535 sections", [] { return peWith([](PeImage& i) { put16(i.headers, i.peOffset + 6, 0xFFFF); }); }, 0,
         false},
        {"resource RVA in no section",
         [] { return peWith([](PeImage& i) { put32(i.headers, i.dataDirectory, 0x900000); }); }, 0, false},
        {"section data past the end of the file",
         [] { return peWith([](PeImage& i) { put32(i.headers, i.sectionTable + 20, 0x7FFFFF00); }); }, 0, false},
        {"section raw size of 0xFFFFFFFF (bounded by the file)",
         [] { return peWith([](PeImage& i) { put32(i.headers, i.sectionTable + 16, 0xFFFFFFFF); }); }, 2, true},
        {"root directory with 131070 entries",
         [] {
             return peWith([](PeImage& i) {
                 // Offsets 12 and 14 of a directory hold the numbers of named and id entries.
                 // 65535 + 65535 = 131070 entries of 8 bytes would take 1048560 bytes, far more
                 // than the section holds.
                 put16(i.section, 12, 0xFFFF);
                 put16(i.section, 14, 0xFFFF);
             });
         },
         0, false},
        {"group directory pointing back at the root",
         [] { return peWith([](PeImage& i) { put32(i.section, 16 + 8 + 4, 0x80000000u); }); }, 0, false},
        {"group directory pointing at itself",
         [] {
             return peWith([](PeImage& i) {
                 // The entry at 16 + 8 is the second type in the root, the groups, since type 3 is
                 // stored before 14.
                 put32(i.section, 16 + 8 + 4, 0x80000000u | i.typeDirectory);
                 // Just the first group's entry is turned back on its own directory. The second
                 // group is untouched, so the count stays 2 and an icon can still be had.
                 put32(i.section, i.typeDirectory + 16 + 4, 0x80000000u | i.typeDirectory);
             });
         },
         2, true},
        {"language directory pointing back at its parent",
         [] {
             return peWith([](PeImage& i) {
                 // Both groups are changed, because one left whole would still give an icon. The
                 // top bit turns what should be a leaf into a subdirectory, here one that leads
                 // back up the tree.
                 for (uint32_t g = 0; g < 2; ++g)
                     put32(i.section, languageDirectoryOfGroup(i, g) + 16 + 4, 0x80000000u | i.typeDirectory);
             });
         },
         2, false},
        {"a fourth directory level",
         [] {
             return peWith([](PeImage& i) {
                 // The language level should end in a data entry. Setting the top bit claims one
                 // more directory below it, which must make extraction fail without changing the
                 // count.
                 for (uint32_t g = 0; g < 2; ++g)
                     put32(i.section, languageDirectoryOfGroup(i, g) + 16 + 4, 0x80000000u | 0x7F00);
             });
         },
         2, false},
        {"group directory with no entries",
         [] {
             return peWith([](PeImage& i) {
                 // The named and id counts are both cleared, since the group "A" is counted in the
                 // first and id 7 in the second.
                 put16(i.section, i.typeDirectory + 12, 0);
                 put16(i.section, i.typeDirectory + 14, 0);
             });
         },
         0, false},
        {"group directory entries past the section",
         [] { return peWith([](PeImage& i) { put16(i.section, i.typeDirectory + 14, 0xFFFF); }); }, 0, false},
        {"group data RVA outside every section",
         [] {
             return peWith([](PeImage& i) {
                 // The first field of a data entry is the RVA of the data. Counting does not need
                 // it, so the count remains 2.
                 for (uint32_t g = 0; g < 2; ++g) put32(i.section, dataEntryOfGroup(i, g), 0x7FFFFFFF);
             });
         },
         2, false},
        {"group data size of 0xFFFFFFFF",
         [] {
             return peWith([](PeImage& i) {
                 // The size follows the RVA, at offset 4. Added to any start above 0 it would wrap
                 // in 32 bits, so the range check must not be fooled by a small sum.
                 for (uint32_t g = 0; g < 2; ++g) put32(i.section, dataEntryOfGroup(i, g) + 4, 0xFFFFFFFF);
             });
         },
         2, false},
        {"data entry offset past the section",
         [] {
             return peWith([](PeImage& i) {
                 // The top bit of 0x7FFFFFF0 is clear, so this still reads as a leaf and it is the
                 // offset alone that is out of range.
                 for (uint32_t g = 0; g < 2; ++g) put32(i.section, languageDirectoryOfGroup(i, g) + 16 + 4, 0x7FFFFFF0);
             });
         },
         2, false},
        {"name string past the section (the icon still shows)",
         [] { return peWith([](PeImage& i) { put32(i.section, i.typeDirectory + 16, 0x80000000u | 0x7FFFFFF0); }); }, 2,
         true},
    };
}

std::vector<Breakage> groupAndImageBreakages() {
    // Broken group resources and images: the built groups, with one field changed in each.
    auto groupField = [](size_t offset, uint32_t value, bool wide) {
        // Captures by value, because the returned function runs in the test, after this call's
        // arguments are gone.
        return [=] {
            return peWith([=](PeImage& i) {
                for (uint32_t g = 0; g < 2; ++g) {
                    // A data entry holds an RVA, while the section buffer is indexed from its own
                    // start, so the section's RVA is taken off before the field offset is added.
                    const uint32_t at = get32(i.section, dataEntryOfGroup(i, g)) - i.sectionRva + uint32_t(offset);
                    if (wide)
                        put32(i.section, at, value);
                    else
                        put16(i.section, at, value);
                }
            });
        };
    };
    auto imageField = [](size_t offset, uint32_t value) {
        return [=] {
            return peWith([=](PeImage& i) {
                // The icons are stored first (type 3 before 14): their data starts at dataStart.
                put32(i.section, i.dataStart + offset, value);
                // Resource data is laid out in steps of 8 bytes. The first image takes 3240 bytes,
                // already a multiple of 8, so the second begins at dataStart + 3240. The colour
                // passed here has no effect on the size.
                const uint32_t second = i.dataStart + uint32_t((solidDib(32, 32, 24, 0, 0, 0).size() + 7) / 8 * 8);
                put32(i.section, second + offset, value);
            });
        };
    };
    // In a group, offset 2 is the type, 4 the entry count, and 6 + 12 the icon id of the first
    // entry. In an image, offset 0 is the header size, 4 the width and 8 the height. A height of
    // 0x80000000 is the lowest 32-bit signed value, which cannot be negated without overflow.
    return {
        {"group with 0 entries", groupField(4, 0, false), 2, false},
        {"group with 65535 entries", groupField(4, 0xFFFF, false), 2, false},
        {"group of type 2 (a cursor group)", groupField(2, 2, false), 2, false},
        {"group naming a missing icon id", groupField(6 + 12, 99, false), 2, false},
        {"image claiming 0x7FFFFFFF pixels wide", imageField(4, 0x7FFFFFFF), 2, false},
        {"image claiming a negative height", imageField(8, 0x80000000u), 2, false},
        {"image with a header size of 0xFFFFFFFF", imageField(0, 0xFFFFFFFF), 2, false},
    };
}

// As with PE, the count depends on the group records, so a damaged icon record leaves it at 1 and
// makes extraction fail. The rows using neIconLast test the exact limit on a length that runs past
// the end of the file.
std::vector<Breakage> neBreakages() {
    return {
        {"a valid NE (control)", [] { return neWith([](NeImage&) {}); }, 1, true},
        {"resource table past the end",
         [] { return neWith([](NeImage& i) { put16(i.bytes, i.neOffset + 0x24, 0xFFF0); }); }, 0, false},
        {"alignment shift of 40", [] { return neWith([](NeImage& i) { put16(i.bytes, i.table, 40); }); }, 0, false},
        {"65535 resources of one type",
         [] { return neWith([](NeImage& i) { put16(i.bytes, kNeGroupType + 2, 0xFFFF); }); }, 0, false},
        {"type records running to the end without a terminator",
         [] {
             return neWith([](NeImage& i) {
                 // Renaming the group type leaves no groups to count, so the expected 0 shows that
                 // the walk ended properly. The row after this one makes the same cut but keeps
                 // the type, and counts 1.
                 put16(i.bytes, kNeGroupType, 0x8005);
                 // Keeps the 8-byte type record and its one 12-byte resource record, ending the
                 // file at 0x96 + 20 = 0xAA, before the zero type id that would close the table.
                 i.bytes.resize(kNeGroupType + 8 + 12);
             });
         },
         0, false},
        {"the file ending after the group records (the walk stops there)",
         [] { return neWith([](NeImage& i) { i.bytes.resize(kNeGroupType + 8 + 12); }); }, 1, false},
        {"icon data past the end of the file",
         [] { return neWith([](NeImage& i) { put16(i.bytes, kNeIconRecord, 0xFFFF); }); }, 1, false},
        {"icon length of 65535 units",
         [] { return neWith([](NeImage& i) { put16(i.bytes, kNeIconRecord + 2, 0xFFFF); }); }, 1, false},
        {"group naming a missing icon",
         [] { return neWith([](NeImage& i) { put16(i.bytes, kNeIconRecord + 6, 0x8000 | 9); }); }, 1, false},
        {"group name offset past the end (the icon still shows)",
         [] { return neWith([](NeImage& i) { put16(i.bytes, kNeGroupType + 8 + 6, 0x7FF0); }); }, 1, true},
        {"MZ pointing at neither PE nor NE", [] { return neWith([](NeImage& i) { i.bytes[i.neOffset] = 'L'; }); }, 0,
         false},
        // Linkers round every length up to the alignment unit but need not pad the file after
        // the last resource: its claim may pass the end by less than one unit, no further.
        {"the last resource's padding missing from the file", [] { return neIconLast(8); }, 1, true},
        {"the last resource claiming a whole unit past the end", [] { return neIconLast(8, 1); }, 1, false},
        {"the last resource claiming past a padded end", [] { return neIconLast(0, 1); }, 1, false},
    };
}

// An icon file counts as one icon however many entries it lists. Faults in the 6-byte header
// therefore give 0, whereas bad entries or images leave the count at 1 with nothing to extract.
std::vector<Breakage> icoBreakages() {
    return {
        {"a valid icon file (control)", [] { return icoWith([](Bytes&) {}); }, 1, true},
        {"icon file with 0 entries", [] { return icoWith([](Bytes& b) { put16(b, 4, 0); }); }, 0, false},
        {"cursor file", [] { return icoWith([](Bytes& b) { put16(b, 2, 2); }); }, 0, false},
        {"reserved field not 0", [] { return icoWith([](Bytes& b) { put16(b, 0, 1); }); }, 0, false},
        {"5 bytes", [] { return icoWith([](Bytes& b) { b.resize(5); }); }, 0, false},
        {"header alone claiming one entry", [] { return icoWith([](Bytes& b) { b.resize(6); }); }, 1, false},
        {"65535 entries claimed", [] { return icoWith([](Bytes& b) { put16(b, 4, 0xFFFF); }); }, 1, false},
        {"entry offset past the end", [] { return icoWith([](Bytes& b) { put32(b, 6 + 12, 0xFFFFFF00); }); }, 1, false},
        {"entry size of 0xFFFFFFFF", [] { return icoWith([](Bytes& b) { put32(b, 6 + 8, 0xFFFFFFFF); }); }, 1, false},
        {"image claiming 65536 x 65536",
         [] {
             return icoWith([](Bytes& b) {
                 put32(b, 22 + 4, 65536);
                 // The height in an icon's image header covers the colour rows and the mask rows
                 // together, so 65536 rows are written as 131072.
                 put32(b, 22 + 8, 131072);
             });
         },
         1, false},
        {"image cut after its header",
         [] {
             return icoWith([](Bytes& b) {
                 b.resize(22 + 40);
                 // The entry's size is lowered to match the cut. Otherwise the entry would already
                 // fail for leaving the file, and the missing pixels would not be what is tested.
                 put32(b, 6 + 8, 40);
             });
         },
         1, false},
    };
}

class BrokenFile : public ::testing::TestWithParam<Breakage> {};

TEST_P(BrokenFile, holdsNoIconsOrOnlyWhatStillReadsAndNeverCrashes) {
    const Breakage& b = GetParam();
    testing_support::TempDir dir;
    const std::string path = writeTemp(dir, b.make());
    EXPECT_EQ(ExtractIconCount(path), b.count) << b.description;
    bool any = false;
    // No table builds more than two icons, so index 2 also asks for one past the last.
    for (uint16_t i = 0; i < 3; ++i) {
        const TIcon icon = extract(path, i);
        if (icon.HandleAllocated()) {
            any = true;
            // The 16 x 16 icon of the built PE is held to this too: extraction scales it up to 32.
            EXPECT_EQ(icon.Width(), 32);
        }
    }
    EXPECT_EQ(any, b.iconsAtAll) << b.description;
    const std::vector<IconGroupSummary> listing = ListIcons(path);
    // The listing has one item per counted icon, including those whose image cannot be extracted.
    EXPECT_EQ(listing.size(), size_t(b.count)) << b.description;
}

// Test names may hold just letters, digits and underscores, and must be unique within one
// instantiation: "5 bytes" becomes "5_bytes". Two descriptions in a table that differ only in
// punctuation would collide.
std::string caseName(const ::testing::TestParamInfo<Breakage>& info) {
    std::string name;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // have.
    for (const char* p = info.param.description; *p; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pe, BrokenFile, ::testing::ValuesIn(breakages()), caseName);
INSTANTIATE_TEST_SUITE_P(PeGroups, BrokenFile, ::testing::ValuesIn(groupAndImageBreakages()), caseName);
INSTANTIATE_TEST_SUITE_P(Ne, BrokenFile, ::testing::ValuesIn(neBreakages()), caseName);
INSTANTIATE_TEST_SUITE_P(Ico, BrokenFile, ::testing::ValuesIn(icoBreakages()), caseName);

TEST(BuiltPe, findsIconIdsStoredOutOfOrder) {
    // The binary search over ids misses id 2 once the two entries are swapped; the scan finds it.
    const Bytes file = peWith([](PeImage& i) {
        const uint32_t icons = get32(i.section, 16 + 4) & 0x7FFFFFFF;  // type 3 is the first type
        // Swaps the two 8-byte entries, ids 1 and 2, byte by byte. Each entry keeps its own
        // offset, so the tree stays valid apart from its order.
        for (uint32_t k = 0; k < 8; ++k) std::swap(i.section[icons + 16 + k], i.section[icons + 24 + k]);
    });
    testing_support::TempDir dir;
    const std::string path = writeTemp(dir, file);
    EXPECT_EQ(overWhite(extract(path, 0)).Pixel(5, 5), rgb(0xFF0000));
    EXPECT_EQ(overWhite(extract(path, 1)).Pixel(5, 5), rgb(0x0000FF));
}

TEST(TruncatedFile, holdsNoIconsAtEveryStructureBoundary) {
    const PeImage img = validPe();
    const Bytes full = img.file();
    const uint32_t s = img.sectionOffset;
    // The end of the group directory: its 16-byte header and two 8-byte entries. From this length
    // on both groups can be counted, although their data is still missing.
    const uint32_t groupsEnd = s + img.typeDirectory + 16 + 2 * 8;
    // Several cuts fall one byte short of a structure: 39 of a 40-byte section header, 15 of the
    // 16-byte root directory header, and groupsEnd - 1. The last one keeps the first image's
    // 40-byte header but none of its pixels.
    const std::vector<uint32_t> cuts = {0,
                                        1,
                                        2,
                                        0x3C,
                                        0x40,
                                        img.peOffset,
                                        img.peOffset + 4,
                                        img.optionalOffset,
                                        img.dataDirectory,
                                        img.sectionTable,
                                        img.sectionTable + 39,
                                        s,
                                        s + 15,
                                        s + 16,
                                        s + img.typeDirectory,
                                        groupsEnd - 1,
                                        groupsEnd,
                                        s + img.dataStart,
                                        s + img.dataStart + 40};
    testing_support::TempDir dir;
    for (uint32_t cut : cuts) {
        const std::string path = writeTemp(dir, Bytes(full.begin(), full.begin() + cut));
        EXPECT_EQ(ExtractIconCount(path), cut >= groupsEnd ? 2 : 0) << "cut at " << cut;
        for (uint16_t i = 0; i < 2; ++i) EXPECT_FALSE(extract(path, i).HandleAllocated()) << "cut at " << cut;
    }
    const NeImage ne = buildNe({{kNeRtGroupIcon, "", 1, groupDirectory({{32, 32, 24, 1, 100}})}});
    // table + 9 is one byte short of the first type record (2 + 8), and table + 21 one short of
    // its resource record (2 + 8 + 12), so no group is ever complete.
    for (uint32_t cut : {0u, 0x3Cu, 0x40u, 0x42u, 0x64u, ne.table, ne.table + 2, ne.table + 9, ne.table + 21}) {
        const std::string path = writeTemp(dir, Bytes(ne.bytes.begin(), ne.bytes.begin() + cut));
        EXPECT_EQ(ExtractIconCount(path), 0) << "NE cut at " << cut;
        EXPECT_FALSE(extract(path, 0).HandleAllocated());
    }
}

TEST(NeTypeLimit, moreTypesThanTheLimitHoldNoIcons) {
    const Bytes image = solidDib(32, 32, 24, 255, 0, 0);
    // Two filler types push the group type to fourth place. The default limits reach it and count
    // 1, while a limit of 3 must give 0.
    const NeImage ne = buildNe({{0x8001, "", 1, {1}},
                                {0x8002, "", 1, {2}},
                                {kNeRtIcon, "", 1, image},
                                {kNeRtGroupIcon, "", 1, groupDirectory({{32, 32, 24, 1, uint32_t(image.size())}})}});
    testing_support::TempDir dir;
    const std::string path = writeTemp(dir, ne.bytes);
    EXPECT_EQ(ExtractIconCount(path), 1);
    Limits tight;
    tight.maxNeResourceTypes = 3;
    EXPECT_EQ(ExtractIconCount(path, tight), 0);
}

// ---- things that are not files with icons ----

TEST(NotAnIconFile, aFifoADirectoryAndDevZeroGiveZeroWithoutBlocking) {
    testing_support::TempDir dir;
    const std::string fifo = dir.file("fifo.ico");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody writes to the FIFO: a blocking open or read would hang here.
    EXPECT_EQ(ExtractIconCount(fifo), 0);
    EXPECT_FALSE(extract(fifo, 0).HandleAllocated());
    EXPECT_TRUE(ListIcons(fifo).empty());
    EXPECT_EQ(ExtractIconCount(dir.path()), 0);
    EXPECT_FALSE(extract(dir.path(), 0).HandleAllocated());
    // Reading /dev/zero never reaches an end, so a reader that loads until end of file would not
    // return.
    EXPECT_EQ(ExtractIconCount("/dev/zero"), 0);
    EXPECT_FALSE(extract("/dev/zero", 0).HandleAllocated());
    EXPECT_EQ(ExtractIconCount(dir.file("missing.dll")), 0);
    EXPECT_EQ(ExtractIconCount(""), 0);
}

TEST(NotAnIconFile, anUnopenablePathGivesZero) {
    testing_support::TempDir dir;
    const std::string ico = writeTemp(dir, icoWith([](Bytes&) {}), "a.ico");
    // A path through a regular file cannot be opened by anyone, root included.
    EXPECT_EQ(ExtractIconCount(ico + "/x.ico"), 0);
    // Root can open a file whatever its mode bits say, so this part makes sense only for an
    // ordinary user.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(ico.c_str(), 0), 0);
        EXPECT_EQ(ExtractIconCount(ico), 0);
        EXPECT_FALSE(extract(ico, 0).HandleAllocated());
    }
}

TEST(NotAnIconFile, aFourGigabyteSparseFileOfZerosGivesZero) {
    testing_support::TempDir dir;
    const std::string path = dir.file("zeros.dll");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate extends the file without writing data, so it takes almost no disk space. The size
    // is 2^32, which would become 0 in 32 bits; the cast comes before the shift because 4 << 30
    // does not fit an int.
    ASSERT_EQ(ftruncate(fd, off_t(4) << 30), 0);
    ::close(fd);
    EXPECT_EQ(ExtractIconCount(path), 0);
    EXPECT_FALSE(extract(path, 0).HandleAllocated());
    EXPECT_TRUE(ListIcons(path).empty());
}

TEST(NotAnIconFile, anElfOrTextFileGivesZero) {
    testing_support::TempDir dir;
    EXPECT_EQ(ExtractIconCount(fixture("make_ne")), 0);
    // Has the MZ mark but is 9 bytes long, so it ends well before the header offset field at 0x3C.
    EXPECT_EQ(ExtractIconCount(writeTemp(dir, Bytes{'M', 'Z', ' ', 'i', 's', ' ', 'n', 'o', 't'}, "t.txt")), 0);
    EXPECT_EQ(ExtractIconCount(writeTemp(dir, Bytes{}, "empty.ico")), 0);
}

}  // namespace

namespace {

// Two entries: a 32 x 32 24-bit image whose header reads but whose colour rows are cut off
// after one row, and a good 16 x 16 24-bit one.
Bytes icoWithBrokenBestEntry() {
    Bytes broken = solidDib(32, 32, 24, 0, 255, 0);
    broken.resize(40 + 96);
    const Bytes good = solidDib(16, 16, 24, 0, 0, 255);
    Bytes ico;
    append16(ico, 0);
    append16(ico, 1);
    append16(ico, 2);
    // The directory takes 6 + 2 * 16 = 38 bytes. The broken image, 40 + 96 = 136 bytes long,
    // starts there and the good one at 174.
    const uint32_t first = 6 + 2 * 16;
    // The cast gives both tuples the same type, which the braced list needs: &broken is a pointer
    // to non-const, &good a pointer to const.
    for (const auto& [image, size, at] : {std::tuple{static_cast<const Bytes*>(&broken), 32, first},
                                          std::tuple{&good, 16, first + uint32_t(broken.size())}}) {
        ico.insert(ico.end(), {uint8_t(size), uint8_t(size), 0, 0});
        append16(ico, 1);
        // The entry leaves its bit count at 0, so the 24 expected from the listing has to come
        // from the image's own header.
        append16(ico, 0);
        // This is the size after the cut, so the broken entry lies within the file and is refused
        // only once its pixels are needed.
        append32(ico, uint32_t(image->size()));
        append32(ico, at);
    }
    ico.insert(ico.end(), broken.begin(), broken.end());
    ico.insert(ico.end(), good.begin(), good.end());
    return ico;
}

TEST(BrokenBestEntry, isPassedOverForTheNextBestWhichIsScaled) {
    testing_support::TempDir dir;
    const std::string path = writeTemp(dir, icoWithBrokenBestEntry());
    ASSERT_EQ(ExtractIconCount(path), 1);
    const TIcon icon = extract(path, 0);
    ASSERT_EQ(icon.Width(), 32);
    // Pixel (20, 20) lies outside a 16 x 16 image, so blue here shows that the good image was
    // scaled to 32 x 32. The broken one is green and would be told apart.
    EXPECT_EQ(overWhite(icon).Pixel(20, 20), rgb(0x0000FF));
    // The listing still shows the broken entry by its own header.
    const std::vector<IconGroupSummary> listing = ListIcons(path);
    ASSERT_EQ(listing.size(), 1u);
    ASSERT_EQ(listing[0].entries.size(), 2u);
    EXPECT_EQ(listing[0].entries[0].width, 32);
    EXPECT_EQ(listing[0].entries[0].bitCount, 24);
}

}  // namespace

namespace {

// An icon file whose directory lists two images as A, B, A, A, B, A: the listing shows each image
// once, in the order it first appears, with how often the directory lists it.
TEST(BuiltIcon, aListingCountsEveryRepeatOfAnImageWhereverItStands) {
    const Bytes a = solidDib(16, 16, 32, 255, 0, 0), b = solidDib(32, 32, 32, 0, 0, 255);
    const int order[] = {0, 1, 0, 0, 1, 0};
    const uint32_t count = std::size(order), first = 6 + 16 * count;
    // Starts as zeros covering the header and six entries, 6 + 16 * 6 = 102 bytes, so the reserved
    // fields need no writing.
    Bytes file(first);
    put16(file, 2, 1);
    put16(file, 4, count);
    for (uint32_t i = 0; i < count; ++i) {
        const bool isA = order[i] == 0;
        const size_t at = 6 + 16 * i;
        file[at] = file[at + 1] = isA ? 16 : 32;
        put16(file, at + 4, 1);
        put16(file, at + 6, 32);
        put32(file, at + 8, uint32_t((isA ? a : b).size()));
        // Repeats of an image point at the same stored bytes, A at 102 and B right after it. The
        // two images are appended once each, however often they are listed.
        put32(file, at + 12, isA ? first : first + uint32_t(a.size()));
    }
    file.insert(file.end(), a.begin(), a.end());
    file.insert(file.end(), b.begin(), b.end());
    testing_support::TempDir dir;
    const auto listing = ListIcons(writeTemp(dir, file, "repeats.ico"));
    ASSERT_EQ(listing.size(), 1u);
    ASSERT_EQ(listing[0].entries.size(), 2u);
    EXPECT_EQ(listing[0].entries[0].width, 16);
    // A stands at positions 0, 2, 3 and 5, and B at 1 and 4, so the counts are 4 and 2. Counting
    // just neighbouring repeats would give separate runs instead.
    EXPECT_EQ(listing[0].entries[0].count, 4u);
    EXPECT_EQ(listing[0].entries[1].width, 32);
    EXPECT_EQ(listing[0].entries[1].count, 2u);
}

}  // namespace
