// JPEG: libjpeg-turbo, striped across the cores as the source is decoded.
#include "outputs/output_format.h"

#include "jpeg/jpeg_grid.h"
#include "jpeg/jpeg_writer.h"
#include "output/sink.h"

#include <QSaveFile>

namespace tesslib {

namespace {

std::vector<std::string> jpeg_extensions() { return {".jpg", ".jpeg"}; }

void write_jpeg(const OutputJob& job)
{
    DeviceSink sink(job.file, job.name);
    job.open();
    write_jpeg_grid(sink, job.source, job.layout, job.progress, job.metadata,
                    {job.options.quality, job.options.subsampling, job.options.optimize});
}

}  // namespace

extern const OutputFormat jpeg_output = {
    .name = "JPEG",
    .extensions = jpeg_extensions,
    .stores = {.grey = true, .alpha = false, .palette = false, .sixteen_bit = false, .max_side = JpegWriter::kMaxSide},
    .profile = true,
    .resolution = true,
    .transparent_bands = false,
    .writes = Writes::Rows,
    // Every tile row reads the source again.
    .takes_quality = true,
    .takes_subsampling = true,
    .takes_png_compression = false,
    .takes_tiff_compression = false,
    .takes_lossless = false,
    .takes_optimize = true,
    .check = nullptr,
    .write = write_jpeg,
};

}  // namespace tesslib
