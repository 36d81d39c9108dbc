#include "cli/Cli.h"

#include <map>
#include <optional>

#include "cli/Preview.h"
#include "cli/Runner.h"
#include "cli/Text.h"
#include "cli/Thumbnail.h"
#include "iconkit/PngOutput.h"
#include "iconkit/qzIcon.h"
#include "platform/system/Exceptions.h"

namespace quarvel_cli {

namespace {

constexpr const char* MainUsage =
    "usage: quarvel-cli COMMAND ARGS...\n"
    "       quarvel-cli COMMAND --help | --help | --version\n"
    "commands:\n"
    "  count FILE...                   the number of icons in each FILE\n"
    "  list FILE... [--json]           each icon's index, name, language and entries\n"
    "  save FILE INDEX OUT             the icon at INDEX as the window saves it\n"
    "  save-all FILE... DIR            every icon, as DIR/NAME-INDEX.ico\n"
    "  extract FILE INDEX OUT.ico      the icon at INDEX as stored, every image unchanged\n"
    "  extract-all FILE... DIR         every icon as stored, as DIR/NAME-INDEX.ico\n"
    "  export FILE INDEX OUT.png       one image of the icon as an RGBA PNG with its alpha\n"
    "  preview FILE INDEX OUT.png      the 32 x 32 picture the window shows\n"
    "  thumbnail [-s SIZE] FILE OUT.png\n"
    "                                  the picture a file manager shows for FILE\n";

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

std::string BatchHelp(const std::string& verb) {
    return "Several FILEs may be given. Each output is DIR/NAME-INDEX.ico, NAME being FILE's base name\n"
    "without its last extension (SHELL32.dll gives SHELL32-0.ico, SHELL32-1.ico, ...); where an\n"
    "earlier FILE of the same run has that NAME, the whole base name is used (SHELL32.exe-0.ico),\n"
    "and where that is taken too, the whole base name and ~2, ~3, ... (x.dll~2-0.ico), so no two\n"
    "outputs of one run share a name. DIR is created with its parents when missing.\n"
    "A file that exists already and holds other bytes is left as it is and named on standard\n"
    "error (the exit status is then 1), unless --force is given: then it is replaced. One that\n"
    "holds the very bytes it would get (a run repeated) is kept, and counts as written.\n"
    "--jobs N uses N threads (default: one per available core); the files are the same bytes\n"
    "whatever N is. Each file is replaced only once it is complete; the files are flushed to\n"
    "disk once, at the end.\n"
    "Shows progress on standard error when it is a terminal and the work is long (over 200\n"
    "icons, or half a second), then prints one line per FILE, e.g. \"" + verb + " N icons of FILE to\n"
    "DIR\", with the failures and the files left alone.\n"
    "A FILE that cannot be opened or holds no icons, and an icon that cannot be read, are\n"
    "reported and skipped; an output error (a file that cannot be written) stops the run, and\n"
    "what was written before stays. The exit status is 1 when anything failed or was left\n"
    "alone.\n";
}

struct CommandInfo {
    std::string usage;
    std::string help;
};

const std::map<std::string, CommandInfo>& Commands() {
    static const std::map<std::string, CommandInfo> commands = {
        {"count",
         {"usage: quarvel-cli count FILE...\n",
          "Prints the number of icons in FILE, as the window counts them: 1 for an icon file, the\n"
          "number of icon groups for an executable, 0 for a readable file without icons.\n"
          "With several FILEs, prints one line per FILE: the number, two spaces and the name.\n"
          "Fails (exit 1) when a FILE cannot be opened; the others are still counted.\n"}},
        {"list",
         {"usage: quarvel-cli list FILE... [--json]\n",
          "Prints one line per icon: its index, its name (a resource name, or # and the numeric\n"
          "id; the file name for an icon file), its language (the resource's language id, in\n"
          "decimal; - where the file has none) and its entries as WIDTHxHEIGHT/BITS, with -png for\n"
          "PNG-compressed entries, e.g.\n"
          "  0  #1  1033  16x16/32 32x32/32 48x48/32 256x256/32-png\n"
          "Entries that are the same image listed again show once, with *N for how often. A group\n"
          "that cannot be read shows \"error:\" and why. Control characters in names are shown\n"
          "escaped, as in every message (\\e, \\n, \\x9b, \\u202e; a backslash as \\\\).\n"
          "With --json, prints a JSON array of {\"index\", \"name\", \"id\" (the numeric resource id,\n"
          "or null), \"resource_name\" (the string name, or null), \"language\" (or null),\n"
          "\"entries\": [{\"width\", \"height\", \"bpp\", \"png\", \"bytes\" (the image's size, null\n"
          "where its bytes cannot be found), \"count\"}]}, or {\"index\", \"name\", ..., \"error\"} for a\n"
          "group that cannot be read; names exactly (invalid UTF-8 as U+FFFD).\n"
          "With several FILEs, the plain listing puts FILE: before each file's lines, and --json\n"
          "prints an array of {\"file\", \"icons\"} (or {\"file\", \"error\"}).\n"
          "The listing is bounded by the file's size: one whose listing would be far larger than\n"
          "the file (groups that share one directory over and over) is cut, with a note on\n"
          "standard error, and the exit status is 1.\n"
          "A file without icons is a failure (exit 1, \"FILE holds no icons\"), so scripts can\n"
          "tell it from an empty listing.\n"}},
        {"save",
         {"usage: quarvel-cli save FILE INDEX OUT\n",
          "Saves the icon at INDEX (decimal, 0 to count - 1) of FILE into OUT, byte for byte as the\n"
          "window saves it: drawn at 32 x 32 over white, the bottom-left pixel's colour made\n"
          "transparent, written with 256 colours and a mask. OUT is replaced only once the new\n"
          "file is complete and flushed to disk; - writes to standard output.\n"
          "Fails when INDEX is out of range, when no icon can be extracted at INDEX (where the\n"
          "window would keep its previous picture) and when OUT cannot be written.\n"}},
        {"save-all",
         {"usage: quarvel-cli save-all FILE... DIR [--jobs N] [--force]\n",
          "Saves every icon of each FILE as `save` does, into DIR.\n" + BatchHelp("saved")}},
        {"extract",
         {"usage: quarvel-cli extract FILE INDEX OUT.ico\n",
          "Writes the icon at INDEX of FILE as it is stored: an icon file whose directory lists the\n"
          "group's images in their order, with their stored width, height, colour count, planes\n"
          "and bit count, followed by the images' bytes unchanged (BMP and PNG alike). For an\n"
          "executable this is what icoutils' wrestool writes for the group resource, up to the end\n"
          "of its last image; an icon file gives a normalised copy of itself (the images one after\n"
          "another, in directory order). OUT.ico is replaced only once the new file is complete; - writes to standard\n"
          "output.\n"
          "Fails when INDEX is out of range, when the group cannot be read or one of its images\n"
          "cannot be found, and when OUT.ico cannot be written.\n"}},
        {"extract-all",
         {"usage: quarvel-cli extract-all FILE... DIR [--jobs N] [--force]\n",
          "Writes every icon of each FILE as `extract` does, into DIR.\n" + BatchHelp("extracted")}},
        {"export",
         {"usage: quarvel-cli export FILE INDEX OUT.png [--size N]\n"
          "       quarvel-cli export FILE INDEX --all-sizes DIR [--force]\n",
          "Writes one image of the icon at INDEX of FILE as an 8-bit RGBA PNG file whose alpha is\n"
          "the image's own transparency, not drawn over any background (a masked pixel is\n"
          "transparent, and so is an inverted one, which a PNG cannot show). Without --size, the\n"
          "icon's largest image (of equals, the one with the most colours), at its own size. With\n"
          "--size N (1 to 1024), the image the window's rule picks for N x N: that size with the\n"
          "most colours, else the closest larger, else the largest; scaled to N x N by area\n"
          "averaging where the icon has no image of that size. OUT.png is replaced only once the\n"
          "new file is complete; - writes to standard output.\n"
          "With --all-sizes DIR, writes every image of the icon at its own size into DIR (created\n"
          "with its parents when missing) as NAME-INDEX-WxH-BITS.png, NAME being FILE's base name\n"
          "without its last extension and WxH and BITS the size and depth that `list` shows, e.g.\n"
          "SHELL32-3-48x48-32.png. An image the icon lists twice is written once; a second image\n"
          "of the same size and depth gets ~2 (SHELL32-3-48x48-32~2.png), a third ~3. A file that\n"
          "exists already and holds other bytes is left as it is and named (the exit status is\n"
          "then 1) unless --force is given. An image that cannot be decoded is reported and\n"
          "skipped (exit status 1). Prints \"exported N images of icon INDEX of FILE to DIR\".\n"
          "Fails when INDEX is out of range, when no image of the icon can be decoded and when\n"
          "the output cannot be written.\n"}},
        {"preview",
         {"usage: quarvel-cli preview FILE INDEX OUT.png\n",
          "Writes the picture the window shows for the icon at INDEX of FILE: 32 x 32, the icon\n"
          "drawn over white, as an 8-bit RGB PNG file. OUT.png is replaced only once the new\n"
          "file is complete; - writes to standard output. Fails as `save` does.\n"}},
        {"thumbnail", {ThumbnailUsage, ThumbnailHelp}},
    };
    return commands;
}

// The shared preview of the icon at INDEX, after the checks of IndexFromArgs.
std::optional<PreviewPicture> PreviewFromArgs(Runner& run, int& status) {
    if (!run.checkOutput(run.arg(2))) {
        status = run.status();
        return std::nullopt;
    }
    const std::optional<int32_t> index = IndexFromArgs(run, status);
    if (!index) return std::nullopt;
    auto picture = PreviewIcon(run.arg(0), *index);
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
    if (run.arg(2) == "-") {
        platform::TMemoryStream stream;
        qzIcon::TqzIcon().WriteIconStream(stream, picture->masked, false);
        run.writeOutput(stream.Data(), "-");
    } else {
        qzIcon::TqzIcon().SaveIconFile(picture->masked, run.arg(2));
    }
    return ExitSuccess;
}

int Preview(Runner& run) {
    int status = ExitSuccess;
    const auto picture = PreviewFromArgs(run, status);
    if (!picture) return status;
    auto bytes = qzIcon::EncodeBitmapPng(picture->realIcon);
    if (!bytes.ok()) return run.failure(bytes.error().what);
    run.writeOutput(*bytes, run.arg(2));
    return ExitSuccess;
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
        console.err << Program << ": unknown command '" << TerminalText(command) << "'\n" << MainUsage;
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

    Runner run(command, found->second.usage, console);
    const std::vector<OptionRule> batch = {{"--jobs", true}, {"--force"}};
    try {
        if (command == "count") return run.parse(rest, 1, 0, {}) ? CountCommand(run) : run.status();
        if (command == "list") return run.parse(rest, 1, 0, {{"--json"}}) ? ListCommand(run) : run.status();
        if (command == "save") return run.parse(rest, 3, 3, {}) ? Save(run) : run.status();
        if (command == "save-all") return run.parse(rest, 2, 0, batch) ? SaveAllCommand(run) : run.status();
        if (command == "extract") return run.parse(rest, 3, 3, {}) ? ExtractCommand(run) : run.status();
        if (command == "extract-all") return run.parse(rest, 2, 0, batch) ? ExtractAllCommand(run) : run.status();
        if (command == "export") {
            const std::vector<OptionRule> options = {{"--size", true}, {"--all-sizes", true}, {"--force"}};
            return run.parse(rest, 2, 3, options) ? ExportCommand(run) : run.status();
        }
        return run.parse(rest, 3, 3, {}) ? Preview(run) : run.status();
    } catch (const platform::Exception& e) {
        return run.failure(MessageOf(e));
    } catch (const std::bad_alloc&) {
        return run.failure(platform::messages::OutOfResources);
    }
}

}  // namespace quarvel_cli
