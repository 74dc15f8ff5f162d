// How many threads the library starts: as many as the CPUs the calling
// thread may run on (its affinity, as taskset sets it, and its cgroup's CPU
// quota) or as TESSIO_THREADS says, counted in /proc/self/task while a grid
// is being made.
#include "job/cores.h"
#include <tesslib/tesslib.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::size_t tasks() { return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); }

// The first `n` CPUs of the calling thread's mask; empty when it has fewer.
std::vector<int> first_cpus(int n)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE && int(cpus.size()) < n; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return int(cpus.size()) == n ? cpus : std::vector<int>{};
}

std::string read_text(const char* path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::size_t machine_quota()
{
    return tesslib::quota_cores(read_text("/proc/self/mountinfo"), read_text("/proc/self/cgroup"));
}

void write_text(const QString& path, const QByteArray& text)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(text), text.size());
}

}  // namespace

class TestCores : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString source_;
    QString small_;

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        // A PNG source is decoded whole before the grid, and reports nothing
        // while the workers run. 4 columns of it make rows of 12 KiB, which
        // every writer parts into at least 12 jobs: the PNG writer's stripes
        // hold 170 rows (512 KiB of the source's), 14 jobs with row 0's.
        QImage image(1024, 2048, QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x, y / 8, (x + y) / 9));
        source_ = tmp_.filePath("source.png");
        QVERIFY(image.save(source_));
        small_ = tmp_.filePath("small.png");
        QVERIFY(image.copy(0, 0, 64, 64).save(small_));
    }

    void cleanup() { qunsetenv("TESSIO_THREADS"); }

    // A hierarchy of the test's own, mounted where mountinfo says.
    void quota_data()
    {
        QTest::addColumn<int>("version");  // of cgroup
        QTest::addColumn<QByteArray>("root");  // the hierarchy's folder mounted, as mountinfo gives it
        QTest::addColumn<QByteArray>("self");  // the process's cgroup in it
        QTest::addColumn<QByteArray>("own");  // the quota of /a/b; empty: no file
        QTest::addColumn<QByteArray>("parent");  // of /a, the mount point where /a is mounted
        QTest::addColumn<int>("cores");
        const auto row = [](const char* name, int version, const char* own, const char* parent, int cores) {
            QTest::newRow(name) << version << QByteArray("/") << QByteArray("/a/b") << QByteArray(own)
                                << QByteArray(parent) << cores;
        };
        row("v2, no cpu.max", 2, "", "", 0);
        row("v2, max", 2, "max 100000", "", 0);
        row("v2, one and a half, up", 2, "150000 100000", "", 2);
        row("v2, a tenth, at least one", 2, "10000 100000", "", 1);
        row("v2, the parent's", 2, "max 100000", "300000 100000", 3);
        row("v2, the smaller", 2, "500000 50000", "400000 100000", 4);
        row("v2, unreadable", 2, "lots 100000", "", 0);
        row("v1, none", 1, "-1 100000", "", 0);
        row("v1, two and a bit, up", 1, "200001 100000", "", 3);
        row("v1, the parent's", 1, "-1 100000", "200000 100000", 2);
        // A container's mount shows its own cgroup at the mount point.
        QTest::newRow("v2, the container's own") << 2 << QByteArray("/a") << QByteArray("/a/b")
                                                 << QByteArray("200000 100000") << QByteArray() << 2;
        QTest::newRow("v2, beside the container's") << 2 << QByteArray("/a") << QByteArray("/ab")
                                                   << QByteArray() << QByteArray("200000 100000") << 0;
    }

    void quota()
    {
        QFETCH(int, version);
        QFETCH(QByteArray, root);
        QFETCH(QByteArray, self);
        QFETCH(QByteArray, own);
        QFETCH(QByteArray, parent);
        QFETCH(int, cores);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The folders as the hierarchy has them, /a/b below the mount point
        // when the mount shows the hierarchy's root.
        const QString point = dir.filePath("cgroup mount");
        const QString a = root == "/" ? point + "/a" : point;
        const QString b = root == "/" ? point + "/a/b" : root == "/a" ? point + "/b" : point;
        QVERIFY(QDir().mkpath(b));
        const auto write_quota = [&](const QString& folder, const QByteArray& quota) {
            if (quota.isEmpty()) return;
            if (version == 2) {
                write_text(folder + "/cpu.max", quota + "\n");
            } else {
                const QList<QByteArray> parts = quota.split(' ');
                write_text(folder + "/cpu.cfs_quota_us", parts[0] + "\n");
                write_text(folder + "/cpu.cfs_period_us", parts[1] + "\n");
            }
        };
        write_quota(b, own);
        write_quota(a, parent);
        // Other mounts and the other version's lines around the ones that count.
        QByteArray escaped = QFile::encodeName(point).replace(" ", "\\040");
        QByteArray mountinfo = "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";
        QByteArray cgroup = "";
        if (version == 2) {
            mountinfo += "35 22 0:32 / /elsewhere rw - cgroup cgroup rw,cpuset\n";
            mountinfo += "36 22 0:33 " + root + " " + escaped + " rw,nosuid shared:9 - cgroup2 cgroup2 rw\n";
            cgroup = "3:cpuset:/x\n0::" + self + "\n";
        } else {
            mountinfo += "35 22 0:32 / /elsewhere rw - cgroup cgroup rw,cpuset\n";
            mountinfo += "36 22 0:33 " + root + " " + escaped + " rw,nosuid shared:9 - cgroup cgroup rw,cpu,cpuacct\n";
            mountinfo += "37 22 0:34 / /unified rw - cgroup2 cgroup2 rw\n";
            cgroup = "3:cpuset:/x\n2:cpu,cpuacct:" + self + "\n0::/\n";
        }
        QCOMPARE(tesslib::quota_cores(mountinfo.toStdString(), cgroup.toStdString()), std::size_t(cores));
    }

    // The workers a grid starts, counted while the first of them to report
    // is held in the progress callback. The callback runs one call at a
    // time, and a report no higher than the last told is dropped, so each
    // other worker goes on for at most one more job and then waits at its
    // next report, which it makes before it ends. A worker ends only once
    // every job has been taken, and the grids here have at least twice as
    // many jobs as workers: none has.
    void threads_started_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("cpus");
        QTest::addColumn<QByteArray>("variable");  // TESSIO_THREADS; null: unset
        QTest::addColumn<int>("workers");  // 0: as many as the CPUs the quota lets run
        for (const char* ext : {"png", "jpg", "tif"}) {
            QTest::addRow("%s, one CPU", ext) << QString::fromLatin1(ext) << 1 << QByteArray() << 1;
            QTest::addRow("%s, two CPUs", ext) << QString::fromLatin1(ext) << 2 << QByteArray() << 0;
            QTest::addRow("%s, one CPU, told 3", ext) << QString::fromLatin1(ext) << 1 << QByteArray("3") << 3;
        }
        QTest::newRow("tif, two CPUs, told 1") << QStringLiteral("tif") << 2 << QByteArray("1") << 1;
        // No more workers than jobs: a small picture is one stripe of JPEG.
        QTest::newRow("jpg, one stripe, told 8") << QStringLiteral("jpg") << 1 << QByteArray("8") << 1;
        // No more than a worker for every two jobs: where there are few, a
        // worker more costs its buffers and saves no time.
        QTest::newRow("png, 14 jobs, told 8") << QStringLiteral("png") << 1 << QByteArray("8") << 7;
        QTest::newRow("png, 2 jobs, told 8") << QStringLiteral("png") << 1 << QByteArray("8") << 1;
        for (const char* bad : {"0", "-2", "two", "3x", ""})
            QTest::addRow("tif, one CPU, told '%s': not a count", bad)
                << QStringLiteral("tif") << 1 << QByteArray(bad) << 1;
    }

    void threads_started()
    {
        QFETCH(QString, extension);
        QFETCH(int, cpus);
        QFETCH(QByteArray, variable);
        QFETCH(int, workers);
        const std::vector<int> mask = first_cpus(cpus);
        if (mask.empty()) QSKIP("this process may run on fewer CPUs than the row asks");
        if (workers == 0) {
            const std::size_t quota = machine_quota();
            workers = quota == 0 ? cpus : std::min(cpus, int(quota));
        }
        if (!variable.isNull()) qputenv("TESSIO_THREADS", variable);

        const QByteArray tag = QTest::currentDataTag();
        const bool one = tag.contains("one stripe") || tag.contains("2 jobs");
        const std::size_t before = tasks();
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false, released = false, ended = false;
        tesslib::Options options;
        // Only a worker or the decoder, once the workers are started, sees
        // more threads than the test's and its caller.
        options.progress = [&](double) {
            std::unique_lock lock(mutex);
            if (holding || tasks() < before + 2) return;
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        };
        std::string failure;
        // A thread of the test's, so that only it and what it starts have the mask.
        std::thread call([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int c : mask) CPU_SET(c, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) {
                failure = "cannot set the affinity";
            } else {
                try {
                    tesslib::create_image((one ? small_ : source_).toStdString(),
                                          tmp_.filePath("grid." + extension).toStdString(), one ? 1 : 4, 1, 0,
                                          std::nullopt, options);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            }
            const std::lock_guard lock(mutex);
            ended = true;
            changed.notify_all();
        });
        std::size_t during = 0;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return holding || ended; });
            during = tasks();
            released = true;
            changed.notify_all();
        }
        call.join();
        QVERIFY2(failure.empty(), failure.c_str());
        QVERIFY2(during > before + 1, "no report came while the workers ran");
        // The caller itself, then its workers.
        QCOMPARE(int(during - before - 1), workers);
        QCOMPARE(tasks(), before);
    }

    // What the pools read: the variable wins over the mask, which the quota
    // may lower.
    void usable_cores()
    {
        const std::vector<int> one = first_cpus(1);
        QVERIFY(!one.empty());
        std::size_t counted = 0, told = 0;
        std::thread probe([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(one.front(), &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) return;
            counted = tesslib::usable_cores();
            qputenv("TESSIO_THREADS", "7");
            told = tesslib::usable_cores();
        });
        probe.join();
        QCOMPARE(counted, std::size_t(1));
        QCOMPARE(told, std::size_t(7));
        qputenv("TESSIO_THREADS", "100000");
        QCOMPARE(tesslib::usable_cores(), tesslib::kMaxThreads);
    }
};

QTEST_GUILESS_MAIN(TestCores)
#include "test_cores.moc"
