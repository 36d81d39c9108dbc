#include "cli/Cli.h"

#include "cli/Commands.h"
#include "cli/Errors.h"
#include "cli/Text.h"
#include "platform/system/Exceptions.h"

namespace cli {

namespace {

constexpr const char* MainHelp =
    "\n"
    "Reads the icons stored in an icon file (.ico), a PE32 or PE32+ executable or library\n"
    "(.exe, .dll, ...) or a 16-bit NE file, and saves them as the Quarvel window does (a\n"
    "32 x 32 single-image icon file with 256 colours and a mask, the colour of the bottom-left\n"
    "pixel made transparent) or as they are stored. The content tells the kind of file, not\n"
    "its name.\n"
    "\n"
    "OUT may be - for standard output (refused when it is a terminal). Put -- before names\n"
    "that begin with --.\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure (the message on standard error), 2 on a usage\n"
    "error. A FILE that is missing, not a regular file or not readable is a failure (\"Cannot\n"
    "open file FILE\" and the system's reason); a readable file that holds no icons counts 0,\n"
    "and is a failure for the other commands (\"FILE holds no icons\").\n";

}  // namespace

int RunCli(const std::vector<std::string>& args, Console console) {
    if (args.empty()) {
        console.err << Program << ": missing command\n" << MainUsage();
        return ExitUsage;
    }
    const std::string& name = args[0];
    if (name == "--version") {
        if (args.size() != 1) {
            console.err << Program << ": --version takes no arguments\n" << MainUsage();
            return ExitUsage;
        }
        console.out << Program << " " << Version << "\n";
        return ExitSuccess;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        console.out << MainUsage() << MainHelp;
        return ExitSuccess;
    }
    const Command* command = FindCommand(name);
    if (!command) {
        console.err << Program << ": unknown command '" << TerminalText(name) << "'\n" << MainUsage();
        return ExitUsage;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const auto& arg : rest) {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            console.out << command->usage << "\n" << command->help;
            return ExitSuccess;
        }
    }

    Runner run(name, command->usage, console);
    try {
        if (!run.parse(rest, command->minPositional, command->maxPositional, command->options)) return run.status();
        return command->run(run);
    } catch (const platform::Exception& e) {
        return run.failure(MessageOf(e));
    } catch (const std::bad_alloc&) {
        return run.failure(platform::messages::OutOfResources);
    }
}

}  // namespace cli
