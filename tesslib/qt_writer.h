// Formats other than PNG and JPEG, through Qt's image writers. These need the
// whole canvas in memory.
#pragma once

#include "grid.h"

#include <string>

class QIODevice;

namespace tesslib {

// Whether one of Qt's writers takes this extension (lower-case, with its dot).
bool qt_writes_extension(const std::string& extension);

// Throws Error, naming the size, when the canvas would not fit under the
// memory ceiling.
void check_qt_canvas(const GridLayout& layout);

// Builds the canvas and writes it in the format of `extension` to `device`;
// `name` is the path the messages show.
void write_with_qt(RowSource& rows, const std::string& extension, QIODevice& device,
                   const std::string& name);

}  // namespace tesslib
