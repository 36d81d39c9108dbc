#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "AppTestSupport.h"
#include "TempDir.h"
#include "app/Application.h"
#include "platform/system/Exceptions.h"
#include "platform/system/FileStream.h"
#include "platform/system/SysUtils.h"

using testing_support::TempDir;

namespace {
std::string tmpIco() { return Unit1::TempDir + "tmp.ico"; }
}  // namespace

TEST(StartUp, RunsExactlyOnePreviewOfTheStockLibraryAndWritesTmpIco) {
    std::filesystem::remove(std::string(getenv("XDG_RUNTIME_DIR")) + "/tmp.ico");
    StartedForm form;
    EXPECT_EQ(form->PreviewRuns, 1);
    EXPECT_EQ(Unit1::ShellLibraryPath, Unit1::SystemDir + "SHELL32.dll");
    EXPECT_EQ(Unit1::CurrentIconFile, Unit1::ShellLibraryPath);
    EXPECT_EQ(Unit1::TempDir, std::string(getenv("XDG_RUNTIME_DIR")) + "/");
    EXPECT_GE(form->Scroll->Max(), 59) << "the stock library holds at least 60 icons";
    EXPECT_EQ(form->Scroll->Position(), 0);
    EXPECT_EQ(form->txtIndex->text(), "0");
    EXPECT_EQ(std::filesystem::file_size(tmpIco()), 2238u);
    EXPECT_EQ(realIconPixels(*form.form).size(), 32u * 32u);
    EXPECT_FALSE(allWhite(realIconPixels(*form.form))) << "icon 0 is drawn";
    EXPECT_TRUE(gShownMessages.empty());
}

TEST(StartUp, TheWindowHasItsFixedLayout) {
    StartedForm form;
    EXPECT_EQ(form->size(), QSize(155, 145));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "cannot be resized";
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form->windowTitle(), "Quarvel");
    EXPECT_EQ(form->Button2->geometry(), QRect(0, 120, 75, 25));
    EXPECT_EQ(form->Button3->geometry(), QRect(0, 88, 75, 25));
    EXPECT_EQ(form->Button4->geometry(), QRect(80, 120, 75, 25));
    EXPECT_EQ(form->txtIndex->geometry(), QRect(80, 88, 73, 21));
    EXPECT_EQ(form->GroupBox1->geometry(), QRect(0, 0, 65, 57));
    EXPECT_EQ(form->img->geometry(), QRect(17, 16, 32, 32));
    EXPECT_EQ(form->GroupBox2->geometry(), QRect(88, 0, 65, 57));
    EXPECT_EQ(form->Scroll->geometry(), QRect(0, 64, 153, 17));
    EXPECT_EQ(form->GroupBox1->title(), "Real Icon");
    EXPECT_EQ(form->GroupBox2->title(), "256 Mode");
    // Tab order from "Reset": Load, Save, the index box, the scroll bar.
    EXPECT_EQ(form->Button4->nextInFocusChain(), form->Button3);
    EXPECT_EQ(form->Button3->nextInFocusChain(), form->Button2);
    EXPECT_EQ(form->Button2->nextInFocusChain(), form->txtIndex);
    form->show();
    QApplication::setActiveWindow(form.form.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.form.get()));
    EXPECT_EQ(QApplication::focusWidget(), form->Button4);
}

struct DirectoryCase {
    const char* reported;
    bool fails;
    const char* expected;
};

inline void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << '"' << c.reported << '"'; }

class DirectoryRuleCases : public testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryRuleCases, AppendsOneSeparatorUnlessThereIsOne) {
    const DirectoryCase c = GetParam();
    const std::string reported = c.reported;
    const std::string dir = Unit1::DirectoryRule([&](char* buffer, uint32_t size) -> uint32_t {
        if (c.fails) return 0;
        if (reported.size() + 1 > size) return uint32_t(reported.size() + 1);
        std::copy(reported.begin(), reported.end(), buffer);
        buffer[reported.size()] = '\0';
        return uint32_t(reported.size());
    });
    EXPECT_EQ(dir, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryRuleCases,
                         testing::Values(DirectoryCase{"/usr/lib/quarvel/system", false, "/usr/lib/quarvel/system/"},
                                         DirectoryCase{"/run/user/1000/", false, "/run/user/1000/"},
                                         DirectoryCase{"", true, "/"},
                                         DirectoryCase{"C:\\Windows\\System32", false, "C:\\Windows\\System32/"}));

TEST(DirectoryRule, APathLongerThanTheBufferIsAskedForAgain) {
    const std::string reported = "/" + std::string(400, 'd');
    const std::string dir = Unit1::DirectoryRule([&](char* buffer, uint32_t size) -> uint32_t {
        if (reported.size() + 1 > size) return uint32_t(reported.size() + 1);
        std::copy(reported.begin(), reported.end(), buffer);
        return uint32_t(reported.size());
    });
    EXPECT_EQ(dir, reported + "/");
}

TEST(StartUp, AFailedSystemDirectoryQueryGivesASingleSeparator) {
    const std::string none;
    platform::OverrideSystemDirectory(&none);
    StartedForm form;
    platform::OverrideSystemDirectory(nullptr);
    EXPECT_EQ(Unit1::SystemDir, "/");
    EXPECT_EQ(Unit1::ShellLibraryPath, "/SHELL32.dll");
    EXPECT_TRUE(allWhite(realIconPixels(*form.form))) << "no such file: no icons";
    EXPECT_TRUE(gShownMessages.empty());
}

// The setter: with Max 300, positions are clamped; the change event runs only on a real change.
TEST(ScrollBarSetter, ClampsAndFiresOnlyOnARealChange) {
    TScrollBar bar;
    int fired = 0;
    bar.OnChange = [&](QObject*) { ++fired; };
    bar.SetMax(300);
    bar.SetPosition(300);
    ASSERT_EQ(fired, 1);
    bar.SetPosition(500);
    EXPECT_EQ(fired, 1) << "500 clamps to 300, where it already is";
    bar.SetPosition(10);
    bar.SetPosition(10);
    EXPECT_EQ(fired, 2) << "the same value fires nothing";
    bar.SetPosition(500);
    EXPECT_EQ(bar.Position(), 300);
    EXPECT_EQ(fired, 3);
    bar.SetMax(50);
    EXPECT_EQ(bar.Position(), 50) << "lowering Max below the position moves it";
    EXPECT_EQ(fired, 4);
    bar.SetMax(60);
    EXPECT_EQ(fired, 4) << "a range change alone fires nothing";
}

TEST(ScrollBarSetter, AMaximumBelowTheMinimumIsRefusedAndChangesNothing) {
    TScrollBar bar;
    bar.SetMin(5);
    bar.SetPosition(7);
    try {
        bar.SetMax(4);
        FAIL() << "no exception";
    } catch (const platform::EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Scrollbar property out of range");
    }
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 7);
    EXPECT_THROW(bar.SetMax(-1), platform::EInvalidOperation) << "below the page size";
}

TEST(ScrollBarSetter, TheHandlerMaySetThePositionAgain) {
    TScrollBar bar;
    std::vector<int> seen;
    bar.OnChange = [&](QObject*) {
        seen.push_back(bar.Position());
        if (bar.Position() == 20) bar.SetPosition(5);
    };
    bar.SetPosition(20);
    EXPECT_EQ(seen, (std::vector<int>{20, 5}));
    EXPECT_EQ(bar.Position(), 5);
}

struct KeyCase {
    Qt::Key key;
    int expected;
};

inline void PrintTo(const KeyCase& c, std::ostream* os) { *os << "key " << int(c.key); }

class ScrollKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(ScrollKeys, EachKeyMovesByItsStep) {
    TScrollBar bar;
    bar.SetMax(50);
    bar.SetPosition(20);
    bar.SetLargeChange(7);
    QTest::keyClick(&bar, GetParam().key);
    EXPECT_EQ(bar.Position(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, ScrollKeys,
                         testing::Values(KeyCase{Qt::Key_Left, 19}, KeyCase{Qt::Key_Up, 19}, KeyCase{Qt::Key_Right, 21},
                                         KeyCase{Qt::Key_Down, 21}, KeyCase{Qt::Key_PageUp, 13},
                                         KeyCase{Qt::Key_PageDown, 27}, KeyCase{Qt::Key_Home, 0},
                                         KeyCase{Qt::Key_End, 50}));

TEST(ScrollBarUser, TroughClicksAndTheThumbGoThroughTheSetter) {
    TScrollBar bar;
    int fired = 0;
    bar.OnChange = [&](QObject*) { ++fired; };
    bar.SetMax(50);
    bar.SetLargeChange(0);
    bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar.triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(bar.Position(), 0) << "a page step of 0 moves nothing";
    EXPECT_EQ(fired, 0);
    bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar.Position(), 1);
    bar.setSliderDown(true);
    bar.setSliderPosition(33);  // dragging: the previews follow the thumb
    EXPECT_EQ(bar.Position(), 33);
    bar.setSliderPosition(34);
    EXPECT_EQ(bar.Position(), 34);
    bar.setSliderDown(false);
    EXPECT_EQ(fired, 3);
}

struct PageCase {
    const char* file;
    int max;
    int page;
};

inline void PrintTo(const PageCase& c, std::ostream* os) { *os << c.file; }

class PageStep : public testing::TestWithParam<PageCase> {};

TEST_P(PageStep, IsTheMaximumDivTwentyFive) {
    StartedForm form;
    Unit1::CurrentIconFile = appFixture(GetParam().file);
    form->ScrollChange(nullptr);
    EXPECT_EQ(form->Scroll->Max(), GetParam().max);
    EXPECT_EQ(form->Scroll->LargeChange(), GetParam().page);
}

INSTANTIATE_TEST_SUITE_P(Counts, PageStep,
                         testing::Values(PageCase{"groups1.dll", 0, 0}, PageCase{"groups25.dll", 24, 0},
                                         PageCase{"groups26.dll", 25, 1}, PageCase{"groups51.dll", 50, 2}));

TEST(Preview, AFileWithoutIconsShowsWhiteInBothPicturesAndEmptiesTheRange) {
    TempDir dir;
    testing_support::writeFile(dir.file("notes.txt"), "no icons here");
    for (const std::string& file : {dir.file("notes.txt"), dir.file("missing.dll"), dir.path()}) {
        StartedForm form;
        form->Scroll->SetPosition(3);
        const std::string before = testing_support::readFile(tmpIco());
        const QImage mode256 = mode256Image(*form.form);
        Unit1::CurrentIconFile = file;
        const int runs = form->PreviewRuns;
        form->ScrollChange(nullptr);
        EXPECT_TRUE(allWhite(realIconPixels(*form.form))) << file;
        // The range becomes 0..0 through the setter, whose move to 0 runs the preview once more.
        EXPECT_EQ(form->Scroll->Position(), 0);
        EXPECT_EQ(form->Scroll->Max(), 0);
        EXPECT_EQ(form->Scroll->LargeChange(), 0);
        EXPECT_EQ(form->PreviewRuns - runs, 2);
        EXPECT_EQ(form->txtIndex->text(), "3");
        EXPECT_NE(mode256Image(*form.form), mode256) << "the previous file's icon is gone";
        EXPECT_TRUE(mode256Image(*form.form).pixelColor(5, 5) == QColor(Qt::white));
        EXPECT_EQ(testing_support::readFile(tmpIco()), before);
        EXPECT_TRUE(gShownMessages.empty());
    }
}

TEST(Preview, AnExtractionWithoutAnIconTurnsRealIconWhiteAndRebuilds256Mode) {
    TempDir dir;
    // An icon file counts one icon even when its image is broken.
    const std::string broken = dir.file("broken.ico");
    testing_support::writeFile(broken, std::string("\0\0\1\0\1\0\x20\x20\0\0\1\0\x20\0\xff\xff\0\0\x16\0\0\0", 22));
    StartedForm form;
    form->Scroll->SetPosition(2);
    EXPECT_FALSE(allWhite(realIconPixels(*form.form)));
    std::filesystem::remove(tmpIco());
    Unit1::CurrentIconFile = broken;
    form->ScrollChange(nullptr);
    EXPECT_EQ(form->Scroll->Max(), 0);
    EXPECT_EQ(form->Scroll->Position(), 0);
    EXPECT_EQ(form->txtIndex->text(), "0");
    EXPECT_TRUE(allWhite(realIconPixels(*form.form))) << "the previous file's picture is not kept";
    EXPECT_EQ(std::filesystem::file_size(tmpIco()), 2238u) << "written again from the white picture";
}

TEST(Preview, AFileThatLostIconsRunsTheNestedPreviewOnce) {
    TempDir dir;
    const std::string file = dir.file("shrinking.dll");
    std::filesystem::copy_file(appFixture("groups26.dll"), file);
    StartedForm form;
    Unit1::CurrentIconFile = file;
    form->ScrollChange(nullptr);
    form->Scroll->SetPosition(25);
    std::filesystem::copy_file(appFixture("groups3.dll"), file, std::filesystem::copy_options::overwrite_existing);
    const int runs = form->PreviewRuns;
    form->ScrollChange(nullptr);
    EXPECT_EQ(form->PreviewRuns - runs, 2);
    EXPECT_EQ(form->Scroll->Max(), 2);
    EXPECT_EQ(form->Scroll->Position(), 2);
    EXPECT_EQ(form->Scroll->LargeChange(), 0);
    EXPECT_EQ(form->txtIndex->text(), "2");
}

TEST(Preview, AReadOnlyTmpIcoIsReportedAndTheRestIsUpdated) {
    StartedForm form;
    const std::string path = tmpIco();
    chmod(path.c_str(), 0444);
    const std::string before = testing_support::readFile(path);
    gShownMessages.clear();
    TApplication::Guard([&] { form->Scroll->SetPosition(4); });
    chmod(path.c_str(), 0644);
    ASSERT_EQ(gShownMessages.size(), 1u);
    EXPECT_EQ(gShownMessages[0].text, "Cannot create file " + path + ".");
    EXPECT_EQ(gShownMessages[0].title, TApplication::Title());
    EXPECT_EQ(form->txtIndex->text(), "4");
    EXPECT_EQ(testing_support::readFile(path), before);
    // "256 Mode" shows the masked icon from memory: the icon's own masked form of "Real Icon".
    const platform::TIcon fromMemory = form->icon256.MakeMaskedIcon(&form->img->Picture().Bitmap());
    platform::TBitmap expected(32, 32);
    fromMemory.DrawOn(expected, 0, 0);
    EXPECT_EQ(mode256Image(*form.form), toQImage(expected));
}

TEST(Preview, ALinkPlantedAtTmpIcoIsRefusedAndNothingIsWrittenThroughIt) {
    StartedForm form;
    TempDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    testing_support::writeFile(victim, "do not touch");
    std::filesystem::remove(tmpIco());
    std::filesystem::create_symlink(victim, tmpIco());
    gShownMessages.clear();
    TApplication::Guard([&] { form->Scroll->SetPosition(1); });
    std::filesystem::remove(tmpIco());
    ASSERT_EQ(gShownMessages.size(), 1u);
    EXPECT_NE(gShownMessages[0].text.find("Cannot create file " + tmpIco()), std::string::npos);
    EXPECT_EQ(testing_support::readFile(victim), "do not touch");
}

struct TextCase {
    const char* message;
    const char* shown;
};

inline void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.message << '"'; }

class ErrorBoxText : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorBoxText, AppendsAPeriodAfterCharactersAbove46) {
    EXPECT_EQ(TApplication::DisplayText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorBoxText,
    testing::Values(TextCase{"Scrollbar property out of range", "Scrollbar property out of range."},
                    TextCase{"Done.", "Done."}, TextCase{"Careful!", "Careful!"}, TextCase{"trailing ", "trailing "},
                    TextCase{"", ""}, TextCase{"value 7", "value 7."}, TextCase{"a/b", "a/b."},
                    TextCase{"(x)", "(x)"}));

TEST(ErrorBox, TheTitleIsTheProgramFileNameCutAtItsFirstDot) {
    EXPECT_EQ(TApplication::TitleFromProgramFile("C:\\Programs\\QUARVEL.EXE"), "Quarvel");
    EXPECT_EQ(TApplication::TitleFromProgramFile("/usr/bin/quarvel"), "quarvel");
    EXPECT_EQ(TApplication::TitleFromProgramFile("/opt/My.Tool.bin"), "My");
}

TEST(ErrorBox, AnErrorFromANestedHandlerEndsTheOuterHandler) {
    StartedForm form;
    bool after = false;
    form->Scroll->OnChange = [](QObject*) { throw platform::EInvalidOperation("Scrollbar property out of range"); };
    gShownMessages.clear();
    TApplication::Guard([&] {
        form->Scroll->SetPosition(9);
        after = true;
    });
    EXPECT_FALSE(after);
    ASSERT_EQ(gShownMessages.size(), 1u);
    EXPECT_EQ(gShownMessages[0].text, "Scrollbar property out of range.");
    EXPECT_EQ(form->Scroll->Position(), 9) << "nothing is rolled back";
}

TEST(ErrorBox, ADragInProgressEndsBeforeTheBoxIsShown) {
    TScrollBar bar;
    bar.SetMax(50);
    bool downWhenShown = true;
    TApplication::SetInterceptor(
        [&](const std::string&, const std::string&, const QMessageBox&) { downWhenShown = bar.isSliderDown(); });
    bar.OnChange = [](QObject*) { throw platform::EInvalidOperation("Scrollbar property out of range"); };
    bar.setSliderDown(true);
    bar.setSliderPosition(20);  // the drag moves the thumb: the change event fails
    TApplication::SetInterceptor(recordMessage);
    EXPECT_FALSE(downWhenShown);
    EXPECT_EQ(bar.Position(), 20);
    bar.setSliderPosition(30);
    EXPECT_EQ(bar.Position(), 20) << "the cancelled drag moves nothing more";
}

// Qt's own boxes (the file dialog's questions about a file) name files too; the program shows
// every box's text as plain text.
TEST(ErrorBox, QtsOwnMessageBoxesShowTheirTextAsPlainText) {
    const QString text = "<font size=7 color=red>X.ico</font> already exists.\nDo you want to replace it?";
    QMessageBox box(QMessageBox::Warning, "Save As", text, QMessageBox::Yes | QMessageBox::No);
    ASSERT_EQ(box.textFormat(), Qt::AutoText) << "as Qt makes it";
    box.show();
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_EQ(box.text(), text);
    box.close();
}

TEST(StartUp, LeftoversOfAKilledPreviewAreClearedWhenTheProgramStarts) {
    const std::string runtime = getenv("XDG_RUNTIME_DIR");
    const std::string stale = runtime + "/" + platform::TFileStream::TemporaryPrefix("tmp.ico") + "00000000deadbeef";
    testing_support::writeFile(stale, "half");
    const time_t old = time(nullptr) - 3600;
    struct timespec times[2] = {{old, 0}, {old, 0}};
    utimensat(AT_FDCWD, stale.c_str(), times, 0);
    StartedForm form;
    EXPECT_FALSE(std::filesystem::exists(stale));
}

// Adwaita's page colour is exactly the colour the masking parks black under; "256 Mode" shows
// such pixels in their own colour and opaque, on every stock icon that has them.
TEST(Preview, StockIconsKeepPixelsOfThePlaceholderColour) {
    StartedForm form;
    int iconsWithIt = 0;
    for (int index = 0; index <= form->Scroll->Max(); ++index) {
        form->Scroll->SetPosition(index);
        const std::vector<uint32_t> real = realIconPixels(*form.form);
        const auto* shown = dynamic_cast<const platform::TIcon*>(form->bangsat->Picture().Graphic());
        ASSERT_TRUE(shown && shown->Image()) << "icon " << index;
        const platform::IconImage& image = *shown->Image();
        const uint32_t key = real[31 * 32];
        bool found = false;
        for (size_t i = 0; i < real.size(); ++i) {
            if ((real[i] & 0xFFFFFF) != qzIcon::PlaceholderColor || key == qzIcon::PlaceholderColor) continue;
            found = true;
            EXPECT_EQ(image.mask[i], 0) << "icon " << index << " pixel " << i;
            const platform::TColor c = image.colour[i];
            // Read back from the 256-colour file: its own colour or one close to it, never black.
            EXPECT_NEAR(platform::redOf(c), 0xFA, 12) << "icon " << index << " pixel " << i;
            EXPECT_NEAR(platform::greenOf(c), 0xF9, 12) << "icon " << index << " pixel " << i;
            EXPECT_NEAR(platform::blueOf(c), 0xF8, 12) << "icon " << index << " pixel " << i;
        }
        iconsWithIt += found;
    }
    EXPECT_GE(iconsWithIt, 1) << "the stock library has such icons";
}

namespace {
// Whether this process holds a descriptor of the file.
bool holdsOpen(const std::string& path) {
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::equivalent(std::filesystem::read_symlink(fd.path(), error), path, error)) return true;
    }
    return false;
}
}  // namespace

// The previews of a drag read the file on show once; once the window rests, the file is closed.
TEST(Preview, TheFileOnShowIsClosedOnceTheWindowRests) {
    TempDir dir;
    const std::string file = dir.file("library.dll");
    std::filesystem::copy_file(appFixture("groups26.dll"), file);
    StartedForm form;
    form->KeepFileOpenMs = 50;
    form->LoadFile(file);
    form->Scroll->SetPosition(3);
    EXPECT_TRUE(form->HoldingFile());
    EXPECT_TRUE(holdsOpen(file));
    for (int i = 0; i < 200 && form->HoldingFile(); ++i) QTest::qWait(10);
    EXPECT_FALSE(form->HoldingFile());
    EXPECT_FALSE(holdsOpen(file));
    // The next preview opens it again.
    form->Scroll->SetPosition(4);
    EXPECT_TRUE(holdsOpen(file));
    EXPECT_EQ(form->txtIndex->text(), "4");
}
