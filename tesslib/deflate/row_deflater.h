// One raw deflate stream of a grid's rows, for the PNG and TIFF writers: each
// row, after its first few bytes, repeats one period (a tile and its gap) to
// its end, and the copies are not compressed again.
#pragma once

#include "deflate/deflate_piece.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesslib {

// out[at, at + size) stands for `times` copies of itself. Such a run of
// deflate blocks starts and ends on a byte boundary and refers to nothing
// before it.
struct DeflateRepeat {
    std::size_t at = 0;
    std::size_t size = 0;
    std::uint64_t times = 1;
};

// The rows are gathered and deflated by libdeflate in pieces, each on its
// own: a piece ends where the copies of a period are written as a block of
// matches or compressed once, at flush or finish, or after the row that
// makes it 256 KiB long.
class RowDeflater {
public:
    // Rows of `row_size` bytes whose bytes from `head` on repeat `period`
    // bytes, at zlib's `level` (0 to 9, -1 its default) for samples of
    // `depth` bits (see libdeflate_level). `who` starts the messages ("PNG
    // writer"). Throws std::bad_alloc when libdeflate cannot start.
    RowDeflater(int level, std::size_t row_size, std::size_t head, std::size_t period, const char* who,
                int depth = 8);

    // A new stream, which the next rows start; what was gathered is dropped.
    void reset();

    // Appends one row to the stream. Only its first head + period bytes are
    // read unless `complete`; otherwise the rest is filled in when the
    // compressor is to see it. Where the period lies beyond deflate's
    // reach, its copies are compressed once, as a run of blocks recorded in
    // `repeats` or, without it, repeated in `out`. Where it lies within,
    // each row tells whether its copies pay for a block of matches of their
    // own (see deflate_repeat.h); two rows running that say no leave them
    // to the compressor for the rest of the stream.
    void row(std::uint8_t* data, bool complete, std::vector<std::uint8_t>& out,
             std::vector<DeflateRepeat>* repeats = nullptr);
    // The Adler-32 of a row, which `row` needs not have completed.
    std::uint32_t adler(const std::uint8_t* data) const;

    // Bytes as they are, gathered with the rows; what is gathered goes out
    // as a piece once it is long enough.
    void feed(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
    // What is gathered, compressed into `out`, which then ends on a byte
    // boundary without a final block.
    void flush(std::vector<std::uint8_t>& out);
    // The same, ending the stream on a final block.
    void finish(std::vector<std::uint8_t>& out);

private:
    void gather(const std::uint8_t* data, std::size_t size);
    void extend(std::uint8_t* data) const;
    bool row_with_copies(std::uint8_t* data, bool complete, std::vector<std::uint8_t>& out);
    bool copies_pay(std::uint8_t* data, bool complete, std::uint64_t cost);
    void far_row(const std::uint8_t* data, std::vector<std::uint8_t>& out, std::vector<DeflateRepeat>* repeats);

    const char* who_;
    std::size_t row_size_;
    std::size_t head_;
    std::size_t period_;
    std::size_t prefix_;  // head_ + period_, or the row when shorter
    bool near_;  // copies within reach, long enough for a block of them
    bool far_;   // copies beyond reach, at least one after the first period
    bool copies_ = false;  // this stream still writes near copies as blocks
    bool gathered_row_ = false;  // the row before went whole with the rows gathered
    std::size_t copies_cost_ = 0;
    std::uint64_t try_below_ = 0;  // a row whose first period costs less is tried whole
    std::vector<std::uint8_t> gathered_;  // bytes of the stream not yet compressed
    PieceDeflater deflater_;
};

}  // namespace tesslib
