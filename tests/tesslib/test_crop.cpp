// One crop of the upright picture and a quarter turn, for every tile of a
// grid and every copy of a sheet: each output read back by what is not ours
// (Qt's and Pillow's readers, poppler) against the crop made here the naive
// way, from the upright picture.
#include <tesslib/tesslib.h>

#include "support/exif_pictures.h"
#include "support/files.h"
#include "support/paper_beside.h"
#include "support/png_bytes.h"
#include "support/programs.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <optional>

using namespace tessio::test;

Q_DECLARE_METATYPE(tesslib::ErrorKind)

namespace {

constexpr double kMm = 72 / 25.4;

// A PNG of `stored` whose eXIf chunk says `orientation`: Qt writes the
// pixels, the chunk goes in after the header.
QByteArray png_with_orientation(const QImage& stored, int orientation)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(stored)) return {};
    if (orientation == 1) return png;
    const std::vector<std::uint8_t> exif = exif_block(false, {orientation_entry(orientation)}, false);
    // The signature, then IHDR's 25 bytes.
    constexpr int kAfterHeader = 8 + 25;
    return png.left(kAfterHeader)
           + png_chunk("eXIf", QByteArray(reinterpret_cast<const char*>(exif.data()), qsizetype(exif.size())))
           + png.mid(kAfterHeader);
}

// The crop of the upright picture turned, the naive way: Qt's copy and
// rotation.
QImage naive_crop(const QImage& upright, const QRect& crop, int turn)
{
    const QImage part = upright.copy(crop);
    return turn == 0 ? part : part.transformed(QTransform().rotate(turn));
}

// A grid of `tile`, `gap` pixels of `bg` around and between the tiles.
QImage naive_grid(const QImage& tile, int cols, int rows, int gap, QColor bg)
{
    QImage grid(cols * tile.width() + (cols + 1) * gap, rows * tile.height() + (rows + 1) * gap, QImage::Format_ARGB32);
    grid.fill(bg);
    QPainter p(&grid);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) p.drawImage(gap + c * (tile.width() + gap), gap + r * (tile.height() + gap), tile);
    return grid;
}

// A plain RGB picture of gradients, as a PNG at `file`.
bool picture_png(const QString& file, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(255 * x / width, 255 * y / height, 90));
    return image.save(file, "png");
}

// A JPEG of smooth ramps and waves, which show any shift, turn or mirror
// and which a resampling filter keeps; its APP1 says `orientation`, and the
// pixels are stored for it, so that the picture upright is `upright`.
QByteArray jpeg_with_orientation(const QImage& upright, int orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    if (!writer.write(stored_for(upright, orientation))) return {};
    if (orientation == 1) return jpeg;
    const std::vector<std::uint8_t> exif = exif_block(true, {orientation_entry(orientation)}, true);
    const QByteArray body(reinterpret_cast<const char*>(exif.data()), qsizetype(exif.size()));
    QByteArray app1;
    app1.append(char(0xff)).append(char(0xe1)).append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xff));
    return jpeg.left(2) + app1 + body + jpeg.mid(2);
}

QImage waves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(20 + 215 * x / width, 20 + 215 * y / height,
                                      int(128 + 100 * std::sin(x * 24.0 / width) * std::cos(y * 12.0 / height))));
    return image;
}

// The bytes from the first start of scan to the end: the coded picture.
QByteArray scan_data(const QByteArray& jpeg)
{
    const qsizetype at = jpeg.indexOf(QByteArray("\xff\xda", 2));
    return at < 0 ? QByteArray() : jpeg.mid(at);
}

// How far a copy on a page, read by Pillow, is from the naive crop made by
// Pillow from the source: upright by its EXIF, cropped, turned and resized
// with its Lanczos filter to the copy's picture. Prints the pixels compared,
// the mean and the worst difference of a sample, over what shows of the
// copy less two pixels round it.
constexpr const char* kCompare = R"(
import sys
from PIL import Image, ImageOps
T = getattr(Image, 'Transpose', Image)
page = Image.open(sys.argv[1]).convert('RGB')
src = ImageOps.exif_transpose(Image.open(sys.argv[2])).convert('RGB')
cx, cy, cw, ch, turn = map(int, sys.argv[3:8])
x0, y0, w, h = map(float, sys.argv[8:12])
vx0, vy0, vx1, vy1 = map(int, sys.argv[12:16])
part = src.crop((cx, cy, cx + cw, cy + ch))
part = {0: part, 90: None, 180: None, 270: None}[turn] or part.transpose(
    {90: T.ROTATE_270, 180: T.ROTATE_180, 270: T.ROTATE_90}[turn])
X, Y = round(x0), round(y0)
want = part.resize((round(w), round(h)), Image.LANCZOS)
n = total = worst = 0
for y in range(vy0 + 2, vy1 - 2):
    for x in range(vx0 + 2, vx1 - 2):
        g = page.getpixel((x, y))
        e = want.getpixel((min(max(x - X, 0), want.width - 1), min(max(y - Y, 0), want.height - 1)))
        d = max(abs(a - b) for a, b in zip(g, e))
        n += 1
        total += d
        worst = max(worst, d)
print(n, total / max(n, 1), worst)
)";

struct Compared {
    int pixels = 0;
    double mean = 1e9;
    int worst = 1 << 30;
};

tesslib::Sheet photo_sheet()
{
    tesslib::Sheet s;
    s.paper = tesslib::paper_named("A4");
    s.tile_width_pt = 35 * kMm;
    s.tile_height_pt = 45 * kMm;
    return s;
}

}  // namespace

class TestCrop : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    void refused_data();
    void refused();
    void grid_is_the_naive_crop_data();
    void grid_is_the_naive_crop();
    void jpeg_grid_is_the_crop_of_its_whole_data();
    void jpeg_grid_is_the_crop_of_its_whole();
    void grid_info_is_the_crops();
    void plan_places_the_crop_data();
    void plan_places_the_crop();
    void sheet_shows_the_crop_data();
    void sheet_shows_the_crop();
};

// Every way in refuses the same crop with the same message: check_crop,
// grid_info, create_image (before anything is written) and plan_sheet.
void TestCrop::refused_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("turn");
    QTest::addColumn<tesslib::ErrorKind>("kind");
    QTest::addColumn<QString>("message");
    // The picture is 40 x 30.
    QTest::newRow("past the right edge") << 10 << 0 << 31 << 30 << 0 << tesslib::ErrorKind::CropOutsidePicture
                                         << "the crop of 31 x 30 pixels at (10, 0) reaches past the picture, which "
                                            "is 40 x 30 pixels: move it or make it smaller";
    QTest::newRow("past the bottom") << 0 << 1 << 40 << 30 << 90 << tesslib::ErrorKind::CropOutsidePicture
                                     << "the crop of 40 x 30 pixels at (0, 1) reaches past the picture, which is "
                                        "40 x 30 pixels: move it or make it smaller";
    QTest::newRow("left of it") << -1 << 0 << 5 << 5 << 0 << tesslib::ErrorKind::CropOutsidePicture
                                << "the crop of 5 x 5 pixels at (-1, 0) reaches past the picture, which is 40 x 30 "
                                   "pixels: move it or make it smaller";
    QTest::newRow("so far it overflows") << 2147483600 << 0 << 100 << 5 << 0 << tesslib::ErrorKind::CropOutsidePicture
                                         << "the crop of 100 x 5 pixels at (2147483600, 0) reaches past the picture, "
                                            "which is 40 x 30 pixels: move it or make it smaller";
    QTest::newRow("no width") << 0 << 0 << 0 << 5 << 0 << tesslib::ErrorKind::EmptyCrop
                              << "the crop of 0 x 5 pixels at (0, 0) holds no pixel: its width and height must be 1 "
                                 "or more";
    QTest::newRow("negative height") << 3 << 3 << 5 << -2 << 0 << tesslib::ErrorKind::EmptyCrop
                                     << "the crop of 5 x -2 pixels at (3, 3) holds no pixel: its width and height "
                                        "must be 1 or more";
    QTest::newRow("half a turn") << 0 << 0 << 5 << 5 << 180 << tesslib::ErrorKind::BadTurn
                                 << "a turn of 180 degrees is not a quarter turn: give 90 (clockwise) or 270 "
                                    "(counter-clockwise)";
    QTest::newRow("counter-clockwise as negative") << 0 << 0 << 5 << 5 << -90 << tesslib::ErrorKind::BadTurn
                                                   << "a turn of -90 degrees is not a quarter turn: give 90 "
                                                      "(clockwise) or 270 (counter-clockwise)";
}

void TestCrop::refused()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, turn);
    QFETCH(tesslib::ErrorKind, kind);
    QFETCH(QString, message);
    const tesslib::PixelRect crop{x, y, w, h};
    const auto expect = [&](const char* where, const std::function<void()>& call) {
        try {
            call();
            QFAIL(qPrintable(QString(where) + " took the crop"));
        } catch (const tesslib::Error& e) {
            QCOMPARE(QString::fromStdString(e.what()), message);
            QCOMPARE(e.kind(), kind);
        }
    };
    expect("check_crop", [&] { tesslib::check_crop(crop, turn, 40, 30); });

    const QString src = path("refused.png");
    QVERIFY(picture_png(src, 40, 30));
    tesslib::Options options;
    options.crop = crop;
    options.turn = turn;
    const std::string dst = path("refused_grid.png").toStdString();
    expect("create_image", [&] { tesslib::create_image(src.toStdString(), dst, 2, 2, 1, std::nullopt, options); });
    QVERIFY(!QFile::exists(QString::fromStdString(dst)));
    const tesslib::GridInfo info =
        tesslib::grid_info(tesslib::read_image_info(src.toStdString()), dst, 2, 2, 1, std::nullopt, options);
    QVERIFY(!info.writable());
    QCOMPARE(QString::fromStdString(info.refusal), message);
    QCOMPARE(info.refusal_details.kind, kind);

    tesslib::Sheet sheet = photo_sheet();
    sheet.crop = crop;
    sheet.turn = turn;
    expect("plan_sheet", [&] { tesslib::plan_sheet(sheet, 40, 30); });
    const std::string pdf = path("refused.pdf").toStdString();
    expect("create_sheet", [&] { tesslib::create_sheet(src.toStdString(), pdf, sheet); });
    QVERIFY(!QFile::exists(QString::fromStdString(pdf)));
}

// The grid's tiles are the crop of the upright picture, turned, copied
// pixel for pixel, whatever the orientation the file states: the crop
// reaches the stored pixels through the orientation.
void TestCrop::grid_is_the_naive_crop_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<int>("turn");
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (int turn : {0, 90, 270}) {
            const QByteArray name = "orientation " + QByteArray::number(orientation) + ", turn " + QByteArray::number(turn);
            QTest::newRow(name + ", a corner") << orientation << QRect(0, 0, 7, 5) << turn;
            QTest::newRow(name + ", inside") << orientation << QRect(3, 4, 11, 6) << turn;
            QTest::newRow(name + ", to the far corner") << orientation << QRect(9, 6, 14, 13) << turn;
        }
    QTest::newRow("the whole picture, turned") << 6 << QRect(0, 0, 23, 19) << 90;
    QTest::newRow("one pixel") << 5 << QRect(22, 18, 1, 1) << 270;
}

// A JPEG read a row at a time: the tiles are the crop of the grid of one
// whole tile, made from the same file.
void TestCrop::jpeg_grid_is_the_crop_of_its_whole_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<int>("turn");
    QTest::newRow("rows from the middle") << 1 << QRect(40, 70, 200, 60) << 0;
    QTest::newRow("the last rows, turned") << 1 << QRect(0, 180, 360, 60) << 90;
    QTest::newRow("turned by EXIF, and turned") << 6 << QRect(13, 7, 101, 211) << 270;
    QTest::newRow("mirrored by EXIF") << 2 << QRect(300, 0, 60, 240) << 0;
}

void TestCrop::jpeg_grid_is_the_crop_of_its_whole()
{
    QFETCH(int, orientation);
    QFETCH(QRect, crop);
    QFETCH(int, turn);
    const QString src = path("waves-grid.jpg");
    QVERIFY(write_all(src, jpeg_with_orientation(waves(360, 240), orientation)));
    const QString whole = path("waves-whole.png");
    tesslib::create_image(src.toStdString(), whole.toStdString(), 1, 1, 0);
    const QImage upright = QImage(whole).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(upright.size(), QSize(360, 240));
    tesslib::Options options;
    options.crop = tesslib::PixelRect{crop.x(), crop.y(), crop.width(), crop.height()};
    options.turn = turn;
    const QString dst = path("waves-cropped.png");
    tesslib::create_image(src.toStdString(), dst.toStdString(), 2, 3, 4, std::string("#000000"), options);
    QCOMPARE(QImage(dst).convertToFormat(QImage::Format_ARGB32),
             naive_grid(naive_crop(upright, crop, turn), 2, 3, 4, Qt::black));
}

void TestCrop::grid_is_the_naive_crop()
{
    QFETCH(int, orientation);
    QFETCH(QRect, crop);
    QFETCH(int, turn);
    // Upright 23 x 19, every pixel different.
    const QImage upright = asymmetric(23, 19, QImage::Format_ARGB32);
    const QString src = path("oriented.png");
    write_all(src, png_with_orientation(stored_for(upright, orientation), orientation));
    tesslib::Options options;
    options.crop = tesslib::PixelRect{crop.x(), crop.y(), crop.width(), crop.height()};
    options.turn = turn;
    const QString dst = path("cropped_grid.png");
    tesslib::create_image(src.toStdString(), dst.toStdString(), 3, 2, 2, std::string("#204060"), options);
    const QImage got = QImage(dst).convertToFormat(QImage::Format_ARGB32);
    const QImage want = naive_grid(naive_crop(upright, crop, turn), 3, 2, 2, QColor(0x20, 0x40, 0x60));
    QCOMPARE(got.size(), want.size());
    QCOMPARE(got, want);
}

// grid_info() tells the size create_image() writes, the crop turned.
void TestCrop::grid_info_is_the_crops()
{
    const QString src = path("info.png");
    QVERIFY(picture_png(src, 40, 30));
    tesslib::Options options;
    options.crop = tesslib::PixelRect{5, 6, 17, 9};
    for (int turn : {0, 90, 270}) {
        options.turn = turn;
        const std::string dst = path("info_grid.png").toStdString();
        const tesslib::GridInfo info =
            tesslib::grid_info(tesslib::read_image_info(src.toStdString()), dst, 3, 2, 4, std::nullopt, options);
        QVERIFY2(info.writable(), info.refusal.c_str());
        tesslib::create_image(src.toStdString(), dst, 3, 2, 4, std::nullopt, options);
        const QImage written(QString::fromStdString(dst));
        QCOMPARE(written.width(), int(info.width));
        QCOMPARE(written.height(), int(info.height));
        const int tile_w = turn ? 9 : 17, tile_h = turn ? 17 : 9;
        QCOMPARE(info.width, 3 * tile_w + 4 * 4);
        QCOMPARE(info.height, 2 * tile_h + 3 * 4);
    }
}

// The plan places the crop, turned, as it would a whole picture of its size:
// its effective resolution is the crop's pixels over the copy's size, a
// Natural tile the crop's own print size.
void TestCrop::plan_places_the_crop_data()
{
    QTest::addColumn<int>("tile_size");  // 0 physical, 1 natural
    QTest::addColumn<int>("placement");  // 0 fit, 1 fill
    QTest::addColumn<int>("turn");
    QTest::addColumn<double>("want_w_pt");  // the picture in its cell
    QTest::addColumn<double>("want_h_pt");
    QTest::addColumn<double>("want_ppi");
    // A 3000 x 2000 picture at 600 x 300 ppi; the crop 700 x 900 at (1000, 500).
    // Fill of 35 x 45 mm: the crop's shape is the tile's, which it fills exactly.
    QTest::newRow("fill, the tile's shape") << 0 << 1 << 0 << 35 * kMm << 45 * kMm << 700 / (35 / 25.4);
    // Fit of the crop turned (900 x 700) in 35 x 45 mm: 35 mm wide.
    QTest::newRow("fit, turned") << 0 << 0 << 90 << 35 * kMm << 35 * kMm * 700 / 900 << 900 / (35 / 25.4);
    QTest::newRow("fill, turned the other way") << 0 << 1 << 270 << 45 * kMm * 900 / 700 << 45 * kMm
                                                << 700 / (45 / 25.4);
    // Natural: 700 px at 600 ppi across, 900 at 300 down; turned, the
    // resolutions turn with the pixels.
    QTest::newRow("natural") << 1 << 0 << 0 << 700 / 600.0 * 72 << 900 / 300.0 * 72 << 300.0;
    QTest::newRow("natural, turned") << 1 << 0 << 90 << 900 / 300.0 * 72 << 700 / 600.0 * 72 << 300.0;
}

void TestCrop::plan_places_the_crop()
{
    QFETCH(int, tile_size);
    QFETCH(int, placement);
    QFETCH(int, turn);
    QFETCH(double, want_w_pt);
    QFETCH(double, want_h_pt);
    QFETCH(double, want_ppi);
    tesslib::Sheet s = photo_sheet();
    s.tile_size = tile_size ? tesslib::TileSize::Natural : tesslib::TileSize::Physical;
    s.placement = placement ? tesslib::Placement::Fill : tesslib::Placement::Fit;
    s.crop = tesslib::PixelRect{1000, 500, 700, 900};
    s.turn = turn;
    const tesslib::SheetPlan p = tesslib::plan_sheet(s, 3000, 2000, 600, 300);
    QCOMPARE(p.crop.x, 1000);
    QCOMPARE(p.crop.y, 500);
    QCOMPARE(p.crop.width, 700);
    QCOMPARE(p.crop.height, 900);
    QCOMPARE(p.turn, turn);
    QCOMPARE(p.picture_width, 3000);
    QCOMPARE(p.picture_height, 2000);
    QVERIFY2(std::abs(p.picture_in_cell.width - want_w_pt) < 1e-6,
             qPrintable(QString::number(p.picture_in_cell.width) + " pt wide, not " + QString::number(want_w_pt)));
    QVERIFY2(std::abs(p.picture_in_cell.height - want_h_pt) < 1e-6,
             qPrintable(QString::number(p.picture_in_cell.height) + " pt high, not " + QString::number(want_h_pt)));
    QVERIFY2(std::abs(p.ppi - want_ppi) < 1e-6, qPrintable(QString::number(p.ppi) + " ppi, not " + QString::number(want_ppi)));
    // Centred in the cell, as a whole picture is.
    QVERIFY(std::abs(2 * p.picture_in_cell.x + p.picture_in_cell.width - p.tile_width_pt) < 1e-6);
    QVERIFY(std::abs(2 * p.picture_in_cell.y + p.picture_in_cell.height - p.tile_height_pt) < 1e-6);
    // Without a crop, the whole picture.
    s.crop.reset();
    s.turn = 0;
    const tesslib::SheetPlan whole = tesslib::plan_sheet(s, 3000, 2000, 600, 300);
    QCOMPARE(whole.crop.width, 3000);
    QCOMPARE(whole.crop.height, 2000);
}

// A PDF of a JPEG and a raster page: every copy shows the crop, turned, where
// its picture lies, and nothing of the picture outside it; the PDF still
// holds the JPEG once, its coded data the source's own.
void TestCrop::sheet_shows_the_crop_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<QRect>("crop");  // of the upright 360 x 240 picture; null: none
    QTest::addColumn<int>("turn");
    QTest::addColumn<bool>("turn_to_fill");
    QTest::addColumn<int>("scale");  // the picture and the crop that many times larger
    for (const QString format : {"pdf", "png"}) {
        const QByteArray f = format.toLatin1() + ", ";
        QTest::newRow(f + "fill, the tile's shape") << format << 1 << true << QRect(60, 40, 180, 120) << 0 << false << 1;
        QTest::newRow(f + "fit, turned, a photo turned by EXIF, turned copies")
            << format << 6 << false << QRect(30, 20, 200, 100) << 90 << true << 1;
        QTest::newRow(f + "fill, turned the other way, by EXIF too, turned copies")
            << format << 6 << true << QRect(100, 10, 150, 150) << 270 << true << 1;
        QTest::newRow(f + "fit, the whole picture turned") << format << 3 << false << QRect() << 90 << false << 1;
        QTest::newRow(f + "fill, a sliver at the far corner")
            << format << 8 << true << QRect(300, 200, 60, 40) << 0 << true << 1;
    }
    // A photo many times its copies: read reduced, so that the crop is
    // twice its copy, the crop's edges between the reduced pixels.
    QTest::newRow("png, a large photo's crop, read reduced")
        << QString("png") << 1 << true << QRect(60, 40, 180, 120) << 0 << false << 10;
    QTest::newRow("png, a large photo's crop, read reduced, turned by EXIF and turned")
        << QString("png") << 6 << false << QRect(33, 17, 201, 107) << 90 << true << 10;
}

void TestCrop::sheet_shows_the_crop()
{
    QFETCH(QString, format);
    QFETCH(int, orientation);
    QFETCH(bool, fill);
    QFETCH(QRect, crop);
    QFETCH(int, turn);
    QFETCH(bool, turn_to_fill);
    QFETCH(int, scale);
    for (const char* tool : {"pdfimages", "pdftoppm"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) QSKIP(qPrintable(QString(tool) + " is not installed"));
    const QString src = path("waves.jpg");
    const QByteArray source = jpeg_with_orientation(waves(360 * scale, 240 * scale), orientation);
    QVERIFY(write_all(src, source));

    // 30 x 20 mm on A6 portrait leaves a strip at the right for copies
    // turned a quarter.
    tesslib::Sheet sheet;
    sheet.paper = tesslib::paper_named("A6");
    sheet.orientation = tesslib::SheetOrientation::Portrait;
    sheet.tile_width_pt = 30 * kMm;
    sheet.tile_height_pt = 20 * kMm;
    sheet.gap_pt = 4 * kMm;
    sheet.placement = fill ? tesslib::Placement::Fill : tesslib::Placement::Fit;
    sheet.turn_to_fill = turn_to_fill;
    sheet.dpi = 150;
    const QRect naive = crop.isNull() ? QRect(0, 0, 360 * scale, 240 * scale)
                                      : QRect(crop.topLeft() * scale, crop.size() * scale);
    if (!crop.isNull()) sheet.crop = tesslib::PixelRect{naive.x(), naive.y(), naive.width(), naive.height()};
    sheet.turn = turn;

    const QString out = path("waves-sheet." + format);
    tesslib::create_sheet(src.toStdString(), out.toStdString(), sheet);
    const tesslib::SheetPlan plan = tesslib::plan_sheet(src.toStdString(), sheet);
    QCOMPARE(plan.turned > 0, turn_to_fill);
    QString page = out;
    if (format == "pdf") {
        // The JPEG once, as stored (its sides as the file has them), its coded
        // data untouched.
        const Run list = run("pdfimages", {"-list", out});
        QVERIFY2(list.ok, qPrintable(list.what));
        const QList<QByteArray> rows = list.out.split('\n').mid(2);
        QSet<QByteArray> objects;
        for (const QByteArray& row : rows) {
            const QList<QByteArray> cols = row.simplified().split(' ');
            if (cols.size() < 11) continue;
            QCOMPARE(cols[3], QByteArray::number(orientation >= 5 ? 240 : 360));
            QCOMPARE(cols[4], QByteArray::number(orientation >= 5 ? 360 : 240));
            QCOMPARE(cols[8], QByteArray("jpeg"));
            objects << cols[10];
        }
        QCOMPARE(objects.size(), 1);
        const Run extract = run("pdfimages", {"-j", "-f", "1", "-l", "1", out, path("waves-stored")});
        QVERIFY2(extract.ok, qPrintable(extract.what));
        QCOMPARE(scan_data(read_all(path("waves-stored-000.jpg"))), scan_data(source));
        page = path("waves-render");
        const Run render = run("pdftoppm", {"-r", "150", "-png", "-singlefile", out, page});
        QVERIFY2(render.ok, qPrintable(render.what));
        page += ".png";
    }
    const QImage image = QImage(page).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!image.isNull());
    const double s = 150 / 72.0;
    const bool raster = format != "pdf";

    // The first copy of the grid and the first turned one, turned a
    // quarter more.
    QList<int> copies{0};
    if (plan.turned > 0) copies << int(plan.cells.size()) - plan.turned;
    for (int index : copies) {
        const tesslib::RectPt& cell = plan.cells[std::size_t(index)];
        const bool turned = index >= int(plan.cells.size()) - plan.turned;
        const tesslib::RectPt& p = plan.picture_in_cell;
        // A turned cell holds the upright one turned about its top-left corner.
        const QRectF pic = turned ? QRectF(cell.x + cell.width - p.y - p.height, cell.y + p.x, p.height, p.width)
                                  : QRectF(cell.x + p.x, cell.y + p.y, p.width, p.height);
        const QRectF box(cell.x, cell.y, cell.width, cell.height);
        const QRectF shown = pic.intersected(box);
        const int total = (turn + (turned ? 90 : 0)) % 360;
        const Run compare = run(TESSIO_PYTHON,
                                {"-c", kCompare, page, src, QString::number(naive.x()), QString::number(naive.y()),
                                 QString::number(naive.width()), QString::number(naive.height()), QString::number(total),
                                 QString::number(pic.x() * s), QString::number(pic.y() * s),
                                 QString::number(pic.width() * s), QString::number(pic.height() * s),
                                 QString::number(int(std::ceil(shown.left() * s))),
                                 QString::number(int(std::ceil(shown.top() * s))),
                                 QString::number(int(std::floor(shown.right() * s))),
                                 QString::number(int(std::floor(shown.bottom() * s)))});
        QVERIFY2(compare.ok, qPrintable(compare.what));
        const QList<QByteArray> figures = compare.out.trimmed().split(' ');
        QCOMPARE(figures.size(), 3);
        const int pixels = figures[0].toInt();
        const double mean = figures[1].toDouble();
        const int worst = int(figures[2].toDouble());
        const QString said = QString("copy %1: %2 pixels, mean %3, worst %4").arg(index).arg(pixels).arg(mean).arg(worst);
        // At least a third of the copy's own area is compared.
        QVERIFY2(pixels * 3 > shown.width() * shown.height() * s * s / 3, qPrintable(said));
        // A crop one pixel off moves the waves by about six levels; a turn
        // or a crop elsewhere by a hundred.
        QVERIFY2(mean <= (raster ? 3 : 6), qPrintable(said));
        QVERIFY2(worst <= (raster ? 24 : 48), qPrintable(said));

        // Nothing of the picture outside what shows: the paper 1 mm beyond
        // the cell, and in a fitted cell beside the picture.
        const std::optional<QString> ink = tessio::test::ink_beside(image, s, kMm, index, box, pic);
        QVERIFY2(!ink, qPrintable(ink.value_or(QString())));
    }
}

QTEST_GUILESS_MAIN(TestCrop)
#include "test_crop.moc"
