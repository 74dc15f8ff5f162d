// decode_image against Qt's own decoders, the PNG test suite, and damaged,
// truncated, oversized and unusable inputs.
#include "sources/jpeg.h"
#include "sources/jpeg_scans.h"
#include "sources/sources.h"
#include "support/files.h"
#include "support/gif_bytes.h"
#include "support/png_bytes.h"
#include "support/reasons.h"
#include <tesslib/tesslib.h>

#include <QByteArray>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using tesslib::Image;
using namespace tessio::test;

namespace {

const QString kData = QStringLiteral(TESSIO_TEST_DATA);
const QString kPngSuite = kData + QStringLiteral("/pngsuite");
const QString kJpeg = kData + QStringLiteral("/jpeg");

std::string utf8(const QString& s) { return s.toStdString(); }

// Walks the chunks of a PNG without libpng: the offset of each chunk's
// length field, by type.
struct Chunk {
    QByteArray type;
    qsizetype offset = 0;
    quint32 length = 0;
};

QList<Chunk> png_chunks(const QByteArray& png)
{
    QList<Chunk> chunks;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        Chunk c;
        c.offset = at;
        c.length = qFromBigEndian<quint32>(png.constData() + at);
        c.type = png.mid(at + 4, 4);
        chunks.append(c);
        at += 12 + qsizetype(c.length);
    }
    return chunks;
}

void fix_crc(QByteArray& png, const Chunk& c)
{
    const quint32 crc = png_crc(QByteArrayView(png).sliced(c.offset + 4, 4 + c.length));
    qToBigEndian(crc, png.data() + c.offset + 8 + c.length);
}

QByteArray chunk_data(const QByteArray& png, const QByteArray& type)
{
    for (const Chunk& c : png_chunks(png))
        if (c.type == type)
            return png.mid(c.offset + 8, c.length);
    return QByteArray();
}

QByteArray without_chunk(QByteArray png, const QByteArray& type)
{
    const QList<Chunk> chunks = png_chunks(png);
    for (auto c = chunks.rbegin(); c != chunks.rend(); ++c)
        if (c->type == type)
            png.remove(c->offset, 12 + qsizetype(c->length));
    return png;
}

// Qt 6.4 misreads 16-bit RGB with a tRNS colour (rows of it come out shifted
// and transparent black). Qt decodes such a file without its tRNS chunk
// instead, and the alpha the chunk gives is applied here from the raw samples.
void apply_rgb16_trns(QImage& image, const QByteArray& trns)
{
    if (trns.size() != 6)
        return;
    QVERIFY(image.depth() == 64);
    image = image.convertToFormat(QImage::Format_RGBA64);
    const quint16 key[3] = {qFromBigEndian<quint16>(trns.constData()), qFromBigEndian<quint16>(trns.constData() + 2),
                            qFromBigEndian<quint16>(trns.constData() + 4)};
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgba64*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x].red() == key[0] && line[x].green() == key[1] && line[x].blue() == key[2])
                line[x].setAlpha(0);
        }
    }
}

// Qt's decoded image in the layout decode_image gives for `channels` and
// `depth`. Grey + alpha has no Qt format: it is compared as RGBA with
// r = g = b; nor has 16-bit RGB: it is compared as RGBX64.
QImage qt_reference(const QString& path, int channels, const QByteArray& rgb16_trns = QByteArray(), int depth = 8)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        return image;
    image.setColorSpace(QColorSpace());
    apply_rgb16_trns(image, rgb16_trns);
    if (depth == 16) {
        switch (channels) {
        case 1:
            return image.convertToFormat(QImage::Format_Grayscale16);
        case 3:
            return image.convertToFormat(QImage::Format_RGBX64);
        default:
            return image.convertToFormat(QImage::Format_RGBA64);
        }
    }
    switch (channels) {
    case 1:
        return image.convertToFormat(QImage::Format_Grayscale8);
    case 3:
        return image.convertToFormat(QImage::Format_RGB888);
    default:
        return image.convertToFormat(QImage::Format_RGBA8888);
    }
}

// Every sample of `ours` against Qt's, allowing `tolerance`; the first
// difference beyond it is reported with its place. Under a fully transparent
// pixel only alpha is compared: Qt blanks the colour there for grey + tRNS,
// where the file, and so decode_image, keeps it.
void compare_with_qt(const Image& ours, const QImage& qt, int tolerance)
{
    QVERIFY(!qt.isNull());
    QCOMPARE(ours.width, qt.width());
    QCOMPARE(ours.height, qt.height());
    // At 16 bits ours are big-endian, Qt's in the machine's order, and
    // 16-bit RGB has a fourth sample in Qt.
    const bool wide = ours.depth == 16;
    const int qt_channels = ours.channels == 2 || (wide && ours.channels == 3) ? 4 : ours.channels;
    for (int y = 0; y < ours.height; ++y) {
        const uchar* theirs = qt.constScanLine(y);
        const std::uint8_t* mine = ours.row(y);
        for (int x = 0; x < ours.width; ++x) {
            int q[4] = {};
            int m[4] = {};
            for (int c = 0; c < qt_channels; ++c)
                q[c] = wide ? reinterpret_cast<const quint16*>(theirs)[x * qt_channels + c]
                            : theirs[x * qt_channels + c];
            for (int c = 0; c < ours.channels; ++c) {
                const std::uint8_t* at = mine + (x * ours.channels + c) * (wide ? 2 : 1);
                m[c] = wide ? at[0] << 8 | at[1] : at[0];
            }
            int expected[4] = {};
            for (int c = 0; c < qt_channels; ++c)
                expected[c] = q[c];
            if (ours.channels == 2) {
                if (q[0] != q[1] || q[1] != q[2])
                    QFAIL(qPrintable(QStringLiteral("Qt gives a colour at %1,%2 of a grey image").arg(x).arg(y)));
                expected[1] = q[3];
            }
            const bool alpha = ours.channels == 2 || ours.channels == 4;
            const bool transparent = alpha && expected[ours.channels - 1] == 0;
            for (int c = transparent ? ours.channels - 1 : 0; c < ours.channels; ++c) {
                if (std::abs(m[c] - expected[c]) > tolerance)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 channel %3: decoded %4, Qt %5")
                                         .arg(x).arg(y).arg(c).arg(m[c]).arg(expected[c])));
            }
        }
    }
}

QString error_of(const QString& path, std::uint64_t max_bytes = tesslib::kMaxDecodedBytes)
{
    try {
        tesslib::decode_image(utf8(path), max_bytes);
    } catch (const tesslib::Error& e) {
        return QString::fromStdString(e.what());
    }
    return QString();
}

// decode_image, failing the test with its own message when it throws.
#define DECODE_OR_FAIL(image, path)                     \
    Image image;                                        \
    try {                                               \
        image = tesslib::decode_image(utf8(path));      \
    } catch (const tesslib::Error& e) {                 \
        QFAIL(e.what());                                \
    }

QString quoted(const QString& path) { return QLatin1Char('\'') + path + QLatin1Char('\''); }

}  // namespace

class TestDecode : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void png_suite_matches_qt_data();
    void png_suite_matches_qt();
    void broken_png_suite_files_fail_data();
    void broken_png_suite_files_fail();
    void png_damage_fails_data();
    void png_damage_fails();
    void truncated_png_fails_data();
    void truncated_png_fails();
    void harmless_oddities_decode_data();
    void harmless_oddities_decode();
    void huge_png_refused_before_allocation();

    void jpeg_matches_qt_data();
    void jpeg_matches_qt();
    void progressive_jpeg_equals_baseline();
    void parallel_jpeg_matches_qt_data();
    void parallel_jpeg_matches_qt();
    void parallel_jpeg_declines_data();
    void parallel_jpeg_declines();
    void parallel_jpeg_scans_wait();
    void cmyk_jpeg_becomes_rgb();
    void truncated_jpeg_fails_data();
    void truncated_jpeg_fails();
    void corrupt_jpeg_data_fails();
    void huge_jpeg_refused();
    void huge_gif_refused();
    void gif_screen_around_first_frame_data();
    void gif_screen_around_first_frame();
    void gif_first_frame_short_refused_data();
    void gif_first_frame_short_refused();
    void unsupported_jpeg_kinds_data();
    void unsupported_jpeg_kinds();
    void endless_progression_refused();

    void size_limit_is_exact_data();
    void size_limit_is_exact();
    void format_decided_by_content();
    void other_formats_through_qt_data();
    void other_formats_through_qt();
    void qt_plugins_kept_and_refused_data();
    void qt_plugins_kept_and_refused();
    void input_formats_name_each_extension_once();
    void tga_decodes();
    void truncated_gif_and_bmp_fail_data();
    void truncated_gif_and_bmp_fail();
    void unusable_sources_data();
    void unusable_sources();

private:
    QTemporaryDir tmp_;
};

void TestDecode::initTestCase()
{
    QVERIFY(tmp_.isValid());
    QVERIFY(QDir(kPngSuite).exists());
}

// Channels a PngSuite file must give, read from its colour type (the fifth
// character of its name) and from whether it carries a tRNS chunk.
static int expected_channels(const QString& name, bool has_trns)
{
    switch (name.at(4).toLatin1()) {
    case '0':
        return has_trns ? 2 : 1;
    case '4':
        return 2;
    case '2':
    case '3':
        return has_trns ? 4 : 3;
    default:
        return 4;
    }
}

void TestDecode::png_suite_matches_qt_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QByteArray>("rgb16_trns");
    const QStringList names = QDir(kPngSuite).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    int count = 0;
    for (const QString& name : names) {
        if (name.startsWith(QLatin1Char('x')))
            continue;
        const QString path = kPngSuite + QLatin1Char('/') + name;
        const QByteArray trns = chunk_data(read_all(path), "tRNS");
        const bool rgb16 = name.mid(4, 4) == QLatin1String("2c16");
        QTest::newRow(qPrintable(name)) << path << expected_channels(name, !trns.isEmpty())
                                        << (rgb16 ? trns : QByteArray());
        ++count;
    }
    QVERIFY2(count > 150, "the PNG suite is missing from the test data");
    // 16-bit RGB with an ICC profile, a common photo layout.
    QTest::newRow("monkey16.png") << kJpeg + QStringLiteral("/monkey16.png") << 3 << QByteArray();
    QTest::newRow("vgl_5674_0098.png") << kJpeg + QStringLiteral("/vgl_5674_0098.png") << 3 << QByteArray();
}

// Qt reads PNG through libpng too and keeps 16-bit samples: a 16-bit file
// decodes to the same 16-bit samples. Its 8-bit read (the reduced one, at
// full size) matches Qt's own rounding to 8 bits, so png_set_scale_16
// rounds the same way.
void TestDecode::png_suite_matches_qt()
{
    QFETCH(QString, path);
    QFETCH(int, channels);
    QFETCH(QByteArray, rgb16_trns);
    DECODE_OR_FAIL(image, path);
    const int depth = read_all(path).at(24) == 16 ? 16 : 8;
    QCOMPARE(image.channels, channels);
    QCOMPARE(image.depth, depth);
    QCOMPARE(image.pixels.size(),
             std::size_t(image.width) * std::size_t(image.height) * std::size_t(channels * depth / 8));
    QString for_qt = path;
    if (!rgb16_trns.isEmpty()) {
        for_qt = tmp_.filePath(QStringLiteral("without-trns.png"));
        write_all(for_qt, without_chunk(read_all(path), "tRNS"));
    }
    compare_with_qt(image, qt_reference(for_qt, channels, rgb16_trns, depth), 0);
    if (depth != 16)
        return;
    const tesslib::ReducedImage eight = tesslib::read_reduced(utf8(path), std::max(image.width, image.height));
    QCOMPARE(eight.width, image.width);
    Image scaled = tesslib::allocate_image(eight.width, eight.height, eight.channels);
    QCOMPARE(eight.pixels.size(), scaled.pixels.size());
    std::copy(eight.pixels.begin(), eight.pixels.end(), scaled.pixels.begin());
    compare_with_qt(scaled, qt_reference(for_qt, channels, rgb16_trns), 0);
}

void TestDecode::broken_png_suite_files_fail_data()
{
    QTest::addColumn<QString>("path");
    const QStringList names = QDir(kPngSuite).entryList({QStringLiteral("x*.png")}, QDir::Files, QDir::Name);
    QVERIFY(names.size() >= 10);
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << kPngSuite + QLatin1Char('/') + name;
}

void TestDecode::broken_png_suite_files_fail()
{
    QFETCH(QString, path);
    const QString message = error_of(path);
    QVERIFY2(!message.isEmpty(), "decoded a broken file");
    QVERIFY2(message.contains(quoted(path)), qPrintable(message));
}

// Damage that libpng would only warn about by default must still fail.
void TestDecode::png_damage_fails_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("position");  // from the end of the data if negative, else the middle
    QTest::addColumn<bool>("recompute_crc");
    QTest::addColumn<QString>("source");
    const QString rgb = kPngSuite + QStringLiteral("/basn2c08.png");
    QTest::newRow("IDAT byte, CRC left") << QByteArray("IDAT") << 0 << false << rgb;
    QTest::newRow("IDAT byte, CRC recomputed") << QByteArray("IDAT") << 0 << true << rgb;
    QTest::newRow("Adler-32 of IDAT, CRC recomputed") << QByteArray("IDAT") << -1 << true << rgb;
    QTest::newRow("tRNS byte, CRC left")
        << QByteArray("tRNS") << 0 << false << kPngSuite + QStringLiteral("/tbrn2c08.png");
    QTest::newRow("gAMA byte, CRC left") << QByteArray("gAMA") << 0 << false << rgb;
    QTest::newRow("IEND CRC") << QByteArray("IEND") << 0 << false << rgb;
}

void TestDecode::png_damage_fails()
{
    QFETCH(QByteArray, chunk);
    QFETCH(int, position);
    QFETCH(bool, recompute_crc);
    QFETCH(QString, source);
    QByteArray png = read_all(source);
    bool found = false;
    for (const Chunk& c : png_chunks(png)) {
        if (c.type != chunk)
            continue;
        // Into the data, or into the CRC for an empty chunk.
        const qsizetype at = c.offset + 8 + (position < 0 ? qsizetype(c.length) + position : qsizetype(c.length / 2));
        png[at] = char(png[at] ^ 0x5a);
        if (recompute_crc)
            fix_crc(png, c);
        found = true;
        break;
    }
    QVERIFY(found);
    const QString path = tmp_.filePath(QStringLiteral("damaged.png"));
    write_all(path, png);
    const QString message = error_of(path);
    QVERIFY2(message.startsWith(quoted(path) + QStringLiteral(" is damaged: ")), qPrintable(message));
}

void TestDecode::truncated_png_fails_data()
{
    QTest::addColumn<int>("keep");
    const QByteArray png = read_all(kJpeg + QStringLiteral("/vgl_5674_0098.png"));
    const QList<Chunk> chunks = png_chunks(png);
    QTest::newRow("inside the signature") << 5;
    QTest::newRow("signature only") << 8;
    QTest::newRow("inside IHDR") << 20;
    QTest::newRow("after IHDR") << 33;
    for (const Chunk& c : chunks) {
        if (c.type == "IDAT") {
            QTest::newRow("inside IDAT") << int(c.offset + 8 + c.length / 2);
            QTest::newRow("IDAT without its CRC") << int(c.offset + 8 + c.length);
        }
    }
    QTest::newRow("without IEND") << int(chunks.last().offset);
    QTest::newRow("last byte missing") << int(png.size() - 1);
}

void TestDecode::truncated_png_fails()
{
    QFETCH(int, keep);
    const QString path = tmp_.filePath(QStringLiteral("cut.png"));
    write_all(path, read_all(kJpeg + QStringLiteral("/vgl_5674_0098.png")).left(keep));
    const QString message = error_of(path);
    QVERIFY2(message.startsWith(quoted(path) + QStringLiteral(" is truncated")), qPrintable(message));
}

// Non-conforming bytes that change no pixel are let through, as every viewer
// does: junk before a JPEG's end marker (many cameras write it) and padding
// after the zlib stream of a PNG.
void TestDecode::harmless_oddities_decode_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("odd");

    const QString jpeg_source = kJpeg + QStringLiteral("/testorig.jpg");
    QByteArray jpeg = read_all(jpeg_source);
    QVERIFY(jpeg.endsWith("\xff\xd9"));
    jpeg.insert(jpeg.size() - 2, QByteArray("camera junk\0\0\0", 14));
    QTest::newRow("jpeg, junk before EOI") << jpeg_source << jpeg;

    const QString png_source = kPngSuite + QStringLiteral("/basn2c08.png");
    QByteArray png = read_all(png_source);
    for (const Chunk& c : png_chunks(png)) {
        if (c.type == "IDAT") {
            const QByteArray padded = png_chunk("IDAT", png.mid(c.offset + 8, c.length) + QByteArray(8, '\0'));
            png.replace(c.offset, 12 + qsizetype(c.length), padded);
            break;
        }
    }
    QTest::newRow("png, padding after the zlib stream") << png_source << png;
}

void TestDecode::harmless_oddities_decode()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, odd);
    const QString path = tmp_.filePath(QStringLiteral("odd"));
    write_all(path, odd);
    DECODE_OR_FAIL(image, path);
    DECODE_OR_FAIL(original, source);
    QCOMPARE(image.width, original.width);
    QCOMPARE(image.channels, original.channels);
    QVERIFY(image.pixels == original.pixels);
}

void TestDecode::huge_png_refused_before_allocation()
{
    // A valid header for 100000 x 100000 RGBA (40 GB decoded) and a few bytes
    // of data: only the header may be looked at.
    const QByteArray png = png_file(png_ihdr(100000, 100000, 8, 6), {}, zlib_stream(QByteArray(16, '\0')));
    const QString path = tmp_.filePath(QStringLiteral("huge.png"));
    write_all(path, png);
    QCOMPARE(error_of(path),
             quoted(path) + QStringLiteral(" is 100000 x 100000 pixels, too large to open (limit 1 GiB decoded)"));
}

void TestDecode::jpeg_matches_qt_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("baseline") << QStringLiteral("testorig.jpg");
    QTest::newRow("integer DCT") << QStringLiteral("testimgint.jpg");
    QTest::newRow("arithmetic") << QStringLiteral("testimgari.jpg");
    QTest::newRow("progressive") << QStringLiteral("testprog.jpg");
}

// Qt's JPEG plugin runs the same libjpeg with the same defaults (slow integer
// IDCT, fancy upsampling), so the pixels must be identical.
void TestDecode::jpeg_matches_qt()
{
    QFETCH(QString, name);
    const QString path = kJpeg + QLatin1Char('/') + name;
    DECODE_OR_FAIL(image, path);
    QCOMPARE(image.width, 227);
    QCOMPARE(image.height, 149);
    QCOMPARE(image.channels, 3);
    compare_with_qt(image, qt_reference(path, 3), 0);
}

// testprog.jpg is testorig.jpg rewritten progressive by jpegtran, losslessly:
// the same coefficients must give the same pixels.
void TestDecode::progressive_jpeg_equals_baseline()
{
    DECODE_OR_FAIL(baseline, kJpeg + QStringLiteral("/testorig.jpg"));
    DECODE_OR_FAIL(progressive, kJpeg + QStringLiteral("/testprog.jpg"));
    QCOMPARE(progressive.width, baseline.width);
    QCOMPARE(progressive.height, baseline.height);
    QVERIFY(progressive.pixels == baseline.pixels);
}

// A JPEG made here by libjpeg-turbo's cjpeg from a picture with detail in
// every channel, with `options` before the input; empty on failure.
QString cjpeg(const QTemporaryDir& dir, const QString& name, int w, int h, const QStringList& options)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (tool.isEmpty())
        return {};  // scripts/install-deps brings libjpeg-turbo-progs
    QImage picture(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uchar* p = picture.scanLine(y) + 3 * x;
            p[0] = uchar(x * 255 / w);
            p[1] = uchar((x ^ y) * 7);
            p[2] = uchar(128 + (((x / 5) + (y / 3)) & 1) * 60 - y * 100 / h);
        }
    const QString ppm = dir.filePath(name + QStringLiteral(".ppm"));
    const QString out = dir.filePath(name);
    if (!picture.save(ppm, "PPM"))
        return {};
    QProcess run;
    run.start(tool, QStringList(options) << QStringLiteral("-outfile") << out << ppm);
    if (!run.waitForFinished(60000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return {};
    return out;
}

// Scan scripts for cjpeg. Each DC scan on its own, Y's AC in two bands and
// refined, the chroma's AC in one scan each:
const char* const kScansApart =
    "0: 0-0, 0, 1;\n1: 0-0, 0, 1;\n2: 0-0, 0, 1;\n"
    "0: 1-9, 0, 1;\n0: 10-63, 0, 1;\n2: 1-63, 0, 0;\n1: 1-63, 0, 0;\n"
    "0,1,2: 0-0, 1, 0;\n0: 1-63, 1, 0;\n";
// The DC refined twice, the last time after every AC scan; Y's AC in two
// bands, each refined over both:
const char* const kRefinedTwice =
    "0,1,2: 0-0, 0, 2;\n0,1,2: 0-0, 2, 1;\n0: 1-5, 0, 2;\n0: 6-63, 0, 2;\n1: 1-63, 0, 1;\n2: 1-63, 0, 1;\n"
    "0: 1-63, 2, 1;\n0: 1-63, 1, 0;\n1: 1-63, 1, 0;\n2: 1-63, 1, 0;\n0,1,2: 0-0, 1, 0;\n";
// Y's AC never refined past its first bit, which libjpeg then smooths:
const char* const kLeftUnrefined = "0,1,2: 0-0, 0, 0;\n0: 1-63, 0, 1;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n";

// The path of a file made by cjpeg with `options`, a scan script's name
// among them written out first.
QString made_jpeg(const QTemporaryDir& dir, int w, int h, QStringList options)
{
    const std::pair<const char*, const char*> scripts[] = {
        {"apart.txt", kScansApart}, {"twice.txt", kRefinedTwice}, {"unrefined.txt", kLeftUnrefined}};
    for (const auto& [name, script] : scripts) {
        const QString path = dir.filePath(QLatin1String(name));
        if (options.contains(QLatin1String(name))) {
            write_all(path, script);
            options.replaceInStrings(QLatin1String(name), path);
        }
    }
    return cjpeg(dir, QStringLiteral("made.jpg"), w, h, options);
}

// All the rows of a reader, as decode_image would hold them.
Image read_rows(tesslib::ImageReader& reader)
{
    Image image;
    image.width = reader.width();
    image.height = reader.height();
    image.channels = reader.channels();
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.channels));
    for (int y = 0; y < image.height; ++y)
        reader.read_row(image.row(y));
    reader.finish();
    return image;
}

// cmyk.jpg is testorig.jpg converted by ImageMagick, which writes Adobe's
// inverted CMYK (YCCK-coded) with an APP14 marker.
void TestDecode::parallel_jpeg_matches_qt_data()
{
    QTest::addColumn<QString>("file");  // in the corpus; else made by cjpeg
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("channels");

    const QStringList progressive{QStringLiteral("-progressive"), QStringLiteral("-quality"), QStringLiteral("90")};
    auto sample = [&](const char* factors) { return QStringList(progressive) << QStringLiteral("-sample") << factors; };
    auto scans = [&](const char* factors, const char* script) {
        return sample(factors) << QStringLiteral("-scans") << QLatin1String(script);
    };
    QTest::newRow("jpegtran's, 4:2:0") << QStringLiteral("testprog.jpg") << QStringList() << 0 << 0 << 3;
    QTest::newRow("4:4:4") << QString() << sample("1x1") << 640 << 480 << 3;
    QTest::newRow("4:2:2, restart every MCU row") << QString() << (sample("2x1") << QStringLiteral("-restart")
                                                                 << QStringLiteral("1")) << 333 << 250 << 3;
    QTest::newRow("4:4:0, odd size") << QString() << sample("1x2") << 301 << 203 << 3;
    QTest::newRow("4:2:0, restart every 5 MCUs") << QString() << (sample("2x2") << QStringLiteral("-restart")
                                                                << QStringLiteral("5B")) << 257 << 129 << 3;
    QTest::newRow("4:2:0, 2000 x 1500") << QString() << sample("2x2") << 2000 << 1500 << 3;
    QTest::newRow("DC scans apart, Y's AC in bands") << QString() << scans("1x1", "apart.txt") << 320 << 200 << 3;
    QTest::newRow("DC refined twice, bands refined over both")
        << QString() << scans("2x2", "twice.txt") << 1003 << 701 << 3;
    QTest::newRow("chroma sampled finer than Y") << QString() << sample("1x1,2x2,1x1") << 250 << 190 << 3;
    QTest::newRow("grey") << QString() << (QStringList(progressive) << QStringLiteral("-grayscale")) << 499 << 301
                          << 1;
    QTest::newRow("RGB") << QString() << (QStringList(progressive) << QStringLiteral("-rgb")) << 160 << 120 << 3;
}

// A progressive JPEG decoded with a decoder for each scan, all at once on
// one set of coefficients, the rows made as the scans come past them. The
// pixels are Qt's, whose plugin decodes the file whole on one core with the
// same libjpeg.
void TestDecode::parallel_jpeg_matches_qt()
{
    QFETCH(QString, file);
    QFETCH(QStringList, options);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, channels);
    QString path = kJpeg + QLatin1Char('/') + file;
    if (file.isEmpty()) {
        path = made_jpeg(tmp_, w, h, options);
        QVERIFY2(!path.isEmpty(), "cjpeg failed or is missing (scripts/install-deps installs it)");
    }
    const std::unique_ptr<tesslib::ImageReader> reader = tesslib::detail::open_jpeg_split(utf8(path));
    QVERIFY2(reader, "the parallel decoder declined the file");
    const Image image = read_rows(*reader);
    QVERIFY2(!tesslib::detail::jpeg_took_over(*reader), "a scan's decoder failed, and the ordinary one took over");
    QCOMPARE(image.channels, channels);
    compare_with_qt(image, qt_reference(path, channels), 0);
}

void TestDecode::parallel_jpeg_declines_data()
{
    QTest::addColumn<QString>("file");  // in the corpus; else made by cjpeg
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("keep");  // bytes kept of the file, 0 for all
    QTest::newRow("baseline") << QStringLiteral("testorig.jpg") << QStringList() << 0;
    QTest::newRow("arithmetic-coded") << QStringLiteral("testimgari.jpg") << QStringList() << 0;
    QTest::newRow("CMYK") << QStringLiteral("cmyk.jpg") << QStringList() << 0;
    QTest::newRow("over 500 scans") << QStringLiteral("manyscans.jpg") << QStringList() << 0;
    QTest::newRow("cut short") << QStringLiteral("testprog.jpg") << QStringList() << 3000;
    QTest::newRow("AC left unrefined")
        << QString() << QStringList{QStringLiteral("-progressive"), QStringLiteral("-scans"),
                                    QStringLiteral("unrefined.txt")} << 0;
}

// Files the parallel way does not take; decode_image reads them the
// ordinary way, or says what is wrong with them.
void TestDecode::parallel_jpeg_declines()
{
    QFETCH(QString, file);
    QFETCH(QStringList, options);
    QFETCH(int, keep);
    QString path = file.isEmpty() ? made_jpeg(tmp_, 64, 48, options) : kJpeg + QLatin1Char('/') + file;
    QVERIFY(!path.isEmpty());
    if (keep > 0) {
        const QString cut = tmp_.filePath(QStringLiteral("cut.jpg"));
        write_all(cut, read_all(path).left(keep));
        path = cut;
    }
    QVERIFY(!tesslib::detail::open_jpeg_split(utf8(path)));
}

// What each scan waits for, a block row behind: the DC scans each other,
// the AC scans of one component each other, whatever their bands (a run in
// damaged data may go past a band, and libjpeg writes it where it lands).
void TestDecode::parallel_jpeg_scans_wait()
{
    const QString path = made_jpeg(tmp_, 96, 64, {QStringLiteral("-progressive"), QStringLiteral("-scans"),
                                                  QStringLiteral("twice.txt")});
    QVERIFY(!path.isEmpty());
    const QByteArray bytes = read_all(path);
    const auto plan = tesslib::detail::plan_scans(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 500);
    QVERIFY(plan);
    const std::vector<std::vector<int>> expected = {{},     {0},       {}, {2}, {}, {}, {2, 3},
                                                    {2, 3, 6}, {4}, {5}, {0, 1}};
    QCOMPARE(plan->streams.size(), expected.size());
    QCOMPARE(plan->waits_for, expected);
}

void TestDecode::cmyk_jpeg_becomes_rgb()
{
    const QString path = kJpeg + QStringLiteral("/cmyk.jpg");
    DECODE_OR_FAIL(cmyk, path);
    QCOMPARE(cmyk.channels, 3);
    // Qt divides by 255 rounding down, we round to nearest: one step apart at most.
    compare_with_qt(cmyk, qt_reference(path, 3), 1);

    // Close to the RGB original, whatever Qt does: an inverted reading would
    // give a negative.
    DECODE_OR_FAIL(original, kJpeg + QStringLiteral("/testorig.jpg"));
    QCOMPARE(cmyk.pixels.size(), original.pixels.size());
    double total = 0;
    for (std::size_t i = 0; i < cmyk.pixels.size(); ++i)
        total += std::abs(int(cmyk.pixels[i]) - int(original.pixels[i]));
    const double mean = total / double(cmyk.pixels.size());
    QVERIFY2(mean < 4.0, qPrintable(QStringLiteral("mean difference %1").arg(mean)));
}

void TestDecode::truncated_jpeg_fails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("keep");
    for (const QString& name : {QStringLiteral("testorig.jpg"), QStringLiteral("testprog.jpg"),
                               QStringLiteral("testimgari.jpg")}) {
        const int size = int(QFileInfo(kJpeg + QLatin1Char('/') + name).size());
        for (int keep : {2, 3, 100, 400, size / 2, size - 100, size - 2, size - 1})
            QTest::newRow(qPrintable(QStringLiteral("%1 cut at %2").arg(name).arg(keep))) << name << keep;
    }
}

void TestDecode::truncated_jpeg_fails()
{
    QFETCH(QString, name);
    QFETCH(int, keep);
    const QString path = tmp_.filePath(QStringLiteral("cut.jpg"));
    write_all(path, read_all(kJpeg + QLatin1Char('/') + name).left(keep));
    const QString message = error_of(path);
    QVERIFY2(message.startsWith(quoted(path) + QStringLiteral(" is truncated or damaged: ")), qPrintable(message));
}

// A marker in the middle of the entropy-coded data: libjpeg only warns and
// fills the rest of the picture with grey.
void TestDecode::corrupt_jpeg_data_fails()
{
    QByteArray jpeg = read_all(kJpeg + QStringLiteral("/testorig.jpg"));
    const qsizetype at = jpeg.size() * 2 / 3;
    jpeg[at] = char(0xff);
    jpeg[at + 1] = char(0xd0);  // RST0, out of sequence
    const QString path = tmp_.filePath(QStringLiteral("corrupt.jpg"));
    write_all(path, jpeg);
    const QString message = error_of(path);
    QVERIFY2(message.startsWith(quoted(path) + QStringLiteral(" is truncated or damaged: ")), qPrintable(message));
}

void TestDecode::huge_jpeg_refused()
{
    // Rewrite the frame header of testorig.jpg to claim 65000 x 65000.
    QByteArray jpeg = read_all(kJpeg + QStringLiteral("/testorig.jpg"));
    const qsizetype sof = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    QVERIFY(sof > 0);
    qToBigEndian(quint16(65000), jpeg.data() + sof + 5);
    qToBigEndian(quint16(65000), jpeg.data() + sof + 7);
    const QString path = tmp_.filePath(QStringLiteral("huge.jpg"));
    write_all(path, jpeg);
    QCOMPARE(error_of(path),
             quoted(path) + QStringLiteral(" is 65000 x 65000 pixels, too large to open (limit 1 GiB decoded)"));
}

// Qt's readers announce the size before decoding: that is checked first.
void TestDecode::huge_gif_refused()
{
    QByteArray gif = read_all(kData + QStringLiteral("/gif/palette.gif"));
    QVERIFY(gif.startsWith("GIF89a"));
    // The logical screen, then the first image descriptor after the 256-entry
    // global colour table and a graphic control extension.
    qToLittleEndian(quint16(60000), gif.data() + 6);
    qToLittleEndian(quint16(60000), gif.data() + 8);
    const qsizetype image = gif.indexOf('\x2c', 13 + 768);
    QVERIFY(image > 0);
    qToLittleEndian(quint16(60000), gif.data() + image + 5);
    qToLittleEndian(quint16(60000), gif.data() + image + 7);
    const QString path = tmp_.filePath(QStringLiteral("huge.gif"));
    write_all(path, gif);
    QCOMPARE(error_of(path),
             quoted(path) + QStringLiteral(" is 60000 x 60000 pixels, too large to open (limit 1 GiB decoded)"));
}

// A first frame with its own colour table on part of the screen: Qt paints
// the rest from that table before reading it. 8 x 8 screen, background
// (10, 200, 30); the frame's table yellow; every frame pixel yellow. With
// fewer than 16 `pixels`, the frame's data ends early.
namespace {
QByteArray gif_with_local_table(int left, int top, bool transparent, int pixels = 16, bool end_code = true)
{
    QByteArray gif("GIF89a");
    gif += QByteArray::fromHex("0800" "0800" "80" "00" "00");  // screen, a 2-entry global table, background 0
    gif += QByteArray::fromHex("0ac81e" "ff0000");
    if (transparent)
        gif += QByteArray::fromHex("21f904" "01" "0000" "00" "00");  // transparent index 0
    gif += '\x2c';
    char place[8];
    qToLittleEndian(quint16(left), place);
    qToLittleEndian(quint16(top), place + 2);
    qToLittleEndian(quint16(4), place + 4);
    qToLittleEndian(quint16(4), place + 6);
    gif += QByteArray(place, 8);
    gif += '\x80';                             // a 2-entry local table
    gif += QByteArray::fromHex("0000ff" "ffff00");
    gif += gif_index_1_data(pixels, end_code);
    gif += '\x3b';  // trailer
    return gif;
}
}  // namespace

void TestDecode::gif_screen_around_first_frame_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QColor>("around");
    QTest::newRow("in a corner") << 0 << 0 << false << QColor(10, 200, 30);
    QTest::newRow("in the middle") << 2 << 2 << false << QColor(10, 200, 30);
    QTest::newRow("transparent index") << 2 << 2 << true << QColor(0, 0, 0, 0);
    QTest::newRow("off the screen") << 9 << 9 << false << QColor(10, 200, 30);
}

void TestDecode::gif_screen_around_first_frame()
{
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(bool, transparent);
    QFETCH(QColor, around);
    const QString path = tmp_.filePath(QStringLiteral("framed.gif"));
    write_all(path, gif_with_local_table(left, top, transparent));
    const tesslib::Image image = tesslib::decode_image(path.toStdString());
    QCOMPARE(image.width, 8);
    QCOMPARE(image.height, 8);
    const int channels = image.channels;
    QCOMPARE(channels, transparent ? 4 : 3);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t* p = image.row(y) + x * channels;
            const QColor got(p[0], p[1], p[2], channels == 4 ? p[3] : 255);
            const bool in_frame = x >= left && x < left + 4 && y >= top && y < top + 4;
            const QColor want = in_frame ? QColor(255, 255, 0) : around;
            QVERIFY2(got == want, qPrintable(QStringLiteral("(%1, %2): %3, expected %4")
                                                 .arg(x).arg(y).arg(got.name(QColor::HexArgb), want.name(QColor::HexArgb))));
        }
    }
}

// A first frame whose data gives fewer pixels than the frame holds: Qt
// keeps the rest as it painted it, from a colour table not yet read where
// the frame has its own, so the picture is refused as damaged.
void TestDecode::gif_first_frame_short_refused_data()
{
    QTest::addColumn<QByteArray>("gif");
    QTest::newRow("own table, 6 of 16 pixels") << gif_with_local_table(2, 2, false, 6);
    // 26 codes of 3 bits: the last byte's 2 spare bits make no code.
    QTest::newRow("own table, 13 of 16, no end code") << gif_with_local_table(2, 2, true, 13, false);
    // palette.gif's frame with its first data sub-block only: real LZW
    // strings, cut where a writer that stopped early would leave them.
    QByteArray cut = read_all(kData + QStringLiteral("/gif/palette.gif"));
    const qsizetype image = cut.indexOf('\x2c', 13 + 768);
    QVERIFY(image > 0 && !(cut[image + 9] & 0x80));
    const qsizetype first_block = image + 11;
    const int length = quint8(cut[first_block]);
    QVERIFY(length > 0 && quint8(cut[first_block + 1 + length]) > 0);
    cut.truncate(first_block + 1 + length);
    cut += QByteArray::fromHex("00" "3b");
    QTest::newRow("palette.gif, first data block only") << cut;
}

void TestDecode::gif_first_frame_short_refused()
{
    QFETCH(QByteArray, gif);
    const QString path = tmp_.filePath(QStringLiteral("short.gif"));
    write_all(path, gif);
    QCOMPARE(error_of(path), quoted(path) + QStringLiteral(" is damaged: part of its picture is missing from its data"));
}

// Valid JPEGs that libjpeg-turbo's 8-bit decoder does not handle are not
// called damaged. Made by rewriting testorig.jpg's frame header.
void TestDecode::unsupported_jpeg_kinds_data()
{
    QTest::addColumn<int>("at");  // from the start of the SOF0 marker
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("reason");
    QTest::newRow("12-bit") << 4 << 12 << QStringLiteral("Unsupported JPEG data precision 12");
    QTest::newRow("lossless") << 1 << 0xc3 << QStringLiteral("Unsupported JPEG process: SOF type 0xc3");
}

void TestDecode::unsupported_jpeg_kinds()
{
    QFETCH(int, at);
    QFETCH(int, value);
    QFETCH(QString, reason);
    QByteArray jpeg = read_all(kJpeg + QStringLiteral("/testorig.jpg"));
    const qsizetype sof = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    QVERIFY(sof > 0);
    jpeg[sof + at] = char(value);
    const QString path = tmp_.filePath(QStringLiteral("kind.jpg"));
    write_all(path, jpeg);
    QCOMPARE(error_of(path), quoted(path) + QStringLiteral(" is a kind of JPEG that cannot be read here: ") + reason);
}

// manyscans.jpg is a valid progressive JPEG of 568 scans (testorig's pixels;
// Qt decodes it). Files like it cost a pass over the whole picture per scan,
// so decode_image stops after 500.
void TestDecode::endless_progression_refused()
{
    const QString path = kJpeg + QStringLiteral("/manyscans.jpg");
    QVERIFY(!QImage(path).isNull());
    QCOMPARE(error_of(path),
             quoted(path) + QStringLiteral(" is a kind of JPEG that cannot be read here: more than 500 progressive scans"));
}

void TestDecode::size_limit_is_exact_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("channels");
    QTest::newRow("png") << kPngSuite + QStringLiteral("/basn6a08.png") << 32 << 32 << 4;
    QTest::newRow("jpeg") << kJpeg + QStringLiteral("/testorig.jpg") << 227 << 149 << 3;
    const QString bmp = tmp_.filePath(QStringLiteral("limit.bmp"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(bmp, "BMP"));
    QTest::newRow("bmp") << bmp << 40 << 30 << 3;
}

// The limit is a number of decoded bytes: exactly that many may be decoded.
void TestDecode::size_limit_is_exact()
{
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, channels);
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(channels);
    Image exact;
    try {
        exact = tesslib::decode_image(utf8(path), bytes);
    } catch (const tesslib::Error& e) {
        QFAIL(e.what());
    }
    QCOMPARE(exact.channels, channels);
    QCOMPARE(error_of(path, bytes - 1), quoted(path) + QStringLiteral(" is %1 x %2 pixels, too large to open "
                                                                      "(limit %3 bytes decoded)")
                                                           .arg(width)
                                                           .arg(height)
                                                           .arg(bytes - 1));
}

// A PNG named .jpg and a JPEG named .png decode as what they are.
void TestDecode::format_decided_by_content()
{
    const QString png_as_jpg = tmp_.filePath(QStringLiteral("really-png.jpg"));
    const QString jpg_as_png = tmp_.filePath(QStringLiteral("really-jpeg.png"));
    QVERIFY(QFile::copy(kPngSuite + QStringLiteral("/basn6a08.png"), png_as_jpg));
    QVERIFY(QFile::copy(kJpeg + QStringLiteral("/testorig.jpg"), jpg_as_png));
    DECODE_OR_FAIL(png, png_as_jpg);
    QCOMPARE(png.channels, 4);
    DECODE_OR_FAIL(jpeg, jpg_as_png);
    DECODE_OR_FAIL(original, kJpeg + QStringLiteral("/testorig.jpg"));
    QCOMPARE(jpeg.width, 227);
    QVERIFY(jpeg.pixels == original.pixels);
}

void TestDecode::other_formats_through_qt_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("channels");

    // A picture with every pixel different, so that a swapped channel or a
    // shifted row shows.
    QImage colour(37, 23, QImage::Format_ARGB32);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixel(x, y, qRgba(x * 7, y * 11, (x * y) % 256, 255 - x * 3));
    QImage grey(37, 23, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar(x * 5 + y * 3);

    struct Case {
        const char* name;
        const char* format;
        QImage image;
        int channels;
    };
    const Case cases[] = {
        // Named .png: decided by content, not by name.
        {"rgb.bmp.png", "BMP", colour.convertToFormat(QImage::Format_RGB32), 3},
        {"rgba.tif", "TIFF", colour, 4},
        {"grey.tif", "TIFF", grey, 1},
    };
    for (const Case& c : cases) {
        const QString path = tmp_.filePath(QString::fromLatin1(c.name));
        QVERIFY(c.image.save(path, c.format));
        QTest::newRow(c.name) << path << c.channels;
    }
    // Qt writes no GIF; these were made from PngSuite files by ImageMagick.
    QTest::newRow("palette.gif") << kData + QStringLiteral("/gif/palette.gif") << 3;
    QTest::newRow("transparent.gif") << kData + QStringLiteral("/gif/transparent.gif") << 4;
}

void TestDecode::other_formats_through_qt()
{
    QFETCH(QString, path);
    QFETCH(int, channels);
    DECODE_OR_FAIL(image, path);
    QCOMPARE(image.channels, channels);
    compare_with_qt(image, qt_reference(path, channels), 0);
}

// An uncompressed 24-bit TGA of 3 x 2 pixels, bottom row first, as BGR,
// with TGA 2.0's footer (Qt's plug-in reads no other).
QByteArray tga_3x2()
{
    QByteArray header(18, '\0');
    header[2] = 2;  // uncompressed true colour
    header[12] = 3;
    header[14] = 2;
    header[16] = 24;
    const QByteArray bottom("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);
    const QByteArray top("\x10\x20\x30\x40\x50\x60\x70\x80\x90", 9);
    return header + bottom + top + QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
}

// Qt's plug-ins that the library reads with, and files of the others'
// formats, which it refuses as it refuses any file it does not know, on
// every way in, whatever the file is named. Size 0 x 0: refused, and not
// among input_formats(); a format read is listed there by its name.
void TestDecode::qt_plugins_kept_and_refused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("format");

    QImage picture(5, 3, QImage::Format_RGB32);
    picture.fill(qRgb(200, 100, 50));
    struct Written {
        const char* name;
        const char* format;
        QImage image;
        int width;
        int height;
    };
    const Written written[] = {
        {"bmp.png", "BMP", picture, 5, 3},
        {"tiff.jpg", "TIFF", picture, 5, 3},
        {"pbm.gif", "PBM", picture.convertToFormat(QImage::Format_Mono), 5, 3},
        {"pgm.bmp", "PGM", picture.convertToFormat(QImage::Format_Grayscale8), 5, 3},
        {"ppm.tif", "PPM", picture, 5, 3},
        {"xpm.png", "XPM", picture, 5, 3},
        {"xbm.png", "XBM", picture.convertToFormat(QImage::Format_Mono), 5, 3},
        {"ico.png", "ICO", picture.scaled(16, 16), 16, 16},
        {"cur.png", "CUR", picture.scaled(16, 16), 16, 16},
        {"wbmp.png", "WBMP", picture.convertToFormat(QImage::Format_Mono), 0, 0},
        {"icns.png", "ICNS", picture.scaled(16, 16), 0, 0},
    };
    for (const Written& w : written) {
        const QString path = tmp_.filePath(QString::fromLatin1(w.name));
        QVERIFY2(w.image.save(path, w.format), w.format);
        QTest::newRow(w.format) << path << w.width << w.height << QString::fromLatin1(w.format);
    }
    const auto staged = [&](const char* name, const QByteArray& bytes) {
        const QString path = tmp_.filePath(QString::fromLatin1(name));
        write_all(path, bytes);
        return path;
    };
    QTest::newRow("GIF") << kData + QStringLiteral("/gif/palette.gif") << 32 << 32 << QStringLiteral("GIF");
    QTest::newRow("TGA") << staged("tga.ico", tga_3x2()) << 3 << 2 << QStringLiteral("TGA");
    QTest::newRow("MNG, a long empty loop") << staged("loop.mng", looping_mng()) << 0 << 0 << QStringLiteral("MNG");
    QTest::newRow("MNG named .gif") << staged("loop.gif", looping_mng()) << 0 << 0 << QStringLiteral("MNG");
    // Qt's GIF reader would decode what follows any six bytes.
    QByteArray unsigned_gif = read_all(kData + QStringLiteral("/gif/palette.gif"));
    unsigned_gif.replace(0, 6, "GIF88a");
    QTest::newRow("GIF of no known version") << staged("gif88a.gif", unsigned_gif) << 0 << 0 << QStringLiteral("GIF88A");
    QTest::newRow("SVG") << staged("square.png",
                                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                                   "<rect width=\"4\" height=\"4\"/></svg>")
                         << 0 << 0 << QStringLiteral("SVG");
}

void TestDecode::qt_plugins_kept_and_refused()
{
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, format);
    const std::vector<tesslib::InputFormatInfo> formats = tesslib::input_formats();
    const bool listed = std::any_of(formats.begin(), formats.end(),
                                    [&](const tesslib::InputFormatInfo& f) { return f.name == utf8(format); });
    QCOMPARE(listed, width != 0);
    const QString refusal = quoted(path) + QStringLiteral(" is not an image in a known format");
    const QString grid = tmp_.filePath(QStringLiteral("grid.png"));
    QFile::remove(grid);
    const auto error_of_call = [](const auto& call) {
        try {
            call();
        } catch (const tesslib::Error& e) {
            return QString::fromStdString(e.what());
        }
        return QString();
    };
    tesslib::ImageInfo info;
    tesslib::ReducedImage reduced;
    const QString errors[] = {
        error_of(path),
        error_of_call([&] { info = tesslib::read_image_info(utf8(path)); }),
        error_of_call([&] { reduced = tesslib::read_reduced(utf8(path), 8); }),
        error_of_call([&] { tesslib::create_image(utf8(path), utf8(grid), 2, 1, 1, std::nullopt); }),
    };
    const char* calls[] = {"decode_image", "read_image_info", "read_reduced", "create_image"};
    for (int i = 0; i < 4; ++i) {
        if (width == 0)
            QVERIFY2(errors[i] == refusal, qPrintable(QLatin1String(calls[i]) + QStringLiteral(": ") + errors[i]));
        else
            QVERIFY2(errors[i].isEmpty(), qPrintable(QLatin1String(calls[i]) + QStringLiteral(": ") + errors[i]));
    }
    if (width == 0) {
        QVERIFY(!QFile::exists(grid));
        return;
    }
    QCOMPARE(info.width, width);
    QCOMPARE(info.height, height);
    QCOMPARE(reduced.full_width, width);
    QCOMPARE(reduced.full_height, height);
    QCOMPARE(QImage(grid).size(), QSize(2 * width + 3, height + 2));
}

// A program's open dialog and drop target go by these names: each is
// lower-case with its dot, and belongs to one format only.
void TestDecode::input_formats_name_each_extension_once()
{
    QStringList seen;
    for (const tesslib::InputFormatInfo& format : tesslib::input_formats()) {
        QVERIFY2(!format.extensions.empty(), format.name.c_str());
        for (const std::string& ext : format.extensions) {
            const QString text = QString::fromStdString(ext);
            QVERIFY2(text.size() > 1 && text.startsWith(QLatin1Char('.')) && text == text.toLower()
                         && !text.contains(QLatin1Char(' ')),
                     qPrintable(text));
            QVERIFY2(!seen.contains(text), qPrintable(text));
            seen << text;
        }
    }
    // The library's own readers come first, whatever plug-ins Qt has.
    QVERIFY(seen.size() >= 4);
    QCOMPARE(seen.mid(0, 2), (QStringList{QStringLiteral(".png"), QStringLiteral(".jpg")}));
}

// Qt's own detection hands an uncompressed TGA to its ICO plug-in, which
// cannot read it; the library asks the TGA plug-in first.
void TestDecode::tga_decodes()
{
    const QString path = tmp_.filePath(QStringLiteral("pixels.tga"));
    write_all(path, tga_3x2());
    DECODE_OR_FAIL(image, path);
    // Qt's TGA plug-in decodes to ARGB whatever the depth.
    QCOMPARE(image.channels, 4);
    QCOMPARE(image.width, 3);
    QCOMPARE(image.height, 2);
    const QByteArray expected("\x30\x20\x10\xff\x60\x50\x40\xff\x90\x80\x70\xff"
                              "\x03\x02\x01\xff\x06\x05\x04\xff\x09\x08\x07\xff",
                              24);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(image.row(0)), 24), expected);
}

// Qt's GIF and BMP readers show a partial picture; decode_image refuses it.
void TestDecode::truncated_gif_and_bmp_fail_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("keep");
    const QString bmp = tmp_.filePath(QStringLiteral("whole.bmp"));
    QImage picture(50, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(bmp, "BMP"));
    const QString gif = kData + QStringLiteral("/gif/transparent.gif");
    for (const QString& source : {bmp, gif}) {
        const int size = int(QFileInfo(source).size());
        for (int keep : {8, 30, size / 2, size - 3})
            QTest::newRow(qPrintable(QStringLiteral("%1 cut at %2").arg(QFileInfo(source).fileName()).arg(keep)))
                << source << keep;
    }
}

void TestDecode::truncated_gif_and_bmp_fail()
{
    QFETCH(QString, source);
    QFETCH(int, keep);
    const QString path = tmp_.filePath(QStringLiteral("cut.") + QFileInfo(source).suffix());
    write_all(path, read_all(source).left(keep));
    const QString message = error_of(path);
    QVERIFY2(message.startsWith(quoted(path) + QStringLiteral(" is truncated: ")), qPrintable(message));
}

void TestDecode::unusable_sources_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    const QString missing = tmp_.filePath(QStringLiteral("missing.png"));
    QTest::newRow("missing") << missing << QStringLiteral("cannot open '%1': %2").arg(missing, system_reason(ENOENT));
    const QString folder = tmp_.filePath(QStringLiteral("folder.png"));
    QVERIFY(QDir().mkpath(folder));
    QTest::newRow("directory") << folder << QStringLiteral("'%1' is a directory, not an image file").arg(folder);
    const QString empty = tmp_.filePath(QStringLiteral("empty.png"));
    write_all(empty, QByteArray());
    QTest::newRow("empty") << empty
                           << QStringLiteral("'%1' is not an image in a known format (the file is empty)").arg(empty);
    const QString text = tmp_.filePath(QStringLiteral("notes.txt"));
    write_all(text, "Shopping list:\n- milk\n- bread\n");
    QTest::newRow("text") << text << QStringLiteral("'%1' is not an image in a known format").arg(text);
    // Qt would pick its BMP reader by this name; the content says otherwise.
    const QString text_as_bmp = tmp_.filePath(QStringLiteral("notes.bmp"));
    QVERIFY(QFile::copy(text, text_as_bmp));
    QTest::newRow("text named .bmp") << text_as_bmp
                                     << QStringLiteral("'%1' is not an image in a known format").arg(text_as_bmp);
    const QString unicode = tmp_.filePath(QStringLiteral("fotograf\u00eda \u00e1rbol.png"));
    QTest::newRow("missing, non-ASCII name")
        << unicode << QStringLiteral("cannot open '%1': %2").arg(unicode, system_reason(ENOENT));
}

void TestDecode::unusable_sources()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    QCOMPARE(error_of(path), message);
}

QTEST_GUILESS_MAIN(TestDecode)
#include "test_decode.moc"
