// Formats other than PNG and JPEG (GIF, BMP, WebP, TIFF, ...) through Qt's
// image plugins. Only QtGui's image classes are used: no QGuiApplication.
#include "decode_internal.h"
#include "tesslib.h"

#include <QImage>
#include <QColorSpace>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace tesslib::detail {
namespace {

// Qt's allocation limit is process-wide: raise or lower it for this read only,
// one read at a time, and put back what the program had.
class AllocationLimit {
public:
    explicit AllocationLimit(std::uint64_t max_bytes) : lock_(mutex())
    {
        previous_ = QImageReader::allocationLimit();
        // Qt may hold a 16-bit picture at 8 bytes a pixel before it becomes
        // ours at 3 or 4: let Qt have three times our limit.
        constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
        const std::uint64_t mib = (max_bytes / kMiB + 1) * 3;
        QImageReader::setAllocationLimit(int(std::min<std::uint64_t>(mib, INT_MAX)));
    }
    ~AllocationLimit() { QImageReader::setAllocationLimit(previous_); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> lock_;
    int previous_ = 0;
};

bool is_grey(QImage::Format format)
{
    return format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
}

int channels_for(const QImage& image)
{
    if (is_grey(image.format()))
        return 1;
    return image.hasAlphaChannel() ? 4 : 3;
}

QImage::Format qt_format_for(int channels)
{
    switch (channels) {
    case 1:
        return QImage::Format_Grayscale8;
    case 3:
        return QImage::Format_RGB888;
    default:
        return QImage::Format_RGBA8888;  // not premultiplied, like PNG's RGBA
    }
}

std::string not_an_image(const std::string& path) { return quoted(path) + " is not an image in a known format"; }

}  // namespace

Image decode_qt(const std::string& path, std::uint64_t max_bytes)
{
    AllocationLimit limit(max_bytes);
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    if (!reader.canRead()) {
        if (reader.error() == QImageReader::DeviceError || reader.error() == QImageReader::FileNotFoundError)
            throw Error("cannot read " + quoted(path) + ": " + reader.errorString().toStdString());
        throw Error(not_an_image(path));
    }

    // Not every plugin can tell the size before reading; Qt's allocation limit
    // guards those.
    const QSize announced = reader.size();
    if (announced.isValid())
        check_decoded_size(path, std::uint64_t(std::max(announced.width(), 0)),
                           std::uint64_t(std::max(announced.height(), 0)),
                           is_grey(reader.imageFormat()) ? 1 : 3, max_bytes);

    QImage decoded;
    if (!reader.read(&decoded)) {
        if (reader.error() == QImageReader::UnsupportedFormatError)
            throw Error(not_an_image(path));
        throw Error(quoted(path) + " is damaged: " + reader.errorString().toStdString());
    }

    const int channels = channels_for(decoded);
    check_decoded_size(path, std::uint64_t(decoded.width()), std::uint64_t(decoded.height()), channels,
                       max_bytes);
    // Whatever colour space the file names is ignored, as for PNG and JPEG.
    decoded.setColorSpace(QColorSpace());
    const QImage converted = decoded.convertToFormat(qt_format_for(channels));
    decoded = QImage();
    if (converted.isNull())
        throw Error("cannot decode " + quoted(path) + ": out of memory");

    Image image = allocate_image(converted.width(), converted.height(), channels);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.row(y), converted.constScanLine(y), image.stride());
    return image;
}

}  // namespace tesslib::detail
