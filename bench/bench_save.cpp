// One save as quarvel-cli save and the window's Save make it (the 256-colour icon of a stock
// icon, written with the flushes of a saved file), into an empty folder and into one that holds
// 20 000 other files, on a memory file system (/dev/shm) and on the disk (/var/tmp). The save
// reads its folder only where a leftover of a killed save can be there, so both folders cost
// about the same. Run with --benchmark_enable_random_interleaving=true to take the cases in turn.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "iconkit/Preview.h"
#include "iconkit/qzIcon.h"
#include "platform/formats/IconSources.h"

namespace {

const std::string StockLibrary = std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll";

// Folders made on first use and removed at exit.
class Folders {
public:
    static Folders& get() {
        static Folders folders;
        return folders;
    }
    const std::string& folder(bool memory, int files) {
        auto& path = made_[{memory, files}];
        if (path.empty()) {
            std::string tmpl = std::string(memory ? "/dev/shm" : "/var/tmp") + "/quarvel-bench-save-XXXXXX";
            if (!mkdtemp(tmpl.data())) std::abort();
            path = tmpl;
            for (int i = 0; i < files; ++i) {
                const int fd = ::open((path + "/other-" + std::to_string(i) + ".ico").c_str(),
                                      O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
            }
        }
        return path;
    }
    ~Folders() {
        std::error_code ec;
        for (const auto& [key, path] : made_) std::filesystem::remove_all(path, ec);
    }

private:
    std::map<std::pair<bool, int>, std::string> made_;
};

void BM_SaveIntoFolder(benchmark::State& state) {
    const int files = int(state.range(0));
    const bool memory = state.range(1) != 0;
    const std::string target = Folders::get().folder(memory, files) + "/saved.ico";
    state.SetLabel(target);
    auto file = platform::IconFile::open(StockLibrary);
    if (!file.ok() || !(*file)->source()) {
        state.SkipWithError("the stock library cannot be read");
        return;
    }
    auto picture = qzIcon::PreviewIcon(*(*file)->source(), 3, StockLibrary);
    if (!picture.ok()) {
        state.SkipWithError("no preview");
        return;
    }
    const qzIcon::TqzIcon writer;
    for (auto _ : state) writer.SaveIconFile(picture->masked, target);
}
BENCHMARK(BM_SaveIntoFolder)
    ->ArgsProduct({{0, 20000}, {0, 1}})
    ->ArgNames({"other_files", "memory_fs"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
