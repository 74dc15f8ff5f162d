#include "metadata/orientation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tesslib {

namespace {

// Where stored pixel (x, y) lands in the upright picture, counted in
// pixels: base + x * dx + y * dy.
struct PixelWalk {
    std::ptrdiff_t base;
    std::ptrdiff_t dx;
    std::ptrdiff_t dy;
};

PixelWalk placement(int orientation, std::ptrdiff_t w, std::ptrdiff_t h)
{
    // The upright width: the stored height after a quarter turn.
    const std::ptrdiff_t uw = swaps_sides(orientation) ? h : w;
    switch (orientation) {
    case 2: return {w - 1, -1, uw};                   // mirrored left to right
    case 3: return {(h - 1) * uw + w - 1, -1, -uw};   // half a turn
    case 4: return {(h - 1) * uw, 1, -uw};            // mirrored top to bottom
    case 5: return {0, uw, 1};                        // transposed
    case 6: return {h - 1, uw, -1};                   // to be turned a quarter clockwise
    case 7: return {(w - 1) * uw + h - 1, -uw, -1};   // transposed the other way
    case 8: return {(w - 1) * uw, -uw, 1};            // to be turned a quarter anticlockwise
    default: return {0, 1, uw};
    }
}

// A block of stored pixels at a time, so that a quarter turn, which writes
// down columns, keeps the lines it writes in the cache.
constexpr int kBlock = 64;

template <std::size_t Bytes>
void place_block(const std::uint8_t* rows, std::size_t row_bytes, int first, int count, int width,
                 const PixelWalk& p, std::uint8_t* upright)
{
    for (int y0 = 0; y0 < count; y0 += kBlock) {
        const int y1 = std::min(count, y0 + kBlock);
        for (int x0 = 0; x0 < width; x0 += kBlock) {
            const int x1 = std::min(width, x0 + kBlock);
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* in = rows + std::size_t(y) * row_bytes + std::size_t(x0) * Bytes;
                std::ptrdiff_t at = p.base + std::ptrdiff_t(x0) * p.dx + std::ptrdiff_t(first + y) * p.dy;
                for (int x = x0; x < x1; ++x, in += Bytes, at += p.dx)
                    std::memcpy(upright + at * std::ptrdiff_t(Bytes), in, Bytes);
            }
        }
    }
}

void place_any(const std::uint8_t* rows, std::size_t row_bytes, int first, int count, int width,
               std::size_t bytes, const PixelWalk& p, std::uint8_t* upright)
{
    for (int y = 0; y < count; ++y) {
        const std::uint8_t* in = rows + std::size_t(y) * row_bytes;
        std::ptrdiff_t at = p.base + std::ptrdiff_t(first + y) * p.dy;
        for (int x = 0; x < width; ++x, in += bytes, at += p.dx)
            std::memcpy(upright + at * std::ptrdiff_t(bytes), in, bytes);
    }
}

}  // namespace

void place_rows(const std::uint8_t* rows, int first, int count, int width, int height, std::size_t pixel_bytes,
                int orientation, std::uint8_t* upright)
{
    const std::size_t row_bytes = std::size_t(width) * pixel_bytes;
    const PixelWalk p = placement(orientation, width, height);
    if (p.dx == 1) {
        // Rows stay rows: whole lines at once.
        for (int y = 0; y < count; ++y)
            std::memcpy(upright + (p.base + std::ptrdiff_t(first + y) * p.dy) * std::ptrdiff_t(pixel_bytes),
                        rows + std::size_t(y) * row_bytes, row_bytes);
        return;
    }
    switch (pixel_bytes) {
    case 1: place_block<1>(rows, row_bytes, first, count, width, p, upright); break;
    case 2: place_block<2>(rows, row_bytes, first, count, width, p, upright); break;
    case 3: place_block<3>(rows, row_bytes, first, count, width, p, upright); break;
    case 4: place_block<4>(rows, row_bytes, first, count, width, p, upright); break;
    case 6: place_block<6>(rows, row_bytes, first, count, width, p, upright); break;
    case 8: place_block<8>(rows, row_bytes, first, count, width, p, upright); break;
    default: place_any(rows, row_bytes, first, count, width, pixel_bytes, p, upright); break;
    }
}

Image upright(Image source, int orientation)
{
    if (orientation < 2 || orientation > 8 || source.width == 0 || source.height == 0) return source;
    Image out;
    out.width = source.width;
    out.height = source.height;
    upright_size(out.width, out.height, orientation);
    out.channels = source.channels;
    out.depth = source.depth;
    out.metadata = std::move(source.metadata);
    out.pixels.resize(source.pixels.size());
    place_rows(source.pixels.data(), 0, source.height, source.width, source.height,
               source.pixels.size() / (std::size_t(source.width) * std::size_t(source.height)), orientation,
               out.pixels.data());
    return out;
}

namespace {

// What each orientation does to a pixel's place, about the picture's
// centre (y down): upright (u, v) = (a x + b y, c x + d y).
struct Turn {
    int a, b, c, d;
};

constexpr Turn kTurns[8] = {
    {1, 0, 0, 1},  {-1, 0, 0, 1},  {-1, 0, 0, -1}, {1, 0, 0, -1},
    {0, 1, 1, 0},  {0, -1, 1, 0},  {0, -1, -1, 0}, {0, 1, -1, 0},
};

Turn turn_of(int orientation)
{
    return kTurns[orientation >= 1 && orientation <= 8 ? orientation - 1 : 0];
}

int orientation_of(const Turn& t)
{
    for (int o = 1; o <= 8; ++o) {
        const Turn& k = kTurns[o - 1];
        if (k.a == t.a && k.b == t.b && k.c == t.c && k.d == t.d) return o;
    }
    return 1;
}

}  // namespace

int turned_orientation(int orientation, int turn)
{
    // A quarter clockwise is what orientation 6 does, three quarters 8's.
    const Turn t = turn_of(turn == 90 ? 6 : turn == 270 ? 8 : 1);
    const Turn o = turn_of(orientation);
    return orientation_of({t.a * o.a + t.b * o.c, t.a * o.b + t.b * o.d, t.c * o.a + t.d * o.c, t.c * o.b + t.d * o.d});
}

PixelRect stored_rect(const PixelRect& upright, int orientation, int width, int height)
{
    int uw = width, uh = height;
    upright_size(uw, uh, orientation);
    // Back from upright to stored is the transposed turn; in doubled
    // coordinates about the centre every place is a whole number.
    const Turn o = turn_of(orientation);
    const auto back = [&](std::int64_t u, std::int64_t v) {
        const std::int64_t cu = 2 * u - (uw - 1), cv = 2 * v - (uh - 1);
        const std::int64_t x = o.a * cu + o.c * cv, y = o.b * cu + o.d * cv;
        return std::pair<std::int64_t, std::int64_t>{(x + (width - 1)) / 2, (y + (height - 1)) / 2};
    };
    const auto [x0, y0] = back(upright.x, upright.y);
    const auto [x1, y1] = back(std::int64_t(upright.x) + upright.width - 1, std::int64_t(upright.y) + upright.height - 1);
    PixelRect r;
    r.x = int(std::min(x0, x1));
    r.y = int(std::min(y0, y1));
    r.width = int(std::max(x0, x1) - r.x + 1);
    r.height = int(std::max(y0, y1) - r.y + 1);
    return r;
}

}  // namespace tesslib
