// tessgrid when memory runs out: run in a child process whose memory is
// capped (setrlimit) a little above what the same job on a small source
// needs, measured first, it must say "not enough memory" and what it was
// doing, exit 1, and leave the destination as it was, with no temporary
// file beside it.
#include "support/memory_limit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSIO_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSIO_SHADOW_MEMORY 1
#endif
#endif

namespace {

// Room above the small job's measured need. Each failing case below needs
// over 170 MiB more than its small twin, even run on fewer threads than its
// twin (measured on 15 cores), where the need of one job varies by under
// 5 MiB.
constexpr qint64 kHeadroom = qint64(32) << 20;

// A flat grey JPEG, without chroma subsampling: a small file. Progressive,
// its coefficients take 6 bytes a pixel to decode.
void write_grey_jpeg(const QString& path, int width, int height, bool progressive)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    QVERIFY(f);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    for (int c = 0; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3, 128);
    JSAMPROW rows[] = {row.data()};
    while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

void write_flat(const QString& path, int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    QVERIFY(!image.isNull());
    image.fill(QColor(40, 90, 160, 200));
    QVERIFY(image.save(path));
}

}  // namespace

class TestMemory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifdef TESSIO_SHADOW_MEMORY
        QSKIP("sanitizer builds map terabytes of shadow memory and cannot run under RLIMIT_DATA");
#endif
        QVERIFY(dir_.isValid());
        const QString d = dir_.path() + '/';
        // The sources: big to decode or big to write, small on disk.
        write_grey_jpeg(d + "flow.jpg", 6144, 6144, true);
        write_flat(d + "big.png", 7000, 7000, QImage::Format_ARGB32);
        write_flat(d + "wide.png", 16000, 1, QImage::Format_RGB32);
        // 200 MB of pixels, over the memory of 100 threads.
        write_grey_jpeg(d + "big.jpg", 8192, 8192, false);
        write_flat(d + "small.png", 100, 100, QImage::Format_RGB32);
        write_flat(d + "small.jpg", 64, 48, QImage::Format_RGB32);
        write_flat(d + "tiny.png", 8, 8, QImage::Format_RGB32);
        write_flat(d + "strip.png", 2, 4000, QImage::Format_RGB32);
    }

    void outOfMemory_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("small");     // the same job with a small source, which must succeed
        QTest::addColumn<QString>("message");

        QTest::newRow("progressive JPEG decode")
            << QStringList{"flow.jpg", "out.png"} << "small.jpg" << "not enough memory to decode 'flow.jpg'";
        QTest::newRow("PNG decode") << QStringList{"big.png", "out.png"} << "small.png"
                                    << "not enough memory to decode 'big.png'";
        QTest::newRow("writing PNG") << QStringList{"-c", "2000", "-r", "1", "-g", "0", "wide.png", "out.png"}
                                     << "small.png" << "not enough memory to write 'out.png'";
        QTest::newRow("writing JPEG") << QStringList{"-c", "1", "-r", "1", "big.jpg", "out.jpg"} << "small.jpg"
                                      << "not enough memory to write 'out.jpg'";
        QTest::newRow("Qt format (BMP)") << QStringList{"-c", "90", "-r", "90", "small.png", "out.bmp"}
                                         << "tiny.png" << "not enough memory to write 'out.bmp'";
    }

    void outOfMemory()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, small);
        QFETCH(QString, message);
        const QString dst = args.last();
        const QString dst_path = dir_.path() + '/' + dst;
        QStringList small_args = args;
        small_args[small_args.size() - 2] = small;
        // What the small job needs here: the program and its libraries, its
        // workers, the small pictures.
        const qint64 need = tessio::test::measured_memory_need(TESSGRID, small_args, dir_.path());
        QVERIFY(need > 0);
        const qint64 cap = need + kHeadroom;

        const QByteArray old = "the file that was here before";
        {
            QFile f(dst_path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        const QStringList before = QDir(dir_.path()).entryList(QDir::Files);

        const tessio::test::LimitedRun r = tessio::test::run_with_memory_limit(TESSGRID, args, dir_.path(), cap);
        QVERIFY2(r.exited, qPrintable(r.err));
        // The message may go on with details, after what was being done.
        QVERIFY2(r.err.startsWith("tessgrid: " + message) && !r.err.contains('\n'), qPrintable(r.err));
        QCOMPARE(r.exit_code, 1);
        {
            QFile f(dst_path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), old);
        }
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), before);

        // Under the same cap, the same job on a small source succeeds: the
        // cap left room to start, and only the size ran out.
        const tessio::test::LimitedRun ok = tessio::test::run_with_memory_limit(TESSGRID, small_args, dir_.path(), cap);
        QVERIFY2(ok.exited, qPrintable(ok.err));
        QCOMPARE(ok.err, QString());
        QCOMPARE(ok.exit_code, 0);
        QVERIFY(!QImage(dst_path).isNull());
        QFile::remove(dst_path);
    }

    // A raster sheet's copy needs the memory of the copy, whatever part of
    // the picture the tile shows: a strip filling a square tile is scaled
    // to metres past it (2 x 4000 pixels over 50 mm at 300 dpi: 590 x
    // 1.18 million pixels, 2.8 GB), of which the tile shows 590 x 590. Under
    // the cap a square picture's sheet sets, the strip's is written too.
    void sheet_of_a_strip_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("strip filled") << QStringList{"--sheet", "A4", "--tile", "50x50mm", "--fill", "--dpi", "300",
                                                     "strip.png", "sheet.png"};
        QTest::newRow("strip cropped, filled")
            << QStringList{"--sheet", "A4", "--tile", "50x50mm", "--fill", "--dpi", "300", "--crop", "0,0,1,4000",
                           "strip.png", "sheet.png"};
    }

    void sheet_of_a_strip()
    {
        QFETCH(QStringList, args);
        QStringList square = args;
        square[square.size() - 2] = "small.png";
        const int crop = square.indexOf("--crop");
        if (crop >= 0) square[crop + 1] = "0,0,100,100";
        const qint64 need = tessio::test::measured_memory_need(TESSGRID, square, dir_.path());
        QVERIFY(need > 0);
        const tessio::test::LimitedRun r =
            tessio::test::run_with_memory_limit(TESSGRID, args, dir_.path(), need + kHeadroom);
        QVERIFY2(r.exited, qPrintable(r.err));
        // It warns that the copies print soft, and nothing else.
        QVERIFY2(r.exit_code == 0 && !r.err.contains("not enough memory"), qPrintable(r.err));
        const QImage sheet(dir_.path() + "/sheet.png");
        QVERIFY(!sheet.isNull());
        // A4 at 300 dpi, the strip's colour in every copy's middle.
        QCOMPARE(sheet.size(), QSize(2480, 3508));
        const QImage square_sheet = [&] {
            const tessio::test::LimitedRun ok = tessio::test::run_with_memory_limit(
                TESSGRID, QStringList(square.begin(), square.end() - 1) << "square.png", dir_.path(), need + kHeadroom);
            return ok.exit_code == 0 ? QImage(dir_.path() + "/square.png") : QImage();
        }();
        QVERIFY(!square_sheet.isNull());
        // The same flat colour, so the same page.
        QCOMPARE(sheet.convertToFormat(QImage::Format_RGB32), square_sheet.convertToFormat(QImage::Format_RGB32));
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(TestMemory)
#include "test_memory.moc"
