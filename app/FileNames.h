#pragma once
// File names cross between Qt and the core here, and only here. The core keeps a name as the
// bytes the file system knows it by; Qt holds it as text in the file-name encoding. A name that
// is not valid in that encoding (a Latin-1 name on a UTF-8 system) reaches Qt's text with
// replacement characters; on the way back such a name is found again among the folder's real
// entries, so the core gets the file's own bytes.
#include <QString>
#include <QUrl>
#include <string>

namespace app::filenames {

// The core's name as Qt shows it.
QString toQt(const std::string& path);

// Qt's text of a name as the core's bytes.
std::string fromQt(const QString& path);

// The bytes of a local file URL's path, as percent-encoded in the URL (a URL keeps bytes that
// are not valid in the file-name encoding).
std::string fromUrl(const QUrl& url);

// Where a component of path is missing on disk and holds a replacement character, the one entry
// of its folder that Qt would show under the same text takes its place. Every other part of the
// path is kept as it is.
std::string resolveReplacements(const std::string& path);

}  // namespace app::filenames
