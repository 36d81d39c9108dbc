#include "platform/formats/IconLoading.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/formats/IcoReader.h"
#include "platform/formats/IconSelect.h"
#include "platform/formats/IconSource.h"
#include "platform/formats/Limits.h"
#include "platform/graphics/Graphics.h"
#include "platform/system/Exceptions.h"
#include "platform/system/FileView.h"

namespace platform {

namespace {

[[noreturn]] void invalidIcon() { throw EInvalidGraphic(messages::InvalidIcon); }

// The largest icon file read whole: one image at the image limit plus a full directory.
uint64_t maxIconFileBytes(const Limits& limits) { return limits.maxImageBytes + 6 + 16ull * limits.maxIconEntries; }

}  // namespace

void LoadIconFromStream(TIcon& icon, const void* data, size_t size) {
    const ByteReader file(data, size);
    if (size < 6) throw EReadError(messages::ReadError);
    const uint16_t type = *file.u16le(2);
    if (type != 0 && type != 1) invalidIcon();

    // The same choice and fallback as the extraction, at the standard icon size, without scaling.
    auto source = IcoSource::open(file, defaultLimits, true);
    if (!source) invalidIcon();
    auto group = source->group(0);
    if (!group) invalidIcon();
    auto selected = selectAndDecode(*source, group->images, IconMetrics::cx(), IconMetrics::cy(), Fit::Natural);
    if (!selected) invalidIcon();
    icon = TIcon(std::move(selected->image));
}

void LoadIconFromFile(TIcon& icon, const std::string& path) {
    const uint64_t maxBytes = maxIconFileBytes(defaultLimits);
    auto content = readSmallFile(path, maxBytes);
    if (!content) {
        // A regular file that opened but is too large to be an icon is a bad icon, not a file
        // that cannot be opened.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > maxBytes) invalidIcon();
        throw EFOpenError(formatMessage(messages::OpenError, path));
    }
    LoadIconFromStream(icon, content->data(), content->size());
}

void LoadPictureFromFile(TPicture& picture, const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext != "ico") throw EInvalidGraphic(formatMessage(messages::UnknownExtension, ext));
    // Loaded into a fresh icon first, so a failure leaves the picture as it was.
    TIcon icon;
    LoadIconFromFile(icon, path);
    picture.SetIcon(icon);
}

}  // namespace platform
