// The decoded picture that the composer works on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesslib {

class Progress;

// A decoded image bigger than this is refused before it is allocated. 1 GiB
// holds a 16384 x 16384 RGBA picture, far beyond any camera.
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{1} << 30;

// Packed 8-bit pixels, rows top to bottom, no padding.
// channels: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;

    std::size_t stride() const { return std::size_t(width) * std::size_t(channels); }
    const std::uint8_t* row(int y) const { return pixels.data() + std::size_t(y) * stride(); }
    std::uint8_t* row(int y) { return pixels.data() + std::size_t(y) * stride(); }
    bool has_alpha() const { return channels == 2 || channels == 4; }
};

// Decodes the file at `path` by its content (never by its name).
// PNG and JPEG through libpng and libjpeg-turbo, everything else through Qt's
// QImageReader. No orientation tag is applied. Throws Error naming the file:
// missing, unreadable, not an image, damaged or truncated, or larger than
// `max_bytes` once decoded (checked before anything is allocated).
// `progress`, when given, hears of the rows decoded and may stop the work.
Image decode_image(const std::string& path, std::uint64_t max_bytes = kMaxDecodedBytes,
                   Progress* progress = nullptr);

// A source read a row at a time, top to bottom, so that a caller that wants
// each row once need not hold the picture. Rows come out exactly as
// decode_image gives them, and fail with the same messages.
class ImageReader {
public:
    virtual ~ImageReader() = default;

    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }

    // The next row, width() * channels() bytes, into `out`. Throws Error.
    virtual void read_row(std::uint8_t* out) = 0;
    // After the last row: whatever the file holds after it must be sound too.
    virtual void finish() = 0;

    // The whole picture, where the reader has decoded it already, so that
    // rows need not be copied out of it; else null.
    virtual const Image* picture() const { return nullptr; }

protected:
    ImageReader(int width, int height, int channels) : width_(width), height_(height), channels_(channels) {}

private:
    int width_;
    int height_;
    int channels_;
};

// What a reader may spend on speed. Parallel: a progressive JPEG is decoded
// on two cores, which takes up to two thirds of the picture's size in
// memory beyond the decoder's own until its rows begin; a caller that holds
// the whole picture spends more anyway. LeastMemory: one core.
enum class Decoding { LeastMemory, Parallel };

// Opens `path` as decode_image would, and reads as much as the size and
// channels need. A JPEG is decoded as it is read; other formats are decoded
// whole here, since their rows cannot always come in order.
std::unique_ptr<ImageReader> open_image(const std::string& path, Decoding decoding,
                                        std::uint64_t max_bytes = kMaxDecodedBytes, Progress* progress = nullptr);

}  // namespace tesslib
