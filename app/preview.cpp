// The live preview: a reduced copy of the input, a debounced render through
// the composer, and the rendered grid scaled into the preview area.
#include "app.h"
#include "preview_label.h"
#include "preview_plan.h"
#include "tessio.h"

#include <tesslib/tesslib.h>

#include <QDir>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tessio {

namespace {

// How much the reduced copy was shrunk, measured on the longer side where
// rounding matters least.
double reduction(const QSize& input, const QSize& reduced)
{
    if (input.width() >= input.height())
        return double(reduced.width()) / input.width();
    return double(reduced.height()) / input.height();
}

// Writes `image` as a PNG that lives as long as the returned file.
std::unique_ptr<QTemporaryFile> temporary_png(const QImage& image)
{
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                 QStringLiteral("/tessio_tile_XXXXXX.png"));
    if (!file->open() || !image.save(file.get(), "PNG") || !file->flush())
        throw std::runtime_error("cannot write the preview's tile");
    file->close();
    return file;
}

// The library's packed pixels as a picture Qt can write.
QImage to_qimage(const tesslib::ReducedImage& reduced)
{
    static constexpr QImage::Format formats[] = {QImage::Format_Grayscale8, QImage::Format_RGBA8888,
                                                 QImage::Format_RGB888, QImage::Format_RGBA8888};
    QImage image(reduced.width, reduced.height, formats[reduced.channels - 1]);
    if (image.isNull())
        return image;
    const std::size_t stride = std::size_t(reduced.width) * std::size_t(reduced.channels);
    for (int y = 0; y < reduced.height; ++y) {
        const std::uint8_t* in = reduced.pixels.data() + stride * std::size_t(y);
        uchar* out = image.scanLine(y);
        if (reduced.channels != 2) {
            std::memcpy(out, in, stride);
            continue;
        }
        for (int x = 0; x < reduced.width; ++x, in += 2, out += 4) {
            out[0] = out[1] = out[2] = in[0];
            out[3] = in[1];
        }
    }
    return image;
}

std::optional<std::string> utf8(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return text->toStdString();
}

}  // namespace

int scaled_gap(int gap, double scale)
{
    if (gap <= 0)
        return 0;
    return int(std::max(1L, std::lround(gap * scale)));
}

QSize PreviewPlan::canvas() const
{
    return {tile.width() * cols + gap * (cols + 1), tile.height() * rows + gap * (rows + 1)};
}

PreviewPlan plan_preview(const QSize& input, const QSize& reduced, int cols, int rows, int gap,
                         int fit)
{
    const double w0 = input.width();
    const double h0 = input.height();
    // The saved grid can be 1.5e8 pixels on a side: doubles, not ints.
    const double full_w = w0 * cols + double(gap) * (cols + 1);
    const double full_h = h0 * rows + double(gap) * (rows + 1);
    const double fit_scale = std::min(fit / full_w, fit / full_h);
    const double s0 = reduction(input, reduced);

    double s = std::min(s0, fit_scale);
    // Rounding tiles and separators up to whole pixels can still overflow the
    // bound; each try shrinks further, until the tiles would vanish.
    for (int tries = 0; tries < 64; ++tries) {
        PreviewPlan plan;
        plan.cols = cols;
        plan.rows = rows;
        if (s >= s0) {
            plan.mode = PreviewPlan::Mode::Direct;
            plan.tile = reduced;
            plan.gap = scaled_gap(gap, s0);
        } else {
            plan.mode = PreviewPlan::Mode::Scaled;
            plan.tile = QSize(int(std::clamp(std::lround(w0 * s), 1L, long(reduced.width()))),
                              int(std::clamp(std::lround(h0 * s), 1L, long(reduced.height()))));
            plan.gap = scaled_gap(gap, s);
        }
        const std::int64_t cw = std::int64_t(plan.tile.width()) * cols +
                                std::int64_t(plan.gap) * (cols + 1);
        const std::int64_t ch = std::int64_t(plan.tile.height()) * rows +
                                std::int64_t(plan.gap) * (rows + 1);
        if (cw <= fit && ch <= fit)
            return plan;
        if (w0 * s < 1.0 || h0 * s < 1.0)
            break;
        s *= std::min(0.95, std::min(fit / double(cw), fit / double(ch)));
    }

    PreviewPlan dense;
    dense.mode = PreviewPlan::Mode::Dense;
    dense.tile = QSize(1, 1);
    dense.cols = int(std::clamp(std::lround(full_w * fit_scale), 1L, long(fit)));
    dense.rows = int(std::clamp(std::lround(full_h * fit_scale), 1L, long(fit)));
    dense.gap = 0;
    return dense;
}

QColor dense_color(const QImage& tile, const QSize& input, int cols, int rows, int gap,
                   const std::optional<QString>& bg)
{
    // Means of premultiplied values, so that transparent pixels weigh nothing.
    const QImage pixels = tile.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum[4] = {};
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            sum[0] += qRed(line[x]);
            sum[1] += qGreen(line[x]);
            sum[2] += qBlue(line[x]);
            sum[3] += qAlpha(line[x]);
        }
    }
    const double count = double(pixels.width()) * pixels.height();

    const double full_w = double(input.width()) * cols + double(gap) * (cols + 1);
    const double full_h = double(input.height()) * rows + double(gap) * (rows + 1);
    const double covered =
        (double(input.width()) * cols / full_w) * (double(input.height()) * rows / full_h);

    const QColor band = bg ? QColor(*bg) : QColor(0, 0, 0, 0);
    const double band_px[4] = {double(band.red()) * band.alpha() / 255.0,
                               double(band.green()) * band.alpha() / 255.0,
                               double(band.blue()) * band.alpha() / 255.0, double(band.alpha())};
    double mean[4];
    for (int i = 0; i < 4; ++i)
        mean[i] = covered * sum[i] / count + (1.0 - covered) * band_px[i];

    const int alpha = int(std::lround(mean[3]));
    if (alpha == 0)
        return QColor(0, 0, 0, 0);
    auto channel = [&](double premultiplied) {
        return int(std::clamp(std::lround(premultiplied * 255.0 / mean[3]), 0L, 255L));
    };
    return QColor(channel(mean[0]), channel(mean[1]), channel(mean[2]), alpha);
}

void App::_make_preview_source(const QString& path)
{
    _preview_src_ready = false;
    _preview_src_image = QImage();
    _preview_input_size = QSize();

    if (!_preview_pool) {
        _preview_pool = new QThreadPool(this);
        // One at a time: an abandoned job ends at its next row, and two big
        // inputs are never held at once.
        _preview_pool->setMaxThreadCount(1);
    }
    // A render waiting for the old copy is the new input's to make.
    _preview_render_pending = false;
    if (_preview_cancel)
        _preview_cancel->store(true);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    _preview_cancel = cancel;
    const quint64 job = ++_preview_job;
    _preview_reducing = true;
    _preview_pool->start([this, job, cancel, path] {
        if (preview_job_started)
            preview_job_started(path, *cancel);
        const std::string file = path.toStdString();
        QImage image;
        QSize size;
        try {
            const tesslib::ReducedImage reduced = tesslib::read_reduced(file, PREVIEW_MAX_SIZE, cancel.get());
            image = to_qimage(reduced);
            size = QSize(reduced.full_width, reduced.full_height);
        } catch (const tesslib::Cancelled&) {
            return;  // a newer input, or the window closing, took over
        } catch (const std::exception&) {
            // The render finds no copy and no size, and says it can't preview.
        }
        QMetaObject::invokeMethod(
            this, [this, job, image, size] { _preview_source_made(job, image, size); },
            Qt::QueuedConnection);
    });
}

void App::_preview_source_made(quint64 job, const QImage& reduced, const QSize& input_size)
{
    if (job != _preview_job)
        return;
    _preview_reducing = false;
    _preview_input_size = input_size;
    if (!reduced.isNull() && reduced.save(_preview_src_path, "PNG")) {
        _preview_src_image = reduced;
        _preview_src_ready = true;
    }
    if (_preview_render_pending) {
        _preview_render_pending = false;
        _update_preview();
    }
}

void App::_stop_preview_source()
{
    if (_preview_cancel)
        _preview_cancel->store(true);
    if (_preview_pool)
        _preview_pool->waitForDone();
    // Whatever the job posted is for a copy nobody waits for any more.
    ++_preview_job;
    _preview_reducing = false;
    _preview_render_pending = false;
}

void App::_schedule_preview()
{
    if (!_image_path.isEmpty())
        _preview_timer->start();
}

void App::_update_preview()
{
    if (_image_path.isEmpty())
        return;
    // The input's copy is still being made: it renders once it is there.
    if (_preview_reducing) {
        _preview_render_pending = true;
        return;
    }
    const int cols = _spin_cols->value();
    const int rows = _spin_rows->value();
    const int gap = _spin_gap->value();

    try {
        if (!_preview_input_size.isValid() || _preview_input_size.isEmpty())
            throw std::runtime_error("not an image");
        const QSize reduced = _preview_src_ready ? _preview_src_image.size() : _preview_input_size;
        const PreviewPlan plan = plan_preview(_preview_input_size, reduced, cols, rows, gap);

        QString src = _preview_src_ready ? _preview_src_path : _image_path;
        std::unique_ptr<QTemporaryFile> tile;
        if (plan.mode != PreviewPlan::Mode::Direct) {
            // Without a decoded copy the input itself is the only source,
            // and it is drawn only as long as that stays cheap.
            if (!_preview_src_ready)
                throw std::runtime_error("no reduced copy to shrink");
            if (plan.mode == PreviewPlan::Mode::Scaled) {
                tile = temporary_png(_preview_src_image.scaled(plan.tile, Qt::IgnoreAspectRatio,
                                                               Qt::SmoothTransformation));
            } else {
                const QColor mean =
                    dense_color(_preview_src_image, _preview_input_size, cols, rows, gap, _bg_color);
                QImage pixel(1, 1,
                             mean.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
                pixel.setPixel(0, 0, mean.rgba());
                tile = temporary_png(pixel);
            }
            src = tile->fileName();
        }

        tesslib::create_image(src.toStdString(), _preview_path.toStdString(), plan.cols, plan.rows,
                              plan.gap, utf8(_bg_color));
        // Not QPixmap::load: its cache knows a file by name, size and
        // modification second, and would hand back the previous render.
        QImage image;
        if (!image.load(_preview_path, "PNG"))
            throw std::runtime_error("cannot read the preview back");
        _preview_pixmap = QPixmap::fromImage(std::move(image));
        _apply_preview_pixmap();
    } catch (const std::exception&) {
        _preview_pixmap.reset();
        _lbl_preview->setText(tk_msg(QStringLiteral("preview_err")));
    }
}

void App::_apply_preview_pixmap()
{
    if (!_preview_pixmap)
        return;
    // As KeepAspectRatio would, but a canvas one pixel thin stays visible.
    const QSize size =
        _preview_pixmap->size().scaled(_lbl_preview->size(), Qt::KeepAspectRatio).expandedTo({1, 1});
    _lbl_preview->setPixmap(
        _preview_pixmap->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void App::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    _apply_preview_pixmap();
}

}  // namespace tessio
