// Formats other than PNG and JPEG, through Qt's image writers. These need the
// whole canvas in memory.
#pragma once

#include "grid/grid.h"

#include <string>

class QFileDevice;

namespace tesslib {

// Whether one of Qt's writers takes this extension (lower-case, with its dot).
bool qt_writes_extension(const std::string& extension);

// Throws Error, naming the size, when the canvas would not fit under the
// memory ceiling.
void check_qt_canvas(const GridLayout& layout);

// Builds the canvas and writes it in the format of `extension` to `file`,
// which is open for writing; `name` is the path the messages show.
void write_with_qt(RowSource& rows, const std::string& extension, QFileDevice& file,
                   const std::string& name);

}  // namespace tesslib
