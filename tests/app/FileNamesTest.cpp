// File names are bytes: a name that is not valid UTF-8 (here Latin-1, "café" with é as the
// single byte E9) is loaded whether it comes from the open dialog, a drop or the command line,
// and a save into a folder of such a name writes there.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>

#include "AppTestSupport.h"
#include "TempDir.h"
#include "app/Application.h"
#include "app/FileNames.h"

using testing_support::TempDir;

namespace {

const std::string latin1Name = "caf\xE9.dll";
const std::string latin1Folder = "d\xE9j\xE0";

// Answers the next real file dialog: in the folder, the name typed (or picked from the list) as
// Qt shows it, then Open or Save.
void answerRealDialog(const std::string& folder, const std::string& name, bool* answered) {
    QTimer::singleShot(0, [folder, name, answered] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->setDirectory(app::filenames::toQt(folder));
        dialog->selectFile(app::filenames::toQt(name));
        QMetaObject::invokeMethod(dialog, "accept");  // the Open or Save button
        *answered = true;
    });
}

void drop(TForm1& form, const QUrl& url) {
    QMimeData data;
    data.setUrls({url});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &dropped);
}

}  // namespace

TEST(FileNames, ALatin1NameReachesQtWithAReplacementCharacterAndComesBackAsItsBytes) {
    TempDir dir;
    const std::string file = dir.file(latin1Name);
    std::filesystem::copy_file(appFixture("groups3.dll"), file);
    const QString shown = app::filenames::toQt(file);
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8("caf\xEF\xBF\xBD.dll"))) << shown.toStdString();
    EXPECT_EQ(app::filenames::fromQt(shown), file);
    EXPECT_EQ(app::filenames::fromQt(app::filenames::toQt(dir.file("caf\xC3\xA9.dll"))), dir.file("caf\xC3\xA9.dll"))
        << "a UTF-8 name that does not exist yet is kept";
}

struct ResolveCase {
    const char* name;
    std::vector<std::string> entries;  // made in the folder
    std::string asked;                 // under the folder, as Qt's text encodes it
    std::string expected;              // under the folder
};

inline void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolveReplacements : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveReplacements, FindsTheOneEntryQtShowsUnderTheSameText) {
    const ResolveCase c = GetParam();
    TempDir dir;
    for (const std::string& entry : c.entries) {
        const std::string path = dir.file(entry);
        if (entry.find('/') != std::string::npos)
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testing_support::writeFile(path, "x");
    }
    EXPECT_EQ(app::filenames::resolveReplacements(dir.file(c.asked)), dir.file(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveReplacements,
    testing::Values(ResolveCase{"OneLatin1Entry", {"caf\xE9.dll"}, "caf\xEF\xBF\xBD.dll", "caf\xE9.dll"},
                    ResolveCase{"ALatin1FolderAndFile",
                                {"d\xE9j\xE0/caf\xE9.ico"},
                                "d\xEF\xBF\xBDj\xEF\xBF\xBD/caf\xEF\xBF\xBD.ico",
                                "d\xE9j\xE0/caf\xE9.ico"},
                    ResolveCase{"ANewNameInALatin1Folder",
                                {"d\xE9j\xE0/other"},
                                "d\xEF\xBF\xBDj\xEF\xBF\xBD/new.ico",
                                "d\xE9j\xE0/new.ico"},
                    ResolveCase{"TwoEntriesShownAlikeAreNotGuessed",
                                {"caf\xE9.dll", "caf\xE8.dll"},
                                "caf\xEF\xBF\xBD.dll",
                                "caf\xEF\xBF\xBD.dll"},
                    ResolveCase{"AnEntryWithARealReplacementCharacterIsItself",
                                {"caf\xEF\xBF\xBD.dll", "caf\xE9.dll"},
                                "caf\xEF\xBF\xBD.dll",
                                "caf\xEF\xBF\xBD.dll"},
                    ResolveCase{"NoSuchEntry", {"other.dll"}, "caf\xEF\xBF\xBD.dll", "caf\xEF\xBF\xBD.dll"},
                    ResolveCase{"AValidNameIsUntouched", {"caf\xC3\xA9.dll"}, "caf\xC3\xA9.dll", "caf\xC3\xA9.dll"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileNames, TheOpenDialogLoadsALatin1Name) {
    TempDir dir;
    const std::string file = dir.file(latin1Name);
    std::filesystem::copy_file(appFixture("groups3.dll"), file);
    StartedForm form;
    bool answered = false;
    answerRealDialog(dir.path(), latin1Name, &answered);
    form->Button3Click(nullptr);
    ASSERT_TRUE(answered) << "the real dialog was shown";
    EXPECT_EQ(Unit1::CurrentIconFile, file);
    EXPECT_EQ(form->Scroll->Max(), 2) << "its three icons";
    EXPECT_FALSE(allWhite(realIconPixels(*form.form)));
}

TEST(FileNames, TheSaveDialogWritesIntoALatin1Folder) {
    TempDir dir;
    const std::string folder = dir.file(latin1Folder);
    std::filesystem::create_directory(folder);
    StartedForm form;
    bool answered = false;
    answerRealDialog(dir.path(), latin1Folder + "/saved", &answered);
    form->Button2Click(nullptr);
    ASSERT_TRUE(answered);
    EXPECT_EQ(form->SaveDialog->FileName, folder + "/saved.ico");
    EXPECT_EQ(testing_support::readFile(folder + "/saved.ico"), testing_support::readFile(Unit1::TempDir + "tmp.ico"));
}

TEST(FileNames, ADropOfALatin1NameLoadsIt) {
    TempDir dir;
    const std::string file = dir.file(latin1Name);
    std::filesystem::copy_file(appFixture("groups3.dll"), file);
    // As a file manager sends it: the name's bytes percent-encoded, and as Qt makes it from
    // its own text of the name.
    const QUrl fromFileManager = QUrl::fromEncoded("file://" + QByteArray::fromStdString(file).toPercentEncoding("/"));
    const QUrl fromQtText = QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(file)));
    const QUrl withLocalhost =
        QUrl::fromEncoded("file://localhost" + QByteArray::fromStdString(file).toPercentEncoding("/"));
    for (const QUrl& url : {fromFileManager, fromQtText, withLocalhost}) {
        StartedForm form;
        drop(*form.form, url);
        EXPECT_EQ(Unit1::CurrentIconFile, file) << url.toEncoded().toStdString();
        EXPECT_EQ(form->Scroll->Max(), 2);
    }
}

TEST(FileNames, ADropOfAnotherHostsFileNamesItsNetworkPath) {
    EXPECT_EQ(app::filenames::fromUrl(QUrl::fromEncoded("file://server/share/caf%E9.ico")),
              "//server/share/caf\xE9.ico");
    EXPECT_EQ(app::filenames::fromUrl(QUrl::fromEncoded("file:///tmp/a%20b.ico")), "/tmp/a b.ico");
}
