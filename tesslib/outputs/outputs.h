// Choosing and planning an output: the rest of the library's way to the
// table of output formats (output_format.h).
#pragma once

#include "grid/grid.h"
#include "outputs/output_format.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tesslib {

// The part of the file name from its last dot, lower-cased; empty when the
// file name has no dot. Dots in folder names do not count.
std::string file_extension(const std::string& path);

// The format that writes `extension` (lower-case, with its dot), the first
// in the table to list it; null when none does.
const OutputFormat* output_format_for_extension(const std::string& extension);

// A destination's format, chosen by its extension.
struct Output {
    const OutputFormat* format = nullptr;
    std::string extension;  // lower-case, with its dot: ".png"

    // "PNG", "JPEG", or the upper-cased extension for Qt's writers ("BMP").
    std::string name() const;
};

// The format for dst's extension. Throws Error for no extension, or one no
// writer knows.
Output output_for(const std::string& dst);

// The canvas's bits a sample for a source of `source_depth`.
int canvas_depth(const OutputFormat& format, int source_depth);

// The canvas for tiles of that shape, planned by the format's rules and
// judged by them: throws Error with the refusal a grid it cannot hold gets.
GridLayout plan_output(const Output& output, int width, int height, int channels, int depth, int cols, int rows,
                       int gap, const std::optional<std::string>& bg);

// Throws the refusal the format's rules give a canvas of `layout`'s size
// and channels (planned elsewhere, as a sheet's page is).
void check_canvas(const Output& output, const GridLayout& layout);

// Writes the canvas of `layout`, its tiles from `source`'s rows, into `file`
// in `output`'s format with `metadata` and nothing else of the source; a
// writer of the whole canvas is handed the whole picture, read here where
// `source` does not hold it. Throws Error; the caller commits the file, or
// discards it on any throw.
void write_output(const Output& output, QSaveFile& file, const std::string& name,
                  std::unique_ptr<ImageReader> source, const GridLayout& layout, const Metadata& metadata,
                  const Options& options, Progress& progress);

// Every format with the extensions it writes (each listed once), as
// output_formats() describes them.
std::vector<OutputFormatInfo> describe_outputs();

}  // namespace tesslib
