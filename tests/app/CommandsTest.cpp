#include <gtest/gtest.h>

#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "AppTestSupport.h"
#include "TempDir.h"
#include "app/Application.h"
#include "platform/formats/IconLoading.h"

using testing_support::TempDir;

namespace {
std::string tmpIco() { return Unit1::TempDir + "tmp.ico"; }

// Answers the next dialogs: a name confirms, nullopt cancels. Counts how often one was shown.
struct DialogAnswers {
    std::vector<std::optional<std::string>> answers;
    int shown = 0;
    explicit DialogAnswers(std::vector<std::optional<std::string>> a) : answers(std::move(a)) {
        TFileDialog::SetAnswer([this](TFileDialog& dialog) {
            const auto answer = answers.at(size_t(shown++));
            if (!answer) return false;
            dialog.FileName = *answer;
            return true;
        });
    }
    ~DialogAnswers() { TFileDialog::SetAnswer(nullptr); }
};

void typeInto(TEdit* box, const QString& text) {
    box->setFocus();
    QTest::keyClicks(box, text);
}
}  // namespace

TEST(Load, ACancelledDialogChangesNothing) {
    StartedForm form;
    form->Scroll->SetPosition(7);
    const std::string before = testing_support::readFile(tmpIco());
    const int runs = form->PreviewRuns;
    DialogAnswers answers({std::nullopt});
    form->Button3Click(nullptr);
    EXPECT_EQ(answers.shown, 1);
    EXPECT_EQ(form->PreviewRuns, runs);
    EXPECT_EQ(Unit1::CurrentIconFile, Unit1::ShellLibraryPath);
    EXPECT_EQ(form->Scroll->Position(), 7);
    EXPECT_EQ(form->txtIndex->text(), "7");
    EXPECT_EQ(testing_support::readFile(tmpIco()), before);
}

TEST(Load, AtPosition7TwoPreviewsRunAndAt0One) {
    for (const int start : {7, 0}) {
        StartedForm form;
        form->Scroll->SetPosition(start);
        const int runs = form->PreviewRuns;
        DialogAnswers answers({appFixture("groups26.dll")});
        form->Button3Click(nullptr);
        EXPECT_EQ(form->PreviewRuns - runs, start ? 2 : 1) << "from " << start;
        EXPECT_EQ(Unit1::CurrentIconFile, appFixture("groups26.dll"));
        EXPECT_EQ(form->Scroll->Max(), 25);
        EXPECT_EQ(form->Scroll->Position(), 0);
    }
}

TEST(Load, TheCurrentFileIsReadAfreshAsResetDoes) {
    StartedForm form;
    form->Scroll->SetPosition(5);
    const int runs = form->PreviewRuns;
    DialogAnswers answers({Unit1::CurrentIconFile});
    form->Button3Click(nullptr);
    EXPECT_EQ(form->PreviewRuns - runs, 2);
    EXPECT_EQ(form->Scroll->Position(), 0);
    EXPECT_EQ(form->txtIndex->text(), "0");
}

TEST(Load, AFileWithoutIconsBecomesCurrentWithAnEmptyRange) {
    TempDir dir;
    StartedForm form;
    form->Scroll->SetPosition(4);
    DialogAnswers answers({dir.file("does-not-exist.exe")});
    form->Button3Click(nullptr);
    EXPECT_EQ(Unit1::CurrentIconFile, dir.file("does-not-exist.exe"));
    EXPECT_EQ(form->Scroll->Position(), 0);
    EXPECT_EQ(form->Scroll->Max(), 0);
    EXPECT_TRUE(allWhite(realIconPixels(*form.form)));
}

TEST(Save, ACancelledDialogWritesNothing) {
    TempDir dir;
    StartedForm form;
    const QImage before = mode256Image(*form.form);
    DialogAnswers answers({std::nullopt});
    form->Button2Click(nullptr);
    EXPECT_EQ(testing_support::entryCount(dir.path()), 0u);
    EXPECT_EQ(mode256Image(*form.form), before);
}

TEST(Save, ANameWithoutExtensionGetsIcoAndAnExistingFileIsOverwritten) {
    TempDir dir;
    StartedForm form;
    form->Scroll->SetPosition(3);
    const std::string preview = testing_support::readFile(tmpIco());
    testing_support::writeFile(dir.file("existing.ico"), std::string(5000, 'x'));
    DialogAnswers answers({dir.file("plain"), dir.file("existing.ico")});
    form->Button2Click(nullptr);
    form->Button2Click(nullptr);
    EXPECT_EQ(testing_support::readFile(dir.file("plain.ico")), preview) << "the same bytes as the preview's file";
    EXPECT_EQ(testing_support::readFile(dir.file("existing.ico")), preview);
    EXPECT_FALSE(std::filesystem::exists(dir.file("plain")));
    // The rest stays as the last preview left it.
    EXPECT_EQ(form->Scroll->Position(), 3);
    EXPECT_EQ(form->txtIndex->text(), "3");
    EXPECT_EQ(testing_support::readFile(tmpIco()), preview);
}

TEST(Save, AfterAFileWithoutIconsTheWhitePictureIsSaved) {
    TempDir dir;
    StartedForm form;
    Unit1::CurrentIconFile = dir.file("nothing");
    form->ScrollChange(nullptr);
    DialogAnswers answers({dir.file("white.ico")});
    form->Button2Click(nullptr);
    platform::TIcon saved;
    platform::LoadIconFromFile(saved, dir.file("white.ico"));
    ASSERT_EQ(saved.Width(), 32);
    for (uint8_t bit : saved.Image()->mask) ASSERT_EQ(bit, 1) << "white everywhere, keyed on white";
}

TEST(Save, AFolderThatDoesNotExistIsReported) {
    TempDir dir;
    StartedForm form;
    DialogAnswers answers({dir.file("missing/x.ico")});
    gShownMessages.clear();
    TApplication::Guard([&] { form->Button2Click(nullptr); });
    ASSERT_EQ(gShownMessages.size(), 1u);
    EXPECT_EQ(gShownMessages[0].text, "Cannot create file " + dir.file("missing/x.ico") + ".");
}

// A name is shown as the characters it has: markup in it is neither rendered nor dropped.
TEST(Save, ANameThatLooksLikeMarkupIsShownAsItIs) {
    TempDir dir;
    StartedForm form;
    const std::string target = dir.file("missing/<font size=7 color=red>X.ico");
    DialogAnswers answers({target});
    gShownMessages.clear();
    TApplication::Guard([&] { form->Button2Click(nullptr); });
    ASSERT_EQ(gShownMessages.size(), 1u);
    const ShownMessage& shown = gShownMessages[0];
    EXPECT_EQ(shown.text.rfind("Cannot create file " + target, 0), 0u) << shown.text;
    EXPECT_EQ(shown.boxText, QString::fromStdString(shown.text)) << "the text as it is";
    EXPECT_EQ(shown.format, Qt::PlainText);
}

TEST(Reset, At0RunsOnePreviewAndAt5Two) {
    for (const int start : {0, 5}) {
        StartedForm form;
        form->Scroll->SetPosition(start);
        const int runs = form->PreviewRuns;
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        EXPECT_EQ(form->PreviewRuns - runs, start ? 2 : 1);
        EXPECT_EQ(form->Scroll->Position(), 0);
        EXPECT_EQ(form->txtIndex->text(), "0");
    }
}

TEST(Reset, EnterOrSpaceOnTheFocusedButtonClicksIt) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        StartedForm form;
        form->Scroll->SetPosition(3);
        form->Button4->setFocus();
        const int runs = form->PreviewRuns;
        QTest::keyClick(form->Button4, key);
        EXPECT_EQ(form->PreviewRuns - runs, 2) << "key " << int(key);
        EXPECT_EQ(form->Scroll->Position(), 0);
    }
}

struct IndexCase {
    const char* typed;
    int from;
    int position;
    const char* shown;
};

inline void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.typed << " at " << c.from; }

class IndexBox : public testing::TestWithParam<IndexCase> {};

TEST_P(IndexBox, EnterJumpsToTheTypedIndex) {
    const IndexCase c = GetParam();
    StartedForm form;
    Unit1::CurrentIconFile = appFixture("groups301.dll");
    form->ScrollChange(nullptr);
    ASSERT_EQ(form->Scroll->Max(), 300);
    form->Scroll->SetPosition(c.from);
    form->txtIndex->clear();
    typeInto(form->txtIndex, c.typed);
    const int runs = form->PreviewRuns;
    QTest::keyClick(form->txtIndex, Qt::Key_Return);
    EXPECT_EQ(form->Scroll->Position(), c.position);
    EXPECT_EQ(form->txtIndex->text(), c.shown);
    EXPECT_EQ(form->PreviewRuns - runs, c.from == c.position ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexBox,
                         testing::Values(IndexCase{"12", 0, 12, "12"}, IndexCase{"007", 7, 7, "007"},
                                         IndexCase{"999", 10, 300, "300"}, IndexCase{"999", 300, 300, "999"}));

TEST(IndexBox, OnlyDigitsCanBeTypedAndDeleteStillEdits) {
    StartedForm form;
    form->txtIndex->clear();
    typeInto(form->txtIndex, "1a2-b3 ");
    EXPECT_EQ(form->txtIndex->text(), "123");
    QTest::keyClick(form->txtIndex, Qt::Key_Backspace);
    EXPECT_EQ(form->txtIndex->text(), "123") << "Backspace is swallowed";
    QTest::keyClick(form->txtIndex, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form->txtIndex, Qt::Key_Home);
    QTest::keyClick(form->txtIndex, Qt::Key_Delete);
    EXPECT_EQ(form->txtIndex->text(), "23");
    QTest::keyClick(form->txtIndex, Qt::Key_End);
    QTest::keyClick(form->txtIndex, Qt::Key_Left);
    QTest::keyClick(form->txtIndex, Qt::Key_Delete);
    EXPECT_EQ(form->txtIndex->text(), "2");
}

TEST(IndexBox, TextThatIsNoIntegerIsReportedAndNothingChanges) {
    for (const char* text : {"", "2147483648"}) {
        StartedForm form;
        form->Scroll->SetPosition(2);
        form->txtIndex->setText(text);  // as pasted, unfiltered
        gShownMessages.clear();
        QTest::keyClick(form->txtIndex, Qt::Key_Return);
        ASSERT_EQ(gShownMessages.size(), 1u) << text;
        EXPECT_EQ(gShownMessages[0].text, "'" + std::string(text) + "' is not a valid integer value.");
        EXPECT_EQ(form->Scroll->Position(), 2);
        EXPECT_EQ(form->txtIndex->text(), text);
    }
}

TEST(Drop, ADroppedFileBecomesCurrentAsLoadDoes) {
    StartedForm form;
    form->Scroll->SetPosition(6);
    const int runs = form->PreviewRuns;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(appFixture("groups26.dll")))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.form.get(), &enter);
    ASSERT_TRUE(enter.isAccepted()) << "one local file is accepted";
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.form.get(), &drop);
    EXPECT_EQ(form->PreviewRuns - runs, 2);
    EXPECT_EQ(Unit1::CurrentIconFile, appFixture("groups26.dll"));
    EXPECT_EQ(form->Scroll->Max(), 25);
    EXPECT_EQ(form->Scroll->Position(), 0);
}
