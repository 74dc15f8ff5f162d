// One output format: what it stores and carries, how it is written. Every
// format a grid is written in is one OutputFormat, defined in a file of its
// own and listed once in the table in outputs.cpp, whose order decides which
// format an extension chooses. A sheet's PDF is create_sheet's own, and the
// few other places that name a format say why (DEVELOPERS.md).
#pragma once

#include "base/image.h"
#include "base/metadata.h"
#include "grid/grid.h"
#include <tesslib/tesslib.h>

#include <cstdint>
#include <string>
#include <vector>

class QSaveFile;

namespace tesslib {

class Progress;

// What a writer stores. A canvas is planned to fit it: 8 bits a sample
// unless it keeps 16, bands transparent only where it holds alpha and asks
// for them; a grid it cannot hold is refused before anything is read.
struct OutputStores {
    bool grey = false;         // one sample a pixel; else grey goes out as it can (Qt's writers)
    bool alpha = false;        // else a grid that needs alpha is refused
    bool palette = false;      // writes indexed colour
    bool sixteen_bit = false;  // given a 16-bit canvas from a 16-bit source; else 8
    std::int64_t max_side = 0; // the largest width and height
};

// How a writer takes the grid.
//   Rows: the canvas a row at a time, made while the source is decoded, in
//     the memory of one tile row whatever the grid's size (the source's
//     rows, and a writer's own, aside).
//   Canvas: the whole canvas in memory at once, from the whole picture; its
//     `check` judges it against the memory it would take.
enum class Writes { Rows, Canvas };

// What a writer is handed: everything judged and planned, nothing written.
struct OutputJob {
    QSaveFile& file;               // not yet open: open() it once the writer is made
    const std::string& name;       // the destination as the user gave it, for messages
    const std::string& extension;  // lower-case, with its dot
    // The source, upright. A Rows writer reads it through RowSource or the
    // row pipeline; for a Canvas writer picture() is the whole picture.
    ImageReader& source;
    const GridLayout& layout;
    const Metadata& metadata;      // what the grid carries: write this and nothing else
    const Options& options;        // the settings the format takes (quality, ...)
    Progress& progress;            // at the start of the writing stage; hears of the rows and may stop them

    // Opens `file` for writing, unbuffered so that a short write reaches the
    // writer, which retries and so learns the cause. Throws Error.
    void open() const;
};

struct OutputFormat {
    // Its name for grid_info and the messages; null: the extension
    // upper-cased (Qt's writers, one name per extension).
    const char* name;
    // The extensions that choose it, lower-case with their dot, the usual
    // one first. Qt's depend on the plug-ins found at the call.
    std::vector<std::string> (*extensions)();
    OutputStores stores;
    bool profile;     // carries the grid's ICC profile
    bool resolution;  // carries its pixel density
    // Without a background colour the bands are transparent (else white).
    bool transparent_bands;
    Writes writes;
    // The options it takes; options.cpp's table names each, with its range
    // and default, and reads these flags for the formats that take it.
    bool takes_quality;
    bool takes_subsampling;
    bool takes_png_compression;
    bool takes_tiff_compression;
    bool takes_lossless;
    bool takes_optimize;
    // Refuses, with a sentence naming the size and the way out, what the
    // table's rules (alpha, sides) let through but the writer cannot make;
    // null for nothing more.
    void (*check)(const GridLayout& layout);
    // Writes the grid, opening the file once it is sure to start; throws
    // Error. The caller commits the file, or discards it on any throw.
    void (*write)(const OutputJob& job);
};

}  // namespace tesslib
