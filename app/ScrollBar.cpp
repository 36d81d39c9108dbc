#include "app/ScrollBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <algorithm>
#include <optional>

#include "app/Application.h"
#include "platform/system/Exceptions.h"

TScrollBar::TScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    syncView();
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        TApplication::Guard([&] { onAction(action); });
    });
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        TApplication::Guard([&] {
            if (!dragCancelled_) UserScroll(Request::Track, sliderPosition());
            UserScroll(Request::EndScroll);
        });
    });
}

void TScrollBar::SetParams(int32_t position, int32_t min, int32_t max) {
    if (max < min || max < PageSize())
        throw platform::EInvalidOperation(platform::messages::ScrollBarRange);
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

void TScrollBar::UserScroll(Request request, int32_t thumbPosition) {
    int64_t next = position_;
    switch (request) {
        case Request::LineLeft: next -= SmallChange; break;
        case Request::LineRight: next += SmallChange; break;
        case Request::PageLeft: next -= LargeChange; break;
        case Request::PageRight: next += LargeChange; break;
        case Request::Start: next = min_; break;
        case Request::End: next = max_; break;
        case Request::Track: next = thumbPosition; break;
        case Request::EndScroll: syncView(); return;
    }
    SetPosition(int32_t(std::clamp<int64_t>(next, min_, max_)));
    syncView();
}

void TScrollBar::CancelMode() {
    if (isSliderDown()) {
        dragCancelled_ = true;
        setSliderDown(false);
    }
    syncView();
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
            if (!dragCancelled_) UserScroll(Request::Track, sliderPosition());
            break;
        default: break;
    }
    syncView();
}

void TScrollBar::syncView() {
    const QSignalBlocker block(this);
    setRange(min_, max_);
    setSingleStep(SmallChange);
    setPageStep(std::max<int>(LargeChange, 0));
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
    dragCancelled_ = false;
    QScrollBar::mousePressEvent(event);
}

void TScrollBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragCancelled_) return;
    QScrollBar::mouseMoveEvent(event);
}

void TScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (dragCancelled_) {
        dragCancelled_ = false;
        syncView();
        return;
    }
    QScrollBar::mouseReleaseEvent(event);
}
