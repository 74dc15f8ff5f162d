// Label sheets as the window draws them: through the printer (Qt's PDF
// printer, rendered by poppler's pdftoppm) and on the dialog's preview
// painter, the picture inside each label's outline and nothing outside,
// as the library's own PDF and raster pages have it.
#include "sheet/sheet_print.h"

#include "support/label_pages.h"

#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using tessio::test::check_page;

class TestLabelPrint : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QImage _picture;

    static tesslib::Sheet sheet_of(const QString& name, bool fill)
    {
        qputenv("TESSIO_LABEL_TEMPLATES", TESSIO_TEST_DATA "/labels/catalogue");
        tesslib::Sheet sheet;
        sheet.labels = tesslib::label_template(name.toStdString());
        sheet.placement = fill ? tesslib::Placement::Fill : tesslib::Placement::Fit;
        return sheet;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _picture = QImage(400, 300, QImage::Format_RGB32);
        _picture.fill(qRgb(255, 0, 0));
    }

    void drawn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QString>("bg");  // each label's colour under the picture, or none
        for (const char* name : {"Tessfix R2", "Tessfix C15", "Tessfix E8", "Tessfix CD2", "Other Maker R2"})
            for (bool fill : {false, true})
                QTest::addRow("%s, %s", name, fill ? "fill" : "fit") << name << fill << "";
        for (const char* name : {"Tessfix R2", "Tessfix C15", "Tessfix CD2"})
            QTest::addRow("%s, fit, coloured", name) << name << false << "#3080ff";
    }

    // Printed: each page the paper's size, each label's copy clipped to
    // its outline (the disc's hole left blank).
    void drawn()
    {
        QFETCH(QString, name);
        QFETCH(bool, fill);
        QFETCH(QString, bg);
        const std::optional<QColor> colour = bg.isEmpty() ? std::nullopt : std::optional<QColor>(QColor(bg));
        const QRgb under = colour ? colour->rgb() : qRgb(255, 255, 255);
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) QSKIP("pdftoppm is not installed (poppler-utils)");
        const tesslib::Sheet sheet = sheet_of(name, fill);
        const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, _picture.width(), _picture.height());
        const QString pdf = _dir.filePath(QStringLiteral("%1-%2-%3%4.pdf")
                                             .arg(name.section(' ', 0, 0), name.section(' ', -1), fill ? "fill" : "fit",
                                                  bg.isEmpty() ? "" : "-bg"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        const tessio::PrintEnd end = tessio::print_sheet(printer, plan, _picture, colour);
        QVERIFY2(end.error.isEmpty(), qPrintable(end.error));
        QProcess render;
        render.start("pdftoppm", {"-r", "72", "-png", "-singlefile", pdf, pdf + "-render"});
        QVERIFY(render.waitForFinished(60000) && render.exitCode() == 0);
        const QImage printed(pdf + "-render.png");
        QVERIFY(!printed.isNull());
        QVERIFY(std::abs(printed.width() - plan.page_width_pt) < 1);
        QVERIFY(std::abs(printed.height() - plan.page_height_pt) < 1);
        const QString fault = check_page(printed, plan, *sheet.labels, fill, 72, nullptr, under);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        // The preview's painter, a pixel a point.
        QImage shown(int(std::ceil(plan.page_width_pt)), int(std::ceil(plan.page_height_pt)), QImage::Format_RGB32);
        shown.fill(Qt::white);
        QPainter painter(&shown);
        painter.setRenderHint(QPainter::Antialiasing);
        tessio::paint_sheet_page(painter, plan, 0, _picture, colour);
        painter.end();
        const QString shown_fault = check_page(shown, plan, *sheet.labels, fill, 72, nullptr, under);
        QVERIFY2(shown_fault.isEmpty(), qPrintable(shown_fault));
    }
};

QTEST_MAIN(TestLabelPrint)
#include "test_label_print.moc"
