// Data deflated by libdeflate in pieces that join into one stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_compressor;

namespace tesslib {

// libdeflate's level for a zlib level (0 to 9, -1 its default) on PNG's
// filtered rows of `depth` bits a sample: the one whose files come nearest
// zlib's in size, faster; 0 stores.
int libdeflate_level(int zlib_level, int depth = 8);

// A libdeflate compressor, for one thread at a time.
class PieceDeflater {
public:
    // At zlib's `level` (0 to 9) for samples of `depth` bits, as
    // libdeflate_level maps it. Throws std::bad_alloc when libdeflate cannot
    // start.
    explicit PieceDeflater(int level, int depth = 8);
    ~PieceDeflater();
    PieceDeflater(const PieceDeflater&) = delete;
    PieceDeflater& operator=(const PieceDeflater&) = delete;

    // Appends `data` deflated on its own to `out`, which ends on a byte
    // boundary inside a raw deflate stream: blocks that refer to nothing
    // before them, none final, the last followed by an empty stored block
    // where it does not end on a byte boundary, so that `out` does again. `who` starts the message
    // of the Error thrown should libdeflate's output not be read back.
    void append(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, const char* who);
    // The same but for the empty stored block: returns the bits of `out`'s
    // last byte that are taken (0 to 7), as append_repeat_block or
    // close_open_end take them.
    int append_open(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, const char* who);
    // The same, but the stream's end: its last block final, as libdeflate
    // made it.
    void append_final(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

    // The bytes `data` deflates to on its own, its final block included:
    // what a piece of it costs, to weigh one way of writing it against another.
    std::size_t cost(const std::uint8_t* data, std::size_t size) { return compress(data, size); }

private:
    std::size_t compress(const std::uint8_t* data, std::size_t size);

    libdeflate_compressor* compressor_ = nullptr;
    std::unique_ptr<std::uint8_t[]> scratch_;
    std::size_t scratch_size_ = 0;
};

// Brings a raw deflate stream whose last byte has `used` bits taken to a
// byte boundary with an empty stored block.
void close_open_end(std::vector<std::uint8_t>& out, int used);

// Appends an empty final block to a raw deflate stream that ends on a byte
// boundary.
void append_final_block(std::vector<std::uint8_t>& out);

}  // namespace tesslib
