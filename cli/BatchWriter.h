#pragma once
// Many output files written into one folder in one run (save-all, extract-all, export
// --all-sizes), all treated alike: no two outputs of a run share a name; a file found at a name
// with other bytes is kept unless forced, even one that appears there after the look; one that
// already holds the bytes counts as written; what killed saves left in the folder is cleared
// once for the run; nothing is written from a source that changed while it was read; and the
// files are flushed to disk together at the end instead of two fsyncs each.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/formats/IconSource.h"
#include "platform/system/FileStream.h"
#include "platform/system/Result.h"

namespace cli {

// The name prefix of each input's outputs, so that no two inputs of one run share a name: the
// file's base name without its last extension (SHELL32.dll -> SHELL32); where an earlier input
// has that prefix, the whole base name (SHELL32.exe); where that is taken too, the whole base
// name and ~2, ~3, ... (a/x.dll and b/x.dll -> x, x.dll, x.dll~2). Outputs are PREFIX-INDEX.EXT;
// since an index has no dash, different prefixes never make the same name.
std::vector<std::string> OutputPrefixes(const std::vector<std::string>& files);

// The output of icon `index` of the input whose prefix is `prefix`: PREFIX-INDEX.EXT.
std::string IconOutputName(const std::string& prefix, uint32_t index, const std::string& extension);

// The names of the images of one icon, in the order they are written: PREFIX-WxH-BITS.EXT, and
// for a second image of the same size and depth PREFIX-WxH-BITS~2.EXT, a third ~3, ...
class ImageOutputNames {
public:
    ImageOutputNames(std::string prefix, std::string extension)
        : prefix_(std::move(prefix)), extension_(std::move(extension)) {}
    std::string next(int32_t width, int32_t height, int32_t bits);

private:
    std::string prefix_, extension_;
    std::map<std::string, int> seen_;
};

// Flushes to disk what was written into `folder` without a flush of its own, and the folder's
// names: one call for a batch instead of two fsyncs per file. False when that fails.
bool FlushFiles(const std::string& folder);

struct BatchWriterOptions {
    // Replace files that hold other bytes; without it they are kept and reported.
    bool force = false;
    // Relaxed: each file is renamed into place unflushed, and all are flushed together by
    // finish(); Flush: every file and the folder are flushed on each save.
    platform::Durability durability = platform::Durability::Relaxed;
    // Without it, finish() leaves the flush to the kernel (for measurements).
    bool flushAtEnd = true;
};

class BatchWriter {
public:
    enum class Outcome : uint8_t {
        Written,    // the file holds the bytes now (or held them already)
        LeftAlone,  // a file with other bytes stands at the name and was kept
        Changed,    // the source changed while it was read: nothing was written
    };

    BatchWriter(std::string folder, BatchWriterOptions options);

    // The folder as given, without trailing slashes (as messages show it).
    const std::string& folder() const { return folder_; }
    std::string pathOf(const std::string& name) const { return folder_ + "/" + name; }

    // Makes the folder (with its parents) and clears what killed saves left in it, once for the
    // run; a later call does nothing. The error is "Cannot create folder DIR" with the reason.
    std::optional<platform::Error> prepare();

    // Writes `bytes` as folder/name, unless `source` changed while they were read from it.
    // Raises the stream's exceptions on an output error (the next file would fail the same way).
    // May be called from several threads at once, after prepare().
    Outcome write(const std::string& name, const std::string& bytes, const platform::IconSource& source);

    // The one flush at the end, where anything was written; the error names the folder.
    std::optional<platform::Error> finish();

private:
    std::string folder_;
    BatchWriterOptions options_;
    platform::WriteOptions writeOptions_;
    bool prepared_ = false;
    std::atomic<bool> wroteAny_{false};
};

// The message for a source that changed while it was read.
std::string ChangedWhileRead(const std::string& file);

}  // namespace cli
