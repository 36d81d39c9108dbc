// Every way Qt's scroll bar can be moved, driven as a user drives it: mouse presses on its parts,
// its context menu, the wheel. Each goes through the position setter, and a failing preview ends
// a held press after one error box.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "AppTestSupport.h"
#include "app/Application.h"

namespace {

std::string tmpIco() { return Unit1::TempDir + "tmp.ico"; }

QStyleOptionSlider sliderOption(const QScrollBar& bar) {
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    if (bar.orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    return option;
}

// The middle of one part of the bar as the style lays it out.
QPoint centreOf(const QScrollBar& bar, QStyle::SubControl part) {
    const QStyleOptionSlider option = sliderOption(bar);
    const QRect r = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, part, &bar);
    EXPECT_FALSE(r.isEmpty()) << "part " << int(part);
    return r.center();
}

// A shown form on the stock library at the given position.
struct ShownForm : StartedForm {
    explicit ShownForm(int position) {
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->Scroll->SetPosition(position);
    }
};

// Previews fail while this lives: tmp.ico is read-only.
struct FailingPreviews {
    FailingPreviews() { chmod(tmpIco().c_str(), 0444); }
    ~FailingPreviews() { chmod(tmpIco().c_str(), 0644); }
};

// The error box as a modal box behaves: while the first one is open, events go on being
// delivered (timers fire), and the button's release does not reach the bar.
struct ModalBoxes {
    int shown = 0;
    explicit ModalBoxes(int openMilliseconds) {
        TApplication::SetInterceptor(
            [this, openMilliseconds](const std::string& title, const std::string& text, const QMessageBox& box) {
                recordMessage(title, text, box);
                if (++shown == 1) QTest::qWait(openMilliseconds);
            });
    }
    ~ModalBoxes() { TApplication::SetInterceptor(recordMessage); }
};

struct PressCase {
    const char* name;
    QStyle::SubControl part;
    int step;  // in SmallChange (1) or LargeChange (2 on the stock library) units, signed
};

inline void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class OneClickOneBox : public testing::TestWithParam<PressCase> {};

TEST_P(OneClickOneBox, AHeldPartStopsRepeatingAtTheErrorBoxAndMovesOneStep) {
    const PressCase c = GetParam();
    ShownForm form(10);
    ASSERT_EQ(form->Scroll->LargeChange(), 2) << "66 icons: a page of 65 div 25";
    const QPoint at = centreOf(*form->Scroll, c.part);
    gShownMessages.clear();
    {
        FailingPreviews failing;
        ModalBoxes boxes(900);  // longer than the repeat's first delay (500 ms) and several repeats
        QTest::mousePress(form->Scroll, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(300);  // the button is still down when the box closes
        QTest::mouseRelease(form->Scroll, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(100);
    }
    ASSERT_EQ(gShownMessages.size(), 1u) << "one click, one box";
    EXPECT_EQ(gShownMessages[0].text, "Cannot create file " + tmpIco() + ".");
    EXPECT_EQ(form->Scroll->Position(), 10 + c.step);
    EXPECT_FALSE(form->Scroll->isSliderDown());
    // The bar is usable again: the next click steps once, with no box.
    QTest::mouseClick(form->Scroll, Qt::LeftButton, Qt::NoModifier, centreOf(*form->Scroll, c.part));
    EXPECT_EQ(gShownMessages.size(), 1u);
    EXPECT_EQ(form->Scroll->Position(), 10 + 2 * c.step);
    EXPECT_EQ(form->txtIndex->text(), QString::number(10 + 2 * c.step));
}

INSTANTIATE_TEST_SUITE_P(Parts, OneClickOneBox,
                         testing::Values(PressCase{"RightArrow", QStyle::SC_ScrollBarAddLine, 1},
                                         PressCase{"LeftArrow", QStyle::SC_ScrollBarSubLine, -1},
                                         PressCase{"TroughRightOfTheThumb", QStyle::SC_ScrollBarAddPage, 2},
                                         PressCase{"TroughLeftOfTheThumb", QStyle::SC_ScrollBarSubPage, -2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OneClickOneBox, ADraggedThumbStopsAtTheFirstFailedStep) {
    ShownForm form(10);
    const QPoint thumb = centreOf(*form->Scroll, QStyle::SC_ScrollBarSlider);
    gShownMessages.clear();
    int moved = 0;
    {
        FailingPreviews failing;
        ModalBoxes boxes(200);
        QTest::mousePress(form->Scroll, Qt::LeftButton, Qt::NoModifier, thumb);
        for (int dx = 4; dx <= 40; dx += 4) QTest::mouseMove(form->Scroll, thumb + QPoint(dx, 0));
        moved = form->Scroll->Position();
        QTest::mouseRelease(form->Scroll, Qt::LeftButton, Qt::NoModifier, thumb + QPoint(40, 0));
    }
    ASSERT_EQ(gShownMessages.size(), 1u);
    EXPECT_GT(moved, 10) << "the first movement set the position";
    EXPECT_EQ(form->Scroll->Position(), moved) << "nothing moves after the box";
    EXPECT_FALSE(form->Scroll->isSliderDown());
}

// The context menu of Qt's scroll bar, each entry picked as a user picks it.
struct MenuCase {
    const char* entry;
    int expected;  // -1: wherever the click in the trough points
};

inline void PrintTo(const MenuCase& c, std::ostream* os) { *os << '"' << c.entry << '"'; }

class ContextMenu : public testing::TestWithParam<MenuCase> {};

TEST_P(ContextMenu, EveryEntryGoesThroughTheSetter) {
    const MenuCase c = GetParam();
    ShownForm form(10);
    const int max = form->Scroll->Max();
    const QPoint at(form->Scroll->width() - 30, form->Scroll->height() / 2);  // in the trough, right of the thumb
    bool picked = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromUtf8(c.entry)) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                picked = true;
                return;
            }
        menu->close();
    });
    const int runs = form->PreviewRuns;
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, form->Scroll->mapToGlobal(at));
    QApplication::sendEvent(form->Scroll, &event);
    ASSERT_TRUE(picked) << "the menu has the entry";
    const int position = form->Scroll->Position();
    if (c.expected >= 0)
        EXPECT_EQ(position, c.expected);
    else
        EXPECT_GT(position, 10 + 2) << "further right than a page";
    EXPECT_EQ(form->PreviewRuns - runs, 1) << "the change event ran once";
    EXPECT_EQ(form->txtIndex->text(), QString::number(position));
    EXPECT_EQ(form->Scroll->value(), position);
    EXPECT_LE(position, max);
    // The next wheel notch starts from there.
    QWheelEvent wheel(QPointF(at), QPointF(form->Scroll->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->Scroll, &wheel);
    EXPECT_EQ(form->Scroll->Position(), std::min(position + 1, max));
}

INSTANTIATE_TEST_SUITE_P(Entries, ContextMenu,
                         testing::Values(MenuCase{"Scroll here", -1}, MenuCase{"Left edge", 0},
                                         MenuCase{"Right edge", 65}, MenuCase{"Page left", 8},
                                         MenuCase{"Page right", 12}, MenuCase{"Scroll left", 9},
                                         MenuCase{"Scroll right", 11}));

struct WheelCase {
    const char* name;
    std::vector<QPoint> deltas;
    bool inverted;
    int expected;
};

inline void PrintTo(const WheelCase& c, std::ostream* os) { *os << c.name; }

class Wheel : public testing::TestWithParam<WheelCase> {};

TEST_P(Wheel, OneNotchIsOneSmallChange) {
    const WheelCase c = GetParam();
    ShownForm form(10);
    const int runs = form->PreviewRuns;
    const QPoint at = centreOf(*form->Scroll, QStyle::SC_ScrollBarSlider);
    for (const QPoint delta : c.deltas) {
        QWheelEvent wheel(QPointF(at), QPointF(form->Scroll->mapToGlobal(at)), QPoint(), delta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, c.inverted);
        QApplication::sendEvent(form->Scroll, &wheel);
    }
    EXPECT_EQ(form->Scroll->Position(), c.expected);
    EXPECT_EQ(form->PreviewRuns - runs, std::abs(c.expected - 10)) << "one preview per step";
    EXPECT_EQ(form->txtIndex->text(), QString::number(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Notches, Wheel,
    testing::Values(WheelCase{"OneNotchTowardsTheUser", {QPoint(0, -120)}, false, 11},
                    WheelCase{"OneNotchAway", {QPoint(0, 120)}, false, 9},
                    WheelCase{"ThreeNotches", {QPoint(0, -120), QPoint(0, -120), QPoint(0, -120)}, false, 13},
                    WheelCase{"TwoHalfNotchesMakeOne", {QPoint(0, -60), QPoint(0, -60)}, false, 11},
                    WheelCase{"AHalfNotchBackCancelsNothingAhead", {QPoint(0, -60), QPoint(0, 60)}, false, 10},
                    WheelCase{"ADoubleNotchEventIsTwoSteps", {QPoint(0, -240)}, false, 12},
                    WheelCase{"InvertedNotch", {QPoint(0, -120)}, true, 9},
                    WheelCase{"TiltedWheel", {QPoint(-120, 0)}, false, 11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Wheel, TheSmallChangeIsTheStep) {
    TScrollBar bar;
    bar.SetMax(50);
    bar.SetPosition(20);
    bar.SetSmallChange(4);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bar, &wheel);
    EXPECT_EQ(bar.Position(), 24);
}

// The thumb as the user sees it: the style's rectangle for the bar as Qt draws it.
QRect thumbOf(const QScrollBar& bar) {
    const QStyleOptionSlider option = sliderOption(bar);
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
}

// The thumb a plain Qt scroll bar of the same size shows for a range 0..max, a page step and a
// position.
QRect expectedThumb(const QScrollBar& like, int max, int page, int position) {
    QScrollBar plain(Qt::Horizontal);
    plain.resize(like.size());
    plain.setRange(0, max);
    plain.setPageStep(page);
    plain.setValue(position);
    return thumbOf(plain);
}

struct LoadCase {
    const char* name;
    const char* before;  // the file on show first ("" the stock library)
    const char* after;   // the file loaded next; one that does not exist holds no icons
    int max;
    int page;
};

inline void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class DrawnBar : public testing::TestWithParam<LoadCase> {};

// Qt draws the thumb from the range and the page step: right after a load both are the new
// file's, before anything is clicked.
TEST_P(DrawnBar, ShowsTheLoadedFilesRangeAndPageAtOnce) {
    const LoadCase c = GetParam();
    ShownForm form(0);
    TScrollBar& bar = *form->Scroll;
    if (*c.before) form->LoadFile(appFixture(c.before));
    const int beforeMax = bar.Max(), beforePage = bar.Max() / 25;
    EXPECT_EQ(bar.maximum(), beforeMax);
    EXPECT_EQ(bar.pageStep(), beforePage) << "the first file's page";
    EXPECT_EQ(thumbOf(bar), expectedThumb(bar, beforeMax, beforePage, 0));

    form->LoadFile(appFixture(c.after));
    ASSERT_EQ(bar.Max(), c.max);
    EXPECT_EQ(bar.maximum(), c.max);
    EXPECT_EQ(bar.pageStep(), c.page);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(thumbOf(bar), expectedThumb(bar, c.max, c.page, 0));
    EXPECT_TRUE(gShownMessages.empty());
}

INSTANTIATE_TEST_SUITE_P(Loads, DrawnBar,
                         testing::Values(LoadCase{"StockToThree", "", "groups3.dll", 2, 0},
                                         LoadCase{"StockToTwentySix", "", "groups26.dll", 25, 1},
                                         LoadCase{"StockToNoIcons", "", "missing.dll", 0, 0},
                                         LoadCase{"ThreeHundredOneToFiftyOne", "groups301.dll", "groups51.dll", 50, 2},
                                         LoadCase{"FiftyOneToTwentyFive", "groups51.dll", "groups25.dll", 24, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScrollBarUser, AValueQtSetsDirectlyGoesThroughTheSetter) {
    TScrollBar bar;
    bar.SetMax(50);
    std::vector<int> seen;
    bar.OnChange = [&](QObject*) { seen.push_back(bar.Position()); };
    bar.setValue(17);
    EXPECT_EQ(bar.Position(), 17);
    bar.setValue(17);
    EXPECT_EQ(seen, std::vector<int>{17}) << "fires once, on the real change";
}

}  // namespace
