#include "app/Application.h"

#include <QMessageBox>
#include <QWidget>
#include <climits>
#include <unistd.h>

#include "app/ScrollBar.h"

namespace {
TApplication::Interceptor gInterceptor;

std::string programFile() {
    std::string exe(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || size_t(n) >= exe.size()) return "quarvel";
    exe.resize(size_t(n));
    return exe;
}
}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromStdString(Title()));
    setApplicationDisplayName(QString::fromStdString(Title()));
}

std::string TApplication::TitleFromProgramFile(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    name = name.substr(0, name.find('.'));
    for (size_t i = 1; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z') name[i] = char(name[i] - 'A' + 'a');
    return name;
}

std::string TApplication::Title() { return TitleFromProgramFile(programFile()); }

std::string TApplication::DisplayText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > 46) return message + ".";
    return message;
}

void TApplication::ShowException(const std::exception& error) { ShowException(std::string(error.what())); }

void TApplication::ShowException(const std::string& message) {
    // A drag of the scroll bar's thumb in progress ends first.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    for (QWidget* w : QApplication::allWidgets())
        if (auto* bar = qobject_cast<TScrollBar*>(w)) bar->CancelMode();

    const std::string title = Title();
    const std::string text = DisplayText(message);
    if (gInterceptor) {
        gInterceptor(title, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TApplication::SetInterceptor(Interceptor interceptor) { gInterceptor = std::move(interceptor); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
        return true;
    }
}
