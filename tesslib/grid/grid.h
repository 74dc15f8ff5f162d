// The grid's geometry, its background rule and the rows of the canvas.
#pragma once

#include "base/image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tesslib {

// Parses "#rrggbb" (either case) into opaque RGBA. Throws Error otherwise.
std::array<std::uint8_t, 4> parse_colour(const std::string& text);

// Throws Error unless cols >= 1, rows >= 1 and gap >= 0.
void check_grid_counts(int cols, int rows, int gap);

// One side of the canvas: tiles * tile + gap * (tiles + 1), or nothing when
// that overflows.
std::optional<std::int64_t> canvas_side(std::int64_t tile, std::int64_t tiles, std::int64_t gap);

// A canvas beyond this many pixels is refused: no JPEG holds it, and a PNG of
// it takes many minutes and gigabytes to write.
inline constexpr std::uint64_t kMaxCanvasPixels = std::uint64_t{1} << 32;

// Everything the writers need to know about the canvas.
struct GridLayout {
    int tile_width = 0;
    int tile_height = 0;
    int cols = 0;
    int rows = 0;
    int gap = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int channels = 0;  // of the canvas: 1, 2, 3 or 4
    int depth = 8;     // bits per sample of the canvas: 8, or 16 stored as Image stores it
    // The background in the canvas's own channel order, 8 bits a sample;
    // only the first `channels` entries count. At 16 bits each sample is
    // the same value times 257, two bytes of it.
    std::array<std::uint8_t, 4> fill{};

    int bytes_per_pixel() const { return channels * depth / 8; }
    std::uint64_t row_bytes() const { return std::uint64_t(width) * std::uint64_t(bytes_per_pixel()); }

    // The source row that canvas row y shows, or -1 for a row of background.
    int source_row(std::int64_t y) const
    {
        if (y < gap) return -1;
        const std::int64_t in_period = (y - gap) % (std::int64_t(tile_height) + gap);
        return in_period < tile_height ? int(in_period) : -1;
    }
};

// Applies the size and background rules. `transparent_bands`, the output
// format's, turns an absent background transparent. Without bands (a gap of
// 0) the canvas has the source's channels whatever the background. Throws Error
// for bad grid counts, a bad colour, or a canvas whose size overflows or
// whose row would not fit in memory.
// The tiles are `source_width` x `source_height` pixels of `source_channels`;
// `depth` is the canvas's, 8 or 16 bits a sample.
GridLayout plan_grid(int source_width, int source_height, int source_channels, int cols, int rows, int gap,
                     const std::optional<std::string>& bg, bool transparent_bands, int depth = 8);

// Produces any row of the canvas on demand, so the whole canvas never has to
// exist at once. A 16-bit source on an 8-bit canvas has each sample v
// rounded to v / 257, as libpng's and Qt's reductions to 8 bits give it.
class RowSource {
public:
    // Source row y as the decoder gave it, `source_channels` samples of
    // `source_depth` bits a pixel.
    using SourceRow = std::function<const std::uint8_t*(int y)>;

    RowSource(SourceRow source_row, int source_channels, int source_depth, const GridLayout& layout);
    RowSource(const Image& source, const GridLayout& layout);

    // Row y of the canvas (0 <= y < layout.height), layout.row_bytes() long.
    // Valid until the next call.
    const std::uint8_t* row(std::int64_t y);

    const GridLayout& layout() const { return layout_; }

private:
    std::vector<std::uint8_t> background_row() const;

    SourceRow source_row_;
    int source_channels_;
    int source_depth_;
    GridLayout layout_;
    std::vector<std::uint8_t> band_;  // a row of background only, once asked for
    std::vector<std::uint8_t> tiles_;  // bands in place, tile pixels rewritten per row
};

}  // namespace tesslib
