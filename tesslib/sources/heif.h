// The HEIF format's ways of reading that its tests and fuzz targets reach
// apart from the table (heif.cpp).
#pragma once

#include <string>

namespace tesslib::detail {

// Whether the file at `path` holds a thumbnail that the reduced read within
// `bound` takes in place of the primary image, whose coded data it then
// leaves unread. Throws Error for a file that is not a readable HEIF file.
bool heif_thumbnail_serves(const std::string& path, int bound);

}  // namespace tesslib::detail
