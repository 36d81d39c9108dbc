// The text helpers behind the listing and the arguments.
#include <gtest/gtest.h>

#include <limits>

#include "cli/SaveAll.h"
#include "cli/Text.h"

namespace {

using quarvel_cli::JsonString;
using quarvel_cli::ParseIndex;
using quarvel_cli::PlainText;

struct IndexCase {
    const char* text;
    std::optional<int64_t> value;
};

TEST(CliText, IndexArgumentsAreDecimalIntegersAndNothingElse) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    const IndexCase cases[] = {
        {"0", 0}, {"7", 7}, {"007", 7}, {"-1", -1}, {"65535", 65535},
        {"99999999999999999999999", max}, {"-99999999999999999999999", std::numeric_limits<int64_t>::min()},
        {"", std::nullopt}, {"-", std::nullopt}, {"+1", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"0x10", std::nullopt}, {"$10", std::nullopt}, {"1e3", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseIndex(c.text), c.value) << "'" << c.text << "'";
}

struct TextCase {
    std::string in;
    std::string json;
    std::string plain;
};

TEST(CliText, NamesAreEscapedForJsonAndMadeHarmlessForTheTerminal) {
    const TextCase cases[] = {
        {"APPICON", "\"APPICON\"", "APPICON"},
        {"#1", "\"#1\"", "#1"},
        {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
        {"tab\there\nline", "\"tab\\there\\nline\"", "tab?here?line"},
        {std::string("nul\0x", 5), "\"nul\\u0000x\"", "nul?x"},
        {"\x1b[31mred", "\"\\u001b[31mred\"", "?[31mred"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\"", "caf\xc3\xa9"},
        {"\xe2\x80\xa6", "\"\xe2\x80\xa6\"", "\xe2\x80\xa6"},
        {"\xc2\x9b" "2J", "\"\xc2\x9b" "2J\"", "?2J"},            // C1 control: harmless in JSON, not on a terminal
        {"bad\xff", "\"bad\\ufffd\"", "bad?"},                   // not UTF-8 at all
        {"\xc0\xaf", "\"\\ufffd\\ufffd\"", "??"},                // overlong slash
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\"", "???"},    // a UTF-16 surrogate
        {"cut\xe2\x80", "\"cut\\ufffd\\ufffd\"", "cut??"},       // truncated sequence
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.in), c.json) << c.in;
        EXPECT_EQ(PlainText(c.in), c.plain) << c.in;
    }
}

TEST(CliText, SavedFilesAreNamedAfterTheBaseNameWithoutItsLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/x/system/SHELL32.dll", "SHELL32-3.ico"},
        {"SHELL32.dll", "SHELL32-3.ico"},
        {"archive.tar.gz", "archive.tar-3.ico"},
        {"/x/noext", "noext-3.ico"},
        {"/x/.hidden", ".hidden-3.ico"},
    };
    for (const auto& [file, name] : cases) EXPECT_EQ(quarvel_cli::SaveAllFileName(file, 3), name) << file;
}

TEST(CliText, NoTwoInputsOfOneRunGetTheSamePrefix) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> prefixes;
    };
    const Case cases[] = {
        {{"a/SHELL32.dll", "b/moricons.dll"}, {"SHELL32", "moricons"}},
        {{"a/SHELL32.dll", "a/SHELL32.exe"}, {"SHELL32", "SHELL32.exe"}},
        {{"a/x.dll", "b/x.dll", "c/x.dll"}, {"x", "x.dll", "x.dll~2"}},
        {{"x.dll", "x.dll"}, {"x", "x.dll"}},
        // A whole name that an earlier stem took: x.dll (the stem of x.dll.dll), then x.dll.
        {{"x.dll.dll", "x.dll", "x.dll"}, {"x.dll", "x", "x.dll~2"}},
        {{"/x/noext", "/y/noext"}, {"noext", "noext~2"}},
        {{"/x/.hidden", "/y/.hidden"}, {".hidden", ".hidden~2"}},
        {{"/", "/x/.."}, {"icons", "icons~2"}},
        {{"-x.dll", "a b.dll", "a b.exe"}, {"-x", "a b", "a b.exe"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> prefixes = quarvel_cli::OutputPrefixes(c.files);
        EXPECT_EQ(prefixes, c.prefixes) << c.files[0];
    }
}

}  // namespace
