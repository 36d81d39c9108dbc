// Quality of the 256-colour reduction against libimagequant at its best setting, on 32 x 32
// pictures with more than 256 colours: PSNR and mean CIEDE2000 per picture and overall, and the
// time each took.
//   quality_report [PATH...]   PNG files or folders (default: the Adwaita 32x32 and 256x256 icons)
#include <libimagequant.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/quantizer_pictures.h"
#include "platform/graphics/Quantizer.h"

namespace {

using quantizer_pictures::Picture;

struct Lab {
    double L, a, b;
};

double linear(int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// sRGB (D65) to CIE L*a*b*.
Lab toLab(uint32_t colour) {
    const double r = linear(int(colour & 255)), g = linear(int((colour >> 8) & 255)),
                 b = linear(int((colour >> 16) & 255));
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = (0.2126729 * r + 0.7151522 * g + 0.0721750 * b) / 1.00000;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    const double fx = f(x), fy = f(y), fz = f(z);
    return Lab{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// CIEDE2000 colour difference (kL = kC = kH = 1), after Sharma, Wu and Dalal (2005).
double ciede2000(const Lab& p, const Lab& q) {
    const double pi = 3.14159265358979323846;
    auto deg = [pi](double r) { return r * 180.0 / pi; };
    auto rad = [pi](double d) { return d * pi / 180.0; };
    const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
    const double cMean = (c1 + c2) / 2;
    const double c7 = std::pow(cMean, 7);
    const double gFactor = 0.5 * (1 - std::sqrt(c7 / (c7 + std::pow(25.0, 7))));
    const double a1 = (1 + gFactor) * p.a, a2 = (1 + gFactor) * q.a;
    const double cp1 = std::hypot(a1, p.b), cp2 = std::hypot(a2, q.b);
    auto hue = [&](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        double h = deg(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
    const double dL = q.L - p.L, dC = cp2 - cp1;
    double dh = 0;
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(rad(dh / 2));
    const double lMean = (p.L + q.L) / 2, cpMean = (cp1 + cp2) / 2;
    double hMean = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hMean = (h1 + h2) / 2;
        else if (h1 + h2 < 360)
            hMean = (h1 + h2 + 360) / 2;
        else
            hMean = (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(rad(hMean - 30)) + 0.24 * std::cos(rad(2 * hMean)) +
                     0.32 * std::cos(rad(3 * hMean + 6)) - 0.20 * std::cos(rad(4 * hMean - 63));
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double cp7 = std::pow(cpMean, 7);
    const double rc = 2 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7)));
    const double l50 = (lMean - 50) * (lMean - 50);
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50), sc = 1 + 0.045 * cpMean, sh = 1 + 0.015 * cpMean * t;
    const double rt = -std::sin(rad(2 * dTheta)) * rc;
    const double xl = dL / sl, xc = dC / sc, xh = dH / sh;
    return std::sqrt(xl * xl + xc * xc + xh * xh + rt * xc * xh);
}

struct Score {
    double squaredError = 0;  // summed over pixels and channels
    double deltaE = 0;        // summed over pixels
    double micros = 0;
    double psnr(size_t pixels) const {
        const double mse = squaredError / double(3 * pixels);
        return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
    }
};

Score score(const Picture& picture, const std::vector<uint32_t>& result) {
    Score s;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint32_t a = picture.pixels[i], b = result[i];
        for (int k = 0; k < 3; ++k) {
            const double d = double((a >> (8 * k)) & 255) - double((b >> (8 * k)) & 255);
            s.squaredError += d * d;
        }
        s.deltaE += ciede2000(toLab(a), toLab(b));
    }
    return s;
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double medianMicros(int runs, F f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return medianOf(times);
}

Score ours(const Picture& picture) {
    platform::ColourTable table;
    std::vector<uint8_t> indices(picture.pixels.size());
    const double micros = medianMicros(
        21, [&] { platform::reduceTo256Colours(picture.pixels, picture.width, picture.height, table, indices); });
    std::vector<uint32_t> result(picture.pixels.size());
    for (size_t i = 0; i < result.size(); ++i) result[i] = table.entries[indices[i]];
    Score s = score(picture, result);
    s.micros = micros;
    return s;
}

// libimagequant at its slowest, best setting: speed 1, quality 0-100, 256 colours, no dithering,
// black kept as a fixed colour when the picture has it (as our reduction keeps it).
Score libimagequant(const Picture& picture) {
    std::vector<uint8_t> rgba(picture.pixels.size() * 4);
    bool hasBlack = false;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint32_t c = picture.pixels[i] & 0x00FFFFFF;
        hasBlack |= c == 0;
        rgba[4 * i] = uint8_t(c), rgba[4 * i + 1] = uint8_t(c >> 8), rgba[4 * i + 2] = uint8_t(c >> 16);
        rgba[4 * i + 3] = 255;
    }
    std::vector<uint8_t> indices(picture.pixels.size());
    std::vector<uint32_t> palette(256);
    bool ok = true;
    const double micros = medianMicros(5, [&] {
        liq_attr* attr = liq_attr_create();
        liq_set_speed(attr, 1);
        liq_set_max_colors(attr, 256);
        liq_set_quality(attr, 0, 100);
        liq_image* image = liq_image_create_rgba(attr, rgba.data(), picture.width, picture.height, 0);
        if (hasBlack) liq_image_add_fixed_color(image, liq_color{0, 0, 0, 255});
        liq_result* result = nullptr;
        ok = liq_image_quantize(image, attr, &result) == LIQ_OK;
        if (ok) {
            liq_set_dithering_level(result, 0);
            liq_write_remapped_image(result, image, indices.data(), indices.size());
            const liq_palette* p = liq_get_palette(result);
            for (unsigned i = 0; i < p->count && i < 256; ++i)
                palette[i] =
                    uint32_t(p->entries[i].r) | uint32_t(p->entries[i].g) << 8 | uint32_t(p->entries[i].b) << 16;
            liq_result_destroy(result);
        }
        liq_image_destroy(image);
        liq_attr_destroy(attr);
    });
    if (!ok) std::fprintf(stderr, "libimagequant failed on %s\n", picture.name.c_str());
    std::vector<uint32_t> result(picture.pixels.size());
    for (size_t i = 0; i < result.size(); ++i) result[i] = palette[indices[i]];
    Score s = score(picture, result);
    s.micros = micros;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> roots;
    for (int i = 1; i < argc; ++i) roots.push_back(argv[i]);
    if (roots.empty()) roots = {"/usr/share/icons/Adwaita/32x32", "/usr/share/icons/Adwaita/256x256"};

    std::vector<Picture> pictures;
    for (const auto& root : roots) {
        auto found = quantizer_pictures::pictures32(root, [](size_t colours) { return colours > 256; });
        std::move(found.begin(), found.end(), std::back_inserter(pictures));
    }
    if (pictures.empty()) {
        std::fprintf(stderr, "no 32x32 pictures with more than 256 colours found\n");
        return 1;
    }

    std::printf("%-60s %6s | %8s %8s | %7s %7s | %8s %8s\n", "picture", "colours", "PSNR", "liq", "dE00", "liq", "us",
                "liq us");
    Score ourTotal, liqTotal;
    std::vector<double> ourTimes, liqTimes;
    size_t pixels = 0;
    int worsePsnr = 0, worseDeltaE = 0;
    double worstPsnr = 0, worstDeltaE = 0;
    for (const Picture& picture : pictures) {
        const Score a = ours(picture), b = libimagequant(picture);
        const size_t n = picture.pixels.size();
        const double pa = a.psnr(n), pb = b.psnr(n), da = a.deltaE / double(n), db = b.deltaE / double(n);
        const bool badPsnr = pa<pb, badDeltaE = da> db;
        worsePsnr += badPsnr;
        worseDeltaE += badDeltaE;
        worstPsnr = std::max(worstPsnr, pb - pa);
        worstDeltaE = std::max(worstDeltaE, da - db);
        std::string name = picture.name;
        if (name.size() > 60) name = "..." + name.substr(name.size() - 57);
        std::printf("%-60s %6zu | %8.3f %8.3f | %7.4f %7.4f | %8.1f %8.1f%s\n", name.c_str(),
                    quantizer_pictures::distinctColours(picture.pixels), pa, pb, da, db, a.micros, b.micros,
                    badPsnr || badDeltaE ? "  <- worse" : "");
        ourTotal.squaredError += a.squaredError, ourTotal.deltaE += a.deltaE;
        liqTotal.squaredError += b.squaredError, liqTotal.deltaE += b.deltaE;
        ourTimes.push_back(a.micros), liqTimes.push_back(b.micros);
        pixels += n;
    }
    std::printf("\n%zu pictures\n", pictures.size());
    std::printf("overall PSNR (dB):      ours %.3f   libimagequant %.3f\n", ourTotal.psnr(pixels),
                liqTotal.psnr(pixels));
    std::printf("mean CIEDE2000:         ours %.4f   libimagequant %.4f\n", ourTotal.deltaE / double(pixels),
                liqTotal.deltaE / double(pixels));
    std::printf("median time (us):       ours %.1f   libimagequant %.1f\n", medianOf(ourTimes), medianOf(liqTimes));
    std::printf("pictures where ours is worse: PSNR %d (by at most %.3f dB), CIEDE2000 %d (by at most %.4f)\n",
                worsePsnr, worstPsnr, worseDeltaE, worstDeltaE);
    return worsePsnr + worseDeltaE == 0 ? 0 : 2;
}
