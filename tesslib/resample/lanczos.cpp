// The Lanczos filter of three lobes, on premultiplied pixels, as Pillow
// defines it: the window's preview and the raster sheets scale with it.
#include "resample/lanczos.h"

#include <tesslib/tesslib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tesslib {

namespace {

constexpr double kLobes = 3.0;
constexpr int kShift = 14;  // weights in 1/16384, sums in 32 bits
constexpr int kOne = 1 << kShift;

double lanczos(double x)
{
    x = std::abs(x);
    if (x < 1e-9) return 1.0;
    if (x >= kLobes) return 0.0;
    const double pi_x = 3.14159265358979323846 * x;
    return kLobes * std::sin(pi_x) * std::sin(pi_x / kLobes) / (pi_x * pi_x);
}

// For each destination index, the first source index it reads and its
// weights; taps past either edge are left out and the rest weigh for them.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;  // `stride` per destination index
    int stride = 0;
    // The same weights two by two as 16-bit halves of one word (the odd one
    // out with 0), `(stride + 1) / 2` per destination index, for SSE2's
    // multiply-add of pairs.
    std::vector<std::int32_t> pairs;
};

// `span` source pixels from `start` onto `to` destination ones.
Taps taps(int from, int to, double start, double span)
{
    const double scale = span / to;
    const double stretch = std::max(scale, 1.0);
    const double support = kLobes * stretch;
    Taps t;
    t.stride = int(std::ceil(support)) * 2 + 1;
    t.first.resize(std::size_t(to));
    t.count.resize(std::size_t(to));
    t.weights.assign(std::size_t(to) * std::size_t(t.stride), 0);
    std::vector<double> w(std::size_t(t.stride));
    for (int i = 0; i < to; ++i) {
        const double centre = start + (i + 0.5) * scale;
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
    // No weight comes near 16 bits' limit: the largest is about kOne.
    const int half = (t.stride + 1) / 2;
    t.pairs.assign(std::size_t(to) * std::size_t(half), 0);
    for (int i = 0; i < to; ++i) {
        const std::int32_t* w = &t.weights[std::size_t(i) * std::size_t(t.stride)];
        for (int k = 0; k < t.count[std::size_t(i)]; ++k) {
            const auto bits = std::uint32_t(std::uint16_t(std::int16_t(w[k])));
            t.pairs[std::size_t(i) * std::size_t(half) + std::size_t(k / 2)] |= std::int32_t(bits << (16 * (k % 2)));
        }
    }
    return t;
}

// A premultiplied colour never exceeds its alpha; the filter's lobes can
// overshoot both ways. Sum is 32 bits for 8-bit samples, 64 for 16.
template <typename Sample, typename Sum>
inline void store(Sample* px, Sum r, Sum g, Sum b, Sum a)
{
    const auto level = [](Sum sum, Sum most) {
        const Sum v = (sum + kOne / 2) >> kShift;
        return Sample(v < 0 ? 0 : v > most ? most : v);
    };
    const Sample alpha = level(a, std::numeric_limits<Sample>::max());
    px[0] = level(r, alpha);
    px[1] = level(g, alpha);
    px[2] = level(b, alpha);
    px[3] = alpha;
}

// One row across without SSE2: `width` destination pixels from `in`.
template <typename Sample, typename Sum>
void across_row_plain(const Sample* in, const Taps& t, int width, Sample* out)
{
    for (int x = 0; x < width; ++x) {
        const std::int32_t* w = &t.weights[std::size_t(x) * std::size_t(t.stride)];
        const Sample* p = in + std::size_t(t.first[std::size_t(x)]) * 4;
        Sum r = 0, g = 0, b = 0, a = 0;
        for (int k = 0; k < t.count[std::size_t(x)]; ++k, p += 4) {
            r += Sum(w[k]) * p[0];
            g += Sum(w[k]) * p[1];
            b += Sum(w[k]) * p[2];
            a += Sum(w[k]) * p[3];
        }
        store(out + std::size_t(x) * 4, r, g, b, a);
    }
}

// One row across: `width` destination pixels from `in`.
void across_row(const std::uint8_t* in, const Taps& t, int width, std::uint8_t* out)
{
#ifdef __SSE2__
    // Two source pixels a step: their samples interleaved as 16 bits
    // (r0 r1 g0 g1 b0 b1 a0 a1) meet the pair of weights in one multiply-add.
    const int half = (t.stride + 1) / 2;
    const __m128i zero = _mm_setzero_si128();
    for (int x = 0; x < width; ++x) {
        const std::int32_t* w = &t.pairs[std::size_t(x) * std::size_t(half)];
        const std::uint8_t* p = in + std::size_t(t.first[std::size_t(x)]) * 4;
        const int n = t.count[std::size_t(x)];
        __m128i sum = zero;
        int k = 0;
        for (; k + 1 < n; k += 2, p += 8) {
            const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            const __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, _mm_set1_epi32(w[k / 2])));
        }
        if (k < n) {  // the odd one out, beside a pixel of nothing
            std::int32_t last = 0;
            std::memcpy(&last, p, 4);
            const __m128i one = _mm_unpacklo_epi8(_mm_cvtsi32_si128(last), zero);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(one, zero), _mm_set1_epi32(w[k / 2])));
        }
        alignas(16) std::int32_t s[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(s), sum);
        store(out + std::size_t(x) * 4, s[0], s[1], s[2], s[3]);
    }
#else
    across_row_plain<std::uint8_t, std::int32_t>(in, t, width, out);
#endif
}

// Across first, then down, as Pillow does: the intermediate rows are
// rounded and clamped, so the order shows in the last level. Strides in
// samples.
template <typename Sample, typename Sum, typename Across>
void resample(const Sample* pixels, int width, int height, std::size_t stride, const SourceBox& box, Sample* to,
              int to_width, int to_height, std::size_t to_stride, Across row_across)
{
    if (width < 1 || height < 1 || to_width < 1 || to_height < 1) throw Error("cannot resample an empty picture");
    if (!(box.width > 0 && box.height > 0)) throw Error("cannot resample an empty part of a picture");
    const Taps across = taps(width, to_width, box.x, box.width);
    const Taps down = taps(height, to_height, box.y, box.height);
    // Across only the rows the filter down reads.
    int top = height, bottom = 0;
    for (int y = 0; y < to_height; ++y) {
        if (down.count[std::size_t(y)] <= 0) continue;
        top = std::min(top, down.first[std::size_t(y)]);
        bottom = std::max(bottom, down.first[std::size_t(y)] + down.count[std::size_t(y)]);
    }
    if (top >= bottom) throw Error("cannot resample a part outside the picture");
    const std::size_t middle_stride = std::size_t(to_width) * 4;
    std::vector<Sample> middle(middle_stride * std::size_t(bottom - top));
    for (int y = top; y < bottom; ++y)
        row_across(pixels + std::size_t(y) * stride, across, to_width,
                   middle.data() + std::size_t(y - top) * middle_stride);

    // Down: whole rows at a time, which the compiler vectorises.
    std::vector<Sum> sums(middle_stride);
    for (int y = 0; y < to_height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        const std::int32_t* w = &down.weights[std::size_t(y) * std::size_t(down.stride)];
        for (int k = 0; k < down.count[std::size_t(y)]; ++k) {
            const Sample* in = middle.data() + std::size_t(down.first[std::size_t(y)] + k - top) * middle_stride;
            const Sum weight = w[k];
            for (std::size_t i = 0; i < middle_stride; ++i) sums[i] += weight * in[i];
        }
        Sample* out = to + std::size_t(y) * to_stride;
        for (std::size_t i = 0; i < middle_stride; i += 4)
            store(out + i, sums[i], sums[i + 1], sums[i + 2], sums[i + 3]);
    }
}

}  // namespace

void resample_premultiplied16_box(const std::uint16_t* pixels, int width, int height, std::size_t stride,
                                  const SourceBox& box, std::uint16_t* to, int to_width, int to_height,
                                  std::size_t to_stride)
{
    resample<std::uint16_t, std::int64_t>(pixels, width, height, stride, box, to, to_width, to_height, to_stride,
                                          across_row_plain<std::uint16_t, std::int64_t>);
}

void resample_premultiplied_box(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                                const SourceBox& box, std::uint8_t* to, int to_width, int to_height,
                                std::size_t to_stride)
{
    resample<std::uint8_t, std::int32_t>(pixels, width, height, stride, box, to, to_width, to_height, to_stride,
                                         across_row);
}

void resample_premultiplied16(const std::uint16_t* pixels, int width, int height, std::size_t stride,
                              std::uint16_t* to, int to_width, int to_height, std::size_t to_stride)
{
    resample_premultiplied16_box(pixels, width, height, stride, {0, 0, double(width), double(height)}, to, to_width,
                                 to_height, to_stride);
}

void resample_premultiplied(const std::uint8_t* pixels, int width, int height, std::size_t stride, std::uint8_t* to,
                            int to_width, int to_height, std::size_t to_stride)
{
    resample_premultiplied_box(pixels, width, height, stride, {0, 0, double(width), double(height)}, to, to_width,
                               to_height, to_stride);
}

}  // namespace tesslib
