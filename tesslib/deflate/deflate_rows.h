// Rows filtered as PNG filters them and deflated in pieces on every core,
// as PNG's pages and PDF's pictures store them.
#pragma once

#include "deflate/deflated_rows.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tesslib {

class Progress;

// Row y of the picture (0 <= y < height), row_bytes long; the pointer may
// go stale at the next call. Each worker gets rows of its own.
using RowAt = std::function<const std::uint8_t*(std::int64_t y)>;

// Rows [first, first + count), deflated on their own: the piece refers to
// nothing before it, so it may follow any data and be repeated wherever
// the rows and the row above them recur.
struct RowPiece {
    std::int64_t first = 0;
    std::int64_t count = 0;
    DeflatedRows out;  // raw deflate ending on a byte boundary, no final block
};

struct RowFormat {
    std::size_t row_bytes = 0;
    std::size_t bpp = 0;  // bytes a pixel, the filters' unit
    int level = kPngLevel;  // zlib's, as libdeflate_level maps it; 0: stored, the rows unfiltered
    int depth = 8;  // bits a sample
};

// Deflates every piece, on every core; `rows` makes each worker's rows.
// Reports each piece done to `progress`, and stops at a cancel (throws
// Cancelled) or at the first failure.
void deflate_pieces(std::vector<RowPiece>& pieces, const std::function<RowAt()>& rows, const RowFormat& format,
                    Progress& progress);

}  // namespace tesslib
