// Label sheets as the window draws them: through the printer (Qt's PDF
// printer, rendered by poppler's pdftoppm) and on the dialog's preview
// painter, the picture inside each label's outline and nothing outside,
// as the library's own PDF and raster pages have it; and a sheet of
// paper's bleed and cut marks, printed.
#include "sheet/sheet_print.h"

#include "support/label_pages.h"
#include "support/paper_beside.h"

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

    static tesslib::Sheet sheet_of(const QString& name, bool fill, double bleed_mm = -1)
    {
        qputenv("TESSIO_LABEL_TEMPLATES", TESSIO_TEST_DATA "/labels/catalogue");
        tesslib::Sheet sheet;
        sheet.labels = tesslib::label_template(name.toStdString());
        sheet.placement = fill ? tesslib::Placement::Fill : tesslib::Placement::Fit;
        if (bleed_mm >= 0) sheet.bleed_pt = bleed_mm * 72 / 25.4;
        return sheet;
    }

    // Printed through Qt's PDF printer and rendered at `dpi`.
    QImage printed(const tesslib::SheetPlan& plan, const QString& name, int dpi, const std::optional<QColor>& bg)
    {
        const QString pdf = _dir.filePath(name + ".pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        const tessio::PrintEnd end = tessio::print_sheet(printer, plan, _picture, bg);
        if (!end.error.isEmpty()) return {};
        QProcess render;
        render.start("pdftoppm", {"-r", QString::number(dpi), "-png", "-singlefile", pdf, pdf + "-render"});
        if (!render.waitForFinished(60000) || render.exitCode() != 0) return {};
        return QImage(pdf + "-render.png").convertToFormat(QImage::Format_RGB32);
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
        QTest::addColumn<double>("bleed");  // mm, in place of the template's waste; below 0 none given
        for (const char* name : {"Tessfix R2", "Tessfix C15", "Tessfix E8", "Tessfix CD2", "Other Maker R2"})
            for (bool fill : {false, true})
                QTest::addRow("%s, %s", name, fill ? "fill" : "fit") << name << fill << "" << -1.0;
        for (const char* name : {"Tessfix R2", "Tessfix C15", "Tessfix CD2"})
            QTest::addRow("%s, fit, coloured", name) << name << false << "#3080ff" << -1.0;
        QTest::newRow("Tessfix R2, fill, bleed 0.5 mm") << "Tessfix R2" << true << "" << 0.5;
        QTest::newRow("Tessfix C15, fill, bleed 4 mm") << "Tessfix C15" << true << "" << 4.0;
        QTest::newRow("Tessfix CD2, fill, no bleed") << "Tessfix CD2" << true << "" << 0.0;
    }

    // Printed: each page the paper's size, each label's copy clipped to
    // its outline (the disc's hole left blank).
    void drawn()
    {
        QFETCH(QString, name);
        QFETCH(bool, fill);
        QFETCH(QString, bg);
        QFETCH(double, bleed);
        const std::optional<QColor> colour = bg.isEmpty() ? std::nullopt : std::optional<QColor>(QColor(bg));
        const QRgb under = colour ? colour->rgb() : qRgb(255, 255, 255);
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) QSKIP("pdftoppm is not installed (poppler-utils)");
        const tesslib::Sheet sheet = sheet_of(name, fill, bleed);
        const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, _picture.width(), _picture.height());
        const QString pdf = _dir.filePath(QStringLiteral("%1-%2-%3%4%5.pdf")
                                             .arg(name.section(' ', 0, 0), name.section(' ', -1), fill ? "fill" : "fit",
                                                  bg.isEmpty() ? "" : "-bg", bleed < 0 ? "" : "-bleed" + QString::number(bleed)));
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

    // Copies turned a quarter (A4, 30 x 80 mm: 18 upright, 2 turned below)
    // drawn by the window's painter with the picture turned clockwise: a
    // picture whose corners differ (red top-left, green top-right, blue
    // bottom-left, grey the rest), sampled inside each corner of every copy.
    void turned_copies_painted_data()
    {
        QTest::addColumn<bool>("fill");
        QTest::newRow("fit") << false;
        QTest::newRow("fill, bleed 1 mm") << true;
    }

    void turned_copies_painted()
    {
        QFETCH(bool, fill);
        constexpr double mm = 72 / 25.4;
        QImage corners(300, 800, QImage::Format_RGB32);
        corners.fill(qRgb(128, 128, 128));
        QPainter on_picture(&corners);
        on_picture.fillRect(0, 0, 100, 200, QColor(255, 0, 0));
        on_picture.fillRect(200, 0, 100, 200, QColor(0, 255, 0));
        on_picture.fillRect(0, 600, 100, 200, QColor(0, 0, 255));
        on_picture.end();
        tesslib::Sheet sheet;
        sheet.tile_width_pt = 30 * mm;
        sheet.tile_height_pt = 80 * mm;
        sheet.turn_to_fill = true;
        sheet.cut_marks = true;
        if (fill) {
            sheet.placement = tesslib::Placement::Fill;
            sheet.bleed_pt = 1 * mm;
        }
        const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, corners.width(), corners.height());
        QCOMPARE(plan.turned, 2);
        const double s = 150 / 72.0;
        QImage page(int(std::ceil(plan.page_width_pt * s)), int(std::ceil(plan.page_height_pt * s)), QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.scale(s, s);
        tessio::paint_sheet_page(painter, plan, 0, corners, std::nullopt);
        painter.end();
        int turned_seen = 0;
        const QStringList faults = tessio::test::corner_faults(page, plan, s, turned_seen);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QCOMPARE(turned_seen, 2);
    }

    // A sheet of paper printed with a bleed and each style of cut marks,
    // rendered at 300 dpi: along the row and the column through each copy's
    // centre its picture reaches the bleed past the tile's edge within a
    // pixel and no further; no mark inside a copy or its bleed (a pixel in
    // from its edge); each of the plan's marks on the paper.
    void paper_bleed_and_marks_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("bleed");  // mm
        for (const auto& [style, word] : {std::pair{tesslib::MarkStyle::Corners, "corners"},
                                          std::pair{tesslib::MarkStyle::Lines, "lines"},
                                          std::pair{tesslib::MarkStyle::Gaps, "gaps"}})
            for (const double bleed : {0.0, 1.5})
                QTest::addRow("%s, bleed %.1f mm", word, bleed) << int(style) << bleed;
    }

    void paper_bleed_and_marks()
    {
        QFETCH(int, style);
        QFETCH(double, bleed);
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) QSKIP("pdftoppm is not installed (poppler-utils)");
        constexpr double mm = 72 / 25.4;
        tesslib::Sheet sheet;
        sheet.paper = tesslib::paper_named("A6");
        sheet.tile_width_pt = 30 * mm;
        sheet.tile_height_pt = 40 * mm;
        sheet.gap_pt = 4 * mm;
        sheet.placement = tesslib::Placement::Fill;
        sheet.bleed_pt = bleed * mm;
        sheet.cut_marks = true;
        sheet.mark_style = tesslib::MarkStyle(style);
        sheet.used = {1};
        const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, _picture.width(), _picture.height());
        const QString name = QString(QTest::currentDataTag()).replace(' ', '_').remove(',');
        const QImage page = printed(plan, "paper-" + name, 300, std::nullopt);
        QVERIFY(!page.isNull());
        const double s = 300 / 72.0, b = plan.bleed_x_pt;
        const auto red = [&](int x, int y) {
            const QRgb c = page.pixel(x, y);
            return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
        };
        for (int index : plan.page_cells.at(0)) {
            const tesslib::RectPt& c = plan.cells[std::size_t(index)];
            const int cx = int((c.x + c.width / 2) * s), cy = int((c.y + c.height / 2) * s);
            int left = cx, right = cx, top = cy, bottom = cy;
            while (left > 0 && red(left - 1, cy)) --left;
            while (right + 1 < page.width() && red(right + 1, cy)) ++right;
            while (top > 0 && red(cx, top - 1)) --top;
            while (bottom + 1 < page.height() && red(cx, bottom + 1)) ++bottom;
            const QString where = QStringLiteral("copy %1: %2 to %3 across, %4 to %5 down")
                                      .arg(index).arg(left).arg(right).arg(top).arg(bottom);
            QVERIFY2(std::abs(left - (c.x - b) * s) <= 1 && std::abs(right + 1 - (c.x + c.width + b) * s) <= 1,
                     qPrintable(where));
            QVERIFY2(std::abs(top - (c.y - b) * s) <= 1 && std::abs(bottom + 1 - (c.y + c.height + b) * s) <= 1,
                     qPrintable(where));
            // Every pixel of the copy and its bleed, a pixel in from the
            // edge, is the picture's: no mark over it.
            for (int y = int(std::ceil((c.y - b) * s)) + 1; y < int((c.y + c.height + b) * s) - 1; ++y)
                for (int x = int(std::ceil((c.x - b) * s)) + 1; x < int((c.x + c.width + b) * s) - 1; ++x)
                    if (!red(x, y)) QFAIL(qPrintable(QStringLiteral("not the picture at (%1, %2)").arg(x).arg(y)));
        }
        QVERIFY(!plan.page_marks.at(0).empty());
        for (const tesslib::MarkPt& m : plan.page_marks.at(0)) {
            const int mx = int((m.x1 + m.x2) / 2 * s), my = int((m.y1 + m.y2) / 2 * s);
            int least = 255;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) least = std::min(least, qGray(page.pixel(mx + dx, my + dy)));
            QVERIFY2(least < 160, qPrintable(QStringLiteral("no mark at (%1, %2)").arg(mx).arg(my)));
        }
    }

    // One crop of the picture, turned, in every copy, as the library's PDF
    // and raster page draw it: printed through Qt's PDF printer, and on the
    // preview's painter from a reduced copy of the picture (half its size).
    // Each copy, the turned ones a quarter more, against the crop made
    // naively (Qt's copy, turn and smooth scaling of the whole picture);
    // paper 1 mm outside each cell, and beside a fitted picture.
    void cropped_copies_drawn_data()
    {
        QTest::addColumn<bool>("printed");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<int>("turn");
        for (const bool printed : {true, false}) {
            const char* how = printed ? "printed" : "preview";
            QTest::addRow("%s, fill, the tile's shape", how) << printed << true << QRect(60, 40, 180, 120) << 0;
            QTest::addRow("%s, fit, turned", how) << printed << false << QRect(30, 20, 200, 100) << 90;
            QTest::addRow("%s, fill, turned the other way", how) << printed << true << QRect(100, 10, 150, 150) << 270;
        }
    }

    void cropped_copies_drawn()
    {
        QFETCH(bool, printed);
        QFETCH(bool, fill);
        QFETCH(QRect, crop);
        QFETCH(int, turn);
        constexpr double mm = 72 / 25.4;
        if (printed && QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("pdftoppm is not installed (poppler-utils)");
        QImage waves(360, 240, QImage::Format_RGB32);
        for (int y = 0; y < waves.height(); ++y)
            for (int x = 0; x < waves.width(); ++x)
                waves.setPixel(x, y, qRgb(20 + 215 * x / 360, 20 + 215 * y / 240,
                                          int(128 + 100 * std::sin(x / 15.0) * std::cos(y / 20.0))));
        // 30 x 20 mm on A6 portrait: ten copies and four turned at the right.
        tesslib::Sheet sheet;
        sheet.paper = tesslib::paper_named("A6");
        sheet.orientation = tesslib::SheetOrientation::Portrait;
        sheet.tile_width_pt = 30 * mm;
        sheet.tile_height_pt = 20 * mm;
        sheet.gap_pt = 4 * mm;
        sheet.placement = fill ? tesslib::Placement::Fill : tesslib::Placement::Fit;
        sheet.turn_to_fill = true;
        sheet.crop = tesslib::PixelRect{crop.x(), crop.y(), crop.width(), crop.height()};
        sheet.turn = turn;
        const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, waves.width(), waves.height());
        QVERIFY(plan.turned > 0);
        const double s = 150 / 72.0;
        QImage page;
        if (printed) {
            _picture = waves;
            page = this->printed(plan, QStringLiteral("crop-%1-%2").arg(fill).arg(turn), 150, std::nullopt);
        } else {
            page = QImage(int(std::ceil(plan.page_width_pt * s)), int(std::ceil(plan.page_height_pt * s)),
                          QImage::Format_RGB32);
            page.fill(Qt::white);
            QPainter painter(&page);
            painter.scale(s, s);
            tessio::paint_sheet_page(painter, plan, 0, waves.scaled(180, 120, Qt::IgnoreAspectRatio,
                                                                     Qt::SmoothTransformation),
                                     std::nullopt);
        }
        QVERIFY(!page.isNull());
        for (const int index : {0, int(plan.cells.size()) - plan.turned}) {
            const tesslib::RectPt& cell = plan.cells[std::size_t(index)];
            const bool turned = index >= int(plan.cells.size()) - plan.turned;
            const tesslib::RectPt& p = plan.picture_in_cell;
            const QRectF pic = turned ? QRectF(cell.x + cell.width - p.y - p.height, cell.y + p.x, p.height, p.width)
                                      : QRectF(cell.x + p.x, cell.y + p.y, p.width, p.height);
            const QRectF box(cell.x, cell.y, cell.width, cell.height);
            const QRectF shown = pic.intersected(box);
            const int total = (turn + (turned ? 90 : 0)) % 360;
            const QImage want = waves.copy(crop)
                                    .transformed(QTransform().rotate(total))
                                    .scaled(int(std::lround(pic.width() * s)), int(std::lround(pic.height() * s)),
                                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const int x_at = int(std::lround(pic.x() * s)), y_at = int(std::lround(pic.y() * s));
            long long sum = 0, n = 0;
            int worst = 0;
            for (int y = int(std::ceil(shown.top() * s)) + 2; y < int(std::floor(shown.bottom() * s)) - 2; ++y)
                for (int x = int(std::ceil(shown.left() * s)) + 2; x < int(std::floor(shown.right() * s)) - 2; ++x) {
                    const QRgb g = page.pixel(x, y);
                    const QRgb e = want.pixel(std::clamp(x - x_at, 0, want.width() - 1),
                                              std::clamp(y - y_at, 0, want.height() - 1));
                    const int d = std::max({std::abs(qRed(g) - qRed(e)), std::abs(qGreen(g) - qGreen(e)),
                                            std::abs(qBlue(g) - qBlue(e))});
                    sum += d;
                    ++n;
                    worst = std::max(worst, d);
                }
            const double mean = n ? double(sum) / double(n) : 1e9;
            const QString said = QStringLiteral("copy %1: %2 pixels, mean %3, worst %4").arg(index).arg(n).arg(mean).arg(worst);
            QVERIFY2(n * 3 > shown.width() * shown.height() * s * s, qPrintable(said));
            // A crop a source pixel off moves the waves by about six levels; a
            // turn or a crop elsewhere by a hundred. The preview's copy is
            // half the picture's size.
            QVERIFY2(mean <= (printed ? 6 : 10), qPrintable(said));
            QVERIFY2(worst <= (printed ? 48 : 64), qPrintable(said));
            const std::optional<QString> ink = tessio::test::ink_beside(page, s, mm, index, box, pic);
            QVERIFY2(!ink, qPrintable(ink.value_or(QString())));
        }
    }
};

QTEST_MAIN(TestLabelPrint)
#include "test_label_print.moc"
