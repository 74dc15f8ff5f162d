// WebP: libwebp, the whole canvas, lossy at the quality or lossless.
#include "outputs/output_format.h"

#include "output/sink.h"
#include "webp/webp_writer.h"

#include <QSaveFile>

namespace tesslib {

namespace {

std::vector<std::string> webp_extensions() { return {".webp"}; }

void write_webp_grid(const OutputJob& job)
{
    RowSource rows(*job.source.picture(), job.layout);
    DeviceSink sink(job.file, job.name);
    job.open();
    write_webp(rows, sink, job.progress, job.metadata, job.options.quality, job.options.lossless);
}

}  // namespace

extern const OutputFormat webp_output = {
    .name = "WEBP",
    .extensions = webp_extensions,
    // Its pixels are RGB: a grey grid goes out as RGB, without its profile.
    .stores = {.grey = false, .alpha = true, .palette = false, .sixteen_bit = false, .max_side = kWebpMaxSide},
    .profile = true,
    // In an EXIF block that holds the resolution alone.
    .resolution = true,
    .transparent_bands = false,
    .writes = Writes::Canvas,
    .takes_quality = true,
    .takes_subsampling = false,
    .takes_png_compression = false,
    .takes_tiff_compression = false,
    .takes_lossless = true,
    .takes_optimize = false,
    .check = check_webp,
    .write = write_webp_grid,
};

}  // namespace tesslib
