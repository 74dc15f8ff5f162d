/*
 * Copies the library's tightly packed rows into a QImage and, where an ICC profile comes along
 * that Qt can read, converts the pixels to sRGB.
 */
#include "reduced_image.h"

#include <QByteArray>
#include <QColorSpace>

#include <cstdint>
#include <cstring>

namespace tessio {

namespace {

QImage to_qimage(const tesslib::ReducedImage& reduced)
{
    static constexpr QImage::Format formats[] = {QImage::Format_Grayscale8, QImage::Format_RGBA8888,
                                                 QImage::Format_RGB888, QImage::Format_RGBA8888};
    // The channel count, 1 to 4, less one picks the format. Two channels, grey and alpha, have no
    // Qt format of their own and are spread over RGBA.
    QImage image(reduced.width, reduced.height, formats[reduced.channels - 1]);
    if (image.isNull())
        return image;
    const std::size_t stride = std::size_t(reduced.width) * std::size_t(reduced.channels);
    for (int y = 0; y < reduced.height; ++y) {
        const std::uint8_t* in = reduced.pixels.data() + stride * std::size_t(y);
        // Qt pads lines to a multiple of four bytes, so each is copied by itself: 5 RGB pixels
        // take 15 bytes in the source but 16 here.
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

// Qt reads RGB profiles only; a grey one stays as it is.
QImage in_srgb(QImage image, const std::vector<std::uint8_t>& icc)
{
    if (icc.empty() || image.isNull())
        return image;
    const QColorSpace space = QColorSpace::fromIccProfile(
        QByteArray(reinterpret_cast<const char*>(icc.data()), qsizetype(icc.size())));
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return image;
    // This only labels the pixels; the next call changes them.
    image.setColorSpace(space);
    image.convertToColorSpace(QColorSpace::SRgb);
    return image;
}

}  // namespace

QImage to_srgb_qimage(const tesslib::ReducedImage& reduced)
{
    return in_srgb(to_qimage(reduced), reduced.icc);
}

}  // namespace tessio
