#include "sheet/raster_page.h"

#include "job/progress.h"
#include "resample/lanczos.h"
#include "sheet/errors.h"
#include "sheet/units.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace tesslib {

namespace {

// A raster page beyond this many pixels is refused (A3 at 1200 dpi is 280 M).
constexpr std::uint64_t kMaxPagePixels = std::uint64_t{1} << 30;

int px(double points, double scale)
{
    return static_cast<int>(std::lround(points * scale));
}

// Whether the point (x, y), in points from the clip box's top-left corner,
// lies inside the clip.
bool inside_clip(const CellClip& clip, double x, double y)
{
    const double w = clip.box.width, h = clip.box.height;
    if (x < 0 || y < 0 || x > w || y > h) return false;
    const double dx = x - w / 2, dy = y - h / 2;
    switch (clip.shape) {
    case LabelShape::Round:
    case LabelShape::Ellipse: return (dx * dx) / (w * w / 4) + (dy * dy) / (h * h / 4) <= 1;
    case LabelShape::Cd: {
        const double d2 = dx * dx + dy * dy;
        return d2 <= clip.disc_pt * clip.disc_pt / 4 && d2 >= clip.hole_pt * clip.hole_pt;
    }
    case LabelShape::Rectangle: break;
    }
    const double r = clip.corner_pt;
    if (r <= 0) return true;
    // Within a corner's square, the corner's circle decides.
    const double cx = std::clamp(x, r, w - r), cy = std::clamp(y, r, h - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// The mask of the clip at `scale` pixels a point: the pixels whose centres
// lie inside, and where the outline passes, each pixel on either side of it
// weighed by 4 x 4 samples, so that a curve's edge is smooth.
std::vector<MaskRow> clip_mask(const CellClip& clip, int w, int h, double scale)
{
    std::vector<MaskRow> mask(std::size_t(std::max(h, 0)));
    if (clip.shape == LabelShape::Rectangle && clip.corner_pt <= 0) {
        for (MaskRow& row : mask) row.spans.emplace_back(0, w);
        return mask;
    }
    // Whether each pixel's centre lies inside, a row at a time, with the
    // rows above and below it.
    const auto centres = [&](int y, std::vector<std::uint8_t>& row) {
        row.assign(std::size_t(w), 0);
        if (y < 0 || y >= h) return;
        const double py = (y + 0.5) / scale;
        for (int x = 0; x < w; ++x) row[std::size_t(x)] = inside_clip(clip, (x + 0.5) / scale, py);
    };
    const auto coverage = [&](int x, int y) {
        int in = 0;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) in += inside_clip(clip, (x + (i + 0.5) / 4) / scale, (y + (j + 0.5) / 4) / scale);
        return std::uint8_t((in * 255 + 8) / 16);
    };
    std::vector<std::uint8_t> above, here, below;
    centres(-1, above);
    centres(0, here);
    for (int y = 0; y < h; ++y) {
        centres(y + 1, below);
        MaskRow& row = mask[std::size_t(y)];
        int begin = -1;
        for (int x = 0; x <= w; ++x) {
            bool whole = false;
            if (x < w) {
                const std::size_t i = std::size_t(x);
                const std::uint8_t c = here[i];
                // Beside a pixel of the other side, or inside at the box's
                // edge: the outline may cross it.
                const bool edge = (x > 0 && here[i - 1] != c) || (x + 1 < w && here[i + 1] != c) || above[i] != c
                                  || below[i] != c || ((x == 0 || x + 1 == w || y == 0 || y + 1 == h) && c);
                if (edge) {
                    const std::uint8_t share = coverage(x, y);
                    if (share == 255) whole = true;
                    else if (share > 0) row.edges.emplace_back(x, share);
                } else {
                    whole = c != 0;
                }
            }
            if (whole && begin < 0) begin = x;
            if (!whole && begin >= 0) {
                row.spans.emplace_back(begin, x);
                begin = -1;
            }
        }
        above.swap(here);
        here.swap(below);
    }
    return mask;
}

// The picture as premultiplied RGBA of Sample's depth, in the machine's
// order: a 16-bit sample rounded to 8 bits, an 8-bit one widened to 16.
template <typename Sample>
std::vector<Sample> premultiplied_rgba(const Image& image)
{
    constexpr std::uint64_t most = std::numeric_limits<Sample>::max();
    const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
    std::vector<Sample> out(pixels * 4);
    const int step = image.depth / 8;
    const std::uint8_t* in = image.pixels.data();
    const auto sample = [&](const std::uint8_t* p) -> std::uint64_t {
        const unsigned v = step == 1 ? p[0] : unsigned(p[0]) << 8 | p[1];
        if (std::size_t(step) == sizeof(Sample)) return v;
        return sizeof(Sample) == 1 ? (v + 128) / 257 : v * 257;
    };
    for (std::size_t i = 0; i < pixels; ++i, in += std::size_t(image.channels * step)) {
        std::uint64_t c[4];
        if (image.channels <= 2) {
            c[0] = c[1] = c[2] = sample(in);
            c[3] = image.channels == 2 ? sample(in + step) : most;
        } else {
            for (int k = 0; k < 3; ++k) c[k] = sample(in + k * step);
            c[3] = image.channels == 4 ? sample(in + 3 * step) : most;
        }
        Sample* o = out.data() + i * 4;
        for (int k = 0; k < 3; ++k) o[k] = Sample((c[k] * c[3] + most / 2) / most);
        o[3] = Sample(c[3]);
    }
    return out;
}

// One tile as it is printed: what lies under it, and the picture over that,
// cut to the tile; three samples a pixel at the page's depth, a 16-bit one
// big-endian as the writers take it.
template <typename Sample>
std::vector<std::uint8_t> make_tile_at(const Image& picture, const RasterPlan& r,
                                       const std::array<std::uint8_t, 3>& under, Progress& progress,
                                       const SourceBox& box)
{
    constexpr std::uint64_t most = std::numeric_limits<Sample>::max();
    constexpr std::size_t bytes = sizeof(Sample);
    const std::vector<Sample> rgba = premultiplied_rgba<Sample>(picture);
    // Only the part of the scaled picture the drawn box shows: a filled
    // picture far from the tile's shape (a strip of a crop) runs metres
    // past it at the page's resolution. That part is the box's share of it,
    // resampled onto the same pixels.
    const int x0 = std::max(0, -r.picture_x), x1 = std::min(r.picture_w, r.draw_w - r.picture_x);
    const int y0 = std::max(0, -r.picture_y), y1 = std::min(r.picture_h, r.draw_h - r.picture_y);
    const int shown_w = std::max(0, x1 - x0), shown_h = std::max(0, y1 - y0);
    std::vector<Sample> scaled(std::size_t(shown_w) * std::size_t(shown_h) * 4);
    if (shown_w > 0 && shown_h > 0) {
        SourceBox part = box;
        if (shown_w < r.picture_w) {
            const double per_pixel = box.width / r.picture_w;
            part.x = box.x + x0 * per_pixel;
            part.width = shown_w * per_pixel;
        }
        if (shown_h < r.picture_h) {
            const double per_pixel = box.height / r.picture_h;
            part.y = box.y + y0 * per_pixel;
            part.height = shown_h * per_pixel;
        }
        if constexpr (bytes == 1)
            resample_premultiplied_box(rgba.data(), picture.width, picture.height, std::size_t(picture.width) * 4,
                                       part, scaled.data(), shown_w, shown_h, std::size_t(shown_w) * 4);
        else
            resample_premultiplied16_box(rgba.data(), picture.width, picture.height, std::size_t(picture.width) * 4,
                                         part, scaled.data(), shown_w, shown_h, std::size_t(shown_w) * 4);
    }
    progress.check();
    const auto put = [](std::uint8_t* o, std::uint64_t v) {
        if constexpr (bytes == 1) {
            o[0] = std::uint8_t(v);
        } else {
            o[0] = std::uint8_t(v >> 8);
            o[1] = std::uint8_t(v & 0xff);
        }
    };
    // An 8-bit level c is c * 257 at 16 bits.
    std::array<std::uint64_t, 3> base{};
    for (std::size_t k = 0; k < 3; ++k) base[k] = under[k] * (most / 255);
    std::vector<std::uint8_t> tile(std::size_t(r.draw_w) * std::size_t(r.draw_h) * 3 * bytes);
    for (std::size_t i = 0; i < tile.size(); i += 3 * bytes)
        for (std::size_t k = 0; k < 3; ++k) put(&tile[i + k * bytes], base[k]);
    for (int y = 0; y < r.draw_h; ++y) {
        const int sy = y - r.picture_y;
        if (sy < y0 || sy >= y1) continue;
        for (int x = 0; x < r.draw_w; ++x) {
            const int sx = x - r.picture_x;
            if (sx < x0 || sx >= x1) continue;
            const Sample* p =
                &scaled[(std::size_t(sy - y0) * std::size_t(shown_w) + std::size_t(sx - x0)) * 4];
            std::uint8_t* o = &tile[(std::size_t(y) * std::size_t(r.draw_w) + std::size_t(x)) * 3 * bytes];
            const std::uint64_t rest = most - p[3];
            for (std::size_t k = 0; k < 3; ++k) put(o + k * bytes, p[k] + (base[k] * rest + most / 2) / most);
        }
    }
    return tile;
}

}  // namespace

// The plan drawn through its transform, which a raster page applies to
// every length before it rounds them to pixels: positions moved and scaled
// from the paper's corner, sizes scaled. Rounded corners and a disc take
// the lesser scale, which for the transforms allowed is under a tenth of
// a millimetre off.
SheetPlan on_paper(SheetPlan p)
{
    const PageTransform t = p.transform;
    if (t.exact()) return p;
    const auto rect = [&](RectPt& r, bool position) {
        if (position) {
            r.x = t.offset_x_pt + t.scale_x * r.x;
            r.y = t.offset_y_pt + t.scale_y * r.y;
        } else {
            r.x *= t.scale_x;
            r.y *= t.scale_y;
        }
        r.width *= t.scale_x;
        r.height *= t.scale_y;
    };
    for (RectPt& cell : p.cells) rect(cell, true);
    rect(p.block, true);
    for (RectPt& block : p.blocks) rect(block, true);
    rect(p.picture_in_cell, false);
    rect(p.clip.box, false);
    const double least = std::min(t.scale_x, t.scale_y);
    p.clip.corner_pt *= least;
    p.clip.disc_pt *= least;
    p.clip.hole_pt *= least;
    p.tile_width_pt *= t.scale_x;
    p.tile_height_pt *= t.scale_y;
    for (std::vector<MarkPt>& marks : p.page_marks)
        for (MarkPt& m : marks) {
            m.x1 = t.offset_x_pt + t.scale_x * m.x1;
            m.x2 = t.offset_x_pt + t.scale_x * m.x2;
            m.y1 = t.offset_y_pt + t.scale_y * m.y1;
            m.y2 = t.offset_y_pt + t.scale_y * m.y2;
        }
    p.transform = {};
    return p;
}

RasterPlan raster_plan(const SheetPlan& plan, const Sheet& sheet, const std::string& dst)
{
    const int dpi = sheet.dpi;
    const double s = dpi / kPointsPerInch;
    RasterPlan r;
    r.width = std::max(1, px(plan.page_width_pt, s));
    r.height = std::max(1, px(plan.page_height_pt, s));
    if (std::uint64_t(r.width) * std::uint64_t(r.height) > kMaxPagePixels)
        throw sheet_errors::page_too_large(dst, r.width, r.height, dpi);
    r.tile_w = std::max(1, px(plan.tile_width_pt, s));
    r.tile_h = std::max(1, px(plan.tile_height_pt, s));
    const int first_turned = int(plan.cells.size()) - plan.turned;
    for (int index : plan.page_cells.front())
        (index >= first_turned ? r.turned_cells : r.cells)
            .emplace_back(px(plan.cells[std::size_t(index)].x, s), px(plan.cells[std::size_t(index)].y, s));
    for (const RectPt& block : plan.blocks)
        r.blocks.push_back({px(block.x, s), px(block.y, s), px(block.x + block.width, s), px(block.y + block.height, s)});
    r.draw_x = px(plan.clip.box.x, s);
    r.draw_y = px(plan.clip.box.y, s);
    r.draw_w = std::max(1, px(plan.clip.box.width, s));
    r.draw_h = std::max(1, px(plan.clip.box.height, s));
    r.mask = clip_mask(plan.clip, r.draw_w, r.draw_h, s);
    r.picture_x = px(plan.picture_in_cell.x - plan.clip.box.x, s);
    r.picture_y = px(plan.picture_in_cell.y - plan.clip.box.y, s);
    r.picture_w = std::max(1, px(plan.picture_in_cell.width, s));
    r.picture_h = std::max(1, px(plan.picture_in_cell.height, s));
    if (plan.turned > 0) {
        // The plan's tile, box and picture are the upright copy's through
        // the transform: the turned copy's lengths across its tile lie down
        // the page, and the other way round.
        const PageTransform& t = sheet.transform;
        const double across = t.scale_y / t.scale_x, down = t.scale_x / t.scale_y;
        r.turned_across = across;
        r.turned_down = down;
        const RectPt& box = plan.clip.box;
        const RectPt& pic = plan.picture_in_cell;
        r.turned_tile_w = std::max(1, px(plan.tile_width_pt * across, s));
        r.turned_tile_h = std::max(1, px(plan.tile_height_pt * down, s));
        r.turned_draw_x = px(box.x * across, s);
        r.turned_draw_y = px(box.y * down, s);
        r.turned_draw_w = std::max(1, px(box.width * across, s));
        r.turned_draw_h = std::max(1, px(box.height * down, s));
        r.turned_picture_x = px((pic.x - box.x) * across, s);
        r.turned_picture_y = px((pic.y - box.y) * down, s);
        r.turned_picture_w = std::max(1, px(pic.width * across, s));
        r.turned_picture_h = std::max(1, px(pic.height * down, s));
        // The upright drawn box's pixels turned about the cell's corner.
        r.turned_x = r.turned_tile_h - r.turned_draw_y - r.turned_draw_h;
        r.turned_y = r.turned_draw_x;
        CellClip turned = plan.clip;
        turned.box = {box.y * down, box.x * across, box.height * down, box.width * across};
        r.turned_mask = clip_mask(turned, r.turned_draw_h, r.turned_draw_w, s);
    }
    // Copies of no pixel, or whose gaps round to none, are no longer the
    // plan's layout. Without gaps, copies meet, a pixel over or short by
    // rounding.
    const int tile_w = px(plan.tile_width_pt, s), tile_h = px(plan.tile_height_pt, s);
    bool apart = tile_w >= 1 && tile_h >= 1;
    for (int index = 0; index < plan.per_page - plan.turned && apart && plan.gap_pt > 0 && !sheet.labels; ++index) {
        const RectPt& cell = plan.cells[std::size_t(index)];
        if (index % plan.cols > 0 && px(cell.x, s) <= px(plan.cells[std::size_t(index - 1)].x, s) + r.tile_w)
            apart = false;
        if (index >= plan.cols && px(cell.y, s) <= px(plan.cells[std::size_t(index - plan.cols)].y, s) + r.tile_h)
            apart = false;
    }
    if (!apart)
        throw sheet_errors::page_too_coarse(sheet.dpi, plan.tile_width_pt, plan.tile_height_pt, sheet.gap_pt, tile_w,
                                            tile_h);
    return r;
}

RasterPlan turned_tile_plan(const RasterPlan& r)
{
    RasterPlan t = r;
    t.tile_w = r.turned_tile_w;
    t.tile_h = r.turned_tile_h;
    t.draw_x = r.turned_draw_x;
    t.draw_y = r.turned_draw_y;
    t.draw_w = r.turned_draw_w;
    t.draw_h = r.turned_draw_h;
    t.picture_x = r.turned_picture_x;
    t.picture_y = r.turned_picture_y;
    t.picture_w = r.turned_picture_w;
    t.picture_h = r.turned_picture_h;
    return t;
}

bool turned_tile_is_upright(const RasterPlan& r)
{
    return r.turned_draw_x == r.draw_x && r.turned_draw_y == r.draw_y && r.turned_draw_w == r.draw_w
           && r.turned_draw_h == r.draw_h && r.turned_picture_x == r.picture_x && r.turned_picture_y == r.picture_y
           && r.turned_picture_w == r.picture_w && r.turned_picture_h == r.picture_h;
}

std::vector<std::uint8_t> make_tile(const Image& picture, const RasterPlan& r, const std::array<std::uint8_t, 3>& under,
                                    Progress& progress, const std::optional<SourceBox>& box)
{
    const SourceBox all = box.value_or(SourceBox{0, 0, double(picture.width), double(picture.height)});
    return r.depth == 16 ? make_tile_at<std::uint16_t>(picture, r, under, progress, all)
                         : make_tile_at<std::uint8_t>(picture, r, under, progress, all);
}

SheetPage::SheetPage(const SheetPlan& plan, const RasterPlan& r, std::vector<std::uint8_t> tile,
                     const std::optional<std::array<std::uint8_t, 3>>& bg, int dpi, std::vector<std::uint8_t> turned_tile)
    : r_(r), tile_(std::move(tile)), bg_(bg), pixel_(std::size_t(r.depth / 8 * 3))
{
    // At 16 bits each byte of a level c * 257 is c.
    if (bg)
        for (std::size_t i = 0; i < pixel_; ++i) bg_bytes_[i] = (*bg)[i * 3 / pixel_];
    const double s = dpi / kPointsPerInch;
    // No thinner than the width on paper: whole pixels, rounded up.
    const int line = std::max(1, int(std::ceil(kCutMarkWidthPt * s - 1e-9)));
    // A mark's ends are tile edges or their bleed's (or out in the
    // margin): each edge at the pixel its tile or bleed starts or ends
    // on, rounded as the tiles are, so that no mark reaches into them.
    if (!r.turned_cells.empty()) {
        // Pixel (x, y) of the upright tile goes to (turned_draw_h - 1 - y, x).
        const std::vector<std::uint8_t>& upright = turned_tile.empty() ? tile_ : turned_tile;
        turned_tile_.resize(upright.size());
        const std::size_t w = std::size_t(r.turned_draw_w), h = std::size_t(r.turned_draw_h);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                std::memcpy(&turned_tile_[(x * h + (h - 1 - y)) * pixel_], &upright[(y * w + x) * pixel_], pixel_);
    }
    std::vector<std::pair<double, int>> xs, ys;
    const std::size_t first_turned = plan.cells.size() - std::size_t(plan.turned);
    for (std::size_t i = first_turned; i < plan.cells.size(); ++i) {
        const RectPt& cell = plan.cells[i];
        const int x = px(cell.x, s), y = px(cell.y, s);
        const RectPt& upright = plan.clip.box;
        const RectPt box{upright.x * r.turned_across, upright.y * r.turned_down, upright.width * r.turned_across,
                         upright.height * r.turned_down};
        const double bx = cell.x + cell.width - box.y - box.height, by = cell.y + box.x;
        xs.emplace_back(cell.x, x);
        xs.emplace_back(cell.x + cell.width, x + r.turned_tile_h);
        xs.emplace_back(bx, x + r.turned_x);
        xs.emplace_back(bx + box.height, x + r.turned_x + r.turned_draw_h);
        ys.emplace_back(cell.y, y);
        ys.emplace_back(cell.y + cell.height, y + r.turned_tile_w);
        ys.emplace_back(by, y + r.turned_y);
        ys.emplace_back(by + box.width, y + r.turned_y + r.turned_draw_w);
        drawn_.push_back({x + r.turned_x, y + r.turned_y, x + r.turned_x + r.turned_draw_h,
                          y + r.turned_y + r.turned_draw_w});
    }
    for (std::size_t i = 0; i < first_turned; ++i) {
        const RectPt& cell = plan.cells[i];
        const int x = px(cell.x, s), y = px(cell.y, s);
        xs.emplace_back(cell.x, x);
        xs.emplace_back(cell.x + plan.tile_width_pt, x + r.tile_w);
        xs.emplace_back(cell.x + plan.clip.box.x, x + r.draw_x);
        xs.emplace_back(cell.x + plan.clip.box.x + plan.clip.box.width, x + r.draw_x + r.draw_w);
        ys.emplace_back(cell.y, y);
        ys.emplace_back(cell.y + plan.tile_height_pt, y + r.tile_h);
        ys.emplace_back(cell.y + plan.clip.box.y, y + r.draw_y);
        ys.emplace_back(cell.y + plan.clip.box.y + plan.clip.box.height, y + r.draw_y + r.draw_h);
        drawn_.push_back({x + r.draw_x, y + r.draw_y, x + r.draw_x + r.draw_w, y + r.draw_y + r.draw_h});
    }
    // An edge's pixel, the first given for it; looked up by its length, as
    // a sheet of thousands of small copies has as many marks as edges.
    struct Edge {
        double pt;
        int pixel;
        std::size_t given;
    };
    const auto sorted = [](const std::vector<std::pair<double, int>>& edges) {
        std::vector<Edge> out;
        for (std::size_t i = 0; i < edges.size(); ++i) out.push_back({edges[i].first, edges[i].second, i});
        std::sort(out.begin(), out.end(), [](const Edge& a, const Edge& b) { return a.pt < b.pt; });
        return out;
    };
    const std::vector<Edge> x_edges = sorted(xs), y_edges = sorted(ys);
    const auto at = [s](const std::vector<Edge>& edges, double v) {
        auto e = std::lower_bound(edges.begin(), edges.end(), v - 1e-6,
                                  [](const Edge& a, double pt) { return a.pt <= pt; });
        const Edge* first = nullptr;
        for (; e != edges.end() && e->pt < v + 1e-6; ++e)
            if (!first || e->given < first->given) first = &*e;
        return first ? first->pixel : px(v, s);
    };
    // By their left edges, for keep_off_copies.
    std::sort(drawn_.begin(), drawn_.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
    for (const Box& d : drawn_) widest_ = std::max(widest_, d.x1 - d.x0);
    static const std::vector<MarkPt> none;
    for (const MarkPt& m : plan.page_marks.empty() ? none : plan.page_marks.front()) {
        Box b;
        if (m.x1 == m.x2) {
            b.x0 = at(x_edges, m.x1) - line / 2;
            b.x1 = b.x0 + line;
            b.y0 = at(y_edges, std::min(m.y1, m.y2));
            b.y1 = at(y_edges, std::max(m.y1, m.y2));
        } else {
            b.y0 = at(y_edges, m.y1) - line / 2;
            b.y1 = b.y0 + line;
            b.x0 = at(x_edges, std::min(m.x1, m.x2));
            b.x1 = at(x_edges, std::max(m.x1, m.x2));
        }
        b.x0 = std::clamp(b.x0, 0, r.width);
        b.x1 = std::clamp(b.x1, 0, r.width);
        b.y0 = std::clamp(b.y0, 0, r.height);
        b.y1 = std::clamp(b.y1, 0, r.height);
        if (b.x1 > b.x0 && b.y1 > b.y0) keep_off_copies(b, m.x1 == m.x2);
    }
}

// Row y into `out`, row_bytes() long.
void SheetPage::row(int y, std::uint8_t* out) const
{
    std::memset(out, 255, row_bytes());
    for (const std::array<int, 4>& block : r_.blocks) {
        if (!bg_ || y < block[1] || y >= block[3]) continue;
        for (int x = std::max(0, block[0]); x < std::min(r_.width, block[2]); ++x)
            std::memcpy(&out[std::size_t(x) * pixel_], bg_bytes_.data(), pixel_);
    }
    draw(y, out, r_.cells, tile_, r_.mask, r_.draw_x, r_.draw_y, r_.draw_w, r_.draw_h);
    if (!r_.turned_cells.empty())
        draw(y, out, r_.turned_cells, turned_tile_, r_.turned_mask, r_.turned_x, r_.turned_y, r_.turned_draw_h,
             r_.turned_draw_w);
    for (const Box& b : marks_)
        if (y >= b.y0 && y < b.y1)
            std::memset(&out[std::size_t(b.x0) * pixel_], 0, std::size_t(b.x1 - b.x0) * pixel_);
}

void SheetPage::draw(int y, std::uint8_t* out, const std::vector<std::pair<int, int>>& cells,
                     const std::vector<std::uint8_t>& tile, const std::vector<MaskRow>& masks, int dx, int dy, int w,
                     int h) const
{
    for (const auto& [cell_x, cell_y] : cells) {
        const int cx = cell_x + dx;
        const int ty = y - (cell_y + dy);
        if (ty < 0 || ty >= h) continue;
        const MaskRow& mask = masks[std::size_t(ty)];
        const std::uint8_t* tile_row = &tile[std::size_t(ty) * std::size_t(w) * pixel_];
        for (const auto& [begin, end] : mask.spans) {
            const int x0 = std::max(0, cx + begin), x1 = std::min(r_.width, cx + end);
            if (x1 <= x0) continue;
            std::memcpy(&out[std::size_t(x0) * pixel_], tile_row + std::size_t(x0 - cx) * pixel_,
                        std::size_t(x1 - x0) * pixel_);
        }
        // The outline's pixels: the copy over what lies beneath, by
        // the share of the pixel inside.
        for (const auto& [x, share] : mask.edges) {
            const int at = cx + x;
            if (at < 0 || at >= r_.width) continue;
            blend(&out[std::size_t(at) * pixel_], tile_row + std::size_t(x) * pixel_, share);
        }
    }
}

// `over` on `under`, three samples of the page's depth, by `share` of 255.
void SheetPage::blend(std::uint8_t* under, const std::uint8_t* over, unsigned share) const
{
    const unsigned rest = 255 - share;
    if (pixel_ == 3) {
        for (int k = 0; k < 3; ++k) under[k] = std::uint8_t((over[k] * share + under[k] * rest + 127) / 255);
        return;
    }
    for (int k = 0; k < 6; k += 2) {
        const unsigned o = unsigned(over[k]) << 8 | over[k + 1], u = unsigned(under[k]) << 8 | under[k + 1];
        const unsigned v = (o * share + u * rest + 127) / 255;
        under[k] = std::uint8_t(v >> 8);
        under[k + 1] = std::uint8_t(v & 0xff);
    }
}

// The rows where what a row holds may change: between them, runs of
// rows that recur from one row of copies to the next.
std::vector<std::int64_t> SheetPage::cuts() const
{
    std::vector<std::int64_t> at;
    for (const std::array<int, 4>& block : r_.blocks) {
        at.push_back(block[1]);
        at.push_back(block[3]);
    }
    for (const auto& cell : r_.cells) {
        at.push_back(cell.second + r_.draw_y);
        at.push_back(cell.second + r_.draw_y + r_.draw_h);
    }
    for (const auto& cell : r_.turned_cells) {
        at.push_back(cell.second + r_.turned_y);
        at.push_back(cell.second + r_.turned_y + r_.turned_draw_w);
    }
    for (const Box& b : marks_) {
        at.push_back(b.y0);
        at.push_back(b.y1);
    }
    return at;
}

// Rows of the page for one worker.
RowAt SheetPage::rows() const
{
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(row_bytes());
    return [this, buffer](std::int64_t y) {
        row(int(y), buffer->data());
        return buffer->data();
    };
}

// A mark's pixels, less any a position or its bleed takes, which a
// line wider than the room the plan left beside it, rounded to whole
// pixels, could reach: what is left of it along its length.
void SheetPage::keep_off_copies(const Box& mark, bool vertical)
{
    std::vector<Box> pieces{mark};
    // Only the boxes that reach the mark cut it: those that begin less than
    // the widest box's width left of it.
    const auto first_reaching = std::lower_bound(drawn_.begin(), drawn_.end(), mark.x0 - widest_,
                                                 [](const Box& box, int x) { return box.x0 < x; });
    for (auto it = first_reaching; it != drawn_.end() && it->x0 < mark.x1; ++it) {
        const Box& d = *it;
        if (mark.x1 <= d.x0 || d.x1 <= mark.x0 || mark.y1 <= d.y0 || d.y1 <= mark.y0) continue;
        std::vector<Box> kept;
        for (const Box& b : pieces) {
            if (b.x1 <= d.x0 || d.x1 <= b.x0 || b.y1 <= d.y0 || d.y1 <= b.y0) {
                kept.push_back(b);
                continue;
            }
            Box first = b, second = b;
            if (vertical) {
                first.y1 = d.y0;
                second.y0 = d.y1;
            } else {
                first.x1 = d.x0;
                second.x0 = d.x1;
            }
            for (const Box& piece : {first, second})
                if (piece.x1 > piece.x0 && piece.y1 > piece.y0) kept.push_back(piece);
        }
        pieces.swap(kept);
    }
    marks_.insert(marks_.end(), pieces.begin(), pieces.end());
}

// The page for the output table's writers: one RGB tile, no bands.
GridLayout page_layout(const RasterPlan& r)
{
    GridLayout page;
    page.tile_width = r.width;
    page.tile_height = r.height;
    page.cols = page.rows = 1;
    page.width = r.width;
    page.height = r.height;
    page.channels = 3;
    page.depth = r.depth;
    return page;
}

}  // namespace tesslib
