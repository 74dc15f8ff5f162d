// Formats other than PNG, JPEG, TIFF and WebP, which have writers of their
// own, through Qt's image writers. These need the whole canvas in memory.
#pragma once

#include "grid/grid.h"
#include "metadata/carried.h"

#include <string>

class QFileDevice;

namespace tesslib {

class Progress;

// Throws Error, naming the size, when the canvas would not fit under the
// memory ceiling.
void check_qt_canvas(const GridLayout& layout);

// Builds the canvas and writes it in the format of `extension` to `file`,
// which is open for writing; `name` is the path the messages show.
// `progress` hears of the rows built and the bytes written; a cancel makes
// the next write fail, which ends Qt's writer. The canvas is given the
// profile and density of `metadata`, which Qt's writers store where their
// format has room for them.
void write_with_qt(RowSource& rows, const std::string& extension, QFileDevice& file,
                   const std::string& name, Progress& progress, const Metadata& metadata = {});

}  // namespace tesslib
