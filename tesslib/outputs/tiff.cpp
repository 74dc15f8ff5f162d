// TIFF: libtiff, strips written as the grid is composed, 8 or 16 bits.
#include "outputs/output_format.h"

#include "tiff/tiff_grid.h"
#include "tiff/tiff_writer.h"

#include <QSaveFile>

namespace tesslib {

namespace {

// The share of the writing that compressing the strips of one tile row
// takes, before they go out again and again.
constexpr double kTiffCompressed = 0.9;

std::vector<std::string> tiff_extensions() { return {".tif", ".tiff"}; }

void write_tiff(const OutputJob& job)
{
    job.open();
    write_tiff_grid(job.file, job.name, job.source, job.layout, job.metadata, job.options.tiff_compression,
                    job.progress, kTiffCompressed);
}

}  // namespace

extern const OutputFormat tiff_output = {
    .name = "TIFF",
    .extensions = tiff_extensions,
    .stores = {.grey = true, .alpha = true, .palette = false, .sixteen_bit = true, .max_side = TiffWriter::kMaxSide},
    .profile = true,
    .resolution = true,
    .transparent_bands = false,
    .writes = Writes::Rows,
    // With Deflate each source row goes once the strips of its tile row are
    // compressed; LZW and no compression keep them all (the pipeline holds
    // them either way).
    .takes_quality = false,
    .takes_subsampling = false,
    .takes_png_compression = false,
    .takes_tiff_compression = true,
    .takes_lossless = false,
    .takes_optimize = false,
    .check = check_tiff,
    .write = write_tiff,
};

}  // namespace tesslib
