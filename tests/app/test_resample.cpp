// The filter that scales the preview to the size it is shown at.
#include "resample.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>

using tessio::resample;

namespace {

// Combs of 1- and 2-pixel lines 12 apart, across and down, and a fan of
// smooth diagonals: the finest detail a preview meets.
QImage thin_lines()
{
    // The combs share the 600 x 200 picture: lines across x 0 to 288 run down its upper left, and
    // lines at y 0 to 192 run across its right half. Odd values of i get the 2-pixel pen.
    QImage image(600, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int i = 0; i < 25; ++i) {
        painter.setPen(QPen(Qt::black, 1 + i % 2));
        painter.drawLine(i * 12, 0, i * 12, 99);
        painter.drawLine(300, i * 8, 599, i * 8);
    }
    // Smoothing is turned on only after the combs, which must stay whole black pixels; the fan
    // alone gets blended edges. Its right ends climb from y 100 to 195 in steps of 5.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::darkBlue, 1));
    for (int i = 0; i < 20; ++i) painter.drawLine(0, 199, 599, 100 + i * 5);
    return image;
}

}  // namespace


// Qt Test pairs each slot with the one of the same name ending in _data and runs it once for each
// row added there; the slots without such a partner run once.
class TestResample : public QObject {
    Q_OBJECT

private:
    // Shared by the rows of same_as_pillow, which overwrite the same two files in turn; removed
    // with the test object.
    QTemporaryDir _dir;

private slots:
    void flat_stays_flat_data();
    void flat_stays_flat();
    void transparent_edge_stays_premultiplied();
    void same_as_pillow_data();
    void same_as_pillow();
    void same_size_is_unchanged();
    void nothing_to_scale();
};

void TestResample::flat_stays_flat_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<QColor>("colour");

    // Half-transparent red makes premultiplying visible: at alpha 128 the red 200 is stored as
    // about 100, so a result left unmultiplied differs from the expected pixel.
    const QColor half_red = QColor(200, 10, 10, 128);
    QTest::newRow("preview at ratio 2") << QSize(1204, 453) << QSize(913, 344) << QColor(0x33, 0x66, 0x99);
    QTest::newRow("translucent") << QSize(1204, 453) << QSize(913, 344) << half_red;
    QTest::newRow("enlarged") << QSize(10, 10) << QSize(37, 23) << half_red;
    QTest::newRow("to a thirtieth") << QSize(600, 300) << QSize(20, 10) << QColor(0xfe, 0x01, 0x80);
    QTest::newRow("to one pixel") << QSize(7, 5) << QSize(1, 1) << QColor(Qt::white);
}

// Rounding the weights must not leave a band lighter or darker than the
// colour it is.
void TestResample::flat_stays_flat()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QFETCH(QColor, colour);

    QImage image(from, QImage::Format_ARGB32);
    image.fill(colour);
    const QImage scaled = resample(image, to);
    QCOMPARE(scaled.size(), to);
    QCOMPARE(scaled.pixelFormat().premultiplied(), QPixelFormat::Premultiplied);
    // The expected value is Qt's own conversion of the flat colour to whatever format the filter
    // returned, so both sides have gone through the same rounding and can be compared for
    // equality.
    const QImage expected = image.convertToFormat(scaled.format()).copy(0, 0, 1, 1);
    // Read from the scan line, not through pixel(), which would undo the premultiplication and
    // could hide a difference of one level.
    const QRgb want = reinterpret_cast<const QRgb*>(expected.constScanLine(0))[0];
    for (int y = 0; y < to.height(); ++y)
        for (int x = 0; x < to.width(); ++x)
            QVERIFY2(reinterpret_cast<const QRgb*>(scaled.constScanLine(y))[x] == want,
                     qPrintable(QString("pixel %1, %2").arg(x).arg(y)));
}

// Beside a transparent band, the filter's overshoot must not make a colour
// brighter than its alpha, and the band must not darken the tile.
void TestResample::transparent_edge_stays_premultiplied()
{
    QImage image(301, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 150; ++x) image.setPixelColor(x, y, QColor(255, 40, 0));
    // The tile's edge at column 150 of 301 lands near column 114 of 228, so columns 10 and 200,
    // checked below, lie far outside the filter's reach.
    const QImage scaled = resample(image, {228, 30});
    for (int y = 0; y < scaled.height(); ++y) {
        const uchar* row = scaled.constScanLine(y);
        for (int x = 0; x < scaled.width(); ++x) {
            const uchar* p = row + 4 * x;  // alpha the fourth byte in either format made
            QVERIFY2(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3], qPrintable(QString("pixel %1, %2").arg(x).arg(y)));
        }
        // Far from the edge: the tile's own colour, and nothing at all.
        QCOMPARE(scaled.pixelColor(10, y), QColor(255, 40, 0));
        QCOMPARE(scaled.pixelColor(200, y).alpha(), 0);
    }
}

void TestResample::same_as_pillow_data()
{
    // An empty picture name stands for the drawing of thin_lines(); any other is a file to load.
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QSize>("to");

    const QString photo = TESSIO_TEST_DATA "/jpeg/testorig.jpg";  // 227 x 149
    QTest::newRow("photo to 0.76, as on a screen of ratio 2") << photo << QSize(172, 113);
    QTest::newRow("photo to half") << photo << QSize(114, 75);
    QTest::newRow("photo to a tenth") << photo << QSize(23, 15);
    QTest::newRow("photo enlarged") << photo << QSize(400, 263);
    QTest::newRow("photo squeezed across only") << photo << QSize(100, 149);
    QTest::newRow("thin lines to 0.76") << QString() << QSize(455, 152);
}

// An independent Lanczos of the same definition, Pillow's, gives the same
// pixels within a level of rounding.
void TestResample::same_as_pillow()
{
    QFETCH(QString, picture);
    QFETCH(QSize, to);

    // Converting a null image gives a null image, so the check below also catches a photo that
    // could not be read.
    QImage image = picture.isEmpty() ? thin_lines() : QImage(picture).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!image.isNull());
    // PNG loses nothing, so Pillow starts from exactly the pixels given to resample().
    const QString in = _dir.filePath("in.png");
    const QString out = _dir.filePath("pillow.png");
    QVERIFY(image.save(in));
    QProcess python;
    python.start(TESSIO_PYTHON, {"-c",
                                 "import sys\n"
                                 "from PIL import Image\n"
                                 "Image.open(sys.argv[1]).convert('RGB').resize((int(sys.argv[3]), int(sys.argv[4])),"
                                 " Image.LANCZOS).save(sys.argv[2])",
                                 in, out, QString::number(to.width()), QString::number(to.height())});
    // This is false as well when Python could not be started, so the exit code below is that of a
    // run that ended.
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QImage pillow = QImage(out).convertToFormat(QImage::Format_RGB32);
    const QImage ours = resample(image, to).convertToFormat(QImage::Format_RGB32);
    // Must hold before the loops, which read both pictures at the same coordinates.
    QCOMPARE(ours.size(), pillow.size());
    // The largest difference of any one channel over the whole picture: 120 against 121 in green
    // passes, 120 against 122 fails, however well the other channels agree.
    int worst = 0;
    for (int y = 0; y < to.height(); ++y) {
        for (int x = 0; x < to.width(); ++x) {
            const QRgb a = ours.pixel(x, y);
            const QRgb b = pillow.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    QVERIFY2(worst <= 1, qPrintable(QString("a sample %1 levels from Pillow's").arg(worst)));
}

void TestResample::same_size_is_unchanged()
{
    QImage image(5, 3, QImage::Format_ARGB32);
    // Red runs 0 to 200 across and green 0 to 200 down, so each pixel is different and a shifted
    // or mirrored copy would show.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) image.setPixelColor(x, y, QColor(x * 50, y * 100, 7, 255));
    const QImage same = resample(image, image.size());
    QCOMPARE(same, image.convertToFormat(same.format()));
}

// A null source, or a target with no width or no height, gives a null image rather than a failure
// the caller must catch.
void TestResample::nothing_to_scale()
{
    QVERIFY(resample(QImage(), {10, 10}).isNull());
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(resample(image, {0, 10}).isNull());
    QVERIFY(resample(image, {10, 0}).isNull());
}

// Only images are used here, no window, so a core application is enough and no display platform is
// needed.
QTEST_GUILESS_MAIN(TestResample)
#include "test_resample.moc"
