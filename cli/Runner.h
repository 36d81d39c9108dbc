#pragma once
// One command's arguments and its ways out: the positional arguments and options given, the
// usage error (exit 2) and the failure (exit 1), and the output to a file or to standard output.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace quarvel_cli {

inline constexpr const char* Program = "quarvel-cli";

struct OptionRule {
    const char* name;         // "--jobs"
    bool takesValue = false;  // "--jobs 4" or "--jobs=4"
};

class Runner {
public:
    Runner(const std::string& command, const std::string& usage, Console console)
        : command_(command), usage_(usage), console_(console) {}

    int usageError(const std::string& problem);
    int failure(const std::string& message);
    // A message on the error stream that does not end the command.
    void warn(const std::string& message);

    // Splits the arguments into positional ones and the options given; "--" ends the options.
    // Gives false (after reporting) for an unknown option, a missing value or a wrong count;
    // maxPositional 0 means no upper bound.
    bool parse(const std::vector<std::string>& args, size_t minPositional, size_t maxPositional,
               const std::vector<OptionRule>& allowed);

    bool has(const std::string& option) const { return options_.count(option) != 0; }
    std::optional<std::string> value(const std::string& option) const;
    const std::string& arg(size_t i) const { return positional_[i]; }
    const std::vector<std::string>& args() const { return positional_; }
    int status() const { return status_; }
    Console& console() { return console_; }

    // "-" as an output: standard output, refused (usage error) when it is a terminal. Gives
    // false after reporting.
    bool checkOutput(const std::string& out);
    // Writes the bytes to `out` ("-" for standard output) as a saved file is written: the
    // target is replaced only once the whole file is written and flushed. Raises the stream
    // errors.
    void writeOutput(const std::string& bytes, const std::string& out);

    // A number option: absent gives the fallback; a value that is not a decimal integer in
    // [min, max] is a usage error (false).
    bool numberOption(const std::string& option, int64_t min, int64_t max, int64_t fallback, int64_t& value);

private:
    std::string command_;
    std::string usage_;
    Console console_;
    std::vector<std::string> positional_;
    std::map<std::string, std::string> options_;
    int status_ = ExitSuccess;
};

// The commands beyond the first ones, each in its own file.
int ListCommand(Runner& run);
int CountCommand(Runner& run);
int ExtractCommand(Runner& run);
int ExtractAllCommand(Runner& run);
int SaveAllCommand(Runner& run);
int ExportCommand(Runner& run);

// The index argument and the checks `save`, `preview`, `extract` and `export` share: a usage
// error for an index that is not a number, then "Cannot open file", "holds no icons" and the
// range. Gives the index, or nothing after reporting (the status in `status`).
std::optional<int32_t> IndexFromArgs(Runner& run, int& status);

}  // namespace quarvel_cli
