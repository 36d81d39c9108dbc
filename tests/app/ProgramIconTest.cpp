// The program's own icon as the window carries it: the drawing rendered at every theme size, and
// the 32 x 32 icon file with 256 colours that the program's own writer made of it.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstring>

#include "app/ProgramIcon.h"
#include "platform/formats/IconLoading.h"
#include "platform/graphics/Graphics.h"

namespace {

QImage resourceImage(const QString& path) {
    QImage image(path);
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(ProgramIcon, ComesAtEveryThemeSizeWithClearCornersAndAnOpaqueMiddle) {
    const QIcon icon = app::program_icon::Icon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> available = icon.availableSizes();
    for (int size : app::program_icon::Sizes()) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(available.contains(QSize(size, size)));
        const QImage image = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(size, size));
        // The drawing keeps off the corners (the window and the tile are inset) and fills the
        // middle: a blank, a stretched square or a wrong picture fails here.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(0, size - 1)), 0);
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
        // The window's title bar is blue, the tile's top-left pixel red.
        const QRgb bar = image.pixel(size * 80 / 256, size * 44 / 256);
        EXPECT_GT(qBlue(bar), 150);
        EXPECT_LT(qRed(bar), 100);
        const QRgb tile = image.pixel(size * 136 / 256, size * 132 / 256);
        EXPECT_GT(qRed(tile), 150);
        EXPECT_LT(qGreen(tile), 100);
    }
}

TEST(ProgramIcon, TheIconFileIsThe32PixelDrawingOverWhiteKeyedOnWhite) {
    QFile ico(QStringLiteral(":/icons/quarvel.ico"));
    ASSERT_TRUE(ico.open(QIODevice::ReadOnly));
    const QByteArray bytes = ico.readAll();
    // One image of 32 x 32 with 8 bits per pixel, as the program saves icons.
    ASSERT_GE(bytes.size(), 6 + 16 + 40);
    EXPECT_EQ(uint8_t(bytes[4]), 1);
    EXPECT_EQ(uint8_t(bytes[6]), 32);
    EXPECT_EQ(uint8_t(bytes[7]), 32);
    EXPECT_EQ(uint8_t(bytes[6 + 16 + 14]), 8);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("quarvel.ico"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    platform::TIcon icon;
    platform::LoadIconFromFile(icon, QFile::encodeName(path).toStdString());
    ASSERT_TRUE(icon.Image());
    const platform::IconImage& image = *icon.Image();
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);

    const QImage drawing = resourceImage(QStringLiteral(":/icons/quarvel-32.png"));
    ASSERT_EQ(drawing.size(), QSize(32, 32));
    int transparent = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const QRgb p = drawing.pixel(x, y);
            const unsigned a = unsigned(qAlpha(p));
            auto over = [a](unsigned c) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); };
            const platform::TColor expected =
                platform::makeColor(over(unsigned(qRed(p))), over(unsigned(qGreen(p))), over(unsigned(qBlue(p))));
            const size_t i = size_t(y) * 32 + size_t(x);
            if (expected == platform::clWhite) {
                EXPECT_EQ(image.mask[i], 1);
                ++transparent;
            } else {
                EXPECT_EQ(image.mask[i], 0);
                EXPECT_EQ(image.colour[i], expected);
            }
        }
    // The clear margin around the drawing is the transparent part, and no more than that.
    EXPECT_GT(transparent, 32 * 4);
    EXPECT_LT(transparent, 32 * 32 / 2);
}
