// 16-bit sources: the grid keeps every sample, read back with libpng at 16
// bits against a naive grid built here; a JPEG of one holds what the 8-bit
// read of it gave; Qt's 16-bit formats come in and go out at 16 bits.
#include "support/exif_pictures.h"
#include "support/files.h"
#include "support/png_bytes.h"
#include <tesslib/tesslib.h>

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace tessio::test;

namespace {

const QString kPngSuite = QStringLiteral(TESSIO_TEST_DATA "/pngsuite/");
const QString kJpeg = QStringLiteral(TESSIO_TEST_DATA "/jpeg/");

std::string utf8(const QString& s) { return s.toStdString(); }

// A picture as libpng gives it untransformed: samples in the file's order,
// 16-bit ones as numbers.
struct Samples {
    int width = 0;
    int height = 0;
    int channels = 0;
    int depth = 0;
    std::vector<std::uint16_t> values;  // width * height * channels

    std::uint16_t at(int x, int y, int c) const
    {
        return values[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels) + std::size_t(c)];
    }
};

// Holds the setjmp apart from every C++ object, so the jump skips no destructor.
bool read_png_rows(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

// The PNG at `path` read with libpng, nothing scaled or expanded; an empty
// result (and a failed test) for anything it refuses.
Samples read_png(const QString& path)
{
    Samples out;
    std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "rb");
    if (!file) {
        QTest::qFail(qPrintable("cannot open " + path), __FILE__, __LINE__);
        return out;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    if (read_png_rows(png, info)) {
        out.width = int(png_get_image_width(png, info));
        out.height = int(png_get_image_height(png, info));
        out.channels = png_get_channels(png, info);
        out.depth = png_get_bit_depth(png, info);
        png_bytepp rows = png_get_rows(png, info);
        for (int y = 0; y < out.height; ++y)
            for (int i = 0; i < out.width * out.channels; ++i)
                out.values.push_back(out.depth == 16 ? std::uint16_t(rows[y][2 * i] << 8 | rows[y][2 * i + 1])
                                                     : rows[y][i]);
    } else {
        QTest::qFail(qPrintable("libpng refuses " + path), __FILE__, __LINE__);
        out = Samples{};
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

// The same samples from a 16-bit QImage (Grayscale16, RGBX64 or RGBA64),
// `channels` of them a pixel: RGBX64's fourth dropped.
Samples samples_of(const QImage& image, int channels)
{
    Samples out{image.width(), image.height(), channels, 16, {}};
    const int step = image.format() == QImage::Format_Grayscale16 ? 1 : 4;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const quint16*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < channels; ++c) out.values.push_back(line[x * step + c]);
    }
    return out;
}

// The grid as the rules say it is, built naively pixel by pixel at 16 bits.
Samples naive_grid(const Samples& tile, int cols, int rows, int gap, const std::optional<std::string>& bg)
{
    int channels = tile.channels;
    std::uint16_t fill[4] = {0, 0, 0, 0};
    if (gap == 0) {
        // no band: the source's channels
    } else if (bg) {
        const unsigned rgb = unsigned(std::stoul(bg->substr(1), nullptr, 16));
        const std::uint16_t r = std::uint16_t((rgb >> 16 & 0xff) * 257);
        const std::uint16_t g = std::uint16_t((rgb >> 8 & 0xff) * 257);
        const std::uint16_t b = std::uint16_t((rgb & 0xff) * 257);
        if ((r != g || g != b) && channels <= 2) channels += 2;
        if (channels <= 2) {
            fill[0] = r;
            fill[1] = 0xffff;
        } else {
            fill[0] = r;
            fill[1] = g;
            fill[2] = b;
            fill[3] = 0xffff;
        }
    } else if (channels == 1 || channels == 3) {
        ++channels;  // transparent bands
    }
    Samples out{cols * tile.width + (cols + 1) * gap, rows * tile.height + (rows + 1) * gap, channels, 16, {}};
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const int tx = (x - gap) % (tile.width + gap);
            const int ty = (y - gap) % (tile.height + gap);
            const bool in_tile = x >= gap && y >= gap && tx < tile.width && ty < tile.height;
            for (int c = 0; c < channels; ++c) {
                if (!in_tile) {
                    out.values.push_back(fill[c]);
                    continue;
                }
                const bool alpha = (channels == 2 || channels == 4) && c == channels - 1;
                const bool tile_alpha = tile.channels == 2 || tile.channels == 4;
                if (alpha)
                    out.values.push_back(tile_alpha ? tile.at(tx, ty, tile.channels - 1) : 0xffff);
                else
                    out.values.push_back(tile.at(tx, ty, tile.channels >= 3 ? c : 0));
            }
        }
    }
    return out;
}

// The first difference, or an empty string.
QString difference(const Samples& actual, const Samples& expected)
{
    if (actual.width != expected.width || actual.height != expected.height || actual.channels != expected.channels
        || actual.depth != expected.depth)
        return QString("%1 x %2, %3 channels of %4 bits; expected %5 x %6, %7 of %8")
            .arg(actual.width).arg(actual.height).arg(actual.channels).arg(actual.depth)
            .arg(expected.width).arg(expected.height).arg(expected.channels).arg(expected.depth);
    for (std::size_t i = 0; i < actual.values.size(); ++i) {
        if (actual.values[i] == expected.values[i]) continue;
        const std::size_t pixel = i / std::size_t(actual.channels);
        return QString("pixel (%1,%2) sample %3 is %4, expected %5")
            .arg(pixel % std::size_t(actual.width)).arg(pixel / std::size_t(actual.width))
            .arg(i % std::size_t(actual.channels)).arg(actual.values[i]).arg(expected.values[i]);
    }
    return {};
}

// A 16-bit picture with every sample different and high and low bytes that
// differ, so that a swapped or truncated sample shows.
QImage pattern_16(QImage::Format format, int width, int height)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint16*>(image.scanLine(y));
        const int samples = format == QImage::Format_Grayscale16 ? 1 : 4;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < samples; ++c) {
                const bool opaque = format == QImage::Format_RGBX64 && c == 3;
                line[x * samples + c] = opaque ? 0xffff : quint16(x * 4099 + y * 257 * 7 + c * 9001 + 0x1234);
            }
        }
    }
    return image;
}

}  // namespace

class TestDepth : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(tmp_.isValid()); }
    void png_grid_keeps_16_bits_data();
    void png_grid_keeps_16_bits();
    void png_grid_of_16_bit_copies_data();
    void png_grid_of_16_bit_copies();
    void tiff_source_keeps_16_bits_data();
    void tiff_source_keeps_16_bits();
    void jpeg_from_16_bits_as_from_8_data();
    void jpeg_from_16_bits_as_from_8();
    void qt_outputs_data();
    void qt_outputs();
    void info_gives_the_depth();
    void turned_16_bit_source_data();
    void turned_16_bit_source();

private:
    QString out(const QString& name) const { return tmp_.filePath(name); }
    QTemporaryDir tmp_;
};

void TestDepth::png_grid_keeps_16_bits_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("bg");
    const QStringList sources = {kPngSuite + "basn0g16.png", kPngSuite + "basn4a16.png", kPngSuite + "basn2c16.png",
                                 kPngSuite + "basn6a16.png", kJpeg + "monkey16.png"};
    struct Shape {
        const char* name;
        int cols, rows, gap;
        const char* bg;
    };
    const Shape shapes[] = {
        {"1 x 1, no gap", 1, 1, 0, ""},
        {"3 x 2, no gap", 3, 2, 0, ""},
        {"1 x 1, gap 3, transparent", 1, 1, 3, ""},
        {"3 x 2, gap 2, transparent", 3, 2, 2, ""},
        {"2 x 3, gap 5, #336699", 2, 3, 5, "#336699"},
        {"2 x 2, gap 1, nearly grey #80807f", 2, 2, 1, "#80807f"},
        {"4 x 1, gap 2, grey #a0a0a0", 4, 1, 2, "#a0a0a0"},
    };
    for (const QString& source : sources)
        for (const Shape& s : shapes)
            QTest::addRow("%s, %s", qPrintable(QFileInfo(source).fileName()), s.name)
                << source << s.cols << s.rows << s.gap << QString::fromLatin1(s.bg);
}

// Every sample of the tiles as the file holds it, the bands c * 257 or
// transparent, and a 16-bit PNG of the right colour type.
void TestDepth::png_grid_keeps_16_bits()
{
    QFETCH(QString, source);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);
    QFETCH(QString, bg);
    const std::optional<std::string> colour = bg.isEmpty() ? std::nullopt : std::optional(utf8(bg));
    const Samples tile = read_png(source);
    QCOMPARE(tile.depth, 16);
    const QString grid = out("grid.png");
    tesslib::create_image(utf8(source), utf8(grid), cols, rows, gap, colour);
    const QString diff = difference(read_png(grid), naive_grid(tile, cols, rows, gap, colour));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestDepth::png_grid_of_16_bit_copies_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("bg");
    // Noisy tiles, whose copies across a row go out as blocks of matches
    // (a period within deflate's 32 KiB reach) or compressed once and
    // repeated (beyond it), after the rows compressed on their own.
    QTest::newRow("copies within reach, transparent") << 1500 << 3 << 2 << "";
    QTest::newRow("copies within reach, #336699") << 1500 << 3 << 3 << "#336699";
    QTest::newRow("copies out of reach, transparent") << 4500 << 3 << 2 << "";
    QTest::newRow("copies out of reach, whole periods") << 4100 << 3 << 1 << "#336699";
    // One column of rows longer than a stripe (4 MiB): every stripe one row.
    QTest::newRow("a stripe of one row") << 540000 << 1 << 0 << "";
}

// A 16-bit grid of a source no filter predicts, every sample read back by
// libpng.
void TestDepth::png_grid_of_16_bit_copies()
{
    QFETCH(int, width);
    QFETCH(int, cols);
    QFETCH(int, gap);
    QFETCH(QString, bg);
    QImage picture(width, cols == 1 ? 3 : 5, QImage::Format_RGBA64);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<quint16*>(picture.scanLine(y));
        for (int i = 0; i < width * 4; ++i) {
            quint32 h = quint32(i) * 0x9e3779b1u + quint32(y) * 0x85ebca77u;
            h ^= h >> 15;
            h *= 0x2c1b3c6du;
            h ^= h >> 12;
            row[i] = quint16(i % 4 == 3 ? 0xffff : h);
        }
    }
    const QString source = out("noise16.png");
    QVERIFY(picture.save(source, "PNG"));
    const Samples tile = read_png(source);
    QCOMPARE(tile.depth, 16);
    const std::optional<std::string> colour = bg.isEmpty() ? std::nullopt : std::optional(utf8(bg));
    const QString grid = out("grid.png");
    tesslib::create_image(utf8(source), utf8(grid), cols, 2, gap, colour);
    const QString diff = difference(read_png(grid), naive_grid(tile, cols, 2, gap, colour));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestDepth::tiff_source_keeps_16_bits_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::newRow("Grayscale16") << int(QImage::Format_Grayscale16) << 1;
    QTest::newRow("RGBX64") << int(QImage::Format_RGBX64) << 3;
    QTest::newRow("RGBA64") << int(QImage::Format_RGBA64) << 4;
}

// A 16-bit TIFF written by Qt, read back by Qt as 16 bits, tiles a 16-bit PNG.
void TestDepth::tiff_source_keeps_16_bits()
{
    QFETCH(int, format);
    QFETCH(int, channels);
    const QImage picture = pattern_16(QImage::Format(format), 23, 17);
    const QString tiff = out("deep.tif");
    QVERIFY(QImageWriter(tiff, "tif").write(picture));
    // What the library reads is what Qt wrote.
    const QImage back = QImage(tiff);
    QCOMPARE(back.format(), QImage::Format(format));
    QCOMPARE(samples_of(back, channels).values, samples_of(picture, channels).values);

    const tesslib::ImageInfo info = tesslib::read_image_info(utf8(tiff));
    QCOMPARE(info.depth, 16);
    QCOMPARE(info.channels, channels);
    const std::optional<std::string> colour = channels == 4 ? std::nullopt : std::optional<std::string>("#336699");
    const QString grid = out("tiff-grid.png");
    tesslib::create_image(utf8(tiff), utf8(grid), 3, 2, 4, colour);
    const QString diff = difference(read_png(grid), naive_grid(samples_of(picture, channels), 3, 2, 4, colour));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestDepth::jpeg_from_16_bits_as_from_8_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("bg");
    QTest::newRow("grey") << kPngSuite + "basn0g16.png" << "";
    QTest::newRow("grey, coloured bands") << kPngSuite + "basn0g16.png" << "#336699";
    QTest::newRow("RGB") << kPngSuite + "basn2c16.png" << "";
    QTest::newRow("RGB photo") << kJpeg + "monkey16.png" << "#102030";
}

// A JPEG holds 8 bits: the grid of a 16-bit source is, byte for byte, the
// grid of the same picture rounded to 8 bits the way libpng rounds it.
void TestDepth::jpeg_from_16_bits_as_from_8()
{
    QFETCH(QString, source);
    QFETCH(QString, bg);
    const std::optional<std::string> colour = bg.isEmpty() ? std::nullopt : std::optional(utf8(bg));
    const Samples deep = read_png(source);
    QImage eight(deep.width, deep.height, deep.channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    for (int y = 0; y < deep.height; ++y)
        for (int i = 0; i < deep.width * deep.channels; ++i)
            eight.scanLine(y)[i] = uchar((deep.values[std::size_t(y * deep.width * deep.channels + i)] * 255u + 32767u)
                                         / 65535u);
    const QString eight_path = out("eight.png");
    QVERIFY(eight.save(eight_path));

    // The two sources' metadata differ (Qt writes a density into the 8-bit
    // copy, which has none of the original's profile): the pixels alone are
    // compared, both grids without profile or density.
    tesslib::Options pixels_only;
    pixels_only.keep_profile_and_resolution = false;
    tesslib::create_image(utf8(source), utf8(out("deep.jpg")), 3, 2, 5, colour, pixels_only);
    tesslib::create_image(utf8(eight_path), utf8(out("eight.jpg")), 3, 2, 5, colour, pixels_only);
    QCOMPARE(read_all(out("deep.jpg")), read_all(out("eight.jpg")));
}

void TestDepth::qt_outputs_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("depth");
    QTest::newRow("TIFF keeps 16 bits") << "tif" << 16;
    QTest::newRow("BMP holds 8") << "bmp" << 8;
}

// Qt's writers are handed the 16-bit canvas: TIFF keeps it, BMP rounds each
// sample to 8 bits as the 8-bit read would.
void TestDepth::qt_outputs()
{
    QFETCH(QString, extension);
    QFETCH(int, depth);
    const QString source = kPngSuite + "basn2c16.png";
    const std::optional<std::string> colour("#336699");
    const Samples expected = naive_grid(read_png(source), 2, 2, 3, colour);
    const QString grid = out("grid." + extension);
    tesslib::create_image(utf8(source), utf8(grid), 2, 2, 3, colour);
    const QImage written(grid);
    QVERIFY(!written.isNull());
    QCOMPARE(written.depth() == 64, depth == 16);
    if (depth == 16) {
        const QString diff = difference(samples_of(written, 3), expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        return;
    }
    const QImage rgb = written.convertToFormat(QImage::Format_RGB888);
    QCOMPARE(rgb.size(), QSize(expected.width, expected.height));
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            for (int c = 0; c < 3; ++c)
                QCOMPARE(int(rgb.constScanLine(y)[3 * x + c]), int((expected.at(x, y, c) * 255u + 32767u) / 65535u));
}

void TestDepth::info_gives_the_depth()
{
    const tesslib::ImageInfo deep = tesslib::read_image_info(utf8(kPngSuite + "basn6a16.png"));
    QCOMPARE(deep.depth, 16);
    QCOMPARE(deep.channels, 4);
    QCOMPARE(tesslib::read_image_info(utf8(kPngSuite + "basn6a08.png")).depth, 8);
    QCOMPARE(tesslib::read_image_info(utf8(kPngSuite + "basn0g04.png")).depth, 8);
    QCOMPARE(tesslib::read_image_info(utf8(kPngSuite + "basn3p08.png")).depth, 8);
    QCOMPARE(tesslib::grid_info(deep, "g.png", 3, 2, 5).depth, 16);
    QCOMPARE(tesslib::grid_info(deep, "g.tif", 3, 2, 5).depth, 16);
    QCOMPARE(tesslib::grid_info(deep, "g.jpg", 3, 2, 5, "#ffffff").depth, 8);

    // A grid whose row fits at 8 bits a sample but not at 16 is refused for
    // PNG, with grid_info saying what create_image would.
    tesslib::ImageInfo wide = deep;
    wide.width = 200000;
    wide.height = 1;
    const tesslib::GridInfo eight = tesslib::grid_info({200000, 1, 4, 8}, "g.png", 1000, 1, 0);
    QVERIFY2(eight.writable(), eight.refusal.c_str());
    const tesslib::GridInfo sixteen = tesslib::grid_info(wide, "g.png", 1000, 1, 0);
    QVERIFY(!sixteen.writable());
    QVERIFY2(sixteen.refusal.find("too wide to hold one row") != std::string::npos, sixteen.refusal.c_str());
}

void TestDepth::turned_16_bit_source_data()
{
    QTest::addColumn<int>("orientation");
    for (int orientation = 2; orientation <= 8; ++orientation)
        QTest::addRow("orientation %d", orientation) << orientation;
}

// A 16-bit PNG whose eXIf turns it: the grid is the naive grid of the
// upright picture, every 16-bit sample in its place.
void TestDepth::turned_16_bit_source()
{
    QFETCH(int, orientation);
    const QImage upright = pattern_16(QImage::Format_RGBA64, 7, 4);
    const QImage stored = stored_for(upright, orientation);
    QByteArray raw;
    for (int y = 0; y < stored.height(); ++y) {
        raw.append('\0');
        const auto* line = reinterpret_cast<const quint16*>(stored.constScanLine(y));
        for (int i = 0; i < 4 * stored.width(); ++i) {
            raw.append(char(line[i] >> 8));
            raw.append(char(line[i] & 0xff));
        }
    }
    const std::vector<std::uint8_t> exif = exif_block(true, {orientation_entry(orientation)}, false);
    const QByteArray exif_chunk = png_chunk("eXIf", QByteArray(reinterpret_cast<const char*>(exif.data()),
                                                               qsizetype(exif.size())));
    const QString source = out("turned.png");
    QVERIFY(write_all(source, png_file(png_ihdr(quint32(stored.width()), quint32(stored.height()), 16, 6),
                                       exif_chunk, zlib_stream(raw))));

    const tesslib::ImageInfo info = tesslib::read_image_info(utf8(source));
    QCOMPARE(QSize(info.width, info.height), upright.size());
    QCOMPARE(info.depth, 16);
    const QString grid = out("turned-grid.png");
    tesslib::create_image(utf8(source), utf8(grid), 3, 2, 2);
    const QString diff = difference(read_png(grid), naive_grid(samples_of(upright, 4), 3, 2, 2, std::nullopt));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

QTEST_GUILESS_MAIN(TestDepth)
#include "test_depth.moc"
