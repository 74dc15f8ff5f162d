// A streaming PNG encoder: 8-bit grey, grey + alpha, RGB or RGBA, written a
// row at a time, so the image never has to be in memory as a whole.
#pragma once

#include "sink.h"

#include <cstdint>
#include <vector>

#include <zlib.h>

namespace tesslib {

class PngWriter {
public:
    // Checks the size and prepares the compressor; nothing is written yet.
    PngWriter(Sink& sink, std::int64_t width, std::int64_t height, int channels);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // The signature and the header chunk.
    void begin();
    // The next row, top to bottom: width * channels bytes.
    void row(const std::uint8_t* pixels);
    // The end of the compressed data and the end chunk; all rows must be in.
    void finish();

    // A call that throws leaves the writer failed, and every later call
    // throws too.
    bool failed() const { return state_ == State::Failed; }

    static constexpr std::int64_t kMaxSide = 0x7fffffff;

private:
    enum class State { Created, Started, Finished, Failed };

    void expect(State state, const char* call);
    // Filters `pixels` against the previous row into filtered_, picking the
    // filter whose output has the smallest sum of absolute values.
    void filter(const std::uint8_t* pixels);
    // Feeds bytes to the compressor; its output leaves in IDAT chunks.
    void compress(const std::uint8_t* data, std::size_t size, int flush);
    void flush_idat();
    void chunk(const char type[4], const std::uint8_t* data, std::size_t size);
    void put(const std::uint8_t* data, std::size_t size);
    [[noreturn]] void fail(const std::string& message);

    Sink& sink_;
    std::int64_t width_;
    std::int64_t height_;
    int channels_;
    std::size_t row_bytes_;
    std::int64_t rows_written_ = 0;
    State state_ = State::Created;

    z_stream zs_{};
    bool zs_ready_ = false;
    std::vector<std::uint8_t> previous_;  // the previous raw row, zeros before the first
    std::vector<std::uint8_t> filtered_;  // filter type byte + filtered row
    std::vector<std::uint8_t> idat_;  // compressed bytes waiting for their chunk
    std::size_t idat_used_ = 0;
};

}  // namespace tesslib
