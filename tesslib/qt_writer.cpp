#include "qt_writer.h"

#include "tesslib.h"

#include <QImage>
#include <QImageWriter>

#include <cstring>

namespace tesslib {

namespace {

// Qt has no grey + alpha format; such a canvas goes out as RGBA.
QImage::Format qt_format(int channels)
{
    switch (channels) {
    case 1: return QImage::Format_Grayscale8;
    case 3: return QImage::Format_RGB888;
    default: return QImage::Format_RGBA8888;
    }
}

int qt_bytes_per_pixel(int channels) { return channels == 2 ? 4 : channels; }

QByteArray format_name(const std::string& extension)
{
    return QByteArray::fromStdString(extension.substr(1));
}

}  // namespace

bool qt_writes_extension(const std::string& extension)
{
    if (extension.size() < 2) return false;
    return QImageWriter::supportedImageFormats().contains(format_name(extension));
}

void check_qt_canvas(const GridLayout& l)
{
    // QImage pads its lines to four bytes.
    const std::uint64_t line = (std::uint64_t(l.width) * std::uint64_t(qt_bytes_per_pixel(l.channels)) + 3) / 4 * 4;
    const bool fits = l.width <= 0x7fffffff && l.height <= 0x7fffffff
                      && line * std::uint64_t(l.height) / std::uint64_t(l.height) == line
                      && line * std::uint64_t(l.height) <= kMaxDecodedBytes;
    if (!fits)
        throw Error("a grid of " + std::to_string(l.width) + " x " + std::to_string(l.height)
                    + " pixels is too large to build in memory (at most "
                    + std::to_string(kMaxDecodedBytes >> 20) + " MiB) for this format: save as PNG or JPEG");
}

void write_with_qt(RowSource& rows, const std::string& extension, QIODevice& device,
                   const std::string& name)
{
    const GridLayout& l = rows.layout();
    check_qt_canvas(l);
    QImage canvas(int(l.width), int(l.height), qt_format(l.channels));
    if (canvas.isNull())
        throw Error("not enough memory for a grid of " + std::to_string(l.width) + " x "
                    + std::to_string(l.height) + " pixels");
    const std::size_t row_bytes = std::size_t(l.row_bytes());
    for (int y = 0; y < canvas.height(); ++y) {
        const std::uint8_t* in = rows.row(y);
        std::uint8_t* out = canvas.scanLine(y);
        if (l.channels != 2) {
            std::memcpy(out, in, row_bytes);
            continue;
        }
        for (std::int64_t x = 0; x < l.width; ++x, in += 2, out += 4) {
            out[0] = out[1] = out[2] = in[0];
            out[3] = in[1];
        }
    }
    QImageWriter writer(&device, format_name(extension));
    if (!writer.write(canvas))
        throw Error("cannot write '" + name + "': " + writer.errorString().toStdString());
}

}  // namespace tesslib
