// The live preview's arithmetic: how small a copy of the input it renders
// from, and how a grid of any size is drawn cheaply yet in the proportions of
// the grid that will be saved.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace tessio {

// No side of a preview grid is rendered longer than this, in logical pixels
// (r times as many device pixels at a device pixel ratio r): half as much
// again as the preview area of a window at its default size, and small
// enough for the composer to write and Qt to read back in a few tens of
// milliseconds.
inline constexpr int PREVIEW_FIT = 768;

// A separator of `gap` input pixels in a copy scaled by `scale`: rounded, and
// never below 1 when there is a separator at all.
int scaled_gap(int gap, double scale);

// What the preview hands to the composer for a grid of `cols` x `rows`
// copies of an input of `input` pixels with `gap` pixels between them, given
// a copy of the input reduced to `reduced`.
struct PreviewPlan {
    enum class Mode {
        Direct,  // the reduced copy as it is
        Scaled,  // the reduced copy shrunk further to `tile`
        Dense,   // tiles under a pixel: one pixel of the grid's mean colour
    };
    Mode mode = Mode::Direct;
    QSize tile;  // size of the source passed to the composer
    int cols = 1;
    int rows = 1;
    int gap = 0;
};

// The grid is drawn at the largest scale, at most the reduced copy's, that
// keeps each side of the canvas within `fit`. When even one-pixel tiles would
// not fit, the canvas keeps the grid's aspect ratio and is filled with its
// mean colour, which is what the saved grid looks like from that far away.
PreviewPlan plan_preview(const QSize& input, const QSize& reduced, int cols, int rows, int gap,
                         int fit = PREVIEW_FIT);

// The mean colour of a grid of copies of `tile` (standing for an input of
// `input` pixels) with `gap`-wide bands of `bg`, or of transparent black when
// `bg` is absent. Tiles are copied without blending, so their own alpha is
// kept.
QColor dense_color(const QImage& tile, const QSize& input, int cols, int rows, int gap,
                   const std::optional<QString>& bg);

}  // namespace tessio
