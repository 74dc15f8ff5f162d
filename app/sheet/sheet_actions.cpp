// The window's side of sheets: the Print sheet dialog it opens, and the
// print or the PDF it starts as a job when the dialog asks.
#include "app.h"

#include "dialogs.h"
#include "job_controller.h"
#include "preview_controller.h"
#include "sheet/sheet_dialog.h"
#include "sheet/sheet_print.h"
#include "tessio.h"

#include <QDir>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>

#include <memory>
#include <optional>

namespace tessio {

using namespace Qt::StringLiterals;

void App::_update_print_action()
{
    const bool ready = _input_info.has_value() && !_jobs->running();
    _btn_print_sheet->setEnabled(ready);
    _print_sheet_shortcut->setEnabled(ready);
}

void App::_open_sheet_dialog()
{
    if (!_input_info || _jobs->running())
        return;
    // The reduced copy the window already holds, never a decode of its own.
    auto* dialog = new SheetDialog({_image_path.trimmed(), _preview->reduced_source(), _spin_cols->value(),
                                    _spin_rows->value(), _bg_color},
                                   this);
    dialog->setObjectName(u"_sheet_dialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &SheetDialog::print_requested, this, [this, dialog] { _print_sheet(dialog); });
    connect(dialog, &SheetDialog::save_pdf_requested, this, [this, dialog] { _save_sheet_pdf(dialog); });
    connect(dialog, &SheetDialog::calibrate_requested, this, [this, dialog] { _calibrate_printer(dialog); });
    dialog->set_busy(_jobs->running());
    connect(_jobs, &JobController::running_changed, dialog, &SheetDialog::set_busy);
    // Opened before the copy was made: it shows once it is.
    connect(_preview, &PreviewController::reduced_made, dialog, &SheetDialog::set_picture);
    dialog->open();
}

void App::_print_sheet(SheetDialog* dialog)
{
    if (!dialog->plan() || _jobs->running())
        return;
    const tesslib::Sheet sheet = dialog->sheet();
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(QFileInfo(_image_path.trimmed()).fileName());
    // Shown in the print dialog as the paper to print on.
    set_printer_page(*printer, *dialog->plan());
    if (!_dialogs->ask_print(printer.get(), dialog))
        return;
    if (_jobs->running())
        return;  // the print dialog's own event loop may have let a job start
    dialog->note_labels_used();
    dialog->accept();
    GridRequest request;
    request.src = _image_path.trimmed();
    request.sheet = sheet;
    request.printer = std::move(printer);
    _start_job(std::move(request));
}

void App::_save_sheet_pdf(SheetDialog* dialog)
{
    if (!dialog->plan() || _jobs->running())
        return;
    const tesslib::Sheet sheet = dialog->sheet();
    const QString input = _image_path.trimmed();
    const QFileInfo input_info(input);
    const QString suggested = QDir(input_info.path()).filePath(input_info.completeBaseName() + u"_sheet.pdf"_s);
    QString output = _dialogs->get_save_file_name(dialog, tk_msg(u"sheet_save_title"_s), suggested,
                                                  u"PDF (*.pdf)"_s);
    if (output.isEmpty() || _jobs->running())
        return;
    if (QFileInfo(output).suffix().isEmpty())
        output += u".pdf"_s;
    dialog->note_labels_used();
    // The dialog stays for another paper or another file; it says where
    // this one went once written.
    dialog->show_status(QString(), false);
    auto ended = std::make_shared<QMetaObject::Connection>();
    *ended = connect(_jobs, &JobController::finished, dialog, [dialog, ended](const JobEnd& end) {
        QObject::disconnect(*ended);
        switch (end.outcome) {
        case GridJob::Outcome::done:
            dialog->show_status(tk_msg(u"sheet_saved_to"_s).arg(QDir::toNativeSeparators(end.request.dst)), false);
            break;
        case GridJob::Outcome::failed:
            dialog->show_status(end.error, true);
            break;
        case GridJob::Outcome::cancelled:
            dialog->show_status(tk_msg(u"job_cancelled"_s), false);
            break;
        }
    });
    GridRequest request;
    request.src = input;
    request.dst = output;
    request.sheet = sheet;
    _start_job(std::move(request));
    if (!_jobs->running())
        QObject::disconnect(*ended);
}

void App::_calibrate_printer(SheetDialog* dialog)
{
    if (_jobs->running())
        return;
    const tesslib::Sheet sheet = dialog->sheet();
    const tesslib::Paper paper = sheet.labels ? sheet.labels->paper : sheet.paper;
    tesslib::CalibrationPage page;
    try {
        page = calibration_page_for(paper, dialog->paper_name());
    } catch (const tesslib::Error& e) {
        dialog->show_status(calibration_refusal(e), true);
        return;
    }
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(tk_msg(u"calibration_title"_s).arg(dialog->paper_name()));
    // The print dialog shows the page's paper, upright.
    printer->setPageLayout(QPageLayout(QPageSize(QSizeF(paper.width_pt, paper.height_pt), QPageSize::Point, QString(),
                                                 QPageSize::FuzzyMatch),
                                       QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    if (!_dialogs->ask_print(printer.get(), dialog))
        return;
    // A page saved as a file is printed elsewhere: measured for the
    // default printer, which the dialog tells the calibration of.
    const QString name =
        printer->outputFormat() == QPrinter::NativeFormat ? printer->printerName() : dialog->calibrated_printer();
    const QString failed = print_calibration_page(*printer, page);
    if (!failed.isEmpty()) {
        dialog->show_status(failed, true);
        return;
    }
    if (name.isEmpty()) {
        dialog->show_status(tk_msg(u"calibration_no_printer"_s), true);
        return;
    }
    const std::optional<tesslib::CalibrationMeasures> measured = _dialogs->ask_calibration_measures(dialog, page, name);
    if (!measured)
        return;
    try {
        const tesslib::PageTransform t = calibrate(name, page, *measured);
        dialog->show_calibration();
        dialog->show_status(tk_msg(u"calibration_saved"_s).arg(name, dialog->paper_name(), calibration_text(t)), false);
    } catch (const tesslib::Error& e) {
        dialog->show_status(calibration_refusal(e), true);
    }
}

}  // namespace tessio
