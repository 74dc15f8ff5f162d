// Rows compressed apart from the file they go into, and the Adler-32 sums
// that join them.
#pragma once

#include "deflate/row_deflater.h"

#include <cstdint>
#include <vector>

#include <zlib.h>

namespace tesslib {

// Rows filtered and compressed elsewhere: raw deflate data that ends on a
// byte boundary (a sync or full flush) without a final block, so that it can
// be followed by more. Data compressed without a preset dictionary stands on
// its own and may be repeated. Runs of it listed in `repeats` go out as many
// times as each says.
struct DeflatedRows {
    std::vector<std::uint8_t> data;
    std::vector<DeflateRepeat> repeats;  // runs of `data` that stand for several copies
    std::uint32_t adler = 1;  // Adler-32 of the filtered rows it inflates to
    std::uint64_t size = 0;  // their length in bytes, type bytes included
    std::int64_t rows = 0;
};

// zlib's default level, which PNG's and PDF's rows are compressed at unless
// the caller asks for another (libdeflate_level maps it).
inline constexpr int kPngLevel = 6;

// The Adler-32 of two pieces of data one after the other, from theirs.
std::uint32_t append_adler(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);
// The Adler-32 of `times` copies of data of `size` bytes whose own is `adler`.
std::uint32_t repeat_adler(std::uint32_t adler, std::uint64_t size, std::uint64_t times);

}  // namespace tesslib
