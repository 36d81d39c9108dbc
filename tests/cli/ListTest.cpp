// list over hostile and broken files: a group that cannot be read says why, an image listed many
// times shows once with its count, and a file whose groups share one directory over and over
// lists no more than a bounded amount per byte of the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliRun.h"
#include "tests/hardening/HostileFiles.h"
#include "tests/shell/ExeBuilder.h"

namespace {

using cli_test::Fixtures;
using cli_test::Groups;
using cli_test::runCli;
using cli_test::RunResult;
using hostile::Bytes;
using hostile::put16;
using hostile::put32;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// A group directory of `count` entries, every one naming RT_ICON id 1 (an 8 x 8 image).
Bytes groupDirectory(uint16_t count, uint32_t imageBytes) {
    Bytes group(6 + 14 * size_t(count), '\0');
    put16(group, 2, 1);
    put16(group, 4, count);
    for (size_t k = 0; k < count; ++k) {
        group[6 + 14 * k] = 8;
        group[7 + 14 * k] = 8;
        put16(group, 10 + 14 * k, 1);
        put16(group, 12 + 14 * k, 32);
        put32(group, 14 + 14 * k, imageBytes);
        put16(group, 18 + 14 * k, 1);
    }
    return group;
}

// A PE32+ file with one RT_ICON image (id 1) and `groups` RT_GROUP_ICON ids whose language
// entries all lead to one data entry: `directory`. With `brokenLast`, the last group's data is a
// directory of another kind (reserved field 1), which cannot be read.
Bytes sharedChainPe(uint32_t groups, const Bytes& directory, bool brokenLast = false) {
    const Bytes image = hostile::dibImage(8, 16, 32, 8 * 8 * 4 + 8 * 4);
    Bytes broken = directory;
    put16(broken, 0, 1);
    const uint32_t rsrcFile = 0x400, rsrcRva = 0x1000;
    const uint32_t iconType = 16 + 2 * 8, groupType = iconType + 16 + 8;
    const uint32_t languages = groupType + 16 + 8 * groups;  // three language directories of 24 bytes
    const uint32_t dataEntries = languages + 3 * 24;         // three data entries of 16 bytes
    const uint32_t payload = dataEntries + 3 * 16;
    Bytes rsrc(payload, '\0');
    auto entry = [&](uint32_t at, uint32_t id, uint32_t target, bool isDirectory) {
        put32(rsrc, at, id);
        put32(rsrc, at + 4, target | (isDirectory ? 0x80000000u : 0));
    };
    put16(rsrc, 14, 2);
    entry(16, 3, iconType, true);
    entry(24, 14, groupType, true);
    put16(rsrc, iconType + 14, 1);
    entry(iconType + 16, 1, languages, true);
    put16(rsrc, groupType + 14, uint16_t(groups));
    for (uint32_t g = 0; g < groups; ++g) {
        const bool last = brokenLast && g + 1 == groups;
        entry(groupType + 16 + 8 * g, g + 1, languages + (last ? 48 : 24), true);
    }
    const Bytes* blobs[3] = {&image, &directory, &broken};
    for (uint32_t k = 0; k < 3; ++k) {
        put16(rsrc, languages + 24 * k + 14, 1);
        entry(languages + 24 * k + 16, 0, dataEntries + 16 * k, false);
        put32(rsrc, dataEntries + 16 * k, rsrcRva + uint32_t(rsrc.size()));
        put32(rsrc, dataEntries + 16 * k + 4, uint32_t(blobs[k]->size()));
        rsrc += *blobs[k];
        while (rsrc.size() % 8) rsrc += '\0';
    }
    const uint32_t rawSize = (uint32_t(rsrc.size()) + 0x1FF) & ~0x1FFu;
    rsrc.resize(rawSize, '\0');

    Bytes headers(rsrcFile, '\0');
    headers[0] = 'M';
    headers[1] = 'Z';
    put32(headers, 0x3C, 0x40);
    put32(headers, 0x40, 0x00004550);
    const size_t coff = 0x44, opt = coff + 20, section = opt + 240;
    put16(headers, coff, 0x8664);
    put16(headers, coff + 2, 1);
    put16(headers, coff + 16, 240);
    put16(headers, coff + 18, 0x2022);
    put16(headers, opt, 0x20B);
    put32(headers, opt + 32, 0x1000);
    put32(headers, opt + 36, 0x200);
    put16(headers, opt + 40, 6);
    put16(headers, opt + 48, 6);
    put32(headers, opt + 56, rsrcRva + ((rawSize + 0xFFF) & ~0xFFFu));
    put32(headers, opt + 60, rsrcFile);
    put16(headers, opt + 68, 2);
    put32(headers, opt + 108, 16);
    put32(headers, opt + 112 + 2 * 8, rsrcRva);
    put32(headers, opt + 112 + 2 * 8 + 4, rawSize);
    std::memcpy(&headers[section], ".rsrc", 5);
    put32(headers, section + 8, rawSize);
    put32(headers, section + 12, rsrcRva);
    put32(headers, section + 16, rawSize);
    put32(headers, section + 20, rsrcFile);
    put32(headers, section + 36, 0x40000040);
    return headers + rsrc;
}

constexpr uint32_t ImageBytes = 40 + 8 * 8 * 4 + 8 * 4;

TEST(CliList, AnImageListedManyTimesShowsOnceWithItsCount) {
    TempDir dir;
    const std::string file = dir.file("repeats.dll");
    writeFile(file, sharedChainPe(2, groupDirectory(200, ImageBytes)));
    const RunResult r = runCli({"list", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0  #1  0  8x8/32*200\n1  #2  0  8x8/32*200\n");
    const RunResult json = runCli({"list", "--json", file});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"entries\": [{\"width\": 8, \"height\": 8, \"bpp\": 32, \"png\": false, \"bytes\": " +
                            std::to_string(ImageBytes) + ", \"count\": 200}]}"),
              std::string::npos)
        << json.out;
}

TEST(CliList, AGroupThatCannotBeReadSaysWhyInsteadOfListingNothing) {
    TempDir dir;
    const std::string file = dir.file("broken.dll");
    writeFile(file, sharedChainPe(3, groupDirectory(1, ImageBytes), true));
    const RunResult r = runCli({"list", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0  #1  0  8x8/32\n1  #2  0  8x8/32\n2  #3  0  error: not an icon group\n");
    const RunResult json = runCli({"list", file, "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("  {\"index\": 2, \"name\": \"#3\", \"id\": 3, \"resource_name\": null, \"language\": 0, "
                            "\"error\": \"not an icon group\"}\n]\n"),
              std::string::npos)
        << json.out;
}

TEST(CliList, AListingIsBoundedByTheFilesSize) {
    TempDir dir;
    // 4000 groups share one directory of 256 entries: each group costs 8 bytes of the file. Each
    // distinct entry prints once, so the listing stays small, and where the directory lists
    // 256 different claims about one image, the listing is cut with a note.
    Bytes varied = groupDirectory(256, ImageBytes);
    for (size_t k = 0; k < 256; ++k) varied[6 + 14 * k + 2] = char(k);  // a different colour count each
    const std::string file = dir.file("shared.dll");
    writeFile(file, sharedChainPe(4000, varied));
    const uint64_t size = std::filesystem::file_size(file);
    for (const bool json : {false, true}) {
        const RunResult r = json ? runCli({"list", "--json", file}) : runCli({"list", file});
        EXPECT_EQ(r.status, 1) << json;
        EXPECT_LE(r.out.size(), 64 * 1024 + 16 * size) << json;
        EXPECT_GT(r.out.size(), 16 * size / 2) << json;
        EXPECT_EQ(r.err.rfind("quarvel-cli: the listing of " + file + " was cut after ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(" of 4000 icons: it would be far larger than the file"), std::string::npos) << r.err;
        if (json) {
            EXPECT_EQ(r.out.substr(r.out.size() - 4), "}\n]\n") << "the JSON array is closed";
        }
    }
    // The same sharing with one entry repeated lists every group.
    const std::string same = dir.file("same.dll");
    writeFile(same, sharedChainPe(4000, groupDirectory(256, ImageBytes)));
    const RunResult whole = runCli({"list", same});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("3999  #4000  0  8x8/32*256\n"), std::string::npos);
}

TEST(CliList, SeveralFilesAreListedOneAfterAnother) {
    TempDir dir;
    const std::string missing = dir.file("missing.dll");
    const std::string ico = Fixtures + "/bmp4.ico";
    const RunResult plain = runCli({"list", ico, missing, Fixtures + "/ne_one.exe"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, ico + ":\n0  bmp4.ico  -  32x32/4\n\n" + Fixtures + "/ne_one.exe:\n0  #1  -  32x32/4\n");
    EXPECT_EQ(plain.err, "quarvel-cli: Cannot open file " + missing + ": No such file or directory\n");
    const RunResult json = runCli({"list", "--json", ico, missing});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out,
              "[\n  {\"file\": \"" + ico +
                  "\", \"icons\": [\n    {\"index\": 0, \"name\": \"bmp4.ico\", \"id\": null, "
                  "\"resource_name\": null, \"language\": null, \"entries\": [{\"width\": 32, \"height\": 32, "
                  "\"bpp\": 4, \"png\": false, \"bytes\": " +
                  std::to_string(std::filesystem::file_size(ico) - 22) + ", \"count\": 1}]}\n  ]},\n  {\"file\": \"" +
                  missing + "\", \"error\": \"Cannot open file " + missing + ": No such file or directory\"}\n]\n");
    const RunResult counts = runCli({"count", "--", ico, Groups, missing});
    EXPECT_EQ(counts.status, 1);
    EXPECT_EQ(counts.out, "1  " + ico + "\n5  " + Groups + "\n");
}

TEST(CliList, AGroupWhoseDataLiesOutsideTheFileStillShowsTheLanguageItsDirectoryNames) {
    // Group 1 in German (1031); its data entry points past the end of the file, into the part of
    // the section that a file cut short no longer holds.
    const exe_builder::Bytes image = exe_builder::solidDib(8, 8, 32, 10, 20, 30);
    exe_builder::PeImage pe = exe_builder::buildPe(
        {{3, "", 1, 0x0407, image},
         {14, "", 1, 0x0407, exe_builder::groupDirectory({{8, 8, 32, 1, uint32_t(image.size())}})}},
        true);
    const uint32_t languages = exe_builder::get32(pe.section, pe.typeDirectory + 16 + 4) & 0x7FFFFFFFu;
    const uint32_t dataEntry = exe_builder::get32(pe.section, languages + 16 + 4);
    const uint32_t claimed = uint32_t(pe.section.size()) + 0x10000;
    exe_builder::put32(pe.section, dataEntry, pe.sectionRva + claimed - 0x100);
    exe_builder::put32(pe.headers, pe.sectionTable + 8, claimed);
    exe_builder::put32(pe.headers, pe.sectionTable + 16, claimed);
    TempDir dir;
    const std::string file = dir.file("cut.dll");
    const exe_builder::Bytes bytes = pe.file();
    writeFile(file, std::string(bytes.begin(), bytes.end()));

    const RunResult r = runCli({"list", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("0  #1  1031  error: ", 0), 0u) << r.out;
    const RunResult json = runCli({"list", "--json", file});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("{\"index\": 0, \"name\": \"#1\", \"id\": 1, \"resource_name\": null, \"language\": 1031, "
                            "\"error\": "),
              std::string::npos)
        << json.out;
}

}  // namespace
