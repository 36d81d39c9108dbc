// The window as the X server has it: the names it was told, and the pixels it shows at known
// places (Fusion style, 96 dpi, the form's 11-pixel font).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <xcb/xcb.h>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "ProgramProcess.h"
#include "TempDir.h"
#include "app/Application.h"
#include "app/Unit1.h"

namespace {

xcb_connection_t* connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(const char* name) {
    xcb_connection_t* c = connection();
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// A property of a window as the server holds it, its bytes whole.
std::optional<std::string> property(WId window, const char* name) {
    xcb_connection_t* c = connection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window), atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (!reply) return std::nullopt;
    std::optional<std::string> value;
    if (reply->type != XCB_ATOM_NONE)
        value = std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                            size_t(xcb_get_property_value_length(reply)));
    free(reply);
    return value;
}

// The top-level windows of another process, found by the pid Qt stores on them.
std::vector<WId> windowsOf(pid_t pid) {
    xcb_connection_t* c = connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::vector<WId> found;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        const auto value = property(children[i], "_NET_WM_PID");
        if (value && value->size() == 4 && *reinterpret_cast<const uint32_t*>(value->data()) == uint32_t(pid))
            found.push_back(children[i]);
    }
    free(tree);
    return found;
}

// What the server shows of a window, once two grabs in a row agree (it has been painted).
QImage shownPixels(WId window) {
    QImage last;
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
        const QImage now =
            QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
        if (!now.isNull() && now == last) return now;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
}

// A started, shown and active form, as the program opens it.
struct ShownForm {
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>();
    ShownForm() {
        Unit1::Form1 = form.get();
        form->FormCreate(form.get());
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    ~ShownForm() {
        TFileDialog::SetAnswer(nullptr);
        TApplication::SetInterceptor(nullptr);
        Unit1::Form1 = nullptr;
    }
    TForm1* operator->() { return form.get(); }
    QImage pixels() {
        form->repaint();
        return shownPixels(form->winId());
    }
};

// The real program on this display; ended when this goes.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& arguments)
        : runtime_(privateFolder()),
          process_(std::string(QUARVEL_BINARY_DIR) + "/app/quarvel", arguments,
                   {"XDG_RUNTIME_DIR=" + runtime_->path()}) {}
    // Its main window, once it is mapped.
    WId window() {
        for (int i = 0; i < 200 && process_.pid() > 0; ++i) {
            const std::vector<WId> windows = windowsOf(process_.pid());
            for (WId w : windows) {
                xcb_connection_t* c = connection();
                xcb_get_window_attributes_reply_t* a =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(w)), nullptr);
                const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
                free(a);
                if (viewable) return w;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }

private:
    static std::unique_ptr<testing_support::TempDir> privateFolder() {
        auto folder = std::make_unique<testing_support::TempDir>();
        std::filesystem::permissions(folder->path(), std::filesystem::perms::owner_all);
        return folder;
    }
    std::unique_ptr<testing_support::TempDir> runtime_;
    testing_support::ProgramProcess process_;
};

// The title of the next modal window that opens while run() runs, then closes it.
std::string titleOfNextModal(const std::function<void()>& run) {
    std::string title;
    QTimer::singleShot(0, [&] {
        QWidget* modal = nullptr;
        for (int i = 0; i < 100 && !modal; ++i) {
            QTest::qWait(20);
            modal = QApplication::activeModalWidget();
        }
        if (!modal) return;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
        QTest::qWait(50);
        title = property(modal->winId(), "_NET_WM_NAME").value_or("(none)");
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    run();
    return title;
}

}  // namespace

TEST(XServer, TheWindowIsToldItsCaptionAndItsDesktopEntry) {
    ShownForm form;
    EXPECT_EQ(property(form->winId(), "_NET_WM_NAME"), "Quarvel");
    EXPECT_EQ(property(form->winId(), "WM_NAME"), "Quarvel");
    const std::string wmClass = property(form->winId(), "WM_CLASS").value_or("");
    const size_t split = wmClass.find('\0');
    ASSERT_NE(split, std::string::npos) << "instance and class";
    EXPECT_EQ(wmClass.substr(split + 1), std::string("io.github.quarvel.Quarvel") + '\0');
}

TEST(XServer, TheDialogsAndTheErrorBoxKeepTheirOwnTitles) {
    ShownForm form;
    EXPECT_EQ(titleOfNextModal([&] { form->Button3Click(nullptr); }), "Open");
    EXPECT_EQ(titleOfNextModal([&] { form->Button2Click(nullptr); }), "Save As");
    testing_support::TempDir dir;
    TFileDialog::SetAnswer([&](TFileDialog& dialog) {
        dialog.FileName = dir.file("missing/x.ico");
        return true;
    });
    EXPECT_EQ(titleOfNextModal([&] { TApplication::Guard([&] { form->Button2Click(nullptr); }); }),
              TApplication::Title())
        << "the application title, nothing appended";
}

TEST(XServer, QtsOwnOptionsNeitherMirrorNorRetitleTheProgram) {
    const std::string stock = std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll";
    RunningProgram plain({});
    const WId plainWindow = plain.window();
    ASSERT_NE(plainWindow, 0u);
    const QImage expected = shownPixels(plainWindow);
    RunningProgram optioned({stock, "-reverse", "-qwindowtitle", "X", "-style", "Windows"});
    const WId window = optioned.window();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(property(window, "_NET_WM_NAME"), "Quarvel");
    EXPECT_EQ(shownPixels(window), expected) << "the same window, not mirrored, in the same style";
}

namespace {

int grey(QRgb c) { return qGray(c); }
bool ink(QRgb c) { return qGray(c) < 0x80; }
int blueCast(QRgb c) { return qBlue(c) - qRed(c); }

}  // namespace

// Each group box: its caption sits on the frame's top line, left-aligned, and the 32 x 32
// picture at (17, 16) lies inside the frame.
TEST(Looks, GroupBoxCaptionsSitOnTheFrameLineAndThePicturesInsideTheFrame) {
    ShownForm form;
    const QImage shown = form.pixels();
    for (TGroupBox* box : {form->GroupBox1, form->GroupBox2}) {
        SCOPED_TRACE(box->title().toStdString());
        const QPoint o = box->pos();
        const QRgb background = shown.pixel(o + QPoint(2, 1));  // above the frame: the window
        const QRgb inside = shown.pixel(o + QPoint(10, 30));    // inside the frame, beside the picture
        const int line = box->FrameTop() + 1;                   // the frame's top line
        ASSERT_LT(line, 16) << "above the picture";
        // The line left of the caption, a gap of two pixels, then the caption.
        EXPECT_LE(grey(shown.pixel(o + QPoint(3, line))), grey(background) - 16) << "the top line";
        EXPECT_EQ(shown.pixel(o + QPoint(TGroupBox::CaptionLeft - 2, line)), background) << "the gap";
        EXPECT_EQ(shown.pixel(o + QPoint(TGroupBox::CaptionLeft - 1, line)), background) << "the gap";
        const int textWidth = QFontMetrics(box->font()).horizontalAdvance(box->title());
        int firstInkColumn = -1;
        bool inkAbove = false, inkBelow = false;
        for (int x = 0; x < box->width() - 1; ++x)
            for (int y = 0; y < 15; ++y)
                if (ink(shown.pixel(o + QPoint(x, y)))) {
                    if (firstInkColumn < 0 || x < firstInkColumn) firstInkColumn = x;
                    inkAbove |= y < line;
                    inkBelow |= y > line;
                    EXPECT_LT(x, TGroupBox::CaptionLeft + textWidth) << "ink right of the caption at " << x << "," << y;
                }
        EXPECT_TRUE(inkAbove && inkBelow) << "the caption straddles the line";
        EXPECT_GE(firstInkColumn, TGroupBox::CaptionLeft) << "left-aligned";
        EXPECT_LE(firstInkColumn, TGroupBox::CaptionLeft + 2) << "left-aligned";
        // Beside the picture, from its top to its bottom, only the frame's inside: no frame line
        // runs behind the picture.
        for (int y = 16; y < 48; ++y) ASSERT_EQ(shown.pixel(o + QPoint(12, y)), inside) << "row " << y;
        // The frame's left and bottom lines are there, outside the picture.
        EXPECT_LE(grey(shown.pixel(o + QPoint(1, 32))), grey(inside) - 16) << "the left line";
        EXPECT_LE(grey(shown.pixel(o + QPoint(30, box->height() - 1))), grey(inside) - 16) << "the bottom line";
    }
}

// The transparent pixels of "256 Mode" show the group box's own colour, not the window's.
TEST(Looks, TransparentPixelsOf256ModeShowTheGroupBoxColour) {
    ShownForm form;
    const QImage shown = form.pixels();
    const auto* icon = dynamic_cast<const platform::TIcon*>(form->bangsat->Picture().Graphic());
    ASSERT_TRUE(icon && icon->Image());
    const platform::IconImage& image = *icon->Image();
    const QPoint origin = form->GroupBox2->pos() + form->bangsat->pos();
    const QRgb inside = shown.pixel(form->GroupBox2->pos() + QPoint(10, 30));
    EXPECT_EQ(QColor(inside), QColor("#ECECEC")) << "Fusion's group box: the window colour, tinted";
    EXPECT_NE(QColor(inside), form->palette().color(QPalette::Window));
    int transparent = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const size_t i = size_t(y) * size_t(image.width) + size_t(x);
            if (image.mask[i] != 1 || image.colour[i] != platform::clBlack) continue;
            ++transparent;
            ASSERT_EQ(shown.pixel(origin + QPoint(x, y)), inside) << x << "," << y;
        }
    EXPECT_GT(transparent, 100) << "icon 0 has a transparent surround";
}

// The focused control shows the focus mark from the start (Reset) and when the keyboard takes
// it elsewhere (the scroll bar too).
TEST(Looks, TheFocusMarkIsShownFromTheStartAndOnTheScrollBar) {
    ShownForm form;
    ASSERT_EQ(QApplication::focusWidget(), form->Button4);
    const QImage start = form.pixels();
    const QPoint reset = form->Button4->pos() + QPoint(0, 12), load = form->Button3->pos() + QPoint(0, 12);
    const QPoint bar = form->Scroll->pos() + QPoint(100, 1);
    EXPECT_GE(blueCast(start.pixel(reset)), 40) << "Reset's frame in the focus colour";
    EXPECT_LE(std::abs(blueCast(start.pixel(load))), 4) << "Load's frame is plain";
    EXPECT_LE(std::abs(blueCast(start.pixel(bar))), 4);
    for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form->Scroll) << "Reset, Load, Save, the index box, the scroll bar";
    const QImage onBar = form.pixels();
    EXPECT_GE(blueCast(onBar.pixel(bar)), 24) << "the scroll bar's focus mark";
    EXPECT_LE(std::abs(blueCast(onBar.pixel(reset))), 4) << "Reset lost it";
}

// With the real, modal error box: one click on the bar's right arrow while the preview fails
// shows one box, however long the user takes to close it, and moves one step.
TEST(XServer, OneClickOnAnArrowShowsOneRealErrorBox) {
    ShownForm form;
    form->Scroll->SetPosition(10);
    QStyleOptionSlider option;
    option.initFrom(form->Scroll);
    option.subControls = QStyle::SC_All;
    option.orientation = Qt::Horizontal;
    option.state |= QStyle::State_Horizontal;
    option.minimum = form->Scroll->minimum();
    option.maximum = form->Scroll->maximum();
    option.sliderPosition = option.sliderValue = form->Scroll->value();
    option.singleStep = form->Scroll->singleStep();
    option.pageStep = form->Scroll->pageStep();
    const QPoint arrow = form->Scroll->style()
                             ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, form->Scroll)
                             .center();
    const std::string tmpIco = Unit1::TempDir + "tmp.ico";
    chmod(tmpIco.c_str(), 0444);
    // The user reads each box for most of a second, then presses OK.
    std::set<QWidget*> seen;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && seen.insert(box).second)
                QTimer::singleShot(800, box, [box] { box->accept(); });
    });
    watcher.start(20);
    QTest::mousePress(form->Scroll, Qt::LeftButton, Qt::NoModifier, arrow);
    QTest::qWait(200);
    QTest::mouseRelease(form->Scroll, Qt::LeftButton, Qt::NoModifier, arrow);
    QTest::qWait(900);  // a repeat still running would have opened another box by now
    watcher.stop();
    chmod(tmpIco.c_str(), 0644);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(form->Scroll->Position(), 11);
}
