// GridJob's print: a sheet planned from the file, through the printer's
// calibration, and printed, on the job's thread.
#include "grid_job.h"

#include "error_text.h"
#include "sheet/sheet_print.h"
#include "tessio.h"

#include <tesslib/tesslib.h>

#include <QDir>
#include <QPrinter>

#include <exception>

namespace tessio {

GridJob::Outcome GridJob::_print(const tesslib::Options& options)
{
    try {
        // Planned as the sheet's PDF is, from the file itself, so that the
        // printed page is that page; the plan and the pixels from one read,
        // so that a file replaced meanwhile cannot mix two pictures.
        const tesslib::SheetImage source = tesslib::read_sheet_image(_request.src.toStdString(), &_cancel);
        const tesslib::SheetPicture& p = source.picture;
        // Through the printer's calibration, turned with a landscape page.
        const bool landscape = tesslib::plan_sheet(*_request.sheet, p.width, p.height, p.ppi_x, p.ppi_y).landscape;
        const tesslib::Sheet sheet = calibrated_for(*_request.printer, *_request.sheet, landscape);
        const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, p.width, p.height, p.ppi_x, p.ppi_y);
        if (grid_job_planned)
            grid_job_planned(plan);
        const QImage picture = picture_for_print(source);
        if (picture.isNull()) {
            _error = tk_msg(QStringLiteral("err_too_large_to_print")).arg(QDir::toNativeSeparators(_request.src));
            return Outcome::failed;
        }
        const PrintEnd end = print_sheet(*_request.printer, plan, picture, sheet_background(*_request.sheet),
                                         options.progress, &_cancel);
        if (end.cancelled)
            return Outcome::cancelled;
        if (!end.error.isEmpty()) {
            _error = end.error;
            return Outcome::failed;
        }
    } catch (const tesslib::Cancelled&) {
        return Outcome::cancelled;
    } catch (const tesslib::Error& e) {
        _error = error_text(e);
        return Outcome::failed;
    } catch (const std::exception& e) {
        _error = QString::fromUtf8(e.what());
        return Outcome::failed;
    }
    return Outcome::done;
}

}  // namespace tessio
