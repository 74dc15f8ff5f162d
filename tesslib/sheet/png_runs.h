// The PNG of a picture whose rows come in runs that recur, as a print
// sheet's rows of copies do.
#pragma once

#include "deflate/deflate_rows.h"
#include "png/png_writer.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tesslib {

class Progress;

// Writes the rows that `rows` makes (a maker per worker) through `writer`,
// made but not begun, at the writer's level. `cuts` split the rows into runs
// (any rows, in any order; 0 and the height are implied). A run equal to an
// earlier one, row for row and in the row above its first, filters to the
// same bytes, so it is compressed once, on its own, and its compressed bytes
// written again. The runs compressed are cut into pieces deflated on every
// core, each on its own.
//
// `progress` hears of the compression up to `compressed` and of the writing
// after it, and stops both at a cancel.
void write_png_runs(PngWriter& writer, std::int64_t height, const std::function<RowAt()>& rows,
                    std::vector<std::int64_t> cuts, Progress& progress, double compressed);

}  // namespace tesslib
