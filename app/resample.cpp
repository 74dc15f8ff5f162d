#include "resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tessio {

namespace {

constexpr double kLobes = 3.0;
constexpr int kShift = 14;  // weights in 1/16384, sums in 32 bits
constexpr int kOne = 1 << kShift;

double lanczos(double x)
{
    x = std::abs(x);
    if (x < 1e-9) return 1.0;
    if (x >= kLobes) return 0.0;
    const double pi_x = M_PI * x;
    return kLobes * std::sin(pi_x) * std::sin(pi_x / kLobes) / (pi_x * pi_x);
}

// For each destination index, the first source index it reads and its
// weights; taps past either edge are left out and the rest weigh for them.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;  // `stride` per destination index
    int stride = 0;
};

Taps taps(int from, int to)
{
    const double scale = double(from) / to;
    const double stretch = std::max(scale, 1.0);
    const double support = kLobes * stretch;
    Taps t;
    t.stride = int(std::ceil(support)) * 2 + 1;
    t.first.resize(std::size_t(to));
    t.count.resize(std::size_t(to));
    t.weights.assign(std::size_t(to) * std::size_t(t.stride), 0);
    std::vector<double> w(std::size_t(t.stride));
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(0, int(std::floor(centre - support)));
        const int hi = std::min(from, int(std::ceil(centre + support)));
        const int n = std::min(hi - lo, t.stride);
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            w[std::size_t(k)] = lanczos((lo + k + 0.5 - centre) / stretch);
            sum += w[std::size_t(k)];
        }
        std::int32_t* out = &t.weights[std::size_t(i) * std::size_t(t.stride)];
        std::int32_t total = 0;
        int largest = 0;
        for (int k = 0; k < n; ++k) {
            out[k] = std::int32_t(std::lround(w[std::size_t(k)] / sum * kOne));
            total += out[k];
            if (std::abs(out[k]) > std::abs(out[largest])) largest = k;
        }
        // Rounding must not brighten or darken a flat area.
        out[largest] += kOne - total;
        t.first[std::size_t(i)] = lo;
        t.count[std::size_t(i)] = n;
    }
    return t;
}

// A premultiplied colour never exceeds its alpha; the filter's lobes can
// overshoot both ways.
void store(std::uint8_t* px, const std::int32_t* sum)
{
    const std::int32_t a = std::clamp((sum[3] + kOne / 2) >> kShift, 0, 255);
    for (int c = 0; c < 3; ++c) px[c] = std::uint8_t(std::clamp((sum[c] + kOne / 2) >> kShift, 0, a));
    px[3] = std::uint8_t(a);
}

}  // namespace

QImage resample(const QImage& image, QSize size)
{
    if (image.isNull() || size.isEmpty()) return {};
    const QImage src = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (src.size() == size) return src;

    // Across first, into rows already at the final width.
    const Taps across = taps(src.width(), size.width());
    QImage middle(size.width(), src.height(), QImage::Format_RGBA8888_Premultiplied);
    if (middle.isNull()) return {};
    for (int y = 0; y < src.height(); ++y) {
        const std::uint8_t* in = src.constScanLine(y);
        std::uint8_t* out = middle.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const std::int32_t* w = &across.weights[std::size_t(x) * std::size_t(across.stride)];
            const std::uint8_t* p = in + std::size_t(across.first[std::size_t(x)]) * 4;
            std::int32_t sum[4] = {0, 0, 0, 0};
            for (int k = 0; k < across.count[std::size_t(x)]; ++k, p += 4)
                for (int c = 0; c < 4; ++c) sum[c] += w[k] * p[c];
            store(out + std::size_t(x) * 4, sum);
        }
    }

    const Taps down = taps(src.height(), size.height());
    QImage result(size, QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull()) return {};
    const std::size_t row_bytes = std::size_t(size.width()) * 4;
    std::vector<std::int32_t> sums(row_bytes);
    for (int y = 0; y < size.height(); ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const std::int32_t* w = &down.weights[std::size_t(y) * std::size_t(down.stride)];
        for (int k = 0; k < down.count[std::size_t(y)]; ++k) {
            const std::uint8_t* in = middle.constScanLine(down.first[std::size_t(y)] + k);
            for (std::size_t i = 0; i < row_bytes; ++i) sums[i] += w[k] * in[i];
        }
        std::uint8_t* out = result.scanLine(y);
        for (std::size_t i = 0; i < row_bytes; i += 4) store(out + i, &sums[i]);
    }
    return result;
}

}  // namespace tessio
