// A sheet worked out: how many copies fit, where they go, and what a user
// should know. Arithmetic alone; the outputs draw what it says.
#include <tesslib/tesslib.h>

#include "sheet/errors.h"
#include "sheet/plan.h"
#include "sheet/labels.h"
#include "sheet/units.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace tesslib {

namespace {

// What a count may round away: a tile that fits exactly fits.
constexpr double kSlackPt = 1e-6;
constexpr int kMaxPages = 1000;
// Far beyond any label sheet, and what keeps every count in an int.
constexpr int kMaxPerPage = 10000;
// A label past the paper's edge by less than this is a template's rounding.
constexpr double kOffPaperPt = 0.5;
// Outer cut marks run from the block towards the paper's edge, no further
// than this: enough to cut along, not a rule across an empty page.
constexpr double kOuterMarkPt = 10 * kPointsPerMm;
// What a line along the middle of a gap takes between two bleeds: the line
// and its width of paper on either side, so that a raster page's pixels,
// rounded, still part them.
constexpr double kGapLineRoomPt = 4 * kCutMarkWidthPt;

struct Layout {
    bool landscape = false;
    double page_w = 0, page_h = 0;
    double tile_w = 0, tile_h = 0;
    int cols = 0, rows = 0;
    std::optional<Error> refusal;  // why this orientation holds nothing
};

std::string orientation_name(bool landscape)
{
    return landscape ? "landscape" : "portrait";
}

std::string round_text(double value)
{
    return std::to_string(static_cast<long long>(std::llround(value)));
}

// ", calibrated 2 mm right, 1 mm up, 99.5 % across", what is exact left out.
std::string transform_text(const PageTransform& t)
{
    if (t.exact()) return {};
    std::vector<std::string> parts;
    if (t.offset_x_pt != 0) parts.push_back(mm_text(std::abs(t.offset_x_pt)) + (t.offset_x_pt > 0 ? " mm right" : " mm left"));
    if (t.offset_y_pt != 0) parts.push_back(mm_text(std::abs(t.offset_y_pt)) + (t.offset_y_pt > 0 ? " mm down" : " mm up"));
    if (t.scale_x != 1) parts.push_back(number_text(t.scale_x * 100, 2) + " % across");
    if (t.scale_y != 1) parts.push_back(number_text(t.scale_y * 100, 2) + " % down");
    std::string text = ", calibrated";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : " ") + parts[i];
    return text;
}

void check_sheet(const Sheet& s, int image_width, int image_height, double ppi_x, double ppi_y)
{
    const auto finite_at_least_0 = [](double v) { return std::isfinite(v) && v >= 0; };
    // A label sheet's paper and positions are its own.
    const bool labels = s.labels.has_value();
    if (!labels && !(s.paper.width_pt > 0 && s.paper.height_pt > 0 && std::isfinite(s.paper.width_pt)
                     && std::isfinite(s.paper.height_pt)))
        throw sheet_errors::no_paper_size();
    if (!finite_at_least_0(s.margin_pt)) throw sheet_errors::negative_margin();
    if (!finite_at_least_0(s.gap_pt)) throw sheet_errors::negative_gap();
    if (s.bleed_pt && !finite_at_least_0(*s.bleed_pt)) throw sheet_errors::negative_bleed();
    if (s.copies < 0) throw sheet_errors::negative_copies();
    if (s.skip < 0) throw sheet_errors::negative_skip();
    if (s.dpi < 1 || s.dpi > 4800) throw sheet_errors::sheet_resolution(s.dpi);
    if (image_width < 1 || image_height < 1) throw sheet_errors::no_pixels();
    if (!finite_at_least_0(ppi_x) || !finite_at_least_0(ppi_y)) throw sheet_errors::bad_resolution();
    sheet_errors::check_transform(s.transform);
    if (labels) return;
    switch (s.tile_size) {
    case TileSize::Physical:
        if (!(s.tile_width_pt > 0 && s.tile_height_pt > 0 && std::isfinite(s.tile_width_pt)
              && std::isfinite(s.tile_height_pt)))
            throw sheet_errors::no_tile_size();
        break;
    case TileSize::Grid:
        if (s.cols < 1 || s.rows < 1 || s.cols > 1000 || s.rows > 1000)
            throw sheet_errors::sheet_grid_counts();
        break;
    case TileSize::Natural: break;
    }
}

// How many tiles of `tile` fit in `room` with `gap` between neighbours;
// kMaxPerPage + 1 for any count beyond it.
int fitting(double room, double tile, double gap)
{
    if (tile > room + kSlackPt) return 0;
    const double n = std::floor((room + gap + kSlackPt) / (tile + gap));
    return n > kMaxPerPage ? kMaxPerPage + 1 : std::max(1, static_cast<int>(n));
}

// What a sheet of paper's copies are spaced by: the gap, grown to hold a
// bleed on either side of it (and a line between them, for marks in the
// gaps).
struct Spacing {
    double bleed = 0;
    double gap = 0;
};

Spacing spacing(const Sheet& s)
{
    const double bleed = s.placement == Placement::Fill ? s.bleed_pt.value_or(0) : 0;
    const bool line = s.cut_marks && s.mark_style == MarkStyle::Gaps && bleed > 0;
    return {bleed, std::max(s.gap_pt, 2 * bleed + (line ? kGapLineRoomPt : 0))};
}

// The copies with their bleed keep inside the printable area.
Layout lay_out(const Sheet& s, bool landscape, double tile_w, double tile_h, const Spacing& sp)
{
    Layout l;
    l.landscape = landscape;
    l.page_w = landscape ? s.paper.height_pt : s.paper.width_pt;
    l.page_h = landscape ? s.paper.width_pt : s.paper.height_pt;
    const double room_w = l.page_w - 2 * s.margin_pt;
    const double room_h = l.page_h - 2 * s.margin_pt;
    if (room_w <= 0 || room_h <= 0) {
        l.refusal = sheet_errors::margin_leaves_no_room(s.paper.name, s.margin_pt);
        return l;
    }
    const double inner_w = room_w - 2 * sp.bleed, inner_h = room_h - 2 * sp.bleed;
    // Refused for the bleed where the copies alone would have room.
    const bool without = sp.bleed > 0 && !lay_out(s, landscape, tile_w, tile_h, {0, s.gap_pt}).refusal;
    if (s.tile_size == TileSize::Grid) {
        l.cols = s.cols;
        l.rows = s.rows;
        l.tile_w = (inner_w - (s.cols - 1) * sp.gap) / s.cols;
        l.tile_h = (inner_h - (s.rows - 1) * sp.gap) / s.rows;
        if (l.tile_w <= 0 || l.tile_h <= 0)
            l.refusal = without ? sheet_errors::bleed_grid_leaves_no_room(s.paper.name, s.cols, s.rows, sp.bleed,
                                                                          sp.gap, room_w, room_h)
                                : sheet_errors::grid_leaves_no_room(s.paper.name, s.cols, s.rows, s.gap_pt, room_w,
                                                                    room_h);
        return l;
    }
    l.tile_w = tile_w;
    l.tile_h = tile_h;
    l.cols = inner_w > 0 ? fitting(inner_w, tile_w, sp.gap) : 0;
    l.rows = inner_h > 0 ? fitting(inner_h, tile_h, sp.gap) : 0;
    if (l.cols == 0 || l.rows == 0)
        l.refusal = without ? sheet_errors::bleed_leaves_no_room(s.paper.name, tile_w, tile_h, sp.bleed, room_w,
                                                                 room_h, landscape ? 1 : 0)
                            : sheet_errors::tile_too_large(s.paper.name, tile_w, tile_h, room_w, room_h,
                                                           landscape ? 1 : 0);
    return l;
}

// The scale at which the whole picture fits a tile.
double fit_scale(const Layout& l, int image_width, int image_height)
{
    return std::min(l.tile_w / image_width, l.tile_h / image_height);
}

Layout choose(const Sheet& s, int image_width, int image_height, double tile_w, double tile_h, const Spacing& sp)
{
    if (s.orientation != SheetOrientation::Automatic) {
        Layout l = lay_out(s, s.orientation == SheetOrientation::Landscape, tile_w, tile_h, sp);
        if (l.refusal) throw *l.refusal;
        return l;
    }
    const Layout portrait = lay_out(s, false, tile_w, tile_h, sp);
    const Layout landscape = lay_out(s, true, tile_w, tile_h, sp);
    if (portrait.refusal && landscape.refusal) {
        // The portrait message, with the printable area both ways round.
        if (s.tile_size == TileSize::Grid) throw *portrait.refusal;
        const double room_w = portrait.page_w - 2 * s.margin_pt;
        const double room_h = portrait.page_h - 2 * s.margin_pt;
        if (room_w <= 0 || room_h <= 0) throw *portrait.refusal;
        const Spacing none{0, s.gap_pt};
        if (sp.bleed > 0 && (!lay_out(s, false, tile_w, tile_h, none).refusal
                             || !lay_out(s, true, tile_w, tile_h, none).refusal))
            throw sheet_errors::bleed_leaves_no_room(s.paper.name, tile_w, tile_h, sp.bleed, room_w, room_h, 2);
        throw sheet_errors::tile_too_large(s.paper.name, tile_w, tile_h, room_w, room_h, 2);
    }
    if (portrait.refusal) return landscape;
    if (landscape.refusal) return portrait;
    if (s.tile_size == TileSize::Grid) {
        // The same count either way: the one that prints the picture larger.
        return fit_scale(landscape, image_width, image_height) > fit_scale(portrait, image_width, image_height) + 1e-9
                   ? landscape
                   : portrait;
    }
    return landscape.cols * landscape.rows > portrait.cols * portrait.rows ? landscape : portrait;
}

// Every distinct value of `edges`, in order.
std::vector<double> distinct(std::vector<double> edges)
{
    std::sort(edges.begin(), edges.end());
    std::vector<double> out;
    for (double e : edges)
        if (out.empty() || e - out.back() > kSlackPt) out.push_back(e);
    return out;
}

void add_mark(std::vector<MarkPt>& marks, double x1, double y1, double x2, double y2)
{
    if (std::abs(x2 - x1) + std::abs(y2 - y1) > kSlackPt) marks.push_back({x1, y1, x2, y2});
}

// How far marks reach into the margin from the block and its bleed, with
// `room` to the paper's edge: to it for guillotine lines, else
// kOuterMarkPt at most.
double reach(MarkStyle style, double room)
{
    return style == MarkStyle::Lines ? room : std::min(kOuterMarkPt, room);
}

// The box of every position with its bleed (the clip's box), on a page.
RectPt grown(const SheetPlan& p, const RectPt& cell)
{
    return {cell.x + p.clip.box.x, cell.y + p.clip.box.y, p.clip.box.width, p.clip.box.height};
}

// grown() for position `i`, a turned one's box turned with it.
RectPt grown_cell(const SheetPlan& p, std::size_t i)
{
    const RectPt& c = p.cells[i];
    if (i + std::size_t(p.turned) < p.cells.size()) return grown(p, c);
    const RectPt& b = p.clip.box;
    return {c.x + c.width - b.y - b.height, c.y + b.x, b.height, b.width};
}

// `mark` less what runs over a position or its bleed: the pieces left.
void keep_off(const SheetPlan& p, const MarkPt& mark, std::vector<MarkPt>& out)
{
    const bool vertical = std::abs(mark.x1 - mark.x2) < kSlackPt;
    const double at = vertical ? mark.x1 : mark.y1;
    std::vector<std::pair<double, double>> pieces{vertical ? std::pair{std::min(mark.y1, mark.y2), std::max(mark.y1, mark.y2)}
                                                           : std::pair{std::min(mark.x1, mark.x2), std::max(mark.x1, mark.x2)}};
    for (std::size_t i = 0; i < p.cells.size(); ++i) {
        const RectPt g = grown_cell(p, i);
        const double across0 = vertical ? g.x : g.y, across1 = vertical ? g.x + g.width : g.y + g.height;
        if (at <= across0 + kSlackPt || at >= across1 - kSlackPt) continue;
        const double along0 = vertical ? g.y : g.x, along1 = vertical ? g.y + g.height : g.x + g.width;
        std::vector<std::pair<double, double>> kept;
        for (const auto& [a, b] : pieces) {
            if (b <= along0 + kSlackPt || a >= along1 - kSlackPt) {
                kept.emplace_back(a, b);
                continue;
            }
            if (along0 - a > kSlackPt) kept.emplace_back(a, along0);
            if (b - along1 > kSlackPt) kept.emplace_back(along1, b);
        }
        pieces.swap(kept);
    }
    for (const auto& [a, b] : pieces) {
        if (vertical) add_mark(out, at, a, at, b);
        else add_mark(out, a, at, b, at);
    }
}

// Marks along the middle of the gaps between the positions `order` names,
// for a sheet of paper or of labels alike, along one axis (`across`: vertical lines at x, between columns):
// the positions' boxes with their bleed, gathered into columns where they
// overlap; between two columns, a line in the middle of the space they
// leave, beside printed positions only and where the space holds it, and in
// the margin, marks in line with it and with the outer edges.
void gap_marks(const SheetPlan& p, const std::vector<bool>& printed, bool across, std::vector<std::size_t> order,
               std::vector<MarkPt>& marks)
{
    struct Span {
        double begin, end;  // with the bleed
        double first, last;  // the positions' own edges
        bool printed;
        double top, bottom;  // across the other axis, of the printed ones, with the bleed
    };
    const auto lo = [&](std::size_t i) { const RectPt g = grown_cell(p, i); return across ? g.x : g.y; };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lo(a) < lo(b); });
    // The margin begins past every position, whichever `order` names.
    double top = p.page_height_pt + p.page_width_pt, bottom = -top;
    for (std::size_t i = 0; i < p.cells.size(); ++i) {
        const RectPt g = grown_cell(p, i);
        top = std::min(top, across ? g.y : g.x);
        bottom = std::max(bottom, across ? g.y + g.height : g.x + g.width);
    }
    std::vector<Span> spans;
    for (std::size_t i : order) {
        const RectPt g = grown_cell(p, i), c = p.cells[i];
        const double b = across ? g.x : g.y, e = across ? g.x + g.width : g.y + g.height;
        const double f = across ? c.x : c.y, l = across ? c.x + c.width : c.y + c.height;
        const double t = across ? g.y : g.x, u = across ? g.y + g.height : g.x + g.width;
        if (spans.empty() || b >= spans.back().end - kSlackPt)
            spans.push_back({b, e, f, l, false, std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()});
        Span& s = spans.back();
        s.end = std::max(s.end, e);
        s.first = std::min(s.first, f);
        s.last = std::max(s.last, l);
        if (printed[i]) {
            s.printed = true;
            s.top = std::min(s.top, t);
            s.bottom = std::max(s.bottom, u);
        }
    }
    const double far = across ? p.page_height_pt : p.page_width_pt;
    const double above = reach(MarkStyle::Gaps, top), below = reach(MarkStyle::Gaps, far - bottom);
    const auto line = [&](double at, double from, double to) {
        if (across) add_mark(marks, at, from, at, to);
        else add_mark(marks, from, at, to, at);
    };
    const auto in_margin = [&](double at) {
        if (above > 0) line(at, top - above, top);
        if (below > 0) line(at, bottom, bottom + below);
    };
    for (std::size_t k = 0; k <= spans.size(); ++k) {
        const Span* before = k > 0 ? &spans[k - 1] : nullptr;
        const Span* after = k < spans.size() ? &spans[k] : nullptr;
        if (!(before && before->printed) && !(after && after->printed)) continue;
        if (!before) {
            in_margin(after->first);
        } else if (!after) {
            in_margin(before->last);
        } else {
            const double middle = (before->end + after->begin) / 2;
            in_margin(middle);
            if (after->begin - before->end >= kCutMarkWidthPt - kSlackPt) {
                double from = std::numeric_limits<double>::max(), to = std::numeric_limits<double>::lowest();
                for (const Span* beside : {before, after})
                    if (beside->printed) {
                        from = std::min(from, beside->top);
                        to = std::max(to, beside->bottom);
                    }
                line(middle, from, to);
            }
        }
    }
}

// gap_marks() for positions in groups, each laid out as a grid of its own
// (the grid and the strip of turned copies, a label sheet's layouts): along
// an axis where the groups lie apart, the spaces between them are gaps
// too, and one pass over all serves; where they overlap, each group's own
// lines, kept off the others' positions.
std::vector<MarkPt> grouped_gap_marks(const SheetPlan& p, const std::vector<bool>& printed,
                                      const std::vector<std::vector<std::size_t>>& groups)
{
    std::vector<MarkPt> marks;
    std::vector<std::size_t> all;
    for (const std::vector<std::size_t>& group : groups) all.insert(all.end(), group.begin(), group.end());
    for (const bool across : {true, false}) {
        std::vector<std::pair<double, double>> extents;
        for (const std::vector<std::size_t>& group : groups) {
            double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
            for (std::size_t i : group) {
                const RectPt g = grown_cell(p, i);
                lo = std::min(lo, across ? g.x : g.y);
                hi = std::max(hi, across ? g.x + g.width : g.y + g.height);
            }
            if (!group.empty()) extents.emplace_back(lo, hi);
        }
        std::sort(extents.begin(), extents.end());
        bool apart = true;
        for (std::size_t k = 1; k < extents.size(); ++k) apart = apart && extents[k].first >= extents[k - 1].second - kSlackPt;
        if (apart) {
            gap_marks(p, printed, across, all, marks);
        } else {
            for (const std::vector<std::size_t>& group : groups) gap_marks(p, printed, across, group, marks);
        }
    }
    if (groups.size() < 2) return marks;
    std::vector<MarkPt> kept;
    for (const MarkPt& m : marks) keep_off(p, m, kept);
    // The groups' margin marks where their edges line up, once.
    std::vector<MarkPt> once;
    for (const MarkPt& m : kept) {
        const auto same = [&](const MarkPt& o) {
            return std::abs(o.x1 - m.x1) + std::abs(o.y1 - m.y1) + std::abs(o.x2 - m.x2) + std::abs(o.y2 - m.y2)
                   < 4 * kSlackPt;
        };
        if (std::none_of(once.begin(), once.end(), same)) once.push_back(m);
    }
    return once;
}

// Lines in line with the edges of the printed tiles (`printed`, by cell):
// out from the block and its bleed into the margin, and, as corner marks,
// across the gaps between bleeds beside a printed tile; never over a tile
// or its bleed, nor beside empty positions alone.
std::vector<MarkPt> cut_marks(const SheetPlan& p, MarkStyle style, const std::vector<bool>& printed)
{
    std::vector<MarkPt> marks;
    if (style == MarkStyle::Gaps) {
        // The grid and the turned strip beside it apart.
        const std::size_t grid = p.cells.size() - std::size_t(p.turned);
        std::vector<std::vector<std::size_t>> groups(p.turned > 0 ? 2 : 1);
        for (std::size_t i = 0; i < p.cells.size(); ++i) groups[i < grid ? 0 : 1].push_back(i);
        return grouped_gap_marks(p, printed, groups);
    }
    const double gap = p.gap_pt, bleed_x = p.bleed_x_pt, bleed_y = p.bleed_y_pt;
    const auto left_of = [&](int c) { return p.block.x + c * (p.tile_width_pt + gap); };
    const auto top_of = [&](int r) { return p.block.y + r * (p.tile_height_pt + gap); };
    const auto at = [&](int r, int c) { return printed[std::size_t(r * p.cols + c)]; };
    // The edges of printed tiles among the rows [r0, r1] (xs) or the
    // columns [c0, c1] (ys).
    const auto xs_of = [&](int r0, int r1) {
        std::vector<double> xs;
        for (int r = r0; r <= r1; ++r)
            for (int c = 0; c < p.cols; ++c)
                if (at(r, c)) {
                    xs.push_back(left_of(c));
                    xs.push_back(left_of(c) + p.tile_width_pt);
                }
        return distinct(xs);
    };
    const auto ys_of = [&](int c0, int c1) {
        std::vector<double> ys;
        for (int c = c0; c <= c1; ++c)
            for (int r = 0; r < p.rows; ++r)
                if (at(r, c)) {
                    ys.push_back(top_of(r));
                    ys.push_back(top_of(r) + p.tile_height_pt);
                }
        return distinct(ys);
    };
    const double top = p.block.y - bleed_y, bottom = p.block.y + p.block.height + bleed_y;
    const double left = p.block.x - bleed_x, right = p.block.x + p.block.width + bleed_x;
    const double above = reach(style, top), below = reach(style, p.page_height_pt - bottom);
    const double before = reach(style, left), after = reach(style, p.page_width_pt - right);
    for (double x : xs_of(0, p.rows - 1)) {
        add_mark(marks, x, top - above, x, top);
        add_mark(marks, x, bottom, x, bottom + below);
    }
    for (double y : ys_of(0, p.cols - 1)) {
        add_mark(marks, left - before, y, left, y);
        add_mark(marks, right, y, right + after, y);
    }
    if (style == MarkStyle::Corners && gap > 2 * std::max(bleed_x, bleed_y) + kSlackPt) {
        for (int r = 0; r + 1 < p.rows; ++r) {
            const double y1 = top_of(r) + p.tile_height_pt;
            for (double x : xs_of(r, r + 1)) add_mark(marks, x, y1 + bleed_y, x, y1 + gap - bleed_y);
        }
        for (int c = 0; c + 1 < p.cols; ++c) {
            const double x1 = left_of(c) + p.tile_width_pt;
            for (double y : ys_of(c, c + 1)) add_mark(marks, x1 + bleed_x, y, x1 + gap - bleed_x, y);
        }
    }
    return marks;
}

// Marks for the turned positions printed (`printed`, by cell), in line with
// their edges out from their bleed, as the grid's are; then every mark kept
// off every position, which the grid's outer marks could otherwise cross
// in the strip beside it.
std::vector<MarkPt> with_turned_marks(const SheetPlan& p, MarkStyle style, const std::vector<bool>& printed,
                                      std::vector<MarkPt> marks)
{
    if (p.turned == 0 || style == MarkStyle::Gaps) return marks;
    for (std::size_t i = p.cells.size() - std::size_t(p.turned); i < p.cells.size(); ++i) {
        if (!printed[i]) continue;
        const RectPt c = p.cells[i], g = grown_cell(p, i);
        const double above = reach(style, g.y), below = reach(style, p.page_height_pt - g.y - g.height);
        const double before = reach(style, g.x), after = reach(style, p.page_width_pt - g.x - g.width);
        for (double x : {c.x, c.x + c.width}) {
            add_mark(marks, x, g.y - above, x, g.y);
            add_mark(marks, x, g.y + g.height, x, g.y + g.height + below);
        }
        for (double y : {c.y, c.y + c.height}) {
            add_mark(marks, g.x - before, y, g.x, y);
            add_mark(marks, g.x + g.width, y, g.x + g.width + after, y);
        }
    }
    std::vector<MarkPt> kept;
    for (const MarkPt& m : marks) keep_off(p, m, kept);
    return kept;
}

// The positions turned a quarter that the strip the grid leaves holds, at
// the right or at the bottom, whichever holds more; the grid and the strip
// centred together. `inner_w` and `inner_h`: the printable area less the
// bleed on its outer sides.
void add_turned(SheetPlan& p, double inner_w, double inner_h, double gap)
{
    const double tw = p.tile_width_pt, th = p.tile_height_pt;
    const double main_w = p.block.width, main_h = p.block.height;
    const auto count = [&](double room, double tile) { return room > 0 ? fitting(room, tile, gap) : 0; };
    const int right_cols = count(inner_w - main_w - gap, th), right_rows = count(inner_h, tw);
    const int bottom_cols = count(inner_w, th), bottom_rows = count(inner_h - main_h - gap, tw);
    const long long right = 1LL * right_cols * right_rows, bottom = 1LL * bottom_cols * bottom_rows;
    if (right == 0 && bottom == 0) return;
    if (p.per_page + std::max(right, bottom) > kMaxPerPage) return;
    const bool at_right = right >= bottom;
    const int cols = at_right ? right_cols : bottom_cols, rows = at_right ? right_rows : bottom_rows;
    const double strip_w = cols * th + (cols - 1) * gap, strip_h = rows * tw + (rows - 1) * gap;
    const double all_w = at_right ? main_w + gap + strip_w : std::max(main_w, strip_w);
    const double all_h = at_right ? std::max(main_h, strip_h) : main_h + gap + strip_h;
    const double x0 = (p.page_width_pt - all_w) / 2, y0 = (p.page_height_pt - all_h) / 2;
    const double dx = x0 - p.block.x, dy = y0 - p.block.y;
    p.block.x += dx;
    p.block.y += dy;
    for (RectPt& c : p.cells) {
        c.x += dx;
        c.y += dy;
    }
    const double sx = at_right ? x0 + main_w + gap : x0, sy = at_right ? y0 : y0 + main_h + gap;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) p.cells.push_back({sx + c * (th + gap), sy + r * (tw + gap), th, tw});
    p.turned = cols * rows;
    p.per_page = int(p.cells.size());
    // The background behind the strip, and across the gap beside the grid
    // as far as both reach.
    p.blocks = {p.block, {sx, sy, strip_w, strip_h}};
    if (gap > 0 && at_right) p.blocks.push_back({x0 + main_w, y0, gap, std::min(main_h, strip_h)});
    if (gap > 0 && !at_right) p.blocks.push_back({x0, y0 + main_h, std::min(main_w, strip_w), gap});
}

// `picture_ppi`: the picture's own resolution at that size, named where a
// raster page's is lower.
std::string summary(const Sheet& s, const SheetPlan& p, double picture_ppi)
{
    // A document's photo is named with its size as its rule states it:
    // "30 copies, EU passport 35 × 45 mm on A4 portrait".
    const std::string what = s.document ? (p.copies == 1 ? " copy, " : " copies, ") + s.document->title + " "
                                              + document_size_text(*s.document)
                                        : (p.copies == 1 ? " copy of " : " copies of ")
                                              + size_text(p.tile_width_pt, p.tile_height_pt);
    std::string text = std::to_string(p.copies) + what + " on " + s.paper.name + " " + orientation_name(p.landscape);
    if (p.pages > 1) text += ", " + std::to_string(p.pages) + " pages";
    text += ", " + std::to_string(p.cols) + " × " + std::to_string(p.rows);
    if (p.bleed_x_pt > 0) {
        text += ", bleed " + mm_text(p.bleed_x_pt) + " mm";
        if (p.gap_pt > s.gap_pt + kSlackPt) text += " (gaps of " + mm_text(p.gap_pt) + " mm)";
    }
    if (p.turned_copies > 0) text += ", " + std::to_string(p.turned_copies) + " turned";
    if (s.skip > 0) text += ", " + std::to_string(s.skip) + " skipped";
    if (!s.used.empty()) text += ", " + std::to_string(s.used.size()) + " used";
    text += ", " + round_text(p.ppi) + " ppi";
    if (p.ppi < picture_ppi)
        text += " (the page's " + std::to_string(s.dpi) + " dpi; the picture " + round_text(picture_ppi) + " ppi)";
    return text;
}

// "21 labels of 63.5 × 38.1 mm", "20 round labels of 38.1 mm".
std::string labels_text(const LabelTemplate& t, int copies)
{
    const std::string noun = copies == 1 ? " label of " : " labels of ";
    const std::string size = label_size_text(t);
    const auto after = [&](const std::string& word) { return size.substr(word.size()); };
    switch (t.shape) {
    case LabelShape::Round: return std::to_string(copies) + " round" + noun + after("round ");
    case LabelShape::Ellipse: return std::to_string(copies) + " oval" + noun + after("ellipse ");
    case LabelShape::Cd: return std::to_string(copies) + " CD" + noun + after("CD ");
    case LabelShape::Rectangle: break;
    }
    return std::to_string(copies) + noun + size;
}

std::string layouts_text(const LabelTemplate& t)
{
    std::string text;
    for (const LabelLayout& l : t.layouts)
        text += (text.empty() ? "" : " + ") + std::to_string(l.nx) + " × " + std::to_string(l.ny);
    return text;
}

// The positions of the first page left empty, besides the first `skip`.
std::vector<bool> empty_positions(const Sheet& s, int per_page)
{
    std::vector<bool> empty(static_cast<std::size_t>(per_page));
    for (int i = 0; i < std::min(s.skip, per_page); ++i) empty[std::size_t(i)] = true;
    for (int u : s.used) {
        if (u < 0 || u >= per_page)
            throw sheet_errors::position_not_on_page(u, per_page);
        empty[std::size_t(u)] = true;
    }
    return empty;
}

// The positions that take copies, page by page: the first page's that are
// not empty, then every position of each page after it.
void place_copies(const Sheet& s, SheetPlan& p)
{
    if (s.skip >= p.per_page)
        throw sheet_errors::skip_leaves_none(s.skip, p.per_page);
    const std::vector<bool> empty = empty_positions(s, p.per_page);
    const long long free = std::count(empty.begin(), empty.end(), false);
    if (free == 0)
        throw sheet_errors::positions_leave_none(s.skip, int(s.used.size()), p.per_page);
    const long long copies = s.copies == 0 ? free : s.copies;
    const long long pages = copies <= free ? 1 : 1 + (copies - free + p.per_page - 1) / p.per_page;
    if (pages > kMaxPages)
        throw sheet_errors::too_many_pages(s.copies, pages, kMaxPages);
    p.pages = static_cast<int>(pages);
    p.copies = static_cast<int>(copies);
    p.page_cells.assign(std::size_t(p.pages), {});
    long long left = copies;
    for (int i = 0; i < p.per_page && left > 0; ++i)
        if (!empty[std::size_t(i)]) {
            p.page_cells[0].push_back(i);
            --left;
        }
    for (std::size_t page = 1; page < p.page_cells.size(); ++page)
        for (int i = 0; i < p.per_page && left > 0; ++i, --left) p.page_cells[page].push_back(i);
}

// The scale at which a picture of `w` x `h` lies whole inside the label's
// safe area, `margin` inside its edge.
double safe_scale(const LabelTemplate& t, double w, double h)
{
    const double room_w = t.width_pt - 2 * t.margin_pt, room_h = t.height_pt - 2 * t.margin_pt;
    const double in_box = std::min(room_w / w, room_h / h);
    switch (t.shape) {
    case LabelShape::Round: return (t.width_pt - 2 * t.margin_pt) / std::hypot(w, h);
    case LabelShape::Ellipse: return 1 / std::hypot(w / room_w, h / room_h);
    case LabelShape::Cd: return std::min(in_box, (t.outer_pt - 2 * t.margin_pt) / std::hypot(w, h));
    case LabelShape::Rectangle: break;
    }
    return in_box;
}

// A warning's English sentence, from its values alone.
std::string warning_text(const SheetWarning& w)
{
    switch (w.kind) {
    case SheetWarningKind::AssumedResolution:
        return "the picture states no resolution: taken as " + round_text(w.ppi) + " ppi";
    case SheetWarningKind::SoftPage:
        return "at the page's " + std::to_string(w.dpi) + " dpi the copies will print soft: " + round_text(w.sharp_ppi)
               + " dpi or more prints sharp";
    case SheetWarningKind::LabelsOffPaper:
        return std::to_string(w.count) + " of the " + std::to_string(w.of) + " labels of " + w.name
               + " reach past the paper's edge, by up to " + mm_text(w.length_pt)
               + " mm: the catalogue's template may be wrong";
    case SheetWarningKind::BleedCut:
        return "a bleed of " + mm_text(w.length_pt) + " mm would run over the next label of " + w.name
               + ": cut to " + mm_text(w.across_pt) + " mm across and " + mm_text(w.down_pt)
               + " mm down, half the space between its labels";
    case SheetWarningKind::BleedIgnored:
        return "a bleed of " + mm_text(w.length_pt)
               + " mm is for filled copies: a fitted picture does not reach its copy's edge, and none is printed";
    case SheetWarningKind::DocumentResolution:
        return "at " + round_text(w.ppi) + " ppi the copies are under the least resolution of "
               + round_text(w.least_ppi) + " ppi (" + w.name + ")";
    case SheetWarningKind::Soft: break;
    }
    return "at " + round_text(w.ppi) + " ppi the copies will print soft: " + round_text(w.sharp_ppi)
           + " ppi or more prints sharp";
}

// Copies at `ppi` print soft; `page_dpi` when a raster page's resolution is
// what limits them, else 0.
SheetWarning soft_warning(double ppi, int page_dpi)
{
    SheetWarning w;
    w.kind = page_dpi ? SheetWarningKind::SoftPage : SheetWarningKind::Soft;
    w.ppi = ppi;
    w.dpi = page_dpi;
    w.sharp_ppi = kSoftPpi;
    return w;
}

SheetWarning bleed_ignored(double bleed_pt)
{
    SheetWarning w;
    w.kind = SheetWarningKind::BleedIgnored;
    w.length_pt = bleed_pt;
    return w;
}

// The warning in both forms, the sentence and the values, in step.
void warn(SheetPlan& p, const SheetWarning& w)
{
    p.warnings.push_back(warning_text(w));
    p.warning_details.push_back(w);
}

// A sheet of labels: the catalogue's positions on its paper, the picture in
// each label's safe area or over its bleed, clipped to its shape.
SheetPlan plan_labels(const Sheet& s, int image_width, int image_height)
{
    const LabelTemplate& t = *s.labels;
    if (t.layouts.empty() || !(t.width_pt > 0 && t.height_pt > 0) || !(t.paper.width_pt > 0 && t.paper.height_pt > 0))
        throw sheet_errors::no_labels(t.name());
    if (t.width_pt - 2 * t.margin_pt <= 0 || t.height_pt - 2 * t.margin_pt <= 0)
        throw sheet_errors::label_margin_leaves_no_room(t.name(), t.margin_pt);
    if (t.count() > kMaxPerPage)
        throw sheet_errors::too_many_labels(t.name(), kMaxPerPage);
    SheetPlan p;
    p.landscape = t.landscape;
    p.page_width_pt = t.landscape ? t.paper.height_pt : t.paper.width_pt;
    p.page_height_pt = t.landscape ? t.paper.width_pt : t.paper.height_pt;
    p.tile_width_pt = t.width_pt;
    p.tile_height_pt = t.height_pt;
    for (const LabelLayout& l : t.layouts) {
        p.cols = std::max(p.cols, l.nx);
        p.rows += l.ny;
        for (int y = 0; y < l.ny; ++y)
            for (int x = 0; x < l.nx; ++x)
                p.cells.push_back({l.x0_pt + x * l.dx_pt, l.y0_pt + y * l.dy_pt, t.width_pt, t.height_pt});
    }
    // Row by row down the page, whichever layout a label is of.
    std::stable_sort(p.cells.begin(), p.cells.end(), [](const RectPt& a, const RectPt& b) {
        if (std::abs(a.y - b.y) > 1e-3) return a.y < b.y;
        return a.x < b.x;
    });
    p.per_page = int(p.cells.size());
    place_copies(s, p);
    // A template may put labels past the paper's edge: what lies there is
    // not printed, and the user should know before a sheet is spent.
    int off = 0;
    double beyond = 0;
    for (const RectPt& c : p.cells) {
        const double over = std::max({-c.x, -c.y, c.x + c.width - p.page_width_pt, c.y + c.height - p.page_height_pt});
        if (over > kOffPaperPt) {
            ++off;
            beyond = std::max(beyond, over);
        }
    }
    if (off > 0) {
        SheetWarning w;
        w.kind = SheetWarningKind::LabelsOffPaper;
        w.count = off;
        w.of = p.per_page;
        w.name = t.name();
        w.length_pt = beyond;
        warn(p, w);
    }

    // A filled picture bleeds by the template's waste, or by the bleed the
    // caller gives instead, which must not reach the next label.
    const bool bleed = s.placement == Placement::Fill;
    double gx = bleed ? t.waste_x_pt : 0, gy = bleed ? t.waste_y_pt : 0;
    if (bleed && s.bleed_pt) {
        // Half the least space between neighbours of a layout, each way.
        double space_x = std::numeric_limits<double>::max(), space_y = space_x;
        for (const LabelLayout& l : t.layouts) {
            if (l.nx > 1) space_x = std::min(space_x, std::abs(l.dx_pt) - t.width_pt);
            if (l.ny > 1) space_y = std::min(space_y, std::abs(l.dy_pt) - t.height_pt);
        }
        gx = std::clamp(space_x / 2, 0.0, *s.bleed_pt);
        gy = std::clamp(space_y / 2, 0.0, *s.bleed_pt);
        if (gx < *s.bleed_pt - kSlackPt || gy < *s.bleed_pt - kSlackPt) {
            SheetWarning cut;
            cut.kind = SheetWarningKind::BleedCut;
            cut.name = t.name();
            cut.length_pt = *s.bleed_pt;
            cut.across_pt = gx;
            cut.down_pt = gy;
            warn(p, cut);
        }
    }
    p.bleed_x_pt = gx;
    p.bleed_y_pt = gy;
    const double w = image_width, h = image_height;
    if (s.placement == Placement::Fit) {
        const double scale = safe_scale(t, w, h);
        p.picture_in_cell = {(t.width_pt - w * scale) / 2, (t.height_pt - h * scale) / 2, w * scale, h * scale};
    } else {
        const double cover_w = t.width_pt + 2 * gx, cover_h = t.height_pt + 2 * gy;
        const double scale = std::max(cover_w / w, cover_h / h);
        p.picture_in_cell = {(t.width_pt - w * scale) / 2, (t.height_pt - h * scale) / 2, w * scale, h * scale};
    }
    // The outline, grown by the bleed.
    p.clip.shape = t.shape;
    p.clip.box = {-gx, -gy, t.width_pt + 2 * gx, t.height_pt + 2 * gy};
    if (t.shape == LabelShape::Rectangle) p.clip.corner_pt = t.corner_pt > 0 ? t.corner_pt + std::min(gx, gy) : 0;
    if (t.shape == LabelShape::Cd) {
        p.clip.disc_pt = t.outer_pt + 2 * gx;
        p.clip.hole_pt = std::max(0.0, t.hole_pt - gx);
    }
    return p;
}

// Outer marks alone, in line with the edges of the printed labels: from
// the labels' box (and their bleed) towards the paper's edges; or along the
// middle of the space between them.
std::vector<MarkPt> label_marks(const SheetPlan& p, const LabelTemplate& t, MarkStyle style,
                                const std::vector<int>& printed)
{
    if (style == MarkStyle::Gaps) {
        std::vector<bool> at(p.cells.size());
        for (int index : printed) at[std::size_t(index)] = true;
        // Each layout's labels apart: one layout's columns seldom line up
        // with another's, and together they would leave no gap.
        std::vector<std::vector<std::size_t>> groups(t.layouts.size());
        for (std::size_t i = 0; i < p.cells.size(); ++i) {
            const RectPt& c = p.cells[i];
            std::size_t layout = 0;
            for (std::size_t k = 0; k < t.layouts.size(); ++k) {
                const LabelLayout& l = t.layouts[k];
                const double col = l.dx_pt != 0 ? (c.x - l.x0_pt) / l.dx_pt : 0;
                const double row = l.dy_pt != 0 ? (c.y - l.y0_pt) / l.dy_pt : 0;
                const auto whole = [](double v, int n) {
                    return std::abs(v - std::round(v)) < 1e-6 && std::round(v) >= 0 && std::round(v) < n;
                };
                if (whole(col, l.nx) && whole(row, l.ny)) {
                    layout = k;
                    break;
                }
            }
            groups[layout].push_back(i);
        }
        std::erase_if(groups, [](const std::vector<std::size_t>& g) { return g.empty(); });
        return grouped_gap_marks(p, at, groups);
    }
    double top = p.page_height_pt, bottom = 0, left = p.page_width_pt, right = 0;
    for (const RectPt& c : p.cells) {
        top = std::min(top, c.y + std::min(0.0, p.clip.box.y));
        left = std::min(left, c.x + std::min(0.0, p.clip.box.x));
        bottom = std::max(bottom, c.y + std::max(c.height, p.clip.box.y + p.clip.box.height));
        right = std::max(right, c.x + std::max(c.width, p.clip.box.x + p.clip.box.width));
    }
    std::vector<double> xs, ys;
    for (int index : printed) {
        const RectPt& c = p.cells[std::size_t(index)];
        xs.insert(xs.end(), {c.x, c.x + c.width});
        ys.insert(ys.end(), {c.y, c.y + c.height});
    }
    std::vector<MarkPt> marks;
    const double above = reach(style, top), below = reach(style, p.page_height_pt - bottom);
    const double before = reach(style, left), after = reach(style, p.page_width_pt - right);
    for (double x : distinct(xs)) {
        if (above > 0) add_mark(marks, x, top - above, x, top);
        if (below > 0) add_mark(marks, x, bottom, x, bottom + below);
    }
    for (double y : distinct(ys)) {
        if (before > 0) add_mark(marks, left - before, y, left, y);
        if (after > 0) add_mark(marks, right, y, right + after, y);
    }
    return marks;
}

SheetPlan plan_exact(const Sheet& s, int image_width, int image_height, double ppi_x, double ppi_y)
{
    if (s.labels) {
        SheetPlan p = plan_labels(s, image_width, image_height);
        const double picture_ppi = std::min(image_width / (p.picture_in_cell.width / kPointsPerInch),
                                            image_height / (p.picture_in_cell.height / kPointsPerInch));
        const bool page_limits = s.raster_page && s.dpi < picture_ppi;
        p.ppi = page_limits ? s.dpi : picture_ppi;
        if (std::llround(p.ppi) < kSoftPpi)
            warn(p, soft_warning(p.ppi, page_limits ? s.dpi : 0));
        if (s.cut_marks)
            for (const std::vector<int>& cells : p.page_cells)
                p.page_marks.push_back(label_marks(p, *s.labels, s.mark_style, cells));
        if (s.placement == Placement::Fit && s.bleed_pt.value_or(0) > 0) warn(p, bleed_ignored(*s.bleed_pt));
        const LabelTemplate& t = *s.labels;
        std::string text = labels_text(t, p.copies) + ", " + t.name() + ", " + layouts_text(t);
        if (s.placement == Placement::Fill && s.bleed_pt) {
            const std::string across = mm_text(p.bleed_x_pt), down = mm_text(p.bleed_y_pt);
            if (p.bleed_x_pt > 0 || p.bleed_y_pt > 0)
                text += ", bleed " + (across == down ? across + " mm" : across + " mm across, " + down + " mm down");
            else if (t.waste_x_pt > 0 || t.waste_y_pt > 0) text += ", no bleed";
        }
        if (p.pages > 1) text += ", " + std::to_string(p.pages) + " pages";
        if (s.skip > 0) text += ", " + std::to_string(s.skip) + " skipped";
        if (!s.used.empty()) text += ", " + std::to_string(s.used.size()) + " used";
        text += ", " + round_text(p.ppi) + " ppi";
        if (p.ppi < picture_ppi)
            text += " (the page's " + std::to_string(s.dpi) + " dpi; the picture " + round_text(picture_ppi) + " ppi)";
        p.summary = std::move(text);
        return p;
    }
    std::vector<SheetWarning> warnings;
    double tile_w = s.tile_width_pt, tile_h = s.tile_height_pt;
    if (s.tile_size == TileSize::Natural) {
        if (ppi_x == 0 || ppi_y == 0) {
            ppi_x = ppi_y = kAssumedPpi;
            SheetWarning assumed;
            assumed.kind = SheetWarningKind::AssumedResolution;
            assumed.ppi = kAssumedPpi;
            warnings.push_back(assumed);
        }
        tile_w = image_width / ppi_x * kPointsPerInch;
        tile_h = image_height / ppi_y * kPointsPerInch;
    }
    const Spacing sp = spacing(s);
    if (s.placement == Placement::Fit && s.bleed_pt.value_or(0) > 0) warnings.push_back(bleed_ignored(*s.bleed_pt));
    const Layout l = choose(s, image_width, image_height, tile_w, tile_h, sp);
    if (static_cast<long long>(l.cols) * l.rows > kMaxPerPage)
        throw sheet_errors::tile_too_small(l.tile_w, l.tile_h, kMaxPerPage);

    SheetPlan p;
    p.page_width_pt = l.page_w;
    p.page_height_pt = l.page_h;
    p.landscape = l.landscape;
    p.cols = l.cols;
    p.rows = l.rows;
    p.per_page = l.cols * l.rows;
    p.tile_width_pt = l.tile_w;
    p.tile_height_pt = l.tile_h;
    p.gap_pt = sp.gap;
    p.bleed_x_pt = p.bleed_y_pt = sp.bleed;

    p.block.width = l.cols * l.tile_w + (l.cols - 1) * sp.gap;
    p.block.height = l.rows * l.tile_h + (l.rows - 1) * sp.gap;
    p.block.x = (l.page_w - p.block.width) / 2;
    p.block.y = (l.page_h - p.block.height) / 2;
    for (int r = 0; r < l.rows; ++r)
        for (int c = 0; c < l.cols; ++c)
            p.cells.push_back(
                {p.block.x + c * (l.tile_w + sp.gap), p.block.y + r * (l.tile_h + sp.gap), l.tile_w, l.tile_h});
    // Turned copies only where more are wanted than the grid's free
    // positions give.
    if (s.turn_to_fill && s.tile_size != TileSize::Grid
        && (s.copies == 0 || s.copies > p.per_page - s.skip - static_cast<long long>(s.used.size())))
        add_turned(p, l.page_w - 2 * s.margin_pt - 2 * sp.bleed, l.page_h - 2 * s.margin_pt - 2 * sp.bleed, sp.gap);
    if (p.blocks.empty()) p.blocks = {p.block};
    place_copies(s, p);
    for (const std::vector<int>& cells : p.page_cells)
        for (int index : cells) p.turned_copies += index >= p.per_page - p.turned;
    const double b = sp.bleed;
    p.clip.box = {-b, -b, l.tile_w + 2 * b, l.tile_h + 2 * b};

    if (s.tile_size == TileSize::Natural && b == 0) {
        // The picture's own size, whatever the shape of its pixels.
        p.picture_in_cell = {0, 0, l.tile_w, l.tile_h};
    } else {
        // A fill covers the tile and its bleed, centred on the tile.
        const double scale = s.placement == Placement::Fit
                                 ? std::min(l.tile_w / image_width, l.tile_h / image_height)
                                 : std::max((l.tile_w + 2 * b) / image_width, (l.tile_h + 2 * b) / image_height);
        const double w = image_width * scale, h = image_height * scale;
        p.picture_in_cell = {(l.tile_w - w) / 2, (l.tile_h - h) / 2, w, h};
    }
    const double picture_ppi = std::min(image_width / (p.picture_in_cell.width / kPointsPerInch),
                                        image_height / (p.picture_in_cell.height / kPointsPerInch));
    // A raster page holds no more detail than its own pixels.
    const bool page_limits = s.raster_page && s.dpi < picture_ppi;
    p.ppi = page_limits ? s.dpi : picture_ppi;
    if (std::llround(p.ppi) < kSoftPpi) warnings.push_back(soft_warning(p.ppi, page_limits ? s.dpi : 0));
    if (s.cut_marks) {
        for (const std::vector<int>& cells : p.page_cells) {
            std::vector<bool> printed(p.cells.size());
            for (int index : cells) printed[std::size_t(index)] = true;
            p.page_marks.push_back(with_turned_marks(p, s.mark_style, printed, cut_marks(p, s.mark_style, printed)));
        }
    }
    for (const SheetWarning& warning : warnings) warn(p, warning);
    p.summary = summary(s, p, picture_ppi);
    return p;
}


}  // namespace

SheetPlan plan_of(const Sheet& given, int image_width, int image_height, double ppi_x, double ppi_y)
{
    // A document's photo has its own size, and the picture fills it; a
    // label sheet's labels have theirs.
    const bool document = given.document && !given.labels;
    std::optional<Sheet> photo;
    if (document) {
        photo = given;
        photo->tile_size = TileSize::Physical;
        photo->tile_width_pt = given.document->width_pt;
        photo->tile_height_pt = given.document->height_pt;
        photo->placement = Placement::Fill;
    } else if (given.document) {
        photo = given;
        photo->document.reset();
    }
    const Sheet& s = photo ? *photo : given;
    check_sheet(s, image_width, image_height, ppi_x, ppi_y);
    check_crop(s.crop, s.turn, image_width, image_height);
    // What is placed is the crop, turned: its size, and its resolution
    // turned with it.
    const PixelRect crop = s.crop.value_or(PixelRect{0, 0, image_width, image_height});
    int placed_w = crop.width, placed_h = crop.height;
    if (s.turn != 0) {
        std::swap(placed_w, placed_h);
        std::swap(ppi_x, ppi_y);
    }
    SheetPlan p = plan_exact(s, placed_w, placed_h, ppi_x, ppi_y);
    p.crop = crop;
    p.turn = s.turn;
    p.picture_width = image_width;
    p.picture_height = image_height;
    // A photo the counter refuses for its resolution costs a trip: told
    // apart from a soft one, with the document's own least. A picture of
    // exactly the least pixels is not under it, whatever the rounding.
    if (document && s.document->min_ppi > 0 && p.ppi < s.document->min_ppi * (1 - 1e-9)) {
        SheetWarning w;
        w.kind = SheetWarningKind::DocumentResolution;
        w.ppi = p.ppi;
        w.least_ppi = s.document->min_ppi;
        w.name = s.document->name;
        // The sentence names it by its title, which a document of the
        // caller's own has as well as the table's.
        SheetWarning titled = w;
        titled.name = s.document->title;
        p.warnings.push_back(warning_text(titled));
        p.warning_details.push_back(w);
    }
    p.transform = s.transform;
    p.summary += transform_text(s.transform);
    return p;
}

}  // namespace tesslib
