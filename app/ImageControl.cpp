#include "app/ImageControl.h"

#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAutoFillBackground(false);
}

QImage toQImage(const platform::TBitmap& bitmap) {
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            const platform::TColor c = bitmap.Pixel(x, y);
            row[x] = qRgb(platform::redOf(c), platform::greenOf(c), platform::blueOf(c));
        }
    }
    return image;
}

QImage TImage::Rendered(QColor background) const {
    const platform::TGraphic* graphic = picture_.Graphic();
    if (!graphic || graphic->Empty()) return {};
    if (auto* bitmap = dynamic_cast<const platform::TBitmap*>(graphic)) return toQImage(*bitmap);
    // An icon: the background ANDed with the mask, then XORed with the colour.
    platform::TBitmap canvas(
        graphic->Width(), graphic->Height(),
        platform::makeColor(uint8_t(background.red()), uint8_t(background.green()), uint8_t(background.blue())));
    graphic->DrawOn(canvas, 0, 0);
    return toQImage(canvas);
}

QColor TImage::BackdropColor() const { return Backdrop ? Backdrop() : palette().color(backgroundRole()); }

void TImage::paintEvent(QPaintEvent*) {
    const QImage image = Rendered(BackdropColor());
    if (image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
}
