// Scaling the preview to the size it is shown at, with a filter that keeps
// thin lines and small text crisp.
#pragma once

#include <QImage>
#include <QSize>

namespace tessio {

// `image` resampled to `size` (each side at least 1) with a Lanczos filter
// of three lobes, widened by the reduction factor when shrinking, on
// premultiplied pixels so that transparent bands do not darken the edges
// beside them. Returns a premultiplied image (ARGB32 on little-endian
// machines, RGBA8888 on others), or a null image when `image` is null or
// `size` is empty.
QImage resample(const QImage& image, QSize size);

}  // namespace tessio
