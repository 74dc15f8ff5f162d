// Prints one sheet through the window's own print job (the same GridJob and
// painting that Print… in the sheet dialog starts) to the printer named on
// the command line: 35 × 45 mm copies of SRC, as many as fit on PAPER (A4
// unless named, as tessgrid's --sheet names it), 5 mm margins, 2 mm gaps,
// turned as ORIENTATION says (auto unless named: portrait or landscape).
// For the end-to-end test with a real CUPS queue.
#include "job_controller.h"

#include <tesslib/tesslib.h>

#include <QApplication>
#include <QByteArray>
#include <QMarginsF>
#include <QPageLayout>
#include <QPrinter>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: print_sheet_driver SRC PRINTER [PAPER [ORIENTATION]]\n");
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
    printer->setPrinterName(QString::fromLocal8Bit(argv[2]));
    if (!printer->isValid() || printer->outputFormat() != QPrinter::NativeFormat) {
        std::fprintf(stderr, "print_sheet_driver: no printer named '%s'\n", argv[2]);
        return 1;
    }
    // The queue's printable area, for the test to know its margins reach
    // the program: left, top, right, bottom, in points, with a decimal
    // point whatever the locale (printf's %g would write a comma in es_AR).
    const QMarginsF margins = printer->pageLayout().minimumMargins();
    const auto pt = [](qreal v) { return QByteArray::number(v, 'g', 6); };
    std::printf("margins %s %s %s %s\n", pt(margins.left()).constData(), pt(margins.top()).constData(),
                pt(margins.right()).constData(), pt(margins.bottom()).constData());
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
