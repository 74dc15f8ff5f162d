// tessgrid when memory runs out: run in a child process whose address space
// is capped (setrlimit), it must say "not enough memory" and what it was
// doing, exit 1, and leave the destination as it was, with no temporary
// file beside it.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <sys/resource.h>

#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSIO_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSIO_SHADOW_MEMORY 1
#endif
#endif

namespace {

// tessgrid itself with Qt needs about 80 MiB of address space, and each
// worker thread's stack reserves 8 MiB more. Every failing case below needs
// well over 200 MiB beyond that.
qint64 address_space_limit()
{
    return (120 + 16 * qint64(QThread::idealThreadCount())) << 20;
}

struct Result {
    int exit_code = -1;
    QString err;
};

Result run_capped(const QStringList& args, const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    const rlim_t cap = rlim_t(address_space_limit());
    p.setChildProcessModifier([cap] {
        const rlimit limit{cap, cap};
        setrlimit(RLIMIT_AS, &limit);
    });
    p.start(TESSGRID, args);
    Result r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        r.err = "did not exit normally: " + QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }
    r.exit_code = p.exitCode();
    r.err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return r;
}

// A flat grey progressive JPEG, without chroma subsampling: a small file
// whose coefficients take 6 bytes a pixel to decode.
void write_progressive_jpeg(const QString& path, int width, int height)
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
        QSKIP("sanitizer builds reserve terabytes of shadow address space and cannot run under RLIMIT_AS");
#endif
        QVERIFY(dir_.isValid());
        const QString d = dir_.path() + '/';
        // The sources: big to decode or big to write, small on disk.
        write_progressive_jpeg(d + "flow.jpg", 6144, 6144);
        write_flat(d + "big.png", 7000, 7000, QImage::Format_ARGB32);
        write_flat(d + "wide.png", 16000, 1, QImage::Format_RGB32);
        write_flat(d + "big.jpg", 6144, 6144, QImage::Format_RGB32);
        write_flat(d + "small.png", 100, 100, QImage::Format_RGB32);
        write_flat(d + "small.jpg", 64, 48, QImage::Format_RGB32);
        write_flat(d + "tiny.png", 8, 8, QImage::Format_RGB32);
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
        const QByteArray old = "the file that was here before";
        {
            QFile f(dst_path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        const QStringList before = QDir(dir_.path()).entryList(QDir::Files);

        const Result r = run_capped(args, dir_.path());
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
        QStringList small_args = args;
        small_args[small_args.size() - 2] = small;
        const Result ok = run_capped(small_args, dir_.path());
        QCOMPARE(ok.err, QString());
        QCOMPARE(ok.exit_code, 0);
        QVERIFY(!QImage(dst_path).isNull());
        QFile::remove(dst_path);
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(TestMemory)
#include "test_memory.moc"
