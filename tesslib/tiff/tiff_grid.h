// The TIFF of a grid, in the memory of one tile row.
#pragma once

#include "base/image.h"
#include "grid/grid.h"
#include "base/metadata.h"
#include <tesslib/tesslib.h>

#include <string>

class QIODevice;

namespace tesslib {

class Progress;

// Throws Error unless a TIFF holds the canvas of `layout`.
void check_tiff(const GridLayout& layout);

// Writes the canvas of `layout`, tiled from `source`, as a TIFF onto
// `device`, open for writing and empty (`name` for the messages), with the
// profile and density of `metadata`; 8 or 16 bits as the canvas has them.
//
// With Deflate, the default, a grid repeats itself, and so do its strips:
// where a strip's height divides the period of a tile row and its band,
// the strip at canvas row y holds the same bytes as the one a period above.
// The strips of one period are compressed once, on every core, each row's
// copies of its first tile after the horizontal predictor written as one
// block of matches, and written again and again; a narrow canvas whose
// period has no such divisor has every strip compressed as the source
// comes in. Without compression, or with LZW (libtiff's), the strips are
// made in order and written as they are done.
//
// `progress` hears of the compression up to `compressed` and of the
// writing after it, and stops both at a cancel.
void write_tiff_grid(QIODevice& device, const std::string& name, ImageReader& source, const GridLayout& layout,
                     const Metadata& metadata, TiffCompression compression, Progress& progress,
                     double compressed);

}  // namespace tesslib
