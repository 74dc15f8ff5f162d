// Where a raw deflate stream's last block begins and where the stream ends,
// to the bit: what it takes to let more blocks follow a stream that a
// compressor ended on a final block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesslib {

struct DeflateEnds {
    std::uint64_t final_header = 0;  // the bit that marks the last block final
    std::uint64_t end = 0;  // the bit after its end-of-block code
};

// Reads the stream's blocks, decoding every code but writing nothing, up
// to the end of its final block. False unless `data` holds a well-formed
// raw deflate stream that ends on a final block within `size` bytes.
bool walk_deflate(const std::uint8_t* data, std::size_t size, DeflateEnds& ends);

}  // namespace tesslib
