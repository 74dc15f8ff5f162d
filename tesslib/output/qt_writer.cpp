#include "output/qt_writer.h"

#include "base/errors.h"
#include "output/sink.h"

#include "job/progress.h"
#include <tesslib/tesslib.h>

#include <QColorSpace>
#include <QFileDevice>
#include <QImage>
#include <QImageWriter>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace tesslib {

namespace {

// Qt has no grey + alpha format; such a canvas goes out as RGBA. Nor has it
// a 16-bit RGB format of three samples: RGBX64 pads each pixel with an
// opaque fourth.
QImage::Format qt_format(int channels, int depth)
{
    switch (channels) {
    case 1: return depth == 16 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    case 3: return depth == 16 ? QImage::Format_RGBX64 : QImage::Format_RGB888;
    default: return depth == 16 ? QImage::Format_RGBA64 : QImage::Format_RGBA8888;
    }
}

int qt_bytes_per_pixel(int channels, int depth)
{
    if (depth == 16) return channels == 1 ? 2 : 8;
    return channels == 2 ? 4 : channels;
}

// A canvas row of big-endian 16-bit samples into a line of Qt's, in the
// machine's order, grey + alpha and RGB widened to four samples.
void to_qt_16_bit(const std::uint8_t* in, int channels, std::int64_t width, std::uint8_t* line)
{
    auto* out = reinterpret_cast<std::uint16_t*>(line);
    const auto sample = [&](int c) { return std::uint16_t(in[2 * c] << 8 | in[2 * c + 1]); };
    for (std::int64_t x = 0; x < width; ++x, in += 2 * channels) {
        switch (channels) {
        case 1: *out++ = sample(0); break;
        case 2: out[0] = out[1] = out[2] = sample(0); out[3] = sample(1); out += 4; break;
        case 3: out[0] = sample(0); out[1] = sample(1); out[2] = sample(2); out[3] = 0xffff; out += 4; break;
        default: for (int c = 0; c < 4; ++c) out[c] = sample(c); out += 4; break;
        }
    }
}

// A grey + alpha canvas goes out as RGBA, where a grey profile would not
// fit; Qt reads no grey profile anyway.
void set_metadata(QImage& canvas, const Metadata& metadata, int channels)
{
    if (!metadata.icc.empty() && channels != 2) {
        // Qt keeps the bytes it was made from and writes those.
        const QColorSpace space = QColorSpace::fromIccProfile(QByteArray(
            reinterpret_cast<const char*>(metadata.icc.data()), qsizetype(metadata.icc.size())));
        if (space.isValid()) canvas.setColorSpace(space);
    } else if (metadata.srgb) {
        canvas.setColorSpace(QColorSpace::SRgb);
    }
    if (metadata.density.known()) {
        canvas.setDotsPerMeterX(int(std::lround(metadata.density.x)));
        canvas.setDotsPerMeterY(int(std::lround(metadata.density.y)));
    }
}

QByteArray format_name(const std::string& extension)
{
    return QByteArray::fromStdString(extension.substr(1));
}

// Qt's image handlers take a short write for the end of the story; this
// device retries until every byte is written or the file gives a reason.
// Seeks pass through, for a writer that goes back to fill in offsets.
class WholeWrites : public QIODevice {
public:
    // `expected`: about how many bytes the writer will make, for progress.
    WholeWrites(QFileDevice& file, Progress& progress, std::uint64_t expected)
        : file_(file), progress_(progress), expected_(double(expected))
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && file_.seek(pos); }
    qint64 size() const override { return file_.size(); }
    bool failed() const { return !failure_.isEmpty(); }
    // Kept at the first failure: a later seek clears the file's own.
    const QString& failure() const { return failure_; }
    int failure_errno() const { return failure_errno_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (progress_.cancelled()) return -1;
        written_ += double(len);
        progress_.part_done(written_ / expected_);
        for (qint64 done = 0; done < len;) {
            errno = 0;
            const qint64 n = file_.write(data + done, len - done);
            if (n <= 0) {
                if (failure_.isEmpty()) {
                    failure_errno_ = errno;
                    failure_ = file_.errorString();
                }
                return -1;
            }
            done += n;
        }
        return len;
    }

private:
    QFileDevice& file_;
    Progress& progress_;
    double expected_;
    double written_ = 0;
    QString failure_;
    int failure_errno_ = 0;
};

}  // namespace

void check_qt_canvas(const GridLayout& l)
{
    // QImage pads its lines to four bytes.
    const std::uint64_t line =
        (std::uint64_t(l.width) * std::uint64_t(qt_bytes_per_pixel(l.channels, l.depth)) + 3) / 4 * 4;
    const bool fits = l.width <= 0x7fffffff && l.height <= 0x7fffffff
                      && line * std::uint64_t(l.height) / std::uint64_t(l.height) == line
                      && line * std::uint64_t(l.height) <= kMaxDecodedBytes;
    if (!fits)
        throw errors::canvas_too_large(l.width, l.height, std::int64_t(kMaxDecodedBytes >> 20));
}

void write_with_qt(RowSource& rows, const std::string& extension, QFileDevice& file,
                   const std::string& name, Progress& progress, const Metadata& metadata)
{
    const GridLayout& l = rows.layout();
    check_qt_canvas(l);
    QImage canvas(int(l.width), int(l.height), qt_format(l.channels, l.depth));
    if (canvas.isNull())
        throw errors::no_memory_to_write_grid(name, l.width, l.height);
    set_metadata(canvas, metadata, l.channels);
    const std::size_t row_bytes = std::size_t(l.row_bytes());
    // Qt's BMP writer writes each line's padding as it lies in the canvas,
    // which QImage leaves as the heap held it: zeroed, it carries nothing.
    const std::size_t used = std::size_t(l.width) * std::size_t(qt_bytes_per_pixel(l.channels, l.depth));
    const std::size_t padding = std::size_t(canvas.bytesPerLine()) - used;
    progress.next_stage(0.5);
    for (int y = 0; y < canvas.height(); ++y) {
        progress.step(double(y) / double(canvas.height()));
        const std::uint8_t* in = rows.row(y);
        std::uint8_t* out = canvas.scanLine(y);
        std::memset(out + used, 0, padding);
        if (l.depth == 16) {
            to_qt_16_bit(in, l.channels, l.width, out);
            continue;
        }
        if (l.channels != 2) {
            std::memcpy(out, in, row_bytes);
            continue;
        }
        for (std::int64_t x = 0; x < l.width; ++x, in += 2, out += 4) {
            out[0] = out[1] = out[2] = in[0];
            out[3] = in[1];
        }
    }
    // Most of Qt's formats store about the canvas's own bytes; a compressed
    // one makes the estimate high, and its progress stops short of the end.
    progress.next_stage(1);
    WholeWrites device(file, progress, std::uint64_t(canvas.sizeInBytes()));
    QImageWriter writer(&device, format_name(extension));
    const bool written = writer.write(canvas);
    progress.check();
    if (device.failed()) throw write_failed(name, device.failure(), device.failure_errno());
    if (!written) throw errors::write_failed(name, 0, writer.errorString().toStdString());
}

}  // namespace tesslib
