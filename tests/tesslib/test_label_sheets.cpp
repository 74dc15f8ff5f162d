// Label sheets planned and written: the positions of the fixture sheets
// (tests/data/labels/catalogue) against numbers worked by hand from their
// XML, the picture fitted in the safe area or filled over the bleed, the
// positions skipped and used; PDFs checked by qpdf and rendered by poppler's
// pdftoppm, raster pages read by Qt: the picture inside each label's
// outline, nothing outside it; and every sheet of the installed catalogue
// planned.
#include <tesslib/tesslib.h>

#include "support/label_pages.h"
#include "support/programs.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using tessio::test::check_page;
using tessio::test::Run;
using tessio::test::run;

namespace {

constexpr double kMm = 72 / 25.4;
constexpr double kIn = 72;

const QString kCatalogue = QStringLiteral(TESSIO_TEST_DATA "/labels/catalogue");
const QString kInstalled = QStringLiteral("/usr/share/libglabels-3.0/templates");

bool near(double a, double b, double tolerance = 1e-4)
{
    return std::abs(a - b) <= tolerance;
}

QString rect_text(const tesslib::RectPt& r)
{
    return QStringLiteral("(%1, %2, %3 x %4) mm")
        .arg(r.x / kMm, 0, 'f', 4)
        .arg(r.y / kMm, 0, 'f', 4)
        .arg(r.width / kMm, 0, 'f', 4)
        .arg(r.height / kMm, 0, 'f', 4);
}

bool same_rect(const tesslib::RectPt& r, const QList<double>& mm)
{
    return near(r.x, mm[0] * kMm) && near(r.y, mm[1] * kMm) && near(r.width, mm[2] * kMm)
           && near(r.height, mm[3] * kMm);
}

tesslib::LabelTemplate fixture(const char* name)
{
    qputenv("TESSIO_LABEL_TEMPLATES", kCatalogue.toUtf8());
    return tesslib::label_template(name);
}

}  // namespace

class TestLabelSheets : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _jpeg, _png;

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QImage red(400, 300, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        _jpeg = _dir.filePath("red.jpg");
        _png = _dir.filePath("red.png");
        QVERIFY(red.save(_jpeg, "JPEG", 95));
        QVERIFY(red.save(_png, "PNG"));
    }

    // Positions, the picture's place and the clip for a 400 x 300 picture,
    // by hand from the fixture's XML (lengths in mm). Cells: x0 + i dx,
    // y0 + j dy for each layout, then row by row down the page. Fit: the
    // picture as large as lies whole inside the label less its margin (a
    // rectangle's box; a circle's or a disc's diameter as the picture's
    // diagonal; an ellipse through its corners), centred. Fill: covering
    // the label grown by its waste, centred, clipped to that outline.
    void hand_worked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<int>("per_page");
        QTest::addColumn<QList<int>>("checked");  // indices into cells
        QTest::addColumn<QList<double>>("cells");  // x, y of each checked, mm
        QTest::addColumn<QList<double>>("picture");  // in the cell, mm
        QTest::addColumn<QList<double>>("clip");  // box, corner, disc, hole, mm
        QTest::addColumn<QString>("summary");  // up to the resolution
        QTest::addColumn<double>("ppi");  // 400 pixels over the picture's width in inches
        // 60 x 30 labels, 3 x 4 from (15, 20) by (62, 32), 2 x 2 from
        // (25.4, 200) by (70, 38.1). Fit: 56 x 26 of room, 26 / 300 a pixel:
        // 34.6667 x 26 at (12.6667, 2). Fill: 63 x 32 covered, 63 / 400 a
        // pixel: 63 x 47.25 at (-1.5, -8.625); corners 2 + 1.
        const QList<int> r2{0, 4, 11, 12, 13, 14, 15};
        const QList<double> r2_cells{15, 20, 77, 52, 139, 116, 25.4, 200, 95.4, 200, 25.4, 238.1, 95.4, 238.1};
        QTest::newRow("rectangle, two layouts, fit")
            << "Tessfix R2" << false << 16 << r2 << r2_cells << QList<double>{12.6666667, 2, 34.6666667, 26}
            << QList<double>{0, 0, 60, 30, 2, 0, 0} << "16 labels of 60 × 30 mm, Tessfix R2, 3 × 4 + 2 × 2" << 293.0769;
        QTest::newRow("rectangle, two layouts, fill")
            << "Tessfix R2" << true << 16 << r2 << r2_cells << QList<double>{-1.5, -8.625, 63, 47.25}
            << QList<double>{-1.5, -1, 63, 32, 3, 0, 0} << "16 labels of 60 × 30 mm, Tessfix R2, 3 × 4 + 2 × 2" << 161.2698;
        // 1.5 in circles, 4 x 5 from (0.5, 0.625) in by (1.875, 2) in.
        // Fit: a diagonal of 108 - 2 x 9 = 90 pt, 500 pixels: 72 x 54 pt at
        // (18, 27) pt. Fill: 117 pt covered, 117 / 300 a pixel: 156 x 117 pt
        // at (-24, -4.5) pt.
        const QList<int> c15{0, 3, 5, 19};
        const QList<double> c15_cells{0.5 * 25.4, 0.625 * 25.4, 6.125 * 25.4, 0.625 * 25.4,
                                      2.375 * 25.4, 2.625 * 25.4, 6.125 * 25.4, 8.625 * 25.4};
        QTest::newRow("round, fit") << "Tessfix C15" << false << 20 << c15 << c15_cells
                                    << QList<double>{18 / kMm, 27 / kMm, 72 / kMm, 54 / kMm}
                                    << QList<double>{0, 0, 1.5 * 25.4, 1.5 * 25.4, 0, 0, 0}
                                    << "20 round labels of 1.5 in, Tessfix C15, 4 × 5" << 400.0;
        QTest::newRow("round, fill") << "Tessfix C15" << true << 20 << c15 << c15_cells
                                     << QList<double>{-24 / kMm, -4.5 / kMm, 156 / kMm, 117 / kMm}
                                     << QList<double>{-4.5 / kMm, -4.5 / kMm, 117 / kMm, 117 / kMm, 0, 0, 0}
                                     << "20 round labels of 1.5 in, Tessfix C15, 4 × 5" << 184.6154;
        // 80 x 50 ellipses at (10, 20) and (10, 80). Fit: semi-axes less
        // 6 pt, 107.3858 and 64.8661 pt; the corner (200 s, 150 s) on the
        // ellipse: s = 1 / hypot(200 / 107.3858, 150 / 64.8661) = 0.336791
        // pt a pixel, 134.7165 x 101.0374 pt = 47.5250 x 35.6437 mm at
        // (16.2375, 7.1781). Fill: 82 x 52 covered, 82 / 400: 82 x 61.5 at
        // (-1, -5.75).
        const QList<int> e8{0, 1};
        const QList<double> e8_cells{10, 20, 10, 80};
        QTest::newRow("ellipse, fit") << "Tessfix E8" << false << 2 << e8 << e8_cells
                                      << QList<double>{16.2375088, 7.1781316, 47.5249825, 35.6437368}
                                      << QList<double>{0, 0, 80, 50, 0, 0, 0}
                                      << "2 oval labels of 80 × 50 mm, Tessfix E8, 1 × 2" << 213.7803;
        QTest::newRow("ellipse, fill") << "Tessfix E8" << true << 2 << e8 << e8_cells
                                       << QList<double>{-1, -5.75, 82, 61.5} << QList<double>{-1, -1, 82, 52, 0, 0, 0}
                                       << "2 oval labels of 80 × 50 mm, Tessfix E8, 1 × 2" << 123.9024;
        // 117 mm discs with holes of radius 20.5 at (46.5, 27) and
        // (46.5, 153). Fit: a diagonal of 113, 500 pixels: 90.4 x 67.8 at
        // (13.3, 24.6). Fill: 120 covered, 120 / 300: 160 x 120 at
        // (-21.5, -1.5); the disc 120 across, the hole 19.
        const QList<int> cd2{0, 1};
        const QList<double> cd2_cells{46.5, 27, 46.5, 153};
        QTest::newRow("cd, fit") << "Tessfix CD2" << false << 2 << cd2 << cd2_cells
                                 << QList<double>{13.3, 24.6, 90.4, 67.8} << QList<double>{0, 0, 117, 117, 0, 117, 20.5}
                                 << "2 CD labels of 117 mm, Tessfix CD2, 1 × 2" << 112.3894;
        QTest::newRow("cd, fill") << "Tessfix CD2" << true << 2 << cd2 << cd2_cells
                                  << QList<double>{-21.5, -1.5, 160, 120}
                                  << QList<double>{-1.5, -1.5, 120, 120, 0, 120, 19}
                                  << "2 CD labels of 117 mm, Tessfix CD2, 1 × 2" << 63.5;
        // 2.5 x 1.5 in across a strip of 6 x 2 in, lying landscape: 2 x 1 from
        // (0.25, 0.25) in by 3 in. Fit, no margin: 108 / 300 pt a pixel, 144 x
        // 108 pt at (18, 0) pt; 200 ppi.
        QTest::newRow("landscape paper, fit")
            << "Other Maker R2" << false << 2 << QList<int>{0, 1} << QList<double>{6.35, 6.35, 82.55, 6.35}
            << QList<double>{6.35, 0, 50.8, 38.1} << QList<double>{0, 0, 63.5, 38.1, 0, 0, 0}
            << "2 labels of 2.5 × 1.5 in, Other Maker R2, 2 × 1" << 200.0;
    }
    void hand_worked()
    {
        QFETCH(QString, name);
        QFETCH(bool, fill);
        QFETCH(int, per_page);
        QFETCH(QList<int>, checked);
        QFETCH(QList<double>, cells);
        QFETCH(QList<double>, picture);
        QFETCH(QList<double>, clip);
        QFETCH(QString, summary);
        QFETCH(double, ppi);
        tesslib::Sheet sheet;
        sheet.labels = fixture(name.toUtf8().constData());
        sheet.placement = fill ? tesslib::Placement::Fill : tesslib::Placement::Fit;
        const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, 400, 300);
        QCOMPARE(plan.per_page, per_page);
        QCOMPARE(int(plan.cells.size()), per_page);
        QCOMPARE(plan.copies, per_page);
        QCOMPARE(plan.pages, 1);
        // The page as the template's coordinates take it.
        QCOMPARE(plan.landscape, sheet.labels->landscape);
        QVERIFY(near(plan.page_width_pt, plan.landscape ? sheet.labels->paper.height_pt : sheet.labels->paper.width_pt));
        QVERIFY(near(plan.page_height_pt, plan.landscape ? sheet.labels->paper.width_pt : sheet.labels->paper.height_pt));
        for (int k = 0; k < checked.size(); ++k) {
            const tesslib::RectPt& c = plan.cells[std::size_t(checked[k])];
            const QList<double> want{cells[2 * k], cells[2 * k + 1], sheet.labels->width_pt / kMm,
                                     sheet.labels->height_pt / kMm};
            QVERIFY2(same_rect(c, want), qPrintable(QString::number(checked[k]) + ": " + rect_text(c)));
        }
        // Row by row: down the page, and across within a row.
        for (std::size_t i = 1; i < plan.cells.size(); ++i) {
            const tesslib::RectPt &a = plan.cells[i - 1], &b = plan.cells[i];
            QVERIFY(a.y < b.y - 1e-6 || (near(a.y, b.y) && a.x < b.x));
        }
        QVERIFY2(same_rect(plan.picture_in_cell, picture), qPrintable(rect_text(plan.picture_in_cell)));
        QVERIFY2(same_rect(plan.clip.box, clip.mid(0, 4)), qPrintable(rect_text(plan.clip.box)));
        QVERIFY(near(plan.clip.corner_pt, clip[4] * kMm));
        QVERIFY(near(plan.clip.disc_pt, clip[5] * kMm));
        QVERIFY(near(plan.clip.hole_pt, clip[6] * kMm));
        QCOMPARE(int(plan.clip.shape), int(sheet.labels->shape));
        QCOMPARE(QString::fromStdString(plan.summary), summary + QStringLiteral(", %1 ppi").arg(std::llround(plan.ppi)));
        QVERIFY2(near(plan.ppi, ppi, 0.01), qPrintable(QString::number(plan.ppi)));
        QVERIFY(plan.block.width == 0);
    }

    // Cut marks on a label sheet: out from the labels and their bleed
    // towards the paper's edges, in line with the printed labels' edges
    // alone. The second disc of CD2 filled, the first used: x 46.5 and
    // 163.5, y 153 and 270 (not 27 or 144); the labels with their bleed of
    // 1.5 span x 45 to 165 and y 25.5 to 271.5, each mark 10 mm long.
    void marks()
    {
        tesslib::Sheet sheet;
        sheet.labels = fixture("Tessfix CD2");
        sheet.placement = tesslib::Placement::Fill;
        sheet.used = {0};
        sheet.cut_marks = true;
        const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, 400, 300);
        QCOMPARE(int(plan.page_marks.size()), 1);
        QStringList got;
        for (const tesslib::MarkPt& m : plan.page_marks[0])
            got << QStringLiteral("%1,%2-%3,%4")
                       .arg(m.x1 / kMm, 0, 'f', 2)
                       .arg(m.y1 / kMm, 0, 'f', 2)
                       .arg(m.x2 / kMm, 0, 'f', 2)
                       .arg(m.y2 / kMm, 0, 'f', 2);
        got.sort();
        QStringList want{"46.50,15.50-46.50,25.50",   "46.50,271.50-46.50,281.50", "163.50,15.50-163.50,25.50",
                         "163.50,271.50-163.50,281.50", "35.00,153.00-45.00,153.00", "165.00,153.00-175.00,153.00",
                         "35.00,270.00-45.00,270.00", "165.00,270.00-175.00,270.00"};
        want.sort();
        QCOMPARE(got, want);
    }

    // A bleed given replaces the template's waste, each way, cut to half the
    // space between neighbouring labels, with a warning: R2's labels lie 2
    // mm apart each way in its first layout (62 - 60, 32 - 30), so 1 mm at
    // most; C15's circles 0.375 in across and 0.5 in down (1.875 - 1.5, 2 -
    // 1.5), so 4.7625 and 6.35 mm. Fit prints none, and warns.
    void bleed_replaces_waste_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<double>("bleed");  // mm; below 0: none given
        QTest::addColumn<QList<double>>("clip");  // box, mm
        QTest::addColumn<QString>("summary");  // up to the resolution
        QTest::addColumn<int>("warning");  // a SheetWarningKind, or -1
        QTest::newRow("the waste") << "Tessfix R2" << true << -1.0 << QList<double>{-1.5, -1, 63, 32}
                                   << "16 labels of 60 × 30 mm, Tessfix R2, 3 × 4 + 2 × 2" << -1;
        QTest::newRow("0.5 mm instead") << "Tessfix R2" << true << 0.5 << QList<double>{-0.5, -0.5, 61, 31}
                                        << "16 labels of 60 × 30 mm, Tessfix R2, 3 × 4 + 2 × 2, bleed 0.5 mm" << -1;
        QTest::newRow("none instead") << "Tessfix R2" << true << 0.0 << QList<double>{0, 0, 60, 30}
                                      << "16 labels of 60 × 30 mm, Tessfix R2, 3 × 4 + 2 × 2, no bleed" << -1;
        QTest::newRow("3 mm cut to 1") << "Tessfix R2" << true << 3.0 << QList<double>{-1, -1, 62, 32}
                                       << "16 labels of 60 × 30 mm, Tessfix R2, 3 × 4 + 2 × 2, bleed 1 mm"
                                       << int(tesslib::SheetWarningKind::BleedCut);
        QTest::newRow("5 mm cut across") << "Tessfix C15" << true << 5.0
                                         << QList<double>{-4.7625, -5, 38.1 + 9.525, 48.1}
                                         << "20 round labels of 1.5 in, Tessfix C15, 4 × 5, bleed 4.8 mm across, 5 "
                                            "mm down"
                                         << int(tesslib::SheetWarningKind::BleedCut);
        QTest::newRow("fit") << "Tessfix R2" << false << 1.0 << QList<double>{0, 0, 60, 30}
                             << "16 labels of 60 × 30 mm, Tessfix R2, 3 × 4 + 2 × 2"
                             << int(tesslib::SheetWarningKind::BleedIgnored);
    }

    void bleed_replaces_waste()
    {
        QFETCH(QString, name);
        QFETCH(bool, fill);
        QFETCH(double, bleed);
        QFETCH(QList<double>, clip);
        QFETCH(QString, summary);
        QFETCH(int, warning);
        tesslib::Sheet sheet;
        sheet.labels = fixture(name.toUtf8().constData());
        sheet.placement = fill ? tesslib::Placement::Fill : tesslib::Placement::Fit;
        if (bleed >= 0) sheet.bleed_pt = bleed * kMm;
        const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, 400, 300);
        QVERIFY2(same_rect(plan.clip.box, clip), qPrintable(rect_text(plan.clip.box)));
        QVERIFY(near(plan.bleed_x_pt, -plan.clip.box.x) && near(plan.bleed_y_pt, -plan.clip.box.y));
        QCOMPARE(QString::fromStdString(plan.summary), summary + QStringLiteral(", %1 ppi").arg(std::llround(plan.ppi)));
        // A filled picture covers its label and the bleed.
        const tesslib::RectPt& pic = plan.picture_in_cell;
        if (fill)
            QVERIFY(pic.x <= plan.clip.box.x + 1e-6 && pic.y <= plan.clip.box.y + 1e-6
                    && pic.x + pic.width >= plan.clip.box.x + plan.clip.box.width - 1e-6
                    && pic.y + pic.height >= plan.clip.box.y + plan.clip.box.height - 1e-6);
        QCOMPARE(int(plan.warning_details.size()), warning < 0 ? 0 : 1);
        if (warning < 0) return;
        const tesslib::SheetWarning& w = plan.warning_details[0];
        QCOMPARE(int(w.kind), warning);
        QVERIFY(near(w.length_pt, bleed * kMm));
        if (w.kind == tesslib::SheetWarningKind::BleedCut) {
            QCOMPARE(QString::fromStdString(w.name), name);
            QVERIFY(near(w.across_pt, plan.bleed_x_pt) && near(w.down_pt, plan.bleed_y_pt));
            QVERIFY2(QString::fromStdString(plan.warnings[0]).startsWith(
                         QStringLiteral("a bleed of %1 mm would run over the next label of %2: cut to ").arg(bleed).arg(name)),
                     plan.warnings[0].c_str());
        }
    }

    // Each style of marks on each fixture, filled and with a label used:
    // never over a label's box with its bleed (a line's half width beside
    // it included). R2 filled, its waste 1.5 mm across and 1 down, along the
    // middle of the gaps, by hand, each layout's columns apart, since they
    // overlap across: the first layout's labels with their waste make one
    // column (13.5 to 200.5 mm), its outer edges marked above and below
    // (4); the second's two columns (23.9 to 86.9 and 93.9 to 156.9 mm)
    // their outer edges and the middle of the space between, 90.4 mm,
    // marked above and below, and a line along it beside its labels (7);
    // down, 6 rows, the first layout's 4 touching (19 to 147 mm), the
    // second's at 199 and 237.1: 7 boundaries marked left and right, lines
    // along the two with room, at 173 and 234.05 mm (16).
    void label_mark_styles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("count");  // -1: not counted
        for (const char* name : {"Tessfix R2", "Tessfix C15", "Tessfix E8", "Tessfix CD2"})
            for (const auto& [style, word] : {std::pair{tesslib::MarkStyle::Corners, "corners"},
                                              std::pair{tesslib::MarkStyle::Lines, "lines"},
                                              std::pair{tesslib::MarkStyle::Gaps, "gaps"}})
                QTest::addRow("%s, %s", name, word) << name << int(style) << -1;
        QTest::newRow("R2 along the gaps, counted") << "Tessfix R2" << int(tesslib::MarkStyle::Gaps) << 27;
    }

    void label_mark_styles()
    {
        QFETCH(QString, name);
        QFETCH(int, style);
        QFETCH(int, count);
        tesslib::Sheet sheet;
        sheet.labels = fixture(name.toUtf8().constData());
        sheet.placement = tesslib::Placement::Fill;
        sheet.cut_marks = true;
        sheet.mark_style = tesslib::MarkStyle(style);
        if (count < 0) sheet.used = {1};
        const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, 400, 300);
        const std::vector<tesslib::MarkPt>& marks = plan.page_marks.at(0);
        if (count >= 0) QCOMPARE(int(marks.size()), count);
        QVERIFY(!marks.empty());
        if (count >= 0 && style == int(tesslib::MarkStyle::Gaps)) {
            // The line between the second layout's columns, the length of
            // its labels with their waste (199 to 269.1 mm).
            const bool found = std::any_of(marks.begin(), marks.end(), [](const tesslib::MarkPt& m) {
                return m.x1 == m.x2 && near(m.x1, 90.4 * kMm, 1e-6) && near(std::min(m.y1, m.y2), 199 * kMm, 1e-6)
                       && near(std::max(m.y1, m.y2), 269.1 * kMm, 1e-6);
            });
            QVERIFY(found);
        }
        const double half = tesslib::kCutMarkWidthPt / 2;
        for (const tesslib::MarkPt& m : marks) {
            const bool vertical = m.x1 == m.x2;
            QVERIFY(vertical || m.y1 == m.y2);
            const double lo = vertical ? std::min(m.y1, m.y2) : std::min(m.x1, m.x2);
            const double hi = vertical ? std::max(m.y1, m.y2) : std::max(m.x1, m.x2);
            for (const tesslib::RectPt& c : plan.cells) {
                const tesslib::RectPt& box = plan.clip.box;
                const double x0 = c.x + box.x - (vertical ? half : 0), x1 = c.x + box.x + box.width + (vertical ? half : 0);
                const double y0 = c.y + box.y - (vertical ? 0 : half), y1 = c.y + box.y + box.height + (vertical ? 0 : half);
                const bool over = vertical ? m.x1 > x0 + 1e-6 && m.x1 < x1 - 1e-6 && hi > y0 + 1e-6 && lo < y1 - 1e-6
                                           : m.y1 > y0 + 1e-6 && m.y1 < y1 - 1e-6 && hi > x0 + 1e-6 && lo < x1 - 1e-6;
                QVERIFY2(!over, qPrintable(QStringLiteral("(%1, %2) to (%3, %4) mm over %5")
                                               .arg(m.x1 / kMm)
                                               .arg(m.y1 / kMm)
                                               .arg(m.x2 / kMm)
                                               .arg(m.y2 / kMm)
                                               .arg(rect_text(c))));
            }
            if (style == int(tesslib::MarkStyle::Lines))
                QVERIFY(near(lo, 0) || near(hi, vertical ? plan.page_height_pt : plan.page_width_pt));
        }
    }

    // Labels a template puts past the paper's edge are planned, and the plan
    // warns of them; within half a point, a template's rounding, it does not.
    void past_the_paper_data()
    {
        QTest::addColumn<double>("dy_mm");
        QTest::addColumn<QString>("warning");
        // 3 rows of 60 x 30 from y 20 mm: the last ends at 50 + 2 dy.
        QTest::newRow("inside") << 32.0 << "";
        QTest::newRow("a rounding") << (297 - 50 + 0.4 / kMm) / 2 << "";
        // 50 + 2 x 130 = 310: 13 mm past A4's 297, the second row's 180 inside.
        QTest::newRow("past") << 130.0
                              << "3 of the 9 labels of Tessfix R2 reach past the paper's edge, by up to 13 mm: the "
                                 "catalogue's template may be wrong";
    }
    void past_the_paper()
    {
        QFETCH(double, dy_mm);
        QFETCH(QString, warning);
        tesslib::LabelTemplate t = fixture("Tessfix R2");
        t.layouts = {{3, 3, 15 * kMm, 20 * kMm, 62 * kMm, dy_mm * kMm}};
        tesslib::Sheet sheet;
        sheet.labels = t;
        const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, 400, 300);
        QCOMPARE(plan.per_page, 9);
        QStringList warnings;
        for (const std::string& w : plan.warnings) warnings << QString::fromStdString(w);
        QCOMPARE(warnings, warning.isEmpty() ? QStringList{} : QStringList{warning});
        // The same warning as values.
        QCOMPARE(plan.warning_details.size(), plan.warnings.size());
        if (!warning.isEmpty()) {
            const tesslib::SheetWarning& w = plan.warning_details.front();
            QCOMPARE(w.kind, tesslib::SheetWarningKind::LabelsOffPaper);
            QCOMPARE(w.count, 3);
            QCOMPARE(w.of, 9);
            QCOMPARE(QString::fromStdString(w.name), QStringLiteral("Tessfix R2"));
            QVERIFY2(std::abs(w.length_pt - 13 * kMm) < 0.01, qPrintable(QString::number(w.length_pt)));
        }
    }

    // The first page less the positions skipped and those already used;
    // the copies beyond it from the first position of the next page on.
    void skipped_and_used_data()
    {
        QTest::addColumn<int>("skip");
        QTest::addColumn<QList<int>>("used");
        QTest::addColumn<int>("copies");
        QTest::addColumn<QList<int>>("first_page");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<tesslib::ErrorKind>("kind");
        QTest::addColumn<QList<qint64>>("numbers");  // the refusal's
        QTest::newRow("used alone") << 0 << QList<int>{0, 1, 2, 3, 4, 8} << 0 << QList<int>{5, 6, 7, 9, 10, 11, 12, 13, 14, 15}
                                    << 1 << "" << tesslib::ErrorKind::Other << QList<qint64>{};
        QTest::newRow("skip and used") << 2 << QList<int>{1, 5, 15} << 0
                                       << QList<int>{2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14} << 1 << "" << tesslib::ErrorKind::Other
                                       << QList<qint64>{};
        QTest::newRow("onto a second page") << 0 << QList<int>{0, 2, 4, 6, 8, 10, 12, 14} << 10
                                            << QList<int>{1, 3, 5, 7, 9, 11, 13, 15} << 2 << "" << tesslib::ErrorKind::Other
                                            << QList<qint64>{};
        QTest::newRow("out of the page") << 0 << QList<int>{16} << 0 << QList<int>{} << 0
                                         << "position 17 is not on a page of 16" << tesslib::ErrorKind::PositionNotOnPage
                                         << QList<qint64>{17, 16};
        QTest::newRow("none left") << 10 << QList<int>{10, 11, 12, 13, 14, 15} << 0 << QList<int>{} << 0
                                   << "the positions skipped and used leave none of the 16 on a page"
                                   << tesslib::ErrorKind::PositionsLeaveNone << QList<qint64>{10, 6, 16};
    }
    void skipped_and_used()
    {
        QFETCH(int, skip);
        QFETCH(QList<int>, used);
        QFETCH(int, copies);
        QFETCH(QList<int>, first_page);
        QFETCH(int, pages);
        QFETCH(QString, refusal);
        QFETCH(tesslib::ErrorKind, kind);
        QFETCH(QList<qint64>, numbers);
        tesslib::Sheet sheet;
        sheet.labels = fixture("Tessfix R2");
        sheet.skip = skip;
        sheet.used.assign(used.begin(), used.end());
        sheet.copies = copies;
        try {
            const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, 400, 300);
            QVERIFY2(refusal.isEmpty(), "not refused");
            QCOMPARE(QList<int>(plan.page_cells[0].begin(), plan.page_cells[0].end()), first_page);
            QCOMPARE(plan.pages, pages);
            if (pages == 2) QCOMPARE(int(plan.page_cells[1].size()), copies - int(first_page.size()));
            QVERIFY(QString::fromStdString(plan.summary).contains(QStringLiteral(", %1 used").arg(used.size())));
        } catch (const tesslib::Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), refusal);
            QCOMPARE(e.kind(), kind);
            QCOMPARE(QList<qint64>(e.details().numbers.begin(), e.details().numbers.end()), numbers);
        }
    }

    // Positions as a user writes them, from 1: the window's field and
    // tessgrid's --used read them alike.
    void positions_read_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("positions");  // from 0; none: refused
        QTest::newRow("range and one") << "1-5,9" << QList<int>{0, 1, 2, 3, 4, 8};
        QTest::newRow("out of order, twice, spaced") << " 9 , 2-3,2" << QList<int>{1, 2, 8};
        QTest::newRow("one range of one") << "4-4" << QList<int>{3};
        for (const char* bad : {"", "0", "3-1", "1,,2", "a", "1-", "-2", "10001", "1-5-7", "1 2", "+3", "2.5"})
            QTest::addRow("refused '%s'", bad) << bad << QList<int>{};
    }
    void positions_read()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, positions);
        try {
            const std::vector<int> read = tesslib::parse_positions(text.toStdString());
            QVERIFY2(!positions.isEmpty(), "not refused");
            QCOMPARE(QList<int>(read.begin(), read.end()), positions);
        } catch (const tesslib::Error& e) {
            QVERIFY2(positions.isEmpty(), e.what());
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("'%1' is not a list of positions: count them from 1, with ranges, as in 1-5,9").arg(text));
            QCOMPARE(e.kind(), tesslib::ErrorKind::NotPositions);
            QCOMPARE(QString::fromStdString(e.details().name), text);
        }
    }

    // A template no catalogue file would give (a caller's own): refused with
    // its name, where the catalogue's reader would have refused the file.
    void refused_templates_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<tesslib::ErrorKind>("kind");
        QTest::newRow("no layout") << 0 << "the label sheet Tessfix R2 has no labels" << tesslib::ErrorKind::NoLabels;
        QTest::newRow("margin of half the label")
            << 1 << "the margin of 15 mm leaves no room on the labels of Tessfix R2"
            << tesslib::ErrorKind::LabelMarginLeavesNoRoom;
        QTest::newRow("too many") << 2 << "the label sheet Tessfix R2 holds more than 10000 labels"
                                  << tesslib::ErrorKind::TooManyLabels;
        // Each layout as many as the catalogue's reader takes: more in all
        // than an int counts.
        QTest::newRow("too many to count") << 3 << "the label sheet Tessfix R2 holds more than 10000 labels"
                                           << tesslib::ErrorKind::TooManyLabels;
    }
    void refused_templates()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        QFETCH(tesslib::ErrorKind, kind);
        tesslib::LabelTemplate t = fixture("Tessfix R2");
        if (fault == 0) t.layouts.clear();
        if (fault == 1) t.margin_pt = 15 * kMm;  // the label is 30 mm high
        if (fault == 2) t.layouts = {{101, 100, 0, 0, 1, 1}};
        if (fault == 3) t.layouts.assign(25, {10000, 10000, 0, 0, 1, 1});
        tesslib::Sheet sheet;
        sheet.labels = t;
        try {
            tesslib::plan_sheet(sheet, 400, 300);
            QFAIL("not refused");
        } catch (const tesslib::Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
            QCOMPARE(e.kind(), kind);
            QCOMPARE(e.details().name, std::string("Tessfix R2"));
        }
    }

    // The PDF and the raster page of each fixture, fitted and filled: qpdf
    // finds nothing wrong, the JPEG is stored once, and the rendered page
    // shows the picture inside every label's outline and nothing outside.
    void rendered_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("bg");  // each label's colour under the picture, or none
        for (const char* name : {"Tessfix R2", "Tessfix C15", "Tessfix E8", "Tessfix CD2", "Other Maker R2"})
            for (bool fill : {false, true})
                for (const char* ext : {"pdf", "png"})
                    QTest::addRow("%s, %s, %s", name, fill ? "fill" : "fit", ext) << name << fill << ext << "";
        // A fitted picture leaves part of its label: that part takes the
        // colour, and the paper between the labels stays white.
        for (const char* name : {"Tessfix R2", "Tessfix C15", "Tessfix CD2"})
            for (const char* ext : {"pdf", "png"})
                QTest::addRow("%s, fit, %s, coloured", name, ext) << name << false << ext << "#3080ff";
    }
    void rendered()
    {
        QFETCH(QString, name);
        QFETCH(bool, fill);
        QFETCH(QString, ext);
        QFETCH(QString, bg);
        for (const char* tool : {"pdftoppm", "pdfimages", "qpdf"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (poppler-utils, qpdf)").arg(tool)));
        tesslib::Sheet sheet;
        sheet.labels = fixture(name.toUtf8().constData());
        sheet.placement = fill ? tesslib::Placement::Fill : tesslib::Placement::Fit;
        sheet.dpi = 72;
        if (!bg.isEmpty()) sheet.bg = bg.toStdString();
        const QString out = _dir.filePath(QStringLiteral("%1-%2-%3%4.%5")
                                              .arg(name.section(' ', 0, 0), name.section(' ', -1), fill ? "fill" : "fit",
                                                   bg.isEmpty() ? "" : "-bg", ext));
        const QString src = ext == "pdf" ? _jpeg : _png;
        tesslib::create_sheet(src.toStdString(), out.toStdString(), sheet);
        tesslib::Sheet planned = sheet;
        planned.raster_page = ext != "pdf";
        const tesslib::SheetPlan plan = tesslib::plan_sheet(planned, 400, 300);
        QImage page;
        const double dpi = 72;
        if (ext == "pdf") {
            const Run check = run("qpdf", {"--check", out});
            QVERIFY2(check.ok, qPrintable(check.what + check.out));
            const Run list = run("pdfimages", {"-list", out});
            QVERIFY2(list.ok, qPrintable(list.what));
            // Two lines of heading, then a line for each label that shows
            // the picture: all of one object, the JPEG.
            const QStringList rows = QString::fromUtf8(list.out).split('\n', Qt::SkipEmptyParts);
            QCOMPARE(rows.size(), 2 + plan.copies);
            QSet<QString> objects;
            for (const QString& row : rows.mid(2)) {
                const QStringList f = row.simplified().split(' ');
                QVERIFY2(f.size() > 11 && f[8] == "jpeg", qPrintable(row));
                objects.insert(f[10]);
            }
            QCOMPARE(objects.size(), 1);
            const QString base = out + "-render";
            const Run render = run("pdftoppm", {"-r", QString::number(dpi), "-png", "-singlefile", out, base});
            QVERIFY2(render.ok, qPrintable(render.what));
            page = QImage(base + ".png");
        } else {
            page = QImage(out);
        }
        QVERIFY(!page.isNull());
        // pdftoppm rounds the page's size up.
        QVERIFY(std::abs(page.width() - plan.page_width_pt * dpi / 72) < 1);
        int inside = 0;
        const QString fault = check_page(page, plan, *sheet.labels, fill, dpi, &inside,
                                         bg.isEmpty() ? qRgb(255, 255, 255) : QColor(bg).rgb());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(inside > 100);
    }

    // A raster page's outline is smooth: the pixels it crosses take the
    // share of them inside, so that each row of a circle covers its chord's
    // length, where whole pixels in or out would be up to a pixel off. C15
    // filled at 100 dpi: the first circle, 0.8125 in (81.25 pixels) in
    // radius with its bleed; its box starts where the raster page puts
    // every copy's, at the pixel its cell's corner (50, 62.5) rounds to and
    // the bleed's -6.25 rounds to: (44, 57), so centred at (125.25, 138.25).
    void raster_outline_smooth_data()
    {
        QTest::addColumn<bool>("sixteen");
        QTest::newRow("8 bits") << false;
        QTest::newRow("16 bits") << true;  // a 16-bit source's page keeps its depth
    }
    void raster_outline_smooth()
    {
        QFETCH(bool, sixteen);
        QString src = _png;
        if (sixteen) {
            QImage red(400, 300, QImage::Format_RGBX64);
            red.fill(QColor(255, 0, 0));
            src = _dir.filePath("red16.png");
            QVERIFY(red.save(src, "PNG"));
        }
        tesslib::Sheet sheet;
        sheet.labels = fixture("Tessfix C15");
        sheet.placement = tesslib::Placement::Fill;
        sheet.dpi = 100;
        const QString out = _dir.filePath(sixteen ? "smooth16.png" : "smooth.png");
        tesslib::create_sheet(src.toStdString(), out.toStdString(), sheet);
        const QImage page(out);
        QVERIFY(!page.isNull());
        QCOMPARE(page.depth(), sixteen ? 64 : 32);
        const double r = 81.25, cx = 125.25, cy = 138.25;
        int partial = 0;
        for (int y = 70; y <= 205; y += 5) {
            const double dy = y + 0.5 - cy;
            const double chord = 2 * std::sqrt(std::max(0.0, r * r - dy * dy));
            double covered = 0;
            for (int x = int(cx - r) - 3; x <= int(cx + r) + 3; ++x) {
                // Red over white: green falls from 255 outside to 0 inside.
                const int green = qGreen(page.pixel(x, y));
                covered += (255 - green) / 255.0;
                partial += green > 10 && green < 245;
            }
            QVERIFY2(std::abs(covered - chord) < 0.25,
                     qPrintable(QStringLiteral("row %1: %2 pixels covered, the chord %3").arg(y).arg(covered).arg(chord)));
        }
        QVERIFY(partial > 20);
    }

    // Every sheet of the installed catalogue plans, fitted and filled; how
    // many and which lie partly off their paper go to the test's output.
    void installed_catalogue_plans()
    {
        if (!QDir(kInstalled).exists())
            QSKIP("no catalogue at /usr/share/libglabels-3.0/templates: Debian's glabels-data is not installed");
        qputenv("TESSIO_LABEL_TEMPLATES", kInstalled.toUtf8());
        const tesslib::LabelCatalogue c = tesslib::label_catalogue();
        QVERIFY(!c.templates.empty());
        int planned = 0, labels = 0;
        QStringList off_paper, failed;
        for (const tesslib::LabelTemplate& t : c.templates) {
            bool off = false;
            for (const tesslib::Placement placement : {tesslib::Placement::Fit, tesslib::Placement::Fill}) {
                tesslib::Sheet sheet;
                sheet.labels = t;
                sheet.placement = placement;
                try {
                    const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, 400, 300);
                    if (plan.per_page != t.count() || plan.copies != t.count()) failed << QString::fromStdString(t.name());
                    if (placement == tesslib::Placement::Fit) {
                        ++planned;
                        labels += plan.copies;
                    }
                    for (const tesslib::RectPt& r : plan.cells)
                        off = off || r.x < -0.5 || r.y < -0.5 || r.x + r.width > plan.page_width_pt + 0.5
                              || r.y + r.height > plan.page_height_pt + 0.5;
                } catch (const tesslib::Error& e) {
                    failed << QString::fromStdString(t.name() + ": " + e.what());
                }
            }
            if (off) off_paper << QString::fromStdString(t.name());
        }
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join('\n')));
        qInfo("installed catalogue: %d of %d sheets planned, fitted and filled (%d labels); %lld lie partly off "
              "their paper by more than 0.5 pt: %s",
              planned, int(c.templates.size()), labels, qlonglong(off_paper.size()), qPrintable(off_paper.join(", ")));
        QCOMPARE(planned, int(c.templates.size()));
    }

    // A sheet of the catalogue people have, as a PDF: the JPEG once,
    // checked by qpdf, and each label showing the picture.
    void installed_sheet_written()
    {
        if (!QDir(kInstalled).exists())
            QSKIP("no catalogue at /usr/share/libglabels-3.0/templates: Debian's glabels-data is not installed");
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty() || QStandardPaths::findExecutable("qpdf").isEmpty())
            QSKIP("pdftoppm or qpdf is not installed (poppler-utils, qpdf)");
        qputenv("TESSIO_LABEL_TEMPLATES", kInstalled.toUtf8());
        tesslib::Sheet sheet;
        sheet.labels = tesslib::label_template("avery l7160");
        sheet.placement = tesslib::Placement::Fill;
        const QString out = _dir.filePath("L7160.pdf");
        tesslib::create_sheet(_jpeg.toStdString(), out.toStdString(), sheet);
        QVERIFY(run("qpdf", {"--check", out}).ok);
        QVERIFY(run("pdftoppm", {"-r", "72", "-png", "-singlefile", out, out + "-render"}).ok);
        const tesslib::SheetPlan plan = tesslib::plan_sheet(sheet, 400, 300);
        QCOMPARE(plan.copies, 21);
        QVERIFY2(QString::fromStdString(plan.summary).startsWith("21 labels of "), plan.summary.c_str());
        QVERIFY(QString::fromStdString(plan.summary).contains(", Avery L7160, 3 × 7, "));
        const QString fault = check_page(QImage(out + "-render.png"), plan, *sheet.labels, true, 72);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

QTEST_GUILESS_MAIN(TestLabelSheets)
#include "test_label_sheets.moc"
