#include "cli/Runner.h"

#include "cli/Preview.h"
#include "cli/Text.h"
#include "platform/system/FileStream.h"

namespace quarvel_cli {

// The messages' own words hold no control character and no backslash, so showing a whole
// message through TerminalText escapes exactly the names in it: the files, folders and
// arguments the command was given, and whatever the platform's messages quote of them.
int Runner::usageError(const std::string& problem) {
    console_.err << Program << ": " << TerminalText(problem) << "\n"
                 << usage_ << "Try 'quarvel-cli " << command_ << " --help' for more.\n";
    status_ = ExitUsage;
    return ExitUsage;
}

int Runner::failure(const std::string& message) {
    warn(message);
    status_ = ExitFailure;
    return ExitFailure;
}

void Runner::warn(const std::string& message) { console_.err << Program << ": " << TerminalText(message) << "\n"; }

bool Runner::parse(const std::vector<std::string>& args, size_t minPositional, size_t maxPositional,
                   const std::vector<OptionRule>& allowed) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || arg.size() <= 2 || arg.compare(0, 2, "--") != 0) {
            positional_.push_back(arg);
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionRule* rule = nullptr;
        for (const auto& option : allowed)
            if (name == option.name) rule = &option;
        if (!rule) {
            usageError("unknown option '" + name + "'");
            return false;
        }
        std::string value;
        if (rule->takesValue) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                usageError("option '" + name + "' needs a value");
                return false;
            }
        } else if (equals != std::string::npos) {
            usageError("option '" + name + "' takes no value");
            return false;
        }
        if (options_.count(name)) {
            usageError("option '" + name + "' given twice");
            return false;
        }
        options_[name] = value;
    }
    if (positional_.size() < minPositional) {
        usageError("missing arguments");
        return false;
    }
    if (maxPositional != 0 && positional_.size() > maxPositional) {
        usageError("too many arguments");
        return false;
    }
    return true;
}

std::optional<std::string> Runner::value(const std::string& option) const {
    const auto found = options_.find(option);
    if (found == options_.end()) return std::nullopt;
    return found->second;
}

bool Runner::checkOutput(const std::string& out) {
    if (out == "-" && console_.outIsTerminal) {
        usageError("standard output is a terminal; name a file, or redirect the output");
        return false;
    }
    return true;
}

void Runner::writeOutput(const std::string& bytes, const std::string& out) {
    if (out == "-") {
        console_.out.write(bytes.data(), std::streamsize(bytes.size()));
        return;
    }
    platform::saveFile(out, bytes);
}

bool Runner::numberOption(const std::string& option, int64_t min, int64_t max, int64_t fallback, int64_t& value) {
    const auto text = this->value(option);
    if (!text) {
        value = fallback;
        return true;
    }
    const std::optional<int64_t> number = ParseIndex(*text);
    if (!number || *number < min || *number > max) {
        usageError(option + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                   ", not '" + *text + "'");
        return false;
    }
    value = *number;
    return true;
}

std::optional<int32_t> IndexFromArgs(Runner& run, int& status) {
    const std::string& file = run.arg(0);
    const std::optional<int64_t> index = ParseIndex(run.arg(1));
    if (!index) {
        status = run.usageError("INDEX must be a decimal integer, not '" + run.arg(1) + "'");
        return std::nullopt;
    }
    if (auto readable = CheckReadable(file); !readable.ok()) {
        status = run.failure(readable.error().what);
        return std::nullopt;
    }
    if (auto checked = CheckIndex(file, *index); !checked.ok()) {
        status = run.failure(checked.error().what);
        return std::nullopt;
    }
    return int32_t(*index);
}

}  // namespace quarvel_cli
