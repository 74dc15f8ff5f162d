// One source format: how it is recognised and how it is read. Every format
// the library reads is one SourceFormat, defined in a file of its own and
// listed once in the table in sources.cpp, whose order decides which
// format claims a file; the window opens by the extensions the entries give
// (input_formats()). Apart from them, create_sheet tells a JPEG by its first
// bytes, to store its own data in a PDF.
#pragma once

#include "base/errors.h"
#include "base/image.h"
#include "sources/sources.h"
#include <tesslib/tesslib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tesslib {

class Progress;

namespace detail {

class AreaReducer;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// How many of a file's first bytes the formats are told apart by (fewer
// when the file is shorter): enough for a signature and the brands of an
// ISO media file's first box.
inline constexpr std::size_t kHeadBytes = 32;

// What a reduced read may spend, beyond the picture it is reducing.
struct Reduction {
    int bound = 1;              // the result's longest side at most
    std::uint64_t max_bytes = kMaxDecodedBytes;  // the decoded limit, as for a whole decode
    Progress* progress = nullptr;                // may stop the work; null for none
    // What a decoder may hold in memory on the way (a progressive JPEG's
    // coefficients) before it reads another, leaner way.
    std::uint64_t coefficient_budget = kCoefficientBudget;
    // A decoder's own reduced copy (libjpeg's scales) is at least this many
    // times the result, where its scales allow, for the area average to
    // finish from.
    int oversample = kOversample;
};

// Each function is given the file open at its start (to keep, where it
// takes a File) and its path for the messages, and refuses what the others of its format refuse, with the same
// message; the decoded size is checked against `max_bytes` before anything
// of that size is allocated.
struct SourceFormat {
    // Whether the file's first bytes, `size` of them (kHeadBytes, or the
    // whole file when shorter, at least 1), are this format's.
    bool (*recognises)(const std::uint8_t* head, std::size_t size);

    // The size and channels the whole decode gives, from as little of the
    // file as the format allows.
    ImageInfo (*info)(std::FILE* file, const std::string& path, std::uint64_t max_bytes);

    // The whole picture. `progress`, when not null, hears of the work and
    // may stop it.
    Image (*decode)(File file, const std::string& path, std::uint64_t max_bytes, Progress* progress);

    // The rows in order as they are decoded, the reader owning `file`; null
    // for a format whose rows do not come in order: it is decoded whole and
    // its rows handed out from the picture.
    std::unique_ptr<ImageReader> (*rows)(File file, const std::string& path, std::uint64_t max_bytes,
                                         Decoding decoding, Progress* progress);

    // The picture handed to `reducer` without being held whole (the reducer
    // is told the full size first when what it is given is smaller); null
    // for a format with no better way: it is decoded whole and then reduced.
    void (*reduce)(File file, const std::string& path, const Reduction& reduction, AreaReducer& reducer);
    // What the file says of its picture apart from the pixels (orientation,
    // profile, density), from as little of it as the format allows. What is
    // damaged or missing is left at its default: the decoders judge the file.
    // A format that learns more only as it decodes puts it in the decoded
    // Image's metadata.
    Metadata (*metadata)(std::FILE* file, const std::string& path);
    // The formats this entry reads and their files' extensions, as
    // input_formats() gives them.
    std::vector<InputFormatInfo> (*formats)();
};

// Rows of a picture whose size the header gave (`info`) and whose decode
// waits for the first row or the picture asked for, so that the grid is
// judged before anything is decoded: then `decode` is called on `file`,
// and must give that very shape, else the file is damaged.
using WholeDecode = Image (*)(std::FILE* file, const std::string& path, std::uint64_t max_bytes,
                              Progress* progress);
std::unique_ptr<ImageReader> decoded_later(const ImageInfo& info, File file, const std::string& path,
                                           std::uint64_t max_bytes, Progress* progress, WholeDecode decode);

// The path as the user gave it, in single quotes, for messages.
std::string quoted(const std::string& path);

// Throws Error unless a width x height picture of `channels` samples of
// `depth` bits per pixel fits in max_bytes. Computed in 64 bits, so any side
// PNG or JPEG can claim is safe to pass.
void check_decoded_size(const std::string& path, std::uint64_t width, std::uint64_t height,
                        int channels, std::uint64_t max_bytes, int depth = 8);

}  // namespace detail
}  // namespace tesslib
