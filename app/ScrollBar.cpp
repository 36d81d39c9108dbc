#include "app/ScrollBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>
#include <algorithm>
#include <optional>

#include "app/Application.h"
#include "platform/system/Exceptions.h"

TScrollBar::TScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    syncView();
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this](int action) { TApplication::Guard([&] { onAction(action); }); });
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        TApplication::Guard([&] {
            if (!cancelled_) UserScroll(Request::Track, sliderPosition());
            UserScroll(Request::EndScroll);
        });
    });
    // Qt moves the bar by setting its value directly in some places (the context menu's "Scroll
    // here"); our own updates are silent, so whatever arrives here is such a request.
    connect(this, &QAbstractSlider::valueChanged, this, [this](int value) { onValueChanged(value); });
}

void TScrollBar::SetParams(int32_t position, int32_t min, int32_t max) {
    if (max < min || max < PageSize()) throw platform::EInvalidOperation(platform::messages::ScrollBarRange);
    position = std::clamp(position, min, max);
    if (min != min_ || max != max_) {
        min_ = min;
        max_ = max;
        syncView();
    }
    if (position != position_) {
        position_ = position;
        setEnabled(true);
        syncView();
        if (OnChange) OnChange(this);
    }
}

void TScrollBar::SetSmallChange(int value) {
    smallChange_ = value;
    syncView();
}

void TScrollBar::SetLargeChange(int16_t value) {
    largeChange_ = value;
    syncView();
}

void TScrollBar::UserScroll(Request request, int32_t thumbPosition) {
    int64_t next = position_;
    switch (request) {
        case Request::LineLeft: next -= smallChange_; break;
        case Request::LineRight: next += smallChange_; break;
        case Request::PageLeft: next -= largeChange_; break;
        case Request::PageRight: next += largeChange_; break;
        case Request::Start: next = min_; break;
        case Request::End: next = max_; break;
        case Request::Track: next = thumbPosition; break;
        case Request::EndScroll: syncView(); return;
    }
    SetPosition(int32_t(std::clamp<int64_t>(next, min_, max_)));
    syncView();
}

void TScrollBar::CancelMode() {
    // The repeat timer of a held arrow or trough would otherwise go on stepping while the box
    // is open, one error box per step.
    setRepeatAction(SliderNoAction);
    if (pressHeld_ || isSliderDown()) {
        cancelled_ = true;
        releasePress();
    }
    syncView();
}

// Ends Qt's handling of the press as a release would: its pressed part, its repeat, its drag.
void TScrollBar::releasePress() {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-1, -1), QPointF(-1, -1), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QScrollBar::mouseReleaseEvent(&release);
    if (isSliderDown()) setSliderDown(false);
    pressHeld_ = false;
}

void TScrollBar::onValueChanged(int value) {
    if (value == position_) return;
    TApplication::Guard([&] {
        UserScroll(Request::Track, value);
        UserScroll(Request::EndScroll);
    });
}

// Qt has already moved its own slider position for the action; the decision is ours, and the
// view is put back to our position afterwards.
void TScrollBar::onAction(int action) {
    switch (action) {
        case SliderSingleStepSub: UserScroll(Request::LineLeft); break;
        case SliderSingleStepAdd: UserScroll(Request::LineRight); break;
        case SliderPageStepSub: UserScroll(Request::PageLeft); break;
        case SliderPageStepAdd: UserScroll(Request::PageRight); break;
        case SliderToMinimum: UserScroll(Request::Start); break;
        case SliderToMaximum: UserScroll(Request::End); break;
        case SliderMove:
            if (!cancelled_) UserScroll(Request::Track, sliderPosition());
            break;
        default: break;
    }
    syncView();
}

void TScrollBar::syncView() {
    const QSignalBlocker block(this);
    setRange(min_, max_);
    setSingleStep(smallChange_);
    setPageStep(std::max<int>(largeChange_, 0));
    setValue(position_);
    if (!isSliderDown()) setSliderPosition(position_);
}

void TScrollBar::keyPressEvent(QKeyEvent* event) {
    std::optional<Request> request;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: request = Request::LineLeft; break;
        case Qt::Key_Right:
        case Qt::Key_Down: request = Request::LineRight; break;
        case Qt::Key_PageUp: request = Request::PageLeft; break;
        case Qt::Key_PageDown: request = Request::PageRight; break;
        case Qt::Key_Home: request = Request::Start; break;
        case Qt::Key_End: request = Request::End; break;
        default: break;
    }
    if (!request) {
        QScrollBar::keyPressEvent(event);
        return;
    }
    event->accept();
    TApplication::Guard([&] {
        UserScroll(*request);
        UserScroll(Request::EndScroll);
    });
}

void TScrollBar::mousePressEvent(QMouseEvent* event) {
    cancelled_ = false;
    pressHeld_ = true;
    QScrollBar::mousePressEvent(event);
    // A step of the press itself may have failed and been cancelled; Qt may have gone on to
    // take the thumb after that (a trough click that jumps there), so the press ends again.
    if (cancelled_) releasePress();
}

void TScrollBar::mouseMoveEvent(QMouseEvent* event) {
    if (cancelled_) return;
    QScrollBar::mouseMoveEvent(event);
}

void TScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    pressHeld_ = false;
    if (cancelled_) {
        cancelled_ = false;
        syncView();
        return;
    }
    QScrollBar::mouseReleaseEvent(event);
}

void TScrollBar::wheelEvent(QWheelEvent* event) {
    event->accept();
    const QPoint angle = event->angleDelta();
    int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (event->inverted()) delta = -delta;
    if (delta == 0) return;
    if ((delta > 0) != (wheelRemainder_ > 0)) wheelRemainder_ = 0;
    wheelRemainder_ += delta;
    TApplication::Guard([&] {
        // Forwards (away from the user) steps to the left, as Qt's own bars do.
        while (wheelRemainder_ >= 120) {
            wheelRemainder_ -= 120;
            UserScroll(Request::LineLeft);
        }
        while (wheelRemainder_ <= -120) {
            wheelRemainder_ += 120;
            UserScroll(Request::LineRight);
        }
        UserScroll(Request::EndScroll);
    });
}

void TScrollBar::paintEvent(QPaintEvent* event) {
    QScrollBar::paintEvent(event);
    // The focus mark, as the style draws it for the other controls; shown once the window shows
    // keyboard focus (the main window does from the start).
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
    QPainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    focus.rect = rect().adjusted(1, 1, -1, -1);
    focus.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}
