// What the desktop expects of the program: one optional file argument (as "Open with" passes
// it), none of Qt's own options, the desktop entry's name on the window, and keyboard shortcuts
// for the three commands.
#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "AppTestSupport.h"
#include "ProgramProcess.h"
#include "TempDir.h"
#include "app/Application.h"

using testing_support::TempDir;

namespace {

// The real program on the offscreen platform with its own runtime folder, its arguments passed
// as the bytes they are. It is ended when this goes.
class RunningProgram {
public:
    RunningProgram(const std::string& runtime, const std::vector<std::string>& arguments,
                   const testing_support::ProcessPlaces& places = {})
        : process_(program(), arguments, {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime}, {"QT_QPA_"},
                   places) {}
    bool running() const { return process_.running(); }
    static std::string program() { return std::string(QUARVEL_BINARY_DIR) + "/app/quarvel"; }

private:
    testing_support::ProgramProcess process_;
};

// Waits until the file holds the expected bytes, for at most 20 seconds.
bool waitForContent(const std::string& path, const std::string& expected) {
    for (int i = 0; i < 400; ++i) {
        if (std::filesystem::exists(path) && testing_support::readFile(path) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// tmp.ico as the window writes it for icon 0 of the file.
std::string previewOf(const std::string& file) {
    StartedForm form;
    form->LoadFile(file);
    return testing_support::readFile(Unit1::TempDir + "tmp.ico");
}

}  // namespace

struct ArgumentCase {
    const char* name;
    std::vector<std::string> argv;
    std::optional<std::string> file;
};

inline void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class FileArgument : public testing::TestWithParam<ArgumentCase> {};

TEST_P(FileArgument, IsTheFirstArgumentAsItsBytes) {
    std::vector<std::string> args = GetParam().argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(TApplication::FileArgument(int(args.size()), argv.data()), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileArgument,
    testing::Values(ArgumentCase{"None", {"quarvel"}, std::nullopt},
                    ArgumentCase{"NoProgramNameEither", {}, std::nullopt},
                    ArgumentCase{"AnEmptyOne", {"quarvel", ""}, std::nullopt},
                    ArgumentCase{"One", {"quarvel", "/tmp/a.ico"}, "/tmp/a.ico"},
                    ArgumentCase{"FurtherOnesAreIgnored", {"quarvel", "a.dll", "b.dll", "-reverse"}, "a.dll"},
                    ArgumentCase{"Latin1Bytes", {"quarvel", "/tmp/caf\xE9.ico"}, "/tmp/caf\xE9.ico"},
                    ArgumentCase{"AfterTheEndOfOptions", {"quarvel", "--", "--help"}, "--help"},
                    ArgumentCase{"NoneAfterTheEndOfOptions", {"quarvel", "--"}, std::nullopt},
                    ArgumentCase{"ADashIsAName", {"quarvel", "-"}, "-"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Desktop, TheProgramStartsOnALatin1FileGivenAsItsArgument) {
    TempDir files;
    const std::string file = files.file("caf\xE9.dll");
    std::filesystem::copy_file(appFixture("groups3.dll"), file);
    const std::string expected = previewOf(file);
    ASSERT_NE(expected, previewOf(Unit1::ShellLibraryPath)) << "the file's icon 0 differs from the stock one";
    TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    RunningProgram program(runtime.path(), {file});
    EXPECT_TRUE(waitForContent(runtime.file("tmp.ico"), expected)) << "the last preview is of the file";
    EXPECT_TRUE(program.running());
}

TEST(Desktop, AFileNamedLikeAnOptionOpensAfterTheEndOfOptions) {
    TempDir files;
    std::filesystem::copy_file(appFixture("groups3.dll"), files.file("--help"));
    const std::string expected = previewOf(files.file("--help"));
    ASSERT_NE(expected, previewOf(Unit1::ShellLibraryPath));
    TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    RunningProgram program(runtime.path(), {"--", "--help"}, {files.path(), "", ""});
    EXPECT_TRUE(waitForContent(runtime.file("tmp.ico"), expected)) << "the last preview is of ./--help";
    EXPECT_TRUE(program.running());
}

// What the program answers on the command line without a window: it runs with no display at
// all, and ends by itself.
struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string out;  // standard output begins with this; standard error is empty
    std::string err;  // or standard error begins with this, and standard output is empty
    bool whole;       // and that is all of it
};

inline void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, AnswerWithoutADisplay) {
    const OptionCase c = GetParam();
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    testing_support::ProgramProcess process(RunningProgram::program(), c.arguments, {"XDG_RUNTIME_DIR=" + dir.path()},
                                            {"QT_QPA_", "DISPLAY=", "WAYLAND_DISPLAY="},
                                            {"", dir.file("out"), dir.file("err")});
    EXPECT_EQ(process.finish(20), c.status);
    const std::string out = testing_support::readFile(dir.file("out"));
    const std::string err = testing_support::readFile(dir.file("err"));
    EXPECT_EQ(c.whole ? out : out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(c.whole ? err : err.substr(0, c.err.size()), c.err);
    const std::string& written = c.out.empty() ? err : out;
    EXPECT_EQ(c.out.empty() ? out : err, "");
    EXPECT_TRUE(!written.empty() && written.back() == '\n') << "whole lines";
    EXPECT_FALSE(std::filesystem::exists(dir.file("tmp.ico"))) << "no preview ran";
}

const std::string Usage = "usage: quarvel [FILE]\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Options,
    testing::Values(
        OptionCase{"Help", {"--help"}, 0, Usage, "", false}, OptionCase{"ShortHelp", {"-h"}, 0, Usage, "", false},
        OptionCase{"Version", {"--version"}, 0, "quarvel " QUARVEL_PROJECT_VERSION "\n", "", true},
        OptionCase{"UnknownShortOption", {"-x"}, 2, "", "quarvel: unknown option '-x'\n" + Usage, false},
        OptionCase{"UnknownLongOption", {"--foo", "a.dll"}, 2, "", "quarvel: unknown option '--foo'\n" + Usage, false},
        // An option that would retitle the terminal is shown escaped, as the command line shows names.
        OptionCase{"UnknownOptionWithEscapes",
                   {"-\x1b]0;x\a\n"},
                   2,
                   "",
                   "quarvel: unknown option '-\\e]0;x\\a\\n'\n" + Usage,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever escapes the program ends it with its message and exit status 1, not an abort.
TEST(LastCatch, AnEscapedExceptionEndsTheProgramWithItsMessage) {
    std::ostringstream err;
    EXPECT_EQ(TApplication::LastCatch([]() -> int { throw std::runtime_error("out of memory"); }, err), 1);
    EXPECT_EQ(err.str(), "quarvel: out of memory\n");
    err.str("");
    EXPECT_EQ(TApplication::LastCatch([]() -> int { throw 7; }, err), 1);
    EXPECT_EQ(err.str(), "quarvel: unknown error\n");
    err.str("");
    EXPECT_EQ(TApplication::LastCatch([] { return 3; }, err), 3) << "the program's own status";
    EXPECT_EQ(err.str(), "");
}

TEST(Desktop, QtsOwnOptionsDoNotReachQt) {
    // Qt would end the program at once on a platform it does not know; the arguments after the
    // file are ignored.
    TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    const std::string stock = previewOf(Unit1::ShellLibraryPath);
    RunningProgram program(runtime.path(), {Unit1::ShellLibraryPath, "-platform", "no-such-platform", "-reverse"});
    EXPECT_TRUE(waitForContent(runtime.file("tmp.ico"), stock));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(program.running());
}

TEST(Desktop, TheWindowCarriesTheDesktopEntrysName) {
    EXPECT_EQ(QGuiApplication::desktopFileName(), "io.github.quarvel.Quarvel");
    EXPECT_EQ(QCoreApplication::applicationName(), "io.github.quarvel.Quarvel") << "the class part of WM_CLASS";
    const std::string entry =
        testing_support::readFile(std::string(QUARVEL_SOURCE_DIR) + "/app/resources/io.github.quarvel.Quarvel.desktop");
    EXPECT_NE(entry.find("\nExec=quarvel %f\n"), std::string::npos) << "one file from the file manager";
    EXPECT_NE(entry.find("\nStartupWMClass=io.github.quarvel.Quarvel\n"), std::string::npos);
}

// Ctrl+O, Ctrl+S and Ctrl+Q from whichever control has the focus.
struct ShortcutCase {
    const char* name;
    Qt::Key key;
    int focus;  // 0 Reset, 1 the index box, 2 the scroll bar
};

inline void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << c.name; }

class Shortcuts : public testing::TestWithParam<ShortcutCase> {};

TEST_P(Shortcuts, RunTheirCommand) {
    const ShortcutCase c = GetParam();
    StartedForm form;
    form->show();
    QApplication::setActiveWindow(form.form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.form.get()));
    QWidget* focus = c.focus == 0   ? static_cast<QWidget*>(form->Button4)
                     : c.focus == 1 ? static_cast<QWidget*>(form->txtIndex)
                                    : static_cast<QWidget*>(form->Scroll);
    focus->setFocus();
    std::vector<TFileDialog::Kind> shown;
    TFileDialog::SetAnswer([&](TFileDialog& dialog) {
        shown.push_back(dialog.kind);
        return false;
    });
    const QString text = form->txtIndex->text();
    QTest::keyClick(focus, c.key, Qt::ControlModifier);
    switch (c.key) {
        case Qt::Key_O: EXPECT_EQ(shown, std::vector<TFileDialog::Kind>{TFileDialog::Kind::Open}); break;
        case Qt::Key_S: EXPECT_EQ(shown, std::vector<TFileDialog::Kind>{TFileDialog::Kind::Save}); break;
        default: EXPECT_TRUE(shown.empty()); EXPECT_FALSE(form->isVisible()) << "closed";
    }
    EXPECT_EQ(form->txtIndex->text(), text) << "the key typed nothing";
    EXPECT_EQ(form->Button3->text(), "Load");
    EXPECT_EQ(form->Button2->text(), "Save");
    EXPECT_EQ(form->Button4->text(), "Reset");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Shortcuts,
    testing::Values(ShortcutCase{"CtrlOFromReset", Qt::Key_O, 0}, ShortcutCase{"CtrlOFromTheIndexBox", Qt::Key_O, 1},
                    ShortcutCase{"CtrlOFromTheScrollBar", Qt::Key_O, 2}, ShortcutCase{"CtrlSFromReset", Qt::Key_S, 0},
                    ShortcutCase{"CtrlSFromTheIndexBox", Qt::Key_S, 1}, ShortcutCase{"CtrlQFromReset", Qt::Key_Q, 0},
                    ShortcutCase{"CtrlQFromTheIndexBox", Qt::Key_Q, 1},
                    ShortcutCase{"CtrlQFromTheScrollBar", Qt::Key_Q, 2}),
    [](const auto& info) { return std::string(info.param.name); });
