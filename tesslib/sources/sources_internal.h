// Shared pieces of the decoders; not part of tesslib's public surface.
#pragma once

#include "sources/image.h"
#include <tesslib/tesslib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tesslib::detail {

// The path as the user gave it, in single quotes, for messages.
std::string quoted(const std::string& path);

// The message of every decoder when memory runs out.
std::string no_memory_to_decode(const std::string& path);

// Throws Error unless a width x height picture of `channels` bytes per pixel
// fits in max_bytes. Computed in 64 bits, so any side PNG or JPEG can claim is
// safe to pass.
void check_decoded_size(const std::string& path, std::uint64_t width, std::uint64_t height,
                        int channels, std::uint64_t max_bytes);

// width x height shrunk to fit within bound x bound, its aspect ratio kept
// and each side at least 1; a size that fits already stays as it is.
void fit_within(int width, int height, int bound, int* fit_width, int* fit_height);

// Allocates an image of that shape; the caller has checked its size.
Image allocate_image(int width, int height, int channels);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class Kind { Png, Jpeg, Other };

struct Opened {
    File file;
    Kind kind;
};

// Opens `path` for reading and tells its kind by its first bytes. Throws
// Error for a directory, a special file, one that can't be opened, or an
// empty one.
Opened open_source(const std::string& path);

// `file` is open and positioned at its start; the caller closes it.
// `progress`, when not null, hears of the rows and may stop the decoding.
Image decode_png(std::FILE* file, const std::string& path, std::uint64_t max_bytes, Progress* progress);

// What decode_png would give, from the chunks before the image data alone.
ImageInfo png_info(std::FILE* file, const std::string& path, std::uint64_t max_bytes);

// Where a decoder that does not hold the picture puts its pixels.
class PixelSink {
public:
    virtual ~PixelSink() = default;
    // Before any pixel: the picture's size and channels as decode_image gives them.
    virtual void begin(int width, int height, int channels) = 0;
    // `count` pixels of row y, at x = x0, x0 + dx, ...; every pixel of the
    // picture comes exactly once, though not necessarily in order.
    virtual void pixels(int y, const std::uint8_t* data, int x0, int dx, int count) = 0;
};

// The PNG as decode_png reads it, refusing the same files, but handed to
// `sink` a row at a time (an interlaced one pass by pass) instead of held.
void stream_png(std::FILE* file, const std::string& path, std::uint64_t max_bytes, PixelSink& sink);

// Reads the header and, for a progressive file, every scan; the reader owns
// `file` from here on.
std::unique_ptr<ImageReader> open_jpeg(File file, const std::string& path, std::uint64_t max_bytes,
                                       Decoding decoding, Progress* progress = nullptr);

// What open_jpeg would give, from the markers before the coded data alone.
ImageInfo jpeg_info(std::FILE* file, const std::string& path, std::uint64_t max_bytes);

// A JPEG decoded by libjpeg at the smallest of its n/8 scales whose picture
// still covers width x height, with open_jpeg's checks and messages (the
// full size against max_bytes). For a progressive file whose coefficients
// would take more than `coefficient_budget` bytes, `rows` is null and the
// caller reads it another way. `progress`, when given, may stop the work.
struct ScaledJpeg {
    int full_width = 0;
    int full_height = 0;
    std::unique_ptr<ImageReader> rows;
};
ScaledJpeg open_jpeg_scaled(File file, const std::string& path, std::uint64_t max_bytes, int bound,
                            std::uint64_t coefficient_budget, Progress* progress);

// A progressive JPEG at an eighth of its size (sides rounded up), each pixel
// the mean of an 8 x 8 block, from its DC coefficients alone with one value
// per block in memory; then the rest of the file is walked to its end marker.
// An empty image (no pixels) for a kind of file it does not read; Error for
// damage it meets.
Image read_jpeg_dc(const std::string& path);

// The parallel way alone, for a file whose size is known to be within
// bounds: null where it does not apply or anything fails, where open_jpeg
// goes the ordinary way. Where it declines on purpose, `*declined` (if
// given) names why; it stays untouched when a decoder failed.
std::unique_ptr<ImageReader> open_jpeg_split(const std::string& path, const char** declined = nullptr);

// Every other format, through Qt's image plugins; `file` serves only to check
// that a GIF or BMP is complete.
Image decode_qt(std::FILE* file, const std::string& path, std::uint64_t max_bytes, Progress* progress);

// What decode_qt would give, from what Qt's reader tells without decoding;
// where it cannot tell, from a whole decode.
ImageInfo qt_info(std::FILE* file, const std::string& path, std::uint64_t max_bytes);

// As decode_qt, but a plug-in that can scale as it decodes delivers the
// picture within fit x fit; `full_width` and `full_height` receive the size
// the file announces (or the decoded one).
Image decode_qt_within(std::FILE* file, const std::string& path, std::uint64_t max_bytes, int fit,
                       int* full_width, int* full_height);

}  // namespace tesslib::detail
