// quarvel-cli: the Quarvel window's icon listing and saving, from the command line.
#include <unistd.h>

#include <exception>
#include <iostream>

#include "cli/Cli.h"
#include "cli/Text.h"
#include "platform/system/FileStream.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Past a file-size limit (ulimit -f) writes fail and are reported instead of ending the program.
    platform::IgnoreFileSizeSignal();
    int status = cli::ExitFailure;
    // The commands report their own failures; whatever still escapes them (a resource the
    // system refused) is one more failure with its message, never an abort.
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        status = cli::RunCli(args, {std::cout, std::cerr, isatty(STDERR_FILENO) == 1, isatty(STDOUT_FILENO) == 1});
    } catch (const std::exception& e) {
        std::cerr << "quarvel-cli: " << cli::TerminalText(e.what()) << "\n";
        status = cli::ExitFailure;
    } catch (...) {
        std::cerr << "quarvel-cli: unexpected failure\n";
        status = cli::ExitFailure;
    }
    std::cout.flush();
    // A full disk or a closed pipe on standard output is a failure too.
    if (!std::cout) {
        std::cerr << "quarvel-cli: cannot write to standard output\n";
        return status == 0 ? 1 : status;
    }
    return status;
}
