#include "app/FileNames.h"

#include <dirent.h>
#include <sys/stat.h>
#include <QFile>

namespace app::filenames {
namespace {

// U+FFFD in UTF-8: what Qt's decoding leaves where a name's bytes were not valid.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name Qt shows as shown, when there is exactly one such entry.
std::string findEntry(const std::string& folder, const std::string& shown) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return shown;
    std::string found;
    int matches = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.find(replacement) != std::string::npos) continue;  // a real U+FFFD: handled as is
        if (QFile::encodeName(QFile::decodeName(QByteArray::fromStdString(name))).toStdString() == shown) {
            found = name;
            ++matches;
        }
    }
    closedir(dir);
    return matches == 1 ? found : shown;
}

}  // namespace

QString toQt(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string fromQt(const QString& path) { return resolveReplacements(QFile::encodeName(path).toStdString()); }

std::string fromUrl(const QUrl& url) {
    std::string path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    // Another host's file is a network path, as QUrl::toLocalFile spells it.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        path = "//" + QFile::encodeName(host).toStdString() + path;
    return resolveReplacements(path);
}

std::string resolveReplacements(const std::string& path) {
    if (path.find(replacement) == std::string::npos || exists(path)) return path;
    std::string resolved;
    size_t at = 0;
    if (!path.empty() && path[0] == '/') {
        resolved = "/";
        at = 1;
    }
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(at, end - at);
        const auto join = [&](const std::string& name) {
            if (resolved.empty()) return name;
            std::string joined = resolved;
            if (joined.back() != '/') joined += '/';
            joined += name;
            return joined;
        };
        if (component.find(replacement) != std::string::npos && !exists(join(component)))
            component = findEntry(resolved.empty() ? "." : resolved, component);
        resolved = join(component);
        if (end == path.size()) break;
        at = end + 1;
    }
    return resolved;
}

}  // namespace app::filenames
