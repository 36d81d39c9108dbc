#include "platform/graphics/Scale.h"

#include <cstddef>
#include <cstdint>

namespace platform {

namespace {

// The source pixels one destination pixel covers along one axis, with their overlaps. In units
// of 1/dst of a source pixel, destination pixel i covers [i*src, (i+1)*src) and source pixel s
// covers [s*dst, (s+1)*dst); the weights of one destination pixel add up to src.
struct AxisSpan {
    int first = 0;
    std::vector<uint32_t> weights;
};

std::vector<AxisSpan> axisSpans(int src, int dst) {
    std::vector<AxisSpan> spans(static_cast<size_t>(dst));
    const uint64_t n = uint64_t(src), m = uint64_t(dst);
    for (uint64_t i = 0; i < m; ++i) {
        const uint64_t lo = i * n, hi = (i + 1) * n;
        AxisSpan& span = spans[size_t(i)];
        span.first = int(lo / m);
        for (uint64_t s = lo / m; s * m < hi; ++s) {
            const uint64_t a = s * m > lo ? s * m : lo;
            const uint64_t b = (s + 1) * m < hi ? (s + 1) * m : hi;
            span.weights.push_back(uint32_t(b - a));
        }
    }
    return spans;
}

inline uint8_t roundedQuotient(uint64_t sum, uint64_t total) { return uint8_t((sum + total / 2) / total); }

}  // namespace

IconImage scaleIconImage(const IconImage& source, int width, int height) {
    IconImage out;
    if (width < 1 || height < 1 || source.width < 1 || source.height < 1) return out;
    const size_t sourcePixels = size_t(source.width) * size_t(source.height);
    if (source.colour.size() != sourcePixels || source.mask.size() != sourcePixels) return out;
    const bool alpha = source.hasAlpha() && source.alpha.size() == sourcePixels;

    out.width = width;
    out.height = height;
    const size_t pixels = size_t(width) * size_t(height);
    out.colour.assign(pixels, clBlack);
    out.mask.assign(pixels, 0);
    if (alpha) out.alpha.assign(pixels, 0);

    const std::vector<AxisSpan> xs = axisSpans(source.width, width);
    const std::vector<AxisSpan> ys = axisSpans(source.height, height);
    const uint64_t total = uint64_t(source.width) * uint64_t(source.height);

    for (int dy = 0; dy < height; ++dy) {
        const AxisSpan& ySpan = ys[size_t(dy)];
        for (int dx = 0; dx < width; ++dx) {
            const AxisSpan& xSpan = xs[size_t(dx)];
            const size_t at = size_t(dy) * size_t(width) + size_t(dx);
            // Sums per class: [0] opaque (mask 0), [1] masked; with alpha only [0] is used,
            // weighted by alpha.
            uint64_t weight[2] = {0, 0}, red[2] = {0, 0}, green[2] = {0, 0}, blue[2] = {0, 0};
            for (size_t j = 0; j < ySpan.weights.size(); ++j) {
                const size_t row = size_t(ySpan.first + int(j)) * size_t(source.width);
                for (size_t k = 0; k < xSpan.weights.size(); ++k) {
                    const size_t i = row + size_t(xSpan.first) + k;
                    uint64_t w = uint64_t(ySpan.weights[j]) * xSpan.weights[k];
                    const TColor c = source.colour[i];
                    int cls = 0;
                    if (alpha)
                        w *= source.alpha[i];
                    else
                        cls = source.mask[i] ? 1 : 0;
                    weight[cls] += w;
                    red[cls] += w * redOf(c);
                    green[cls] += w * greenOf(c);
                    blue[cls] += w * blueOf(c);
                }
            }
            int cls = 0;
            if (alpha) {
                const uint8_t a = roundedQuotient(weight[0], total);
                out.alpha[at] = a;
                out.mask[at] = a < 128 ? 1 : 0;
            } else {
                cls = 2 * weight[1] > total ? 1 : 0;
                out.mask[at] = uint8_t(cls);
            }
            if (weight[cls] > 0)
                out.colour[at] =
                    makeColor(roundedQuotient(red[cls], weight[cls]), roundedQuotient(green[cls], weight[cls]),
                              roundedQuotient(blue[cls], weight[cls]));
        }
    }
    return out;
}

}  // namespace platform
