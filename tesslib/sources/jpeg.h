// The JPEG format's ways of reading that its tests and fuzz targets reach
// apart from the table (jpeg.cpp, jpeg_dc.cpp).
#pragma once

#include "base/image.h"

#include <cstdio>
#include <memory>
#include <string>

namespace tesslib::detail {

// A progressive JPEG at an eighth of its size (sides rounded up), each pixel
// the mean of an 8 x 8 block, from its DC coefficients alone with one value
// per block in memory; then the rest of the file is walked to its end marker.
// An empty image (no pixels) for a kind of file it does not read and for
// damage it meets: libjpeg then reads the file and judges it. `file` is
// read from its start, and left anywhere.
Image read_jpeg_dc(std::FILE* file);
// The same, opening `path` itself.
Image read_jpeg_dc(const std::string& path);

// The parallel way alone, for a file whose size is known to be within
// bounds: null where it does not apply or anything fails, where the JPEG
// rows go the ordinary way. Where it declines on purpose, `*declined` (if
// given) names why; it stays untouched when a decoder failed.
std::unique_ptr<ImageReader> open_jpeg_split(const std::string& path, const char** declined = nullptr);

}  // namespace tesslib::detail
