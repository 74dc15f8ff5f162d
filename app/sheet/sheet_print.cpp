#include "sheet/sheet_print.h"

#include "error_text.h"
#include "reduced_image.h"
#include "settings.h"
#include "tessio.h"

#include <QFont>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <string>

namespace tessio {

namespace {

QRectF rect_of(const tesslib::RectPt& r)
{
    return {r.x, r.y, r.width, r.height};
}

// What a copy in `cell` is clipped to: the cell, or a label's outline (a
// disc's hole left out by the odd-even rule).
QPainterPath clip_path(const QRectF& cell, const tesslib::CellClip& clip)
{
    const QRectF box = rect_of(clip.box).translated(cell.topLeft());
    QPainterPath path;
    switch (clip.shape) {
    case tesslib::LabelShape::Round:
    case tesslib::LabelShape::Ellipse: path.addEllipse(box); break;
    case tesslib::LabelShape::Cd: {
        const QPointF centre = box.center();
        path.setFillRule(Qt::OddEvenFill);
        path.addEllipse(centre, clip.disc_pt / 2, clip.disc_pt / 2);
        path.addEllipse(centre, clip.hole_pt, clip.hole_pt);
        QPainterPath card;
        card.addRect(box);
        path = path.intersected(card);
        break;
    }
    case tesslib::LabelShape::Rectangle: path.addRoundedRect(box, clip.corner_pt, clip.corner_pt); break;
    }
    return path;
}

// The plan's crop of `picture` (the whole picture, or a reduced copy of
// it), turned, into `inside`.
void draw_crop(QPainter& painter, const tesslib::SheetPlan& plan, const QRectF& inside, const QImage& picture)
{
    const tesslib::PixelRect& c = plan.crop;
    const double sx = plan.picture_width > 0 ? double(picture.width()) / plan.picture_width : 1;
    const double sy = plan.picture_height > 0 ? double(picture.height()) / plan.picture_height : 1;
    const QRectF source = c.width > 0 && c.height > 0 ? QRectF(c.x * sx, c.y * sy, c.width * sx, c.height * sy)
                                                      : QRectF(picture.rect());
    if (plan.turn != 90 && plan.turn != 270) {
        painter.drawImage(inside, picture, source);
        return;
    }
    // Drawn upright in a frame turned with it: a quarter clockwise puts the
    // crop's top-left corner at the top-right, counter-clockwise at the
    // bottom-left.
    painter.save();
    if (plan.turn == 90) {
        painter.translate(inside.topRight());
        painter.rotate(90);
    } else {
        painter.translate(inside.bottomLeft());
        painter.rotate(-90);
    }
    painter.drawImage(QRectF(0, 0, inside.height(), inside.width()), picture, source);
    painter.restore();
}

}  // namespace

std::optional<QColor> sheet_background(const tesslib::Sheet& sheet)
{
    if (!sheet.bg)
        return std::nullopt;
    const QColor color(QString::fromStdString(*sheet.bg));
    if (!color.isValid())
        return std::nullopt;
    return color;
}

void paint_sheet_page(QPainter& painter, const tesslib::SheetPlan& plan, int page, const QImage& picture,
                      const std::optional<QColor>& bg)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Otherwise Qt's PDF engine stores the picture as a JPEG of its own.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    // The block of tiles behind the copies, as the sheet's PDF has it; the
    // margin stays unprinted.
    if (bg && !plan.blocks.empty()) {
        // One path, so that blocks side by side show no seam between them.
        QPainterPath blocks;
        blocks.setFillRule(Qt::WindingFill);
        for (const tesslib::RectPt& block : plan.blocks)
            blocks.addRect(rect_of(block));
        painter.fillPath(blocks, *bg);
    }
    if (page >= 0 && page < int(plan.page_cells.size()) && !picture.isNull()) {
        const QRectF inside = rect_of(plan.picture_in_cell);
        for (const int index : plan.page_cells[std::size_t(page)]) {
            if (index < 0 || index >= int(plan.cells.size()))
                continue;
            QRectF cell = rect_of(plan.cells[std::size_t(index)]);
            painter.save();
            if (index >= int(plan.cells.size()) - plan.turned) {
                // Turned a quarter clockwise: an upright cell drawn at the
                // origin, its top-left corner on the turned cell's top-right.
                painter.translate(cell.right(), cell.top());
                painter.rotate(90);
                cell = QRectF(0, 0, plan.tile_width_pt, plan.tile_height_pt);
            }
            // Fill draws the picture larger than its tile; a label's
            // outline cuts it to the label and its bleed.
            if (plan.clip.shape == tesslib::LabelShape::Rectangle && plan.clip.corner_pt <= 0)
                painter.setClipRect(rect_of(plan.clip.box).translated(cell.topLeft()), Qt::IntersectClip);
            else
                painter.setClipPath(clip_path(cell, plan.clip), Qt::IntersectClip);
            // A label sheet has no block: each label holds the colour.
            if (bg && !(plan.block.width > 0))
                painter.fillRect(rect_of(plan.clip.box).translated(cell.topLeft()), *bg);
            draw_crop(painter, plan, inside.translated(cell.topLeft()), picture);
            painter.restore();
        }
    }
    if (page >= 0 && page < int(plan.page_marks.size()) && !plan.page_marks[std::size_t(page)].empty()) {
        QPen pen(Qt::black);
        // Thin on paper, and no thinner for a calibration that scales the
        // page down; on a small preview at least a pixel, or nothing shows.
        const double scale = std::abs(painter.deviceTransform().m11());
        const tesslib::PageTransform& t = plan.transform;
        const double on_paper = tesslib::kCutMarkWidthPt / std::min({1.0, t.scale_x, t.scale_y});
        pen.setWidthF(std::max(on_paper, scale > 0 ? 1.0 / scale : on_paper));
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        for (const tesslib::MarkPt& mark : plan.page_marks[std::size_t(page)])
            painter.drawLine(QPointF(mark.x1, mark.y1), QPointF(mark.x2, mark.y2));
    }
    painter.restore();
}

QPainterPath cell_outline(const tesslib::SheetPlan& plan, int cell)
{
    if (cell < 0 || cell >= int(plan.cells.size()))
        return {};
    return clip_path(rect_of(plan.cells[std::size_t(cell)]), plan.clip);
}

void set_printer_page(QPrinter& printer, const tesslib::SheetPlan& plan)
{
    // The paper as it stands in the tray, portrait; the orientation turns it.
    const double short_side = std::min(plan.page_width_pt, plan.page_height_pt);
    const double long_side = std::max(plan.page_width_pt, plan.page_height_pt);
    // A size within a point of a named one takes its name, so that the
    // printer is asked for the paper it knows.
    const QPageSize size(QSizeF(short_side, long_side), QPageSize::Point, QString(), QPageSize::FuzzyMatch);
    QPageLayout layout(size, plan.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Point);
    // A layout of the standard mode would take the printer's margins as the
    // least, and put the painter's origin at them: the sheet would print
    // moved by them.
    layout.setMode(QPageLayout::FullPageMode);
    printer.setPageLayout(layout);
}

PrintEnd print_sheet(QPrinter& printer, const tesslib::SheetPlan& plan, const QImage& picture,
                     const std::optional<QColor>& bg, const std::function<void(double)>& progress,
                     const std::atomic<bool>* cancel)
{
    set_printer_page(printer, plan);
    QPainter painter;
    if (!painter.begin(&printer))
        return {false, tk_msg(QStringLiteral("err_print_failed"))
                           .arg(printer.printerName().isEmpty() ? printer.outputFileName() : printer.printerName())};
    // One unit a point, from the paper's corner: the page is the paper.
    // Both rectangles are the paper's; the painter starts at the page's.
    const double dots_per_point = printer.resolution() / tesslib::kPointsPerInch;
    const QPointF origin = printer.pageRect(QPrinter::DevicePixel).topLeft();
    for (int page = 0; page < plan.pages; ++page) {
        if (cancel && cancel->load()) {
            printer.abort();
            painter.end();
            return {true, {}};
        }
        if (page > 0)
            printer.newPage();
        painter.resetTransform();
        painter.translate(-origin);
        painter.scale(dots_per_point, dots_per_point);
        // The printer's calibration: the page moved and scaled from the
        // paper's corner, as the sheet's PDF has it.
        const tesslib::PageTransform& t = plan.transform;
        painter.translate(t.offset_x_pt, t.offset_y_pt);
        painter.scale(t.scale_x, t.scale_y);
        paint_sheet_page(painter, plan, page, picture, bg);
        if (progress)
            progress(double(page + 1) / double(plan.pages));
    }
    if (!painter.end())
        return {false, tk_msg(QStringLiteral("err_printer_refused_sheet"))};
    return {};
}

tesslib::PageTransform as_page_lies(const tesslib::PageTransform& t, const tesslib::Paper& paper, bool landscape)
{
    if (!landscape)
        return t;
    // The page's top edge along the paper's left edge: a point (X, Y) of it
    // at (Y, H - X) of the paper, H the paper's height.
    const double h = std::max(paper.width_pt, paper.height_pt);
    tesslib::PageTransform turned;
    turned.scale_x = t.scale_y;
    turned.offset_x_pt = h * (1 - t.scale_y) - t.offset_y_pt;
    turned.scale_y = t.scale_x;
    turned.offset_y_pt = t.offset_x_pt;
    return turned;
}

tesslib::Sheet calibrated_for(const QPrinter& printer, tesslib::Sheet sheet, bool landscape)
{
    if (printer.outputFormat() != QPrinter::NativeFormat)
        return sheet;
    const tesslib::Paper paper = sheet.labels ? sheet.labels->paper : sheet.paper;
    sheet.transform = as_page_lies(
        Settings().calibration(printer.printerName(), paper).value_or(tesslib::PageTransform{}), paper, landscape);
    return sheet;
}

QString print_calibration_page(QPrinter& printer, const tesslib::CalibrationPage& page)
{
    const QPageSize size(QSizeF(page.paper.width_pt, page.paper.height_pt), QPageSize::Point, QString(),
                         QPageSize::FuzzyMatch);
    QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    layout.setMode(QPageLayout::FullPageMode);
    printer.setPageLayout(layout);
    QPainter painter;
    if (!painter.begin(&printer))
        return tk_msg(QStringLiteral("err_print_failed"))
            .arg(printer.printerName().isEmpty() ? printer.outputFileName() : printer.printerName());
    painter.translate(-printer.pageRect(QPrinter::DevicePixel).topLeft());
    painter.scale(printer.resolution() / tesslib::kPointsPerInch, printer.resolution() / tesslib::kPointsPerInch);
    QPen pen(Qt::black);
    pen.setWidthF(page.line_width_pt);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    for (const tesslib::MarkPt& m : page.lines)
        painter.drawLine(QPointF(m.x1, m.y1), QPointF(m.x2, m.y2));
    // Helvetica's widths, which the page was laid out by: fontconfig gives
    // a font of the same metrics (Nimbus Sans, Liberation Sans).
    QFont font(QStringLiteral("Helvetica"));
    for (const tesslib::PageText& t : page.texts) {
        // The painter counts in points: a point size is taken at the
        // printer's resolution, then scaled again by the painter.
        font.setPointSizeF(t.size_pt * tesslib::kPointsPerInch / printer.resolution());
        painter.setFont(font);
        painter.drawText(QPointF(t.x_pt, t.y_pt), QString::fromStdString(t.text));
    }
    if (!painter.end())
        return tk_msg(QStringLiteral("err_printer_refused_calibration"));
    return {};
}

tesslib::CalibrationPage calibration_page_for(const tesslib::Paper& paper, const QString& paper_name)
{
    // Laid out once for the rulers' lengths the words name.
    const tesslib::CalibrationPage plain = tesslib::calibration_page(paper);
    const auto mm = [](double pt) { return QString::number(std::lround(pt / tesslib::kPointsPerMm)); };
    tesslib::CalibrationTexts texts;
    texts.title = tk_msg(QStringLiteral("calibration_title")).arg(paper_name).toStdString();
    for (const char* key : {"calibration_p1", "calibration_p2", "calibration_p3", "calibration_p4", "calibration_p5"}) {
        QString text = tk_msg(QString::fromLatin1(key));
        if (text.contains(QStringLiteral("%2")))
            text = text.arg(mm(plain.ruler_across_pt), mm(plain.ruler_down_pt));
        texts.paragraphs.push_back(text.toStdString());
    }
    return tesslib::calibration_page(paper, texts);
}

tesslib::PageTransform calibrate(const QString& printer, const tesslib::CalibrationPage& page,
                                 const tesslib::CalibrationMeasures& measured)
{
    const tesslib::PageTransform t = tesslib::calibration_transform(page, measured);
    Settings().set_calibration(printer, page.paper, t);
    return t;
}

QString calibration_refusal(const tesslib::Error& e)
{
    return error_text(e);
}

QImage picture_for_print(const tesslib::SheetImage& image)
{
    return to_srgb_qimage(image.pixels);
}

}  // namespace tessio
