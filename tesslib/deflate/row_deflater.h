// One raw deflate stream of a grid's rows, for the PNG and TIFF writers: each
// row, after its first few bytes, repeats one period (a tile and its gap) to
// its end, and the copies are not compressed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

namespace tesslib {

// out[at, at + size) stands for `times` copies of itself. Such a run of
// deflate blocks starts and ends on a byte boundary and refers to nothing
// before it.
struct DeflateRepeat {
    std::size_t at = 0;
    std::size_t size = 0;
    std::uint64_t times = 1;
};

class RowDeflater {
public:
    // Rows of `row_size` bytes whose bytes from `head` on repeat `period`
    // bytes. `who` starts the messages ("PNG writer"). Copies of a period
    // beyond zlib's reach are compressed once a row with nothing before
    // them, or, `primed`, twice: the first after the head, the second with
    // the first before it, as zlib sees each copy in one stream, for the
    // same size. Throws std::bad_alloc when zlib cannot start.
    RowDeflater(int level, int mem_level, int strategy, std::size_t row_size, std::size_t head, std::size_t period,
                const char* who, bool primed = false);
    ~RowDeflater();
    RowDeflater(const RowDeflater&) = delete;
    RowDeflater& operator=(const RowDeflater&) = delete;

    // A new stream, which the next rows start.
    void reset();
    // Data the stream may refer back to (at most 32 KiB), after reset.
    void set_dictionary(const std::vector<std::uint8_t>& dictionary);

    // Appends one row to `out`. Only its first head + period bytes are read
    // unless `complete`; otherwise the rest is filled in when zlib is to see
    // it. Where the period lies beyond zlib's reach, its copies are
    // compressed once, as a run of blocks recorded in `repeats` or, without
    // it, repeated in `out`. Where it lies within, the first row after reset
    // tells whether the copies pay for a block of matches of their own (see
    // deflate_repeat.h); a row that says no leaves them to zlib for the rest
    // of the stream.
    void row(std::uint8_t* data, bool complete, std::vector<std::uint8_t>& out,
             std::vector<DeflateRepeat>* repeats = nullptr);
    // The Adler-32 of a row, which `row` needs not have completed.
    std::uint32_t adler(const std::uint8_t* data) const;

    // Bytes as they are, with zlib's `flush`.
    void feed(const std::uint8_t* data, std::size_t size, int flush, std::vector<std::uint8_t>& out);

private:
    void extend(std::uint8_t* data) const;
    bool feed_with_copies(std::uint8_t* data, bool complete, std::vector<std::uint8_t>& out);
    void far_row(const std::uint8_t* data, std::vector<std::uint8_t>& out, std::vector<DeflateRepeat>* repeats);
    void restart();

    const char* who_;
    std::size_t row_size_;
    std::size_t head_;
    std::size_t period_;
    std::size_t prefix_;  // head_ + period_, or the row when shorter
    bool near_;  // copies within reach, long enough for a block of them
    bool far_;   // copies beyond reach, at least one after the first period
    bool primed_;
    bool copies_ = false;  // this stream still writes near copies as blocks
    std::size_t copies_cost_ = 0;
    std::vector<std::uint8_t> stage_;  // zlib's output before it joins `out`: one for each worker, so small
    z_stream zs_{};
};

}  // namespace tesslib
