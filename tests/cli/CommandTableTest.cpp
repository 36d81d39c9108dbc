// The command table against the help it drives: what the parser accepts is what the help
// names, so the documentation check (which reads the help) sees every command and option.
#include <gtest/gtest.h>

#include <regex>

#include "cli/Commands.h"

namespace {

using cli::Command;
using cli::CommandTable;

TEST(CommandTable, eachRowsUsageStartsWithItsSynopsisAndNamesEveryOptionItAccepts) {
    ASSERT_FALSE(CommandTable().empty());
    const std::string main = cli::MainUsage();
    for (const Command& command : CommandTable()) {
        const std::string name = command.name;
        EXPECT_EQ(std::string(command.synopsis).rfind(name + " ", 0), 0u) << name;
        EXPECT_EQ(command.usage.rfind(std::string("usage: quarvel-cli ") + command.synopsis, 0), 0u) << name;
        EXPECT_NE(main.find("\n  " + std::string(command.synopsis)), std::string::npos) << name;
        EXPECT_NE(command.run, nullptr) << name;
        for (const auto& option : command.options) {
            // The option as a word of its own: "-s" is not named by "--size".
            const std::regex word(std::string("[ \\[(|]") + option.name + "[\\] =]");
            EXPECT_TRUE(std::regex_search(command.usage, word))
                << name << " accepts " << option.name << " but its usage does not name it";
        }
        EXPECT_EQ(cli::FindCommand(name), &command);
    }
    EXPECT_EQ(cli::FindCommand("frobnicate"), nullptr);
}

}  // namespace
