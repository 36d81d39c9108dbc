#include "app/Dialogs.h"

#include "app/FileNames.h"

#include <QFileDialog>
#include <QStringList>
#include <QUrl>
#include <sstream>
#include <vector>

namespace {
TFileDialog::Answer gAnswer;

std::vector<std::string> splitBars(const std::string& s) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, '|')) parts.push_back(part);
    return parts;
}
}  // namespace

TFileDialog::TFileDialog(Kind k, std::string filter, std::string defaultExt)
    : kind(k), Filter(std::move(filter)), DefaultExt(std::move(defaultExt)) {}

void TFileDialog::SetAnswer(Answer answer) { gAnswer = std::move(answer); }

std::string TFileDialog::QtFilters(const std::string& filter, int& count) {
    const auto parts = splitBars(filter);
    std::string out;
    count = 0;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        // On Linux many files have no dot at all: "*.*" means every file, as it does on Windows.
        std::string pattern;
        const std::string& source = parts[i + 1];
        for (size_t at = 0; at < source.size();) {
            if (source.compare(at, 3, "*.*") == 0) {
                pattern += '*';
                at += 3;
            } else {
                pattern += source[at] == ';' ? ' ' : source[at];
                ++at;
            }
        }
        if (!out.empty()) out += ";;";
        out += parts[i] + " (" + pattern + ")";
        ++count;
    }
    return out;
}

std::string TFileDialog::WithDefaultExtension(const std::string& path, const std::string& ext) {
    if (ext.empty() || path.empty()) return path;
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name.find('.') != std::string::npos) return path;
    return path + "." + ext;
}

bool TFileDialog::Execute(QWidget* parent) {
    if (gAnswer) {
        if (!gAnswer(*this)) return false;
        if (kind == Kind::Save) FileName = WithDefaultExtension(FileName, DefaultExt);
        return true;
    }
    int count = 0;
    const QString filters = QString::fromStdString(QtFilters(Filter, count));
    QFileDialog dialog(parent);
    dialog.setNameFilters(filters.split(";;"));
    const QStringList names = filters.split(";;");
    if (FilterIndex >= 1 && FilterIndex <= names.size()) dialog.selectNameFilter(names[FilterIndex - 1]);
    // No question before overwriting, and no demand that the file or its folder exists.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(kind == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!DefaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(DefaultExt));
    if (!FileName.empty()) dialog.selectFile(app::filenames::toQt(FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    // A native dialog's URL keeps the name's bytes; the text of Qt's own dialog is found again
    // on disk.
    const QList<QUrl> urls = dialog.selectedUrls();
    FileName = !urls.isEmpty() && urls.front().isLocalFile() ? app::filenames::fromUrl(urls.front())
                                                             : app::filenames::fromQt(dialog.selectedFiles().front());
    if (kind == Kind::Save) FileName = WithDefaultExtension(FileName, DefaultExt);
    FilterIndex = int(names.indexOf(dialog.selectedNameFilter())) + 1;
    if (FilterIndex < 1) FilterIndex = 1;
    return true;
}
