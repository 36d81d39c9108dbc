#pragma once
// The graphic objects: colours, bitmaps, icons and the picture that holds one of them.
// Images are 8 bits per channel; a colour is 0x00BBGGRR with red in the low byte.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using TColor = uint32_t;
inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;

inline constexpr uint8_t redOf(TColor c) { return uint8_t(c); }
inline constexpr uint8_t greenOf(TColor c) { return uint8_t(c >> 8); }
inline constexpr uint8_t blueOf(TColor c) { return uint8_t(c >> 16); }
inline constexpr TColor makeColor(uint8_t r, uint8_t g, uint8_t b) {
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

class TBitmap;

// Base of every graphic a picture can hold.
class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    bool Empty() const { return Width() <= 0 || Height() <= 0; }
    // Draws the graphic with its top-left corner at (x, y), clipped to the target.
    virtual void DrawOn(TBitmap& target, int x, int y) const = 0;
    virtual std::unique_ptr<TGraphic> Clone() const = 0;
};

// A bitmap: width x height pixels of 0x00BBGGRR, top row first. A new bitmap is white.
class TBitmap final : public TGraphic {
public:
    TBitmap() = default;
    TBitmap(int width, int height, TColor fill = clWhite);

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Resizing keeps the pixels that stay inside and makes the new ones white.
    void SetSize(int width, int height);

    TColor Pixel(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
    void SetPixel(int x, int y, TColor c) { pixels_[size_t(y) * size_t(width_) + size_t(x)] = c; }
    const std::vector<TColor>& Pixels() const { return pixels_; }
    std::vector<TColor>& Pixels() { return pixels_; }

    // Fills [left, right) x [top, bottom), clipped to the bitmap.
    void FillRect(int left, int top, int right, int bottom, TColor c);

    // Drawn with Transparent set, pixels of TransparentColor leave the target unchanged.
    bool Transparent = false;
    TColor TransparentColor = clBlack;

    void DrawOn(TBitmap& target, int x, int y) const override;
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TBitmap>(*this); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<TColor> pixels_;
};

// One immutable icon image: a colour plane, a mask plane (1 = transparent, one byte per pixel
// holding 0 or 1) and, where the source had one, an alpha plane (0 = transparent, 255 = opaque).
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<TColor> colour;  // width * height, top row first
    std::vector<uint8_t> mask;   // width * height, 1 = transparent
    std::vector<uint8_t> alpha;  // empty, or width * height

    bool hasAlpha() const { return !alpha.empty(); }
};

// An icon object: shares one immutable image; a copy shares the same image. An icon without an
// image is the empty icon.
class TIcon final : public TGraphic {
public:
    TIcon() = default;
    explicit TIcon(std::shared_ptr<const IconImage> image) : image_(std::move(image)) {}
    explicit TIcon(IconImage image) : image_(std::make_shared<const IconImage>(std::move(image))) {}

    int Width() const override { return image_ ? image_->width : 0; }
    int Height() const override { return image_ ? image_->height : 0; }
    bool HandleAllocated() const { return image_ != nullptr; }
    const std::shared_ptr<const IconImage>& Image() const { return image_; }

    // Draws the icon: with alpha, blended over the target by its alpha (the mask is not
    // applied); without, each target pixel is ANDed with the mask and XORed with the colour.
    void DrawOn(TBitmap& target, int x, int y) const override;
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TIcon>(*this); }

private:
    std::shared_ptr<const IconImage> image_;
};

// A picture: holds at most one graphic, its own copy of what it is given.
class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture& other) : graphic_(other.graphic_ ? other.graphic_->Clone() : nullptr) {}
    TPicture& operator=(const TPicture& other) {
        if (this != &other) graphic_ = other.graphic_ ? other.graphic_->Clone() : nullptr;
        return *this;
    }

    const TGraphic* Graphic() const { return graphic_.get(); }
    bool Empty() const { return graphic_ == nullptr || graphic_->Empty(); }

    // The picture as a bitmap: a picture that holds nothing, or a graphic of another kind, has
    // it replaced by a new empty (0 x 0) bitmap.
    TBitmap& Bitmap();
    // The picture as an icon, replacing anything else by the empty icon.
    TIcon& Icon();
    // Stores its own copy of the icon (sharing the image) and drops what it held before.
    void SetIcon(const TIcon& icon);
    void SetBitmap(const TBitmap& bitmap);

private:
    std::unique_ptr<TGraphic> graphic_;
};

// The standard icon size (32 x 32 unless a test sets another).
struct IconMetrics {
    static int cx();
    static int cy();
    static void set(int cx, int cy);
    static void reset() { set(32, 32); }
};

}  // namespace platform
