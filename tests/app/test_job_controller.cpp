// The save or copy job through its controller's public interface, with the
// real composer: how a job ends, what it tells on the way, and that a job
// stopped for the window's close tells nothing.
#include "job_controller.h"
#include "test_support.h"

#include <QImage>
#include <QImageReader>
#include <QList>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

namespace {

// A real photo, and a JPEG grid of many copies of it.
const QString PHOTO = QStringLiteral(TESSIO_TEST_DATA "/jpeg/testorig.jpg");

}  // namespace

class TestJobController : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString path(const QString& name) const { return _dir.filePath(name); }

    // Holds the next job midway, once it has told a fraction past zero, until
    // it is cancelled: a job still running when the test stops it, however
    // fast the machine.
    static void hold_until_cancelled()
    {
        grid_job_progressed = [](double fraction, const std::atomic<bool>& cancel) {
            while (fraction > 0 && !cancel.load())
                QThread::msleep(1);
        };
    }

    // Runs `request` to its end and returns every end the controller told.
    QList<JobEnd> run(JobController& jobs, const GridRequest& request, bool cancel_at_once = false)
    {
        QList<JobEnd> ends;
        // Connected before start(), so that even an end told at once is counted. The list, rather
        // than a single value, lets the callers see an end told twice.
        connect(&jobs, &JobController::finished, this, [&ends](const JobEnd& end) { ends.append(end); });
        if (!jobs.start(request))
            qFatal("the job did not start");
        if (cancel_at_once)
            jobs.cancel();
        // QTRY_VERIFY leaves its function with a bare return, which a function returning a list
        // cannot have; hence the void lambda. After a timeout run() goes on and returns what it
        // has.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!jobs.running(), 60000); }();
        // Anything told late would arrive here.
        QTest::qWait(20);
        return ends;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(filled_picture({30, 20}).save(path(u"tile.png"_s)));
    }
    void cleanup() { grid_job_progressed = nullptr; }

    void ends_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<int>("count");  // columns and rows
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<GridJob::Outcome>("outcome");
        QTest::newRow("saved") << path(u"tile.png"_s) << 2 << false << GridJob::Outcome::done;
        // No tile is ever written under this name, so the job starts and fails only on its input.
        QTest::newRow("input missing") << path(u"missing.png"_s) << 2 << false << GridJob::Outcome::failed;
        // Held midway until it is cancelled.
        QTest::newRow("cancelled") << PHOTO << 100 << true << GridJob::Outcome::cancelled;
    }

    void ends()
    {
        QFETCH(QString, src);
        QFETCH(int, count);
        QFETCH(bool, cancel);
        QFETCH(GridJob::Outcome, outcome);
        const QString dst = path(u"grid_%1.jpg"_s.arg(QTest::currentDataTag()).replace(u' ', u'_'));

        if (cancel)
            hold_until_cancelled();
        JobController jobs;
        QSignalSpy running(&jobs, &JobController::running_changed);
        const QList<JobEnd> ends = run(jobs, {src, dst, count, count, 5, std::nullopt, false}, cancel);

        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends[0].outcome, outcome);
        QCOMPARE(ends[0].request.src, src);
        QCOMPARE(ends[0].request.dst, dst);
        QCOMPARE(running.size(), 2);
        QCOMPARE(running[0][0].toBool(), true);
        QCOMPARE(running[1][0].toBool(), false);
        QCOMPARE(ends[0].error.isEmpty(), outcome != GridJob::Outcome::failed);
        if (outcome == GridJob::Outcome::failed)
            QVERIFY2(ends[0].error.contains(u"missing.png"_s), qPrintable(ends[0].error));
        QCOMPARE(QImageReader(dst).size(), outcome == GridJob::Outcome::done ? QSize(2 * 30 + 3 * 5, 2 * 20 + 3 * 5)
                                                                              : QSize());
    }

    void copy_reads_its_grid_back()
    {
        JobController jobs;
        const QString dst = path(u"copy.png"_s);
        // With the last field true the grid comes back in the end's bytes. Two columns, one row
        // and no gap make 60 x 20.
        const QList<JobEnd> ends = run(jobs, {path(u"tile.png"_s), dst, 2, 1, 0, u"#ff0000"_s, true});
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends[0].outcome, GridJob::Outcome::done);
        QImage grid;
        QVERIFY(grid.loadFromData(ends[0].bytes, "PNG"));
        QCOMPARE(grid.size(), QSize(60, 20));
        // x 45 lies in the middle of the second tile (30 to 59), so this shows that the tile was
        // repeated and that the red background does not cover it.
        QCOMPARE(grid.pixelColor(45, 10), TILE_COLOR);
    }

    void one_job_at_a_time()
    {
        JobController jobs;
        QVERIFY(jobs.start({PHOTO, path(u"big.jpg"_s), 100, 100, 5, std::nullopt, false}));
        QVERIFY(jobs.running());
        QVERIFY(!jobs.start({path(u"tile.png"_s), path(u"second.png"_s), 1, 1, 0, std::nullopt, false}));
        // Ends the long first job before looking for the second file, so the check also covers
        // anything written while stopping.
        jobs.stop();
        QVERIFY(!QFileInfo::exists(path(u"second.png"_s)));
    }

    void progress_rises_a_thousandth_at_a_time()
    {
        JobController jobs;
        // Filled in the order told, which the checks on the first, last and neighbouring values
        // depend on.
        QList<double> told;
        connect(&jobs, &JobController::progressed, this, [&told](double fraction) { told.append(fraction); });
        const QList<JobEnd> ends = run(jobs, {PHOTO, path(u"progress.jpg"_s), 40, 40, 5, std::nullopt, false});
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends[0].outcome, GridJob::Outcome::done);

        // 0 as the job starts, then at most one event per thousandth, up to 1.
        QVERIFY2(told.size() > 10, qPrintable(QString::number(told.size())));
        // One opening 0 plus at most one value for each thousandth from 0 to 1000, which is 1 +
        // 1001.
        QVERIFY2(told.size() <= 1002, qPrintable(QString::number(told.size())));
        QCOMPARE(told.first(), 0.0);
        QCOMPARE(told.last(), 1.0);
        // Starts at 2 because the first real step may still fall in thousandth 0, like the opening
        // 0. From there 0.0123 may be followed by 0.0131 (12, then 13) but not by 0.0127.
        for (qsizetype i = 2; i < told.size(); ++i)
            QVERIFY2(int(told[i] * 1000) > int(told[i - 1] * 1000), qPrintable(u"%1 after %2"_s.arg(told[i]).arg(told[i - 1])));
    }

    void stop_tells_nothing()
    {
        const QString dst = path(u"stopped.jpg"_s);
        JobController jobs;
        QSignalSpy finished(&jobs, &JobController::finished);
        QSignalSpy running(&jobs, &JobController::running_changed);
        hold_until_cancelled();
        QVERIFY(jobs.start({PHOTO, dst, 100, 100, 5, std::nullopt, false}));
        jobs.stop();
        QVERIFY(!jobs.running());
        QTest::qWait(50);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(running.size(), 1);
        QVERIFY(!QFileInfo::exists(dst));
    }
};

// The test class is declared in a .cpp, so its moc output has to be included below for the slots
// to be found.
QTEST_MAIN(TestJobController)
#include "test_job_controller.moc"
