#pragma once
// The commands of quarvel-cli, one row each. A row gives everything the program says and does
// about its command: its line in the main help, its usage and help texts, its options, how many
// positional arguments it takes and the function that runs it. The help, the parsing and the
// dispatch all read this table, so a new command is one row and its handler.
#include <cstddef>
#include <string>
#include <vector>

#include "cli/Runner.h"

namespace cli {

struct Command {
    const char* name;      // "save-all"
    const char* synopsis;  // its line in the main help: "save-all FILE... DIR"
    const char* summary;   // what it does, after the synopsis: "every icon, as DIR/NAME-INDEX.ico"
    std::string usage;     // "usage: quarvel-cli save-all FILE... DIR [--jobs N] [--force]\n"
    std::string help;      // shown after the usage and a blank line by `CMD --help`
    std::vector<OptionRule> options;
    size_t minPositional = 0;
    size_t maxPositional = 0;  // 0: no upper bound
    int (*run)(Runner&) = nullptr;
};

// Every command, in the order the main help lists them.
const std::vector<Command>& CommandTable();

// The row of `name`, or null.
const Command* FindCommand(const std::string& name);

// The main usage text: how to call the program, then a line per command.
std::string MainUsage();

}  // namespace cli
