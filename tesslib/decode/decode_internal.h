// Shared pieces of the decoders; not part of tesslib's public surface.
#pragma once

#include "decode/image.h"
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

// Allocates an image of that shape; the caller has checked its size.
Image allocate_image(int width, int height, int channels);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// `file` is open and positioned at its start; the caller closes it.
// `progress`, when not null, hears of the rows and may stop the decoding.
Image decode_png(std::FILE* file, const std::string& path, std::uint64_t max_bytes, Progress* progress);

// What decode_png would give, from the chunks before the image data alone.
ImageInfo png_info(std::FILE* file, const std::string& path, std::uint64_t max_bytes);

// Reads the header and, for a progressive file, every scan; the reader owns
// `file` from here on.
std::unique_ptr<ImageReader> open_jpeg(File file, const std::string& path, std::uint64_t max_bytes,
                                       Decoding decoding, Progress* progress = nullptr);

// What open_jpeg would give, from the markers before the coded data alone.
ImageInfo jpeg_info(std::FILE* file, const std::string& path, std::uint64_t max_bytes);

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

}  // namespace tesslib::detail
