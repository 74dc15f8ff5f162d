// A page of labels read back: the picture inside each printed label's
// outline, the paper's white outside every one, the outlines worked out from
// the template as the catalogue defines them, apart from the library's.
// Shared by the tests of the PDF, the raster page and the printed page.
#pragma once

#include <tesslib/tesslib.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessio::test {

// Whether (x, y), in points from a label's top-left corner, lies inside
// the label's outline grown by `grow_x` and `grow_y`: the shapes as the
// catalogue defines them, worked out here apart from the library.
inline bool in_outline(const tesslib::LabelTemplate& t, double x, double y, double grow_x, double grow_y)
{
    const double w = t.width_pt, h = t.height_pt;
    const double dx = x - w / 2, dy = y - h / 2;
    switch (t.shape) {
    case tesslib::LabelShape::Round:
    case tesslib::LabelShape::Ellipse: {
        const double a = w / 2 + grow_x, b = h / 2 + grow_y;
        return (dx / a) * (dx / a) + (dy / b) * (dy / b) <= 1;
    }
    case tesslib::LabelShape::Cd: {
        const double r = std::hypot(dx, dy);
        return r <= t.outer_pt / 2 + grow_x && r >= t.hole_pt - grow_x && std::abs(dx) <= w / 2 + grow_x
               && std::abs(dy) <= h / 2 + grow_y;
    }
    case tesslib::LabelShape::Rectangle: break;
    }
    const double hw = w / 2 + grow_x, hh = h / 2 + grow_y;
    if (std::abs(dx) > hw || std::abs(dy) > hh) return false;
    const double r = t.corner_pt > 0 ? t.corner_pt + std::min(grow_x, grow_y) : 0;
    const double cx = std::max(std::abs(dx) - (hw - r), 0.0), cy = std::max(std::abs(dy) - (hh - r), 0.0);
    return cx * cx + cy * cy <= r * r;
}

// Checks a page rendered at `dpi` against the plan: every pixel clearly
// inside a printed label's outline and its picture is the picture's red,
// every pixel clearly inside an outline but clear of the picture is `bg`
// (the paper's white without one), every pixel clearly outside all of them
// is white. Pixels within `tolerance` points of an edge are not judged.
inline QString check_page(const QImage& page, const tesslib::SheetPlan& plan, const tesslib::LabelTemplate& t,
                          bool fill, double dpi, int* judged_in = nullptr, QRgb bg = qRgb(255, 255, 255))
{
    const double tolerance = 2.0 * 72 / dpi + 0.5;
    // The template's waste, or the bleed given instead: the plan's.
    const double gx = fill ? plan.bleed_x_pt : 0, gy = fill ? plan.bleed_y_pt : 0;
    const tesslib::RectPt& pic = plan.picture_in_cell;
    const std::vector<int>& printed = plan.page_cells.front();
    // How many of nine points around (px, py) lie in label `index`'s outline,
    // and how many of those in its picture too.
    const auto count = [&](int index, double px, double py, int& in_shape, int& in_picture) {
        const tesslib::RectPt& c = plan.cells[std::size_t(index)];
        in_shape = in_picture = 0;
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j) {
                const double x = px + i * tolerance - c.x, y = py + j * tolerance - c.y;
                if (!in_outline(t, x, y, gx, gy)) continue;
                ++in_shape;
                in_picture += x >= pic.x && x <= pic.x + pic.width && y >= pic.y && y <= pic.y + pic.height;
            }
    };
    const auto near_colour = [](QRgb a, QRgb b, int by) {
        return std::abs(qRed(a) - qRed(b)) <= by && std::abs(qGreen(a) - qGreen(b)) <= by
               && std::abs(qBlue(a) - qBlue(b)) <= by;
    };
    int inside = 0, outside = 0, under = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const double px = (x + 0.5) * 72 / dpi, py = (y + 0.5) * 72 / dpi;
            const QRgb c = page.pixel(x, y);
            // 0: outside every label; 1: in one, clear of its picture; 2: in
            // one and its picture; -1: near an edge.
            int where = 0;
            for (int index : printed) {
                int in_shape = 0, in_picture = 0;
                count(index, px, py, in_shape, in_picture);
                if (in_shape == 0) continue;
                where = in_shape < 9 ? -1 : in_picture == 9 ? 2 : in_picture == 0 ? 1 : -1;
                break;
            }
            const auto fault = [&](const char* what, const char* want) {
                return QStringLiteral("pixel (%1, %2) %3 is %4, not %5")
                    .arg(x)
                    .arg(y)
                    .arg(what, QColor(c).name(), want);
            };
            if (where == 2) {
                ++inside;
                if (qRed(c) < 200 || qGreen(c) > 60 || qBlue(c) > 60)
                    return fault("inside a label's picture", "the picture's red");
            } else if (where == 1) {
                ++under;
                if (!near_colour(c, bg, 12)) return fault("inside a label, clear of its picture", "its colour");
            } else if (where == 0) {
                ++outside;
                if (!near_colour(c, qRgb(255, 255, 255), 10)) return fault("outside every label", "white");
            }
        }
    if (judged_in) *judged_in = inside;
    if (inside == 0 || outside == 0) return QStringLiteral("nothing judged inside or outside");
    if (bg != qRgb(255, 255, 255) && under == 0) return QStringLiteral("nothing judged clear of the picture");
    return {};
}

// Every copy on the first page of `plan`, sampled at the four corners of a
// picture whose quarters are red, green, blue and grey; a turned copy's
// corners lie where the picture turned clockwise puts them. `page` shows the
// sheet at `px_per_pt`. Returns what was wrong, one line a corner, and counts
// the turned copies seen in `turned_seen`.
inline QStringList corner_faults(const QImage& page, const tesslib::SheetPlan& plan, double px_per_pt, int& turned_seen)
{
    struct Corner {
        double u, v;  // in the upright copy, as fractions of its size
        QRgb colour;
    };
    const Corner samples[] = {{1 / 6.0, 1 / 8.0, qRgb(255, 0, 0)},
                              {5 / 6.0, 1 / 8.0, qRgb(0, 255, 0)},
                              {1 / 6.0, 7 / 8.0, qRgb(0, 0, 255)},
                              {5 / 6.0, 7 / 8.0, qRgb(128, 128, 128)}};
    QStringList faults;
    turned_seen = 0;
    for (int index : plan.page_cells.at(0)) {
        const tesslib::RectPt& c = plan.cells[std::size_t(index)];
        const bool turned = index >= plan.per_page - plan.turned;
        turned_seen += turned;
        for (const Corner& k : samples) {
            // The upright copy's point (u, v) lies, turned clockwise, at
            // (cell's right - v, cell's top + u).
            const double w = plan.tile_width_pt, h = plan.tile_height_pt;
            const double x = turned ? c.x + c.width - k.v * h : c.x + k.u * w;
            const double y = turned ? c.y + k.u * w : c.y + k.v * h;
            const int px = int(x * px_per_pt), py = int(y * px_per_pt);
            const QRgb got = page.pixel(px, py);
            const int off = std::max({std::abs(qRed(got) - qRed(k.colour)), std::abs(qGreen(got) - qGreen(k.colour)),
                                      std::abs(qBlue(got) - qBlue(k.colour))});
            if (off >= 40)
                faults << QStringLiteral("copy %1%2 at (%3, %4) px: #%5, expected #%6")
                              .arg(index)
                              .arg(turned ? " (turned)" : "")
                              .arg(px)
                              .arg(py)
                              .arg(got & 0xffffff, 6, 16, QChar('0'))
                              .arg(k.colour & 0xffffff, 6, 16, QChar('0'));
        }
    }
    return faults;
}

}  // namespace tessio::test
