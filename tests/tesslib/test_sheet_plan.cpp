// plan_sheet's arithmetic: papers, lengths, how many copies fit which way,
// where they go, the marks, the warnings and the refusals. Every expected
// count below was worked out by hand in millimetres: across a printable
// width W with tiles w and gaps g, floor((W + g) / (w + g)) fit.
#include <tesslib/tesslib.h>

#include <QtTest>

#include <cmath>

namespace {

// Points in a millimetre, from 72 points and 25.4 mm to the inch: 35 mm come to 99.2126 pt. The
// tests state sizes in mm and multiply by this before comparing, because the plan's fields are in
// points.
constexpr double kMm = 72 / 25.4;
constexpr double kIn = 72;

// Takes millimetres and fills in points. The fields not set here keep their defaults, and callers
// count on that: no copies asked for means as many as fit, nothing is skipped, cut marks are off,
// and the tile size is the one given. An unknown paper name throws from paper_named before any
// plan is made.
tesslib::Sheet sheet_on(const char* paper, double tile_w_mm, double tile_h_mm, double margin_mm, double gap_mm,
                        tesslib::SheetOrientation orientation = tesslib::SheetOrientation::Automatic)
{
    tesslib::Sheet s;
    s.paper = tesslib::paper_named(paper);
    s.tile_width_pt = tile_w_mm * kMm;
    s.tile_height_pt = tile_h_mm * kMm;
    s.margin_pt = margin_mm * kMm;
    s.gap_pt = gap_mm * kMm;
    s.orientation = orientation;
    return s;
}

// The tolerance is absolute, in the unit of the arguments, and the limit itself still passes.
// Sizes that went from millimetres to points and through a few sums rarely match bit for bit, so
// the tests compare lengths with this and not with QCOMPARE.
bool near(double a, double b, double tolerance = 1e-6)
{
    return std::abs(a - b) <= tolerance;
}

// Used for failure messages only. It divides by kMm so that a wrong rectangle can be read against
// the millimetre sums in the test comments.
QString rect_mm(const tesslib::RectPt& r)
{
    return QStringLiteral("(%1, %2, %3 x %4) mm")
        .arg(r.x / kMm, 0, 'f', 4)
        .arg(r.y / kMm, 0, 'f', 4)
        .arg(r.width / kMm, 0, 'f', 4)
        .arg(r.height / kMm, 0, 'f', 4);
}

// Whether the segment crosses the inside of the rectangle (touching its
// edge is allowed: a mark runs up to a tile).
bool crosses(const tesslib::MarkPt& m, const tesslib::RectPt& r)
{
    // Shrinks the rectangle by a hair on each side, so a mark that ends on a tile's edge, or runs
    // along it, does not count as crossing even when rounding puts it slightly inside.
    constexpr double e = 1e-6;
    // Marks are taken to be upright or level. A slanted one would fall through to the level case
    // and be judged by y1 alone, which is why cut_marks checks the direction of each mark before
    // it calls this.
    if (m.x1 == m.x2) {
        const double y1 = std::min(m.y1, m.y2), y2 = std::max(m.y1, m.y2);
        return m.x1 > r.x + e && m.x1 < r.x + r.width - e && y2 > r.y + e && y1 < r.y + r.height - e;
    }
    // The ends are sorted first, so the answer does not depend on which way the mark was drawn.
    // The mark crosses when its height lies strictly inside the rectangle and its span overlaps
    // the rectangle's width.
    const double x1 = std::min(m.x1, m.x2), x2 = std::max(m.x1, m.x2);
    return m.y1 > r.y + e && m.y1 < r.y + r.height - e && x2 > r.x + e && x1 < r.x + r.width - e;
}

// The spaces between neighbouring positions, side by side (`across`) or one
// above the other: the rectangle between their facing edges, as long as
// what they share; none where another position lies between them.
QList<tesslib::RectPt> spaces_between(const std::vector<tesslib::RectPt>& cells, bool across)
{
    const auto lo = [&](const tesslib::RectPt& r) { return across ? r.x : r.y; };
    const auto hi = [&](const tesslib::RectPt& r) { return across ? r.x + r.width : r.y + r.height; };
    const auto side_lo = [&](const tesslib::RectPt& r) { return across ? r.y : r.x; };
    const auto side_hi = [&](const tesslib::RectPt& r) { return across ? r.y + r.height : r.x + r.width; };
    QList<tesslib::RectPt> spaces;
    for (const tesslib::RectPt& a : cells)
        for (const tesslib::RectPt& c : cells) {
            const double from = std::max(side_lo(a), side_lo(c)), to = std::min(side_hi(a), side_hi(c));
            if (lo(c) < hi(a) || to <= from) continue;
            const bool between = std::any_of(cells.begin(), cells.end(), [&](const tesslib::RectPt& k) {
                return lo(k) >= hi(a) && hi(k) <= lo(c) && side_lo(k) < to && side_hi(k) > from;
            });
            if (between) continue;
            spaces << (across ? tesslib::RectPt{hi(a), from, lo(c) - hi(a), to - from}
                              : tesslib::RectPt{from, hi(a), to - from, lo(c) - hi(a)});
        }
    return spaces;
}

// Whether `r` lies within the union of `blocks`: points across it, its
// edges by a hair inside, each in one of them.
bool covered(const tesslib::RectPt& r, const std::vector<tesslib::RectPt>& blocks)
{
    constexpr double e = 1e-6;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
            const double x = r.x + e + (r.width - 2 * e) * i / 8, y = r.y + e + (r.height - 2 * e) * j / 8;
            const bool in = std::any_of(blocks.begin(), blocks.end(), [&](const tesslib::RectPt& b) {
                return x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height;
            });
            if (!in) return false;
        }
    return true;
}

}  // namespace

class TestSheetPlan : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the text a user may write, then the name and size that must come back.
    // Between them the rows fix that case and spaces do not matter, that x, X and × all separate
    // the sides, and that known papers return their menu name however they were written.
    void papers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::newRow("A3") << "A3" << "A3" << 841.8897638 << 1190.5511811;
        QTest::newRow("a4") << "a4" << "A4" << 595.2755906 << 841.8897638;
        QTest::newRow("A5") << "A5" << "A5" << 419.5275591 << 595.2755906;
        QTest::newRow("A6") << "a6" << "A6" << 297.6377953 << 419.5275591;
        QTest::newRow("Letter") << "LETTER" << "Letter" << 612.0 << 792.0;
        QTest::newRow("Legal") << "legal" << "Legal" << 612.0 << 1008.0;
        QTest::newRow("4x6in") << "4x6in" << "4 × 6 in" << 288.0 << 432.0;
        QTest::newRow("10x15cm") << "10 x 15 cm" << "10 × 15 cm" << 283.4645669 << 425.1968504;
        QTest::newRow("5x7in") << "5×7in" << "5 × 7 in" << 360.0 << 504.0;
        QTest::newRow("13x18cm") << "13X18CM" << "13 × 18 cm" << 368.5039370 << 510.2362205;
        QTest::newRow("3.5x5in") << "3.5x5in" << "3.5 × 5 in" << 252.0 << 360.0;
        QTest::newRow("8x10in") << "8x10in" << "8 × 10 in" << 576.0 << 720.0;
        // A custom size is turned so that the shorter side is the width: 297 x 210 comes back as
        // 210 x 297. Turning the paper is left to the plan's orientation.
        QTest::newRow("custom mm, given landscape") << "297x210mm" << "210 × 297 mm" << 595.2755906 << 841.8897638;
        // Only listed papers keep centimetres in their name. 10 x 15 cm above is listed; 20 x 25
        // cm is not, so it is named in millimetres.
        QTest::newRow("custom cm") << "20x25cm" << "200 × 250 mm" << 566.9291339 << 708.6614173;
        // The size equals Letter, yet the name is built from the measurements: a known paper is
        // recognised by what was written, not by matching its dimensions. 612 / 72 = 8.5 and 792 /
        // 72 = 11, hence inches.
        QTest::newRow("custom pt in inches") << "612x792pt" << "8.5 × 11 in" << 612.0 << 792.0;
        QTest::newRow("custom in, decimal comma") << "8,5x14in" << "8.5 × 14 in" << 612.0 << 1008.0;
    }

    void papers()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(double, width);
        QFETCH(double, height);
        const tesslib::Paper p = tesslib::paper_named(text.toStdString());
        QCOMPARE(QString::fromStdString(p.name), name);
        // The expected sizes are written to seven decimals, so they are off by at most 0.00000005
        // pt, well within the tolerance of 0.000001.
        QVERIFY2(near(p.width_pt, width, 1e-6) && near(p.height_pt, height, 1e-6),
                 qPrintable(QStringLiteral("%1 x %2").arg(p.width_pt, 0, 'f', 7).arg(p.height_pt, 0, 'f', 7)));
    }

    // Compares the whole list at once, so adding, renaming or moving a paper fails here until the
    // expected list follows.
    void known_papers_in_menu_order()
    {
        QStringList names;
        for (const tesslib::Paper& p : tesslib::known_papers()) names << QString::fromStdString(p.name);
        QCOMPARE(names, QStringList({"A3", "A4", "A5", "A6", "Letter", "Legal", "4 × 6 in", "10 × 15 cm", "5 × 7 in",
                                     "13 × 18 cm", "3.5 × 5 in", "8 × 10 in"}));
    }

    // Every result is in points: 5 mm are 5 * 72 / 25.4 = 14.1732283, and 0.5 cm must give the
    // same. A comma is read as a decimal point, not as a separator.
    void lengths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("points");
        QTest::newRow("mm") << "5mm" << 14.1732283;
        QTest::newRow("cm with a space") << "0.5 cm" << 14.1732283;
        QTest::newRow("in") << "0.25in" << 18.0;
        QTest::newRow("pt") << "12pt" << 12.0;
        QTest::newRow("decimal comma") << "1,5mm" << 4.2519685;
        QTest::newRow("upper case") << "2MM" << 5.6692913;
        // Zero is the one number here accepted without a unit, since it means the same in all of
        // them. A bare 5 is refused in the table of bad lengths.
        QTest::newRow("bare zero") << "0" << 0.0;
    }

    void lengths()
    {
        QFETCH(QString, text);
        QFETCH(double, points);
        QVERIFY(near(tesslib::parse_length(text.toStdString()), points, 1e-6));
    }

    // The units the public header gives a front end are the ones the
    // library reads: a length typed in any of them is what the front end
    // would compute, to the bit.
    void units_are_the_ones_lengths_are_read_in()
    {
        static_assert(tesslib::points_per_unit("in") == 72);
        QStringList names;
        for (const tesslib::LengthUnit& unit : tesslib::kLengthUnits) {
            const std::string name(unit.name);
            names << QString::fromStdString(name);
            QCOMPARE(tesslib::points_per_unit(name), unit.points);
            QCOMPARE(tesslib::parse_length("3.5" + name), 3.5 * unit.points);
            const auto [w, h] = tesslib::parse_size("2x7" + name);
            QCOMPARE(w, 2 * unit.points);
            QCOMPARE(h, 7 * unit.points);
        }
        QCOMPARE(names, QStringList({"mm", "cm", "in", "pt"}));
        QVERIFY(near(25.4 * tesslib::kPointsPerMm, 72, 1e-12));
        QCOMPARE(tesslib::kPointsPerCm, 10 * tesslib::kPointsPerMm);
        QCOMPARE(tesslib::paper_named("A4").width_pt, 210 * tesslib::kPointsPerMm);
        QCOMPARE(tesslib::paper_named("Letter").width_pt, 8.5 * tesslib::kPointsPerInch);
        QCOMPARE(tesslib::points_per_unit("furlong"), 0.0);
        QCOMPARE(tesslib::points_per_unit(""), 0.0);
    }

    // The size column picks the parser: false for parse_length, true for parse_size. The message
    // column holds a fragment that the error text must contain, not the whole text.
    void bad_lengths_and_sizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("size");
        QTest::addColumn<QString>("message");
        QTest::newRow("no unit") << "5" << false << "'5' is not a length";
        QTest::newRow("unknown unit") << "5 furlongs" << false << "'5 furlongs' is not a length";
        QTest::newRow("no number") << "mm" << false << "'mm' is not a length";
        QTest::newRow("negative") << "-1mm" << false << "out of range";
        QTest::newRow("empty") << "" << false << "is not a length";
        QTest::newRow("one side") << "35mm" << true << "'35mm' is not a size";
        QTest::newRow("a side of 0") << "0x45mm" << true << "has a side of 0";
        // The unit is written once, after the second side, and holds for both, as in 35x45mm.
        // Repeating it makes the text unreadable as a size.
        QTest::newRow("a unit on each side") << "35mmx45mm" << true << "is not a size";
        QTest::newRow("too long") << "6000x1mm" << true << "out of range";
    }

    void bad_lengths_and_sizes()
    {
        QFETCH(QString, text);
        QFETCH(bool, size);
        QFETCH(QString, message);
        try {
            if (size)
                tesslib::parse_size(text.toStdString());
            else
                tesslib::parse_length(text.toStdString());
            // Reached only when the parser accepted the text. QFAIL does not raise a
            // tesslib::Error, so the handler below cannot mistake this failure for the expected
            // refusal.
            QFAIL("accepted");
        } catch (const tesslib::Error& e) {
            // The error text is decoded as UTF-8 before the search, because tesslib's messages can
            // contain signs such as ×. On failure the full message is printed.
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
        }
    }

    void unknown_paper_refused()
    {
        // B5 is neither a listed paper nor a size with two sides and a unit, so both readings
        // fail. Only the start of the message is fixed, which leaves its ending free to change.
        try {
            tesslib::paper_named("B5");
            QFAIL("accepted");
        } catch (const tesslib::Error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith("'B5' is not a paper"), e.what());
        }
    }

    // Papers x tiles x margins x gaps x orientations; the counts both ways
    // round worked out by hand, the comment giving portrait | landscape.
    void counts_data()
    {
        using O = tesslib::SheetOrientation;
        QTest::addColumn<QString>("paper");
        QTest::addColumn<double>("tile_w");
        QTest::addColumn<double>("tile_h");
        QTest::addColumn<double>("margin");
        QTest::addColumn<double>("gap");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("turned");  // positions turned a quarter in the strip the grid leaves
        const auto row = [](const char* name, const char* paper, double w, double h, double m, double g, O o,
                            bool landscape, int cols, int rows, int turned = 0) {
            QTest::newRow(name) << paper << w << h << m << g << int(o) << landscape << cols << rows << turned;
        };
        // 200 x 287 printable: 202/37 = 5.46, 289/47 = 6.15 | 289/37 = 7.81, 202/47 = 4.30
        row("A4 35x45 auto", "A4", 35, 45, 5, 2, O::Automatic, false, 5, 6);
        row("A4 35x45 landscape", "A4", 35, 45, 5, 2, O::Landscape, true, 7, 4);
        row("A4 35x45 portrait", "A4", 35, 45, 5, 2, O::Portrait, false, 5, 6);
        // 190 x 277: 195/40 = 4.88, 282/50 = 5.64 (20) | 282/40 = 7.05, 195/50 = 3.9 (21);
        // below the 7 x 3 (275 x 145), 190 - 145 - 5 = 40 holds 282/50 = 5.64 turned
        row("A4 35x45 m10 g5 auto", "A4", 35, 45, 10, 5, O::Automatic, true, 7, 3, 5);
        // 202/52.8 = 3.83, 289/52.8 = 5.47 (15) | 5 x 3 (15): equal, portrait
        row("A4 2x2in auto", "A4", 50.8, 50.8, 5, 2, O::Automatic, false, 3, 5);
        // 8 x 10.5 in printable, 2 in tiles, no gap: 4 x 5 exactly | 5 x 4
        row("Letter 2x2in m0.25in g0", "Letter", 50.8, 50.8, 6.35, 0, O::Automatic, false, 4, 5);
        // 90 x 140: 92/37 = 2.49, 142/47 = 3.02 (6) | 142/37 = 3.84, 92/47 = 1.96 (3)
        row("10x15cm 35x45", "10x15cm", 35, 45, 5, 2, O::Automatic, false, 2, 3);
        // 105/50 = 2.1, 148/70 = 2.11 (4) | 148/50 = 2.96, 105/70 = 1.5 (2)
        row("A6 50x70 m0 g0", "A6", 50, 70, 0, 0, O::Automatic, false, 2, 2);
        // 287 x 410: 289/65.5 = 4.41, 412/90.9 = 4.53 (16) | 412/65.5 = 6.29, 289/90.9 = 3.18 (18)
        row("A3 wallet 2.5x3.5in", "A3", 63.5, 88.9, 5, 2, O::Automatic, true, 6, 3);
        // 138 x 200: 140/42 = 3.33, 202/42 = 4.81 (12) | 4 x 3 (12): portrait
        row("A5 40x40", "A5", 40, 40, 5, 2, O::Automatic, false, 3, 4);
        // 8 x 13.5 in, 4 x 6 in tiles, 1/8 in gaps: 8.125/4.125 = 1.97, 13.625/6.125 = 2.22 (2)
        // | 13.625/4.125 = 3.30, 8.125/6.125 = 1.33 (3)
        row("Legal 4x6in", "Legal", 101.6, 152.4, 6.35, 3.175, O::Automatic, true, 3, 1);
        // 117 x 167.8: 119/37 = 3.22, 169.8/47 = 3.61 (9) | 169.8/37 = 4.59, 119/47 = 2.53 (8)
        row("5x7in 35x45", "5x7in", 35, 45, 5, 2, O::Automatic, false, 3, 3);
        // 120 x 170: 122/37 = 3.30, 172/47 = 3.66 (9) | 172/37 = 4.65, 122/47 = 2.60 (8)
        row("13x18cm 35x45", "13x18cm", 35, 45, 5, 2, O::Automatic, false, 3, 3);
        // 78.9 x 117: 80.9/37 = 2.19, 119/47 = 2.53 (4) | 119/37 = 3.22, 80.9/47 = 1.72 (3)
        row("3.5x5in 35x45", "3.5x5in", 35, 45, 5, 2, O::Automatic, false, 2, 2);
        // 203.2 x 254: 203.2/35 = 5.81, 254/45 = 5.64 (25) | 254/35 = 7.26, 203.2/45 = 4.52 (28)
        row("8x10in 35x45 m0 g0", "8x10in", 35, 45, 0, 0, O::Automatic, true, 7, 4);
        // A tile the size of the printable area fits once; landscape holds none.
        row("A4 exactly the printable area", "A4", 200, 287, 5, 2, O::Automatic, false, 1, 1);
        // 90 x 90: 92/32 = 2.88
        row("custom 100x100mm 30x30", "100x100mm", 30, 30, 5, 2, O::Portrait, false, 2, 2);
    }

    void counts()
    {
        QFETCH(QString, paper);
        QFETCH(double, tile_w);
        QFETCH(double, tile_h);
        QFETCH(double, margin);
        QFETCH(double, gap);
        QFETCH(int, orientation);
        QFETCH(bool, landscape);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, turned);
        const tesslib::Sheet s = sheet_on(paper.toUtf8().constData(), tile_w, tile_h, margin, gap,
                                          tesslib::SheetOrientation(orientation));
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 1000, 1000);
        QCOMPARE(p.landscape, landscape);
        QCOMPARE(p.cols, cols);
        QCOMPARE(p.rows, rows);
        QCOMPARE(p.turned, turned);
        QCOMPARE(p.per_page, cols * rows + turned);
        QCOMPARE(p.copies, cols * rows + turned);
        QCOMPARE(p.pages, 1);
        QCOMPARE(int(p.cells.size()), cols * rows + turned);
        // The page as the paper lies.
        const tesslib::Paper paper_size = tesslib::paper_named(paper.toStdString());
        QVERIFY(near(p.page_width_pt, landscape ? paper_size.height_pt : paper_size.width_pt));
        QVERIFY(near(p.page_height_pt, landscape ? paper_size.width_pt : paper_size.height_pt));
        // The positions centred (the grid alone, or with the strip of turned
        // ones), and inside the margins.
        double x0 = p.page_width_pt, y0 = p.page_height_pt, x1 = 0, y1 = 0;
        for (const tesslib::RectPt& c : p.cells) {
            x0 = std::min(x0, c.x);
            y0 = std::min(y0, c.y);
            x1 = std::max(x1, c.x + c.width);
            y1 = std::max(y1, c.y + c.height);
        }
        QVERIFY(near(x0, p.page_width_pt - x1));
        QVERIFY(near(y0, p.page_height_pt - y1));
        QVERIFY(x0 >= margin * kMm - 1e-6 && y0 >= margin * kMm - 1e-6);
        if (turned == 0) {
            QVERIFY(near(p.block.x * 2 + p.block.width, p.page_width_pt));
            QVERIFY(near(p.block.y * 2 + p.block.height, p.page_height_pt));
        }
        QVERIFY(near(p.block.width, cols * tile_w * kMm + (cols - 1) * gap * kMm));
        QVERIFY(near(p.block.height, rows * tile_h * kMm + (rows - 1) * gap * kMm));
    }

    // The A4 page of 35 x 45 mm tiles in millimetres: a block of
    // 5 * 35 + 4 * 2 = 183 by 6 * 45 + 5 * 2 = 280, at (13.5, 8.5).
    void cells_row_by_row()
    {
        const tesslib::SheetPlan p = tesslib::plan_sheet(sheet_on("A4", 35, 45, 5, 2), 413, 531);
        QVERIFY2(near(p.block.x, 13.5 * kMm) && near(p.block.y, 8.5 * kMm) && near(p.block.width, 183 * kMm)
                     && near(p.block.height, 280 * kMm),
                 qPrintable(rect_mm(p.block)));
        // Cells run left to right and then down, so the index is row * columns + column: 1 * 5 + 2
        // = 7. Each step is a tile plus a gap, 37 mm across and 47 mm down, which puts this cell
        // at (87.5, 55.5) mm.
        const tesslib::RectPt c7 = p.cells[7];  // row 1, column 2
        QVERIFY2(near(c7.x, (13.5 + 2 * 37) * kMm) && near(c7.y, (8.5 + 47) * kMm) && near(c7.width, 35 * kMm)
                     && near(c7.height, 45 * kMm),
                 qPrintable(rect_mm(c7)));
        // The last cell must end as far from the right and bottom edges as the first starts from
        // the left and top. An error in the step would add up over the columns and rows and show
        // here.
        const tesslib::RectPt last = p.cells.back();
        QVERIFY2(near(last.x + last.width, (210 - 13.5) * kMm) && near(last.y + last.height, (297 - 8.5) * kMm),
                 qPrintable(rect_mm(last)));
    }

    // Copies, skipped positions and pages: 30 positions on a page.
    void copies_and_pages_data()
    {
        // Copies of 0 means fill what is left of one page, so skipping 4 leaves 26. With a stated
        // number, the skipped positions come on top and may push copies onto another page.
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("placed");
        QTest::addColumn<QList<int>>("per_page");
        QTest::addColumn<int>("first");  // the first position filled on the first page
        QTest::newRow("as many as fit") << 0 << 0 << 30 << QList<int>{30} << 0;
        QTest::newRow("as many as fit after 4") << 0 << 4 << 26 << QList<int>{26} << 4;
        QTest::newRow("12") << 12 << 0 << 12 << QList<int>{12} << 0;
        QTest::newRow("exactly a page") << 30 << 0 << 30 << QList<int>{30} << 0;
        QTest::newRow("one more than a page") << 31 << 0 << 31 << QList<int>{30, 1} << 0;
        QTest::newRow("61: three pages") << 61 << 0 << 61 << QList<int>{30, 30, 1} << 0;
        // Positions 25 to 29 are free on the first page and take 5 copies. The other 7 go to
        // positions 0 to 6 of the second page, because only the first page skips.
        QTest::newRow("12 after 25") << 12 << 25 << 12 << QList<int>{5, 7} << 25;
    }

    void copies_and_pages()
    {
        QFETCH(int, copies);
        QFETCH(int, skip);
        QFETCH(int, placed);
        QFETCH(QList<int>, per_page);
        QFETCH(int, first);
        // Portrait is fixed so that every row rests on the same 30 positions.
        tesslib::Sheet s = sheet_on("A4", 35, 45, 5, 2, tesslib::SheetOrientation::Portrait);
        s.copies = copies;
        s.skip = skip;
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 413, 531);
        QCOMPARE(p.copies, placed);
        QCOMPARE(p.pages, int(per_page.size()));
        // QCOMPARE leaves the test when it fails, so checking the number of pages here, and the
        // length of each page below, keeps the later indexing in range.
        QCOMPARE(int(p.page_cells.size()), int(per_page.size()));
        for (int i = 0; i < per_page.size(); ++i) {
            QCOMPARE(int(p.page_cells[std::size_t(i)].size()), per_page[i]);
            // Filled in order from the first free position; later pages from the top.
            const int start = i == 0 ? first : 0;
            // A page lists position numbers, not rectangles: the numbers count through the same 5
            // x 6 layout on every page.
            for (int k = 0; k < per_page[i]; ++k) QCOMPARE(p.page_cells[std::size_t(i)][std::size_t(k)], start + k);
        }
    }

    void picture_in_its_cell_data()
    {
        // Fit shows the whole picture and may leave part of the tile empty; Fill covers the tile
        // and lets the picture stick out. Both keep the picture's proportions and centre it.
        QTest::addColumn<int>("placement");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("x");  // mm, relative to the cell
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<int>("ppi");
        // 35 x 45 mm tiles. 3000 x 4000 fits at 45/4000 mm a pixel: 33.75 x 45;
        // fills at 35/3000: 35 x 46.667. 2257.8 and 2177.1 ppi.
        QTest::newRow("fit, narrower") << int(tesslib::Placement::Fit) << 3000 << 4000 << 0.625 << 0.0 << 33.75
                                       << 45.0 << 2258;
        // A negative offset means that the picture begins outside its tile: (45 - 46.667) / 2 =
        // -0.833 mm at the top, and as much again below the bottom. Whoever draws it has to clip
        // to the cell.
        QTest::newRow("fill, narrower") << int(tesslib::Placement::Fill) << 3000 << 4000 << 0.0 << -0.8333333
                                        << 35.0 << 46.6666667 << 2177;
        // 4000 x 3000 fits at 35/4000: 35 x 26.25; fills at 45/3000: 60 x 45.
        QTest::newRow("fit, wider") << int(tesslib::Placement::Fit) << 4000 << 3000 << 0.0 << 9.375 << 35.0 << 26.25
                                    << 2903;
        QTest::newRow("fill, wider") << int(tesslib::Placement::Fill) << 4000 << 3000 << -12.5 << 0.0 << 60.0 << 45.0
                                     << 1693;
        // 413 x 531 is 35 x 45 mm at 299.7 ppi: the whole cell either way.
        QTest::newRow("fit, same shape") << int(tesslib::Placement::Fit) << 413 << 531 << 0.0 << 0.0 << 35.0 << 45.0
                                         << 300;
    }

    void picture_in_its_cell()
    {
        QFETCH(int, placement);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(int, ppi);
        tesslib::Sheet s = sheet_on("A4", 35, 45, 5, 2);
        s.placement = tesslib::Placement(placement);
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, width, height);
        // One rectangle serves all cells, since it is measured from a cell's corner and each cell
        // has the same size.
        const tesslib::RectPt r = p.picture_in_cell;
        QVERIFY2(near(r.x, x * kMm, 1e-5) && near(r.y, y * kMm, 1e-5) && near(r.width, w * kMm, 1e-5)
                     && near(r.height, h * kMm, 1e-5),
                 qPrintable(rect_mm(r)));
        // The resolution follows the printed size of the picture, not the tile. The same 3000 x
        // 4000 pixels give 2258 ppi when fitted and 2177 when filling, because filling prints them
        // larger.
        QCOMPARE(int(std::lround(p.ppi)), ppi);
    }

    // Columns x rows dividing the printable area of A4 (200 x 287 mm) with 2 mm gaps.
    void grid_cells()
    {
        // The tile size is passed as 0 because a grid works it out from the columns and rows. A
        // sheet with a stated tile size is refused when that size is 0.
        tesslib::Sheet s = sheet_on("A4", 0, 0, 5, 2);
        s.tile_size = tesslib::TileSize::Grid;
        s.cols = 2;
        s.rows = 3;
        // Portrait cells (200 - 2) / 2 = 99 by (287 - 4) / 3 = 94.333: a 3000 x 2000
        // picture fits at 99 x 66; landscape cells 142.5 x 65.333 fit it at 98 x 65.333.
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 3000, 2000);
        QCOMPARE(p.landscape, false);
        QCOMPARE(p.copies, 6);
        QVERIFY(near(p.tile_width_pt, 99 * kMm) && near(p.tile_height_pt, 283.0 / 3 * kMm));
        // A grid divides the whole printable area, so its block starts exactly at the margins,
        // with nothing left over to centre.
        QVERIFY(near(p.block.x, 5 * kMm) && near(p.block.y, 5 * kMm));
        QVERIFY(near(p.picture_in_cell.width, 99 * kMm) && near(p.picture_in_cell.height, 66 * kMm));
        QCOMPARE(int(std::lround(p.ppi)), 770);  // 3000 / (99 / 25.4)

        // A tall picture is printed larger in portrait cells of a 3 x 2 grid turned landscape:
        // portrait cells 65.333 x 142.5 fit 2000 x 3000 at 65.333 x 98; landscape cells
        // (287 - 4) / 3 = 94.333 x (200 - 2) / 2 = 99 fit it at 66 x 99.
        s.cols = 3;
        s.rows = 2;
        const tesslib::SheetPlan tall = tesslib::plan_sheet(s, 2000, 3000);
        // Both ways round hold 6 copies, so the count cannot decide for a grid. The larger printed
        // picture does: 66 x 99 mm beats 65.333 x 98 mm.
        QCOMPARE(tall.landscape, true);
        QVERIFY(near(tall.picture_in_cell.height, 99 * kMm));
    }

    // The picture's own print size: 600 x 900 pixels at 300 ppi are 2 x 3 in.
    // 200 x 287 printable: 202/52.8 = 3.83, 289/78.2 = 3.70 (9) | 289/52.8 = 5.47, 202/78.2 = 2.58 (10)
    void natural_size()
    {
        tesslib::Sheet s = sheet_on("A4", 0, 0, 5, 2);
        s.tile_size = tesslib::TileSize::Natural;
        // The last two arguments are the resolution across and down, and pixels divided by them
        // give inches: 600 / 300 = 2 and 900 / 300 = 3.
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 600, 900, 300, 300);
        QVERIFY(near(p.tile_width_pt, 2 * kIn) && near(p.tile_height_pt, 3 * kIn));
        QCOMPARE(p.landscape, true);
        QCOMPARE(p.cols, 5);
        QCOMPARE(p.rows, 2);
        QCOMPARE(QString::fromStdString(p.summary), "10 copies of 2 × 3 in on A4 landscape, 5 × 2, 300 ppi");
        QVERIFY(p.warnings.empty());
    }

    // No resolution stated: a pixel is a point. 720 x 360 are 10 x 5 in, which
    // only lies on A4 landscape, once; and 72 ppi prints soft.
    void natural_size_without_resolution()
    {
        tesslib::Sheet s = sheet_on("A4", 0, 0, 5, 2);
        s.tile_size = tesslib::TileSize::Natural;
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 720, 360);
        QVERIFY(near(p.tile_width_pt, 720) && near(p.tile_height_pt, 360));
        QCOMPARE(p.landscape, true);
        QCOMPARE(p.per_page, 1);
        QCOMPARE(int(p.warnings.size()), 2);
        QCOMPARE(QString::fromStdString(p.warnings[0]), "the picture states no resolution: taken as 72 ppi");
        QVERIFY(QString::fromStdString(p.warnings[1]).startsWith("at 72 ppi the copies will print soft"));
        // The same two as values, in the same order.
        QCOMPARE(int(p.warning_details.size()), 2);
        QCOMPARE(p.warning_details[0].kind, tesslib::SheetWarningKind::AssumedResolution);
        QCOMPARE(p.warning_details[0].ppi, tesslib::kAssumedPpi);
        QCOMPARE(p.warning_details[1].kind, tesslib::SheetWarningKind::Soft);
        QCOMPARE(p.warning_details[1].ppi, 72.0);
    }

    void soft_warning_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("raster");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("ppi");
        QTest::addColumn<QString>("warning");
        // One-inch tiles: the pixels are the picture's ppi. A warning of the
        // page's dpi is SoftPage, of the picture's ppi Soft.
        QTest::newRow("113") << 113 << false << 300 << 113
                             << "at 113 ppi the copies will print soft: 150 ppi or more prints sharp";
        QTest::newRow("149") << 149 << false << 300 << 149
                             << "at 149 ppi the copies will print soft: 150 ppi or more prints sharp";
        QTest::newRow("150") << 150 << false << 300 << 150 << "";
        QTest::newRow("600") << 600 << false << 300 << 600 << "";
        // A raster page holds no more than its dpi; a PDF has none.
        QTest::newRow("600 on a page of 50 dpi")
            << 600 << true << 50 << 50 << "at the page's 50 dpi the copies will print soft: 150 dpi or more prints sharp";
        QTest::newRow("600 on a page of 150 dpi") << 600 << true << 150 << 150 << "";
        QTest::newRow("600 in a PDF, 50 dpi for raster pages") << 600 << false << 50 << 600 << "";
        QTest::newRow("113 on a page of 300 dpi")
            << 113 << true << 300 << 113 << "at 113 ppi the copies will print soft: 150 ppi or more prints sharp";
    }

    void soft_warning()
    {
        QFETCH(int, pixels);
        QFETCH(bool, raster);
        QFETCH(int, dpi);
        QFETCH(int, ppi);
        QFETCH(QString, warning);
        tesslib::Sheet s = sheet_on("A4", 25.4, 25.4, 5, 2);
        s.raster_page = raster;
        s.dpi = dpi;
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, pixels, pixels);
        QCOMPARE(int(std::lround(p.ppi)), ppi);
        QCOMPARE(p.warnings.empty() ? QString() : QString::fromStdString(p.warnings.front()), warning);
        QVERIFY(p.warnings.size() <= 1);
        QCOMPARE(p.warning_details.size(), p.warnings.size());
        if (!p.warning_details.empty()) {
            const tesslib::SheetWarning& w = p.warning_details.front();
            const bool page = warning.contains("the page's");
            QCOMPARE(w.kind, page ? tesslib::SheetWarningKind::SoftPage : tesslib::SheetWarningKind::Soft);
            QCOMPARE(int(std::lround(w.ppi)), ppi);
            QCOMPARE(w.dpi, page ? dpi : 0);
            QCOMPARE(w.sharp_ppi, tesslib::kSoftPpi);
        }
    }

    void summaries_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<double>("tile_w");
        QTest::addColumn<double>("tile_h");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("raster_dpi");  // 0: a PDF
        QTest::addColumn<QString>("summary");
        QTest::newRow("12 on A4") << "A4" << 35.0 << 45.0 << 12 << 0 << 0
                                  << "12 copies of 35 × 45 mm on A4 portrait, 5 × 6, 300 ppi";
        QTest::newRow("one") << "A4" << 35.0 << 45.0 << 1 << 0 << 0
                             << "1 copy of 35 × 45 mm on A4 portrait, 5 × 6, 300 ppi";
        QTest::newRow("pages and skip") << "A4" << 35.0 << 45.0 << 40 << 3 << 0
                                        << "40 copies of 35 × 45 mm on A4 portrait, 2 pages, 5 × 6, 3 skipped, 300 ppi";
        // 2.5 x 3.5 in on Letter, 5 mm margins: 207.9 / 65.5 = 3.17, 271.4 / 90.9 = 2.99 (6)
        // | 271.4 / 65.5 = 4.14, 207.9 / 90.9 = 2.29 (8); 413 pixels across 2.5 in
        QTest::newRow("inches") << "Letter" << 63.5 << 88.9 << 0 << 0 << 0
                                << "8 copies of 2.5 × 3.5 in on Letter landscape, 4 × 2, 165 ppi";
        QTest::newRow("page of 72 dpi") << "A4" << 35.0 << 45.0 << 12 << 0 << 72
                                        << "12 copies of 35 × 45 mm on A4 portrait, 5 × 6, 72 ppi (the page's 72 dpi; "
                                           "the picture 300 ppi)";
        QTest::newRow("page of 600 dpi") << "A4" << 35.0 << 45.0 << 12 << 0 << 600
                                         << "12 copies of 35 × 45 mm on A4 portrait, 5 × 6, 300 ppi";
    }

    void summaries()
    {
        QFETCH(QString, paper);
        QFETCH(double, tile_w);
        QFETCH(double, tile_h);
        QFETCH(int, copies);
        QFETCH(int, skip);
        QFETCH(int, raster_dpi);
        QFETCH(QString, summary);
        tesslib::Sheet s = sheet_on(paper.toUtf8().constData(), tile_w, tile_h, 5, 2);
        s.copies = copies;
        s.skip = skip;
        s.raster_page = raster_dpi > 0;
        if (raster_dpi > 0) s.dpi = raster_dpi;
        QCOMPARE(QString::fromStdString(tesslib::plan_sheet(s, 413, 531).summary), summary);
    }

    // Cut marks of the A4 page of 5 x 6 tiles (block at 13.5, 8.5 mm): 10
    // vertical edges, each above and below the block (8.5 mm of paper there)
    // and across the 5 row gaps; 12 horizontal edges, each left and right
    // (10 mm of the 13.5) and across the 4 column gaps.
    void cut_marks()
    {
        tesslib::Sheet s = sheet_on("A4", 35, 45, 5, 2);
        const tesslib::SheetPlan none = tesslib::plan_sheet(s, 413, 531);
        QVERIFY(none.page_marks.empty());
        s.cut_marks = true;
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 413, 531);
        QCOMPARE(int(p.page_marks.size()), 1);
        const std::vector<tesslib::MarkPt>& marks = p.page_marks.front();
        QCOMPARE(int(marks.size()), 10 * 2 + 12 * 2 + 10 * 5 + 12 * 4);
        const auto has = [&](double x1, double y1, double x2, double y2) {
            for (const tesslib::MarkPt& m : marks)
                if (near(m.x1, x1 * kMm) && near(m.y1, y1 * kMm) && near(m.x2, x2 * kMm) && near(m.y2, y2 * kMm))
                    return true;
            return false;
        };
        QVERIFY(has(13.5, 0, 13.5, 8.5));            // above the first column's left edge
        QVERIFY(has(48.5, 288.5, 48.5, 297));        // below its right edge
        QVERIFY(has(3.5, 8.5, 13.5, 8.5));           // left of the first row's top edge
        QVERIFY(has(196.5, 53.5, 206.5, 53.5));      // right of its bottom edge
        QVERIFY(has(50.5, 53.5, 50.5, 55.5));        // the second column's left edge across the first row gap
        QVERIFY(has(48.5, 55.5, 50.5, 55.5));        // the second row's top edge across the first column gap
        for (const tesslib::MarkPt& m : marks) {
            QVERIFY(m.x1 == m.x2 || m.y1 == m.y2);
            for (const tesslib::RectPt& cell : p.cells) QVERIFY(!crosses(m, cell));
        }
        // Every tile edge has its marks in line.
        for (const tesslib::RectPt& cell : p.cells) {
            QVERIFY(has(cell.x / kMm, 0, cell.x / kMm, 8.5));
            QVERIFY(has(3.5, cell.y / kMm, 13.5, cell.y / kMm));
        }
    }

    // No gap: neighbouring edges are one line, and no mark falls between tiles.
    void cut_marks_without_gaps()
    {
        tesslib::Sheet s = sheet_on("A6", 50, 70, 0, 0);
        s.cut_marks = true;
        // 2 x 2 tiles of 50 x 70 in 105 x 148: a block of 100 x 140 at (2.5, 4).
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 500, 700);
        QCOMPARE(int(p.page_marks.at(0).size()), 3 * 2 + 3 * 2);
        for (const tesslib::MarkPt& m : p.page_marks.at(0))
            for (const tesslib::RectPt& cell : p.cells) QVERIFY(!crosses(m, cell));
    }

    // Marks for the copies a page prints, none for an empty position alone
    // (skipped, or beyond the copies asked): on A4's 5 x 6 of 35 x 45 mm,
    // the edges of the printed tiles' columns above and below the block,
    // of their rows left and right, and across a gap only beside a printed
    // tile. Counts by hand.
    void marks_for_printed_positions_only_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("skip");
        QTest::addColumn<QList<int>>("counts");  // marks on each page
        QTest::newRow("a full page") << 0 << 0 << QList<int>{142};
        // Positions 3, 4 (columns 3, 4 of the first row), 5, 6 (columns 0,
        // 1 of the second): 8 column edges twice, 4 row edges twice, 8 + 4
        // across the row gaps beside them, 2 + 2 + 2 + 2 across the column gaps.
        QTest::newRow("4 after 3 skipped") << 4 << 3 << QList<int>{16 + 8 + 12 + 8};
        // The second page's one copy in the corner: 2 edges each way, each
        // twice, and once across the gap beside it each way.
        QTest::newRow("31: a page and one") << 31 << 0 << QList<int>{142, 4 + 4 + 2 + 2};
        // The first row full (4, 2, 2 edges), the second empty: 10 columns'
        // edges twice, 2 rows' twice, 10 across the first row gap, 4 x 2
        // across the column gaps.
        QTest::newRow("one row") << 5 << 0 << QList<int>{20 + 4 + 10 + 8};
    }

    void marks_for_printed_positions_only()
    {
        QFETCH(int, copies);
        QFETCH(int, skip);
        QFETCH(QList<int>, counts);
        tesslib::Sheet s = sheet_on("A4", 35, 45, 5, 2, tesslib::SheetOrientation::Portrait);
        s.cut_marks = true;
        s.copies = copies;
        s.skip = skip;
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 413, 531);
        QCOMPARE(int(p.page_marks.size()), p.pages);
        QCOMPARE(int(p.page_marks.size()), counts.size());
        const double top = p.block.y, bottom = p.block.y + p.block.height;
        const double left = p.block.x, right = p.block.x + p.block.width;
        for (int page = 0; page < p.pages; ++page) {
            const std::vector<tesslib::MarkPt>& marks = p.page_marks[std::size_t(page)];
            QCOMPARE(int(marks.size()), counts[page]);
            QList<tesslib::RectPt> printed;
            for (int index : p.page_cells[std::size_t(page)]) printed << p.cells[std::size_t(index)];
            for (const tesslib::MarkPt& m : marks) {
                const bool vertical = m.x1 == m.x2;
                const double at = vertical ? m.x1 : m.y1;
                const double from = vertical ? std::min(m.y1, m.y2) : std::min(m.x1, m.x2);
                const double to = vertical ? std::max(m.y1, m.y2) : std::max(m.x1, m.x2);
                // In a gap, between the block's edges: beside a printed tile.
                const bool in_gap = vertical ? from > top + 1e-6 && to < bottom - 1e-6
                                             : from > left + 1e-6 && to < right - 1e-6;
                bool beside = false;
                for (const tesslib::RectPt& c : printed) {
                    const bool in_line = vertical ? near(at, c.x) || near(at, c.x + c.width)
                                                  : near(at, c.y) || near(at, c.y + c.height);
                    const double start = vertical ? c.y : c.x, end = vertical ? c.y + c.height : c.x + c.width;
                    if (in_line && (!in_gap || near(from, end) || near(to, start))) beside = true;
                }
                QVERIFY2(beside, qPrintable(QStringLiteral("page %1: a mark from (%2, %3) to (%4, %5) mm by no printed tile")
                                                .arg(page + 1)
                                                .arg(m.x1 / kMm)
                                                .arg(m.y1 / kMm)
                                                .arg(m.x2 / kMm)
                                                .arg(m.y2 / kMm)));
            }
            // Every printed tile's four edges reach the margin.
            for (const tesslib::RectPt& c : printed) {
                int outer = 0;
                for (const tesslib::MarkPt& m : marks) {
                    if (m.x1 == m.x2 && (near(m.x1, c.x) || near(m.x1, c.x + c.width))
                        && (std::max(m.y1, m.y2) <= top + 1e-6 || std::min(m.y1, m.y2) >= bottom - 1e-6))
                        ++outer;
                    if (m.y1 == m.y2 && (near(m.y1, c.y) || near(m.y1, c.y + c.height))
                        && (std::max(m.x1, m.x2) <= left + 1e-6 || std::min(m.x1, m.x2) >= right - 1e-6))
                        ++outer;
                }
                QCOMPARE(outer, 8);
            }
        }
    }

    // Copies turned a quarter where the strip the grid leaves holds them,
    // worked by hand (A4's printable 200 x 287 mm, margin 5 mm, gaps 2 mm).
    // 30 x 80 mm: 6 x 3 upright (190 x 244 mm) either way round, portrait
    // kept; below, 287 - 244 - 2 = 41 mm holds one row of 80 x 30 mm turned,
    // two across (162 mm). 70 x 20 mm portrait: 2 x 13 (142 x 284 mm); at
    // the right, 200 - 142 - 2 = 56 mm holds 2 columns of 20 x 70 mm turned
    // (42 mm), 4 down (286 mm). 35 x 45 mm: 5 x 6 (183 x 280 mm) leaves 15 mm
    // at the right and 5 mm below, too narrow for a 45 x 35 mm copy.
    void turned_copies_data()
    {
        QTest::addColumn<double>("tile_w");  // mm
        QTest::addColumn<double>("tile_h");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("copies");      // asked
        QTest::addColumn<int>("turn");  // Sheet::turn_to_fill: 1, 0, or -1 left as it is by default
        QTest::addColumn<int>("positions");   // on a page
        QTest::addColumn<int>("turned");      // positions turned
        QTest::addColumn<int>("placed");
        QTest::addColumn<int>("turned_copies");
        QTest::addColumn<bool>("at_right");   // the strip's side
        QTest::addColumn<QString>("summary_part");
        const int automatic = int(tesslib::SheetOrientation::Automatic);
        const int portrait = int(tesslib::SheetOrientation::Portrait);
        QTest::newRow("30 x 80, as many as fit") << 30.0 << 80.0 << automatic << 0 << 1 << 20 << 2 << 20 << 2 << false
                                                << "20 copies of 30 × 80 mm on A4 portrait, 6 × 3, 2 turned, ";
        QTest::newRow("30 x 80, by default") << 30.0 << 80.0 << automatic << 0 << -1 << 20 << 2 << 20 << 2 << false
                                            << "20 copies of 30 × 80 mm on A4 portrait, 6 × 3, 2 turned, ";
        QTest::newRow("30 x 80, turned copies off") << 30.0 << 80.0 << automatic << 0 << 0 << 18 << 0 << 18 << 0 << false
                                           << "18 copies of 30 × 80 mm on A4 portrait, 6 × 3, ";
        QTest::newRow("30 x 80, the grid's 18") << 30.0 << 80.0 << automatic << 18 << 1 << 18 << 0 << 18 << 0 << false
                                               << "18 copies of 30 × 80 mm on A4 portrait, 6 × 3, ";
        QTest::newRow("30 x 80, 19") << 30.0 << 80.0 << automatic << 19 << 1 << 20 << 2 << 19 << 1 << false
                                    << "19 copies of 30 × 80 mm on A4 portrait, 6 × 3, 1 turned, ";
        // 20, 20 and 5: the last page's 5 in the grid's first positions.
        QTest::newRow("30 x 80, 45 on 3 pages") << 30.0 << 80.0 << automatic << 45 << 1 << 20 << 2 << 45 << 4 << false
                                               << "45 copies of 30 × 80 mm on A4 portrait, 3 pages, 6 × 3, 4 turned, ";
        QTest::newRow("70 x 20 portrait, at the right") << 70.0 << 20.0 << portrait << 0 << 1 << 34 << 8 << 34 << 8
                                                       << true << "34 copies of 70 × 20 mm on A4 portrait, 2 × 13, 8 turned, ";
        QTest::newRow("35 x 45, no room") << 35.0 << 45.0 << automatic << 0 << 1 << 30 << 0 << 30 << 0 << false
                                         << "30 copies of 35 × 45 mm on A4 portrait, 5 × 6, ";
    }

    void turned_copies()
    {
        QFETCH(double, tile_w);
        QFETCH(double, tile_h);
        QFETCH(int, orientation);
        QFETCH(int, copies);
        QFETCH(int, turn);
        QFETCH(int, positions);
        QFETCH(int, turned);
        QFETCH(int, placed);
        QFETCH(int, turned_copies);
        QFETCH(bool, at_right);
        QFETCH(QString, summary_part);
        tesslib::Sheet s = sheet_on("A4", tile_w, tile_h, 5, 2, tesslib::SheetOrientation(orientation));
        s.copies = copies;
        if (turn >= 0) s.turn_to_fill = turn == 1;
        s.cut_marks = true;
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 300, 800);
        QCOMPARE(p.per_page, positions);
        QCOMPARE(int(p.cells.size()), positions);
        QCOMPARE(p.turned, turned);
        QCOMPARE(p.copies, placed);
        QCOMPARE(p.turned_copies, turned_copies);
        QVERIFY2(QString::fromStdString(p.summary).startsWith(summary_part), p.summary.c_str());
        const double margin = 5 * kMm;
        double x0 = p.page_width_pt, y0 = p.page_height_pt, x1 = 0, y1 = 0;
        for (int i = 0; i < positions; ++i) {
            const tesslib::RectPt& c = p.cells[std::size_t(i)];
            const bool is_turned = i >= positions - turned;
            // A turned cell is the tile's height wide and its width tall.
            QVERIFY(near(c.width, (is_turned ? tile_h : tile_w) * kMm, 1e-6));
            QVERIFY(near(c.height, (is_turned ? tile_w : tile_h) * kMm, 1e-6));
            QVERIFY2(c.x >= margin - 1e-6 && c.y >= margin - 1e-6 && c.x + c.width <= p.page_width_pt - margin + 1e-6
                         && c.y + c.height <= p.page_height_pt - margin + 1e-6,
                     qPrintable(rect_mm(c)));
            if (is_turned) {
                // Beside the grid, past its gap.
                if (at_right) QVERIFY(c.x >= p.block.x + p.block.width + 2 * kMm - 1e-6);
                else QVERIFY(c.y >= p.block.y + p.block.height + 2 * kMm - 1e-6);
            }
            // No two positions closer than the gap.
            for (int j = 0; j < i; ++j) {
                const tesslib::RectPt& d = p.cells[std::size_t(j)];
                const bool apart = c.x >= d.x + d.width + 2 * kMm - 1e-6 || d.x >= c.x + c.width + 2 * kMm - 1e-6
                                   || c.y >= d.y + d.height + 2 * kMm - 1e-6 || d.y >= c.y + c.height + 2 * kMm - 1e-6;
                QVERIFY2(apart, qPrintable(rect_mm(c) + " against " + rect_mm(d)));
            }
            x0 = std::min(x0, c.x);
            y0 = std::min(y0, c.y);
            x1 = std::max(x1, c.x + c.width);
            y1 = std::max(y1, c.y + c.height);
        }
        // The grid and the strip centred together on the page.
        QVERIFY(near(x0, p.page_width_pt - x1, 1e-6));
        QVERIFY(near(y0, p.page_height_pt - y1, 1e-6));
        // No mark over a position; every turned copy printed has a mark in
        // line with each of its four edges.
        for (std::size_t page = 0; page < p.page_marks.size(); ++page) {
            for (const tesslib::MarkPt& m : p.page_marks[page])
                for (const tesslib::RectPt& c : p.cells) QVERIFY2(!crosses(m, c), qPrintable(rect_mm(c)));
            for (int index : p.page_cells[page]) {
                if (index < positions - turned) continue;
                const tesslib::RectPt& c = p.cells[std::size_t(index)];
                for (const double edge : {c.x, c.x + c.width}) {
                    bool found = false;
                    for (const tesslib::MarkPt& m : p.page_marks[page]) found = found || (m.x1 == m.x2 && near(m.x1, edge));
                    QVERIFY2(found, qPrintable("no mark along the edge of " + rect_mm(c)));
                }
                for (const double edge : {c.y, c.y + c.height}) {
                    bool found = false;
                    for (const tesslib::MarkPt& m : p.page_marks[page]) found = found || (m.y1 == m.y2 && near(m.y1, edge));
                    QVERIFY2(found, qPrintable("no mark along the edge of " + rect_mm(c)));
                }
            }
        }
    }

    // What Sheet::bg fills, for the same sheets: every position and every
    // space between neighbours (the gap between the grid and the turned
    // strip too), inside the printable area, and no point that is not in a
    // position or between two, on either side of it, a gap away at most
    // (beside the shorter of the grid and the strip, the paper).
    void background_blocks_data() { turned_copies_data(); }

    void background_blocks()
    {
        QFETCH(double, tile_w);
        QFETCH(double, tile_h);
        QFETCH(int, orientation);
        QFETCH(int, copies);
        QFETCH(int, turn);
        QFETCH(int, turned);
        tesslib::Sheet s = sheet_on("A4", tile_w, tile_h, 5, 2, tesslib::SheetOrientation(orientation));
        s.copies = copies;
        if (turn >= 0) s.turn_to_fill = turn == 1;
        s.bg = "#204080";
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 300, 800);
        QCOMPARE(p.turned, turned);
        QVERIFY(!p.blocks.empty());
        const double margin = 5 * kMm, gap = 2 * kMm, e = 1e-6;
        for (const tesslib::RectPt& b : p.blocks)
            QVERIFY2(b.x >= margin - e && b.y >= margin - e && b.x + b.width <= p.page_width_pt - margin + e
                         && b.y + b.height <= p.page_height_pt - margin + e,
                     qPrintable("past the printable area: " + rect_mm(b)));
        for (const tesslib::RectPt& c : p.cells) QVERIFY2(covered(c, p.blocks), qPrintable("bare: " + rect_mm(c)));
        int spaces = 0;
        for (const bool across : {true, false})
            for (const tesslib::RectPt& space : spaces_between(p.cells, across)) {
                ++spaces;
                QVERIFY2(covered(space, p.blocks), qPrintable("a bare gap: " + rect_mm(space)));
            }
        QVERIFY(spaces > 0);
        // How far (x, y) lies from `c`, the larger of across and down.
        const auto away = [](const tesslib::RectPt& c, double x, double y) {
            return std::max({c.x - x, x - c.x - c.width, c.y - y, y - c.y - c.height, 0.0});
        };
        const auto between = [&](double x, double y) {
            bool left = false, right = false, above = false, below = false;
            for (const tesslib::RectPt& c : p.cells) {
                if (away(c, x, y) == 0) return true;
                if (away(c, x, y) > gap + e) continue;
                left = left || c.x + c.width <= x + e;
                right = right || c.x >= x - e;
                above = above || c.y + c.height <= y + e;
                below = below || c.y >= y - e;
            }
            return (left && right) || (above && below);
        };
        for (const tesslib::RectPt& b : p.blocks)
            for (int i = 0; i <= 40; ++i)
                for (int j = 0; j <= 40; ++j) {
                    const double x = b.x + 1e-4 + (b.width - 2e-4) * i / 40, y = b.y + 1e-4 + (b.height - 2e-4) * j / 40;
                    QVERIFY2(between(x, y), qPrintable(QStringLiteral("(%1, %2) mm, of ").arg(x / kMm).arg(y / kMm)
                                                       + rect_mm(b) + ", lies beside no position"));
                }
    }

    // Lines along the gaps with turned copies beside the grid: between any
    // two neighbouring positions, across or down, a line along the middle
    // of the space between their bleeds, the length of what they share;
    // none over a position or its bleed. The grid's rows and the strip's do
    // not line up: each keeps its own lines.
    void gap_lines_beside_turned_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<double>("tile_w");  // mm
        QTest::addColumn<double>("tile_h");
        QTest::addColumn<double>("gap");
        QTest::addColumn<double>("bleed");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("at_right");
        const int automatic = int(tesslib::SheetOrientation::Automatic);
        const int portrait = int(tesslib::SheetOrientation::Portrait);
        // A6, 2 x 5 and 3 turned at the right.
        QTest::newRow("A6, at the right, bleed 2 mm") << "A6" << 30.3 << 20.7 << 1.3 << 2.0 << automatic << true;
        QTest::newRow("A6, at the right, no bleed") << "A6" << 30.3 << 20.7 << 4.4 << 0.0 << portrait << true;
        QTest::newRow("A4, 30 x 80, below") << "A4" << 30.0 << 80.0 << 2.0 << 0.0 << automatic << false;
        QTest::newRow("A4, 70 x 20, at the right, bleed 1 mm") << "A4" << 70.0 << 20.0 << 2.0 << 1.0 << portrait << true;
    }

    void gap_lines_beside_turned()
    {
        QFETCH(QString, paper);
        QFETCH(double, tile_w);
        QFETCH(double, tile_h);
        QFETCH(double, gap);
        QFETCH(double, bleed);
        QFETCH(int, orientation);
        QFETCH(bool, at_right);
        tesslib::Sheet s = sheet_on(paper.toUtf8().constData(), tile_w, tile_h, 5, gap,
                                    tesslib::SheetOrientation(orientation));
        s.placement = tesslib::Placement::Fill;
        s.bleed_pt = bleed * kMm;
        s.cut_marks = true;
        s.mark_style = tesslib::MarkStyle::Gaps;
        s.turn_to_fill = true;
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 300, 200);
        QVERIFY(p.turned > 0);
        const tesslib::RectPt& first_turned = p.cells[p.cells.size() - std::size_t(p.turned)];
        QCOMPARE(first_turned.x >= p.block.x + p.block.width, at_right);
        const std::vector<tesslib::MarkPt>& marks = p.page_marks.at(0);
        const double b = bleed * kMm;
        const auto grown = [&](const tesslib::RectPt& c) {
            return tesslib::RectPt{c.x - b, c.y - b, c.width + 2 * b, c.height + 2 * b};
        };
        for (const tesslib::MarkPt& m : marks)
            for (const tesslib::RectPt& c : p.cells)
                QVERIFY2(!crosses(m, grown(c)), qPrintable("a mark over " + rect_mm(c)));
        int pairs = 0;
        for (const bool across : {true, false})
            for (const tesslib::RectPt& space : spaces_between(p.cells, across)) {
                ++pairs;
                // Across: a vertical line down the middle of the space.
                const double middle = across ? space.x + space.width / 2 : space.y + space.height / 2;
                const double from = across ? space.y : space.x, to = from + (across ? space.height : space.width);
                const bool found = std::any_of(marks.begin(), marks.end(), [&](const tesslib::MarkPt& m) {
                    const double at = across ? m.x1 : m.y1, other = across ? m.x2 : m.y2;
                    const double m_lo = across ? std::min(m.y1, m.y2) : std::min(m.x1, m.x2);
                    const double m_hi = across ? std::max(m.y1, m.y2) : std::max(m.x1, m.x2);
                    return near(at, other) && near(at, middle, 1e-4) && m_lo <= from + 1e-4 && m_hi >= to - 1e-4;
                });
                QVERIFY2(found, qPrintable(QStringLiteral("no line at %1 mm along ").arg(middle / kMm) + rect_mm(space)));
            }
        QVERIFY(pairs > 0);
    }

    // A label sheet's positions are its own: no turned ones.
    void no_turned_labels()
    {
        tesslib::Sheet s;
        s.labels = tesslib::label_template("Avery L7160");
        s.turn_to_fill = true;
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 300, 800);
        QCOMPARE(p.turned, 0);
        QCOMPARE(p.per_page, 21);
    }

    // A filled picture runs past its tile by the bleed: the gaps grow to
    // two bleeds (and a mark's room, for lines along them), the copies with
    // their bleed keep inside the margin, the clip is the tile grown by it
    // and the picture covers the clip. Worked by hand for A4 portrait, 35 x
    // 45 mm, margin 5 mm: a printable 200 x 287 mm, 194 x 281 inside the
    // bleed of 3 mm; with gaps of 6 mm, floor(200 / 41) = 4 across and
    // floor(287 / 51) = 5 down, a block of 158 x 249 mm at (26, 24); the
    // picture of 413 x 531 covers 41 x 51 mm as 41 x 52.714, 256 ppi.
    void bleed_data()
    {
        QTest::addColumn<double>("gap");    // mm, asked
        QTest::addColumn<double>("bleed");  // mm; below 0: none asked
        QTest::addColumn<bool>("fill");
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("planned_gap");  // mm
        QTest::addColumn<double>("planned_bleed");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("summary");
        using M = tesslib::MarkStyle;
        QTest::newRow("none asked") << 2.0 << -1.0 << true << int(M::Corners) << 2.0 << 0.0 << 5 << 6
                                    << "30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 300 ppi";
        QTest::newRow("3 mm: gaps of 6") << 2.0 << 3.0 << true << int(M::Corners) << 6.0 << 3.0 << 4 << 5
                                         << "20 copies of 35 × 45 mm on A4 portrait, 4 × 5, bleed 3 mm (gaps of 6 "
                                            "mm), 256 ppi";
        // 8 mm already hold two: floor(202 / 43) = 4, floor(289 / 53) = 5.
        QTest::newRow("3 mm in gaps of 8") << 8.0 << 3.0 << true << int(M::Corners) << 8.0 << 3.0 << 4 << 5
                                           << "20 copies of 35 × 45 mm on A4 portrait, 4 × 5, bleed 3 mm, 256 ppi";
        // 6 mm and a line with its width of paper either side, 1 pt:
        // floor(200.353 / 41.353) = 4, floor(287.353 / 51.353) = 5.
        QTest::newRow("3 mm, lines along the gaps")
            << 2.0 << 3.0 << true << int(M::Gaps) << 6 + 25.4 / 72 << 3.0 << 4 << 5
            << "20 copies of 35 × 45 mm on A4 portrait, 4 × 5, bleed 3 mm (gaps of 6.4 mm), 256 ppi";
        QTest::newRow("guillotine lines need no more")
            << 2.0 << 3.0 << true << int(M::Lines) << 6.0 << 3.0 << 4 << 5
            << "20 copies of 35 × 45 mm on A4 portrait, 4 × 5, bleed 3 mm (gaps of 6 mm), 256 ppi";
        // A fitted picture does not reach its tile's edge: nothing bleeds.
        QTest::newRow("fit ignores it") << 2.0 << 3.0 << false << int(M::Corners) << 2.0 << 0.0 << 5 << 6
                                        << "30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 300 ppi";
    }

    void bleed()
    {
        QFETCH(double, gap);
        QFETCH(double, bleed);
        QFETCH(bool, fill);
        QFETCH(int, style);
        QFETCH(double, planned_gap);
        QFETCH(double, planned_bleed);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(QString, summary);
        tesslib::Sheet s = sheet_on("A4", 35, 45, 5, gap, tesslib::SheetOrientation::Portrait);
        s.placement = fill ? tesslib::Placement::Fill : tesslib::Placement::Fit;
        if (bleed >= 0) s.bleed_pt = bleed * kMm;
        s.cut_marks = true;
        s.mark_style = tesslib::MarkStyle(style);
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 413, 531);
        QCOMPARE(QString::fromStdString(p.summary), summary);
        QCOMPARE(p.cols, cols);
        QCOMPARE(p.rows, rows);
        QVERIFY2(near(p.gap_pt, planned_gap * kMm, 1e-9), qPrintable(QString::number(p.gap_pt / kMm)));
        QVERIFY(near(p.bleed_x_pt, planned_bleed * kMm) && near(p.bleed_y_pt, planned_bleed * kMm));
        const double b = planned_bleed * kMm;
        QVERIFY2(near(p.clip.box.x, -b) && near(p.clip.box.y, -b) && near(p.clip.box.width, 35 * kMm + 2 * b)
                     && near(p.clip.box.height, 45 * kMm + 2 * b),
                 qPrintable(rect_mm(p.clip.box)));
        // The picture covers the clip, or lies inside the tile.
        const tesslib::RectPt& pic = p.picture_in_cell;
        if (fill)
            QVERIFY2(pic.x <= -b + 1e-6 && pic.y <= -b + 1e-6 && pic.x + pic.width >= 35 * kMm + b - 1e-6
                         && pic.y + pic.height >= 45 * kMm + b - 1e-6,
                     qPrintable(rect_mm(pic)));
        else
            QVERIFY(pic.x >= -1e-6 && pic.y >= -1e-6);
        // Neighbours' bleeds meet at most; every bleed inside the margin.
        for (std::size_t i = 1; i < p.cells.size(); ++i) {
            const tesslib::RectPt& a = p.cells[i - 1];
            const tesslib::RectPt& c = p.cells[i];
            if (i % std::size_t(p.cols)) QVERIFY(c.x - (a.x + a.width) >= 2 * b - 1e-6);
        }
        for (const tesslib::RectPt& c : p.cells) {
            QVERIFY(c.x - b >= 5 * kMm - 1e-6 && c.y - b >= 5 * kMm - 1e-6);
            QVERIFY(c.x + c.width + b <= p.page_width_pt - 5 * kMm + 1e-6);
            QVERIFY(c.y + c.height + b <= p.page_height_pt - 5 * kMm + 1e-6);
        }
        if (fill && bleed == 3 && planned_gap == 6) {
            QVERIFY2(near(p.block.x, 26 * kMm) && near(p.block.y, 24 * kMm), qPrintable(rect_mm(p.block)));
        }
        const bool ignored = !fill && bleed > 0;
        QCOMPARE(int(p.warning_details.size()), ignored ? 1 : 0);
        if (ignored) {
            QCOMPARE(p.warning_details[0].kind, tesslib::SheetWarningKind::BleedIgnored);
            QVERIFY(near(p.warning_details[0].length_pt, bleed * kMm));
            QCOMPARE(QString::fromStdString(p.warnings[0]),
                     "a bleed of 3 mm is for filled copies: a fitted picture does not reach its copy's edge, and "
                     "none is printed");
        }
    }

    // A grid that divides the printable area takes the bleed from it: A6
    // portrait, 3 x 2, margin 5 mm, bleed 2 mm: 91 x 134 mm inside the
    // bleed, gaps of 4 mm: tiles of (91 - 8) / 3 = 27.667 by (134 - 4) / 2 =
    // 65 mm.
    void bleed_in_a_grid()
    {
        tesslib::Sheet s = sheet_on("A6", 0, 0, 5, 2, tesslib::SheetOrientation::Portrait);
        s.tile_size = tesslib::TileSize::Grid;
        s.cols = 3;
        s.rows = 2;
        s.placement = tesslib::Placement::Fill;
        s.bleed_pt = 2 * kMm;
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 413, 531);
        QVERIFY2(near(p.tile_width_pt, 83.0 / 3 * kMm, 1e-9) && near(p.tile_height_pt, 65 * kMm, 1e-9),
                 qPrintable(QStringLiteral("%1 x %2").arg(p.tile_width_pt / kMm).arg(p.tile_height_pt / kMm)));
        QVERIFY(near(p.cells.front().x, 7 * kMm) && near(p.cells.front().y, 7 * kMm));
        QVERIFY(near(p.cells.back().x + p.tile_width_pt, 98 * kMm) && near(p.cells.back().y + p.tile_height_pt, 141 * kMm));
    }

    // Where the bleed leaves no room, the refusal says so and what the
    // copies alone would take; a tile too large without it is refused as
    // ever. A6's printable area: 95 x 138 mm.
    void bleed_refusals_data()
    {
        using O = tesslib::SheetOrientation;
        QTest::addColumn<int>("orientation");
        QTest::addColumn<double>("tile_w");  // mm; 0 for a grid of 3 x 3
        QTest::addColumn<double>("tile_h");
        QTest::addColumn<double>("bleed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<tesslib::ErrorKind>("kind");
        QTest::addColumn<QList<double>>("lengths");  // mm
        QTest::newRow("with its bleed larger than A6 either way")
            << int(O::Automatic) << 90.0 << 130.0 << 3.0
            << "a tile of 90 × 130 mm with a bleed of 3 mm all round takes 96 × 136 mm, more than the printable "
               "area of A6 (95 × 138 mm portrait, 138 × 95 mm landscape): choose a smaller bleed or tile, or a "
               "smaller margin"
            << tesslib::ErrorKind::BleedLeavesNoRoom << QList<double>{90, 130, 3, 95, 138};
        QTest::newRow("with its bleed larger than A6 landscape")
            << int(O::Landscape) << 130.0 << 90.0 << 3.0
            << "a tile of 130 × 90 mm with a bleed of 3 mm all round takes 136 × 96 mm, more than the printable "
               "area of A6 landscape (138 × 95 mm): choose a smaller bleed or tile, or a smaller margin"
            << tesslib::ErrorKind::BleedLeavesNoRoom << QList<double>{130, 90, 3, 138, 95};
        QTest::newRow("too large without it") << int(O::Portrait) << 100.0 << 130.0 << 3.0
                                              << "a tile of 100 × 130 mm is larger than the printable area of A6 "
                                                 "portrait (95 × 138 mm)"
                                              << tesslib::ErrorKind::TileTooLarge << QList<double>{100, 130, 95, 138};
        // 95 - 40 less two gaps of 40: nothing; without the bleed, 29 mm each.
        QTest::newRow("a grid's gaps grown past the paper")
            << int(O::Portrait) << 0.0 << 0.0 << 20.0
            << "3 × 3 tiles with a bleed of 20 mm (gaps of 40 mm) leave no room in the printable area of A6 (95 × "
               "138 mm): choose a smaller bleed or fewer tiles"
            << tesslib::ErrorKind::BleedGridLeavesNoRoom << QList<double>{20, 40, 95, 138};
        QTest::newRow("negative") << int(O::Automatic) << 30.0 << 30.0 << -1.0 << "a bleed cannot be negative"
                                  << tesslib::ErrorKind::NegativeBleed << QList<double>{};
    }

    void bleed_refusals()
    {
        QFETCH(int, orientation);
        QFETCH(double, tile_w);
        QFETCH(double, tile_h);
        QFETCH(double, bleed);
        QFETCH(QString, message);
        QFETCH(tesslib::ErrorKind, kind);
        QFETCH(QList<double>, lengths);
        tesslib::Sheet s = sheet_on("A6", tile_w, tile_h, 5, 2, tesslib::SheetOrientation(orientation));
        if (tile_w == 0) {
            s.tile_size = tesslib::TileSize::Grid;
            s.cols = s.rows = 3;
        }
        s.placement = tesslib::Placement::Fill;
        s.bleed_pt = bleed * kMm;
        if (bleed > 0) {
            // The copies alone fit, or this is the ordinary refusal.
            tesslib::Sheet alone = s;
            alone.bleed_pt.reset();
            bool fits = true;
            try {
                tesslib::plan_sheet(alone, 413, 531);
            } catch (const tesslib::Error&) {
                fits = false;
            }
            QCOMPARE(fits, kind != tesslib::ErrorKind::TileTooLarge);
        }
        try {
            tesslib::plan_sheet(s, 413, 531);
            QFAIL("planned");
        } catch (const tesslib::Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
            QCOMPARE(e.kind(), kind);
            const std::vector<double>& got = e.details().lengths_pt;
            QCOMPARE(int(got.size()), int(lengths.size()));
            for (int i = 0; i < lengths.size(); ++i)
                QVERIFY2(near(got[std::size_t(i)], lengths[i] * kMm, 1e-9), qPrintable(QString::number(i)));
        }
    }

    // Each style of marks on A4 portrait, 35 x 45 mm, margin 5 mm, gaps of
    // 2 mm (6 with a bleed of 3 mm, 6.35 for lines along them), whole and
    // with positions left empty: never over a tile or its bleed (a line's
    // half width beside it included), each in line with a printed tile's
    // edge or the middle of a gap beside one, guillotine lines from the
    // paper's edge, corner marks no longer than 10 mm out. Counts by hand:
    // corners as cut_marks() counts them; lines, each printed edge above and
    // below, left and right; gaps, each boundary between columns (and the
    // two outer ones) above and below, and a line along each inner one.
    void mark_styles_data()
    {
        using M = tesslib::MarkStyle;
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("bleed");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("skip");
        QTest::addColumn<QList<int>>("used");  // from 0
        QTest::addColumn<int>("count");
        // 5 x 6 tiles: 10 x edges, 12 y edges.
        QTest::newRow("corners") << int(M::Corners) << 0.0 << 0 << 0 << QList<int>{} << 142;
        QTest::newRow("lines") << int(M::Lines) << 0.0 << 0 << 0 << QList<int>{} << 10 * 2 + 12 * 2;
        // 6 boundaries across, 4 inner; 7 down, 5 inner.
        QTest::newRow("gaps") << int(M::Gaps) << 0.0 << 0 << 0 << QList<int>{} << 6 * 2 + 4 + 7 * 2 + 5;
        // 4 x 5 tiles: 8 x edges, 10 y edges; the gaps are the bleeds'
        // alone, and nothing crosses them.
        QTest::newRow("corners, bleed 3 mm") << int(M::Corners) << 3.0 << 0 << 0 << QList<int>{} << 8 * 2 + 10 * 2;
        // Still 5 x 6 (floor(201 / 37), floor(288 / 47)): across the 1 mm
        // left between bleeds.
        QTest::newRow("corners, bleed 0.5 mm") << int(M::Corners) << 0.5 << 0 << 0 << QList<int>{} << 142;
        QTest::newRow("lines, bleed 3 mm") << int(M::Lines) << 3.0 << 0 << 0 << QList<int>{} << 8 * 2 + 10 * 2;
        QTest::newRow("gaps, bleed 3 mm") << int(M::Gaps) << 3.0 << 0 << 0 << QList<int>{}
                                          << 5 * 2 + 3 + 6 * 2 + 4;
        // Of 5 x 6, the first row's columns 3 and 4 and the second row's 0
        // and 1: 8 x edges, 4 y edges.
        QTest::newRow("lines, 4 after 3 skipped") << int(M::Lines) << 0.0 << 4 << 3 << QList<int>{} << 8 * 2 + 4 * 2;
        // Boundaries beside a printed column (0, 1, 3, 4): all 6 across and
        // the 4 lines between them; down, beside rows 0 and 1, the top, 0|1
        // and 1|2: 3 twice and 2 lines.
        QTest::newRow("gaps, 4 after 3 skipped") << int(M::Gaps) << 0.0 << 4 << 3 << QList<int>{} << 6 * 2 + 4 + 3 * 2 + 2;
        // The middle of the page used (rows 2 and 3 wholly): every column
        // still printed, rows 0, 1, 4, 5: 10 x edges, 8 y edges.
        QTest::newRow("lines, two rows used") << int(M::Lines) << 0.0 << 0 << 0
                                              << QList<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19} << 10 * 2 + 8 * 2;
        // Down, boundaries 0|1, 1|2 (row 1 printed), 3|4 (row 4), 4|5 and
        // the outer two: 6 of 7, and 4 lines of 5 (2|3 serves used rows
        // alone).
        QTest::newRow("gaps, two rows used") << int(M::Gaps) << 0.0 << 0 << 0
                                             << QList<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}
                                             << 6 * 2 + 4 + 6 * 2 + 4;
    }

    void mark_styles()
    {
        QFETCH(int, style);
        QFETCH(double, bleed);
        QFETCH(int, copies);
        QFETCH(int, skip);
        QFETCH(QList<int>, used);
        QFETCH(int, count);
        tesslib::Sheet s = sheet_on("A4", 35, 45, 5, 2, tesslib::SheetOrientation::Portrait);
        s.placement = tesslib::Placement::Fill;
        if (bleed > 0) s.bleed_pt = bleed * kMm;
        s.cut_marks = true;
        s.mark_style = tesslib::MarkStyle(style);
        s.copies = copies;
        s.skip = skip;
        s.used.assign(used.begin(), used.end());
        const tesslib::SheetPlan p = tesslib::plan_sheet(s, 413, 531);
        QCOMPARE(int(p.page_marks.size()), 1);
        const std::vector<tesslib::MarkPt>& marks = p.page_marks.front();
        QCOMPARE(int(marks.size()), count);
        const double b = bleed * kMm, half = tesslib::kCutMarkWidthPt / 2, gap = p.gap_pt;
        QList<tesslib::RectPt> printed;
        for (int index : p.page_cells.front()) printed << p.cells[std::size_t(index)];
        for (const tesslib::MarkPt& m : marks) {
            const QString where =
                QStringLiteral("(%1, %2) to (%3, %4) mm").arg(m.x1 / kMm).arg(m.y1 / kMm).arg(m.x2 / kMm).arg(m.y2 / kMm);
            const bool vertical = m.x1 == m.x2;
            QVERIFY(vertical || m.y1 == m.y2);
            for (const tesslib::RectPt& c : p.cells) {
                // The tile with its bleed, widened across the line by half its width.
                const tesslib::RectPt grown{c.x - b - (vertical ? half : 0), c.y - b - (vertical ? 0 : half),
                                            c.width + 2 * b + (vertical ? 2 * half : 0),
                                            c.height + 2 * b + (vertical ? 0 : 2 * half)};
                QVERIFY2(!crosses(m, grown), qPrintable("over a tile or its bleed: " + where));
            }
            const double at = vertical ? m.x1 : m.y1;
            bool serves = false;
            for (const tesslib::RectPt& c : printed) {
                const double lo = vertical ? c.x : c.y, hi = lo + (vertical ? c.width : c.height);
                serves = serves || near(at, lo) || near(at, hi);
                if (style == int(tesslib::MarkStyle::Gaps))
                    serves = serves || near(at, lo - gap / 2) || near(at, hi + gap / 2);
            }
            QVERIFY2(serves, qPrintable("in line with no printed tile: " + where));
            const double lo = vertical ? std::min(m.y1, m.y2) : std::min(m.x1, m.x2);
            const double hi = vertical ? std::max(m.y1, m.y2) : std::max(m.x1, m.x2);
            const double far = vertical ? p.page_height_pt : p.page_width_pt;
            if (style == int(tesslib::MarkStyle::Lines))
                QVERIFY2(near(lo, 0) || near(hi, far), qPrintable("short of the paper's edge: " + where));
            if (style == int(tesslib::MarkStyle::Corners)) QVERIFY2(hi - lo <= 10 * kMm + 1e-6, qPrintable(where));
        }
    }

    void refusals_data()
    {
        using O = tesslib::SheetOrientation;
        QTest::addColumn<QString>("paper");
        QTest::addColumn<double>("tile_w");
        QTest::addColumn<double>("tile_h");
        QTest::addColumn<double>("margin");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("skip");
        QTest::addColumn<QString>("message");
        QTest::addColumn<tesslib::ErrorKind>("kind");
        QTest::newRow("larger than A4 either way")
            << "A4" << 250.0 << 300.0 << 5.0 << int(O::Automatic) << 0 << 0
            << "a tile of 250 × 300 mm is larger than the printable area of A4 (200 × 287 mm portrait, 287 × 200 mm "
               "landscape)"
            << tesslib::ErrorKind::TileTooLarge;
        QTest::newRow("too wide for portrait")
            << "A4" << 250.0 << 150.0 << 5.0 << int(O::Portrait) << 0 << 0
            << "a tile of 250 × 150 mm is larger than the printable area of A4 portrait (200 × 287 mm)"
            << tesslib::ErrorKind::TileTooLarge;
        QTest::newRow("4x6in photo on 4x6in paper with margins")
            << "4x6in" << 101.6 << 152.4 << 5.0 << int(O::Automatic) << 0 << 0
            << "a tile of 4 × 6 in is larger than the printable area of 4 × 6 in (91.6 × 142.4 mm portrait, 142.4 × "
               "91.6 mm landscape)"
            << tesslib::ErrorKind::TileTooLarge;
        QTest::newRow("margin eats the paper") << "A6" << 10.0 << 10.0 << 60.0 << int(O::Automatic) << 0 << 0
                                               << "a margin of 60 mm leaves no room on A6"
            << tesslib::ErrorKind::MarginLeavesNoRoom;
        QTest::newRow("skip a whole page") << "A4" << 35.0 << 45.0 << 5.0 << int(O::Portrait) << 0 << 30
                                           << "skipping 30 positions leaves none of the 30 on a page"
            << tesslib::ErrorKind::SkipLeavesNone;
        QTest::newRow("too many pages") << "A4" << 35.0 << 45.0 << 5.0 << int(O::Portrait) << 30001 << 0
                                        << "30001 copies would take 1001 pages, more than 1000"
            << tesslib::ErrorKind::TooManyPages;
        QTest::newRow("no tile size") << "A4" << 0.0 << 45.0 << 5.0 << int(O::Automatic) << 0 << 0
                                      << "a tile needs a width and a height above 0"
            << tesslib::ErrorKind::NoTileSize;
        // 202/2.1 = 96, 289/2.1 = 137: 13152 (landscape 13728).
        QTest::newRow("a tile too small to count") << "A4" << 0.1 << 0.1 << 5.0 << int(O::Automatic) << 0 << 0
                                                   << "a tile of 0.1 × 0.1 mm is too small: more than 10000 would fit "
                                                      "on a page"
            << tesslib::ErrorKind::TileTooSmall;
        QTest::newRow("negative copies") << "A4" << 35.0 << 45.0 << 5.0 << int(O::Automatic) << -1 << 0
                                         << "the number of copies cannot be negative"
            << tesslib::ErrorKind::NegativeCopies;
    }

    void refusals()
    {
        QFETCH(QString, paper);
        QFETCH(double, tile_w);
        QFETCH(double, tile_h);
        QFETCH(double, margin);
        QFETCH(int, orientation);
        QFETCH(int, copies);
        QFETCH(int, skip);
        QFETCH(QString, message);
        QFETCH(tesslib::ErrorKind, kind);
        tesslib::Sheet s =
            sheet_on(paper.toUtf8().constData(), tile_w, tile_h, margin, 2, tesslib::SheetOrientation(orientation));
        s.copies = copies;
        s.skip = skip;
        try {
            tesslib::plan_sheet(s, 413, 531);
            QFAIL("planned");
        } catch (const tesslib::Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
            QCOMPARE(e.kind(), kind);
        }
    }

    void grid_without_room_refused()
    {
        tesslib::Sheet s = sheet_on("A6", 0, 0, 5, 30);
        s.tile_size = tesslib::TileSize::Grid;
        s.cols = 4;
        s.rows = 1;
        // Portrait is fixed because A6 in landscape has 138 mm across: five columns would then
        // fit, with 18 mm left for the tiles, and nothing would be refused.
        s.orientation = tesslib::SheetOrientation::Portrait;
        // 95 mm across less three gaps of 30 mm leaves 5 mm... for four: 1.25 mm each; five gaps do not fit.
        QVERIFY(tesslib::plan_sheet(s, 100, 100).tile_width_pt > 0);
        // Five columns need four gaps, 4 * 30 = 120 mm, which is more than the 95 mm available, so
        // the tile width would come out below 0.
        s.cols = 5;
        try {
            tesslib::plan_sheet(s, 100, 100);
            QFAIL("planned");
        } catch (const tesslib::Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     "5 × 1 tiles with gaps of 30 mm leave no room in the printable area of A6 (95 × 138 mm)");
        }
    }
};

// Supplies a main function that runs the tests without a GUI, so no display is needed. The class
// is declared in a .cpp file, so the moc output has to be included after it for Q_OBJECT to link.
QTEST_GUILESS_MAIN(TestSheetPlan)
#include "test_sheet_plan.moc"
