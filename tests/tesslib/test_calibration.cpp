// The page a printer is measured by, read back by poppler: its rulers'
// ticks and its crosses where the page says they are, its words as they
// were given; and the transform that what is measured gives.
#include <tesslib/tesslib.h>

#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

constexpr double kMm = 72 / 25.4;
constexpr int kDpi = 600;
constexpr double kPxMm = 25.4 / kDpi;

// The centres of the dark runs of a line of grey levels, in mm.
QList<double> dark_centres(const QList<int>& line)
{
    QList<double> centres;
    for (qsizetype i = 0; i < line.size();) {
        if (line[i] > 160) {
            ++i;
            continue;
        }
        double sum = 0, weight = 0;
        for (; i < line.size() && line[i] <= 160; ++i) {
            sum += (i + 0.5) * (255 - line[i]);
            weight += 255 - line[i];
        }
        centres.append(sum / weight * kPxMm);
    }
    return centres;
}

QList<int> row(const QImage& page, double y_mm)
{
    QList<int> line;
    const int y = int(y_mm / kPxMm);
    for (int x = 0; x < page.width(); ++x) line.append(qGray(page.pixel(x, y)));
    return line;
}

QList<int> column(const QImage& page, double x_mm)
{
    QList<int> line;
    const int x = int(x_mm / kPxMm);
    for (int y = 0; y < page.height(); ++y) line.append(qGray(page.pixel(x, y)));
    return line;
}

bool has_near(const QList<double>& centres, double mm)
{
    for (double c : centres)
        if (std::abs(c - mm) <= 0.05) return true;
    return false;
}

}  // namespace

class TestCalibration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        for (const char* tool : {"pdftoppm", "pdftotext", "qpdf"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) QSKIP("poppler-utils or qpdf is not installed");
        QVERIFY(dir_.isValid());
        QImageReader::setAllocationLimit(512);
    }

    // The page of each paper, rendered: every centimetre tick of both
    // rulers and both crosses within 0.05 mm of where the page puts them.
    void page_as_printed_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<double>("across_mm");
        QTest::addColumn<double>("down_mm");
        QTest::addColumn<double>("b_x_mm");
        QTest::addColumn<double>("b_y_mm");
        // A4: 210 - 25 - 12 = 173 across, 297 - 25 - 12 = 260 down; B at
        // 210 - 30 and 297 - 30 in whole centimetres.
        QTest::newRow("A4") << "A4" << 170.0 << 260.0 << 180.0 << 260.0;
        // Letter: 215.9 and 279.4 mm.
        QTest::newRow("Letter") << "Letter" << 170.0 << 240.0 << 180.0 << 240.0;
        // 10 x 15 cm: rulers shorter than the paper's sides.
        QTest::newRow("10 x 15 cm") << "10x15cm" << 60.0 << 110.0 << 70.0 << 120.0;
    }

    void page_as_printed()
    {
        QFETCH(QString, paper);
        QFETCH(double, across_mm);
        QFETCH(double, down_mm);
        QFETCH(double, b_x_mm);
        QFETCH(double, b_y_mm);
        const tesslib::CalibrationPage page = tesslib::calibration_page(tesslib::paper_named(paper.toStdString()));
        QCOMPARE(page.ruler_across_pt / kMm, across_mm);
        QCOMPARE(page.ruler_down_pt / kMm, down_mm);
        QCOMPARE(page.a_x_pt / kMm, 40.0);
        QCOMPARE(page.a_y_pt / kMm, 40.0);
        QCOMPARE(std::round(page.b_x_pt / kMm * 1e6) / 1e6, b_x_mm);
        QCOMPARE(std::round(page.b_y_pt / kMm * 1e6) / 1e6, b_y_mm);

        const QString pdf = dir_.filePath(paper + ".pdf");
        tesslib::create_calibration_page(page, pdf.toStdString());
        QProcess check;
        check.start("qpdf", {"--check", pdf});
        QVERIFY(check.waitForFinished(60000) && check.exitCode() == 0);
        QProcess render;
        render.start("pdftoppm", {"-r", QString::number(kDpi), "-gray", "-singlefile", pdf, dir_.filePath(paper)});
        QVERIFY(render.waitForFinished(120000) && render.exitCode() == 0);
        const QImage image(dir_.filePath(paper + ".pgm"));
        QVERIFY(!image.isNull());
        QCOMPARE(std::lround(image.width() * kPxMm), std::lround(page.paper.width_pt / kMm));

        // Below the 5 mm ticks the 10 mm ones alone cross a line.
        const double x0 = page.ruler_x_pt / kMm, y0 = page.ruler_y_pt / kMm;
        const QList<double> across = dark_centres(row(image, y0 + 4.2));
        for (int cm = 0; cm * 10 <= across_mm; ++cm)
            QVERIFY2(has_near(across, x0 + cm * 10), qPrintable(QString("no tick at %1 mm across").arg(cm * 10)));
        QCOMPARE(across.size(), qsizetype(across_mm / 10) + 1);
        // And 1 mm ticks, each where it should be, every one.
        const QList<double> fine = dark_centres(row(image, y0 + 1));
        QCOMPARE(fine.size(), qsizetype(across_mm) + 1);
        for (qsizetype i = 0; i < fine.size(); ++i) QVERIFY(std::abs(fine[i] - (x0 + double(i))) <= 0.05);

        const double dx = page.down_x_pt / kMm, dy = page.down_y_pt / kMm;
        const QList<double> down = dark_centres(column(image, dx + 4.2));
        for (int cm = 0; cm * 10 <= down_mm; ++cm)
            QVERIFY2(has_near(down, dy + cm * 10), qPrintable(QString("no tick at %1 mm down").arg(cm * 10)));

        // Each cross: its upright arm across a row above its centre, its
        // level arm down a column beside it.
        for (const auto& [x, y] : {std::pair{40.0, 40.0}, std::pair{b_x_mm, b_y_mm}}) {
            QVERIFY2(has_near(dark_centres(row(image, y - 3)), x), qPrintable(QString("cross at %1, %2").arg(x).arg(y)));
            QVERIFY2(has_near(dark_centres(column(image, x - 3)), y), qPrintable(QString("cross at %1, %2").arg(x).arg(y)));
        }
    }

    // The words as given, accents and all (WinAnsi), and English by default
    // with the rulers' lengths.
    void words_read_back_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("English") << true
                                 << QStringList{"Printer calibration, A4", "from 0 to 170", "from 0 to 260",
                                                "cross A", "cross B"};
        QTest::newRow("Spanish") << false
                                 << QStringList{"Calibración de la impresora, A4", "¿Está a 100 %? — sí", "A", "B",
                                                "170"};
    }

    void words_read_back()
    {
        QFETCH(bool, english);
        QFETCH(QStringList, expected);
        const tesslib::Paper a4 = tesslib::paper_named("A4");
        std::optional<tesslib::CalibrationTexts> texts;
        if (!english) texts = tesslib::CalibrationTexts{"Calibración de la impresora, A4", {"¿Está a 100 %? — sí"}};
        const QString pdf = dir_.filePath(QTest::currentDataTag() + QString(".pdf"));
        tesslib::create_calibration_page(tesslib::calibration_page(a4, texts), pdf.toStdString());
        QProcess text;
        text.start("pdftotext", {"-enc", "UTF-8", pdf, "-"});
        QVERIFY(text.waitForFinished(60000) && text.exitCode() == 0);
        const QString words = QString::fromUtf8(text.readAllStandardOutput()).simplified();
        for (const QString& e : expected) QVERIFY2(words.contains(e), qPrintable(e + " not in: " + words));
    }

    void refused_data()
    {
        QTest::addColumn<QString>("dst");
        QTest::addColumn<int>("kind");
        QTest::newRow("not a PDF") << "page.png" << int(tesslib::ErrorKind::CalibrationNotPdf);
        QTest::newRow("folder missing") << "no/such/page.pdf" << int(tesslib::ErrorKind::WriteFailed);
    }

    void refused()
    {
        QFETCH(QString, dst);
        QFETCH(int, kind);
        const tesslib::CalibrationPage page = tesslib::calibration_page(tesslib::paper_named("A4"));
        try {
            tesslib::create_calibration_page(page, dir_.filePath(dst).toStdString());
            QFAIL("written");
        } catch (const tesslib::Error& e) {
            QCOMPARE(int(e.kind()), kind);
        }
        QVERIFY(!QFile::exists(dir_.filePath(dst)));
    }

    // A printer that draws x at e + s x: its page measured as it would
    // print, the transform undoes it at both crosses and along the rulers;
    // what cannot be a printer's error is refused.
    void transform_from_measures_data()
    {
        QTest::addColumn<QList<double>>("printer");  // e across, e down (mm), s across, s down
        QTest::addColumn<double>("b_misread_mm");
        QTest::addColumn<int>("refusal");  // an ErrorKind, or -1
        QTest::newRow("exact") << QList<double>{0, 0, 1, 1} << 0.0 << -1;
        QTest::newRow("2 mm left, 1 mm down, 99 %") << QList<double>{-2, 1, 0.99, 0.99} << 0.0 << -1;
        QTest::newRow("each axis its own") << QList<double>{0.8, -1.2, 1.004, 0.996} << 0.0 << -1;
        QTest::newRow("B misread by 1 mm, within") << QList<double>{1, 1, 1, 1} << 1.0 << -1;
        QTest::newRow("B misread by 2 mm") << QList<double>{1, 1, 1, 1} << 2.0
                                           << int(tesslib::ErrorKind::CalibrationMismatch);
        QTest::newRow("ruler read as 80 %") << QList<double>{0, 0, 0.8, 1} << 0.0
                                            << int(tesslib::ErrorKind::PageScale);
        QTest::newRow("25 mm off") << QList<double>{25, 0, 1, 1} << 0.0 << int(tesslib::ErrorKind::PageOffset);
        QTest::newRow("a ruler of 0") << QList<double>{0, 0, 0, 1} << 0.0 << int(tesslib::ErrorKind::PageScale);
    }

    void transform_from_measures()
    {
        QFETCH(QList<double>, printer);
        QFETCH(double, b_misread_mm);
        QFETCH(int, refusal);
        const tesslib::CalibrationPage page = tesslib::calibration_page(tesslib::paper_named("A4"));
        const double ex = printer[0] * kMm, ey = printer[1] * kMm, sx = printer[2], sy = printer[3];
        tesslib::CalibrationMeasures m;
        m.a_left_pt = ex + sx * page.a_x_pt;
        m.a_top_pt = ey + sy * page.a_y_pt;
        m.b_left_pt = ex + sx * page.b_x_pt + b_misread_mm * kMm;
        m.b_top_pt = ey + sy * page.b_y_pt;
        m.across_pt = sx * page.ruler_across_pt;
        m.down_pt = sy * page.ruler_down_pt;
        if (refusal >= 0) {
            try {
                tesslib::calibration_transform(page, m);
                QFAIL("not refused");
            } catch (const tesslib::Error& e) {
                QCOMPARE(int(e.kind()), refusal);
            }
            return;
        }
        const tesslib::PageTransform t = tesslib::calibration_transform(page, m);
        // Printed through the printer, each cross lands where the page puts
        // it (half the misreading of B shared out between the two).
        const double tolerance = 0.001 + b_misread_mm * kMm / 2;
        for (const auto& [x, y] : {std::pair{page.a_x_pt, page.a_y_pt}, std::pair{page.b_x_pt, page.b_y_pt}}) {
            QVERIFY(std::abs(ex + sx * (t.offset_x_pt + t.scale_x * x) - x) <= tolerance);
            QVERIFY(std::abs(ey + sy * (t.offset_y_pt + t.scale_y * y) - y) <= 0.001);
        }
        QCOMPARE(t.scale_x * sx, 1.0);
        QCOMPARE(t.scale_y * sy, 1.0);
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(TestCalibration)
#include "test_calibration.moc"
