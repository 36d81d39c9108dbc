// Names with terminal escapes, line breaks, C1 controls and bidirectional overrides, in every
// command's messages and summaries: nothing of them reaches standard output or standard error
// raw, and each is shown in the one escaped form of TerminalText.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include "CliRun.h"

namespace {

using cli_test::Groups;
using cli_test::runCli;
using cli_test::RunResult;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// A title change (ESC ] 0 ; ... BEL), a line break that would forge a line of its own, a C1
// CSI in UTF-8 and as a raw byte, a right-to-left override, a backslash, and ordinary UTF-8
// that must stay as it is.
const std::string Hostile =
    "\x1b]0;pwned\x07\nFAKE line \xc2\x9b\x9b"
    "2J \xe2\x80\xae"
    "gpj.exe \\ caf\xc3\xa9 \xe4\xb8\xad";
const std::string Shown =
    "\\e]0;pwned\\a\\nFAKE line \\u009b\\x9b"
    "2J \\u202egpj.exe \\\\ caf\xc3\xa9 \xe4\xb8\xad";

// What may reach a terminal: valid UTF-8 without C0 controls (bar the line ends), DEL, C1
// controls or bidirectional controls. Gives the offset of the first offending byte, or npos.
size_t firstUnsafeByte(const std::string& text) {
    // i stands at the first byte of a character on each pass, so the offset returned is that of
    // the lead byte even when a later byte is the wrong one.
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n') || c == 0x7F) return i;
            ++i;
            continue;
        }
        // The high bits of the lead byte give the length; a stray continuation byte, such as the
        // lone 9B in Hostile, gives 0. The size test keeps the loop below from reading past a
        // sequence cut short.
        const size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return i;
        // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
        // four bytes. E2 80 AE goes 0x2, 0x80, 0x202E, the right-to-left override.
        uint32_t cp = c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            if ((uint8_t(text[i + k]) & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (uint8_t(text[i + k]) & 0x3F);
        }
        // Indexed by n, the smallest code point that needs that many bytes. C0 8A decodes to 0x0A,
        // which is below 0x80, so it is refused as overlong.
        static constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        // cp is at least 0x80 here, so the first test covers just the C1 range. U+2026, the
        // ellipsis in the index message, lies below the second range and passes.
        if (cp <= 0x9F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) return i;
        i += n;
    }
    return std::string::npos;
}

// Replaces each Hostile by Shown and resumes the search behind the inserted text. Nothing else is
// escaped, so the rest of an expected message must already be in its displayed form.
std::string shown(std::string text) {
    for (size_t at = text.find(Hostile); at != std::string::npos; at = text.find(Hostile, at + Shown.size()))
        text.replace(at, Hostile.size(), Shown);
    return text;
}

// The files of one case, all under a folder whose own name is hostile.
struct Names {
    // good holds icons and empty has no bytes. Neither missing nor out is created by the test:
    // missing serves as a source that cannot be opened or a parent folder that is absent, out as
    // an output folder.
    std::string folder, good, empty, missing, out;
};

// Arguments and expected texts are functions because the paths in them exist only once the test
// has made its temporary folder.
struct Case {
    const char* what;
    std::function<std::vector<std::string>(const Names&)> args;
    int status;
    // What must appear, with the hostile names in it as they are (shown() escapes them).
    std::function<std::string(const Names&)> expectedOut;
    std::function<std::string(const Names&)> expectedErr;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

using Args = std::vector<std::string>;
// An empty expectation is found in any text, so it does not require the stream to be empty.
const auto nothing = [](const Names&) { return std::string(); };

const Case cases[] = {
    {"save, index out of range",
     [](const Names& n) {
         // The five icons of good give the range 0 to 4 in the message.
         return Args{"save", n.good, "99", n.folder + "/x.ico"};
     },
     1, nothing,
     [](const Names& n) { return "quarvel-cli: index 99 is outside 0 \xe2\x80\xa6 4 of " + n.good + "\n"; }},
    {"save, cannot create",
     [](const Names& n) {
         return Args{"save", n.good, "0", n.missing + "/x.ico"};
     },
     1, nothing, [](const Names& n) { return "quarvel-cli: Cannot create file " + n.missing + "/x.ico"; }},
    {"save-all",
     [](const Names& n) {
         // One source works and one fails, so a single run has hostile names on both streams and
         // still exits with 1.
         return Args{"save-all", n.good, n.missing, n.out};
     },
     1, [](const Names& n) { return "saved 5 icons of " + n.good + " to " + n.out + "\n"; },
     [](const Names& n) { return "quarvel-cli: Cannot open file " + n.missing + ": No such file or directory\n"; }},
    {"extract, cannot open",
     [](const Names& n) {
         return Args{"extract", n.missing, "0", n.folder + "/x.ico"};
     },
     1, nothing, [](const Names& n) { return "quarvel-cli: Cannot open file " + n.missing + ": "; }},
    {"extract-all, left as it is",
     [](const Names& n) {
         // The target is the folder where the test has already put a file under the first icon's
         // name: of five icons, four are extracted and one is left alone.
         return Args{"extract-all", n.good, n.empty, n.folder};
     },
     1, [](const Names& n) { return "extracted 4 icons of " + n.good + " to " + n.folder + ", 1 left alone\n"; },
     [](const Names& n) {
         // Both messages are matched as one string, so they must follow each other directly and in
         // this order.
         return "quarvel-cli: " + n.empty + " holds no icons\nquarvel-cli: " + n.folder + "/g" + Hostile +
                "-0.ico exists; left as it is (--force replaces it)\n";
     }},
    {"export, holds no icons",
     [](const Names& n) {
         return Args{"export", n.empty, "0", n.folder + "/x.png"};
     },
     1, nothing, [](const Names& n) { return "quarvel-cli: " + n.empty + " holds no icons\n"; }},
    {"export --all-sizes",
     [](const Names& n) {
         return Args{"export", n.good, "0", "--all-sizes", n.out};
     },
     0, [](const Names& n) { return "exported 3 images of icon 0 of " + n.good + " to " + n.out + "\n"; }, nothing},
    {"preview, cannot create",
     [](const Names& n) {
         return Args{"preview", n.good, "0", n.missing + "/x.png"};
     },
     1, nothing, [](const Names& n) { return "quarvel-cli: Cannot create file " + n.missing + "/x.png"; }},
    {"thumbnail, holds no icons",
     [](const Names& n) {
         return Args{"thumbnail", n.empty, n.folder + "/t.png"};
     },
     1, nothing, [](const Names& n) { return "quarvel-cli: " + n.empty + " holds no icons\n"; }},
    {"thumbnail, cannot create",
     [](const Names& n) {
         return Args{"thumbnail", n.good, n.missing + "/t.png"};
     },
     1, nothing, [](const Names& n) { return "quarvel-cli: Cannot create file " + n.missing + "/t.png"; }},
    {"count",
     [](const Names& n) {
         // Unlike list below, count treats a file without icons as a result, 0, and exits with 0.
         return Args{"count", n.good, n.empty};
     },
     0, [](const Names& n) { return "5  " + n.good + "\n0  " + n.empty + "\n"; }, nothing},
    {"list",
     [](const Names& n) {
         return Args{"list", n.good, n.empty};
     },
     1, [](const Names& n) { return n.good + ":\n0  "; },
     [](const Names& n) { return "quarvel-cli: " + n.empty + " holds no icons\n"; }},
    {"usage: index",
     [](const Names& n) {
         return Args{"save", n.good, Hostile, n.folder + "/x.ico"};
     },
     2, nothing, [](const Names&) { return "quarvel-cli: INDEX must be a decimal integer, not '" + Hostile + "'\n"; }},
    {"usage: option",
     [](const Names& n) {
         // The leading dashes make the hostile text an option rather than a path.
         return Args{"save-all", "--" + Hostile, n.good, n.out};
     },
     2, nothing, [](const Names&) { return "quarvel-cli: unknown option '--" + Hostile + "'\n"; }},
    {"usage: option value",
     [](const Names& n) {
         // The expected text may start in the middle of a line, since it is only searched for in
         // the stream.
         return Args{"save-all", "--jobs", Hostile, n.good, n.out};
     },
     2, nothing, [](const Names&) { return "--jobs must be a whole number from 0 to 1024, not '" + Hostile + "'\n"; }},
    {"usage: command", [](const Names&) { return Args{Hostile}; }, 2, nothing,
     [](const Names&) { return "quarvel-cli: unknown command '" + Hostile + "'\n"; }},
    {"usage: thumbnail size",
     [](const Names& n) {
         return Args{"thumbnail", "-s", Hostile, n.good, n.out};
     },
     2, nothing, [](const Names&) { return "SIZE must be a whole number from 1 to 65535, not '" + Hostile + "'\n"; }},
};

class CliTerminalNames : public testing::TestWithParam<Case> {};

TEST_P(CliTerminalNames, NoControlReachesTheTerminalAndEveryNameIsShownEscaped) {
    const Case& c = GetParam();
    TempDir dir;
    Names n;
    // Hostile can be part of a file name because it has no slash and no NUL; the file system must
    // accept bytes that are not valid UTF-8.
    n.folder = dir.file("d" + Hostile);
    ASSERT_EQ(mkdir(n.folder.c_str(), 0700), 0);
    n.good = n.folder + "/g" + Hostile + ".dll";
    n.empty = n.folder + "/e" + Hostile + ".ico";
    n.missing = n.folder + "/m" + Hostile;
    n.out = n.folder + "/o" + Hostile;
    writeFile(n.good, readFile(Groups));
    writeFile(n.empty, "");
    // Something else already where extract-all writes the first icon.
    writeFile(n.folder + "/g" + Hostile + "-0.ico", "somebody's file");

    const RunResult r = runCli(c.args(n));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(firstUnsafeByte(r.out), std::string::npos) << r.out;
    EXPECT_EQ(firstUnsafeByte(r.err), std::string::npos) << r.err;
    // firstUnsafeByte lets line ends through, so a line break leaking from a name has to be caught
    // by the text behind it. After a final newline, compare starts at size(), which std::string
    // allows, and the empty rest differs from FAKE.
    for (const std::string* stream : {&r.out, &r.err})
        for (size_t at = 0; at != std::string::npos; at = stream->find('\n', at + 1))
            EXPECT_NE(stream->compare(at + (at ? 1 : 0), 4, "FAKE"), 0) << "a forged line in\n" << *stream;
    const std::string out = c.expectedOut(n), err = c.expectedErr(n);
    EXPECT_NE(r.out.find(shown(out)), std::string::npos) << "expected\n" << shown(out) << "in\n" << r.out;
    EXPECT_NE(r.err.find(shown(err)), std::string::npos) << "expected\n" << shown(err) << "in\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Commands, CliTerminalNames, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             // googletest wants unique names of letters, digits and underscores:
                             // "export --all-sizes" becomes exportallsizes. Labels that differ
                             // only in punctuation would collide. The cast matters because isalnum
                             // is undefined for negative char values.
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(uint8_t(*p))) name += *p;
                             return name;
                         });

// The JSON listing is not for a terminal but for programs: names there stay exact, as JSON
// strings (the controls of JSON escaped, the rest as it is).
TEST(CliTerminalNames, TheJsonListingKeepsNamesExact) {
    TempDir dir;
    const std::string good = dir.file(Hostile + ".dll"), empty = dir.file(Hostile + ".ico");
    writeFile(good, readFile(Groups));
    writeFile(empty, "");
    const RunResult r = runCli({"list", "--json", good, empty});
    EXPECT_EQ(r.status, 1);
    const std::string json =
        "\\u001b]0;pwned\\u0007\\nFAKE line \xc2\x9b\\ufffd"
        "2J \xe2\x80\xae"
        "gpj.exe \\\\ caf\xc3\xa9 \xe4\xb8\xad";
    EXPECT_NE(r.out.find("{\"file\": \"" + dir.path() + "/" + json + ".dll\", \"icons\": ["), std::string::npos)
        << r.out;
    // The failure of the empty file is part of the listing on standard output, and the name inside
    // the error text is escaped in the same JSON form as the file field.
    EXPECT_NE(r.out.find("{\"file\": \"" + dir.path() + "/" + json + ".ico\", \"error\": \"" + dir.path() + "/" + json +
                         ".ico holds no icons\"}"),
              std::string::npos)
        << r.out;
}

}  // namespace
