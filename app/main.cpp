// Quarvel: shows the icons stored in a file one at a time and re-saves the one on show as a
// single-image 256-colour icon file.
#include "app/Application.h"
#include "app/ProgramIcon.h"
#include "app/Unit1.h"
#include "platform/system/FileStream.h"

#include <iostream>

namespace {

int runProgram(int argc, char** argv) {
    // --help and --version answer without a window, and so without a display.
    if (const auto status = TApplication::AnswerOptions(argc, argv, std::cout, std::cerr)) return *status;
    // Past a file-size limit (ulimit -f) a save fails with its message instead of ending the program.
    platform::IgnoreFileSizeSignal();
    TApplication application(argc, argv);
    application.setWindowIcon(app::program_icon::Icon());
    TForm1 form;
    Unit1::Form1 = &form;
    // A failure while the form is created is shown before the window appears; the window opens
    // all the same.
    TApplication::Guard([&] { form.FormCreate(&form); });
    // "Open with" from a file manager: the program starts on that file as if it had been
    // dropped on the window.
    if (const auto file = TApplication::FileArgument(argc, argv)) TApplication::Guard([&] { form.LoadFile(*file); });
    form.show();
    return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
    return TApplication::LastCatch([&] { return runProgram(argc, argv); }, std::cerr);
}
