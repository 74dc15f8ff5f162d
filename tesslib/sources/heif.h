// The HEIF format's ways of reading that its tests and fuzz targets reach
// apart from the table (heif.cpp).
#pragma once

#include <string>

namespace tesslib::detail {

// Whether the file at `path` holds a thumbnail that the reduced read within
// `bound` takes in place of the primary image, whose coded data it then
// leaves unread. Throws Error for a file that is not a readable HEIF file.
bool heif_thumbnail_serves(const std::string& path, int bound);

// On by default. Off, a picture whose decoder reports damage is decoded as
// libheif decodes it by default, made partly of memory no decoder wrote:
// only for the test that shows the determinism check catching that.
void set_heif_strict_decoding(bool strict);

}  // namespace tesslib::detail
