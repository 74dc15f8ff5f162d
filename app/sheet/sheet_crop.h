// The picture's place in its tile as the sheet dialog's hand sets it: a
// quarter turn, a zoom from the largest crop of the tile's shape (1) to
// kMaxCropZoom times closer, and where that crop lies, always inside the
// picture. Arithmetic only: the dialog keeps one, the preview draws it.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace tessio {

inline constexpr double kMaxCropZoom = 8;

struct HandCrop {
    // Quarter turns clockwise: 0, 1 (90°) or 3 (270°, a quarter the other way);
    // 2 is drawn as a half turn, though a sheet takes none.
    int quarters = 0;
    double zoom = 1;
    // The crop's centre in the upright picture, as fractions of its width and
    // height: a turn keeps the same point of the picture in the middle.
    QPointF centre{0.5, 0.5};

    bool operator==(const HandCrop&) const = default;
    // Centred at 1, unturned: the crop Fill would make by itself.
    bool is_reset() const { return *this == HandCrop{}; }
};

// The crop in the turned picture's pixels: of the tile's shape
// (`tile_aspect`, its width over its height), inside the picture of
// `upright` pixels turned by `crop.quarters`.
QRectF turned_crop(const HandCrop& crop, QSizeF upright, double tile_aspect);

// The same rectangle in the upright picture's pixels.
QRectF upright_crop(const HandCrop& crop, QSizeF upright, double tile_aspect);

// `crop` with its zoom within 1 to kMaxCropZoom and its centre where the
// crop lies inside the picture.
HandCrop kept_inside(HandCrop crop, QSizeF upright, double tile_aspect);

// The picture moved in its tile by `by`, as fractions of the tile's width and
// height: the crop goes the other way.
HandCrop moved(const HandCrop& crop, QPointF by, QSizeF upright, double tile_aspect);

// Zoomed to `zoom`, the point of the picture at `at` (fractions of the
// tile) staying where it is.
HandCrop zoomed(const HandCrop& crop, double zoom, QPointF at, QSizeF upright, double tile_aspect);

// Turned a quarter more, clockwise (`clockwise`) or counter-clockwise, as far
// as a quarter either way from upright (a sheet's turn is 90 or 270): turned
// clockwise already, a turn clockwise is no change.
HandCrop turned(const HandCrop& crop, bool clockwise);

}  // namespace tessio
