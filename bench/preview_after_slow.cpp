// How long a picture's preview waits when it is opened while the preview is
// still reading a slow one: a real window (Qt's offscreen platform) opens
// SLOW, then NORMAL as soon as SLOW's read has begun, and the time from
// opening NORMAL to its preview on screen is printed, beside the time the
// same preview takes with nothing before it. Both include the preview's
// 300 ms wait for further changes.
//
//   preview_after_slow SLOW NORMAL [--runs N]
//   preview_after_slow --make-tiff OUT.tif SIDE    a SIDE x SIDE LZW TIFF of noise,
//                                                  which Qt reads whole and cannot stop
#include "app.h"
#include "app_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace tessio;
using namespace Qt::StringLiterals;

namespace {

bool make_tiff(const QString& out, int side)
{
    QImage image(side, side, QImage::Format_RGB888);
    QRandomGenerator random(1);
    for (int y = 0; y < side; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < side * 3; ++x)
            line[x] = uchar(random.bounded(256));
    }
    QImageWriter writer(out, "tiff");
    writer.setCompression(1);  // LZW
    return writer.write(image);
}

// Milliseconds from opening `normal` to its preview, `slow` opened first
// (null: nothing before it); -1 past a minute.
qint64 time_preview(const QString* slow, const QString& normal, QSize normal_size)
{
    App window;
    window.show();
    AppProbe probe(window);
    std::atomic<bool> slow_started{false};
    if (slow) {
        preview_job_started = [&](const QString& path, const std::atomic<bool>&) {
            if (path == *slow)
                slow_started = true;
        };
        window._load_image(*slow);
        while (!slow_started.load())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        // Well into its read.
        QThread::msleep(100);
        QApplication::processEvents();
    }
    QElapsedTimer clock;
    clock.start();
    window._load_image(normal);
    while (!(probe.preview().preview_pixmap().has_value() && probe.preview().input_size() == normal_size)) {
        if (clock.elapsed() > 60000)
            return -1;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const qint64 ms = clock.elapsed();
    preview_job_started = nullptr;
    return ms;
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == u"--make-tiff"_s)
        return make_tiff(args[1], args[2].toInt()) ? 0 : 1;
    if (args.size() != 2 && !(args.size() == 4 && args[2] == u"--runs"_s)) {
        std::fputs("usage: preview_after_slow SLOW NORMAL [--runs N]\n"
                   "       preview_after_slow --make-tiff OUT.tif SIDE\n",
                   stderr);
        return 2;
    }
    const QString slow = args[0];
    const QString normal = args[1];
    const int runs = args.size() == 4 ? std::max(1, args[3].toInt()) : 3;
    const QSize size = QImageReader(normal).size();

    std::vector<qint64> alone;
    std::vector<qint64> after;
    for (int i = 0; i < runs; ++i) {
        alone.push_back(time_preview(nullptr, normal, size));
        after.push_back(time_preview(&slow, normal, size));
    }
    std::printf("preview of %s alone: %lld ms; after %s: %lld ms (median of %d; -1: over a minute)\n",
                qPrintable(normal), static_cast<long long>(median(alone)), qPrintable(slow),
                static_cast<long long>(median(after)), runs);
    return 0;
}
