// The command line's outputs on the stock library and the fixtures, against a manifest made from
// an earlier build (scripts/golden-outputs): restructuring the core must not change a byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "CliRun.h"
#include "TempDir.h"

namespace {

uint64_t fnv1a64(const std::string& data) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : data) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string hex64(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// One line of what a run produced: its size and hash (and for stdout, the exit status).
std::string describe(const std::string& data, int status) {
    return std::to_string(data.size()) + " " + hex64(fnv1a64(data)) + " " + std::to_string(status);
}

TEST(GoldenOutputs, OutputsMatchTheManifest) {
    std::ifstream manifest(QUARVEL_SOURCE_DIR "/tests/cli/data/golden-outputs.txt");
    ASSERT_TRUE(manifest) << "manifest missing";
    std::map<std::string, std::map<std::string, std::string>> expected;  // input -> output -> description
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string input, output, size, hash, status;
        fields >> input >> output >> size >> hash >> status;
        expected[input][output] = size + " " + hash + " " + status;
    }
    ASSERT_GE(expected.size(), 40u);

    for (const auto& [input, outputs] : expected) {
        SCOPED_TRACE(input);
        const std::string path = std::string(QUARVEL_BINARY_DIR) + "/" + input;
        std::map<std::string, std::string> seen;
        for (const auto& [name, args] : std::map<std::string, std::vector<std::string>>{
                 {"list", {"list", path}}, {"list.json", {"list", path, "--json"}}, {"count", {"count", path}}}) {
            const cli_test::RunResult run = cli_test::runCli(args);
            seen[name] = describe(replaceAll(run.out, path, "INPUT"), run.status);
        }
        testing_support::TempDir out;
        cli_test::runCli({"save-all", path, out.path()});
        cli_test::runCli({"preview", path, "0", out.file("preview.png")});
        for (const auto& entry : std::filesystem::directory_iterator(out.path()))
            seen[entry.path().filename().string()] = describe(testing_support::readFile(entry.path().string()), 0);
        EXPECT_EQ(seen, outputs) << "if the output changed on purpose, remake the manifest with scripts/golden-outputs";
    }
}

}  // namespace
