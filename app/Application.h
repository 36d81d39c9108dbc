#pragma once
// The application object: runs the program and shows every failure that escapes a handler in
// a modal message box under the application title, with an error icon and one OK button.
#include <QApplication>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

class QMessageBox;

// A control that can hold the mouse in a mode of its own (a drag, a button held down and
// repeating) and ends it when asked: the application asks every such control before it shows
// an error, whose box then receives the button's release.
class TModalControl {
public:
    virtual ~TModalControl() = default;
    virtual void CancelMode() = 0;
};

class TApplication : public QApplication {
public:
    // Qt is handed the program's name only: the user's arguments are the program's own, so none
    // of Qt's options (-reverse, -qwindowtitle, -style, ...) changes the window.
    TApplication(int& argc, char** argv);

    // The name of the program's desktop entry; the window carries it, and its WM_CLASS matches.
    static constexpr const char* DesktopFileName = "io.github.quarvel.Quarvel";

    // The options, read before Qt starts, so they need no display. The first argument decides:
    // --help (or -h) prints the usage and --version the version on `out`, giving exit status 0;
    // any other argument that begins with "-" (but "-" itself and "--") is a usage error on
    // `err`, exit status 2. Nothing is returned when the window is to start.
    static std::optional<int> AnswerOptions(int argc, char** argv, std::ostream& out, std::ostream& err);

    // The one optional argument: a file to start on, as if it had been dropped on the window. It
    // is taken as the bytes it came in; an empty one is none, and any further argument is ignored.
    // A first argument "--" ends the options: the file is the one after it.
    static std::optional<std::string> FileArgument(int argc, char** argv);

    // Runs the whole program. What escapes it still ends it with a message rather than an abort:
    // "quarvel: " and the message on `err`, exit status 1.
    static int LastCatch(const std::function<int()>& program, std::ostream& err);

    // The title: the program file's name without its folder and without everything from its
    // first "." on, every character after the first in lower case.
    static std::string TitleFromProgramFile(const std::string& programFile);
    static std::string Title();

    // The text shown for a message: a "." is appended when the message is not empty and its
    // last character has a code above 46 (".").
    static std::string DisplayText(const std::string& message);

    // Cancels a drag in progress, then shows the message box (or hands title, text and the box
    // made for them to the interceptor that tests install) and returns to the caller.
    static void ShowException(const std::exception& error);
    static void ShowException(const std::string& message);

    // Runs one handler from the event dispatch; what escapes it is shown, and the program goes on.
    template <typename F>
    static void Guard(F&& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            ShowException(e);
        }
    }

    using Interceptor = std::function<void(const std::string& title, const std::string& text, const QMessageBox& box)>;
    static void SetInterceptor(Interceptor interceptor);

    bool notify(QObject* receiver, QEvent* event) override;
};
