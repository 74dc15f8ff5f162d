// Times the live preview on a real window (Qt's offscreen platform): the
// reduced source of a large photo, and whole renders (compose, write, read
// back, scale into the preview area) for small and extreme grids.
//
// Without --case it runs every case in a process of its own, so that each
// peak of memory is measured alone, and prints a table.
//
//   preview_bench [--input photo.jpg] [--runs N]
//   preview_bench --case NAME --input photo.jpg [--runs N]
#include "app.h"
#include "app_probe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tessio;
using namespace Qt::StringLiterals;

namespace {

struct Case {
    const char* name;
    int cols = 0;  // 0: the reduced source, not a render
    int rows = 0;
    int gap = 0;
};

const Case CASES[] = {
    {"reduced source"},
    {"render 3x2, separator 5", 3, 2, 5},
    {"render 5x9, separator 5", 5, 9, 5},
    {"render 1x1, separator 9999", 1, 1, 9999},
    {"render 9999x9999, separator 5", 9999, 9999, 5},
    {"render 9999x9999, separator 9999", 9999, 9999, 9999},
};

// A field of /proc/self/status, in KiB.
long status_kib(const char* field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Lowers the peak (VmHWM) to the current resident size, so that the next
// peak is the operation's own.
bool reset_peak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

QString default_input()
{
    QStringList found;
    QDirIterator it(u"/usr/share/wallpapers"_s, {u"5120x2880.jpg"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    found.sort();
    return found.value(0);
}

// The reduced copy is made on a thread of its own and delivered as an event.
void wait_for_reduction(AppProbe& probe)
{
    while (probe.preview_reducing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int run_case(const Case& c, const QString& input, int runs)
{
    App window;
    AppProbe probe(window);
    window.show();
    QApplication::processEvents();

    if (c.cols > 0) {
        probe.widget<QSpinBox>("_spin_cols")->setValue(c.cols);
        probe.widget<QSpinBox>("_spin_rows")->setValue(c.rows);
        probe.widget<QSpinBox>("_spin_gap")->setValue(c.gap);
        window._load_image(input);
        probe.preview_timer()->stop();
        wait_for_reduction(probe);
        if (!probe.preview_src_ready()) {
            std::fprintf(stderr, "cannot reduce %s\n", qPrintable(input));
            return 1;
        }
    }
    auto operation = [&] {
        if (c.cols > 0)
            probe.update_preview();
        else {
            probe.make_preview_source(input);
            wait_for_reduction(probe);
        }
    };

    // The first run, cold, gives the peak of memory.
    const bool peak_reset = reset_peak();
    const long rss_before = peak_reset ? status_kib("VmRSS") : status_kib("VmHWM");
    QElapsedTimer clock;
    clock.start();
    operation();
    const double first_ms = clock.nsecsElapsed() / 1e6;
    const long peak_extra = std::max(0L, status_kib("VmHWM") - rss_before);

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        clock.start();
        operation();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());

    QSize made;
    if (c.cols > 0) {
        if (!probe.preview_pixmap()) {
            std::fprintf(stderr, "%s: the render failed\n", c.name);
            return 1;
        }
        made = probe.preview_pixmap()->size();
    } else {
        if (!probe.preview_src_ready()) {
            std::fprintf(stderr, "%s: no reduced source\n", c.name);
            return 1;
        }
        made = QImageReader(probe.preview_src_path()).size();
    }
    std::printf("RESULT\t%s\t%d x %d\t%.1f\t%.1f\t%.1f\t%.1f%s\n", c.name, made.width(),
                made.height(), first_ms, times[times.size() / 2], times.back(), peak_extra / 1024.0,
                peak_reset ? "" : " (peak since start)");
    return 0;
}

int run_all(const QString& input, int runs)
{
    const QSize size = QImageReader(input).size();
    std::printf("input: %s (%d x %d), %d timed runs per case after a cold one\n\n", qPrintable(input),
                size.width(), size.height(), runs);
    std::printf("| case | made | cold ms | median ms | max ms | peak extra MiB |\n");
    std::printf("|---|---|---:|---:|---:|---:|\n");
    int status = 0;
    for (const Case& c : CASES) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--case"_s, QString::fromUtf8(c.name), u"--input"_s, input, u"--runs"_s,
                     QString::number(runs)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::printf("| %s | failed | | | | |\n", c.name);
            status = 1;
            continue;
        }
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("RESULT\t"))
                continue;
            std::printf("| %s |\n", line.mid(7).replace('\t', " | ").constData());
        }
        std::fflush(stdout);
    }
    return status;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.gui.imageio.jpeg=false");
    QApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const QString input = option(u"--input"_s, default_input());
    const int runs = std::max(1, option(u"--runs"_s, u"11"_s).toInt());
    if (input.isEmpty() || !QFile::exists(input)) {
        std::fprintf(stderr, "no input: pass --input, or install plasma-workspace-wallpapers\n");
        return 2;
    }

    const QString name = option(u"--case"_s, QString());
    if (name.isEmpty())
        return run_all(input, runs);
    for (const Case& c : CASES) {
        if (name == QString::fromUtf8(c.name))
            return run_case(c, input, runs);
    }
    std::fprintf(stderr, "unknown case %s\n", qPrintable(name));
    return 2;
}
