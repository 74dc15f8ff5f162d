// The two things a grid takes from a picture's EXIF block: its orientation
// and its resolution. The block is untrusted input: every offset is checked
// against its length, and anything out of place is passed over.
#pragma once

#include "metadata/carried.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesslib {

struct ExifFields {
    int orientation = 1;  // 1 to 8; 1 when absent or out of range
    Density density;      // from XResolution, YResolution and ResolutionUnit
};

// Reads the first image directory of an EXIF block: a TIFF structure
// ("II*\0" or "MM\0*" and what follows), or a JPEG APP1 payload, which puts
// "Exif\0\0" before it. A block that is not one gives the defaults.
ExifFields read_exif(const std::uint8_t* data, std::size_t size);

// An EXIF block (a little-endian TIFF structure, no "Exif\0\0" before it)
// that holds `density` and nothing else: XResolution, YResolution and
// ResolutionUnit in inches, for a format whose only place for it is EXIF.
std::vector<std::uint8_t> exif_resolution(const Density& density);

}  // namespace tesslib
