// The JPEG format's ways of reading that its tests, its fuzz targets and a
// PDF sheet's JPEG reach apart from the table (jpeg.cpp, jpeg_dc.cpp).
#pragma once

#include "base/image.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tesslib {
class Progress;
}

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
// Whether a reader the parallel way gave had the ordinary decoder take over
// from it, after a scan's decoder failed; `*for_skipped_bytes` (if given)
// whether it failed for bytes of damaged data it skipped.
bool jpeg_took_over(const ImageReader& reader, bool* for_skipped_bytes = nullptr);

// Throws the decoder's Error for a JPEG in memory that it would refuse: its
// scans entropy-decoded as the decoder reads them, with libjpeg's warnings
// taken as damage as the decoder takes them, but no pixel made but a row's.
// `progress` may stop it.
void check_jpeg_scans(const std::uint8_t* data, std::size_t size, const std::string& path, Progress* progress);

}  // namespace tesslib::detail
