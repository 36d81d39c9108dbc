#include "cli/Thumbnail.h"

#include <charconv>
#include <optional>

#include "cli/Errors.h"
#include "cli/Preview.h"
#include "cli/Text.h"
#include "iconkit/PngOutput.h"
#include "platform/formats/IconSources.h"
#include "platform/system/Exceptions.h"
#include "platform/system/FileStream.h"

namespace quarvel_cli {

const char* const ThumbnailUsage = "usage: quarvel-cli thumbnail [-s SIZE] FILE OUT.png\n";

const char* const ThumbnailHelp =
    "Writes the thumbnail a file manager shows for FILE into OUT.png: the icon Windows Explorer\n"
    "shows (the icon of an icon file, the first icon of a program or library), as an 8-bit RGBA\n"
    "PNG with its transparency kept. Of the icon's images, the one of SIZE x SIZE (default 128)\n"
    "with the most colours is written as it is; else the smallest larger one, scaled down to\n"
    "SIZE; else the largest, as it is (file managers enlarge small thumbnails themselves).\n"
    "Images without an alpha channel take it from their mask; inverted pixels are transparent.\n"
    "SIZE is 1 to 65535; file managers ask for 128, 256, 512 or 1024.\n"
    "With OUT.png '-' the PNG goes to standard output (refused when that is a terminal).\n"
    "OUT.png is replaced only once the new file is complete. A FILE without icons is a failure\n"
    "(exit 1, \"FILE holds no icons\") and nothing is written.\n"
    "The thumbnailer entry share/thumbnailers/quarvel.thumbnailer runs\n"
    "  quarvel-cli thumbnail -s %s %i %o\n";

namespace {

constexpr const char* Program = "quarvel-cli";

std::optional<int> parseSize(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || value > MaxThumbnailSize) return std::nullopt;
    return value;
}

}  // namespace

platform::Result<std::string> ThumbnailPng(const std::string& file, int size) {
    QZ_TRY(CheckReadable(file));
    auto opened = platform::IconFile::open(file);
    if (!opened.ok()) return platform::fail(opened.error().what);
    const platform::IconSource* source = (*opened)->source();
    if (!source || source->groupCount() == 0) return platform::fail(file + " holds no icons");
    const platform::DecodeBudget budget{8, 4, ThumbnailDecodePixels};
    return qzIcon::PngIconOutput(size, platform::Fit::NoUpscale, qzIcon::PngCompression::Fast, budget)
        .Encode(*source, 0, file);
}

int RunThumbnail(const std::vector<std::string>& args, Console& console) {
    auto usageError = [&](const std::string& problem) {
        console.err << Program << ": " << TerminalText(problem) << "\n"
                    << ThumbnailUsage << "Try 'quarvel-cli thumbnail --help' for more.\n";
        return int(ExitUsage);
    };
    auto failure = [&](const std::string& message) {
        console.err << Program << ": " << TerminalText(message) << "\n";
        return int(ExitFailure);
    };

    int size = DefaultThumbnailSize;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-s") {
            if (i + 1 >= args.size()) return usageError("option '" + arg + "' needs a SIZE");
            const auto parsed = parseSize(args[++i]);
            if (!parsed) return usageError("SIZE must be a whole number from 1 to 65535, not '" + args[i] + "'");
            size = *parsed;
        } else {
            return usageError("unknown option '" + arg + "'");
        }
    }
    if (positional.size() != 2) return usageError(positional.size() < 2 ? "missing arguments" : "too many arguments");
    const std::string& file = positional[0];
    const std::string& out = positional[1];
    const bool toStdout = out == "-";
    if (toStdout && console.outIsTerminal) return usageError("refusing to write a PNG to a terminal");

    try {
        auto png = ThumbnailPng(file, size);
        if (!png.ok()) return failure(png.error().what);
        if (toStdout) {
            console.out.write(png->data(), std::streamsize(png->size()));
            // A full device or a closed pipe is reported once, by the program's own last check of
            // standard output, as for every other command.
            return ExitSuccess;
        }
        // A file manager copies the thumbnail into its cache itself: all or nothing is needed,
        // a flush to disk is not. tumbler makes the output file itself, holds it open and reads
        // the picture back through its descriptor, so an existing file is written where it is.
        platform::TFileStream stream(
            out, platform::fmCreate, {.durability = platform::Durability::Relaxed, .intoExisting = true});
        stream.Write(png->data(), png->size());
        stream.Commit();
        return ExitSuccess;
    } catch (const platform::Exception& e) {
        return failure(MessageOf(e));
    } catch (const std::bad_alloc&) {
        return failure(platform::messages::OutOfResources);
    }
}

}  // namespace quarvel_cli
