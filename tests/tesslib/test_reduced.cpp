// read_reduced against Qt's full decode scaled the same way, on the PNG test
// suite and the JPEG corpus; its refusals against create_image's; and the
// DC reader that serves large progressive JPEGs.
#include "reduce/area_reducer.h"
#include "sources/jpeg.h"
#include "sources/sources.h"
#include "support/files.h"
#include "support/png_bytes.h"
#include <tesslib/tesslib.h>

#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <string>

using namespace tessio::test;

namespace {

// TESSIO_TEST_DATA has to be a macro that expands to a string literal, since QStringLiteral builds
// its data at compile time and takes nothing else. The test files are looked up in the pngsuite,
// jpeg, preview and gif folders below it.
const QString kData = QStringLiteral(TESSIO_TEST_DATA);

// Premultiplied ARGB, where pixels compare whatever their source layout.
QImage comparable(QImage image)
{
    // Only the label is dropped: setColorSpace leaves the pixel values as they are, whereas a
    // conversion to another space would change the numbers under test.
    image.setColorSpace(QColorSpace());
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Expands one to four interleaved channels to RGBA bytes: 1 is grey, 2 grey and alpha, 3 RGB, 4
// RGBA. The buffer must hold width * height * channels bytes without row padding, because the rows
// are found by multiplication and nothing is checked here. Format_RGBA8888 has a fixed byte order
// in memory, so writing out[0] to out[3] works on any endianness.
QImage to_qimage(const tesslib::ReducedImage& reduced)
{
    QImage image(reduced.width, reduced.height, QImage::Format_RGBA8888);
    const std::size_t n = std::size_t(reduced.channels);
    for (int y = 0; y < reduced.height; ++y) {
        // The factors are widened before they are multiplied, so the offset is not computed in
        // int.
        const std::uint8_t* in = reduced.pixels.data() + std::size_t(y) * std::size_t(reduced.width) * n;
        uchar* out = image.scanLine(y);
        for (int x = 0; x < reduced.width; ++x, in += n, out += 4) {
            const bool grey = n < 3;
            out[0] = in[0];
            out[1] = grey ? in[0] : in[1];
            out[2] = grey ? in[0] : in[2];
            // Alpha comes last when there is any: in[1] for two channels, in[3] for four. With one
            // or three channels the pixel is opaque.
            out[3] = n == 2 ? in[1] : n == 4 ? in[3] : 255;
        }
    }
    return image;
}

// Turns the outcome into a string that can be compared: the error text if create_image throws
// tesslib::Error, an empty string if it takes the file. Callers must therefore check for an empty
// result before they treat it as an expected refusal. Other exceptions pass through and fail the
// test.
QString message_of_create_image(const QString& path, const QString& dst)
{
    try {
        tesslib::create_image(path.toStdString(), dst.toStdString(), 1, 1, 0);
    } catch (const tesslib::Error& e) {
        return QString::fromStdString(e.what());
    }
    return QString();
}

// The counterpart of message_of_create_image, with the same convention of an empty string for
// success. Cancelled has its own handler ahead of Error, so a cancellation shows up as "cancelled"
// and is not mistaken for a refusal of the file.
QString message_of_read_reduced(const QString& path, int bound)
{
    try {
        tesslib::read_reduced(path.toStdString(), bound);
    } catch (const tesslib::Cancelled&) {
        return QStringLiteral("cancelled");
    } catch (const tesslib::Error& e) {
        return QString::fromStdString(e.what());
    }
    return QString();
}

// Means of the 8 x 8 blocks of `image` (the edge blocks of what there is).
QImage block_means(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // Rounds up, so a partial block at the right or bottom edge gets its own pixel: a width of 33
    // gives (33 + 7) / 8 = 5 blocks, the last one a single column wide. A null image gives 0 x 0,
    // which is a null result again.
    QImage means((rgb.width() + 7) / 8, (rgb.height() + 7) / 8, QImage::Format_RGB32);
    for (int by = 0; by < means.height(); ++by) {
        for (int bx = 0; bx < means.width(); ++bx) {
            double sum[3] = {};
            int count = 0;
            // Clipping to the picture keeps the means of edge blocks to real pixels. The count
            // cannot be zero, because the rounding above yields no block that starts outside the
            // picture.
            for (int y = by * 8; y < qMin(rgb.height(), by * 8 + 8); ++y) {
                for (int x = bx * 8; x < qMin(rgb.width(), bx * 8 + 8); ++x) {
                    const QRgb p = rgb.pixel(x, y);
                    sum[0] += qRed(p);
                    sum[1] += qGreen(p);
                    sum[2] += qBlue(p);
                    ++count;
                }
            }
            means.setPixel(bx, by, qRgb(qRound(sum[0] / count), qRound(sum[1] / count),
                                        qRound(sum[2] / count)));
        }
    }
    return means;
}

// The weights by which JFIF derives Y from RGB. They sum to 1, so a grey of 100 stays 100, and an
// error in the chroma planes alone hardly moves the result. That lets subsampled files be judged
// on brightness.
double luma(QRgb p) { return 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p); }

// Runs the DC reader alone and returns its picture, one pixel for each 8 x 8 block. A null image
// means the reader declined the file, and the tests below rely on that to tell a refusal from a
// result.
QImage dc_picture(const QString& path)
{
    const tesslib::Image dc = tesslib::detail::read_jpeg_dc(path.toStdString());
    // A zero width is how read_jpeg_dc reports a file it does not handle; it is passed on as a
    // null QImage.
    if (dc.width == 0)
        return QImage();
    tesslib::ReducedImage as_reduced;
    as_reduced.width = dc.width;
    as_reduced.height = dc.height;
    as_reduced.channels = dc.channels;
    as_reduced.pixels.assign(dc.pixels.begin(), dc.pixels.end());
    return to_qimage(as_reduced).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// QtTest runs the private slots as test functions, and a slot named like a test with _data added
// fills the table whose rows that test then runs through one at a time. The tests share only tmp_,
// the directory for made-up and damaged files, which is removed with the object. Reference
// pictures come from Qt's own reader, reference refusals from create_image.
class TestReduced : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;

    // Writes the bytes under the given name and returns the full path. A _data slot creates the
    // files of all its rows before the first row runs, so each row there needs a name of its own,
    // or a later row would replace the file of an earlier one.
    QString fixture(const QString& name, const QByteArray& bytes)
    {
        const QString path = tmp_.filePath(name);
        write_all(path, bytes);
        return path;
    }

private slots:
    // A failure here makes QtTest skip the remaining tests, which could not write their files
    // anyway.
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    void matches_qt_scaled_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("bound");
        QTest::addColumn<double>("mean_error");  // per channel, premultiplied
        QTest::addColumn<int>("max_error");

        const QString suite = kData + QStringLiteral("/pngsuite/");
        const QString jpeg = kData + QStringLiteral("/jpeg/");
        const QString preview = kData + QStringLiteral("/preview/");
        // PNG: the same pixels averaged by another filter, so only rounding differs.
        QTest::newRow("grey 8-bit") << suite + "basn0g08.png" << 13 << 1.0 << 3;
        // Most bounds do not divide the size of the source, so the filter has to weigh pixels that
        // straddle two results: 32 pixels reduced to 13 is about 2.46 source pixels for each.
        QTest::newRow("grey 1-bit") << suite + "basn0g01.png" << 10 << 1.0 << 3;
        QTest::newRow("grey 16-bit, interlaced") << suite + "basi0g16.png" << 11 << 1.0 << 3;
        QTest::newRow("RGB 16-bit") << suite + "basn2c16.png" << 13 << 1.0 << 3;
        QTest::newRow("RGB, interlaced") << suite + "basi2c08.png" << 7 << 1.0 << 3;
        QTest::newRow("palette") << suite + "basn3p08.png" << 13 << 1.0 << 3;
        QTest::newRow("palette 4-bit, interlaced") << suite + "basi3p04.png" << 20 << 1.0 << 3;
        QTest::newRow("palette with tRNS") << suite + "tbbn3p08.png" << 13 << 1.0 << 3;
        QTest::newRow("RGB with a tRNS colour") << suite + "tbrn2c08.png" << 9 << 1.0 << 3;
        QTest::newRow("grey with a tRNS value") << suite + "tbbn0g04.png" << 13 << 1.0 << 3;
        QTest::newRow("grey + alpha") << suite + "basn4a08.png" << 13 << 1.0 << 3;
        QTest::newRow("RGBA, interlaced") << suite + "basi6a08.png" << 13 << 1.0 << 3;
        QTest::newRow("RGBA 16-bit") << suite + "basn6a16.png" << 17 << 1.0 << 3;
        QTest::newRow("odd size, 1 x 1 result") << suite + "s35n3p04.png" << 1 << 1.0 << 3;
        // The bound equals the size of the picture, so no filter runs on either side and both
        // tolerances can be zero.
        QTest::newRow("fits already: as decoded") << suite + "basn6a08.png" << 32 << 0.0 << 0;
        // JPEG decoded at a smaller scale first: libjpeg's reduced transform
        // is sharper than a box, which shows at edges.
        QTest::newRow("JPEG baseline") << jpeg + "testorig.jpg" << 50 << 2.0 << 40;
        QTest::newRow("JPEG integer DCT") << jpeg + "testimgint.jpg" << 60 << 2.0 << 40;
        QTest::newRow("JPEG arithmetic") << jpeg + "testimgari.jpg" << 30 << 2.0 << 40;
        QTest::newRow("JPEG progressive") << jpeg + "testprog.jpg" << 50 << 2.0 << 40;
        QTest::newRow("JPEG CMYK") << jpeg + "cmyk.jpg" << 40 << 2.0 << 40;
        QTest::newRow("JPEG progressive grey") << preview + "prog_grey.jpg" << 30 << 2.0 << 40;
        QTest::newRow("JPEG progressive 4:2:0, restarts") << preview + "prog420_restart.jpg" << 25 << 2.0 << 40;
        QTest::newRow("JPEG, 1/8 scale exactly") << preview + "prog444.jpg" << 29 << 2.0 << 40;
        QTest::newRow("GIF through Qt") << kData + "/gif/palette.gif" << 9 << 1.0 << 3;
    }

    void matches_qt_scaled()
    {
        QFETCH(QString, file);
        QFETCH(int, bound);
        QFETCH(double, mean_error);
        QFETCH(int, max_error);

        QImageReader reader(file);
        // Leaves the EXIF orientation unapplied, so the picture keeps its stored width and height
        // and can be compared with full_width and full_height.
        reader.setAutoTransform(false);
        const QImage full = comparable(reader.read());
        QVERIFY2(!full.isNull(), qPrintable(reader.errorString()));

        const tesslib::ReducedImage reduced = tesslib::read_reduced(file.toStdString(), bound);
        QCOMPARE(QSize(reduced.full_width, reduced.full_height), full.size());
        QVERIFY(reduced.width <= bound && reduced.height <= bound);
        // The longer side must meet the bound exactly, and a picture that already fits must not be
        // enlarged: 32 x 32 with bound 13 gives a longer side of 13, with bound 32 it stays 32.
        QVERIFY(qMax(reduced.width, reduced.height) == qMin(bound, qMax(full.width(), full.height())));
        // Checked before to_qimage walks the buffer, which relies on tightly packed rows. QCOMPARE
        // leaves the function when it fails.
        QCOMPARE(reduced.pixels.size(), std::size_t(reduced.width) * reduced.height * reduced.channels);

        // Qt scales to the very size read_reduced chose, so the comparison is about pixel values
        // and not about how the shorter side was rounded. The source is already premultiplied
        // here, which keeps the colour of transparent pixels from bleeding into their neighbours.
        const QImage expected = full.size() == QSize(reduced.width, reduced.height)
                                    ? full
                                    : full.scaled(reduced.width, reduced.height, Qt::IgnoreAspectRatio,
                                                  Qt::SmoothTransformation);
        const QImage got = comparable(to_qimage(reduced));
        double total = 0;
        int worst = 0;
        for (int y = 0; y < got.height(); ++y) {
            for (int x = 0; x < got.width(); ++x) {
                const QRgb a = got.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                // Alpha counts as a fourth channel. For opaque pictures it adds only zeros, so it
                // lowers the mean but not the worst difference.
                const int d[4] = {qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b)),
                                  qAbs(qAlpha(a) - qAlpha(b))};
                for (int c : d) {
                    total += c;
                    worst = qMax(worst, c);
                }
            }
        }
        // The mean catches a slight shift of the whole picture, the worst value a single bad pixel
        // that the mean would hide. For a 13 x 13 result there are 4 * 169 = 676 samples, so a
        // limit of 1.0 allows a summed difference of 676.
        const double mean = total / (4.0 * got.width() * got.height());
        QVERIFY2(mean <= mean_error && worst <= max_error,
                 qPrintable(QStringLiteral("mean %1, worst %2").arg(mean).arg(worst)));
    }

    void refuses_as_create_image_data()
    {
        QTest::addColumn<QString>("path");

        const QByteArray png = read_all(kData + QStringLiteral("/pngsuite/basn2c08.png"));
        const QByteArray interlaced = read_all(kData + QStringLiteral("/pngsuite/basi6a08.png"));
        const QByteArray jpeg = read_all(kData + QStringLiteral("/jpeg/testorig.jpg"));
        const QByteArray progressive = read_all(kData + QStringLiteral("/jpeg/testprog.jpg"));

        // This name is not written by any row, so the path stays missing.
        QTest::newRow("missing") << tmp_.filePath(QStringLiteral("missing.png"));
        QTest::newRow("empty") << fixture(QStringLiteral("empty.png"), QByteArray());
        QTest::newRow("text") << fixture(QStringLiteral("notes.png"), "just some notes\n");
        QTest::newRow("directory") << tmp_.path();
        // In the PNG suite a leading x marks files that are broken on purpose.
        for (const char* name : {"xcrn0g04.png", "xc9n2c08.png", "xd9n2c08.png", "xhdn0g08.png", "xlfn0g04.png",
                                 "xs2n0g01.png"})
            QTest::newRow(name) << kData + QStringLiteral("/pngsuite/") + QLatin1String(name);
        QTest::newRow("PNG cut in its data") << fixture(QStringLiteral("cut.png"), png.left(png.size() * 2 / 3));
        // IEND is 12 bytes: a zero length, the type and a CRC, four bytes each. Taking them off
        // leaves the image data complete, so only the missing end can give the file away.
        QTest::newRow("PNG without IEND") << fixture(QStringLiteral("noend.png"), png.left(png.size() - 12));
        QTest::newRow("interlaced PNG cut in pass 6")
            << fixture(QStringLiteral("cut_i.png"), interlaced.left(interlaced.size() * 3 / 4));
        QByteArray idat_crc = png;
        // The offset counts from the chunk type, so 30 is 26 bytes into the data. One bit is
        // flipped and the stored CRC left alone, so the two no longer agree.
        idat_crc[idat_crc.indexOf("IDAT") + 30] = char(idat_crc[idat_crc.indexOf("IDAT") + 30] ^ 0x20);
        QTest::newRow("PNG with a bad IDAT CRC") << fixture(QStringLiteral("crc.png"), idat_crc);

        // The header promises 20000 x 20000 pixels of 8-bit RGBA, 1.6 billion bytes once decoded,
        // over a stream of just 16 bytes. The fixture stays tiny.
        QTest::newRow("PNG too large")
            << fixture(QStringLiteral("huge.png"),
                       png_file(png_ihdr(20000, 20000, 8, 6), {}, zlib_stream(QByteArray(16, '\0'))));

        QTest::newRow("JPEG cut in half") << fixture(QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() / 2));
        // EOI is the two bytes FF D9 at the end, so the scan data before it stays whole.
        QTest::newRow("JPEG without EOI") << fixture(QStringLiteral("noeoi.jpg"), jpeg.left(jpeg.size() - 2));
        QTest::newRow("progressive JPEG cut in its last scans")
            << fixture(QStringLiteral("cut_p.jpg"), progressive.left(progressive.size() * 4 / 5));
        // A restart marker in a file that has none: libjpeg resyncs and
        // would draw the rest smeared.
        QByteArray marker = jpeg;
        // Two bytes replace two, so the length and everything after them stay in place. FF D3 is
        // the marker RST3.
        marker.replace(jpeg.size() / 2, 2, QByteArray("\xff\xd3", 2));
        QTest::newRow("JPEG with a stray marker") << fixture(QStringLiteral("marker.jpg"), marker);
        QByteArray marker_p = progressive;
        marker_p.replace(progressive.size() / 2, 2, QByteArray("\xff\xd5", 2));
        QTest::newRow("progressive JPEG with a stray marker") << fixture(QStringLiteral("marker_p.jpg"), marker_p);
        QByteArray huge = jpeg;
        // Finds the SOF0 marker of a baseline file. After it come two bytes of length and one of
        // precision, so the height starts at offset 5 and the width at 7, both 16-bit big-endian.
        const qsizetype sof = huge.indexOf(QByteArray("\xff\xc0", 2));
        qToBigEndian(quint16(65000), huge.data() + sof + 5);
        qToBigEndian(quint16(65000), huge.data() + sof + 7);
        QTest::newRow("JPEG too large") << fixture(QStringLiteral("huge.jpg"), huge);
        const QByteArray gif = read_all(kData + QStringLiteral("/gif/palette.gif"));
        QTest::newRow("GIF cut short") << fixture(QStringLiteral("cut.gif"), gif.left(gif.size() / 2));
    }

    void refuses_as_create_image()
    {
        QFETCH(QString, path);
        const QString expected = message_of_create_image(path, tmp_.filePath(QStringLiteral("out.png")));
        // Without this check a file that both functions accept would compare empty with empty and
        // pass as a refusal.
        QVERIFY2(!expected.isEmpty(), "create_image took the file");
        // The texts must match word for word, so a change to an error message on one path has to
        // be made on the other too.
        QCOMPARE(message_of_read_reduced(path, 7), expected);
    }

    void cancelled_before_the_first_row_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("PNG") << kData + QStringLiteral("/pngsuite/basn2c08.png");
        QTest::newRow("interlaced PNG") << kData + QStringLiteral("/pngsuite/basi2c08.png");
        QTest::newRow("JPEG") << kData + QStringLiteral("/jpeg/testorig.jpg");
        QTest::newRow("progressive JPEG") << kData + QStringLiteral("/jpeg/testprog.jpg");
    }

    // The flag is set before the call, so the reader must notice it without any progress having
    // been made. The second call passes a flag that is false, which shows that the value stops the
    // work and not the mere presence of a pointer.
    void cancelled_before_the_first_row()
    {
        QFETCH(QString, file);
        const std::atomic<bool> cancel{true};
        QVERIFY_THROWS_EXCEPTION(tesslib::Cancelled, tesslib::read_reduced(file.toStdString(), 10, &cancel));
        const std::atomic<bool> go_on{false};
        QVERIFY(tesslib::read_reduced(file.toStdString(), 10, &go_on).width > 0);
    }

    void progressive_jpeg_from_its_dc_coefficients_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("full_chroma");  // colours at block resolution too
        QTest::newRow("4:4:4") << QStringLiteral("prog444.jpg") << true;
        // 4:2:2 halves the chroma horizontally, so one chroma DC value covers two blocks side by
        // side; with 4:2:0 it covers a square of four. Their colours cannot match block means, and
        // only brightness is checked.
        QTest::newRow("4:2:2") << QStringLiteral("prog422.jpg") << false;
        QTest::newRow("4:2:0 with restart markers") << QStringLiteral("prog420_restart.jpg") << false;
        // A scan with a single component holds just the blocks that component needs, without the
        // padding to whole MCUs that an interleaved scan has, so the reader has to count blocks
        // differently.
        QTest::newRow("4:2:0, one component per DC scan") << QStringLiteral("prog420_separate.jpg") << false;
        QTest::newRow("grey") << QStringLiteral("prog_grey.jpg") << true;
        QTest::newRow("RGB") << QStringLiteral("prog_rgb.jpg") << true;
    }

    // Works because the DC coefficient of an 8 x 8 DCT is eight times the mean of its block,
    // before the level shift: a dequantised 80 stands for 80 / 8 + 128 = 138. The reader's picture
    // can thus be held against plain averages of Qt's full decode.
    void progressive_jpeg_from_its_dc_coefficients()
    {
        QFETCH(QString, name);
        QFETCH(bool, full_chroma);
        const QString file = kData + QStringLiteral("/preview/") + name;
        QImageReader reader(file);
        reader.setAutoTransform(false);
        const QImage means = block_means(reader.read());
        // Also catches a file that Qt failed to read, as block_means turns a null image into a
        // null image.
        QVERIFY(!means.isNull());

        const QImage dc = dc_picture(file);
        // Fails too when the DC reader declined the file, since a null image has the size 0 x 0.
        // It also keeps the pixel loops below within both pictures.
        QCOMPARE(dc.size(), means.size());
        double luma_error = 0;
        double rgb_error = 0;
        for (int y = 0; y < dc.height(); ++y) {
            for (int x = 0; x < dc.width(); ++x) {
                const QRgb a = dc.pixel(x, y);
                const QRgb b = means.pixel(x, y);
                luma_error += qAbs(luma(a) - luma(b));
                rgb_error += (qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b))) / 3.0;
            }
        }
        const double blocks = double(dc.width()) * dc.height();
        // The block means of a full decode, but for rounding; subsampled
        // colours are known only per group of blocks.
        QVERIFY2(luma_error / blocks < 1.5, qPrintable(QString::number(luma_error / blocks)));
        if (full_chroma)
            QVERIFY2(rgb_error / blocks < 1.5, qPrintable(QString::number(rgb_error / blocks)));
    }

    // Each row must come back as an empty picture, not as an exception: dc_picture catches
    // nothing, so a throw would fail the test.
    void dc_reader_refuses_what_it_does_not_read_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("baseline") << kData + QStringLiteral("/jpeg/testorig.jpg");
        QTest::newRow("arithmetic coding") << kData + QStringLiteral("/jpeg/testimgari.jpg");
        QTest::newRow("CMYK") << kData + QStringLiteral("/jpeg/cmyk.jpg");
        QTest::newRow("PNG") << kData + QStringLiteral("/jpeg/vgl_5674_0098.png");
        QTest::newRow("missing") << kData + QStringLiteral("/preview/missing.jpg");
    }

    void dc_reader_refuses_what_it_does_not_read()
    {
        QFETCH(QString, file);
        QVERIFY(dc_picture(file).isNull());
    }

    void dc_reader_survives_damage()
    {
        const QByteArray whole = read_all(kData + QStringLiteral("/preview/prog420_restart.jpg"));
        const QString file = tmp_.filePath(QStringLiteral("damaged.jpg"));
        // Passes if the reader either declines or returns a picture of the full 29 x 19 blocks.
        // The pixels are not compared, because altered scan data may still decode to something
        // else. Each attempt overwrites the same file.
        auto attempt = [&](const QByteArray& bytes) {
            write_all(file, bytes);
            const QImage image = dc_picture(file);
            return image.isNull() || image.size() == QSize(29, 19);
        };
        for (qsizetype cut = 0; cut < whole.size(); cut += 37)
            QVERIFY2(attempt(whole.left(cut)), qPrintable(QStringLiteral("cut at %1").arg(cut)));
        // Starts at 2 to leave the SOI marker intact, so the reader gets past the first check. XOR
        // with a nonzero value is sure to change the byte, and the step of 53 samples the file to
        // keep the run short.
        for (qsizetype at = 2; at < whole.size(); at += 53) {
            QByteArray flipped = whole;
            flipped[at] = char(flipped[at] ^ 0x5a);
            QVERIFY2(attempt(flipped), qPrintable(QStringLiteral("byte %1 changed").arg(at)));
        }
    }

    // Every progressive file the DC way, as a large one goes: the same
    // picture within the filter's tolerance, and the same refusals as the
    // composer's, a cut file included.
    void progressive_jpeg_the_dc_way_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("cut");  // bytes taken off the end; 0: whole

        const QString preview = kData + QStringLiteral("/preview/");
        for (const char* name : {"prog444.jpg", "prog422.jpg", "prog420_restart.jpg", "prog_grey.jpg", "prog_rgb.jpg"}) {
            QTest::addRow("%s", name) << preview + QLatin1String(name) << 0;
            QTest::addRow("%s cut", name) << preview + QLatin1String(name) << 300;
        }
        // dc_reader_refuses_what_it_does_not_read shows that the DC reader turns this file down,
        // so the row checks that a picture still arrives when it does.
        QTest::newRow("CMYK, not the DC reader's") << kData + QStringLiteral("/jpeg/cmyk.jpg") << 0;
    }

    void progressive_jpeg_the_dc_way()
    {
        QFETCH(QString, file);
        QFETCH(int, cut);
        // The DC picture is an eighth of the file; large files, which go
        // this way, shrink it three times or more again.
        const int bound = 8;
        QString path = file;
        if (cut > 0) {
            const QByteArray whole = read_all(file);
            // One name is enough here, unlike in a _data slot, because the file is written and
            // read within the same row.
            path = fixture(QStringLiteral("cut_dc_way.jpg"), whole.left(whole.size() - cut));
        }
        // Does by hand what turns a file into a small picture: build a reducer for the bound, let
        // read_through feed it the rows, then take the result with finish(). The reducer is made
        // anew on each call.
        auto reduce = [&] {
            tesslib::detail::AreaReducer reducer(bound, nullptr);
            tesslib::detail::read_through(path.toStdString(), reducer, bound, tesslib::kMaxDecodedBytes, nullptr, 0);
            return reducer.finish();
        };
        if (cut > 0) {
            const QString expected = message_of_create_image(path, tmp_.filePath(QStringLiteral("out.png")));
            QVERIFY(!expected.isEmpty());
            // Stays empty if reduce() does not throw, and then fails against the expected text,
            // which was just found not to be empty.
            QString got;
            try {
                reduce();
            } catch (const tesslib::Error& e) {
                got = QString::fromStdString(e.what());
            }
            QCOMPARE(got, expected);
            return;
        }

        const tesslib::Image image = reduce();
        QImageReader reader(file);
        reader.setAutoTransform(false);
        const QImage full = comparable(reader.read());
        // Each of these sources is larger than the bound, so the longer side must be exactly 8.
        QCOMPARE(qMax(image.width, image.height), bound);
        const QImage expected =
            full.scaled(image.width, image.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        tesslib::ReducedImage as_reduced;
        as_reduced.width = image.width;
        as_reduced.height = image.height;
        as_reduced.channels = image.channels;
        as_reduced.pixels.assign(image.pixels.begin(), image.pixels.end());
        const QImage got = comparable(to_qimage(as_reduced));
        double total = 0;
        for (int y = 0; y < got.height(); ++y) {
            for (int x = 0; x < got.width(); ++x) {
                const QRgb a = got.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                // Alpha is left out because JPEG has none, hence the division by 3 channels below.
                // Only the mean is limited here, since two filters in a row can differ more at
                // single edges.
                total += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
            }
        }
        const double mean = total / (3.0 * got.width() * got.height());
        QVERIFY2(mean <= 3.0, qPrintable(QStringLiteral("mean %1").arg(mean)));
    }

    // A file cut anywhere after its DC scans lacks its end: the DC reader
    // leaves it to libjpeg, which refuses it as the composer does.
    void dc_reader_leaves_a_cut_file_to_libjpeg()
    {
        const QByteArray whole = read_all(kData + QStringLiteral("/preview/prog444.jpg"));
        // The whole file must be readable by the DC reader first. Otherwise it would decline every
        // cut as well, and the loop below would prove nothing.
        QVERIFY(!dc_picture(kData + QStringLiteral("/preview/prog444.jpg")).isNull());
        const QString file = tmp_.filePath(QStringLiteral("cut_dc.jpg"));
        for (qsizetype cut = whole.size() / 2; cut < whole.size(); cut += 97) {
            write_all(file, whole.left(cut));
            QVERIFY2(dc_picture(file).isNull(), qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
    }
};

// Supplies main() with an application object and runs the slots. The .moc include that follows is
// needed because a class with Q_OBJECT is defined in a .cpp file; QtTest finds the slots through
// the meta-object it brings in.
QTEST_MAIN(TestReduced)
#include "test_reduced.moc"
