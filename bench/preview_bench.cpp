// Times the live preview on a real window (Qt's offscreen platform): the
// reduced source of a large photo, and whole renders (compose, write, read
// back, scale into the preview area) for small and extreme grids; then the
// reduced source of two large PNGs beside a full decode of each by Qt: a
// 5120 x 2880 photo and a 12000 x 8000 one made from it here.
//
// Without --case it runs every case in a process of its own, so that each
// peak of memory is measured alone, and prints two tables. Under
// QT_SCALE_FACTOR=2 it times the preview of a HiDPI screen.
//
//   preview_bench [--input photo.jpg] [--png photo.png] [--runs N]
//   preview_bench --case NAME --input photo.jpg [--runs N]
//   preview_bench --make-large photo.png out.png
#include "app.h"
#include "app_probe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

using namespace tessio;
using namespace Qt::StringLiterals;

namespace {

struct Case {
    const char* name;
    int cols = 0;  // 0: the reduced source, not a render; -1: a full decode by Qt
    int rows = 0;
    int gap = 0;
};

const Case FULL_DECODE = {"full decode (Qt)", -1};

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

// Times `operation`: once cold, which also gives the peak of memory above
// what was resident before, then `runs` times more.
struct Measured {
    double first_ms = 0;
    std::vector<double> times;  // sorted
    long peak_extra_kib = 0;
    bool peak_reset = false;

    void print(const char* name, const QSize& made) const
    {
        std::printf("RESULT\t%s\t%d x %d\t%.1f\t%.1f\t%.1f\t%.1f%s\n", name, made.width(), made.height(),
                    first_ms, times[times.size() / 2], times.back(), peak_extra_kib / 1024.0,
                    peak_reset ? "" : " (peak since start)");
    }
};

template <class Operation>
Measured measure(Operation&& operation, int runs)
{
    Measured m;
    m.peak_reset = reset_peak();
    const long rss_before = m.peak_reset ? status_kib("VmRSS") : status_kib("VmHWM");
    QElapsedTimer clock;
    clock.start();
    operation();
    m.first_ms = clock.nsecsElapsed() / 1e6;
    m.peak_extra_kib = std::max(0L, status_kib("VmHWM") - rss_before);
    for (int i = 0; i < runs; ++i) {
        clock.start();
        operation();
        m.times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(m.times.begin(), m.times.end());
    return m;
}

// The first wallpaper of that name under /usr/share/wallpapers, preferring
// one whose path contains `prefer`.
QString default_input(const QString& file_name, const QString& prefer = QString())
{
    QStringList found;
    QDirIterator it(u"/usr/share/wallpapers"_s, {file_name}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    found.sort();
    for (const QString& path : found) {
        if (!prefer.isEmpty() && path.contains(u'/' + prefer + u'/'))
            return path;
    }
    return found.value(0);
}

// The reduced copy is made on a thread of its own and delivered as an event.
void wait_for_reduction(AppProbe& probe)
{
    while (probe.preview().reducing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The photo upscaled to 12000 x 8000 (96 megapixels, 275 MiB decoded),
// written with light compression, as a camera or an editor might.
int make_large(const QString& from, const QString& to)
{
    QImageReader::setAllocationLimit(2048);
    QImage photo(from);
    if (photo.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(from));
        return 1;
    }
    const QImage large = photo.convertToFormat(QImage::Format_RGB888)
                             .scaled(12000, 8000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    photo = QImage();
    QImageWriter writer(to, "png");
    writer.setQuality(80);
    if (large.isNull() || !writer.write(large)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(to));
        return 1;
    }
    return 0;
}

// What the reduction is measured against: the whole picture decoded.
int run_full_decode(const QString& input, int runs)
{
    QImageReader::setAllocationLimit(2048);
    QSize made;
    auto operation = [&] {
        QImageReader reader(input);
        reader.setAutoTransform(false);
        made = reader.read().size();
    };
    const Measured m = measure(operation, runs);
    if (made.isEmpty()) {
        std::fprintf(stderr, "cannot decode %s\n", qPrintable(input));
        return 1;
    }
    m.print(FULL_DECODE.name, made);
    return 0;
}

int run_case(const Case& c, const QString& input, int runs)
{
    if (c.cols < 0)
        return run_full_decode(input, runs);

    App window;
    AppProbe probe(window);
    window.show();
    QApplication::processEvents();

    if (c.cols > 0) {
        probe.widget<QSpinBox>("_spin_cols")->setValue(c.cols);
        probe.widget<QSpinBox>("_spin_rows")->setValue(c.rows);
        probe.widget<QSpinBox>("_spin_gap")->setValue(c.gap);
        window._load_image(input);
        probe.preview().preview_timer()->stop();
        wait_for_reduction(probe);
        if (!probe.preview().preview_src_ready()) {
            std::fprintf(stderr, "cannot reduce %s\n", qPrintable(input));
            return 1;
        }
    }
    auto operation = [&] {
        if (c.cols > 0)
            probe.preview()._update_preview();
        else {
            probe.preview()._make_preview_source(input);
            wait_for_reduction(probe);
        }
    };

    const Measured m = measure(operation, runs);

    QSize made;
    if (c.cols > 0) {
        if (!probe.preview().preview_pixmap()) {
            std::fprintf(stderr, "%s: the render failed\n", c.name);
            return 1;
        }
        made = probe.preview().preview_pixmap()->size();
    } else {
        if (!probe.preview().preview_src_ready()) {
            std::fprintf(stderr, "%s: no reduced source\n", c.name);
            return 1;
        }
        made = QImageReader(probe.preview().preview_src_path()).size();
    }
    m.print(c.name, made);
    return 0;
}

int run_table(const QString& input, const std::vector<Case>& cases, int runs)
{
    const QSize size = QImageReader(input).size();
    // QT_SCALE_FACTOR=2 times the preview of a HiDPI screen.
    std::printf("\ninput: %s (%d x %d), device pixel ratio %g, %d timed runs per case after a cold one\n\n",
                qPrintable(input), size.width(), size.height(), qApp->devicePixelRatio(), runs);
    std::printf("| case | made | cold ms | median ms | max ms | peak extra MiB |\n");
    std::printf("|---|---|---:|---:|---:|---:|\n");
    int status = 0;
    for (const Case& c : cases) {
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

int run_all(const QString& input, const QString& png, int runs)
{
    int status = run_table(input, std::vector<Case>(std::begin(CASES), std::end(CASES)), runs);
    if (png.isEmpty())
        return status;
    const std::vector<Case> reduce_and_decode = {CASES[0], FULL_DECODE};
    status |= run_table(png, reduce_and_decode, runs);
    // Made once and kept in the temporary folder: writing it takes a while.
    const QString large = QDir::temp().filePath(u"tessio_bench_12000x8000.png"_s);
    if (QImageReader(large).size() != QSize(12000, 8000) && make_large(png, large) != 0)
        return 1;
    status |= run_table(large, reduce_and_decode, runs);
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
    if (const qsizetype i = args.indexOf(u"--make-large"_s); i >= 0 && i + 2 < args.size())
        return make_large(args[i + 1], args[i + 2]);
    const QString input = option(u"--input"_s, default_input(u"5120x2880.jpg"_s));
    const QString png = option(u"--png"_s, default_input(u"5120x2880.png"_s, u"Kay"_s));
    const int runs = std::max(1, option(u"--runs"_s, u"11"_s).toInt());
    if (input.isEmpty() || !QFile::exists(input)) {
        std::fprintf(stderr, "no input: pass --input, or install plasma-workspace-wallpapers\n");
        return 2;
    }

    const QString name = option(u"--case"_s, QString());
    if (name.isEmpty())
        return run_all(input, png, runs);
    for (const Case& c : CASES) {
        if (name == QString::fromUtf8(c.name))
            return run_case(c, input, runs);
    }
    if (name == QString::fromUtf8(FULL_DECODE.name))
        return run_case(FULL_DECODE, input, runs);
    std::fprintf(stderr, "unknown case %s\n", qPrintable(name));
    return 2;
}
