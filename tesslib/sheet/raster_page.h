// A sheet's raster page: the plan in pixels, one copy drawn once, and the
// page's rows on demand, made of the paper, the block's colour, the copies
// and the cut marks, for the PNG page's runs and the other writers.
#pragma once

#include "base/image.h"
#include "deflate/deflate_rows.h"
#include "grid/grid.h"
#include "resample/lanczos.h"

#include <tesslib/tesslib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tesslib {

class Progress;

// A row of a copy's mask: the spans of pixels wholly inside the clip, as
// [begin, end), and the pixels its outline crosses, each with the share of
// it inside, out of 255.
struct MaskRow {
    std::vector<std::pair<int, int>> spans;
    std::vector<std::pair<int, std::uint8_t>> edges;
};

// The plan in pixels at the sheet's dpi: every cell the same size, so that
// the picture is resampled once.
struct RasterPlan {
    int width = 0, height = 0;
    int tile_w = 0, tile_h = 0;  // a cell's
    std::vector<std::pair<int, int>> cells;  // top-left corners of the filled cells
    // What the block's colour fills (the plan's blocks): x0, y0, x1, y1.
    std::vector<std::array<int, 4>> blocks;
    // What is drawn of a copy, relative to its cell: the clip's box (a
    // label's bleed runs past the cell), and its mask row by row.
    int draw_x = 0, draw_y = 0, draw_w = 0, draw_h = 0;
    std::vector<MaskRow> mask;
    int picture_x = 0, picture_y = 0, picture_w = 0, picture_h = 0;  // relative to the drawn box
    int depth = 8;  // bits a sample: 16 for a 16-bit source where the output stores them
    // Cells that hold the copy turned a quarter clockwise (top-left
    // corners): its tile, upright before it is turned, and the drawn box
    // and mask turned with it, turned_draw_h wide and turned_draw_w tall at
    // (turned_x, turned_y) from the corner. Its tile is the upright copy's,
    // unless a calibration scales across and down apart: the turned copy's
    // width lies down the page, and takes the scale down.
    std::vector<std::pair<int, int>> turned_cells;
    int turned_x = 0, turned_y = 0;
    std::vector<MaskRow> turned_mask;
    // What the plan's lengths (the upright copy's on paper) are multiplied
    // by for the turned copy: across its tile, down it.
    double turned_across = 1, turned_down = 1;
    int turned_tile_w = 0, turned_tile_h = 0;
    int turned_draw_x = 0, turned_draw_y = 0, turned_draw_w = 0, turned_draw_h = 0;
    int turned_picture_x = 0, turned_picture_y = 0, turned_picture_w = 0, turned_picture_h = 0;
};

// The turned copy's tile as make_tile() takes a tile: `r` with the turned
// copy's sizes, upright.
RasterPlan turned_tile_plan(const RasterPlan& r);

// Whether the turned copy's tile is the upright one's, to be turned alone.
bool turned_tile_is_upright(const RasterPlan& r);

// The plan drawn through its transform, which a raster page applies to
// every length before it rounds them to pixels: positions moved and scaled
// from the paper's corner, sizes scaled. Rounded corners and a disc take
// the lesser scale, which for the transforms allowed is under a tenth of
// a millimetre off.
SheetPlan on_paper(SheetPlan p);

// The first page of `plan` (on paper, through `sheet.transform`) in pixels
// at `sheet.dpi`. Throws
// Error for a page of too many pixels to write as `dst`, and for copies
// that round to no pixel or gaps that round to none.
RasterPlan raster_plan(const SheetPlan& plan, const Sheet& sheet, const std::string& dst);

// One copy as it is printed: `under` (the block's colour or the paper),
// and the picture resampled over it, cut to the drawn box; three samples a
// pixel at `r.depth`, a 16-bit one big-endian as the writers take it.
// `box`: the part of `picture` the copy is, in its pixels; absent, all of it.
std::vector<std::uint8_t> make_tile(const Image& picture, const RasterPlan& r, const std::array<std::uint8_t, 3>& under,
                                    Progress& progress, const std::optional<SourceBox>& box = std::nullopt);

// The page: paper, the block's colour, the tiles, the marks; any row of it
// on demand. Holds `r`, which must outlive it.
class SheetPage {
public:
    // `turned_tile`: the turned copy's tile, upright (of
    // turned_tile_plan()), where it is not `tile` (turned_tile_is_upright()).
    SheetPage(const SheetPlan& plan, const RasterPlan& r, std::vector<std::uint8_t> tile,
              const std::optional<std::array<std::uint8_t, 3>>& bg, int dpi,
              std::vector<std::uint8_t> turned_tile = {});

    int width() const { return r_.width; }
    int height() const { return r_.height; }
    int depth() const { return r_.depth; }
    std::size_t row_bytes() const { return std::size_t(r_.width) * pixel_; }

    // Row y into `out`, row_bytes() long.
    void row(int y, std::uint8_t* out) const;

    // The rows where what a row holds may change: between them, runs of
    // rows that recur from one row of copies to the next.
    std::vector<std::int64_t> cuts() const;

    // Rows of the page for one worker.
    RowAt rows() const;

private:
    struct Box {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    // `over` on `under`, three samples of the page's depth, by `share` of 255.
    void blend(std::uint8_t* under, const std::uint8_t* over, unsigned share) const;

    // A mark's pixels, less any a position or its bleed takes, which a
    // line wider than the room the plan left beside it, rounded to whole
    // pixels, could reach: what is left of it along its length.
    void keep_off_copies(const Box& mark, bool vertical);

    // The copies at `cells`, of `tile` (w x h pixels at (dx, dy) from each
    // corner, cut by `mask`), into row y.
    void draw(int y, std::uint8_t* out, const std::vector<std::pair<int, int>>& cells, const std::vector<std::uint8_t>& tile,
              const std::vector<MaskRow>& mask, int dx, int dy, int w, int h) const;

    const RasterPlan& r_;
    std::vector<std::uint8_t> tile_;
    std::vector<std::uint8_t> turned_tile_;  // tile_ turned a quarter clockwise
    std::optional<std::array<std::uint8_t, 3>> bg_;
    std::size_t pixel_;  // bytes
    std::array<std::uint8_t, 6> bg_bytes_{};
    std::vector<Box> marks_;
    std::vector<Box> drawn_;  // every position's drawn box, with its bleed, by its left edge
    int widest_ = 0;          // of them
};

// The page for the output table's writers: one RGB tile, no bands.
GridLayout page_layout(const RasterPlan& r);

// The page a row at a time, in order, for the output table's writers.
class PageRows final : public ImageReader {
public:
    explicit PageRows(const SheetPage& page) : ImageReader(page.width(), page.height(), 3, page.depth()), page_(page)
    {
    }
    void read_row(std::uint8_t* out) override { page_.row(next_++, out); }
    void finish() override {}

private:
    const SheetPage& page_;
    int next_ = 0;
};

}  // namespace tesslib
