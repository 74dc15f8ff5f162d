// Every other extension Qt's image plug-ins write: the whole canvas as a
// QImage, through QImageWriter.
#include "outputs/output_format.h"

#include "output/qt_writer.h"

#include <QSaveFile>

#include <QByteArray>
#include <QImageWriter>

#include <limits>

namespace tesslib {

namespace {

// Whatever the plug-ins found at the call write, HEIF and AVIF aside: those
// are read, never written, whatever a machine's plug-ins offer.
std::vector<std::string> qt_extensions()
{
    std::vector<std::string> extensions;
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        const std::string ext = "." + format.toLower().toStdString();
        if (ext != ".heic" && ext != ".heif" && ext != ".avif") extensions.push_back(ext);
    }
    return extensions;
}

void write_qt(const OutputJob& job)
{
    RowSource rows(*job.source.picture(), job.layout);
    job.open();
    write_with_qt(rows, job.extension, job.file, job.name, job.progress, job.metadata);
}

}  // namespace

extern const OutputFormat qt_output = {
    .name = nullptr,
    .extensions = qt_extensions,
    // Given the canvas as it is; each plug-in keeps what its format holds
    // (TIFF 16 bits, BMP and WebP 8) and drops the rest. No side of its own:
    // the canvas's memory (check) is the limit, and says so.
    .stores = {.grey = true,
               .alpha = true,
               .palette = false,
               .sixteen_bit = true,
               .max_side = std::numeric_limits<std::int64_t>::max()},
    .profile = true,
    .resolution = true,
    .transparent_bands = false,
    .writes = Writes::Canvas,
    .holds_source = true,
    .takes_quality = false,
    .takes_subsampling = false,
    .takes_png_compression = false,
    .takes_tiff_compression = false,
    .takes_lossless = false,
    .check = check_qt_canvas,
    .write = write_qt,
};

}  // namespace tesslib
