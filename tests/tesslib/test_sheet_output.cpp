// Sheets written by create_sheet and read back by programs that are not
// ours: poppler's pdfinfo, pdfimages and pdftoppm, qpdf's checker, Qt's
// image readers. The PDF holds the picture once, a JPEG as its own data
// without its private segments, the profile, 16 bits; rendered, it is the
// raster sheet of the same plan; neither tells anything private.
#include <tesslib/tesslib.h>

#include "support/exif_pictures.h"
#include "support/files.h"
#include "support/label_pages.h"
#include "support/programs.h"
#include "support/profiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>

using namespace tessio::test;

namespace {

constexpr double kMm = 72 / 25.4;
// 0.2 mm at 300 dpi.
constexpr double kPositionTolerancePx = 0.2 / 25.4 * 300;

// A picture with detail everywhere and no white: gradients and a bar, so
// that a turn, a mirror or a shift shows.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(40 + 160 * x / width, 30 + 150 * y / height, 90));
    QPainter p(&image);
    p.fillRect(0, 0, width / 4, height / 6, QColor(200, 20, 20));  // the top-left corner, red
    return image;
}

QByteArray segment(quint8 marker, const QByteArray& body)
{
    QByteArray s;
    s.append(char(0xff)).append(char(marker));
    const int length = int(body.size()) + 2;
    s.append(char(length >> 8)).append(char(length & 0xff));
    return s + body;
}

// The bytes from the first start of scan to the end: the coded picture.
QByteArray scan_data(const QByteArray& jpeg)
{
    const int at = int(jpeg.indexOf(QByteArray("\xff\xda", 2)));
    return at < 0 ? QByteArray() : jpeg.mid(at);
}

// The markers of a JPEG's segments before its first scan.
QList<int> markers_before_scan(const QByteArray& jpeg)
{
    QList<int> markers;
    int at = 2;
    while (at + 4 <= jpeg.size()) {
        const int marker = quint8(jpeg[at + 1]);
        markers << marker;
        if (marker == 0xda) break;
        at += 2 + (quint8(jpeg[at + 2]) << 8 | quint8(jpeg[at + 3]));
    }
    return markers;
}

tesslib::Sheet passport_sheet()
{
    tesslib::Sheet s;
    s.paper = tesslib::paper_named("A4");
    s.tile_width_pt = 35 * kMm;
    s.tile_height_pt = 45 * kMm;
    return s;
}

// pdfimages -list's rows: each a list of its columns.
QList<QStringList> image_list(const QByteArray& out)
{
    QList<QStringList> rows;
    const QList<QByteArray> lines = out.split('\n');
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList cols = QString::fromUtf8(lines[i]).split(' ', Qt::SkipEmptyParts);
        if (!cols.isEmpty()) rows << cols;
    }
    return rows;
}

bool dark(QRgb c)
{
    return qRed(c) < 200 || qGreen(c) < 200 || qBlue(c) < 200;
}

bool white(QRgb c)
{
    return qRed(c) >= 245 && qGreen(c) >= 245 && qBlue(c) >= 245;
}

// Runs of non-white pixels along row y: [first, last] each.
QList<QPair<int, int>> dark_runs(const QImage& image, int y)
{
    QList<QPair<int, int>> runs;
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        const bool d = x < image.width() && dark(image.pixel(x, y));
        if (d && start < 0) start = x;
        if (!d && start >= 0) {
            runs << qMakePair(start, x - 1);
            start = -1;
        }
    }
    return runs;
}

// The darkest pixel within one pixel of (x, y).
int darkest_near(const QImage& image, int x, int y)
{
    int least = 255;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = std::clamp(x + dx, 0, image.width() - 1), py = std::clamp(y + dy, 0, image.height() - 1);
            least = std::min(least, qGray(image.pixel(px, py)));
        }
    return least;
}

// A page as Pillow reads it, RGB: pdftoppm's render or a raster sheet.
QImage pillow_rgb(const QString& file)
{
    QProcess p;
    p.start(TESSIO_PYTHON, {"-c",
                            "import sys\n"
                            "from PIL import Image\n"
                            "im = Image.open(sys.argv[1]).convert('RGB')\n"
                            "sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.tobytes())\n",
                            file});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
    const QByteArray out = p.readAllStandardOutput();
    const int eol = int(out.indexOf('\n'));
    const QList<QByteArray> size = out.left(eol).split(' ');
    if (eol < 0 || size.size() != 2) return {};
    const int w = size[0].toInt(), h = size[1].toInt();
    if (out.size() - eol - 1 != qsizetype(w) * h * 3) return {};
    QImage image(w, h, QImage::Format_RGB32);
    const char* at = out.constData() + eol + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, at += 3) image.setPixel(x, y, qRgb(quint8(at[0]), quint8(at[1]), quint8(at[2])));
    return image;
}

// The run of one copy's pixels through (x, y) along its row (`across`) or
// column, [first, last]: up to paper, or to a neighbour's picture where
// their bleeds meet, whose edge is a jump in colour (the picture's
// gradients change by a level or two a pixel).
QPair<int, int> run_through(const QImage& image, int x, int y, bool across)
{
    const auto at = [&](int i) { return across ? image.pixel(i, y) : image.pixel(x, i); };
    const auto same_copy = [&](int i, int j) {
        const QRgb a = at(i), b = at(j);
        return dark(b) && std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 40;
    };
    const int end = across ? image.width() : image.height();
    int first = across ? x : y, last = first;
    while (first > 0 && same_copy(first, first - 1)) --first;
    while (last + 1 < end && same_copy(last, last + 1)) ++last;
    return {first, last};
}

}  // namespace

class TestSheetOutput : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString jpeg_;    // a JPEG with EXIF (orientation 6, camera, artist), XMP, a comment and an Adobe RGB profile
    QString plain_;   // an 8-bit RGB PNG, no profile
    QString deep_;    // a 16-bit RGBA PNG
    QByteArray a98_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    static QImage deep_picture(int width, int height)
    {
        QImage deep(width, height, QImage::Format_RGBA64);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                deep.setPixelColor(x, y, QColor::fromRgba64(quint16(x * 211 + 7), quint16(y * 307 + 1),
                                                            quint16((x * y) & 0xffff), quint16(65535 - (x % 600) * 100)));
        return deep;
    }

private slots:
    void initTestCase()
    {
        for (const char* tool : {"pdfinfo", "pdfimages", "pdftoppm", "qpdf"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (poppler-utils, qpdf)").arg(tool)));
        QVERIFY(dir_.isValid());

        // Stored 600 x 400, upright 400 x 600 by EXIF's orientation 6.
        QByteArray bare;
        {
            QBuffer buffer(&bare);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(92);
            QVERIFY(writer.write(stored_for(picture(400, 600), 6)));
        }
        const std::vector<std::uint8_t> exif = exif_block(
            false,
            {orientation_entry(6), ascii_entry(0x010f, "SecretCamMaker"), ascii_entry(0x013b, "Jane Secret"),
             ascii_entry(0x0132, "2024:05:17 09:41:12")},
            true);
        const std::vector<std::uint8_t> a98 = ghostscript_profile("a98.icc");
        a98_ = QByteArray(reinterpret_cast<const char*>(a98.data()), qsizetype(a98.size()));
        QByteArray icc("ICC_PROFILE", 12);
        icc.append(char(1)).append(char(1)).append(a98_);
        const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/", 29)
                               + "<x:xmpmeta><GPSLatitude>51,30.1N SecretPlace</GPSLatitude></x:xmpmeta>";
        // SOI, then ours, then the writer's own segments (JFIF and on).
        const QByteArray jpeg = bare.left(2)
                                + segment(0xe1, QByteArray(reinterpret_cast<const char*>(exif.data()),
                                                           qsizetype(exif.size())))
                                + segment(0xe1, xmp) + segment(0xe2, icc)
                                + segment(0xfe, "a private comment") + bare.mid(2);
        jpeg_ = path("photo.jpg");
        QVERIFY(write_all(jpeg_, jpeg));

        QVERIFY(picture(2400, 1600).save(path("large.png")));
        plain_ = path("plain.png");
        QVERIFY(picture(413, 531).convertToFormat(QImage::Format_RGB888).save(plain_));

        deep_ = path("deep.png");
        QVERIFY(deep_picture(300, 200).save(deep_));
        // Rows of 7200 bytes: three bands of about 4 MiB, compressed apart and joined.
        QVERIFY(deep_picture(1200, 1200).save(path("deeper.png")));
    }

    // One image object, placed at each of the 30 copies; the page A4 in
    // points; the title the file's name; the JPEG's coded data as it was,
    // with no segment but those decoding needs; its profile as the colour
    // space; qpdf finds nothing wrong.
    void jpeg_stored_once_as_it_is()
    {
        const QString pdf = path("photo.pdf");
        tesslib::create_sheet(jpeg_.toStdString(), pdf.toStdString(), passport_sheet());

        const Run check = run("qpdf", {"--check", pdf});
        QVERIFY2(check.ok, qPrintable(check.what + check.out));
        QVERIFY(check.out.contains("No syntax or stream encoding errors found"));

        const Run info = run("pdfinfo", {pdf});
        QVERIFY2(info.ok, qPrintable(info.what));
        QVERIFY2(info.out.contains("Page size:       595.276 x 841.89 pts (A4)"), info.out.constData());
        QVERIFY2(info.out.contains("Title:           photo.jpg\n"), info.out.constData());
        QVERIFY(info.out.contains("Pages:           1\n"));

        const Run list = run("pdfimages", {"-list", pdf});
        QVERIFY2(list.ok, qPrintable(list.what));
        const QList<QStringList> images = image_list(list.out);
        // 400 x 600 upright in 35 x 45 mm: 5 x 6 on A4 portrait.
        QCOMPARE(images.size(), 30);
        QSet<QString> objects;
        for (const QStringList& row : images) {
            // page num type width height color comp bpc enc interp object ID ...
            QCOMPARE(row[2], "image");
            QCOMPARE(row[3], "600");  // as stored: turned by the placement
            QCOMPARE(row[4], "400");
            QCOMPARE(row[5], "icc");
            QCOMPARE(row[8], "jpeg");
            objects << row[10];
        }
        QCOMPARE(objects.size(), 1);

        const Run extract = run("pdfimages", {"-j", "-f", "1", "-l", "1", pdf, path("stored")});
        QVERIFY2(extract.ok, qPrintable(extract.what));
        const QByteArray stored = read_all(path("stored-000.jpg"));
        const QByteArray source = read_all(jpeg_);
        QCOMPARE(scan_data(stored), scan_data(source));
        QVERIFY(!scan_data(stored).isEmpty());
        for (int marker : markers_before_scan(stored))
            QVERIFY2((marker < 0xe0 || marker > 0xef) && marker != 0xfe,
                     qPrintable(QStringLiteral("segment %1 kept").arg(marker, 0, 16)));

        // The profile's own bytes, in the uncompressed copy qpdf makes.
        const QString qdf = path("photo.qdf");
        QVERIFY(run("qpdf", {"--qdf", "--object-streams=disable", pdf, qdf}).ok);
        QVERIFY(read_all(qdf).contains(a98_));
    }

    // Nothing of the source's EXIF, XMP or comment, nor the folder it lies
    // in, nor a date or producer, in the file or in any of its streams.
    void nothing_private()
    {
        const QString pdf = path("private.pdf");
        tesslib::create_sheet(jpeg_.toStdString(), pdf.toStdString(), passport_sheet());
        const QString qdf = path("private.qdf");
        QVERIFY(run("qpdf", {"--qdf", "--object-streams=disable", pdf, qdf}).ok);
        for (const QString& file : {pdf, qdf}) {
            const QByteArray bytes = read_all(file);
            for (const QByteArray& secret :
                 {QByteArray("SecretCamMaker"), QByteArray("Jane Secret"), QByteArray("2024:05:17"),
                  QByteArray("SecretPlace"), QByteArray("xmpmeta"), QByteArray("private comment"),
                  QByteArray("Exif"), QByteArray("/CreationDate"), QByteArray("/ModDate"), QByteArray("/Producer"),
                  QByteArray("/Author"), dir_.path().toUtf8()})
                QVERIFY2(!bytes.contains(secret), qPrintable(file + " holds " + secret));
        }
        // Made twice, the same bytes: no clock in it.
        const QString again = path("private-again.pdf");
        tesslib::create_sheet(jpeg_.toStdString(), again.toStdString(), passport_sheet());
        QCOMPARE(read_all(again), read_all(pdf));
    }

    // The orientation by the placement: the PDF at 300 dpi shows what the
    // raster sheet of the same plan holds, tile for tile, within 0.2 mm.
    void rendered_as_the_raster_sheet_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("placement");
        QTest::addColumn<double>("tile_w");  // mm
        QTest::addColumn<double>("tile_h");
        // Wider than the picture: fit leaves paper, fill cuts.
        QTest::newRow("turned JPEG, fit") << "photo.jpg" << int(tesslib::Placement::Fit) << 40.0 << 45.0;
        QTest::newRow("turned JPEG, fill") << "photo.jpg" << int(tesslib::Placement::Fill) << 40.0 << 45.0;
        QTest::newRow("PNG, fit") << "plain.png" << int(tesslib::Placement::Fit) << 40.0 << 45.0;
        // 2400 x 1600 into 20 x 15 mm (236 x 177 pixels): read reduced before the filter.
        QTest::newRow("large PNG, reduced first") << "large.png" << int(tesslib::Placement::Fill) << 20.0 << 15.0;
    }

    void rendered_as_the_raster_sheet()
    {
        QFETCH(QString, source);
        QFETCH(int, placement);
        QFETCH(double, tile_w);
        QFETCH(double, tile_h);
        tesslib::Sheet sheet = passport_sheet();
        sheet.tile_width_pt = tile_w * kMm;
        sheet.tile_height_pt = tile_h * kMm;
        sheet.placement = tesslib::Placement(placement);
        const QString name = QString(QTest::currentDataTag()).replace(' ', '_').remove(',');
        const QString pdf = path(name + ".pdf"), png = path(name + ".png");
        tesslib::create_sheet(path(source).toStdString(), pdf.toStdString(), sheet);
        tesslib::create_sheet(path(source).toStdString(), png.toStdString(), sheet);
        QVERIFY(run("pdftoppm", {"-r", "300", "-png", "-singlefile", pdf, path(name + "-render")}).ok);
        const QImage rendered = QImage(path(name + "-render.png")).convertToFormat(QImage::Format_RGB32);
        QImage carried(png);
        QVERIFY(!rendered.isNull() && !carried.isNull());
        // The raster sheet carries the source's profile; poppler shows the
        // PDF's image through it, in sRGB.
        if (carried.colorSpace().isValid()) carried.convertToColorSpace(QColorSpace::SRgb);
        const QImage raster = carried.convertToFormat(QImage::Format_RGB32);
        // 595.276 pt at 300 dpi: 2480.3 pixels, which poppler rounds up.
        QCOMPARE(raster.size(), QSize(2480, 3508));
        QVERIFY(std::abs(rendered.width() - raster.width()) <= 1 && std::abs(rendered.height() - raster.height()) <= 1);
        QCOMPARE(raster.dotsPerMeterX(), 11811);  // 300 dpi

        const tesslib::SheetPlan plan = tesslib::plan_sheet(path(source).toStdString(), sheet);
        // Each cell where the plan puts it, in both; the picture's edges too
        // where fit leaves paper beside it.
        const double s = 300 / 72.0;
        for (const tesslib::RectPt& cell : plan.cells) {
            const int y = int((cell.y + cell.height / 2) * s);
            for (const QImage* image : {&rendered, &raster}) {
                bool found = false;
                for (const auto& [first, last] : dark_runs(*image, y)) {
                    const double left = (cell.x + std::max(0.0, plan.picture_in_cell.x)) * s;
                    const double right =
                        (cell.x + std::min(cell.width, plan.picture_in_cell.x + plan.picture_in_cell.width)) * s;
                    if (std::abs(first - left) <= kPositionTolerancePx && std::abs(last + 1 - right) <= kPositionTolerancePx)
                        found = true;
                }
                QVERIFY2(found, qPrintable(QStringLiteral("no picture at x %1 on row %2 of the %3")
                                               .arg(cell.x * s)
                                               .arg(y)
                                               .arg(image == &raster ? "raster" : "render")));
            }
        }
        // The pixels alike: a mean difference of a few levels (two
        // resamplings and two JPEG decoders), and the upright picture's
        // red corner at the top left of every tile in both.
        qint64 total = 0;
        const int w = std::min(rendered.width(), raster.width()), h = std::min(rendered.height(), raster.height());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb a = rendered.pixel(x, y), b = raster.pixel(x, y);
                total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        const double mean = double(total) / (3.0 * w * h);
        QVERIFY2(mean < 2.0, qPrintable(QString::number(mean)));
        const tesslib::RectPt& first = plan.cells.front();
        const QPoint corner(int((first.x + std::max(0.0, plan.picture_in_cell.x)) * s) + 6,
                            int((first.y + std::max(0.0, plan.picture_in_cell.y)) * s) + 6);
        for (const QImage* image : {&rendered, &raster}) {
            const QRgb c = image->pixel(corner);
            QVERIFY2(qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80,
                     qPrintable(QStringLiteral("%1 at the first tile's corner").arg(c, 8, 16)));
        }
    }

    // Cut marks in the PDF's render and in the raster sheet: dark on every
    // segment the page's plan gives, white a millimetre beside it; where a
    // full page would have a mark and this page prints no copy beside it,
    // none.
    void marks_where_the_plan_puts_them_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("page");  // of the PDF; the raster sheet where there is one page
        QTest::addColumn<int>("count");  // its marks, as test_sheet_plan counts them
        QTest::newRow("a full page") << 0 << 0 << 1 << 142;
        QTest::newRow("4 after 3 skipped") << 4 << 3 << 1 << 44;
        QTest::newRow("the one copy of a second page") << 31 << 0 << 2 << 12;
    }

    void marks_where_the_plan_puts_them()
    {
        QFETCH(int, copies);
        QFETCH(int, skip);
        QFETCH(int, page);
        QFETCH(int, count);
        tesslib::Sheet sheet = passport_sheet();
        sheet.cut_marks = true;
        const tesslib::SheetPlan full = tesslib::plan_sheet(plain_.toStdString(), sheet);
        QCOMPARE(int(full.page_marks.at(0).size()), 142);
        sheet.copies = copies;
        sheet.skip = skip;
        const QString name = QString(QTest::currentDataTag()).replace(' ', '_');
        const QString pdf = path(name + "-marks.pdf"), png = path(name + "-marks.png");
        tesslib::create_sheet(plain_.toStdString(), pdf.toStdString(), sheet);
        QVERIFY(run("pdftoppm", {"-r", "300", "-png", "-f", QString::number(page), "-l", QString::number(page),
                                 "-singlefile", pdf, path(name + "-marks-render")})
                    .ok);
        QList<QImage> images{QImage(path(name + "-marks-render.png")).convertToFormat(QImage::Format_RGB32)};
        const tesslib::SheetPlan plan = tesslib::plan_sheet(plain_.toStdString(), sheet);
        if (plan.pages == 1) {
            tesslib::create_sheet(plain_.toStdString(), png.toStdString(), sheet);
            images << QImage(png).convertToFormat(QImage::Format_RGB32);
        }
        const std::vector<tesslib::MarkPt>& marks = plan.page_marks.at(std::size_t(page - 1));
        QCOMPARE(int(marks.size()), count);
        const auto same = [](const tesslib::MarkPt& a, const tesslib::MarkPt& b) {
            return std::abs(a.x1 - b.x1) + std::abs(a.y1 - b.y1) + std::abs(a.x2 - b.x2) + std::abs(a.y2 - b.y2) < 1e-6;
        };
        const double s = 300 / 72.0;
        for (const QImage& image : images) {
            QVERIFY(!image.isNull());
            for (const tesslib::MarkPt& m : marks) {
                const double mx = (m.x1 + m.x2) / 2 * s, my = (m.y1 + m.y2) / 2 * s;
                QVERIFY2(darkest_near(image, int(mx), int(my)) < 160,
                         qPrintable(QStringLiteral("no mark at (%1, %2)").arg(mx).arg(my)));
                const bool vertical = m.x1 == m.x2;
                const double off = 1 * kMm * s;
                const int bx = int(vertical ? mx - off : mx), by = int(vertical ? my : my - off);
                QVERIFY2(white(image.pixel(bx, by)), qPrintable(QStringLiteral("ink at (%1, %2)").arg(bx).arg(by)));
            }
            int left_out = 0;
            for (const tesslib::MarkPt& m : full.page_marks.at(0)) {
                if (std::any_of(marks.begin(), marks.end(), [&](const tesslib::MarkPt& k) { return same(k, m); }))
                    continue;
                ++left_out;
                const int mx = int((m.x1 + m.x2) / 2 * s), my = int((m.y1 + m.y2) / 2 * s);
                QVERIFY2(darkest_near(image, mx, my) >= 245,
                         qPrintable(QStringLiteral("a mark at (%1, %2) by no copy").arg(mx).arg(my)));
            }
            QCOMPARE(left_out, 142 - int(marks.size()));
        }
    }

    // A mark never touches a tile: wherever the page without marks holds a
    // copy's pixel (the picture fills its tile and has no white), the page
    // with marks holds the same, over tiles whose edges fall between pixels.
    void marks_never_over_a_tile_data()
    {
        QTest::addColumn<double>("tile_w");  // mm
        QTest::addColumn<double>("tile_h");
        QTest::addColumn<double>("gap");  // mm
        QTest::addColumn<int>("dpi");
        for (const auto& [w, h] : {std::pair{30.3, 20.7}, std::pair{20.7, 30.3}, std::pair{25.1, 17.9}})
            for (const double gap : {0.0, 1.3, 2.0, 3.7})
                for (const int dpi : {96, 150, 203, 300, 600})
                    QTest::addRow("%.1f x %.1f mm, gap %.1f mm, %d dpi", w, h, gap, dpi) << w << h << gap << dpi;
    }

    void marks_never_over_a_tile()
    {
        QFETCH(double, tile_w);
        QFETCH(double, tile_h);
        QFETCH(double, gap);
        QFETCH(int, dpi);
        tesslib::Sheet sheet;
        sheet.paper = tesslib::paper_named("A6");
        sheet.tile_width_pt = tile_w * kMm;
        sheet.tile_height_pt = tile_h * kMm;
        sheet.gap_pt = gap * kMm;
        sheet.placement = tesslib::Placement::Fill;
        sheet.dpi = dpi;
        const QString bare = path("bare.png"), marked = path("marked.png");
        tesslib::create_sheet(plain_.toStdString(), bare.toStdString(), sheet);
        sheet.cut_marks = true;
        tesslib::create_sheet(plain_.toStdString(), marked.toStdString(), sheet);
        const QImage a = QImage(bare).convertToFormat(QImage::Format_RGB32);
        const QImage b = QImage(marked).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!a.isNull() && a.size() == b.size());
        qint64 touched = 0, marks = 0;
        for (int y = 0; y < a.height(); ++y) {
            const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                if (p[x] == q[x]) continue;
                if (qRgb(255, 255, 255) == (p[x] | 0xff000000u))
                    ++marks;
                else
                    ++touched;
            }
        }
        QVERIFY(marks > 0);
        QCOMPARE(touched, qint64(0));
    }

    // The PNG page is compressed in runs of rows, each compressed once
    // however often it recurs, and in pieces on every core: Pillow reads
    // from it, and zlib checks, the very page the TIFF writer takes a row
    // at a time.
    void png_page_as_written_row_by_row_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<double>("tile_w");  // mm
        QTest::addColumn<double>("tile_h");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("skip");
        QTest::addColumn<bool>("marks");
        QTest::addColumn<QString>("bg");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("level");
        QTest::newRow("A4 full") << "A4" << 35.0 << 45.0 << 0 << 0 << false << "" << 300 << -1;
        // A last row of copies cut short, empty positions, marks on some
        // rows of the runs only.
        QTest::newRow("skip, count, marks, colour")
            << "A4" << 35.0 << 45.0 << 20 << 3 << true << "#336699" << 300 << -1;
        QTest::newRow("photo paper at 600 dpi, marks") << "10x15cm" << 50.8 << 50.8 << 0 << 0 << true << "" << 600 << 6;
        QTest::newRow("one copy, stored") << "A6" << 40.0 << 40.0 << 1 << 0 << false << "#ff0000" << 150 << 0;
        QTest::newRow("Letter, fastest") << "Letter" << 63.5 << 88.9 << 0 << 1 << true << "" << 300 << 1;
    }

    void png_page_as_written_row_by_row()
    {
        QFETCH(QString, paper);
        QFETCH(double, tile_w);
        QFETCH(double, tile_h);
        QFETCH(int, copies);
        QFETCH(int, skip);
        QFETCH(bool, marks);
        QFETCH(QString, bg);
        QFETCH(int, dpi);
        QFETCH(int, level);
        tesslib::Sheet sheet;
        sheet.paper = tesslib::paper_named(paper.toStdString());
        sheet.tile_width_pt = tile_w * kMm;
        sheet.tile_height_pt = tile_h * kMm;
        sheet.copies = copies;
        sheet.skip = skip;
        sheet.cut_marks = marks;
        if (!bg.isEmpty()) sheet.bg = bg.toStdString();
        sheet.dpi = dpi;
        tesslib::Options options;
        options.png_compression_level = level;
        const QString name = QString(QTest::currentDataTag()).replace(' ', '_').remove(',');
        const QString png = path(name + ".png"), tif = path(name + ".tif");
        tesslib::create_sheet(plain_.toStdString(), png.toStdString(), sheet, options);
        tesslib::create_sheet(plain_.toStdString(), tif.toStdString(), sheet);
        const Run pillow = run(TESSIO_PYTHON, {"-c",
                                               "import struct, sys, zlib\n"
                                               "from PIL import Image\n"
                                               "data = open(sys.argv[1], 'rb').read()\n"
                                               "at, idat = 8, b''\n"
                                               "while at < len(data):\n"
                                               "    n, kind = struct.unpack('>I4s', data[at:at + 8])\n"
                                               "    if kind == b'IDAT': idat += data[at + 8:at + 8 + n]\n"
                                               "    at += 12 + n\n"
                                               "z = zlib.decompressobj()\n"
                                               "rows = z.decompress(idat)\n"
                                               "a, b = Image.open(sys.argv[1]), Image.open(sys.argv[2])\n"
                                               "print(z.eof, len(z.unused_data), len(rows), a.mode, a.size,\n"
                                               "      a.tobytes() == b.tobytes(), b.mode, b.size)\n",
                                               png, tif});
        QVERIFY2(pillow.ok, qPrintable(pillow.what));
        const QImage page(png);
        QVERIFY(!page.isNull());
        const QString size = QStringLiteral("(%1, %2)").arg(page.width()).arg(page.height());
        // The filtered rows: a type byte and three bytes a pixel each.
        const qint64 filtered = qint64(page.height()) * (qint64(page.width()) * 3 + 1);
        QCOMPARE(QString::fromUtf8(pillow.out).trimmed(),
                 QStringLiteral("True 0 %1 RGB %2 True RGB %2").arg(filtered).arg(size));
    }

    // A 16-bit source keeps its 16 bits, colour and soft mask both, and
    // qpdf's reader gives back exactly the source's samples.
    void sixteen_bits_and_a_soft_mask_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("one band") << "deep" << QSize(300, 200);
        QTest::newRow("three bands") << "deeper" << QSize(1200, 1200);
    }

    void sixteen_bits_and_a_soft_mask()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QString pdf = path(name + ".pdf");
        tesslib::Sheet sheet = passport_sheet();
        sheet.copies = 3;
        tesslib::create_sheet(path(name + ".png").toStdString(), pdf.toStdString(), sheet);
        QVERIFY(run("qpdf", {"--check", pdf}).ok);
        const Run list = run("pdfimages", {"-list", pdf});
        QVERIFY2(list.ok, qPrintable(list.what));
        const QList<QStringList> images = image_list(list.out);
        QCOMPARE(images.size(), 6);  // three placements of the image and of its mask
        QSet<QString> objects;
        for (const QStringList& row : images) {
            QVERIFY2(row[2] == "image" || row[2] == "smask", qPrintable(row.join(' ')));
            QCOMPARE(row[3], QString::number(size.width()));
            QCOMPARE(row[4], QString::number(size.height()));
            QCOMPARE(row[7], "16");
            QCOMPARE(row[5], row[2] == "image" ? "icc" : "gray");  // untagged: sRGB's profile
            objects << row[10];
        }
        // pdfimages names a mask by its image's object; the file holds two
        // images, the picture and its mask.
        QCOMPARE(objects.size(), 1);
        const QString qdf = path(name + ".qdf");
        QVERIFY(run("qpdf", {"--qdf", "--object-streams=disable", pdf, qdf}).ok);
        QCOMPARE(read_all(qdf).count("/Subtype /Image"), 2);

        // The samples as qpdf's own reader inflates them, big-endian, against
        // the source's as Qt reads it.
        const QString image_id = images[0][10];
        const Run dict = run("qpdf", {"--show-object=" + image_id, pdf});
        QVERIFY2(dict.ok, qPrintable(dict.what));
        const QRegularExpressionMatch mask_ref = QRegularExpression(R"(/SMask (\d+) 0 R)").match(dict.out);
        QVERIFY2(mask_ref.hasMatch(), dict.out.constData());
        const Run colour = run("qpdf", {"--show-object=" + image_id, "--filtered-stream-data", pdf});
        const Run mask = run("qpdf", {"--show-object=" + mask_ref.captured(1), "--filtered-stream-data", pdf});
        QVERIFY2(colour.ok && mask.ok, qPrintable(colour.what + mask.what));
        const QImage source(path(name + ".png"));
        QCOMPARE(colour.out.size(), qsizetype(source.width() * source.height() * 6));
        QCOMPARE(mask.out.size(), qsizetype(source.width() * source.height() * 2));
        const auto sample = [](const QByteArray& b, qsizetype i) { return quint16(quint8(b[2 * i]) << 8 | quint8(b[2 * i + 1])); };
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                const QRgba64 a = source.pixelColor(x, y).rgba64();
                const qsizetype at = qsizetype(y) * source.width() + x;
                QCOMPARE(sample(colour.out, at * 3), a.red());
                QCOMPARE(sample(colour.out, at * 3 + 1), a.green());
                QCOMPARE(sample(colour.out, at * 3 + 2), a.blue());
                QCOMPARE(sample(mask.out, at), a.alpha());
            }
    }

    // A raster page keeps a 16-bit source's 16 bits where its format stores
    // them (the output table's sixteen_bit): a tile of the picture's own
    // pixels (300 x 200 at 300 dpi) holds exactly the source's samples, as
    // Qt's readers give them back and tiffinfo's header says; a JPEG has 8.
    void raster_page_keeps_sixteen_bits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("depth");
        QTest::newRow("PNG") << "deep-page.png" << 16;
        QTest::newRow("TIFF") << "deep-page.tif" << 16;
        QTest::newRow("JPEG") << "deep-page.jpg" << 8;
    }

    void raster_page_keeps_sixteen_bits()
    {
        QFETCH(QString, name);
        QFETCH(int, depth);
        const std::string extension = "." + QFileInfo(name).suffix().toStdString();
        bool listed = false;
        for (const tesslib::OutputFormatInfo& f : tesslib::output_formats())
            if (std::find(f.extensions.begin(), f.extensions.end(), extension) != f.extensions.end()) {
                QCOMPARE(f.sixteen_bit, depth == 16);
                listed = true;
            }
        QVERIFY(listed);
        // Opaque, and every sample's low byte its own.
        QImage deep(300, 200, QImage::Format_RGBX64);
        for (int y = 0; y < deep.height(); ++y)
            for (int x = 0; x < deep.width(); ++x)
                deep.setPixelColor(x, y, QColor::fromRgba64(quint16(x * 211 + 7), quint16(y * 307 + 1),
                                                            quint16((x * y * 13) & 0xffff), 65535));
        const QString src = path("opaque16.png");
        QVERIFY(deep.save(src));
        const QImage source(src);
        QCOMPARE(source.depth(), 64);
        tesslib::Sheet sheet;
        sheet.paper = tesslib::paper_named("A6");
        sheet.tile_width_pt = 72;   // 300 pixels at 300 dpi
        sheet.tile_height_pt = 48;  // 200
        sheet.copies = 2;
        const QString page_path = path(name);
        tesslib::create_sheet(src.toStdString(), page_path.toStdString(), sheet);
        if (name.endsWith(".tif")) {
            const Run info = run("tiffinfo", {page_path});
            QVERIFY2(info.ok, qPrintable(info.what));
            QVERIFY2(info.out.contains("Bits/Sample: 16"), info.out.constData());
        }
        const QImage page(page_path);
        QVERIFY(!page.isNull());
        QCOMPARE(page.depth() == 64, depth == 16);
        if (depth == 8) return;
        const tesslib::SheetPlan plan = tesslib::plan_sheet(src.toStdString(), sheet);
        const double s = 300 / 72.0;
        int differ = 0;
        for (int index : plan.page_cells.at(0)) {
            const int cx = int(std::lround(plan.cells[std::size_t(index)].x * s));
            const int cy = int(std::lround(plan.cells[std::size_t(index)].y * s));
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x) {
                    const QRgba64 a = source.pixelColor(x, y).rgba64(), b = page.pixelColor(cx + x, cy + y).rgba64();
                    if (a.red() != b.red() || a.green() != b.green() || a.blue() != b.blue()) ++differ;
                }
        }
        QCOMPARE(differ, 0);
    }

    // Resampled at 16 bits: the page's tile, as Qt reads the 16-bit PNG
    // back, is Pillow's Lanczos filter of the same samples (in floating
    // point, each channel apart) within a few levels of 65535, where a page
    // of 8 bits would be up to 128 off.
    void raster_page_resampled_at_sixteen_bits()
    {
        // Opaque and smooth: no overshoot for either filter to clamp.
        const auto level = [](int x, int y, int k) {
            return k == 0 ? x * 211 + 7 : k == 1 ? y * 307 + 1 : 30000 + x * 50 + y * 20;
        };
        QImage deep(300, 200, QImage::Format_RGBX64);
        for (int y = 0; y < deep.height(); ++y)
            for (int x = 0; x < deep.width(); ++x)
                deep.setPixelColor(x, y, QColor::fromRgba64(quint16(level(x, y, 0)), quint16(level(x, y, 1)),
                                                            quint16(level(x, y, 2)), 65535));
        const QString src = path("smooth16.png"), png = path("smooth16-page.png");
        QVERIFY(deep.save(src));
        tesslib::Sheet sheet;
        sheet.paper = tesslib::paper_named("A6");
        sheet.tile_width_pt = 45 * kMm;  // 531.5 x 354.3 pixels: 531 x 354, the picture's shape
        sheet.tile_height_pt = 30 * kMm;
        sheet.copies = 1;
        tesslib::create_sheet(src.toStdString(), png.toStdString(), sheet);
        const QImage page(png);
        QCOMPARE(page.depth(), 64);
        const tesslib::SheetPlan plan = tesslib::plan_sheet(src.toStdString(), sheet);
        const double s = 300 / 72.0;
        const int cx = int(std::lround(plan.cells[0].x * s)), cy = int(std::lround(plan.cells[0].y * s));
        const int w = int(std::lround(plan.picture_in_cell.width * s)), h = int(std::lround(plan.picture_in_cell.height * s));
        QCOMPARE(QSize(w, h), QSize(531, 354));
        QByteArray samples;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgba64 c = page.pixelColor(cx + x, cy + y).rgba64();
                for (const quint16 v : {c.red(), c.green(), c.blue()}) samples.append(char(v >> 8)).append(char(v & 0xff));
            }
        const QString raw = path("smooth16-tile.raw");
        QVERIFY(write_all(raw, samples));
        const Run pillow = run(TESSIO_PYTHON, {"-c",
                                               "import struct, sys\n"
                                               "from PIL import Image\n"
                                               "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
                                               "got = struct.unpack('>%dH' % (w * h * 3), open(sys.argv[1], 'rb').read())\n"
                                               "f = [lambda x, y: x * 211 + 7, lambda x, y: y * 307 + 1,\n"
                                               "     lambda x, y: 30000 + x * 50 + y * 20]\n"
                                               "worst = 0\n"
                                               "for k in range(3):\n"
                                               "    im = Image.new('F', (300, 200))\n"
                                               "    im.putdata([float(f[k](x, y)) for y in range(200) for x in range(300)])\n"
                                               "    want = im.resize((w, h), Image.LANCZOS).getdata()\n"
                                               "    for i in range(w * h):\n"
                                               "        worst = max(worst, abs(got[i * 3 + k] - min(65535.0, max(0.0, want[i]))))\n"
                                               "print(round(worst, 1))\n",
                                               raw, QString::number(w), QString::number(h)});
        QVERIFY2(pillow.ok, qPrintable(pillow.what));
        const double worst = pillow.out.trimmed().toDouble();
        QVERIFY2(worst <= 16, pillow.out.constData());
    }

    // The version a reader needs: 16 bits a component came with PDF 1.5,
    // everything else a sheet holds (ICC profiles, soft masks) with 1.4.
    void version_for_the_depth_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("JPEG") << "photo.jpg" << QByteArray("1.4");
        QTest::newRow("8-bit PNG") << "plain.png" << QByteArray("1.4");
        QTest::newRow("16-bit PNG with alpha") << "deep.png" << QByteArray("1.5");
    }

    void version_for_the_depth()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, version);
        const QString pdf = path(name + ".version.pdf");
        tesslib::Sheet sheet = passport_sheet();
        sheet.copies = 1;
        tesslib::create_sheet(path(name).toStdString(), pdf.toStdString(), sheet);
        QCOMPARE(read_all(pdf).left(9), "%PDF-" + version + "\n");
        const Run info = run("pdfinfo", {pdf});
        QVERIFY2(info.out.contains("PDF version:     " + version + "\n"), info.out.constData());
    }

    // Adobe's CMYK JPEG goes in as it is, its inverted inks undone by the
    // Decode array: rendered, its tiles are the colours tesslib's own
    // decode gives them.
    void cmyk_jpeg()
    {
        const QString source = QStringLiteral(TESSIO_TEST_DATA "/jpeg/cmyk.jpg");
        tesslib::Sheet sheet = passport_sheet();
        sheet.copies = 1;
        const QString pdf = path("cmyk.pdf"), png = path("cmyk.png");
        tesslib::create_sheet(source.toStdString(), pdf.toStdString(), sheet);
        tesslib::create_sheet(source.toStdString(), png.toStdString(), sheet);
        const Run list = run("pdfimages", {"-list", pdf});
        QVERIFY(list.ok);
        const QList<QStringList> images = image_list(list.out);
        QCOMPARE(images.size(), 1);
        QCOMPARE(images[0][5], "cmyk");
        QCOMPARE(images[0][8], "jpeg");
        QVERIFY(run("pdftoppm", {"-r", "300", "-png", "-singlefile", pdf, path("cmyk-render")}).ok);
        const QImage rendered = QImage(path("cmyk-render.png")).convertToFormat(QImage::Format_RGB32);
        const QImage raster = QImage(png).convertToFormat(QImage::Format_RGB32);
        const tesslib::SheetPlan plan = tesslib::plan_sheet(source.toStdString(), sheet);
        const double s = 300 / 72.0;
        const tesslib::RectPt& cell = plan.cells.front();
        const tesslib::RectPt& pic = plan.picture_in_cell;
        qint64 total = 0, count = 0;
        for (int y = int((cell.y + pic.y) * s) + 3; y < int((cell.y + pic.y + pic.height) * s) - 3; y += 3)
            for (int x = int((cell.x + pic.x) * s) + 3; x < int((cell.x + pic.x + pic.width) * s) - 3; x += 3) {
                const QRgb a = rendered.pixel(x, y), b = raster.pixel(x, y);
                total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                count += 3;
            }
        const double mean = double(total) / double(count);
        QVERIFY2(mean < 12, qPrintable(QString::number(mean)));
    }

    // A JPEG whose scans a grid refuses as damaged is refused by the PDF
    // too, with the grid's message, and nothing is written: its data once
    // went in as it was, and printed grey or in part.
    void damaged_jpeg_refused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        const QString ended = QStringLiteral("Corrupt JPEG data: premature end of data segment");
        QTest::newRow("a byte of the scan changed") << "damaged_flipped.jpg" << ended;
        QTest::newRow("progressive, a byte changed") << "damaged_progressive_flipped.jpg"
                                                     << "Corrupt JPEG data: bad Huffman code";
        QTest::newRow("cut at a third, ended again") << "damaged_cut.jpg" << ended;
        QTest::newRow("headers and no scan data") << "damaged_no_scan.jpg" << ended;
        QTest::newRow("cut, repaired with zeros") << "damaged_repaired.jpg" << ended;
        // libjpeg reads a progressive file whole before its first row:
        // bytes before EOI, which one of one scan may hold, are damage here.
        QTest::newRow("progressive, bytes before EOI")
            << "damaged_progressive_junk.jpg" << "Corrupt JPEG data: 97 extraneous bytes before marker 0xd9";
        // Between two restart markers: bytes before EOI there are damage.
        QTest::newRow("restart markers, repaired with zeros")
            << "damaged_restart_zeros.jpg" << "Corrupt JPEG data: 3072 extraneous bytes before marker 0xd9";
    }

    void damaged_jpeg_refused()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const std::string src = QStringLiteral(TESSIO_TEST_DATA "/jpeg/%1").arg(file).toStdString();
        QString grid;
        try {
            tesslib::create_image(src, path("damaged.png").toStdString(), 2, 2, 5);
            QFAIL("the grid was made");
        } catch (const tesslib::Error& e) {
            grid = QString::fromUtf8(e.what());
        }
        QCOMPARE(grid, "'" + QString::fromStdString(src) + "' is truncated or damaged: " + reason);
        const QString pdf = path("damaged.pdf");
        try {
            tesslib::create_sheet(src, pdf.toStdString(), passport_sheet());
            QFAIL("the PDF was made");
        } catch (const tesslib::Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), grid);
        }
        QVERIFY(!QFile::exists(pdf));
    }

    // Bytes between the last scan and EOI change no pixel: a grid takes such
    // a file of one scan, and so does the PDF, as its own data; one with
    // restart markers, and a progressive one, too.
    void sound_jpeg_still_goes_in_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("jpegtran");  // how the file is made from testorig.jpg
        QTest::addColumn<bool>("junk");  // bytes before EOI
        QTest::newRow("bytes before EOI") << "junk.jpg" << QStringList{"-copy", "all"} << true;
        QTest::newRow("restart markers") << "restart.jpg" << QStringList{"-restart", "1"} << false;
        QTest::newRow("progressive") << "prog.jpg" << QStringList{"-progressive"} << false;
    }

    void sound_jpeg_still_goes_in()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, jpegtran);
        QFETCH(bool, junk);
        if (QStandardPaths::findExecutable("jpegtran").isEmpty()) QSKIP("jpegtran is not installed (libjpeg-turbo-progs)");
        const Run made = run("jpegtran", jpegtran + QStringList{TESSIO_TEST_DATA "/jpeg/testorig.jpg"});
        QVERIFY2(made.ok, qPrintable(made.what));
        QByteArray bytes = made.out;
        // More than libjpeg's bit reader takes in ahead of the marker.
        if (junk) bytes.insert(bytes.size() - 2, QByteArray(100, '\x12'));
        QVERIFY(write_all(path(name), bytes));
        tesslib::create_image(path(name).toStdString(), path(name + ".png").toStdString(), 1, 1, 0);
        const QString pdf = path(name + ".pdf");
        tesslib::create_sheet(path(name).toStdString(), pdf.toStdString(), passport_sheet());
        const Run extract = run("pdfimages", {"-j", "-f", "1", "-l", "1", pdf, path(name + "-stored")});
        QVERIFY2(extract.ok, qPrintable(extract.what));
        QCOMPARE(scan_data(read_all(path(name + "-stored-000.jpg"))), scan_data(bytes));
    }

    // Three components coded as RGB go in as RGB: told to readers by
    // /ColorTransform, and by Adobe's segment where the file says it only
    // by its components' ids, as cjpeg -rgb without its Adobe segment.
    // Rendered by poppler and by Ghostscript, through which CUPS prints, the
    // copy is the raster sheet's (Ghostscript took the file for YCbCr: a mean
    // 77 levels off).
    void rgb_jpeg_colours_data()
    {
        QTest::addColumn<QStringList>("cjpeg");
        QTest::addColumn<int>("removed");  // a segment taken out of cjpeg's file, or 0
        QTest::addColumn<int>("transform");  // the /ColorTransform expected
        QTest::newRow("RGB, no Adobe segment") << QStringList{"-rgb"} << 0xee << 0;
        QTest::newRow("RGB, Adobe segment") << QStringList{"-rgb"} << 0 << 0;
        QTest::newRow("YCbCr, no JFIF segment") << QStringList{} << 0xe0 << 1;
    }

    void rgb_jpeg_colours()
    {
        QFETCH(QStringList, cjpeg);
        QFETCH(int, removed);
        QFETCH(int, transform);
        for (const char* tool : {"cjpeg", "gs"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (libjpeg-turbo-progs, ghostscript)").arg(tool)));
        const QString ppm = path("rgb.ppm"), source = path("rgb.jpg");
        QVERIFY(picture(300, 400).save(ppm, "PPM"));
        const Run made = run("cjpeg", cjpeg + QStringList{"-quality", "95", ppm});
        QVERIFY2(made.ok, qPrintable(made.what));
        QByteArray bytes = made.out;
        if (removed) {
            const qsizetype at = bytes.indexOf(QByteArray::fromRawData("\xff", 1) + char(removed));
            QVERIFY(at > 0 && at < bytes.indexOf("\xff\xda"));
            bytes.remove(at, 2 + (quint8(bytes[at + 2]) << 8 | quint8(bytes[at + 3])));
        }
        QVERIFY(write_all(source, bytes));

        tesslib::Sheet sheet = passport_sheet();
        sheet.copies = 1;
        const QString pdf = path("rgb.pdf"), png = path("rgb.png");
        tesslib::create_sheet(source.toStdString(), pdf.toStdString(), sheet);
        tesslib::create_sheet(source.toStdString(), png.toStdString(), sheet);
        const QList<QStringList> images = image_list(run("pdfimages", {"-list", pdf}).out);
        QCOMPARE(images.size(), 1);
        QCOMPARE(images[0][8], "jpeg");
        const Run dict = run("qpdf", {"--show-object=" + images[0][10], pdf});
        QVERIFY2(dict.out.contains("/ColorTransform " + QByteArray::number(transform)), dict.out.constData());
        const QString stored = path("rgb-stored");
        QVERIFY(run("pdfimages", {"-j", pdf, stored}).ok);
        QCOMPARE(scan_data(read_all(stored + "-000.jpg")), scan_data(bytes));

        const QImage raster = QImage(png).convertToFormat(QImage::Format_RGB32);
        const tesslib::SheetPlan plan = tesslib::plan_sheet(source.toStdString(), sheet);
        const double s = 300 / 72.0;
        const tesslib::RectPt& cell = plan.cells.front();
        const tesslib::RectPt& pic = plan.picture_in_cell;
        const QString poppler = path("rgb-poppler"), gs = path("rgb-gs.png");
        QVERIFY(run("pdftoppm", {"-r", "300", "-png", "-singlefile", pdf, poppler}).ok);
        const Run ghost = run("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", "-r300",
                                     "-sOutputFile=" + gs, pdf});
        QVERIFY2(ghost.ok, qPrintable(ghost.what));
        for (const QString& render : {poppler + ".png", gs}) {
            const QImage rendered = QImage(render).convertToFormat(QImage::Format_RGB32);
            QVERIFY(!rendered.isNull());
            qint64 total = 0, count = 0;
            for (int y = int((cell.y + pic.y) * s) + 3; y < int((cell.y + pic.y + pic.height) * s) - 3; y += 3)
                for (int x = int((cell.x + pic.x) * s) + 3; x < int((cell.x + pic.x + pic.width) * s) - 3; x += 3) {
                    const QRgb a = rendered.pixel(x, y), b = raster.pixel(x, y);
                    total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                             + std::abs(qBlue(a) - qBlue(b));
                    count += 3;
                }
            const double mean = double(total) / double(count);
            QVERIFY2(mean < 8, qPrintable(render + ": " + QString::number(mean)));
        }
    }

    // Copies turned a quarter (A4, 30 x 80 mm: 18 upright and 2 turned
    // below them) show the picture turned clockwise with them, in the PDF
    // (the JPEG still one image, placed 20 times) rendered by pdftoppm and
    // in the raster page, both read by Pillow: a picture whose corners
    // differ (red top-left, green top-right, blue bottom-left, grey the
    // rest), sampled inside each corner of every copy.
    void turned_copies_rendered_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("fill");
        for (const char* format : {"pdf", "png"})
            for (const bool fill : {false, true})
                QTest::addRow("%s, %s", format, fill ? "fill, bleed 1 mm" : "fit") << format << fill;
    }

    void turned_copies_rendered()
    {
        QFETCH(QString, format);
        QFETCH(bool, fill);
        QImage corners(300, 800, QImage::Format_RGB32);
        corners.fill(qRgb(128, 128, 128));
        QPainter painter(&corners);
        painter.fillRect(0, 0, 100, 200, QColor(255, 0, 0));
        painter.fillRect(200, 0, 100, 200, QColor(0, 255, 0));
        painter.fillRect(0, 600, 100, 200, QColor(0, 0, 255));
        painter.end();
        const QString src = path("corners.jpg");
        QImageWriter writer(src, "jpeg");
        writer.setQuality(95);
        QVERIFY(writer.write(corners));
        tesslib::Sheet sheet;
        sheet.tile_width_pt = 30 * kMm;
        sheet.tile_height_pt = 80 * kMm;
        sheet.turn_to_fill = true;
        sheet.cut_marks = true;
        if (fill) {
            sheet.placement = tesslib::Placement::Fill;
            sheet.bleed_pt = 1 * kMm;
        }
        const QString name = QString(QTest::currentDataTag()).replace(' ', '_').remove(',');
        const QString out = path("turned-" + name + "." + format);
        tesslib::create_sheet(src.toStdString(), out.toStdString(), sheet);
        const tesslib::SheetPlan plan = tesslib::plan_sheet(src.toStdString(), out.toStdString(), sheet);
        QCOMPARE(plan.per_page, 20);
        QCOMPARE(plan.turned, 2);
        QString page = out;
        if (format == "pdf") {
            const Run check = run("qpdf", {"--check", out});
            QVERIFY2(check.ok, qPrintable(check.what));
            const Run list = run("pdfimages", {"-list", out});
            QVERIFY2(list.ok, qPrintable(list.what));
            const QList<QStringList> images = image_list(list.out);
            QCOMPARE(images.size(), 20);
            QSet<QString> objects;
            for (const QStringList& image : images) objects.insert(image.value(10));
            QCOMPARE(objects.size(), 1);
            QVERIFY(run("pdftoppm", {"-r", "300", "-png", "-singlefile", out, path("turned-" + name + "-render")}).ok);
            page = path("turned-" + name + "-render.png");
        }
        const QImage image = pillow_rgb(page);
        QVERIFY(!image.isNull());
        const double s = 300 / 72.0;
        int turned_seen = 0;
        const QStringList faults = tessio::test::corner_faults(image, plan, s, turned_seen);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QCOMPARE(turned_seen, 2);
    }

    // Through a calibration that scales across and down apart, the raster
    // page's copies, turned or not, cover the plan's cells moved and scaled
    // by it, within a pixel and a half at 300 dpi: a turned copy's width
    // lies across the page and takes the scale across (80 mm at 99 % down
    // would be 0.8 mm short). Read by Pillow: the picture's red along the
    // row and the column through each copy's middle.
    void turned_copies_calibrated_data()
    {
        QTest::addColumn<double>("scale_x");
        QTest::addColumn<double>("scale_y");
        QTest::addColumn<double>("tile_w");  // mm
        QTest::addColumn<double>("tile_h");
        QTest::newRow("below, 99 % down") << 1.0 << 0.99 << 30.0 << 80.0;
        QTest::newRow("below, 99 % across, 101 % down") << 0.99 << 1.01 << 30.0 << 80.0;
        QTest::newRow("at the right, 101 % across") << 1.01 << 1.0 << 70.0 << 20.0;
    }

    void turned_copies_calibrated()
    {
        QFETCH(double, scale_x);
        QFETCH(double, scale_y);
        QFETCH(double, tile_w);
        QFETCH(double, tile_h);
        QImage red(int(tile_w * 10), int(tile_h * 10), QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        const QString src = path("red-calibrated.png");
        QVERIFY(red.save(src));
        tesslib::Sheet sheet;
        sheet.tile_width_pt = tile_w * kMm;
        sheet.tile_height_pt = tile_h * kMm;
        sheet.orientation = tesslib::SheetOrientation::Portrait;
        sheet.transform.offset_x_pt = 1 * kMm;
        sheet.transform.offset_y_pt = -1 * kMm;
        sheet.transform.scale_x = scale_x;
        sheet.transform.scale_y = scale_y;
        const QString name = QString(QTest::currentDataTag()).replace(' ', '_').remove(',').remove('%');
        const QString out = path("calibrated-" + name + ".png");
        tesslib::create_sheet(src.toStdString(), out.toStdString(), sheet);
        const tesslib::SheetPlan plan = tesslib::plan_sheet(src.toStdString(), out.toStdString(), sheet);
        QVERIFY(plan.turned > 0);
        const QImage image = pillow_rgb(out);
        QVERIFY(!image.isNull());
        const double s = 300 / 72.0;
        const tesslib::PageTransform& t = plan.transform;
        const auto is_red = [&](int x, int y) {
            const QRgb c = image.pixel(x, y);
            return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
        };
        for (std::size_t i = 0; i < plan.cells.size(); ++i) {
            const tesslib::RectPt& c = plan.cells[i];
            // The cell on paper, in pixels.
            const double x0 = (t.offset_x_pt + t.scale_x * c.x) * s, x1 = (t.offset_x_pt + t.scale_x * (c.x + c.width)) * s;
            const double y0 = (t.offset_y_pt + t.scale_y * c.y) * s, y1 = (t.offset_y_pt + t.scale_y * (c.y + c.height)) * s;
            const int mx = int((x0 + x1) / 2), my = int((y0 + y1) / 2);
            QVERIFY(is_red(mx, my));
            int left = mx, right = mx, top = my, bottom = my;
            while (left > 0 && is_red(left - 1, my)) --left;
            while (right + 1 < image.width() && is_red(right + 1, my)) ++right;
            while (top > 0 && is_red(mx, top - 1)) --top;
            while (bottom + 1 < image.height() && is_red(mx, bottom + 1)) ++bottom;
            const QString where = QStringLiteral("%1 %2: red %3..%4 x %5..%6 px, the cell %7..%8 x %9..%10")
                                      .arg(i + std::size_t(plan.turned) >= plan.cells.size() ? "turned" : "upright")
                                      .arg(i)
                                      .arg(left)
                                      .arg(right + 1)
                                      .arg(top)
                                      .arg(bottom + 1)
                                      .arg(x0, 0, 'f', 1)
                                      .arg(x1, 0, 'f', 1)
                                      .arg(y0, 0, 'f', 1)
                                      .arg(y1, 0, 'f', 1);
            QVERIFY2(std::abs(left - x0) <= 1.5 && std::abs(right + 1 - x1) <= 1.5 && std::abs(top - y0) <= 1.5
                         && std::abs(bottom + 1 - y1) <= 1.5,
                     qPrintable(where));
        }
    }

    // The separators' colour behind turned copies as behind the grid, in the
    // PDF rendered by pdftoppm and in the raster page, both read by Pillow
    // (A4, 30 x 80 mm, gaps of 2 mm: 6 x 3 upright and 2 turned below, 162
    // mm across where the grid is 190): every pixel of a copy (with its
    // bleed) the picture's red; every other pixel of the grid's box, of the
    // turned copies' box, or of the gap between the two as far as both
    // reach, the colour; the rest, beside the turned ones too, paper.
    // Pixels within 1.5 of a change are not judged.
    void background_behind_turned_copies_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("bleed");  // mm, filled; 0: fitted
        for (const char* format : {"pdf", "png"})
            for (const double bleed : {0.0, 0.5})
                QTest::addRow("%s, %s", format, bleed > 0 ? "filled, bleed 0.5 mm" : "fitted") << format << bleed;
    }

    void background_behind_turned_copies()
    {
        QFETCH(QString, format);
        QFETCH(double, bleed);
        QImage red(300, 800, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        const QString src = path("red.png");
        QVERIFY(red.save(src));
        tesslib::Sheet sheet;
        sheet.tile_width_pt = 30 * kMm;
        sheet.tile_height_pt = 80 * kMm;
        sheet.bg = "#204080";
        sheet.dpi = 150;
        if (bleed > 0) {
            sheet.placement = tesslib::Placement::Fill;
            sheet.bleed_pt = bleed * kMm;
        }
        const QString name = QString(QTest::currentDataTag()).replace(' ', '_').remove(',');
        const QString out = path("bg-turned-" + name + "." + format);
        tesslib::create_sheet(src.toStdString(), out.toStdString(), sheet);
        const tesslib::SheetPlan plan = tesslib::plan_sheet(src.toStdString(), out.toStdString(), sheet);
        QCOMPARE(plan.per_page, 20);
        QCOMPARE(plan.turned, 2);
        QString page = out;
        if (format == "pdf") {
            const Run check = run("qpdf", {"--check", out});
            QVERIFY2(check.ok, qPrintable(check.what));
            QVERIFY(run("pdftoppm", {"-r", "150", "-png", "-singlefile", out, path("bg-turned-" + name + "-render")}).ok);
            page = path("bg-turned-" + name + "-render.png");
        }
        const QImage image = pillow_rgb(page);
        QVERIFY(!image.isNull());
        const double s = 150 / 72.0, gap = 2 * kMm, b = bleed * kMm;
        // The boxes of the grid's 18 and of the 2 turned below it.
        const auto box_of = [&](int from, int to) {
            double x0 = plan.page_width_pt, y0 = plan.page_height_pt, x1 = 0, y1 = 0;
            for (int i = from; i < to; ++i) {
                const tesslib::RectPt& c = plan.cells[std::size_t(i)];
                x0 = std::min(x0, c.x);
                y0 = std::min(y0, c.y);
                x1 = std::max(x1, c.x + c.width);
                y1 = std::max(y1, c.y + c.height);
            }
            return QRectF(QPointF(x0, y0), QPointF(x1, y1));
        };
        const QRectF grid = box_of(0, 18), strip = box_of(18, 20);
        QVERIFY(strip.top() > grid.bottom());
        const QRectF between(QPointF(std::max(grid.left(), strip.left()), grid.bottom()),
                             QPointF(std::min(grid.right(), strip.right()), strip.top()));
        enum Kind { picture, colour, paper };
        const auto kind_at = [&](double x, double y) {
            for (const tesslib::RectPt& c : plan.cells)
                if (std::max({c.x - x, x - c.x - c.width, c.y - y, y - c.y - c.height}) <= b) return picture;
            const QPointF at(x, y);
            return grid.contains(at) || strip.contains(at) || between.contains(at) ? colour : paper;
        };
        const auto near_colour = [](QRgb a, QRgb want) {
            return std::abs(qRed(a) - qRed(want)) <= 24 && std::abs(qGreen(a) - qGreen(want)) <= 24
                   && std::abs(qBlue(a) - qBlue(want)) <= 24;
        };
        const QRgb want[] = {qRgb(255, 0, 0), qRgb(0x20, 0x40, 0x80), qRgb(255, 255, 255)};
        int judged[3] = {0, 0, 0}, faults = 0;
        for (int py = 0; py < image.height(); ++py)
            for (int px = 0; px < image.width(); ++px) {
                const Kind k = kind_at((px + 0.5) / s, (py + 0.5) / s);
                bool sure = true;
                for (const double dx : {-1.5, 1.5})
                    for (const double dy : {-1.5, 1.5}) sure = sure && kind_at((px + 0.5 + dx) / s, (py + 0.5 + dy) / s) == k;
                if (!sure) continue;
                ++judged[k];
                if (!near_colour(image.pixel(px, py), want[k]) && ++faults <= 5)
                    qWarning("(%d, %d): %s, as %s", px, py, qPrintable(QColor(image.pixel(px, py)).name()),
                             k == picture ? "the picture" : k == colour ? "the colour" : "paper");
            }
        QCOMPARE(faults, 0);
        // The colour judged in the gap between the grid and the turned
        // copies, and beside them, paper.
        const tesslib::RectPt& grid_last = plan.cells[17];
        const tesslib::RectPt& turned_last = plan.cells[19];
        const auto pixel_at = [&](double x, double y) { return image.pixel(int(x * s), int(y * s)); };
        QVERIFY(near_colour(pixel_at(turned_last.x + 1, grid_last.y + grid_last.height + gap / 2), want[colour]));
        QVERIFY(near_colour(pixel_at(turned_last.x + turned_last.width + 2 * gap, turned_last.y + 10), want[paper]));
        QVERIFY(judged[picture] > 0 && judged[colour] > 0 && judged[paper] > 0);
    }

    // A filled picture runs exactly the bleed past each tile's edge, under
    // the cut, in the PDF (rendered by pdftoppm at 300 dpi) and the raster
    // page, both read back by Pillow: along the row and the column through
    // each copy's centre, its ink reaches the tile's edge and the bleed
    // beyond within a pixel, and no further; the gaps between bleeds stay
    // paper. qpdf finds nothing wrong.
    void bleed_rendered_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("bleed");  // mm
        QTest::addColumn<double>("gap");    // mm
        for (const char* format : {"pdf", "png"})
            for (const auto& [bleed, gap] : {std::pair{0.0, 2.0}, std::pair{1.7, 2.0}, std::pair{3.0, 2.0},
                                             std::pair{1.0, 4.0}})
                QTest::addRow("%s, bleed %.1f mm, gap %.0f mm", format, bleed, gap) << format << bleed << gap;
    }

    void bleed_rendered()
    {
        QFETCH(QString, format);
        QFETCH(double, bleed);
        QFETCH(double, gap);
        tesslib::Sheet sheet;
        sheet.paper = tesslib::paper_named("A6");
        sheet.tile_width_pt = 30 * kMm;
        sheet.tile_height_pt = 40 * kMm;
        sheet.gap_pt = gap * kMm;
        sheet.placement = tesslib::Placement::Fill;
        sheet.bleed_pt = bleed * kMm;
        const QString name = QString(QTest::currentDataTag()).replace(' ', '_').remove(',');
        const QString out = path(name + "." + format);
        tesslib::create_sheet(plain_.toStdString(), out.toStdString(), sheet);
        const tesslib::SheetPlan plan = tesslib::plan_sheet(plain_.toStdString(), out.toStdString(), sheet);
        QVERIFY(std::abs(plan.bleed_x_pt - bleed * kMm) < 1e-9);
        QString page = out;
        if (format == "pdf") {
            const Run check = run("qpdf", {"--check", out});
            QVERIFY2(check.ok, qPrintable(check.what));
            QVERIFY(run("pdftoppm", {"-r", "300", "-png", "-singlefile", out, path(name + "-render")}).ok);
            page = path(name + "-render.png");
        }
        const QImage image = pillow_rgb(page);
        QVERIFY(!image.isNull());
        const double s = 300 / 72.0, b = plan.bleed_x_pt;
        QVERIFY(std::abs(image.width() - plan.page_width_pt * s) <= 1);
        for (int index : plan.page_cells.at(0)) {
            const tesslib::RectPt& c = plan.cells[std::size_t(index)];
            const int cx = int((c.x + c.width / 2) * s), cy = int((c.y + c.height / 2) * s);
            const QPair<int, int> row = run_through(image, cx, cy, true), column = run_through(image, cx, cy, false);
            const QString where = QStringLiteral("copy %1: ink from %2 to %3 across, %4 to %5 down; the tile at %6, %7")
                                      .arg(index)
                                      .arg(row.first)
                                      .arg(row.second)
                                      .arg(column.first)
                                      .arg(column.second)
                                      .arg((c.x) * s)
                                      .arg((c.y) * s);
            QVERIFY2(std::abs(row.first - (c.x - b) * s) <= 1, qPrintable(where));
            QVERIFY2(std::abs(row.second + 1 - (c.x + c.width + b) * s) <= 1, qPrintable(where));
            QVERIFY2(std::abs(column.first - (c.y - b) * s) <= 1, qPrintable(where));
            QVERIFY2(std::abs(column.second + 1 - (c.y + c.height + b) * s) <= 1, qPrintable(where));
        }
    }

    // Marks of each style, with and without a bleed: on the raster page no
    // pixel of a copy or its bleed changes for them (the page without marks
    // holds a copy's pixel there, the picture having no white); on the PDF's
    // render none inside them by more than the pixel at their edge; each
    // mark of the plan shows on both, at least 0.25 pt wide: its ink across
    // it at its middle, on the raster page, is at least that many pixels.
    void marks_styles_rendered_data()
    {
        using M = tesslib::MarkStyle;
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("bleed");  // mm
        QTest::addColumn<int>("dpi");
        for (const char* format : {"pdf", "png"})
            for (const auto& [style, word] : {std::pair{M::Corners, "corners"}, std::pair{M::Lines, "lines"},
                                              std::pair{M::Gaps, "gaps"}})
                for (const double bleed : {0.0, 2.0})
                    for (const int dpi : {150, 300, 600})
                        if (QString(format) == "png" || dpi == 300)
                            QTest::addRow("%s, %s, bleed %.0f mm, %d dpi", format, word, bleed, dpi)
                                << format << int(style) << bleed << dpi;
    }

    void marks_styles_rendered()
    {
        QFETCH(QString, format);
        QFETCH(int, style);
        QFETCH(double, bleed);
        QFETCH(int, dpi);
        tesslib::Sheet sheet;
        sheet.paper = tesslib::paper_named("A6");
        sheet.tile_width_pt = 30.3 * kMm;
        sheet.tile_height_pt = 20.7 * kMm;
        sheet.gap_pt = 1.3 * kMm;
        sheet.placement = tesslib::Placement::Fill;
        sheet.bleed_pt = bleed * kMm;
        sheet.mark_style = tesslib::MarkStyle(style);
        sheet.dpi = dpi;
        // Positions 0 and 4 used: marks for the rest alone.
        sheet.used = {0, 4};
        const QString name = QString(QTest::currentDataTag()).replace(' ', '_').remove(',');
        const QString bare = path(name + "-bare." + format), marked = path(name + "-marked." + format);
        tesslib::Sheet unmarked = sheet;
        sheet.cut_marks = true;
        tesslib::create_sheet(plain_.toStdString(), marked.toStdString(), sheet);
        const tesslib::SheetPlan plan = tesslib::plan_sheet(plain_.toStdString(), marked.toStdString(), sheet);
        // The same copies where lines along the gaps widened them.
        unmarked.gap_pt = plan.gap_pt;
        tesslib::create_sheet(plain_.toStdString(), bare.toStdString(), unmarked);
        QVERIFY(!plan.page_marks.at(0).empty());
        QString a_page = bare, b_page = marked;
        if (format == "pdf") {
            const Run check = run("qpdf", {"--check", marked});
            QVERIFY2(check.ok, qPrintable(check.what));
            for (const QString& f : {bare, marked})
                QVERIFY(run("pdftoppm", {"-r", QString::number(dpi), "-png", "-singlefile", f, f + "-render"}).ok);
            a_page = bare + "-render.png";
            b_page = marked + "-render.png";
        }
        const QImage a = pillow_rgb(a_page), b = pillow_rgb(b_page);
        QVERIFY(!a.isNull() && a.size() == b.size());
        const double s = dpi / 72.0;
        // The copies with their bleed, in pixels, less the pixel a mark may
        // share with their edge: on the raster page, besides, any pixel of a
        // copy (the picture has no white).
        const int inset = 1;
        QList<QRect> drawn;
        for (std::size_t i = 0; i < plan.cells.size(); ++i) {
            const tesslib::RectPt& c = plan.cells[i];
            tesslib::RectPt box = plan.clip.box;
            // A turned copy's box, turned clockwise about its cell's
            // top-right corner: as wide as the upright one is tall.
            if (i + std::size_t(plan.turned) >= plan.cells.size())
                box = {c.width - box.y - box.height, box.x, box.height, box.width};
            const int x0 = int(std::lround((c.x + box.x) * s)) + inset, y0 = int(std::lround((c.y + box.y) * s)) + inset;
            const int x1 = int(std::lround((c.x + box.x + box.width) * s)) - inset;
            const int y1 = int(std::lround((c.y + box.y + box.height) * s)) - inset;
            drawn << QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
        }
        qint64 touched = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                if (a.pixel(x, y) == b.pixel(x, y)) continue;
                const bool copy = (format == "png" && !white(a.pixel(x, y)))
                                  || std::any_of(drawn.begin(), drawn.end(), [&](const QRect& r) { return r.contains(x, y); });
                if (copy && ++touched < 5) qWarning("a mark over a copy or its bleed at (%d, %d)", x, y);
            }
        QCOMPARE(touched, qint64(0));
        for (const tesslib::MarkPt& m : plan.page_marks.at(0)) {
            const double mx = (m.x1 + m.x2) / 2 * s, my = (m.y1 + m.y2) / 2 * s;
            QVERIFY2(darkest_near(b, int(mx), int(my)) < 160,
                     qPrintable(QStringLiteral("no mark at (%1, %2)").arg(mx).arg(my)));
            if (format != "png") continue;
            // Its width: the black pixels across it, at its middle.
            const bool vertical = m.x1 == m.x2;
            int width = 0;
            for (int d = -4; d <= 4; ++d) {
                const int x = int(mx) + (vertical ? d : 0), y = int(my) + (vertical ? 0 : d);
                if (x >= 0 && y >= 0 && x < b.width() && y < b.height() && qGray(b.pixel(x, y)) == 0) ++width;
            }
            QVERIFY2(width >= tesslib::kCutMarkWidthPt * s,
                     qPrintable(QStringLiteral("a mark %1 pixels wide at (%2, %3)").arg(width).arg(mx).arg(my)));
        }
    }

    // The marks' width in the PDF's content stream, as qpdf writes it out
    // uncompressed: 0.25 pt, and wider under a calibration that scales the
    // page down, so that on paper it is still 0.25 pt.
    void mark_width_in_the_content_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("exact") << 1.0;
        QTest::newRow("down to 95 %") << 0.95;
        QTest::newRow("up to 105 %") << 1.05;
    }

    void mark_width_in_the_content()
    {
        QFETCH(double, scale);
        tesslib::Sheet sheet = passport_sheet();
        sheet.cut_marks = true;
        sheet.mark_style = tesslib::MarkStyle::Lines;
        sheet.transform.scale_x = scale;
        sheet.transform.scale_y = scale;
        const QString name = QString(QTest::currentDataTag()).replace(' ', '_');
        const QString pdf = path(name + "-widths.pdf"), qdf = path(name + "-widths.qdf");
        tesslib::create_sheet(plain_.toStdString(), pdf.toStdString(), sheet);
        QVERIFY(run("qpdf", {"--check", pdf}).ok);
        QVERIFY(run("qpdf", {"--qdf", "--object-streams=disable", pdf, qdf}).ok);
        const QByteArray content = read_all(qdf);
        // The page's matrix, then each line width set.
        const QRegularExpression width_op(QStringLiteral("(?:^|\\s)([0-9.]+) w\\b"));
        const QRegularExpression matrix(QStringLiteral("(?:^|\\s)([0-9.]+) 0 0 ([0-9.]+) -?[0-9.]+ -?[0-9.]+ cm\\b"));
        const QString text = QString::fromLatin1(content);
        double page_scale = 1;
        const QRegularExpressionMatch m = matrix.match(text);
        if (scale != 1) {
            QVERIFY(m.hasMatch());
            page_scale = std::min(m.captured(1).toDouble(), m.captured(2).toDouble());
            QVERIFY(std::abs(page_scale - scale) < 1e-9);
        }
        int widths = 0;
        for (auto it = width_op.globalMatch(text); it.hasNext();) {
            const double w = it.next().captured(1).toDouble();
            QVERIFY2(w * page_scale >= tesslib::kCutMarkWidthPt - 1e-9, qPrintable(QString::number(w)));
            ++widths;
        }
        QCOMPARE(widths, 1);
    }

    // More copies than a page holds: more pages, the one image on each.
    void pages()
    {
        tesslib::Sheet sheet = passport_sheet();
        sheet.copies = 61;
        const QString pdf = path("pages.pdf");
        tesslib::create_sheet(plain_.toStdString(), pdf.toStdString(), sheet);
        const Run info = run("pdfinfo", {pdf});
        QVERIFY2(info.out.contains("Pages:           3\n"), info.out.constData());
        const QList<QStringList> images = image_list(run("pdfimages", {"-list", pdf}).out);
        QCOMPARE(images.size(), 61);
        QSet<QString> objects;
        for (const QStringList& row : images) objects << row[10];
        QCOMPARE(objects.size(), 1);
        QCOMPARE(images.last()[0], "3");

        // A raster file holds one page.
        const QString png = path("pages.png");
        try {
            tesslib::create_sheet(plain_.toStdString(), png.toStdString(), sheet);
            QFAIL("written");
        } catch (const tesslib::Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     "61 copies take 3 pages, and '" + png + "' holds one: save as PDF, or ask for fewer");
        }
        QVERIFY(!QFile::exists(png));
    }

    void raster_resolution_written_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("dpi");
        QTest::newRow("PNG at 300") << "dpi.png" << 300;
        QTest::newRow("JPEG at 150") << "dpi.jpg" << 150;
        QTest::newRow("TIFF at 600") << "dpi.tif" << 600;
        QTest::newRow("WebP at 200") << "dpi.webp" << 200;
    }

    void raster_resolution_written()
    {
        QFETCH(QString, name);
        QFETCH(int, dpi);
        tesslib::Sheet sheet = passport_sheet();
        sheet.paper = tesslib::paper_named("10x15cm");
        sheet.dpi = dpi;
        tesslib::create_sheet(plain_.toStdString(), path(name).toStdString(), sheet);
        const QImage image(path(name));
        QVERIFY(!image.isNull());
        // 100 x 150 mm at that resolution.
        QCOMPARE(image.size(), QSize(int(std::lround(100 / 25.4 * dpi)), int(std::lround(150 / 25.4 * dpi))));
        if (name.endsWith(".webp")) {
            // In an EXIF block, which Qt's reader passes over: as Pillow reads it.
            const Run pillow = run(TESSIO_PYTHON, {"-c",
                                                   "import sys\n"
                                                   "from PIL import Image\n"
                                                   "e = Image.open(sys.argv[1]).getexif()\n"
                                                   "print(sorted(e.keys()), float(e[282]), float(e[283]), e[296])\n",
                                                   path(name)});
            QVERIFY2(pillow.ok, qPrintable(pillow.what));
            QCOMPARE(QString::fromUtf8(pillow.out).trimmed(), QStringLiteral("[282, 283, 296] %1.0 %1.0 2").arg(dpi));
            return;
        }
        // JFIF counts dots per inch, which Qt turns into whole dots per metre.
        QVERIFY2(std::abs(image.dotsPerMeterX() - dpi / 0.0254) < 1, qPrintable(QString::number(image.dotsPerMeterX())));
        QVERIFY2(std::abs(image.dotsPerMeterY() - dpi / 0.0254) < 1, qPrintable(QString::number(image.dotsPerMeterY())));
    }

    // The picture's own print size from its resolution.
    void natural_size_from_the_file()
    {
        QImage image = picture(600, 900);
        image.setDotsPerMeterX(11811);  // 300 dpi
        image.setDotsPerMeterY(11811);
        const QString source = path("natural.png");
        QVERIFY(image.save(source));
        tesslib::Sheet sheet;
        sheet.tile_size = tesslib::TileSize::Natural;
        const tesslib::SheetPlan plan = tesslib::plan_sheet(source.toStdString(), sheet);
        QVERIFY(std::abs(plan.tile_width_pt - 144) < 0.01 && std::abs(plan.tile_height_pt - 216) < 0.01);
        QVERIFY(plan.warnings.empty());
    }

    // The picture as the plan reads it and its pixels whole, from one open:
    // what read_sheet_picture() and read_reduced() at its own size give,
    // upright, with its profile and resolution.
    void sheet_image_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("upright");
        QTest::addColumn<double>("ppi");  // Qt's writers state 96 unless told
        QTest::newRow("JPEG turned, Adobe RGB") << "photo.jpg" << QSize(400, 600) << 96.0;
        QTest::newRow("PNG") << "plain.png" << QSize(413, 531) << 96.0;
        QTest::newRow("PNG, 16 bits and alpha") << "deep.png" << QSize(300, 200) << 96.0;
        QTest::newRow("PNG at 300 ppi") << "dense.png" << QSize(600, 900) << 300.0;
    }

    void sheet_image()
    {
        QFETCH(QString, name);
        QFETCH(QSize, upright);
        QFETCH(double, ppi);
        const QString source = path(name);
        if (name == u"dense.png") {
            QImage image = picture(600, 900);
            image.setDotsPerMeterX(11811);
            image.setDotsPerMeterY(11811);
            QVERIFY(image.save(source));
        }
        const std::string src = source.toStdString();
        const tesslib::SheetImage read = tesslib::read_sheet_image(src);
        const tesslib::SheetPicture alone = tesslib::read_sheet_picture(src);
        QCOMPARE(read.picture.width, upright.width());
        QCOMPARE(read.picture.height, upright.height());
        QCOMPARE(read.picture.width, alone.width);
        QCOMPARE(read.picture.height, alone.height);
        QCOMPARE(read.picture.ppi_x, alone.ppi_x);
        QCOMPARE(read.picture.ppi_y, alone.ppi_y);
        QVERIFY2(std::abs(read.picture.ppi_x - ppi) < 0.05, qPrintable(QString::number(read.picture.ppi_x)));

        const tesslib::ReducedImage whole = tesslib::read_reduced(src, std::max(upright.width(), upright.height()));
        const tesslib::ReducedImage& pixels = read.pixels;
        QCOMPARE(pixels.width, upright.width());
        QCOMPARE(pixels.height, upright.height());
        QCOMPARE(pixels.full_width, upright.width());
        QCOMPARE(pixels.full_height, upright.height());
        QCOMPARE(pixels.channels, whole.channels);
        QVERIFY(pixels.pixels == whole.pixels);
        QVERIFY(pixels.icc == whole.icc);
        QCOMPARE(!pixels.icc.empty(), name == u"photo.jpg");

        const std::atomic<bool> cancel{true};
        QVERIFY_THROWS_EXCEPTION(tesslib::Cancelled, tesslib::read_sheet_image(src, &cancel));
    }

    // A format's option outside its range is refused as create_image()
    // refuses it, whatever the format, by the run and by its dry run
    // (plan_sheet), before the source is read (it is missing here).
    void format_options_refused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("subsampling");
        QTest::addColumn<int>("png_level");
        QTest::addColumn<QString>("message");
        QTest::newRow("quality 0, PDF") << "kept.pdf" << 0 << 0 << -1 << "quality 0 is not between 1 and 100";
        QTest::newRow("quality 0, JPEG page") << "kept.jpg" << 0 << 0 << -1 << "quality 0 is not between 1 and 100";
        QTest::newRow("quality 101, WebP page") << "kept.webp" << 101 << 0 << -1
                                                << "quality 101 is not between 1 and 100";
        QTest::newRow("unknown subsampling, JPEG page") << "kept.jpg" << 75 << 5 << -1 << "unknown chroma subsampling";
        QTest::newRow("unknown subsampling, PDF") << "kept.pdf" << 75 << -2 << -1 << "unknown chroma subsampling";
        QTest::newRow("PNG level 10, PNG page") << "kept.png" << 75 << 0 << 10
                                                << "PNG compression level 10 is not between -1 and 9";
    }

    void format_options_refused()
    {
        QFETCH(QString, name);
        QFETCH(int, quality);
        QFETCH(int, subsampling);
        QFETCH(int, png_level);
        QFETCH(QString, message);
        QTemporaryDir here;
        const QString dst = here.filePath(name);
        QVERIFY(write_all(dst, "what was there"));
        tesslib::Options options;
        options.quality = quality;
        options.subsampling = static_cast<tesslib::Subsampling>(subsampling);
        options.png_compression_level = png_level;
        const std::string missing = here.filePath("missing.jpg").toStdString();
        for (const bool dry : {true, false}) {
            try {
                if (dry)
                    tesslib::plan_sheet(missing, dst.toStdString(), passport_sheet(), options);
                else
                    tesslib::create_sheet(missing, dst.toStdString(), passport_sheet(), options);
                QFAIL("written");
            } catch (const tesslib::Error& e) {
                QCOMPARE(QString::fromUtf8(e.what()), message);
            }
        }
        QCOMPARE(read_all(dst), QByteArray("what was there"));
        QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // A refused or cancelled sheet leaves the file that was there, and no
    // other file beside it.
    void failures_leave_the_destination_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("PDF, tile too large") << "kept.pdf" << false;
        QTest::newRow("PNG, tile too large") << "kept.png" << false;
        QTest::newRow("PDF, cancelled") << "kept.pdf" << true;
        QTest::newRow("PNG, cancelled") << "kept.png" << true;
    }

    void failures_leave_the_destination()
    {
        QFETCH(QString, name);
        QFETCH(bool, cancel);
        QTemporaryDir here;
        const QString dst = here.filePath(name);
        QVERIFY(write_all(dst, "what was there"));
        tesslib::Sheet sheet = passport_sheet();
        std::atomic<bool> flag{cancel};
        tesslib::Options options;
        options.cancel = &flag;
        if (!cancel) sheet.tile_width_pt = 300 * kMm;
        try {
            tesslib::create_sheet(jpeg_.toStdString(), dst.toStdString(), sheet, options);
            QFAIL("written");
        } catch (const tesslib::Cancelled&) {
            QVERIFY(cancel);
        } catch (const tesslib::Error& e) {
            QVERIFY(!cancel);
            QVERIFY2(QString::fromUtf8(e.what()).contains("larger than the printable area"), e.what());
        }
        QCOMPARE(read_all(dst), QByteArray("what was there"));
        QCOMPARE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // Progress rises to 1 for both kinds of output.
    void progress_reaches_the_end()
    {
        for (const QString& name : {QStringLiteral("progress.pdf"), QStringLiteral("progress.png")}) {
            double last = -1;
            bool rising = true;
            tesslib::Options options;
            options.progress = [&](double f) {
                rising = rising && f >= last;
                last = f;
            };
            tesslib::create_sheet(deep_.toStdString(), path(name).toStdString(), passport_sheet(), options);
            QVERIFY(rising);
            QCOMPARE(last, 1.0);
        }
    }
};

QTEST_GUILESS_MAIN(TestSheetOutput)
#include "test_sheet_output.moc"
