// The live preview's arithmetic: the plan of a preview grid and the mean
// colour of a dense one.
#include "preview_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

}  // namespace

int scaled_gap(int gap, double scale)
{
    if (gap <= 0)
        return 0;
    return int(std::max(1L, std::lround(gap * scale)));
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

}  // namespace tessio
