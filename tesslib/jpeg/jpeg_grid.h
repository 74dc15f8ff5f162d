// The JPEG of a grid, encoded on every core.
#pragma once

#include "grid/grid.h"
#include "base/image.h"
#include "jpeg/jpeg_writer.h"
#include "metadata/carried.h"
#include "output/sink.h"

namespace tesslib {

class Progress;

// Writes the canvas of `layout`, tiled from `source`, into `sink` as the
// JPEG that JpegWriter makes of it, checked beforehand with
// JpegWriter::check. The canvas is cut into stripes of whole MCU rows,
// encoded in parallel as the source's rows come in, and joined with restart
// markers: every decoder gives the same pixels as from one stripe.
// `progress` hears of the stripes encoded, and a cancel stops them.
// The file's header says what `metadata` holds (profile, density); it is
// coded at `settings`.
void write_jpeg_grid(Sink& sink, ImageReader& source, const GridLayout& layout, Progress& progress,
                     const Metadata& metadata = {}, const JpegSettings& settings = {});

}  // namespace tesslib
