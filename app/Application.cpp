#include "app/Application.h"

#include <unistd.h>
#include <QMessageBox>
#include <QWidget>
#include <climits>

#include "platform/system/TerminalText.h"

namespace {
TApplication::Interceptor gInterceptor;

// What Qt sees of the command line: the program's name alone. QApplication keeps references to
// both for its whole life.
int gQtArgc = 1;
char gFallbackName[] = "quarvel";
char* gQtArgv[] = {gFallbackName, nullptr};

int& qtArguments(int argc, char** argv) {
    if (argc > 0 && argv && argv[0]) gQtArgv[0] = argv[0];
    gQtArgc = 1;
    return gQtArgc;
}

std::string programFile() {
    std::string exe(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || size_t(n) >= exe.size()) return "quarvel";
    exe.resize(size_t(n));
    return exe;
}
}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(qtArguments(argc, argv), gQtArgv) {
    // No display name: Qt would append it to every window title (the caption is "Quarvel", and
    // the dialogs keep their own titles). The application name is the class part of WM_CLASS,
    // by which docks and task bars find the desktop entry.
    setApplicationName(QString::fromLatin1(DesktopFileName));
    setDesktopFileName(QString::fromLatin1(DesktopFileName));
}

std::optional<int> TApplication::AnswerOptions(int argc, char** argv, std::ostream& out, std::ostream& err) {
    static constexpr const char* Usage =
        "usage: quarvel [FILE]\n"
        "       quarvel --help | --version\n";
    if (argc < 2 || !argv || !argv[1]) return std::nullopt;
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        out << Usage
            << "Shows the icons stored in FILE (.ico, .exe, .dll, ...) one at a time and saves one as a "
               "256-colour icon file.\n";
        return 0;
    }
    if (first == "--version") {
        out << "quarvel " << QUARVEL_VERSION << "\n";
        return 0;
    }
    if (first.size() > 1 && first[0] == '-' && first != "--") {
        err << "quarvel: unknown option '" << platform::TerminalText(first) << "'\n" << Usage;
        return 2;
    }
    return std::nullopt;
}

std::optional<std::string> TApplication::FileArgument(int argc, char** argv) {
    int at = 1;
    if (argc > 1 && argv && argv[1] && std::string(argv[1]) == "--") at = 2;
    if (argc <= at || !argv || !argv[at] || argv[at][0] == '\0') return std::nullopt;
    return std::string(argv[at]);
}

int TApplication::LastCatch(const std::function<int()>& program, std::ostream& err) {
    try {
        return program();
    } catch (const std::exception& e) {
        err << "quarvel: " << e.what() << "\n";
    } catch (...) {
        err << "quarvel: unknown error\n";
    }
    return 1;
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
        if (auto* control = dynamic_cast<TModalControl*>(w)) control->CancelMode();

    const std::string title = Title();
    const std::string text = DisplayText(message);
    QMessageBox box(QMessageBox::Critical, QString::fromLocal8Bit(title.data(), qsizetype(title.size())),
                    QString::fromLocal8Bit(text.data(), qsizetype(text.size())), QMessageBox::Ok,
                    QApplication::activeWindow());
    // Messages name files, and a name is any bytes: "<font size=7>" in one is part of the name.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    if (gInterceptor) {
        gInterceptor(title, text, box);
        return;
    }
    box.exec();
}

void TApplication::SetInterceptor(Interceptor interceptor) { gInterceptor = std::move(interceptor); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // Qt's own boxes (the file dialog's questions about a file it names) guess the text's format
    // from the text; a name that looks like markup would be rendered as markup.
    if (event->type() == QEvent::Show)
        if (auto* box = qobject_cast<QMessageBox*>(receiver); box && box->textFormat() != Qt::PlainText)
            box->setTextFormat(Qt::PlainText);
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
        return true;
    }
}
