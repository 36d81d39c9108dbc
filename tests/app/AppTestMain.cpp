// The window tests run on Qt's offscreen platform, with a private temporary folder of their own,
// and with the error box intercepted so that its title and text can be checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "AppTestSupport.h"
#include "app/Application.h"

std::vector<ShownMessage> gShownMessages;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string runtime = (std::filesystem::temp_directory_path() / "quarvel-app-test-XXXXXX").string();
    if (!mkdtemp(runtime.data())) return 1;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    TApplication app(argc, argv);
    TApplication::SetInterceptor(recordMessage);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
    return result;
}
