// A source's metadata read from its file apart from its pixels, so that
// every way of reading the pixels (whole, by rows, reduced, from the DC
// scans) learns the same orientation, profile and density. Each source
// format reads its own (source_format.h); these are the walks of the formats
// whose headers hold it in markers or chunks.
#pragma once

#include "metadata/carried.h"

#include <cstddef>
#include <cstdio>

namespace tesslib {

// A profile beyond this is no real one; 255 JPEG segments hold about as much.
inline constexpr std::size_t kMaxProfile = std::size_t{16} << 20;

// The walks start from the file's beginning, wherever it stands, and stop at
// the image data. What is damaged or missing is left at its default: the
// decoders judge the file itself.

// JFIF density (else EXIF's), the first APP1 Exif block's orientation, the
// APP2 ICC profile.
Metadata read_jpeg_metadata(std::FILE* file);

// iCCP, sRGB, pHYs, eXIf.
Metadata read_png_metadata(std::FILE* file);

}  // namespace tesslib
