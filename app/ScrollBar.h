#pragma once
// The scroll bar: keeps Min, Max, Position, SmallChange and LargeChange itself and applies
// every change through one setter. Qt's scroll bar underneath only draws the state and reports
// what the user asks for.
#include <QScrollBar>
#include <cstdint>
#include <functional>

#include "app/Application.h"

class TScrollBar : public QScrollBar, public TModalControl {
    Q_OBJECT
public:
    explicit TScrollBar(QWidget* parent = nullptr);

    int32_t Min() const { return min_; }
    int32_t Max() const { return max_; }
    int32_t Position() const { return position_; }
    int32_t PageSize() const { return 0; }
    int SmallChange() const { return smallChange_; }
    int16_t LargeChange() const { return largeChange_; }
    // Qt draws the thumb's length from the page step, so a new LargeChange is drawn at once, as
    // a new range is: a load that sets both shows the new file's thumb before any click.
    void SetSmallChange(int value);
    void SetLargeChange(int16_t value);

    void SetPosition(int32_t value) { SetParams(value, min_, max_); }
    void SetMax(int32_t value) { SetParams(position_, min_, value); }
    void SetMin(int32_t value) { SetParams(position_, value, max_); }

    // Raises EInvalidOperation "Scrollbar property out of range" when max < min or max <
    // PageSize; clamps the position; fires OnChange, synchronously, only when the position
    // really changes. The handler may set the position or the range again (nesting).
    void SetParams(int32_t position, int32_t min, int32_t max);

    std::function<void(QObject* sender)> OnChange;

    // The user's scroll requests, each turned into a new position and set through SetParams.
    enum class Request { LineLeft, LineRight, PageLeft, PageRight, Start, End, Track, EndScroll };
    void UserScroll(Request request, int32_t thumbPosition = 0);

    // Ends whatever holds the mouse: a drag of the thumb, or an arrow or the trough held down
    // and repeating its step (the application does this before showing an error, whose box
    // receives the button's release). Until the button is pressed again the bar moves no more.
    void CancelMode() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // One notch (120 eighths of a degree) is one step of SmallChange; finer wheels add up.
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onAction(int action);
    void onValueChanged(int value);
    void releasePress();
    void syncView();

    int32_t min_ = 0;
    int32_t max_ = 100;
    int32_t position_ = 0;
    int smallChange_ = 1;
    int16_t largeChange_ = 5;
    bool cancelled_ = false;  // the press under way was cancelled; its moves and release do nothing
    bool pressHeld_ = false;  // a mouse button went down on the bar and has not come up
    int wheelRemainder_ = 0;
};
