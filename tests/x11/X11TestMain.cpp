// The window tests on a real X server: run by run-under-xvfb, on the xcb platform, with a
// private temporary folder of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/Application.h"

int main(int argc, char** argv) {
    if (!getenv("DISPLAY")) {
        std::cerr << "test_x11 needs an X server: run it through tests/x11/run-under-xvfb\n";
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::string runtime = (std::filesystem::temp_directory_path() / "quarvel-x11-test-XXXXXX").string();
    if (!mkdtemp(runtime.data())) return 1;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    TApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
    return result;
}
