// tesslib: compose a grid of identical copies of one image, from a file into a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Marks what the shared library exports; everything else in it is hidden.
#if defined(__GNUC__)
#define TESSLIB_EXPORT __attribute__((visibility("default")))
#else
#define TESSLIB_EXPORT
#endif

namespace tesslib {

// Every failure of the library. what() is a sentence a user can act on: it
// names the file concerned and the cause.
class TESSLIB_EXPORT Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by a call whose Options::cancel was set before it finished.
class TESSLIB_EXPORT Cancelled : public Error {
public:
    using Error::Error;
};

// Settings of a create_image call beyond the grid itself.
struct Options {
    // Told the fraction done, from 0 to 1, never decreasing, ending with 1
    // on success. It may be called from any of the library's threads, one
    // call at a time; it should return quickly.
    std::function<void(double fraction)> progress;

    // Another thread may set it to stop the call: create_image then throws
    // Cancelled soon after, leaving dst as it was and no temporary file.
    const std::atomic<bool>* cancel = nullptr;
};

// Reads the image at `src` and writes to `dst` a grid of `cols` x `rows`
// copies of it, with `gap` pixels of background between neighbouring tiles
// and around the whole grid. The output format follows dst's extension
// (".png", ".jpg"/".jpeg", or another one Qt's writers know).
//
// `bg` is "#rrggbb" or absent. Absent means transparent bands for a ".png"
// destination and white ones otherwise.
//
// Paths are UTF-8. A failed call throws Error and leaves any existing file at
// `dst` exactly as it was.
TESSLIB_EXPORT void create_image(const std::string& src, const std::string& dst, int cols, int rows, int gap,
                  const std::optional<std::string>& bg = std::nullopt);

// As above, with progress reporting and cancellation.
TESSLIB_EXPORT void create_image(const std::string& src, const std::string& dst, int cols, int rows, int gap,
                  const std::optional<std::string>& bg, const Options& options);

// What a source's header says about it.
struct ImageInfo {
    int width = 0;
    int height = 0;
    int channels = 0;  // as decoded: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
};

// Reads no more of `path` than its header. Throws Error as create_image
// would for a missing file, one that is not an image, or one too large.
TESSLIB_EXPORT ImageInfo read_image_info(const std::string& path);

// The grid that create_image would write, worked out with its arithmetic and
// its limits but without reading or writing anything.
struct GridInfo {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string format;  // "PNG", "JPEG", or the upper-cased extension for Qt's writers
    // Empty when create_image would write this grid; otherwise the message
    // of the Error it would throw (a canvas over the pixel limit, a side
    // over JPEG's limit, an alpha channel for JPEG, an unknown extension, a
    // bad colour).
    std::string refusal;

    bool writable() const { return refusal.empty(); }
};

// For a source described by `source`, the grid of create_image(src, dst,
// cols, rows, gap, bg).
TESSLIB_EXPORT GridInfo grid_info(const ImageInfo& source, const std::string& dst, int cols, int rows, int gap,
                   const std::optional<std::string>& bg = std::nullopt);

// A picture shrunk for display: packed 8-bit pixels, rows top to bottom with
// no padding; channels 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA, as decoded.
struct ReducedImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;
    // The input's own size.
    int full_width = 0;
    int full_height = 0;
};

// The image at `path` (UTF-8) shrunk to fit within bound x bound pixels,
// its aspect ratio kept and never enlarged; each pixel is the mean of the
// area it covers. It costs far less memory than the picture: a PNG is
// reduced row by row as it is decoded, a JPEG is decoded at a smaller
// scale. Throws Error for every input create_image refuses to read (missing,
// not an image, damaged, truncated, too large), with the same message, and
// Cancelled soon after `cancel` is set by another thread.
TESSLIB_EXPORT ReducedImage read_reduced(const std::string& path, int bound, const std::atomic<bool>* cancel = nullptr);

}  // namespace tesslib
