// A sheet of copies drawn from its plan: the one drawing behind the sheet
// dialog's preview and the printed page, so that what is shown is what prints.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <tesslib/tesslib.h>

#include <atomic>
#include <functional>
#include <optional>

class QPainter;
class QPainterPath;
class QPrinter;

namespace tessio {

// The sheet's separator colour, none for unprinted paper.
std::optional<QColor> sheet_background(const tesslib::Sheet& sheet);

// Paints page `page` of `plan` on a painter whose unit is the point, origin
// at the page's top-left corner: the block of tiles in `bg`, the picture in every
// position that holds a copy (fill: clipped to its tile), the cut marks.
void paint_sheet_page(QPainter& painter, const tesslib::SheetPlan& plan, int page, const QImage& picture,
                      const std::optional<QColor>& bg);

// The outline a copy in position `cell` of `plan` is clipped to, in points
// from the page's top-left corner: the cell, or the label's shape.
QPainterPath cell_outline(const tesslib::SheetPlan& plan, int cell);

// The printer's paper made the plan's page: its size, its orientation, the
// whole page printable, so that nothing is scaled.
void set_printer_page(QPrinter& printer, const tesslib::SheetPlan& plan);

// Prints every page of `plan` at its physical size through its transform
// (a printer's calibration), the picture drawn losslessly at its own
// resolution. Told the fraction of pages done;
// `cancel` is read between pages and aborts the print job. Empty when the
// job was handed over, else why not.
struct PrintEnd {
    bool cancelled = false;
    QString error;
};
PrintEnd print_sheet(QPrinter& printer, const tesslib::SheetPlan& plan, const QImage& picture,
                     const std::optional<QColor>& bg, const std::function<void(double)>& progress = {},
                     const std::atomic<bool>* cancel = nullptr);

// A calibration measured on the paper upright, for a page that lies as
// `landscape` says: a landscape page is printed turned a quarter
// counter-clockwise (IPP's landscape), so the calibration turns with it.
tesslib::PageTransform as_page_lies(const tesslib::PageTransform& t, const tesslib::Paper& paper, bool landscape);

// `sheet` as it prints on `printer`: through the printer's calibration for
// its paper (Settings), exact where it has none; a print to a file keeps the
// sheet's own transform. `landscape`: the sheet's plan lies landscape, and
// the calibration, measured on the paper upright, is turned with the page.
tesslib::Sheet calibrated_for(const QPrinter& printer, tesslib::Sheet sheet, bool landscape);

// Prints the calibration page at its actual size, exact, on the printer's
// paper set to the page's; empty when it was handed over, else why not.
QString print_calibration_page(QPrinter& printer, const tesslib::CalibrationPage& page);

// The calibration page of `paper` in the interface language, its title
// naming the paper as `paper_name`. Throws tesslib::Error for a paper too
// small.
tesslib::CalibrationPage calibration_page_for(const tesslib::Paper& paper, const QString& paper_name);

// What `measured` on `page` printed by `printer` gives, kept for that
// printer and paper (Settings) and returned. Throws tesslib::Error as
// tesslib::calibration_transform(), worded in the interface language
// (calibration_refusal()).
tesslib::PageTransform calibrate(const QString& printer, const tesslib::CalibrationPage& page,
                                 const tesslib::CalibrationMeasures& measured);

// A calibration's refusal in the interface language.
QString calibration_refusal(const tesslib::Error& e);

// `image` (read by tesslib::read_sheet_image) whole, upright and in sRGB,
// for printing; a null image when Qt cannot hold it.
QImage picture_for_print(const tesslib::SheetImage& image);

}  // namespace tessio
