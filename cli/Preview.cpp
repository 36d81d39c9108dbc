// save and preview: the window's two pictures of one icon.
#include "cli/Preview.h"

#include <optional>

#include "cli/Runner.h"
#include "iconkit/PngOutput.h"
#include "iconkit/qzIcon.h"

namespace cli {

namespace {

// The shared preview of the icon at INDEX, over the input as OpenIconAt opened and checked it.
std::optional<PreviewPicture> PreviewFromArgs(Runner& run) {
    if (!run.checkOutput(run.arg(2))) return std::nullopt;
    const std::optional<IconAtIndex> icon = OpenIconAt(run);
    if (!icon) return std::nullopt;
    auto picture = qzIcon::PreviewIcon(icon->source(), int32_t(icon->index), run.arg(0));
    if (!picture.ok()) {
        run.failure(picture.error().what);
        return std::nullopt;
    }
    return std::move(picture).value();
}

}  // namespace

int SaveCommand(Runner& run) {
    const auto picture = PreviewFromArgs(run);
    if (!picture) return run.status();
    if (run.arg(2) == "-") {
        platform::TMemoryStream stream;
        qzIcon::TqzIcon().WriteIconStream(stream, picture->masked, false);
        run.writeOutput(stream.Data(), "-");
    } else {
        qzIcon::TqzIcon().SaveIconFile(picture->masked, run.arg(2));
    }
    return ExitSuccess;
}

int PreviewCommand(Runner& run) {
    const auto picture = PreviewFromArgs(run);
    if (!picture) return run.status();
    auto bytes = qzIcon::EncodeBitmapPng(picture->realIcon);
    if (!bytes.ok()) return run.failure(bytes.error().what);
    run.writeOutput(*bytes, run.arg(2));
    return ExitSuccess;
}

}  // namespace cli
