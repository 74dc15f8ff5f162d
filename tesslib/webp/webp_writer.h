// WebP through libwebp: the whole canvas, lossy or lossless.
#pragma once

#include "grid/grid.h"
#include "base/metadata.h"
#include "output/sink.h"

#include <cstdint>

namespace tesslib {

class Progress;

// WebP's sizes are 14-bit.
inline constexpr std::int64_t kWebpMaxSide = 16383;

// Throws Error, naming WebP's limit and the grid's size, for a side over
// 16383; and, naming the size, for a canvas that would not fit under the
// memory ceiling at four bytes a pixel, the encoder's own picture.
void check_webp(const GridLayout& layout);

// Builds the canvas (8 bits a sample) from `rows` and writes it into
// `sink` as a WebP: lossy at `quality` (1 to 100, as cwebp's -q), or
// lossless, every pixel kept, that of a transparent one too. Alpha is kept
// where the canvas has any. The profile of `metadata` goes into an ICCP
// chunk where it is an RGB one (WebP has no grey pixels); nothing else does.
// `progress` hears of the rows built and the encoder's advance; a cancel
// stops either.
void write_webp(RowSource& rows, Sink& sink, Progress& progress, const Metadata& metadata, int quality,
                bool lossless);

}  // namespace tesslib
