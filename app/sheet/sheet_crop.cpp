#include "sheet/sheet_crop.h"

#include <algorithm>
#include <cmath>

namespace tessio {

namespace {

int quarters_of(const HandCrop& crop)
{
    return ((crop.quarters % 4) + 4) % 4;
}

QSizeF turned_size(QSizeF upright, int quarters)
{
    return quarters % 2 ? upright.transposed() : upright;
}

// A point of the upright picture, as fractions, where the turned picture
// has it, as fractions of its own sides.
QPointF to_turned(QPointF u, int quarters)
{
    switch (quarters) {
    case 1: return {1 - u.y(), u.x()};
    case 2: return {1 - u.x(), 1 - u.y()};
    case 3: return {u.y(), 1 - u.x()};
    default: return u;
    }
}

QPointF to_upright(QPointF t, int quarters)
{
    switch (quarters) {
    case 1: return {t.y(), 1 - t.x()};
    case 2: return {1 - t.x(), 1 - t.y()};
    case 3: return {1 - t.y(), t.x()};
    default: return t;
    }
}

// The crop's size at zoom 1: the largest of the tile's shape inside the
// turned picture.
QSizeF largest(QSizeF turned, double tile_aspect)
{
    if (!(tile_aspect > 0) || turned.isEmpty())
        return turned;
    if (turned.width() / turned.height() > tile_aspect)
        return {turned.height() * tile_aspect, turned.height()};
    return {turned.width(), turned.width() / tile_aspect};
}

}  // namespace

QRectF turned_crop(const HandCrop& crop, QSizeF upright, double tile_aspect)
{
    const HandCrop inside = kept_inside(crop, upright, tile_aspect);
    const int q = quarters_of(inside);
    const QSizeF turned = turned_size(upright, q);
    const QSizeF size = largest(turned, tile_aspect) / inside.zoom;
    const QPointF centre = to_turned(inside.centre, q);
    const QPointF at(centre.x() * turned.width(), centre.y() * turned.height());
    return {at - QPointF(size.width() / 2, size.height() / 2), size};
}

QRectF upright_crop(const HandCrop& crop, QSizeF upright, double tile_aspect)
{
    const QRectF t = turned_crop(crop, upright, tile_aspect);
    const double w = upright.width(), h = upright.height();
    switch (quarters_of(crop)) {
    case 1: return QRectF(QPointF(t.top(), h - t.right()), QPointF(t.bottom(), h - t.left()));
    case 2: return QRectF(QPointF(w - t.right(), h - t.bottom()), QPointF(w - t.left(), h - t.top()));
    case 3: return QRectF(QPointF(w - t.bottom(), t.left()), QPointF(w - t.top(), t.right()));
    default: return t;
    }
}

HandCrop kept_inside(HandCrop crop, QSizeF upright, double tile_aspect)
{
    crop.zoom = std::isfinite(crop.zoom) ? std::clamp(crop.zoom, 1.0, kMaxCropZoom) : 1.0;
    const int q = quarters_of(crop);
    const QSizeF turned = turned_size(upright, q);
    if (turned.isEmpty())
        return crop;
    const QSizeF size = largest(turned, tile_aspect) / crop.zoom;
    // Half the crop from either side, as fractions of the turned picture.
    const double half_x = size.width() / turned.width() / 2;
    const double half_y = size.height() / turned.height() / 2;
    QPointF centre = to_turned(crop.centre, q);
    centre.setX(std::clamp(centre.x(), half_x, std::max(half_x, 1 - half_x)));
    centre.setY(std::clamp(centre.y(), half_y, std::max(half_y, 1 - half_y)));
    crop.centre = to_upright(centre, q);
    return crop;
}

HandCrop moved(const HandCrop& crop, QPointF by, QSizeF upright, double tile_aspect)
{
    const HandCrop inside = kept_inside(crop, upright, tile_aspect);
    const int q = quarters_of(inside);
    const QSizeF turned = turned_size(upright, q);
    if (turned.isEmpty())
        return inside;
    const QSizeF size = largest(turned, tile_aspect) / inside.zoom;
    QPointF centre = to_turned(inside.centre, q);
    centre -= QPointF(by.x() * size.width() / turned.width(), by.y() * size.height() / turned.height());
    HandCrop next = inside;
    next.centre = to_upright(centre, q);
    return kept_inside(next, upright, tile_aspect);
}

HandCrop zoomed(const HandCrop& crop, double zoom, QPointF at, QSizeF upright, double tile_aspect)
{
    const HandCrop inside = kept_inside(crop, upright, tile_aspect);
    HandCrop next = inside;
    next.zoom = std::clamp(zoom, 1.0, kMaxCropZoom);
    const int q = quarters_of(inside);
    const QSizeF turned = turned_size(upright, q);
    if (turned.isEmpty())
        return kept_inside(next, upright, tile_aspect);
    // The point under `at` is the crop's centre plus (at - 1/2) of its size;
    // at the new size the centre moves so that it stays.
    const QSizeF before = largest(turned, tile_aspect) / inside.zoom;
    const QSizeF after = largest(turned, tile_aspect) / next.zoom;
    const QPointF off = at - QPointF(0.5, 0.5);
    QPointF centre = to_turned(inside.centre, q);
    centre += QPointF(off.x() * (before.width() - after.width()) / turned.width(),
                      off.y() * (before.height() - after.height()) / turned.height());
    next.centre = to_upright(centre, q);
    return kept_inside(next, upright, tile_aspect);
}

HandCrop turned(const HandCrop& crop, bool clockwise)
{
    // -1, 0 or 1 quarter clockwise: no further either way.
    const int q = quarters_of(crop);
    const int now = q == 3 ? -1 : q == 1 ? 1 : 0;
    const int next_quarter = std::clamp(now + (clockwise ? 1 : -1), -1, 1);
    HandCrop next = crop;
    next.quarters = (next_quarter + 4) % 4;
    return next;
}

}  // namespace tessio
