#include "deflate/png_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tesslib {

namespace {

// Sums per candidate, in the order that ties are broken in.
constexpr int kTypes[4] = {0, 2, 1, 4};  // None, Up, Sub, Paeth

struct Sums {
    std::uint64_t v[4] = {};

    Sums& operator+=(const Sums& o)
    {
        for (int k = 0; k < 4; ++k) v[k] += o.v[k];
        return *this;
    }
    Sums times(std::uint64_t n) const
    {
        Sums s;
        for (int k = 0; k < 4; ++k) s.v[k] = v[k] * n;
        return s;
    }
};

// A filtered byte's distance from zero, read as a signed value.
inline std::uint8_t cost(std::uint8_t v)
{
    const auto negated = std::uint8_t(-v);
    return v < negated ? v : negated;
}

inline std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    const int pa = std::abs(int(b) - int(c));
    const int pb = std::abs(int(a) - int(c));
    const int pc = std::abs(int(a) + int(b) - 2 * int(c));
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The first pixel has no left neighbour: a and c read as zero.
Sums head_sums(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t end)
{
    Sums s;
    for (std::size_t i = 0; i < end; ++i) {
        const std::uint8_t x = cur[i];
        const std::uint8_t b = prev[i];
        s.v[0] += cost(x);
        s.v[1] += cost(std::uint8_t(x - b));
        s.v[2] += cost(x);
        s.v[3] += cost(std::uint8_t(x - paeth(0, b, 0)));
    }
    return s;
}

// Bytes [begin, end), all past the first pixel: one loop the compiler can
// vectorise. 32-bit partial sums hold a chunk without overflow.
Sums body_sums(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t begin, std::size_t end,
               std::size_t bpp)
{
    constexpr std::size_t kChunk = std::size_t{1} << 22;
    Sums s;
    while (begin < end) {
        const std::size_t stop = std::min(end, begin + kChunk);
        std::uint32_t none = 0, up = 0, sub = 0, pae = 0;
        for (std::size_t i = begin; i < stop; ++i) {
            const std::uint8_t x = cur[i];
            const std::uint8_t a = cur[i - bpp];
            const std::uint8_t b = prev[i];
            const std::uint8_t c = prev[i - bpp];
            none += cost(x);
            up += cost(std::uint8_t(x - b));
            sub += cost(std::uint8_t(x - a));
            pae += cost(std::uint8_t(x - paeth(a, b, c)));
        }
        s.v[0] += none;
        s.v[1] += up;
        s.v[2] += sub;
        s.v[3] += pae;
        begin = stop;
    }
    return s;
}

Sums sums(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t begin, std::size_t end,
          std::size_t bpp)
{
    Sums s;
    if (begin < bpp) {
        const std::size_t head_end = std::min(end, bpp);
        Sums head = head_sums(cur + begin, prev + begin, head_end - begin);
        s += head;
        begin = head_end;
    }
    if (begin < end) s += body_sums(cur, prev, begin, end, bpp);
    return s;
}

void apply(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
           std::uint8_t* out)
{
    const std::size_t head = std::min(n, bpp);
    switch (type) {
    case 0:
        std::memcpy(out, cur, n);
        break;
    case 1:
        std::memcpy(out, cur, head);
        for (std::size_t i = head; i < n; ++i) out[i] = std::uint8_t(cur[i] - cur[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(cur[i] - prev[i]);
        break;
    default:
        for (std::size_t i = 0; i < head; ++i) out[i] = std::uint8_t(cur[i] - prev[i]);
        for (std::size_t i = head; i < n; ++i)
            out[i] = std::uint8_t(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
}

}  // namespace

void filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::size_t period, std::uint8_t* out)
{
    // From period + bpp on, every byte a filter reads lies one period on from
    // the bytes it read before, so the output repeats and so do the sums.
    const bool repeats = period >= 1 && period + bpp < n;
    const std::size_t direct = repeats ? period + bpp : n;
    Sums total;
    if (!repeats) {
        total = sums(cur, prev, 0, n, bpp);
    } else {
        const std::size_t tail = n - direct;
        const std::size_t partial = tail % period;
        const Sums first = sums(cur, prev, 0, bpp, bpp);
        const Sums part = sums(cur, prev, bpp, bpp + partial, bpp);
        const Sums rest = sums(cur, prev, bpp + partial, direct, bpp);
        Sums one_period = part;
        one_period += rest;
        total = first;
        total += one_period;
        total += one_period.times(tail / period);
        total += part;
    }

    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (total.v[k] < total.v[best]) best = k;
    out[0] = std::uint8_t(kTypes[best]);
    std::uint8_t* filtered = out + 1;
    apply(kTypes[best], cur, prev, direct, bpp, filtered);
    for (std::size_t i = direct; i < n;) {
        const std::size_t len = std::min(period, n - i);
        std::memcpy(filtered + i, filtered + i - period, len);
        i += len;
    }
}

void unfiltered_row(const std::uint8_t* cur, std::size_t n, std::uint8_t* out)
{
    out[0] = 0;
    std::memcpy(out + 1, cur, n);
}

}  // namespace tesslib
