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

}  // namespace tesslib
