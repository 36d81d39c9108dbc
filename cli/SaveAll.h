#pragma once
// Writing every icon of one or more files into a folder, one output file per icon group: the
// window's masked icon (save-all) or the group as stored (extract-all), on several threads.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/BatchWriter.h"
#include "iconkit/IconOutput.h"
#include "platform/system/FileStream.h"
#include "platform/system/Result.h"

namespace cli {

// What happened to one input file.
struct InputReport {
    std::string file;
    std::string error;  // the file could not be opened or holds no icons; nothing else was tried
    int32_t count = 0;  // icons in the file
    int32_t saved = 0;
    int32_t failed = 0;     // icons that could not be extracted or written
    int32_t leftAlone = 0;  // outputs that existed already and were kept (no --force)
    int32_t notTried = 0;   // icons after an output error stopped the run
};

struct SaveAllReport {
    std::vector<InputReport> inputs;
    bool stopped = false;  // an output failed, so the icons not yet started were not tried
    // The totals over every input (for one file: that file's figures).
    int32_t count = 0;
    int32_t saved = 0;
    int32_t failed = 0;
    int32_t leftAlone = 0;
};

struct SaveAllOptions {
    // What each file holds; the window's masked icon when null.
    const qzIcon::IconOutput* output = nullptr;
    // Threads that encode and write; 0 means one per available core. Whatever the count, the
    // files written are the same bytes, and the messages and the progress come in icon order.
    unsigned jobs = 1;
    // Replace files that exist already; without it they are left as they are and reported. A
    // file that already holds the bytes it would get is left as it is either way, and counts as
    // saved (a run repeated over the same folder).
    bool force = false;
    std::function<void(const std::string& message)> error;      // one failed icon or input
    std::function<void(const std::string& message)> warning;    // what was left out of an icon's file
    std::function<void(const std::string& path)> leftAlone;     // an existing file kept
    std::function<void(int32_t done, int32_t total)> progress;  // after each icon, in order
    // How the files reach the disk: by default each is renamed into place unflushed and all
    // are flushed together at the end; Flush fsyncs every file and the folder on each
    // save (the window's way for one file, two fsyncs per icon); Relaxed without the final
    // sync leaves it to the kernel (for measurements).
    platform::Durability durability = platform::Durability::Relaxed;
    bool syncAtEnd = true;
};

// The number of threads "--jobs 0" stands for: the cores this process may run on.
unsigned AvailableCores();

// Opens every input, creates `dir` (with its parents) where any holds icons, then writes icon i of each input as
// dir/PREFIX-i.EXT (OutputPrefixes, IconOutputName) through one BatchWriter. Each file is
// replaced atomically (rename) without a flush of its own; they are flushed together at the
// end, instead of two fsyncs per icon. An input that cannot be
// opened or holds no icons is reported and the others go on; an icon that cannot be extracted
// is reported and skipped; an output error stops the run (the icons after it would fail the
// same way), and every file written before stays. Fails before writing anything only when the
// folder cannot be made (the inputs' errors reported first).
platform::Result<SaveAllReport> SaveAllFiles(const std::vector<std::string>& files, const std::string& dir,
                                             const SaveAllOptions& options = {});

}  // namespace cli
