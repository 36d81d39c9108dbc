#pragma once
// Saving every icon of a file, each as the window's preview would save it.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/system/FileStream.h"
#include "platform/system/Result.h"

namespace quarvel_cli {

struct SaveAllReport {
    int32_t count = 0;   // icons in the file
    int32_t saved = 0;
    int32_t failed = 0;  // icons that could not be extracted or written
    bool stopped = false;  // the output failed, so the remaining icons were not tried
};

struct SaveAllOptions {
    std::function<void(const std::string& message)> error;       // one failed icon
    std::function<void(int32_t done, int32_t total)> progress;   // after each icon
    // How the files reach the disk: by default each is renamed into place unflushed and all
    // are flushed together at the end; Flush fsyncs every file and the folder on each
    // save (the window's way for one file, two fsyncs per icon); Relaxed without the final
    // sync leaves it to the kernel (for measurements).
    platform::Durability durability = platform::Durability::Relaxed;
    bool syncAtEnd = true;
};

// The name of icon `index` of `file` in the output folder: the file's base name without its
// last extension, a dash and the index: SHELL32.dll -> SHELL32-0.ico.
std::string SaveAllFileName(const std::string& file, int32_t index);

// Creates `dir` (with its parents) and saves icon i of `file` as dir/SaveAllFileName(file, i).
// Each file is replaced atomically (rename) without a flush of its own; they are flushed
// together at the end, instead of two fsyncs per icon. An icon that cannot be
// extracted is reported and skipped; an output error stops the run, since the ones after it
// would fail the same way. Fails before saving anything for an unreadable file, a file
// without icons or a folder that cannot be made.
platform::Result<SaveAllReport> SaveAllIcons(const std::string& file, const std::string& dir,
                                             const SaveAllOptions& options = {});

}  // namespace quarvel_cli
