// Destinations that fail: a missing folder, a file where a folder should be,
// a folder where the file should be, a read-only file system, a full disk and
// a file-size limit reached mid-write. Each gives an Error naming the file and
// the cause, leaves an existing file exactly as it was, and leaves no
// temporary file behind, not even an unnamed one holding disk space.
#include "support/files.h"
#include "support/reasons.h"
#include <tesslib/tesslib.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/statvfs.h>

#include <memory>
#include <optional>
#include <string>

using namespace tessio::test;

namespace {

// Plain text, not image data. The tests put it where the grid will go and compare it byte for byte
// after a refused write, so even a truncated or partly overwritten file shows up.
const QByteArray kPrevious = "the grid saved last time";

// Noise does not compress: an 8 x 8 grid of it is megabytes in any format.
QImage noise(int width, int height)
{
    // Three bytes a pixel, so a row holds width * 3 of them. scanLine() is asked for each row
    // because QImage may pad rows to a 4-byte boundary.
    QImage image(width, height, QImage::Format_RGB888);
    quint32 seed = 1;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x) {
            // Unsigned arithmetic wraps at 2^32, which the generator relies on. The fixed seed
            // gives the same picture on every run: the first step yields 1015568748, whose top
            // byte is 60. The top byte is taken because the low bits of such a generator repeat
            // after short cycles.
            seed = seed * 1664525u + 1013904223u;
            line[x] = uchar(seed >> 24);
        }
    }
    return image;
}

QStringList entries(const QString& dir)
{
    // Hidden is needed so that a leftover temporary file with a leading dot is listed too. Without
    // "." and "..", an empty folder gives an empty list.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

struct Run {
    bool ok = false;
    QString error;
    tesslib::ErrorKind kind = tesslib::ErrorKind::Other;
    int system_error = 0;  // the error number behind the words
};

// Runs the program through sh so that shell_prefix can change the process limits first. The
// arguments after the script become $0 (the program) and $@ (the rest), so paths with spaces need
// no quoting. exec replaces the shell, so the exit status or fatal signal seen here is the
// program's own.
Run run_tessgrid(const QString& shell_prefix, const QString& src, const QString& dst)
{
    QProcess p;
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), shell_prefix + QStringLiteral(" exec \"$0\" \"$@\""), QStringLiteral(TESSGRID),
             QStringLiteral("-c8"), QStringLiteral("-r8"), src, dst});
    Run r;
    // Covers a failed start, two minutes without an end, and death by a signal.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        r.error = QStringLiteral("tessgrid did not end normally");
        return r;
    }
    r.ok = p.exitCode() == 0;
    // Trimming drops the final newline, so a caller that splits the text into lines finds the
    // message in the last one.
    r.error = QString::fromUtf8(p.readAllStandardError()).trimmed();
    if (!r.ok && r.error.isEmpty()) r.error = QStringLiteral("(exit %1 without a message)").arg(p.exitCode());
    return r;
}

}  // namespace

class TestWriteFaults : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init() and cleanup() around every data row, so each row starts with a new folder
    // and a new source picture.
    void init();
    void cleanup();

    void unwritable_places_data();
    void unwritable_places();
    void read_only_file_system_data();
    void read_only_file_system();
    void full_disk_data();
    void full_disk();
    void file_size_limit_data();
    void file_size_limit();

private:
    void add_formats();
    // A tmpfs of `size` at a new folder, or a skip with the reason.
    bool mount_tmpfs(const QString& options, QString* reason);
    Run compose(const QString& src, const QString& dst);

    std::unique_ptr<QTemporaryDir> dir_;
    QString src_;
    // Empty while nothing is mounted; cleanup() relies on that.
    QString mount_point_;
};

void TestWriteFaults::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    src_ = dir_->filePath(QStringLiteral("noise.png"));
    QVERIFY(noise(300, 200).save(src_));
}

void TestWriteFaults::cleanup()
{
    // Unmount before deleting the folder: the mount point lies inside it, and a folder in use as a
    // mount point cannot be removed.
    if (!mount_point_.isEmpty()) {
        QProcess::execute(QStringLiteral("umount"), {mount_point_});
        mount_point_.clear();
    }
    dir_.reset();
}

void TestWriteFaults::add_formats()
{
    QTest::addColumn<QString>("ext");
    QTest::newRow("PNG") << ".png";
    QTest::newRow("JPEG") << ".jpg";
    QTest::newRow("BMP, through Qt") << ".bmp";
    QTest::newRow("TIFF, libtiff, which seeks back") << ".tif";
    QTest::newRow("WebP, the whole canvas") << ".webp";
}

// Reports failure through its result because QSKIP returns only from the function it stands in;
// the test itself has to skip.
bool TestWriteFaults::mount_tmpfs(const QString& options, QString* reason)
{
    const QString point = dir_->filePath(QStringLiteral("disk"));
    QDir().mkpath(point);
    QProcess p;
    p.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                                      QStringLiteral("tmpfs"), point});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *reason = QStringLiteral("cannot mount a tmpfs here (needs root in a namespace that allows it): ") +
                  QString::fromUtf8(p.readAllStandardError()).trimmed();
        return false;
    }
    // Set only once the mount has succeeded, so cleanup() never unmounts something that was not
    // mounted.
    mount_point_ = point;
    return true;
}

Run TestWriteFaults::compose(const QString& src, const QString& dst)
{
    Run r;
    try {
        tesslib::create_image(src.toStdString(), dst.toStdString(), 8, 8, 5, std::nullopt);
        r.ok = true;
    } catch (const tesslib::Error& e) {
        r.error = QString::fromUtf8(e.what());
        r.kind = e.kind();
        r.system_error = e.details().system_error;
    }
    return r;
}

// ---------------------------------------------------------------------------

void TestWriteFaults::unwritable_places_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("dst");    // relative to the test folder
    QTest::addColumn<QString>("cause");  // what the message must say
    QTest::addColumn<int>("err");        // the error number the Error keeps
    for (const char* ext : {".png", ".jpg", ".bmp", ".tif", ".webp"}) {
        const QString e = QLatin1String(ext);
        QTest::addRow("missing folder, %s", ext) << e << "no such folder/grid" + e << file_reason(ENOENT) << ENOENT;
        QTest::addRow("a file as the folder, %s", ext) << e << "notes.txt/grid" + e << file_reason(ENOTDIR) << ENOTDIR;
        QTest::addRow("a folder as the file, %s", ext) << e << "album" + e << "" << EISDIR;
    }
}

void TestWriteFaults::unwritable_places()
{
    QFETCH(QString, ext);
    QFETCH(QString, dst);
    QFETCH(QString, cause);
    QFETCH(int, err);
    QVERIFY(write_all(dir_->filePath(QStringLiteral("notes.txt")), kPrevious));
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("album") + ext));
    const QStringList before = entries(dir_->path());

    const QString target = dir_->filePath(dst);
    const Run r = compose(src_, target);
    QVERIFY2(!r.ok, "composed");
    QVERIFY2(r.error.startsWith(QStringLiteral("cannot write '") + target + QStringLiteral("': ")), qPrintable(r.error));
    QVERIFY2(r.error.contains(cause), qPrintable(r.error));
    QCOMPARE(r.kind, tesslib::ErrorKind::WriteFailed);
    QCOMPARE(r.system_error, err);
    QCOMPARE(entries(dir_->path()), before);
    QCOMPARE(read_all(dir_->filePath(QStringLiteral("notes.txt"))), kPrevious);
    QVERIFY(entries(dir_->filePath(QStringLiteral("album")) + ext).isEmpty());
}

void TestWriteFaults::read_only_file_system_data() { add_formats(); }

void TestWriteFaults::read_only_file_system()
{
    QFETCH(QString, ext);
    QString reason;
    if (!mount_tmpfs(QStringLiteral("size=1m"), &reason)) QSKIP(qPrintable(reason));
    const QString dst = mount_point_ + QStringLiteral("/grid") + ext;
    QVERIFY(write_all(dst, kPrevious));
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), mount_point_}),
             0);

    const Run r = compose(src_, dst);
    QVERIFY2(!r.ok, "composed");
    QVERIFY2(r.error.startsWith(QStringLiteral("cannot write '") + dst), qPrintable(r.error));
    QCOMPARE(r.kind, tesslib::ErrorKind::WriteFailed);
    QCOMPARE(r.system_error, EROFS);
    QCOMPARE(read_all(dst), kPrevious);
    QCOMPARE(entries(mount_point_), QStringList{QStringLiteral("grid") + ext});
}

// A 1 MiB disk with the previous grid on it, and a grid of several MiB.
// (The destination is never the source: that is refused before anything
// is read, test_create_image's refuses_its_own_source.)
void TestWriteFaults::full_disk_data()
{
    QTest::addColumn<QString>("ext");
    for (const char* ext : {".png", ".jpg", ".bmp", ".tif", ".webp"}) {
        QTest::addRow("%s", ext) << QString::fromLatin1(ext);
    }
}

void TestWriteFaults::full_disk()
{
    QFETCH(QString, ext);
    QString reason;
    if (!mount_tmpfs(QStringLiteral("size=1m"), &reason)) QSKIP(qPrintable(reason));
    const QString src = src_;
    const QString dst = mount_point_ + QStringLiteral("/grid") + ext;
    QVERIFY(write_all(dst, kPrevious));
    const QByteArray previous = read_all(dst);
    struct statvfs before {};
    QCOMPARE(statvfs(qPrintable(mount_point_), &before), 0);

    const Run r = compose(src, dst);
    QVERIFY2(!r.ok, "composed on a full disk");
    QVERIFY2(r.error.startsWith(QStringLiteral("cannot write '") + dst + QStringLiteral("': ")), qPrintable(r.error));
    QVERIFY2(r.error.contains(file_reason(ENOSPC)), qPrintable(r.error));
    QCOMPARE(r.kind, tesslib::ErrorKind::WriteFailed);
    QCOMPARE(r.system_error, ENOSPC);
    QCOMPARE(read_all(dst), previous);
    QCOMPARE(entries(mount_point_), QStringList{QStringLiteral("grid") + ext});
    // Nothing unnamed holds on to the space either.
    struct statvfs after {};
    QCOMPARE(statvfs(qPrintable(mount_point_), &after), 0);
    QCOMPARE(after.f_bfree, before.f_bfree);

    // With room again, the same call succeeds.
    QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                               {QStringLiteral("-o"), QStringLiteral("remount,size=64m"), mount_point_}),
             0);
    const Run again = compose(src, dst);
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(QImage(dst).size(), QSize(300 * 8 + 5 * 9, 200 * 8 + 5 * 9));
}

// The file-size limit is per process: tessgrid runs under it, with SIGXFSZ
// ignored so that the write fails with EFBIG instead of killing the process.
void TestWriteFaults::file_size_limit_data() { add_formats(); }

void TestWriteFaults::file_size_limit()
{
    QFETCH(QString, ext);
    const QString dst = dir_->filePath(QStringLiteral("grid") + ext);
    QVERIFY(write_all(dst, kPrevious));
    const QStringList before = entries(dir_->path());

    // An ignored signal and a file-size limit both survive exec, so the program inherits them.
    // POSIX counts the limit in 512-byte blocks, making it 51200 bytes, far below the size of the
    // grid. The closing semicolon separates the prefix from the exec appended to it.
    const Run r = run_tessgrid(QStringLiteral("trap '' XFSZ; ulimit -f 100;"), src_, dst);
    QVERIFY2(!r.ok, "composed beyond the file-size limit");
    // libtiff has its own say on stderr first.
    QVERIFY2(r.error.split(u'\n').last() == QStringLiteral("tessgrid: cannot write '") + dst + QStringLiteral("': File too large"),
             qPrintable(r.error));
    QCOMPARE(read_all(dst), kPrevious);
    QCOMPARE(entries(dir_->path()), before);

    // The limit ended with the earlier child process; this run shows that the same arguments work
    // without it.
    const Run unlimited = run_tessgrid(QString(), src_, dst);
    QVERIFY2(unlimited.ok, qPrintable(unlimited.error));
    QCOMPARE(QImage(dst).size(), QSize(300 * 8 + 5 * 9, 200 * 8 + 5 * 9));
}

// Creates a QCoreApplication only, so no display is needed; QImage works without one. The class
// with Q_OBJECT lives in a .cpp, hence the moc output included below.
QTEST_GUILESS_MAIN(TestWriteFaults)
#include "test_write_faults.moc"
