// save-all and extract-all: every icon of several files into one folder.
#include <chrono>
#include <optional>

#include "cli/Runner.h"
#include "cli/SaveAll.h"
#include "cli/Text.h"

namespace cli {

namespace {

// A one-line bar on a terminal, drawn once the work is big or slow enough to need one.
class ProgressBar {
public:
    ProgressBar(std::ostream& err, std::string label) : err_(err), label_(std::move(label)), start_(Clock::now()) {}
    ~ProgressBar() { clear(); }

    void update(int32_t done, int32_t total) {
        const auto now = Clock::now();
        if (!shown_ && total <= ManyIcons && now - start_ < Slow) return;
        if (shown_ && done < total && now - lastDrawn_ < Redraw) return;
        shown_ = true;
        lastDrawn_ = now;
        constexpr int Width = 30;
        const int filled = int(int64_t(done) * Width / total);
        err_ << "\r" << label_ << " [" << std::string(size_t(filled), '#') << std::string(size_t(Width - filled), '.')
             << "] " << done << "/" << total << std::flush;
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
    std::string label_;
    Clock::time_point start_, lastDrawn_;
    bool shown_ = false;
};

int Batch(Runner& run, const qzIcon::IconOutput& output, const char* label, const char* verb) {
    std::vector<std::string> files = run.args();
    const std::string dir = files.back();
    files.pop_back();
    int64_t jobs = 0;
    if (!run.numberOption("--jobs", 0, 1024, 0, jobs)) return run.status();

    std::optional<ProgressBar> bar;
    if (run.console().errIsTerminal) bar.emplace(run.console().err, label);
    SaveAllOptions options;
    options.output = &output;
    options.jobs = unsigned(jobs);
    options.force = run.has("--force");
    options.error = [&](const std::string& message) {
        if (bar) bar->clear();
        run.warn(message);
    };
    options.warning = options.error;
    options.leftAlone = [&](const std::string& path) {
        if (bar) bar->clear();
        run.warn(path + " exists; left as it is (--force replaces it)");
    };
    if (bar) options.progress = [&](int32_t done, int32_t total) { bar->update(done, total); };
    auto report = SaveAllFiles(files, dir, options);
    if (bar) bar->clear();
    if (!report.ok()) return run.failure(report.error().what);

    bool failed = report->stopped;
    std::ostream& out = run.console().out;
    for (const InputReport& in : report->inputs) {
        if (!in.error.empty()) {
            failed = true;
            continue;
        }
        out << verb << " " << in.saved << (in.saved == 1 ? " icon" : " icons") << " of " << TerminalText(in.file)
            << " to " << TerminalText(dir);
        if (in.failed > 0) out << ", " << in.failed << " failed";
        if (in.leftAlone > 0) out << ", " << in.leftAlone << " left alone";
        if (in.notTried > 0) out << ", " << in.notTried << " not tried";
        out << "\n";
        failed = failed || in.failed > 0 || in.leftAlone > 0 || in.notTried > 0;
    }
    return failed ? ExitFailure : ExitSuccess;
}

}  // namespace

int SaveAllCommand(Runner& run) {
    const qzIcon::MaskedIconOutput output;
    return Batch(run, output, "saving", "saved");
}

int ExtractAllCommand(Runner& run) {
    const qzIcon::GroupIconOutput output;
    return Batch(run, output, "extracting", "extracted");
}

}  // namespace cli
