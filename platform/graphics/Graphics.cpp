#include "platform/graphics/Graphics.h"

#include <algorithm>

namespace platform {

TBitmap::TBitmap(int width, int height, TColor fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(size_t(width_) * size_t(height_), fill) {}

void TBitmap::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    std::vector<TColor> next(size_t(width) * size_t(height), clWhite);
    const int w = std::min(width, width_), h = std::min(height, height_);
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels_.begin() + ptrdiff_t(y) * width_, w, next.begin() + ptrdiff_t(y) * width);
    pixels_ = std::move(next);
    width_ = width;
    height_ = height;
}

void TBitmap::FillRect(int left, int top, int right, int bottom, TColor c) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    // A rectangle wholly outside the bitmap, or one given right to left, clips to nothing.
    if (left >= right || top >= bottom) return;
    for (int y = top; y < bottom; ++y)
        std::fill(pixels_.begin() + ptrdiff_t(y) * width_ + left, pixels_.begin() + ptrdiff_t(y) * width_ + right, c);
}

namespace {
// The part of a w x h source at (x, y) that falls inside the target.
struct Clip {
    int sx0, sy0, sx1, sy1;
};
Clip clipTo(const TBitmap& target, int x, int y, int w, int h) {
    Clip c{std::max(0, -x), std::max(0, -y), std::min(w, target.Width() - x), std::min(h, target.Height() - y)};
    return c;
}
}  // namespace

void TBitmap::DrawOn(TBitmap& target, int x, int y) const {
    const Clip c = clipTo(target, x, y, width_, height_);
    if (c.sx0 >= c.sx1) return;
    for (int sy = c.sy0; sy < c.sy1; ++sy) {
        const TColor* from = pixels_.data() + size_t(sy) * size_t(width_);
        TColor* to = target.pixels_.data() + size_t(y + sy) * size_t(target.width_);
        if (!Transparent) {
            std::copy(from + c.sx0, from + c.sx1, to + (x + c.sx0));
            continue;
        }
        for (int sx = c.sx0; sx < c.sx1; ++sx)
            if (from[sx] != TransparentColor) to[x + sx] = from[sx];
    }
}

void TIcon::DrawOn(TBitmap& target, int x, int y) const {
    if (!image_) return;
    const IconImage& im = *image_;
    const Clip c = clipTo(target, x, y, im.width, im.height);
    if (c.sx0 >= c.sx1) return;
    const bool alpha = im.hasAlpha();
    for (int sy = c.sy0; sy < c.sy1; ++sy) {
        TColor* to = target.Pixels().data() + size_t(y + sy) * size_t(target.Width());
        for (int sx = c.sx0; sx < c.sx1; ++sx) {
            const size_t i = size_t(sy) * size_t(im.width) + size_t(sx);
            const TColor bg = to[x + sx];
            TColor out;
            if (alpha) {
                const unsigned a = im.alpha[i];
                const TColor fg = im.colour[i];
                // Most of an icon is wholly opaque or wholly clear, where the blend below gives one
                // side exactly: (255 f + 127) / 255 is f, (255 b + 127) / 255 is b.
                if (a == 255) {
                    out = makeColor(redOf(fg), greenOf(fg), blueOf(fg));
                } else if (a == 0) {
                    out = makeColor(redOf(bg), greenOf(bg), blueOf(bg));
                } else {
                    auto blend = [a](unsigned f, unsigned b) { return uint8_t((f * a + b * (255 - a) + 127) / 255); };
                    out = makeColor(blend(redOf(fg), redOf(bg)), blend(greenOf(fg), greenOf(bg)),
                                    blend(blueOf(fg), blueOf(bg)));
                }
            } else {
                out = ((im.mask[i] ? bg : clBlack) ^ im.colour[i]) & 0x00FFFFFF;
            }
            to[x + sx] = out;
        }
    }
}

TBitmap& TPicture::Bitmap() {
    auto* bmp = dynamic_cast<TBitmap*>(graphic_.get());
    if (!bmp) {
        graphic_ = std::make_unique<TBitmap>();
        bmp = static_cast<TBitmap*>(graphic_.get());
    }
    return *bmp;
}

TIcon& TPicture::Icon() {
    auto* icon = dynamic_cast<TIcon*>(graphic_.get());
    if (!icon) {
        graphic_ = std::make_unique<TIcon>();
        icon = static_cast<TIcon*>(graphic_.get());
    }
    return *icon;
}

void TPicture::SetIcon(const TIcon& icon) { graphic_ = std::make_unique<TIcon>(icon); }
void TPicture::SetBitmap(const TBitmap& bitmap) { graphic_ = std::make_unique<TBitmap>(bitmap); }

namespace {
int gIconCx = 32;
int gIconCy = 32;
}  // namespace

int IconMetrics::cx() { return gIconCx; }
int IconMetrics::cy() { return gIconCy; }
void IconMetrics::set(int cx, int cy) {
    gIconCx = cx;
    gIconCy = cy;
}

}  // namespace platform
