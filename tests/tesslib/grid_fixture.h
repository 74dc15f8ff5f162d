// For the tests of a writer on its own: a picture made here, handed out as a
// decoder would, and the grid of it built naively, sample by sample.
#pragma once

#include "base/image.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tessio::test {

// A picture of `channels` samples of `depth` bits: noise (which nothing
// compresses), or smooth ramps. 16-bit samples big-endian, as Image has them.
inline tesslib::Image make_picture(int width, int height, int channels, int depth, bool noise, std::uint32_t seed = 7)
{
    tesslib::Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.depth = depth;
    image.pixels.resize(image.stride() * std::size_t(height));
    std::uint8_t* p = image.pixels.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const std::uint32_t v16 = noise ? seed >> 16 : std::uint32_t((x * 977 + y * 331 + c * 9000) & 0xffff);
                if (depth == 16) {
                    *p++ = std::uint8_t(v16 >> 8);
                    *p++ = std::uint8_t(v16);
                } else {
                    *p++ = std::uint8_t(v16 >> 8);
                }
            }
    return image;
}

// A picture handed out a row at a time; lent whole as a decoder that holds
// it does, or copied out row by row as one that does not.
class HeldRows final : public tesslib::ImageReader {
public:
    HeldRows(const tesslib::Image& image, bool lend)
        : ImageReader(image.width, image.height, image.channels, image.depth), image_(image), lend_(lend)
    {
    }
    void read_row(std::uint8_t* out) override { std::memcpy(out, image_.row(next_++), image_.stride()); }
    void finish() override {}
    const tesslib::Image* picture() const override { return lend_ ? &image_ : nullptr; }

private:
    const tesslib::Image& image_;
    bool lend_;
    int next_ = 0;
};

// A grid as numbers, one per sample, in the canvas's channels.
struct Samples {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int channels = 0;
    std::vector<std::uint16_t> values;

    std::uint16_t at(std::int64_t x, std::int64_t y, int c) const
    {
        return values[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels) + std::size_t(c)];
    }
};

// The grid of `tile`, its bands `fill` (one value a sample, at the depth
// asked for), built pixel by pixel. `depth` 8 of a 16-bit tile rounds each
// sample v to v / 257.
inline Samples naive_grid(const tesslib::Image& tile, int cols, int rows, int gap, const std::vector<std::uint16_t>& fill,
                          int depth)
{
    Samples out;
    out.width = std::int64_t(cols) * tile.width + std::int64_t(cols + 1) * gap;
    out.height = std::int64_t(rows) * tile.height + std::int64_t(rows + 1) * gap;
    out.channels = tile.channels;
    out.values.resize(std::size_t(out.width * out.height) * std::size_t(out.channels));
    std::size_t i = 0;
    for (std::int64_t y = 0; y < out.height; ++y)
        for (std::int64_t x = 0; x < out.width; ++x) {
            const std::int64_t tx = (x - gap) % (tile.width + gap);
            const std::int64_t ty = (y - gap) % (tile.height + gap);
            const bool band = x < gap || y < gap || tx >= tile.width || ty >= tile.height;
            for (int c = 0; c < out.channels; ++c) {
                if (band) {
                    out.values[i++] = fill[std::size_t(c)];
                    continue;
                }
                const std::uint8_t* s = tile.row(int(ty)) + std::size_t(tx) * std::size_t(tile.bytes_per_pixel());
                std::uint32_t v = tile.depth == 16 ? std::uint32_t(s[2 * c] << 8 | s[2 * c + 1]) : s[c];
                if (tile.depth == 16 && depth == 8) v = (v * 2 + 257) / 514;
                out.values[i++] = std::uint16_t(v);
            }
        }
    return out;
}

}  // namespace tessio::test
