// A decoded picture, and the two ways a decoder hands one over without
// holding it whole: a row at a time (ImageReader) or pixels as they come
// (PixelSink). Below every part that reads or writes pictures; it knows
// nothing else of the library.
#pragma once

#include "base/metadata.h"

#include <tesslib/tesslib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace tesslib {

// A decoded image bigger than this is refused before it is allocated. 1 GiB
// holds a 16384 x 16384 RGBA picture, far beyond any camera.
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{1} << 30;

// The bytes of a picture: its own, or a buffer that a decoder made (Qt's
// image) adopted as it is, so that a large picture is never copied only to
// change hands. A copy of Pixels has bytes of its own.
class Pixels {
public:
    Pixels() = default;
    // Adopts `size` bytes at `data`, which `owner` keeps until the pixels go.
    Pixels(std::uint8_t* data, std::size_t size, std::shared_ptr<void> owner);
    Pixels(const Pixels& other);
    Pixels& operator=(const Pixels& other);
    Pixels(Pixels&& other) noexcept;
    Pixels& operator=(Pixels&& other) noexcept;
    ~Pixels() = default;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t* begin() { return data_; }
    std::uint8_t* end() { return data_ + size_; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }
    std::uint8_t& operator[](std::size_t i) { return data_[i]; }
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }

    // Bytes of its own from here on: the first ones kept, new ones zero.
    void resize(std::size_t size);
    // `size` bytes of its own, each `value`.
    void assign(std::size_t size, std::uint8_t value);

    // The bytes as a vector: moved out where they are its own, copied where
    // they are adopted. Empty afterwards.
    std::vector<std::uint8_t> take_vector();

    friend bool operator==(const Pixels& a, const Pixels& b);

private:
    void own();

    std::vector<std::uint8_t> own_;
    std::shared_ptr<void> owner_;  // set while the bytes are adopted
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Packed pixels, rows top to bottom, no padding.
// channels: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA.
// depth: bits per sample, 8 or 16. A 16-bit sample is stored big-endian, as
// PNG stores it: the PNG writer, its filters (which work on bytes) and the
// grid's copies then handle any depth as plain bytes, and only Qt, whose
// 16-bit formats are in the machine's order, needs its samples swapped.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    int depth = 8;
    Pixels pixels;
    // What a decoder learnt of how to show the pixels where the walk over
    // the file's header cannot (Qt's formats): a profile and a density.
    Metadata metadata;

    int bytes_per_pixel() const { return channels * depth / 8; }
    std::size_t stride() const { return std::size_t(width) * std::size_t(bytes_per_pixel()); }
    const std::uint8_t* row(int y) const { return pixels.data() + std::size_t(y) * stride(); }
    std::uint8_t* row(int y) { return pixels.data() + std::size_t(y) * stride(); }
};

// Allocates an image of that shape; the caller has checked its size.
Image allocate_image(int width, int height, int channels, int depth = 8);

// width x height shrunk to fit within bound x bound, its aspect ratio kept
// and each side at least 1; a size that fits already stays as it is.
void fit_within(int width, int height, int bound, int* fit_width, int* fit_height);

// A source read a row at a time, top to bottom, so that a caller that wants
// each row once need not hold the picture. Rows come out exactly as the
// whole decode gives them, and fail with the same messages.
class ImageReader {
public:
    virtual ~ImageReader() = default;

    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    int depth() const { return depth_; }  // bits per sample, as Image's
    std::size_t row_bytes() const { return std::size_t(width_) * std::size_t(channels_ * depth_ / 8); }

    // The next row, row_bytes() bytes, into `out`. Throws Error.
    virtual void read_row(std::uint8_t* out) = 0;
    // After the last row: whatever the file holds after it must be sound too.
    virtual void finish() = 0;

    // The whole picture, where the reader has decoded it already, so that
    // rows need not be copied out of it; else null.
    virtual const Image* picture() const { return nullptr; }

protected:
    ImageReader(int width, int height, int channels, int depth = 8)
        : width_(width), height_(height), channels_(channels), depth_(depth)
    {
    }

private:
    int width_;
    int height_;
    int channels_;
    int depth_;
};

// A picture held whole, handed out a row at a time, so that a writer that
// streams rows and one that wants the whole picture take the same reader.
class HeldRows final : public ImageReader {
public:
    explicit HeldRows(Image image)
        : ImageReader(image.width, image.height, image.channels, image.depth), image_(std::move(image))
    {
    }
    void read_row(std::uint8_t* out) override { std::memcpy(out, image_.row(next_++), image_.stride()); }
    void finish() override {}
    const Image* picture() const override { return &image_; }

private:
    Image image_;
    int next_ = 0;
};

// The pixels of `rect` of `image`, which holds them all.
Image cropped(const Image& image, const PixelRect& rect);

// The rows of `rect` of a source read a row at a time: the rows above it
// are read and let go, and those below it read at the end, so that a
// damaged file is refused as a whole read refuses it.
class CroppedRows final : public ImageReader {
public:
    CroppedRows(std::unique_ptr<ImageReader> source, const PixelRect& rect);
    void read_row(std::uint8_t* out) override;
    void finish() override;

private:
    std::unique_ptr<ImageReader> source_;
    PixelRect rect_;
    std::vector<std::uint8_t> row_;
    int next_ = 0;  // the source's next row
};

// Where a decoder that does not hold the picture puts its pixels, 8 bits a
// sample.
class PixelSink {
public:
    virtual ~PixelSink() = default;
    // Before any pixel: the picture's size and channels as the whole decode gives them.
    virtual void begin(int width, int height, int channels) = 0;
    // `count` pixels of row y, at x = x0, x0 + dx, ...; every pixel of the
    // picture comes exactly once, though not necessarily in order.
    virtual void pixels(int y, const std::uint8_t* data, int x0, int dx, int count) = 0;
};

}  // namespace tesslib
