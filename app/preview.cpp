// The live preview: a reduced copy of the input, a debounced render through
// the composer, and the rendered grid scaled into the preview area.
#include "app.h"
#include "preview_label.h"
#include "preview_plan.h"
#include "tessio.h"

#include <tesslib/tesslib.h>

#include <QColorSpace>
#include <QDir>
#include <QImageReader>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace tessio {

namespace {

// Qt refuses to decode more than 256 MiB by default; the composer takes
// inputs up to 1 GiB, and the preview must not fall back to re-reading such
// an input in full on every render.
constexpr int DECODE_LIMIT_MB = 1024;

// libjpeg decodes at n/8 of the full size (n = 1..8) for a fraction of the
// cost of a full decode; the smallest such size that still covers `target`.
QSize jpeg_decode_size(const QSize& full, const QSize& target)
{
    for (int n = 1; n < 8; ++n) {
        const QSize size((full.width() * n + 7) / 8, (full.height() * n + 7) / 8);
        if (size.width() >= target.width() && size.height() >= target.height())
            return size;
    }
    return full;
}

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

std::optional<std::string> utf8(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return text->toStdString();
}

}  // namespace

QSize fit_within(const QSize& size, int bound)
{
    if (size.width() <= bound && size.height() <= bound)
        return size;
    if (size.width() >= size.height()) {
        const long h = std::lround(double(size.height()) * bound / size.width());
        return {bound, int(std::max(1L, h))};
    }
    const long w = std::lround(double(size.width()) * bound / size.height());
    return {int(std::max(1L, w)), bound};
}

int scaled_gap(int gap, double scale)
{
    if (gap <= 0)
        return 0;
    return int(std::max(1L, std::lround(gap * scale)));
}

QImage read_reduced(const QString& path, int bound, QSize* input_size)
{
    if (QImageReader::allocationLimit() < DECODE_LIMIT_MB)
        QImageReader::setAllocationLimit(DECODE_LIMIT_MB);

    QImageReader reader(path);
    reader.setAutoTransform(false);
    QSize full = reader.size();
    if (input_size)
        *input_size = full;
    QImage image;
    if (full.isValid() && reader.format() == "jpeg") {
        const QSize target = fit_within(full, bound);
        if (target != full) {
            bool damaged = false;
            image = read_jpeg_reduced(path, target, &damaged);
            // Qt's reader would draw the damage grey and call it a picture.
            if (damaged)
                return {};
            if (image.isNull())
                reader.setScaledSize(jpeg_decode_size(full, target));
        }
    }
    if (image.isNull())
        image = reader.read();
    if (image.isNull())
        return {};
    if (!full.isValid()) {
        full = image.size();
        if (input_size)
            *input_size = full;
    }
    // Qt's smooth scaling averages every source pixel when shrinking.
    const QSize target = fit_within(full, bound);
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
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

    QImage reduced = read_reduced(path, PREVIEW_MAX_SIZE, &_preview_input_size);
    // The composer carries no colour profile over; neither does the copy.
    reduced.setColorSpace(QColorSpace());
    if (reduced.isNull() || !reduced.save(_preview_src_path, "PNG"))
        return;
    _preview_src_image = std::move(reduced);
    _preview_src_ready = true;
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
