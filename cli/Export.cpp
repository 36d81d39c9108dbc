// export: one image of an icon as an RGBA PNG file with its alpha, or every image of it into a
// folder, one PNG file each.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include "cli/Errors.h"
#include "cli/Runner.h"
#include "cli/SaveAll.h"
#include "cli/Text.h"
#include "iconkit/PngOutput.h"
#include "platform/formats/IconDecoder.h"
#include "platform/formats/IconSources.h"
#include "platform/system/FileStream.h"

namespace quarvel_cli {

namespace {

// A size beyond every image the limits let through: the select-and-decode rule then finds no
// image of that size or larger and takes the largest (of equals, the highest depth).
constexpr int LargestImage = int(platform::defaultLimits.maxDimension) + 1;

std::string NoIcon(uint32_t index, const std::string& file, const std::string& why) {
    return "no icon could be extracted at index " + std::to_string(index) + " of " + file + ": " + why;
}

// Every image of the group at its own size, as DIR/NAME-INDEX-WxH-BITS.png (the size and depth
// of the image's own header, as `list` shows them). The same bytes listed twice are one image,
// written once; a second image of the same size and depth gets ~2, a third ~3. Files are
// replaced only once complete, and flushed together at the end.
int ExportAllSizes(Runner& run, const platform::IconSource& source, uint32_t index, std::string folder) {
    const std::string& file = run.arg(0);
    auto group = source.group(index);
    if (!group.ok()) return run.failure(NoIcon(index, file, group.error().what));
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

    const std::string prefix = StemOf(file) + "-" + std::to_string(index) + "-";
    const bool force = run.has("--force");
    // As in save-all: nothing found at a name is replaced without --force, even a file that
    // appears there after the look below.
    const platform::WriteOptions writeOptions{
        .durability = platform::Durability::Relaxed, .sweep = false, .keepExisting = !force};
    bool folderReady = false;
    std::set<std::pair<const void*, uint64_t>> seen;
    std::map<std::string, int> sizes;
    int written = 0, failed = 0, leftAlone = 0;
    bool stopped = false;
    for (size_t k = 0; k < group->images.size() && !stopped; ++k) {
        const platform::IconImageRef& ref = group->images[k];
        const std::string which = "image " + std::to_string(k) + " of icon " + std::to_string(index) + " of " + file;
        if (!ref.bytes) {
            run.warn(which + ": its bytes cannot be found");
            ++failed;
            continue;
        }
        if (!seen.insert({ref.bytes->data(), ref.bytes->size()}).second) continue;
        auto image = source.decode(ref);
        if (!image.ok()) {
            run.warn(which + " cannot be decoded: " + image.error().what);
            ++failed;
            continue;
        }
        auto bytes = qzIcon::EncodeDecodedPng(*image, ref);
        if (!bytes.ok()) {
            run.warn(which + ": " + bytes.error().what);
            ++failed;
            continue;
        }
        // A file truncated while it was read gives zeros where its bytes were: nothing more
        // from it is written.
        if (source.changed()) {
            run.warn(file + " changed while it was read");
            ++failed;
            break;
        }
        const auto info = source.probe(ref);
        std::string name = std::to_string(image->width) + "x" + std::to_string(image->height) + "-" +
                           std::to_string(info.ok() ? info->bitCount : int(ref.bitCount));
        if (const int n = ++sizes[name]; n > 1) name += "~" + std::to_string(n);
        const std::string path = folder + "/" + prefix + name + ".png";
        try {
            if (!folderReady) {
                std::error_code ec;
                std::filesystem::create_directories(folder, ec);
                if (ec || !std::filesystem::is_directory(folder, ec))
                    return run.failure(WithReason(platform::formatMessage("Cannot create folder %s", folder),
                                                  ec ? ec.value() : ENOTDIR));
                platform::TFileStream::SweepFolder(folder);
                folderReady = true;
            }
            // As in save-all: a file that holds these very bytes is kept and counts as written;
            // any other file of that name is replaced only when forced.
            if (struct stat st {}; lstat(path.c_str(), &st) == 0) {
                if (platform::TFileStream::AlreadyHolds(path, *bytes)) {
                    ++written;
                    continue;
                }
                if (!force) {
                    run.warn(path + " exists; left as it is (--force replaces it)");
                    ++leftAlone;
                    continue;
                }
            }
            try {
                platform::TFileStream stream(path, platform::fmCreate, writeOptions);
                stream.Write(bytes->data(), bytes->size());
                stream.Commit();
            } catch (const platform::EFileExists&) {
                if (!platform::TFileStream::AlreadyHolds(path, *bytes)) {
                    run.warn(path + " exists; left as it is (--force replaces it)");
                    ++leftAlone;
                    continue;
                }
            }
            ++written;
        } catch (const platform::Exception& e) {
            // The next file would fail the same way; what was written stays.
            run.warn(MessageOf(e));
            ++failed;
            stopped = true;
        }
    }
    if (written > 0 && !FlushFiles(folder))
        return run.failure("Cannot flush the files saved in " + folder + " to disk");
    std::ostream& out = run.console().out;
    out << "exported " << written << (written == 1 ? " image" : " images") << " of icon " << index << " of "
        << TerminalText(file) << " to " << TerminalText(folder);
    if (failed > 0) out << ", " << failed << " failed";
    if (leftAlone > 0) out << ", " << leftAlone << " left alone";
    out << "\n";
    return failed > 0 || leftAlone > 0 ? ExitFailure : ExitSuccess;
}

}  // namespace

int ExportCommand(Runner& run) {
    const std::optional<std::string> folder = run.value("--all-sizes");
    if (folder) {
        if (run.has("--size")) return run.usageError("--size and --all-sizes do not go together");
        if (folder->empty()) return run.usageError("--all-sizes needs a folder");
        if (run.args().size() != 2) return run.usageError("with --all-sizes, give FILE and INDEX only");
    } else {
        if (run.args().size() != 3) return run.usageError(run.args().size() < 3 ? "missing arguments" : "too many arguments");
        if (run.has("--force")) return run.usageError("--force goes with --all-sizes");
    }
    int64_t size = 0;
    if (!run.numberOption("--size", 1, platform::defaultLimits.maxDimension, 0, size)) return run.status();
    if (!folder && !run.checkOutput(run.arg(2))) return run.status();
    int status = ExitSuccess;
    const std::optional<int32_t> index = IndexFromArgs(run, status);
    if (!index) return status;

    const std::string& file = run.arg(0);
    auto opened = platform::IconFile::open(file);
    if (!opened.ok() || !(*opened)->source()) return run.failure(file + " holds no icons");
    const platform::IconSource& source = *(*opened)->source();
    if (folder) return ExportAllSizes(run, source, uint32_t(*index), *folder);

    // --size N: the image chosen for N x N, scaled to N x N by area averaging where the group has
    // no image of that size; without it the largest image, at its own size.
    const qzIcon::PngIconOutput output(size > 0 ? int(size) : LargestImage,
                                       size > 0 ? platform::Fit::Exact : platform::Fit::Natural);
    auto bytes = output.Encode(source, uint32_t(*index), file);
    if (!bytes.ok()) return run.failure(bytes.error().what);
    if (source.changed()) return run.failure(file + " changed while it was read");
    run.writeOutput(*bytes, run.arg(2));
    return ExitSuccess;
}

}  // namespace quarvel_cli
