#pragma once
// The image control: draws its picture at natural size from the top-left corner, neither
// stretched nor centred; an icon is drawn through its mask onto the colour behind the control.
#include <QImage>
#include <QWidget>
#include <functional>

#include "platform/graphics/Graphics.h"

class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent = nullptr);

    platform::TPicture& Picture() { return picture_; }
    const platform::TPicture& Picture() const { return picture_; }

    // What the control shows, composed over the given background colour (tests read it).
    QImage Rendered(QColor background) const;
    // The colour behind the control, which the transparent pixels of an icon show: the
    // inside of the group box that holds it (its tint included) when the owner says so, else
    // the control's own background colour.
    std::function<QColor()> Backdrop;
    QColor BackdropColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    platform::TPicture picture_;
};

// Converts a bitmap to a QImage (and back) pixel for pixel.
QImage toQImage(const platform::TBitmap& bitmap);
