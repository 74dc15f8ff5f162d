// Reading a source file of any format the library knows: the rest of the
// library's way in. Each format is a SourceFormat (source_format.h).
#pragma once

#include "base/image.h"
#include <tesslib/tesslib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesslib {

class Progress;

// Decodes the file at `path` by its content (never by its name).
// PNG and JPEG through libpng and libjpeg-turbo, WebP through libwebp, HEIC,
// AVIF and the rest of the HEIF family through libheif, everything else
// through Qt's QImageReader. No orientation tag is applied. Throws Error naming the file:
// missing, unreadable, not an image, damaged or truncated, or larger than
// `max_bytes` once decoded (checked before anything is allocated).
// `progress`, when given, hears of the rows decoded and may stop the work.
Image decode_image(const std::string& path, std::uint64_t max_bytes = kMaxDecodedBytes,
                   Progress* progress = nullptr);

// What a reader may spend on speed. Parallel: a progressive JPEG's scans
// are decoded at once on every core, into the one set of coefficients the
// ordinary decoder holds too, its file held whole meanwhile, its rows made
// as the scans come past them. LeastMemory: libjpeg alone, on one core.
enum class Decoding { LeastMemory, Parallel };

// Opens `path` as decode_image would, and reads as much as the size and
// channels need. A JPEG is decoded as it is read; other formats are decoded
// whole here (WebP and HEIF once the first row is asked for, so that the
// grid is judged first), since their rows cannot always come in order.
std::unique_ptr<ImageReader> open_image(const std::string& path, Decoding decoding,
                                        std::uint64_t max_bytes = kMaxDecodedBytes, Progress* progress = nullptr);

// A source opened once: its rows as open_image gives them, and what the
// file says of its picture as read_file_metadata would, read from the same
// open file before the rows.
struct OpenedImage {
    std::unique_ptr<ImageReader> reader;
    Metadata metadata;
};
OpenedImage open_image_once(const std::string& path, Decoding decoding, std::uint64_t max_bytes = kMaxDecodedBytes,
                            Progress* progress = nullptr);

// A source opened once, for a caller that learns its header and metadata
// before it chooses how to read its pixels (a print sheet): every read
// below comes from the one open file, so that a file replaced meanwhile
// changes nothing. The pixels are read last, once: decode or reduced.
class OpenedSource {
public:
    // Opens `path`; throws Error as decode_image does for a file that
    // cannot be opened or is not an image.
    explicit OpenedSource(const std::string& path);
    ~OpenedSource();
    OpenedSource(const OpenedSource&) = delete;
    OpenedSource& operator=(const OpenedSource&) = delete;

    const std::string& path() const;
    // As read_image_info and read_file_metadata.
    ImageInfo info();
    Metadata metadata();
    // The file's first `most` bytes, or all of them when it is shorter.
    std::vector<std::uint8_t> bytes(std::size_t most = SIZE_MAX);
    // As decode_image.
    Image decode(std::uint64_t max_bytes = kMaxDecodedBytes, Progress* progress = nullptr);
    // As read_reduced with `oversample`, turned upright by `metadata`'s
    // orientation (the file's, as metadata() gives it).
    ReducedImage reduced(int bound, const std::atomic<bool>* cancel, int oversample, const Metadata& metadata);

private:
    struct Open;
    std::unique_ptr<Open> open_;
    std::string path_;
};

// What the file at `path` says of its picture apart from the pixels, read
// by its format (its orientation, profile and density); the defaults for a
// file no format reads or that cannot be opened.
Metadata read_file_metadata(const std::string& path);

namespace detail {

class AreaReducer;

// Reads `path` through `reducer`: PNG row by row, JPEG by libjpeg's scaling
// or from its DC coefficients, WebP by libwebp's, HEIF from its thumbnail
// where one is big enough, other formats whole or scaled by their Qt
// plug-in. Refuses what decode_image refuses, with its messages.
// A progressive JPEG whose coefficients libjpeg would hold in more than
// `coefficient_budget` bytes is read from its DC scans.
inline constexpr std::uint64_t kCoefficientBudget = std::uint64_t{40} << 20;
// A decoder that scales (libjpeg) makes a copy this many times the result
// where it can, so that its rough transform is only roughing out.
inline constexpr int kOversample = 4;
void read_through(const std::string& path, AreaReducer& reducer, int bound, std::uint64_t max_bytes,
                  Progress* progress, std::uint64_t coefficient_budget = kCoefficientBudget,
                  int oversample = kOversample);

}  // namespace detail

// read_reduced, with the decoder's own reduced copy only `oversample`
// times the result: for a result that is itself resampled further.
ReducedImage read_reduced(const std::string& path, int bound, const std::atomic<bool>* cancel, int oversample);

namespace detail {

}  // namespace detail
}  // namespace tesslib
