// A streaming PNG encoder: grey, grey + alpha, RGB or RGBA at 8 or 16 bits a
// sample, written a row at a time, so the image never has to be in memory as
// a whole.
#pragma once

#include "deflate/deflated_rows.h"
#include "metadata/carried.h"
#include "output/sink.h"

#include <cstdint>
#include <vector>

#include <zlib.h>

namespace tesslib {

// The settings of the writer's own compressor, for rows that come one at a
// time, Pillow's: zlib's largest hash table and the strategy for filtered
// data.
inline constexpr int kPngMemLevel = 9;
inline constexpr int kPngStrategy = Z_FILTERED;

// The zlib level a caller's request means: 0 to 9 as asked, -1 the default.
// Throws Error for anything else.
int png_level(int requested);

class PngWriter {
public:
    // Checks the size and prepares the compressor at `level` (as png_level
    // takes it); nothing is written yet. `depth`: bits per sample, 8, or 16
    // with each sample big-endian.
    PngWriter(Sink& sink, std::int64_t width, std::int64_t height, int channels, int depth = 8,
              int level = kPngLevel);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // What the header is to say besides the size: the ICC profile (an iCCP
    // chunk) or sRGB (an sRGB chunk), and the density (pHYs). Before begin.
    void set_metadata(const Metadata& metadata);
    // The signature, the header chunk and the metadata's chunks.
    void begin();
    // The next row, top to bottom: width * channels * depth / 8 bytes.
    void row(const std::uint8_t* pixels);
    // The next rows, already compressed, `times` times over. Once these come,
    // rows one at a time may not follow.
    void deflated(const DeflatedRows& rows, std::uint64_t times = 1);
    // The end of the compressed data and the end chunk; all rows must be in.
    void finish();

    // A call that throws leaves the writer failed, and every later call
    // throws too.
    bool failed() const { return state_ == State::Failed; }

    // The zlib level of this file, 0 to 9: rows compressed elsewhere for it
    // should use it too.
    int level() const { return level_; }
    // A row's bytes, and a pixel's: what rows compressed elsewhere filter by.
    std::size_t row_bytes() const { return row_bytes_; }
    std::size_t bytes_per_pixel() const { return std::size_t(channels_ * depth_ / 8); }
    int depth() const { return depth_; }

    static constexpr std::int64_t kMaxSide = 0x7fffffff;

    // Throws Error unless the writer takes such an image.
    static void check(std::int64_t width, std::int64_t height, int channels, int depth = 8);

private:
    enum class State { Created, Started, Finished, Failed };

    void expect(State state, const char* call);
    // Feeds bytes to the compressor; its output leaves in IDAT chunks.
    void compress(const std::uint8_t* data, std::size_t size, int flush);
    // Compressed bytes from elsewhere, into IDAT chunks.
    void append_idat(const std::uint8_t* data, std::size_t size);
    void flush_idat();
    void chunk(const char type[4], const std::uint8_t* data, std::size_t size);
    void metadata_chunks();
    void put(const std::uint8_t* data, std::size_t size);
    [[noreturn]] void fail(const std::string& message);
    [[noreturn]] void fail(const Error& error);

    Sink& sink_;
    std::int64_t width_;
    std::int64_t height_;
    int channels_;
    int depth_;
    int level_;
    std::size_t row_bytes_;
    std::int64_t rows_written_ = 0;
    State state_ = State::Created;
    Metadata metadata_;

    // Raw deflate: the zlib header and checksum are written here, so that
    // data compressed elsewhere can join the stream.
    z_stream zs_{};
    bool zs_ready_ = false;
    bool zs_fed_ = false;  // input since the last flush
    bool took_deflated_ = false;
    std::uint32_t adler_ = 1;
    std::vector<std::uint8_t> previous_;  // the previous raw row, zeros before the first
    std::vector<std::uint8_t> filtered_;  // filter type byte + filtered row
    std::vector<std::uint8_t> idat_;  // compressed bytes waiting for their chunk
    std::size_t idat_used_ = 0;
};

}  // namespace tesslib
