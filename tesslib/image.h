// The decoded picture that the composer works on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tesslib {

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
Image decode_image(const std::string& path, std::uint64_t max_bytes = kMaxDecodedBytes);

}  // namespace tesslib
