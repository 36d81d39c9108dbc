#pragma once
// The commands of quarvel-cli. Exit status: 0 success, 1 failure (message on the error stream,
// prefixed "quarvel-cli: "), 2 usage error (with a short usage text on the error stream).
#include <ostream>
#include <string>
#include <vector>

namespace cli {

inline constexpr const char* Version = "1.0.0.4";

enum ExitStatus { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2 };

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;  // progress is drawn only on a terminal
    bool outIsTerminal = false;  // "-" as an output is refused on a terminal
};

// Runs one command line; `args` excludes the program name.
int RunCli(const std::vector<std::string>& args, Console console);

}  // namespace cli
