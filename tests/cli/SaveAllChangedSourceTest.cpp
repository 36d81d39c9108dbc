// A library cut short after save-all opened and walked it (a build rewriting the DLL): its
// mapping then reads zeros where the bytes were. Nothing is written from it, every one of its
// icons counts as failed, and the other inputs of the run are saved as usual.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "TempDir.h"
#include "cli/SaveAll.h"
#include "iconkit/IconOutput.h"

namespace {

constexpr off_t CutTo = 4096;

struct ChangedCase {
    const char* name;
    bool asStored;  // extract-all's copy (no decode) instead of save-all's masked icon
};

class SaveAllChangedSource : public testing::TestWithParam<ChangedCase> {};

TEST_P(SaveAllChangedSource, NothingIsWrittenFromAFileCutWhileItIsRead) {
    testing_support::TempDir dir;
    const std::string stock = std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll";
    const std::string content = testing_support::readFile(stock);
    ASSERT_GT(content.size(), 500000u);
    const std::string steady = std::string(QUARVEL_FIXTURE_DIR) + "/bmp32_alpha.ico";
    const std::string changing = dir.file("changing.dll");
    testing_support::writeFile(changing, content);
    const std::string out = dir.file("out");

    const qzIcon::MaskedIconOutput masked;
    const qzIcon::GroupIconOutput stored;
    cli::SaveAllOptions options;
    options.output = GetParam().asStored ? static_cast<const qzIcon::IconOutput*>(&stored) : &masked;
    options.jobs = 1;  // the icons in order on this thread, so the cut falls between two of them
    options.syncAtEnd = false;
    std::vector<std::string> errors;
    options.error = [&](const std::string& message) { errors.push_back(message); };
    // Once the steady file's one icon is done, the library is cut to its first pages (its
    // resource tree), past which lie its icons' bytes.
    options.progress = [&](int32_t done, int32_t) {
        if (done == 1) {
            ASSERT_EQ(truncate(changing.c_str(), CutTo), 0);
        }
    };
    auto report = cli::SaveAllFiles({steady, changing}, out, options);
    ASSERT_TRUE(report.ok()) << report.error().what;
    ASSERT_EQ(report->inputs.size(), 2u);
    EXPECT_EQ(report->inputs[0].saved, 1);
    const cli::InputReport& cut = report->inputs[1];
    ASSERT_GT(cut.count, 10);
    EXPECT_EQ(cut.saved, 0);
    EXPECT_EQ(cut.failed, cut.count);
    EXPECT_EQ(cut.notTried, 0);
    EXPECT_FALSE(report->stopped) << "a changed input is not an output error";
    ASSERT_EQ(errors.size(), size_t(cut.count));
    // The cut takes the group directories too (the linker puts them after the images), so each
    // icon is reported by what failed first in it; every message names the library.
    for (const std::string& error : errors) EXPECT_NE(error.find(changing), std::string::npos) << error;

    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(out)) written.push_back(entry.path().filename());
    EXPECT_EQ(written, std::vector<std::string>{"bmp32_alpha-0.ico"});
}

INSTANTIATE_TEST_SUITE_P(Outputs, SaveAllChangedSource,
                         testing::Values(ChangedCase{"masked", false}, ChangedCase{"asStored", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// An icon file of one 64 x 64 32-bit image, solid and opaque: 16 958 bytes, over five pages.
std::string largeIcon() {
    auto put16 = [](std::string& s, uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); };
    auto put32 = [&](std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); };
    constexpr uint32_t side = 64, pixels = side * side * 4, mask = side * side / 8;
    std::string ico;
    put16(ico, 0), put16(ico, 1), put16(ico, 1);
    ico += char(side), ico += char(side), ico += '\0', ico += '\0';
    put16(ico, 1), put16(ico, 32), put32(ico, 40 + pixels + mask), put32(ico, 22);
    put32(ico, 40), put32(ico, side), put32(ico, side * 2), put16(ico, 1), put16(ico, 32);
    for (int i = 0; i < 6; ++i) put32(ico, 0);
    for (uint32_t i = 0; i < side * side; ++i) put32(ico, 0xFF3366CCu);
    ico.append(mask, '\0');
    return ico;
}

}  // namespace

// The cut leaves every header in place and takes only pixels, which the mapping then reads as
// zeros: the icon's bytes read, and only the check that the file changed keeps them from being
// saved.
TEST(SaveAllChangedSourceCheck, AnIconThatDecodesFromAFileCutUnderItIsNotSaved) {
    testing_support::TempDir dir;
    const std::string steady = std::string(QUARVEL_FIXTURE_DIR) + "/bmp32_alpha.ico";
    const std::string changing = dir.file("changing.ico");
    testing_support::writeFile(changing, largeIcon());
    const std::string out = dir.file("out");
    for (const bool asStored : {false, true}) {
        testing_support::writeFile(changing, largeIcon());
        const qzIcon::MaskedIconOutput masked;
        const qzIcon::GroupIconOutput stored;
        cli::SaveAllOptions options;
        options.output = asStored ? static_cast<const qzIcon::IconOutput*>(&stored) : &masked;
        options.jobs = 1;
        options.syncAtEnd = false;
        options.force = true;
        std::vector<std::string> errors;
        options.error = [&](const std::string& message) { errors.push_back(message); };
        options.progress = [&](int32_t done, int32_t) {
            if (done == 1) {
                ASSERT_EQ(truncate(changing.c_str(), 8192), 0);
            }
        };
        auto report = cli::SaveAllFiles({steady, changing}, out, options);
        ASSERT_TRUE(report.ok()) << report.error().what;
        ASSERT_EQ(report->inputs.size(), 2u);
        EXPECT_EQ(report->inputs[0].saved, 1);
        EXPECT_EQ(report->inputs[1].saved, 0) << (asStored ? "extract-all" : "save-all");
        EXPECT_EQ(report->inputs[1].failed, 1);
        // The copy as stored decodes nothing, so the batch's own check is what stops it; the
        // masked icon's extraction sees the change first and gives no icon.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], asStored ? changing + " changed while it was read"
                                      : "no icon could be extracted at index 0 of " + changing);
        EXPECT_FALSE(std::filesystem::exists(out + "/changing-0.ico"));
    }
}
