// Prints one sheet through the window's own print job (the same GridJob and
// painting that Print… in the sheet dialog starts) to the printer named on
// the command line: 35 × 45 mm copies of SRC, as many as fit on PAPER (A4
// unless named, as tessgrid's --sheet names it), 5 mm margins, 2 mm gaps,
// turned as ORIENTATION says (auto unless named: portrait or landscape).
// For the end-to-end test with a real CUPS queue.
//
// With --calibrate PRINTER PAPER MEASURES it prints the calibration page on
// PRINTER as the sheet dialog's Calibrate printer… does, takes MEASURES (in
// mm: cross A from the left and top edges, cross B the same, the rulers'
// printed lengths across and down, comma-separated) as what was measured,
// keeps the calibration for PRINTER and PAPER in the window's settings and
// writes it: "calibrated OFFSET_X_MM OFFSET_Y_MM SCALE_X SCALE_Y". A sheet
// printed after that on PRINTER comes out through it.
//
// With --dialog SRC PAPER [ORIENTATION] it opens the sheet dialog on SRC,
// chooses PAPER (as known_papers() names it) and ORIENTATION, and writes what it tells of the default
// printer's calibration: "dialog calibration TEXT" (empty for none), "dialog
// pdf-box ENABLED CHECKED", then, the box checked where it can be, the PDF's
// transform: "dialog pdf-transform OFFSET_X_MM OFFSET_Y_MM SCALE_X SCALE_Y".
//
// With --properties it prints nothing: it opens the print dialog as the
// sheet dialog's Print… does (on the default queue, which must be PRINTER,
// the printer given the sheet's page), opens the printer's properties, and
// writes what their page shows: the paper's name, its size in points as the
// page lies, its orientation. Then it cancels both.
#include "dialogs.h"
#include "job_controller.h"
#include "sheet/sheet_dialog.h"
#include "sheet/sheet_print.h"

#include <tesslib/tesslib.h>

#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

namespace {

QByteArray number(qreal v)
{
    // A decimal point whatever the locale (printf's %g would write a comma
    // in es_AR).
    return QByteArray::number(v, 'g', 6);
}

// What the properties page of the print dialog shows, once both are open;
// then both are cancelled. Polled: each opens in an event loop of its own.
void read_properties(QPrinter& printer, const tesslib::SheetPlan& plan, const QString& queue, int& status)
{
    tessio::set_printer_page(printer, plan);
    auto* poll = new QTimer;
    bool asked = false;
    QObject::connect(poll, &QTimer::timeout, [poll, &queue, &status, &asked] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && !asked) {
            auto* button = dialog->findChild<QPushButton*>(QStringLiteral("properties"));
            if (!button) {
                std::fprintf(stderr, "print_sheet_driver: the print dialog has no properties button\n");
                dialog->reject();
                return;
            }
            // Clicked from the event loop, not from within this timer's
            // call, which the properties page's own loop would not repeat.
            QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
            asked = true;
            return;
        }
        auto* page = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* papers = page ? page->findChild<QComboBox*>(QStringLiteral("pageSizeCombo")) : nullptr;
        if (!papers || !page->isVisible())
            return;
        poll->stop();
        auto* width = page->findChild<QDoubleSpinBox*>(QStringLiteral("pageWidth"));
        auto* height = page->findChild<QDoubleSpinBox*>(QStringLiteral("pageHeight"));
        auto* units = page->findChild<QComboBox*>(QStringLiteral("unitCombo"));
        auto* landscape = page->findChild<QRadioButton*>(QStringLiteral("landscape"));
        auto* print_dialog = qobject_cast<QPrintDialog*>(page->parentWidget());
        if (width && height && units && landscape && print_dialog) {
            // The fields show the page in the unit chosen beside them.
            const auto unit = units->currentData().value<QPageLayout::Unit>();
            const QSizeF in_points = QPageSize(QSizeF(width->value(), height->value()), QPageSize::Unit(unit))
                                         .sizePoints();
            if (print_dialog->printer()->printerName() != queue)
                std::fprintf(stderr, "print_sheet_driver: the dialog chose '%s', not the default queue\n",
                             qPrintable(print_dialog->printer()->printerName()));
            std::printf("properties paper %s\n", qPrintable(papers->currentText()));
            std::printf("properties size %s %s\n", number(in_points.width()).constData(),
                        number(in_points.height()).constData());
            std::printf("properties orientation %s\n", landscape->isChecked() ? "landscape" : "portrait");
            std::fflush(stdout);
            status = print_dialog->printer()->printerName() == queue ? 0 : 1;
        } else {
            std::fprintf(stderr, "print_sheet_driver: the properties page has no size fields\n");
        }
        page->reject();
        if (print_dialog)
            print_dialog->reject();
    });
    poll->start(10);
    tessio::QtDialogs dialogs;
    if (dialogs.ask_print(&printer, nullptr))
        status = 1;
    delete poll;
}

}  // namespace

// Prints the calibration page and keeps what MEASURES give.
int calibrate_printer(const QString& queue, const std::string& paper_text, const QString& measures)
{
    const tesslib::Paper paper = tesslib::paper_named(paper_text);
    const tesslib::CalibrationPage page = tessio::calibration_page_for(paper, QString::fromStdString(paper.name));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(queue);
    if (!printer.isValid() || printer.outputFormat() != QPrinter::NativeFormat) {
        std::fprintf(stderr, "print_sheet_driver: no printer named '%s'\n", qPrintable(queue));
        return 1;
    }
    const QString failed = tessio::print_calibration_page(printer, page);
    if (!failed.isEmpty()) {
        std::fprintf(stderr, "print_sheet_driver: %s\n", qPrintable(failed));
        return 1;
    }
    const QStringList mm = measures.split(QLatin1Char(','));
    if (mm.size() != 6) {
        std::fprintf(stderr, "print_sheet_driver: six measures, not '%s'\n", qPrintable(measures));
        return 2;
    }
    double v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = mm[i].toDouble() * 72.0 / 25.4;
    try {
        const tesslib::PageTransform t = tessio::calibrate(queue, page, {v[0], v[1], v[2], v[3], v[4], v[5]});
        std::printf("calibrated %s %s %s %s\n", number(t.offset_x_pt / 72.0 * 25.4).constData(),
                    number(t.offset_y_pt / 72.0 * 25.4).constData(), number(t.scale_x).constData(),
                    number(t.scale_y).constData());
    } catch (const tesslib::Error& e) {
        std::fprintf(stderr, "print_sheet_driver: %s\n", qPrintable(tessio::calibration_refusal(e)));
        return 1;
    }
    return 0;
}

// The sheet dialog as the window opens it, on the default printer.
int read_dialog(const QString& src, const QString& paper, const QString& orientation)
{
    tessio::SheetDialog dialog({src, QImage(), 1, 1, std::nullopt});
    QElapsedTimer waited;
    waited.start();
    while (dialog.reading() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    auto* papers = dialog.findChild<QComboBox*>(QStringLiteral("_combo_paper"));
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("_lbl_calibration"));
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("_check_pdf_calibration"));
    if (!papers || !label || !box || papers->findData(paper) < 0) {
        std::fprintf(stderr, "print_sheet_driver: the dialog has no paper '%s' or calibration fields\n",
                     qPrintable(paper));
        return 1;
    }
    papers->setCurrentIndex(papers->findData(paper));
    if (auto* orientations = dialog.findChild<QComboBox*>(QStringLiteral("_combo_orientation")))
        orientations->setCurrentIndex(orientation == u"landscape" ? 2 : orientation == u"portrait" ? 1 : 0);
    std::printf("dialog calibration %s\n", qPrintable(label->isVisibleTo(&dialog) ? label->text() : QString()));
    std::printf("dialog pdf-box %d %d\n", int(box->isEnabled()), int(box->isChecked()));
    box->setChecked(true);
    const tesslib::PageTransform t = dialog.sheet().transform;
    std::printf("dialog pdf-transform %s %s %s %s\n", number(t.offset_x_pt / 72.0 * 25.4).constData(),
                number(t.offset_y_pt / 72.0 * 25.4).constData(), number(t.scale_x).constData(),
                number(t.scale_y).constData());
    return 0;
}

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if ((argc == 4 || argc == 5) && QByteArray(argv[1]) == "--dialog")
        return read_dialog(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString());
    if (argc == 5 && QByteArray(argv[1]) == "--calibrate")
        return calibrate_printer(QString::fromLocal8Bit(argv[2]), argv[3], QString::fromLocal8Bit(argv[4]));
    const bool properties = argc > 1 && QByteArray(argv[1]) == "--properties";
    if (properties) {
        --argc;
        ++argv;
    }
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: print_sheet_driver [--properties] SRC PRINTER [PAPER [ORIENTATION]]\n"
                             "       print_sheet_driver --calibrate PRINTER PAPER MEASURES\n"
                             "       print_sheet_driver --dialog SRC PAPER [ORIENTATION]\n");
        return 2;
    }
    tesslib::Sheet sheet;
    sheet.paper = tesslib::paper_named(argc > 3 ? argv[3] : "A4");
    const std::string orientation = argc > 4 ? argv[4] : "auto";
    if (orientation == "portrait")
        sheet.orientation = tesslib::SheetOrientation::Portrait;
    else if (orientation == "landscape")
        sheet.orientation = tesslib::SheetOrientation::Landscape;
    else if (orientation != "auto") {
        std::fprintf(stderr, "print_sheet_driver: no orientation '%s'\n", orientation.c_str());
        return 2;
    }
    const auto [width, height] = tesslib::parse_size("35x45mm");
    sheet.tile_width_pt = width;
    sheet.tile_height_pt = height;

    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    if (properties) {
        int status = 1;
        read_properties(*printer, tesslib::plan_sheet(argv[1], sheet), QString::fromLocal8Bit(argv[2]), status);
        return status;
    }
    printer->setPrinterName(QString::fromLocal8Bit(argv[2]));
    if (!printer->isValid() || printer->outputFormat() != QPrinter::NativeFormat) {
        std::fprintf(stderr, "print_sheet_driver: no printer named '%s'\n", argv[2]);
        return 1;
    }
    // The queue's printable area, for the test to know its margins reach
    // the program: left, top, right, bottom, in points.
    const QMarginsF margins = printer->pageLayout().minimumMargins();
    std::printf("margins %s %s %s %s\n", number(margins.left()).constData(), number(margins.top()).constData(),
                number(margins.right()).constData(), number(margins.bottom()).constData());
    std::fflush(stdout);
    tessio::GridRequest request;
    request.src = QString::fromLocal8Bit(argv[1]);
    request.sheet = sheet;
    request.printer = printer;

    tessio::JobController jobs;
    int status = 1;
    QObject::connect(&jobs, &tessio::JobController::finished, &application, [&](const tessio::JobEnd& end) {
        if (end.outcome == tessio::GridJob::Outcome::done)
            status = 0;
        else
            std::fprintf(stderr, "print_sheet_driver: %s\n", qPrintable(end.error));
        application.quit();
    });
    if (!jobs.start(request))
        return 1;
    application.exec();
    return status;
}
