// The text helpers behind the listing and the arguments.
#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "cli/BatchWriter.h"
#include "cli/SaveAll.h"
#include "cli/Text.h"

namespace {

using cli::JsonString;
using cli::ParseIndex;
using cli::TerminalText;

struct IndexCase {
    const char* text;
    std::optional<int64_t> value;
};

TEST(CliText, IndexArgumentsAreDecimalIntegersAndNothingElse) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    const IndexCase cases[] = {
        {"0", 0},
        {"7", 7},
        {"007", 7},
        {"-1", -1},
        {"65535", 65535},
        {"99999999999999999999999", max},
        {"-99999999999999999999999", std::numeric_limits<int64_t>::min()},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"$10", std::nullopt},
        {"1e3", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseIndex(c.text), c.value) << "'" << c.text << "'";
}

struct TextCase {
    std::string in;
    std::string json;
    std::string terminal;
};

TEST(CliText, NamesAreEscapedForJsonAndShownOnTheTerminalThroughOneReversibleRule) {
    const TextCase cases[] = {
        {"APPICON", "\"APPICON\"", "APPICON"},
        {"#1", "\"#1\"", "#1"},
        {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\\\c"},  // the backslash is escaped too
        {"tab\there\nline", "\"tab\\there\\nline\"", "tab\\there\\nline"},
        {std::string("nul\0x", 5), "\"nul\\u0000x\"", "nul\\x00x"},
        {"\x1b[31mred", "\"\\u001b[31mred\"", "\\e[31mred"},
        {"\x1b]0;title\x07", "\"\\u001b]0;title\\u0007\"", "\\e]0;title\\a"},
        {"\b\v\f\r\x01\x1f\x7f", "\"\\u0008\\u000b\\u000c\\r\\u0001\\u001f\\u007f\"", "\\b\\v\\f\\r\\x01\\x1f\\x7f"},
        {"caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80\"",
         "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80"},  // ordinary UTF-8 as it is
        {"\xe2\x80\xa6", "\"\xe2\x80\xa6\"", "\xe2\x80\xa6"},
        {"\xc2\x9b"
         "2J",
         "\"\xc2\x9b"
         "2J\"",
         "\\u009b2J"},  // C1 control: harmless in JSON, not on a terminal
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\"\xc2\x80\xc2\x9f\xc2\xa0\"", "\\u0080\\u009f\xc2\xa0"},  // U+00A0 is not C1
        {"exe.\xe2\x80\xae"
         "gpj",
         "\"exe.\xe2\x80\xae"
         "gpj\"",
         "exe.\\u202egpj"},  // right-to-left override
        {"\xe2\x80\xaa\xe2\x80\xac\xe2\x81\xa6\xe2\x81\xa9", "\"\xe2\x80\xaa\xe2\x80\xac\xe2\x81\xa6\xe2\x81\xa9\"",
         "\\u202a\\u202c\\u2066\\u2069"},
        {"\xe2\x80\xa9\xe2\x81\xaa", "\"\xe2\x80\xa9\xe2\x81\xaa\"",
         "\xe2\x80\xa9\xe2\x81\xaa"},               // their neighbours are not
        {"bad\xff", "\"bad\\ufffd\"", "bad\\xff"},  // not UTF-8 at all
        {"\x9b"
         "2J",
         "\"\\ufffd2J\"", "\\x9b2J"},                                      // a raw C1 byte
        {"\xc0\xaf", "\"\\ufffd\\ufffd\"", "\\xc0\\xaf"},                  // overlong slash
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\"", "\\xed\\xa0\\x80"},  // a UTF-16 surrogate
        {"cut\xe2\x80", "\"cut\\ufffd\\ufffd\"", "cut\\xe2\\x80"},         // truncated sequence
        {"\\x1b", "\"\\\\x1b\"", "\\\\x1b"},                               // an escape's look-alike stays told apart
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.in), c.json) << c.in;
        EXPECT_EQ(TerminalText(c.in), c.terminal) << c.in;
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
    // The names save-all and extract-all give: the run's prefix of the file, then the index.
    for (const auto& [file, name] : cases)
        EXPECT_EQ(cli::IconOutputName(cli::OutputPrefixes({file}).front(), 3, "ico"), name) << file;
}

TEST(CliText, ImagesOfOneIconAreNamedBySizeAndDepthWithARepeatNumbered) {
    cli::ImageOutputNames names("SHELL32-3-", "png");
    const std::tuple<int32_t, int32_t, int32_t, const char*> cases[] = {
        {48, 48, 32, "SHELL32-3-48x48-32.png"},   {16, 16, 8, "SHELL32-3-16x16-8.png"},
        {48, 48, 32, "SHELL32-3-48x48-32~2.png"}, {48, 48, 8, "SHELL32-3-48x48-8.png"},
        {48, 48, 32, "SHELL32-3-48x48-32~3.png"}, {256, 128, 32, "SHELL32-3-256x128-32.png"},
    };
    for (const auto& [w, h, bits, name] : cases) EXPECT_EQ(names.next(w, h, bits), name);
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
        const std::vector<std::string> prefixes = cli::OutputPrefixes(c.files);
        EXPECT_EQ(prefixes, c.prefixes) << c.files[0];
    }
}

}  // namespace
