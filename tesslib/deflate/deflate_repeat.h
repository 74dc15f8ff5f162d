// A deflate block that repeats what came just before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesslib {

// The most a deflate match may reach back.
inline constexpr std::size_t kDeflateWindow = 32768;

// Appends to `out`, which ends inside a raw deflate stream with `used` bits
// of its last byte taken (0: on a byte boundary), `length` bytes (at least 258) that copy the data `distance` bytes
// back (1 to 32768): one non-final block of matches under its own small
// Huffman codes, then an empty stored block, so that `out` ends on a byte
// boundary again.
//
// zlib would find the same copies, but only by hashing every byte of them and
// in pieces shorter than the longest match; a tile repeated across a grid's
// row costs it more than the tile itself.
void append_repeat_block(std::vector<std::uint8_t>& out, std::uint64_t length, std::size_t distance, int used = 0);

}  // namespace tesslib
