#include "cli/Cli.h"

#include <chrono>
#include <map>
#include <optional>

#include "cli/Png.h"
#include "cli/Preview.h"
#include "cli/SaveAll.h"
#include "cli/Text.h"
#include "cli/Thumbnail.h"
#include "iconkit/qzIcon.h"
#include "platform/shell/Shell.h"
#include "platform/system/Exceptions.h"

namespace quarvel_cli {

namespace {

constexpr const char* Program = "quarvel-cli";

constexpr const char* MainUsage =
    "usage: quarvel-cli COMMAND ARGS...\n"
    "       quarvel-cli COMMAND --help | --help | --version\n"
    "commands:\n"
    "  count FILE                  the number of icons in FILE\n"
    "  list FILE [--json]          each icon's index, name and entries\n"
    "  save FILE INDEX OUT         the icon at INDEX as the window saves it\n"
    "  save-all FILE DIR           every icon, as DIR/NAME-INDEX.ico\n"
    "  preview FILE INDEX OUT.png  the 32 x 32 picture the window shows\n"
    "  thumbnail [-s SIZE] FILE OUT.png\n"
    "                              the picture a file manager shows for FILE\n";

constexpr const char* MainHelp =
    "\n"
    "Reads the icons stored in an icon file (.ico), a PE32 or PE32+ executable or library\n"
    "(.exe, .dll, ...) or a 16-bit NE file, and saves them as the Quarvel window does: a\n"
    "32 x 32 single-image icon file with 256 colours and a mask, the colour of the bottom-left\n"
    "pixel made transparent. The content tells the kind of file, not its name.\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure (the message on standard error), 2 on a usage\n"
    "error. A FILE that is missing, not a regular file or not readable is a failure (\"Cannot\n"
    "open file FILE\"); a readable file that holds no icons counts 0, and is a failure for the\n"
    "other commands (\"FILE holds no icons\").\n";

struct CommandInfo {
    const char* usage;
    const char* help;
};

const std::map<std::string, CommandInfo>& Commands() {
    static const std::map<std::string, CommandInfo> commands = {
        {"count",
         {"usage: quarvel-cli count FILE\n",
          "Prints the number of icons in FILE, as the window counts them: 1 for an icon file, the\n"
          "number of icon groups for an executable, 0 for a readable file without icons.\n"
          "Fails (exit 1) when FILE cannot be opened.\n"}},
        {"list",
         {"usage: quarvel-cli list FILE [--json]\n",
          "Prints one line per icon: its index, its name (a resource name, or # and the numeric\n"
          "id; the file name for an icon file) and its entries as WIDTHxHEIGHT/BITS, with -png\n"
          "for PNG-compressed entries, e.g.\n"
          "  0  #1  16x16/32 32x32/32 48x48/32 256x256/32-png\n"
          "Control characters in names are shown as '?'. With --json, prints a JSON array of\n"
          "{\"index\", \"name\", \"entries\": [{\"width\", \"height\", \"bpp\", \"png\"}]} with the\n"
          "names exactly (invalid UTF-8 as U+FFFD).\n"
          "A file without icons is a failure (exit 1, \"FILE holds no icons\"), so scripts can\n"
          "tell it from an empty listing.\n"}},
        {"save",
         {"usage: quarvel-cli save FILE INDEX OUT\n",
          "Saves the icon at INDEX (decimal, 0 to count - 1) of FILE into OUT, byte for byte as the\n"
          "window saves it: drawn at 32 x 32 over white, the bottom-left pixel's colour made\n"
          "transparent, written with 256 colours and a mask. OUT is replaced only once the new\n"
          "file is complete and flushed to disk.\n"
          "Fails when INDEX is out of range, when no icon can be extracted at INDEX (where the\n"
          "window would keep its previous picture) and when OUT cannot be written.\n"}},
        {"save-all",
         {"usage: quarvel-cli save-all FILE DIR\n",
          "Saves every icon of FILE as `save` does, into DIR (created with its parents when\n"
          "missing) as NAME-INDEX.ico, NAME being FILE's base name without its last extension\n"
          "(SHELL32.dll gives SHELL32-0.ico, SHELL32-1.ico, ...). Existing files of those names\n"
          "are replaced. The files are flushed to disk once, at the end.\n"
          "Shows progress on standard error when it is a terminal and the work is long (over\n"
          "200 icons, or half a second), then prints \"saved N icons of FILE to DIR\" and the\n"
          "number of failures.\n"
          "An icon that cannot be extracted is reported and skipped; an output error stops the\n"
          "run. The exit status is 1 when any icon failed.\n"}},
        {"preview",
         {"usage: quarvel-cli preview FILE INDEX OUT.png\n",
          "Writes the picture the window shows for the icon at INDEX of FILE: 32 x 32, the icon\n"
          "drawn over white, as an 8-bit RGB PNG file. OUT.png is replaced only once the new\n"
          "file is complete. Fails as `save` does.\n"}},
        {"thumbnail", {ThumbnailUsage, ThumbnailHelp}},
    };
    return commands;
}

class Runner {
public:
    Runner(const std::string& command, Console console) : command_(command), console_(console) {}

    int usageError(const std::string& problem) {
        console_.err << Program << ": " << problem << "\n" << Commands().at(command_).usage
                     << "Try 'quarvel-cli " << command_ << " --help' for more.\n";
        return ExitUsage;
    }
    int failure(const std::string& message) {
        console_.err << Program << ": " << message << "\n";
        return ExitFailure;
    }

    // Splits the arguments into positional ones and the options given; "--" ends the options.
    // Gives false (after reporting) for an unknown option or a wrong count.
    bool parse(const std::vector<std::string>& args, size_t positionalCount,
               const std::vector<std::string>& allowedOptions) {
        bool optionsEnded = false;
        for (const std::string& arg : args) {
            if (!optionsEnded && arg == "--") {
                optionsEnded = true;
            } else if (!optionsEnded && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
                bool allowed = false;
                for (const auto& option : allowedOptions) allowed = allowed || option == arg;
                if (!allowed) {
                    status_ = usageError("unknown option '" + arg + "'");
                    return false;
                }
                options_.push_back(arg);
            } else {
                positional_.push_back(arg);
            }
        }
        if (positional_.size() != positionalCount) {
            status_ = usageError(positional_.size() < positionalCount ? "missing arguments" : "too many arguments");
            return false;
        }
        return true;
    }

    bool has(const std::string& option) const {
        for (const auto& o : options_)
            if (o == option) return true;
        return false;
    }
    const std::string& arg(size_t i) const { return positional_[i]; }
    int status() const { return status_; }
    Console& console() { return console_; }

private:
    std::string command_;
    Console console_;
    std::vector<std::string> positional_;
    std::vector<std::string> options_;
    int status_ = ExitSuccess;
};

int Count(Runner& run) {
    const std::string& file = run.arg(0);
    if (auto readable = CheckReadable(file); !readable.ok()) return run.failure(readable.error().what);
    const int32_t count = platform::ExtractIconCount(file);
    run.console().out << (count > 0 ? count : 0) << "\n";
    return ExitSuccess;
}

int List(Runner& run) {
    const std::string& file = run.arg(0);
    if (auto readable = CheckReadable(file); !readable.ok()) return run.failure(readable.error().what);
    const std::vector<platform::IconGroupSummary> groups = platform::ListIcons(file);
    if (groups.empty()) return run.failure(file + " holds no icons");
    std::ostream& out = run.console().out;
    if (run.has("--json")) {
        out << "[\n";
        for (size_t i = 0; i < groups.size(); ++i) {
            out << "  {\"index\": " << i << ", \"name\": " << JsonString(groups[i].name) << ", \"entries\": [";
            for (size_t k = 0; k < groups[i].entries.size(); ++k) {
                const auto& e = groups[i].entries[k];
                out << (k ? ", " : "") << "{\"width\": " << e.width << ", \"height\": " << e.height
                    << ", \"bpp\": " << e.bitCount << ", \"png\": " << (e.png ? "true" : "false") << "}";
            }
            out << "]}" << (i + 1 < groups.size() ? "," : "") << "\n";
        }
        out << "]\n";
    } else {
        for (size_t i = 0; i < groups.size(); ++i) {
            out << i << "  " << PlainText(groups[i].name);
            for (size_t k = 0; k < groups[i].entries.size(); ++k) {
                const auto& e = groups[i].entries[k];
                out << (k ? " " : "  ") << e.width << "x" << e.height << "/" << e.bitCount << (e.png ? "-png" : "");
            }
            out << "\n";
        }
    }
    return ExitSuccess;
}

// The checks `save` and `preview` share, then the preview itself.
std::optional<PreviewPicture> PreviewFromArgs(Runner& run, int& status) {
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
    auto picture = PreviewIcon(file, int32_t(*index));
    if (!picture.ok()) {
        status = run.failure(picture.error().what);
        return std::nullopt;
    }
    return std::move(picture).value();
}

int Save(Runner& run) {
    int status = ExitSuccess;
    const auto picture = PreviewFromArgs(run, status);
    if (!picture) return status;
    qzIcon::TqzIcon().SaveIconFile(picture->masked, run.arg(2));
    return ExitSuccess;
}

int Preview(Runner& run) {
    int status = ExitSuccess;
    const auto picture = PreviewFromArgs(run, status);
    if (!picture) return status;
    SavePngFile(picture->realIcon, run.arg(2));
    return ExitSuccess;
}

// A one-line bar on a terminal, drawn once the work is big or slow enough to need one.
class ProgressBar {
public:
    explicit ProgressBar(std::ostream& err) : err_(err), start_(Clock::now()) {}
    ~ProgressBar() { clear(); }

    void update(int32_t done, int32_t total) {
        const auto now = Clock::now();
        if (!shown_ && total <= ManyIcons && now - start_ < Slow) return;
        if (shown_ && done < total && now - lastDrawn_ < Redraw) return;
        shown_ = true;
        lastDrawn_ = now;
        constexpr int Width = 30;
        const int filled = int(int64_t(done) * Width / total);
        err_ << "\rsaving [" << std::string(size_t(filled), '#') << std::string(size_t(Width - filled), '.') << "] "
             << done << "/" << total << std::flush;
    }
    void clear() {
        if (shown_) err_ << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int32_t ManyIcons = 200;
    static constexpr auto Slow = std::chrono::milliseconds(500);
    static constexpr auto Redraw = std::chrono::milliseconds(100);
    std::ostream& err_;
    Clock::time_point start_, lastDrawn_;
    bool shown_ = false;
};

int SaveAll(Runner& run) {
    const std::string& file = run.arg(0);
    const std::string& dir = run.arg(1);
    std::optional<ProgressBar> bar;
    if (run.console().errIsTerminal) bar.emplace(run.console().err);
    SaveAllOptions options;
    options.error = [&](const std::string& message) {
        if (bar) bar->clear();
        run.console().err << Program << ": " << message << "\n";
    };
    if (bar) options.progress = [&](int32_t done, int32_t total) { bar->update(done, total); };
    auto report = SaveAllIcons(file, dir, options);
    if (bar) bar->clear();
    if (!report.ok()) return run.failure(report.error().what);
    run.console().out << "saved " << report->saved << (report->saved == 1 ? " icon" : " icons") << " of " << file
                      << " to " << dir;
    if (report->failed > 0) run.console().out << ", " << report->failed << " failed";
    if (report->stopped)
        run.console().out << ", " << report->count - report->saved - report->failed << " not tried";
    run.console().out << "\n";
    return report->failed > 0 || report->stopped ? ExitFailure : ExitSuccess;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, Console console) {
    if (args.empty()) {
        console.err << Program << ": missing command\n" << MainUsage;
        return ExitUsage;
    }
    const std::string& command = args[0];
    if (command == "--version") {
        if (args.size() != 1) {
            console.err << Program << ": --version takes no arguments\n" << MainUsage;
            return ExitUsage;
        }
        console.out << Program << " " << Version << "\n";
        return ExitSuccess;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        console.out << MainUsage << MainHelp;
        return ExitSuccess;
    }
    const auto found = Commands().find(command);
    if (found == Commands().end()) {
        console.err << Program << ": unknown command '" << command << "'\n" << MainUsage;
        return ExitUsage;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const auto& arg : rest) {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            console.out << found->second.usage << "\n" << found->second.help;
            return ExitSuccess;
        }
    }

    if (command == "thumbnail") return RunThumbnail(rest, console);

    Runner run(command, console);
    try {
        if (command == "count") return run.parse(rest, 1, {}) ? Count(run) : run.status();
        if (command == "list") return run.parse(rest, 1, {"--json"}) ? List(run) : run.status();
        if (command == "save") return run.parse(rest, 3, {}) ? Save(run) : run.status();
        if (command == "save-all") return run.parse(rest, 2, {}) ? SaveAll(run) : run.status();
        return run.parse(rest, 3, {}) ? Preview(run) : run.status();
    } catch (const platform::Exception& e) {
        return run.failure(e.Message());
    } catch (const std::bad_alloc&) {
        return run.failure(platform::messages::OutOfResources);
    }
}

}  // namespace quarvel_cli
