// PNG's per-row filters and the choice between them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesslib {

// Filters `cur` (n bytes, bpp bytes per pixel) against the row above it,
// `prev`, and writes the filter type and the filtered bytes to out (n + 1
// bytes). The filter is the one, of None, Sub, Up and Paeth, whose output has
// the smallest sum of absolute values, ties going to the first in the order
// None, Up, Sub, Paeth: Pillow's choice. Average is left out: on photographs
// the heuristic picks it where it compresses worse, about 10% in all.
//
// Both rows repeat with `period` bytes from byte `period` on (cur[i] ==
// cur[i - period], and the same for prev), so the filtered bytes repeat too
// and the work grows with the period, not the row. Rows that do not repeat
// pass n.
void filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::size_t period, std::uint8_t* out);

// `cur` as it is, after filter type None: what a stored file (zlib level 0)
// takes, since a filter only helps the compressor.
void unfiltered_row(const std::uint8_t* cur, std::size_t n, std::uint8_t* out);

}  // namespace tesslib
