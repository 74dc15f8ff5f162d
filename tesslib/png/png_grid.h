// The PNG of a grid, in the time and memory of one tile row.
#pragma once

#include "grid/grid.h"
#include "base/image.h"
#include "png/png_writer.h"

namespace tesslib {

class Progress;

// Writes the canvas of `layout`, tiled from `source`, through `writer`, which
// is made but not begun, at the writer's level; the rows are those RowSource
// gives. Each source row is read once, and kept only while a compressor needs
// it.
//
// A grid repeats itself. Every tile row of the canvas, with the band below
// it, filters to the same bytes, since its first row always follows a band
// row (or, without bands, the last row of a tile); and the rows inside a band
// are one row again and again. So each distinct run of rows is compressed once,
// on its own (a fresh compressor owes nothing to what came before), and its
// compressed bytes are written as often as the run occurs. The runs are cut
// into stripes compressed in parallel, each primed with the 32 KiB before it
// so that the compression ratio stays. Across a row the tile repeats too:
// where zlib would spend much on its copies, they are written as one block
// of matches.
//
// `progress` hears of the compression up to `compressed` and of the writing
// after it, and stops both at a cancel.
void write_png_grid(PngWriter& writer, ImageReader& source, const GridLayout& layout, Progress& progress,
                    double compressed);

}  // namespace tesslib
