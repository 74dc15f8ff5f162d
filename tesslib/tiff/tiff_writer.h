// A TIFF file written a strip at a time through libtiff, onto an open Qt
// device: the strips go out as they come, the directory last.
#pragma once

#include "base/metadata.h"
#include <tesslib/tesslib.h>

#include <cstdint>
#include <memory>
#include <string>

class QIODevice;

namespace tesslib {

// The file's shape: the image, how its strips are cut and compressed.
struct TiffShape {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int channels = 0;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA (alpha unassociated)
    int depth = 8;     // bits a sample, 8 or 16
    TiffCompression compression = TiffCompression::Deflate;
    std::int64_t rows_per_strip = 1;

    std::uint64_t row_bytes() const { return std::uint64_t(width) * std::uint64_t(channels * depth / 8); }
    std::uint64_t strips() const { return (std::uint64_t(height) + std::uint64_t(rows_per_strip) - 1) / std::uint64_t(rows_per_strip); }
};

class TiffWriter {
public:
    // The largest side a TIFF holds, its sizes being 32-bit.
    static constexpr std::int64_t kMaxSide = 0xffffffffLL;

    // Throws Error unless the writer takes such an image.
    static void check(std::int64_t width, std::int64_t height, int channels, int depth);

    // Whether the file may pass 4 GiB and so needs BigTIFF's 64-bit offsets:
    // judged from the most its strips can take (LZW may grow data by half)
    // and its tags.
    static bool needs_bigtiff(const TiffShape& shape, std::uint64_t profile_bytes);

    // Starts the file on `device`, open for writing and empty; `name` is the
    // path the messages show. The tags say the shape, and of `metadata` the
    // profile and the density; nothing else. Throws Error.
    TiffWriter(QIODevice& device, std::string name, const TiffShape& shape, const Metadata& metadata);
    ~TiffWriter();
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;

    // Strip `index` as the file stores it, compressed (Deflate with the
    // horizontal predictor: a zlib stream of the differenced rows, samples
    // little-endian) or not, or the next piece of it, as libtiff appends to
    // a strip. Strips come in order.
    void raw_strip(std::uint32_t index, const std::uint8_t* data, std::size_t size);
    // Strip `index` as samples in the machine's order, which libtiff
    // compresses (LZW) or swaps as the file needs; it may change `data`.
    void strip(std::uint32_t index, std::uint8_t* data, std::size_t size);
    // The directory; every strip must be in. The file is then complete.
    void finish();

    // A call that throws leaves the writer failed, and every later call
    // throws too.
    bool failed() const { return failed_; }

    struct Io;  // libtiff's way to the device

private:
    [[noreturn]] void fail();
    void expect_open(const char* call);

    std::string name_;
    std::unique_ptr<Io> io_;
    void* tif_ = nullptr;  // TIFF*
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace tesslib
