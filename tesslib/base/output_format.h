// What a destination's extension asks for. Below the grid and the writers,
// which both need it; it knows nothing else of the library.
#pragma once

#include <string>

namespace tesslib {

enum class OutputKind { Png, Jpeg, Qt };

struct OutputFormat {
    OutputKind kind = OutputKind::Png;
    std::string extension;  // lower-cased, with its dot: ".png"
};

// The part of the file name from its last dot, lower-cased; empty when the
// file name has no dot. Dots in folder names do not count.
std::string file_extension(const std::string& path);

// Whether one of Qt's writers takes this extension (lower-case, with its dot).
bool qt_writes_extension(const std::string& extension);

// The writer for dst's extension. Throws Error for an extension no writer
// knows, or none.
OutputFormat output_format_for(const std::string& dst);

// "PNG", "JPEG", or the upper-cased extension for Qt's writers ("BMP").
std::string format_name(const OutputFormat& format);

}  // namespace tesslib
