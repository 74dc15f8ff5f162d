// The window over many rounds of load, render, save and copy, with good and
// failing inputs (a missing file, a damaged PNG, an unwritable destination):
// after a warm-up, its memory stays put, and no file descriptor, thread or
// temporary file is left over.
//
// TESSIO_ENDURANCE_ROUNDS (default 50) and TESSIO_ENDURANCE_MAX_GROWTH_KIB
// (default 16384) set the length and the bound; bench/endurance.sh runs the
// long version. Each action is waited for through the status line, so the
// test holds whether the window saves and copies on its own thread or not.
#include "app.h"
#include "app_probe.h"
#include "tessio.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QThreadPool>

#include <unistd.h>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSIO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSIO_SANITIZED 1
#endif
#endif

namespace {

int env_int(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

struct Usage {
    qint64 rss_kib = 0;
    int fds = 0;
    int threads = 0;
    QStringList temp_files;
};

qint64 rss_kib()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

int entries(const QString& dir)
{
    return int(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// `pools`: the window's own thread pools. Idle pooled threads linger for
// half a minute (Qt's image conversions borrow those of its global pool);
// waiting for a pool ends them.
Usage usage(const QList<QThreadPool*>& pools = {})
{
    QThreadPool::globalInstance()->waitForDone();
    for (QThreadPool* pool : pools)
        pool->waitForDone();
    return {rss_kib(), entries(u"/proc/self/fd"_s), entries(u"/proc/self/task"_s),
            QDir(QDir::tempPath()).entryList({u"tessio_*"_s}, QDir::AllEntries | QDir::Hidden)};
}

}  // namespace

class TestEndurance : public QObject, public WindowFixture {
    Q_OBJECT

    QLabel* status() const { return w<QLabel>("_lbl_status"); }
    bool shows_error() const { return status()->styleSheet().contains(App::ERROR_COLOR); }

    // Clicks `button` and waits until the status line gives the outcome:
    // `ok_text` when `expect_ok`, an error otherwise.
    void act(const char* button, const QString& ok_text, bool expect_ok)
    {
        status()->clear();
        status()->setStyleSheet(QString());
        QTest::mouseClick(w<QPushButton>(button), Qt::LeftButton);
        if (expect_ok) {
            QTRY_COMPARE_WITH_TIMEOUT(status()->text(), ok_text, 30000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(shows_error() && !status()->text().isEmpty(), 30000);
        }
    }

    // One round: `input` is loaded, the grid changed and rendered, saved to
    // `dst`, and copied. The caller checks QTest::currentTestFailed().
    void round(int i, const QString& input, bool input_ok, const QString& dst, bool dst_ok)
    {
        _dialogs->open_answer = input;
        const qsizetype renders = _renders->count();
        QTest::mouseClick(w<QPushButton>("_btn_open"), Qt::LeftButton);
        QCOMPARE(probe().image_path(), input);
        w<QSpinBox>("_spin_cols")->setValue(1 + i % 4);
        w<QSpinBox>("_spin_rows")->setValue(1 + i / 4 % 3);
        w<QSpinBox>("_spin_gap")->setValue(i % 7);
        QTRY_VERIFY_WITH_TIMEOUT(_renders->count() > renders, 30000);
        if (input_ok)
            QTRY_VERIFY_WITH_TIMEOUT(probe().preview().preview_pixmap().has_value(), 30000);

        _dialogs->save_answer = dst;
        act("_btn_gen", tk_msg(u"ok_msg"_s), input_ok && dst_ok);
        if (QTest::currentTestFailed())
            return;
        if (input_ok && dst_ok)
            QVERIFY(!QImage(dst).isNull());
        act("_btn_copy", tk_msg(u"copy_ok"_s), input_ok);
    }

private slots:
    void initTestCase()
    {
        set_lang(u"en"_s);
        // A temporary folder of its own: the shared one changes under other
        // programs.
        QVERIFY(_tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(_tmp.path()));
        QCOMPARE(QDir::tempPath(), QDir(_tmp.path()).canonicalPath());
    }

    void cleanup()
    {
        if (_app)
            close_window();
    }

    void load_render_save_copy_many_times()
    {
        const int rounds = env_int("TESSIO_ENDURANCE_ROUNDS", 50);
        const int warm_up = std::max(5, rounds / 10);
        const qint64 max_growth_kib = env_int("TESSIO_ENDURANCE_MAX_GROWTH_KIB", 16384);
        const QStringList temp_before = usage().temp_files;

        open_window();
        if (QTest::currentTestFailed())
            return;

        // The inputs, from good to bad.
        const QString png = path(u"tile.png"_s);
        QVERIFY(filled_picture({37, 23}).save(png));
        const QString jpeg = path(u"photo.jpg"_s);
        QVERIFY(QFile::copy(QStringLiteral(TESSIO_TEST_DATA "/jpeg/testorig.jpg"), jpeg));
        const QString progressive = path(u"progressive.jpg"_s);
        QVERIFY(QFile::copy(QStringLiteral(TESSIO_TEST_DATA "/jpeg/testprog.jpg"), progressive));
        const QString damaged = path(u"damaged.png"_s);
        {
            QFile in(png);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QFile out(damaged);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(in.readAll().chopped(20));  // cut inside the image data
        }
        const QString missing = path(u"missing.png"_s);
        struct Input {
            QString path;
            bool ok;
        };
        const QList<Input> inputs = {{png, true}, {jpeg, true}, {missing, false}, {progressive, true},
                                     {damaged, false}};
        // A destination no one may write: a folder that is a file (root
        // writes into read-only folders).
        const QString blocker = path(u"not_a_folder"_s);
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString unwritable = blocker + u"/grid.png"_s;

        Usage after_warm_up;
        for (int i = 0; i < rounds; ++i) {
            if (i == warm_up)
                after_warm_up = usage(_app->findChildren<QThreadPool*>());
            const Input& input = inputs[i % inputs.size()];
            const bool dst_ok = i % 7 != 3;
            const QString dst = dst_ok ? path(u"grid_%1.%2"_s.arg(i % 3).arg(i % 2 ? u"jpg"_s : u"png"_s)) : unwritable;
            round(i, input.path, input.ok, dst, dst_ok);
            if (QTest::currentTestFailed()) {
                qWarning("endurance: round %d (%s to %s) failed", i, qPrintable(input.path), qPrintable(dst));
                return;
            }
        }
        // Whatever the window deletes later is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // The last job's thread may still be ending just after its outcome
        // shows; one left behind never would.
        QTRY_VERIFY_WITH_TIMEOUT(usage(_app->findChildren<QThreadPool*>()).threads <= after_warm_up.threads, 10000);
        const Usage end = usage(_app->findChildren<QThreadPool*>());

        const qint64 growth = end.rss_kib - after_warm_up.rss_kib;
        qInfo("endurance: %d rounds, warm-up %d; RSS %lld KiB after warm-up, %lld KiB at the end (%+lld KiB); "
              "fds %d -> %d; threads %d -> %d",
              rounds, warm_up, after_warm_up.rss_kib, end.rss_kib, growth, after_warm_up.fds, end.fds,
              after_warm_up.threads, end.threads);
        QVERIFY(after_warm_up.rss_kib > 0);
        QCOMPARE(end.fds, after_warm_up.fds);
        // An idle pool thread (the preview's, Qt's own) may expire during the
        // run; a thread left behind would add one.
        QVERIFY2(end.threads <= after_warm_up.threads,
                 qPrintable(u"threads %1 -> %2"_s.arg(after_warm_up.threads).arg(end.threads)));
        QCOMPARE(end.temp_files, after_warm_up.temp_files);
#ifdef TESSIO_SANITIZED
        qInfo("endurance: memory growth not held to %lld KiB: the sanitizer holds freed memory back", max_growth_kib);
#else
        QVERIFY2(growth < max_growth_kib, qPrintable(u"RSS grew by %1 KiB"_s.arg(growth)));
#endif

        close_window();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(usage().temp_files, temp_before);
    }

private:
    QTemporaryDir _tmp;
};

QTEST_MAIN(TestEndurance)
#include "test_endurance.moc"
