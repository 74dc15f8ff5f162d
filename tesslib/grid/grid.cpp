#include "grid/grid.h"

#include "base/errors.h"

#include <tesslib/tesslib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tesslib {

namespace {

// Gives 0 to 15, or -1 for any other character, which parse_colour tests before it accepts a pair
// of digits.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

errors::GridShape shape_of(const GridLayout& l) { return {l.cols, l.rows, l.tile_width, l.tile_height, l.gap}; }

// The canvas's channel count and fill for a background colour: a colour
// that is not a grey needs colour channels on a grey canvas.
void apply_colour(GridLayout& l, int source_channels, const std::array<std::uint8_t, 4>& c)
{
    const bool grey = c[0] == c[1] && c[1] == c[2];
    l.channels = source_channels;
    // Adding 2 turns grey into RGB and grey + alpha into RGBA, so an existing alpha survives: a
    // 2-channel source with #ff0000 gets 4 channels and the fill {255, 0, 0, 255}.
    if (!grey && source_channels <= 2) l.channels = source_channels + 2;
    switch (l.channels) {
    case 1: l.fill = {c[0], 0, 0, 0}; break;
    case 2: l.fill = {c[0], 255, 0, 0}; break;
    case 3: l.fill = {c[0], c[1], c[2], 0}; break;
    default: l.fill = {c[0], c[1], c[2], 255}; break;
    }
}

// A big-endian 16-bit sample rounded to 8 bits: v / 257 to the nearest,
// the value libpng's png_set_scale_16 and Qt's conversions give.
inline std::uint8_t to_8_bits(const std::uint8_t* sample)
{
    const unsigned v = unsigned(sample[0]) << 8 | sample[1];
    // Adding 32895 before the shift does the rounding without a division: 385 gives 131070 >> 16 =
    // 1, while 386 gives 131325 >> 16 = 2. The largest sample, 65535, gives 255, and the sum stays
    // within 32 bits.
    return std::uint8_t((v * 255u + 32895u) >> 16);
}

// Copies one sample of `from` bytes to one of `to` bytes (1 or 2 each; a
// canvas is never deeper than its source).
inline void copy_sample(const std::uint8_t* src, std::size_t from, std::uint8_t* dst, std::size_t to)
{
    if (from == to) {
        dst[0] = src[0];
        if (to == 2) dst[1] = src[1];
    } else {
        dst[0] = to_8_bits(src);
    }
}

// Copies one source row into canvas pixels of `to` channels, the samples
// `from_bytes` and `to_bytes` wide. The only widenings the background rule
// produces are grey to grey + alpha, grey to RGB, grey + alpha to RGBA and
// RGB to RGBA; an alpha that the source lacks is opaque, all ones at any
// depth.
void convert_row(const std::uint8_t* src, int from, std::size_t from_bytes, std::uint8_t* dst, int to,
                 std::size_t to_bytes, int width)
{
    // With equal layouts the row is copied in one block, which keeps 16-bit samples exact.
    if (from == to && from_bytes == to_bytes) {
        std::memcpy(dst, src, std::size_t(width) * std::size_t(to) * to_bytes);
        return;
    }
    const std::size_t in = std::size_t(from) * from_bytes;
    const std::size_t out = std::size_t(to) * to_bytes;
    const bool colour = from >= 3;
    const bool alpha = from == 2 || from == 4;
    for (int x = 0; x < width; ++x, src += in, dst += out) {
        copy_sample(src, from_bytes, dst, to_bytes);
        if (to >= 3) {
            // A grey source has one colour sample, so it is repeated for green and blue.
            copy_sample(colour ? src + from_bytes : src, from_bytes, dst + to_bytes, to_bytes);
            copy_sample(colour ? src + 2 * from_bytes : src, from_bytes, dst + 2 * to_bytes, to_bytes);
        }
        if (to == 2 || to == 4) {
            // Alpha is the last sample on both sides, but at different offsets: from 16-bit grey +
            // alpha to 16-bit RGBA it moves from byte 2 to byte 6.
            std::uint8_t* a = dst + std::size_t(to - 1) * to_bytes;
            if (alpha)
                copy_sample(src + std::size_t(from - 1) * from_bytes, from_bytes, a, to_bytes);
            else
                std::memset(a, 0xff, to_bytes);
        }
    }
}

}  // namespace

// Each tile has a band before it and one more closes the side: 3 tiles of 100 with a gap of 10
// give 300 + 40 = 340.
std::optional<std::int64_t> canvas_side(std::int64_t tile, std::int64_t tiles, std::int64_t gap)
{
    std::int64_t covered = 0;
    std::int64_t bands = 0;
    std::int64_t total = 0;
    if (__builtin_mul_overflow(tile, tiles, &covered) || __builtin_mul_overflow(gap, tiles + 1, &bands)
        || __builtin_add_overflow(covered, bands, &total))
        return std::nullopt;
    return total;
}

std::array<std::uint8_t, 4> parse_colour(const std::string& text)
{
    std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
    bool ok = text.size() == 7 && text[0] == '#';
    for (int i = 0; ok && i < 3; ++i) {
        const int hi = hex_value(text[1 + 2 * i]);
        const int lo = hex_value(text[2 + 2 * i]);
        ok = hi >= 0 && lo >= 0;
        rgba[i] = std::uint8_t(hi * 16 + lo);
    }
    if (!ok) throw errors::bad_colour(text);
    return rgba;
}

void check_grid_counts(int cols, int rows, int gap)
{
    if (cols < 1 || rows < 1 || gap < 0)
        throw errors::bad_counts(cols, rows, gap);
}

GridLayout plan_grid(int source_width, int source_height, int source_channels, int cols, int rows, int gap,
                     const std::optional<std::string>& bg, bool transparent_bands, int depth)
{
    GridLayout l;
    l.depth = depth == 16 ? 16 : 8;
    l.tile_width = source_width;
    l.tile_height = source_height;
    l.cols = cols;
    l.rows = rows;
    l.gap = gap;
    check_grid_counts(cols, rows, gap);
    if (source_width < 1 || source_height < 1 || source_channels < 1 || source_channels > 4)
        throw errors::empty_source();

    if (bg) {
        apply_colour(l, source_channels, parse_colour(*bg));
    } else if (transparent_bands) {
        // Transparent bands need an alpha channel.
        l.channels = source_channels == 1 || source_channels == 3 ? source_channels + 1 : source_channels;
        l.fill = {0, 0, 0, 0};
    } else {
        apply_colour(l, source_channels, {255, 255, 255, 255});
    }
    if (gap == 0) {
        // No band, so no pixel of background: the canvas keeps the source's
        // channels, without the alpha or the colour only a band would need.
        l.channels = source_channels;
        l.fill = {};
    }

    const auto width = canvas_side(source_width, cols, gap);
    const auto height = canvas_side(source_height, rows, gap);
    if (!width || !height) throw errors::grid_overflows(shape_of(l));
    l.width = *width;
    l.height = *height;
    if (l.row_bytes() / std::uint64_t(l.bytes_per_pixel()) != std::uint64_t(l.width)
        || l.row_bytes() > kMaxDecodedBytes)
        throw errors::grid_too_wide(shape_of(l), l.width);
    std::uint64_t pixels = 0;
    if (__builtin_mul_overflow(std::uint64_t(l.width), std::uint64_t(l.height), &pixels)
        || pixels > kMaxCanvasPixels)
        throw errors::grid_too_many_pixels(shape_of(l), l.width, l.height, std::int64_t(kMaxCanvasPixels));
    return l;
}

// The lambda holds a reference to the image, so the image must outlive this object.
RowSource::RowSource(const Image& source, const GridLayout& layout)
    : RowSource([&source](int y) { return source.row(y); }, source.channels, source.depth, layout)
{
}

RowSource::RowSource(SourceRow source_row, int source_channels, int source_depth, const GridLayout& layout)
    : source_row_(std::move(source_row)), source_channels_(source_channels), source_depth_(source_depth),
      layout_(layout)
{
    tiles_ = background_row();
}

std::vector<std::uint8_t> RowSource::background_row() const
{
    // One pixel of background; at 16 bits both bytes of c * 257 are c.
    const GridLayout& l = layout_;
    const std::size_t sample = std::size_t(l.depth / 8);
    const std::size_t c = std::size_t(l.bytes_per_pixel());
    std::array<std::uint8_t, 8> pixel{};
    for (std::size_t i = 0; i < c; ++i) pixel[i] = l.fill[i / sample];
    std::vector<std::uint8_t> row(l.row_bytes());
    for (std::size_t i = 0; i < row.size(); i += c) std::memcpy(row.data() + i, pixel.data(), c);
    return row;
}

const std::uint8_t* RowSource::row(std::int64_t y)
{
    const GridLayout& l = layout_;
    const int sy = l.source_row(y);
    if (sy < 0) {
        // Made when first asked: most of the workers that each hold a
        // RowSource never read a band row.
        if (band_.empty()) band_ = background_row();
        return band_.data();
    }

    const std::size_t c = std::size_t(l.bytes_per_pixel());
    const std::size_t tile_bytes = std::size_t(l.tile_width) * c;
    const std::size_t step = (std::size_t(l.tile_width) + std::size_t(l.gap)) * c;
    std::uint8_t* first = tiles_.data() + std::size_t(l.gap) * c;
    convert_row(source_row_(sy), source_channels_, std::size_t(source_depth_ / 8), first, l.channels,
                std::size_t(l.depth / 8), l.tile_width);
    for (int col = 1; col < l.cols; ++col)
        std::memcpy(first + std::size_t(col) * step, first, tile_bytes);
    return tiles_.data();
}

}  // namespace tesslib
