// A page of labels read back: the picture inside each printed label's
// outline, the paper's white outside every one, the outlines worked out from
// the template as the catalogue defines them, apart from the library's.
// Shared by the tests of the PDF, the raster page and the printed page.
#pragma once

#include <tesslib/tesslib.h>

#include <QColor>
#include <QImage>
#include <QString>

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
// inside a printed label's outline (and, fitted, its picture) is the
// picture's red, every pixel clearly outside all of them is the paper's
// white. Pixels within `tolerance` points of an edge are not judged.
inline QString check_page(const QImage& page, const tesslib::SheetPlan& plan, const tesslib::LabelTemplate& t,
                   bool fill, double dpi, int* judged_in = nullptr)
{
    const double tolerance = 2.0 * 72 / dpi + 0.5;
    const double gx = fill ? t.waste_x_pt : 0, gy = fill ? t.waste_y_pt : 0;
    const tesslib::RectPt& pic = plan.picture_in_cell;
    std::vector<int> printed = plan.page_cells.front();
    // Whether the point is in the outline and the picture of label `index`,
    // at every one of nine points around it (`all`) or at any (`!all`).
    const auto covered = [&](double px, double py, bool all) {
        for (int index : printed) {
            const tesslib::RectPt& c = plan.cells[std::size_t(index)];
            int in = 0;
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j) {
                    const double x = px + i * tolerance - c.x, y = py + j * tolerance - c.y;
                    const bool on = in_outline(t, x, y, gx, gy) && x >= pic.x && x <= pic.x + pic.width
                                    && y >= pic.y && y <= pic.y + pic.height;
                    in += on;
                }
            if (all ? in == 9 : in > 0) return true;
        }
        return false;
    };
    int inside = 0, outside = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const double px = (x + 0.5) * 72 / dpi, py = (y + 0.5) * 72 / dpi;
            const QRgb c = page.pixel(x, y);
            if (covered(px, py, true)) {
                ++inside;
                if (qRed(c) < 200 || qGreen(c) > 60 || qBlue(c) > 60)
                    return QStringLiteral("pixel (%1, %2) inside a label is %3, not the picture's red")
                        .arg(x)
                        .arg(y)
                        .arg(QColor(c).name());
            } else if (!covered(px, py, false)) {
                ++outside;
                if (qRed(c) < 245 || qGreen(c) < 245 || qBlue(c) < 245)
                    return QStringLiteral("pixel (%1, %2) outside every label is %3, not white")
                        .arg(x)
                        .arg(y)
                        .arg(QColor(c).name());
            }
        }
    if (judged_in) *judged_in = inside;
    if (inside == 0 || outside == 0) return QStringLiteral("nothing judged inside or outside");
    return {};
}

}  // namespace tessio::test
