#include "resample.h"

#include <tesslib/tesslib.h>

namespace tessio {

namespace {

// Alpha is the fourth byte of a pixel in both: Qt's own premultiplied format
// where that holds (a pixmap's, so no conversion either way), else RGBA.
constexpr QImage::Format kFormat =
    Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied;

}  // namespace

QImage resample(const QImage& image, QSize size)
{
    if (image.isNull() || size.isEmpty()) return {};
    const QImage src = image.convertToFormat(kFormat);
    if (src.size() == size) return src;
    QImage result(size, kFormat);
    if (result.isNull()) return {};
    // tesslib's filter, the one its raster sheets use.
    tesslib::resample_premultiplied(src.constBits(), src.width(), src.height(), std::size_t(src.bytesPerLine()),
                                    result.bits(), size.width(), size.height(), std::size_t(result.bytesPerLine()));
    return result;
}

}  // namespace tessio
