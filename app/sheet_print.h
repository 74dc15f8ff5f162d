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
class QPrinter;

namespace tessio {

// The sheet's separator colour, none for unprinted paper.
std::optional<QColor> sheet_background(const tesslib::Sheet& sheet);

// Paints page `page` of `plan` on a painter whose unit is the point, origin
// at the page's top-left corner: the block of tiles in `bg`, the picture in every
// position that holds a copy (fill: clipped to its tile), the cut marks.
void paint_sheet_page(QPainter& painter, const tesslib::SheetPlan& plan, int page, const QImage& picture,
                      const std::optional<QColor>& bg);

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

// `image` (read from `path` by tesslib::read_sheet_image) whole, upright
// and in sRGB, for printing. Throws tesslib::Error when Qt cannot hold it.
QImage picture_for_print(const tesslib::SheetImage& image, const QString& path);

}  // namespace tessio
