// extract: one icon group as stored.
#include "cli/Runner.h"
#include "iconkit/IconOutput.h"
#include "platform/formats/IconSources.h"

namespace quarvel_cli {

int ExtractCommand(Runner& run) {
    if (!run.checkOutput(run.arg(2))) return run.status();
    int status = ExitSuccess;
    const std::optional<int32_t> index = IndexFromArgs(run, status);
    if (!index) return status;
    const std::string& file = run.arg(0);
    auto opened = platform::IconFile::open(file);
    if (!opened.ok() || !(*opened)->source()) return run.failure(file + " holds no icons");
    std::vector<std::string> warnings;
    auto bytes = qzIcon::GroupIconOutput().EncodeWithWarnings(*(*opened)->source(), uint32_t(*index), file, warnings);
    if (!bytes.ok()) return run.failure(bytes.error().what);
    if ((*opened)->source()->changed()) return run.failure(file + " changed while it was read");
    for (const std::string& warning : warnings) run.warn(warning);
    run.writeOutput(*bytes, run.arg(2));
    return ExitSuccess;
}

}  // namespace quarvel_cli
