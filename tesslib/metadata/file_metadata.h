// A source's metadata read from its file apart from its pixels: a walk
// over a JPEG's markers or a PNG's chunks up to the image data, so that
// every way of reading the pixels (whole, by rows, reduced, from the DC
// scans) learns the same orientation, profile and density.
#pragma once

#include "metadata/metadata.h"

#include <string>

namespace tesslib {

// JPEG: JFIF density (else EXIF's), the first APP1 Exif block's orientation,
// the APP2 ICC profile. PNG: iCCP, sRGB, pHYs, eXIf. Other formats: the
// orientation Qt's reader reports. What is damaged or missing is left at
// its default: the decoders judge the file itself.
Metadata read_file_metadata(const std::string& path);

}  // namespace tesslib
