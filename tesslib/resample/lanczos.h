// The Lanczos filter at 16 bits a sample, for the raster sheets that keep a
// 16-bit source's depth; the 8-bit one is the public resample_premultiplied.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesslib {

// resample_premultiplied on premultiplied RGBA of 16-bit samples in the
// machine's order; strides in samples. Throws Error for a side below 1.
void resample_premultiplied16(const std::uint16_t* pixels, int width, int height, std::size_t stride,
                              std::uint16_t* to, int to_width, int to_height, std::size_t to_stride);

// A rectangle of a source in its pixels, fractions allowed: the part a
// resampling spreads over the whole destination, the filter reading the
// source's pixels around it as far as it reaches.
struct SourceBox {
    double x = 0, y = 0, width = 0, height = 0;
};

// The two filters of `box` of the source alone; a box of the whole source
// is exactly the call without one.
void resample_premultiplied_box(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                                const SourceBox& box, std::uint8_t* to, int to_width, int to_height,
                                std::size_t to_stride);
void resample_premultiplied16_box(const std::uint16_t* pixels, int width, int height, std::size_t stride,
                                  const SourceBox& box, std::uint16_t* to, int to_width, int to_height,
                                  std::size_t to_stride);

}  // namespace tesslib
