// PNG: our own writer on zlib, the grid compressed once per tile row.
#include "outputs/output_format.h"

#include "output/sink.h"
#include "png/png_grid.h"
#include "png/png_writer.h"

#include <QSaveFile>

namespace tesslib {

namespace {

// The share of the writing that compressing takes, before the bytes go out.
constexpr double kPngCompressed = 0.9;

std::vector<std::string> png_extensions() { return {".png"}; }

void write_png(const OutputJob& job)
{
    const GridLayout& l = job.layout;
    DeviceSink sink(job.file, job.name);
    PngWriter writer(sink, l.width, l.height, l.channels, l.depth, job.options.png_compression_level);
    writer.set_metadata(job.metadata);
    job.open();
    write_png_grid(writer, job.source, l, job.progress, kPngCompressed);
}

}  // namespace

extern const OutputFormat png_output = {
    .name = "PNG",
    .extensions = png_extensions,
    .stores = {.grey = true, .alpha = true, .palette = false, .sixteen_bit = true, .max_side = PngWriter::kMaxSide},
    .profile = true,
    .resolution = true,
    .transparent_bands = true,
    .writes = Writes::Rows,
    // Each source row goes once its last compressor is done with it.
    .takes_quality = false,
    .takes_subsampling = false,
    .takes_png_compression = true,
    .takes_tiff_compression = false,
    .takes_lossless = false,
    .takes_optimize = false,
    .check = nullptr,
    .write = write_png,
};

}  // namespace tesslib
