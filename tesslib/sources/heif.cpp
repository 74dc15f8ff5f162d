// The HEIF family (HEIC, AVIF, ...) through libheif: the primary image with
// its rotation, mirror and crop applied as libheif applies them by default,
// alpha kept. libheif reads the file through a reader on our FILE, so that
// the header is read without the coded data, and its own security limits
// stay on. Pictures decode strictly, HEVC through our libde265 decoder
// (hevc_decoder.cpp): a picture that its decoder reports damaged is refused,
// where libheif would hand it over made partly of memory no decoder wrote.
#include "sources/heif.h"

#include "job/cores.h"
#include "job/progress.h"
#include "reduce/area_reducer.h"
#include "sources/hevc_decoder.h"
#include "sources/source_format.h"
#include <tesslib/tesslib.h>

#include <libheif/heif.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tesslib::detail {
namespace {

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Decoded = std::unique_ptr<heif_image, ImageRelease>;
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using DecodingOptions = std::unique_ptr<heif_decoding_options, OptionsFree>;

std::atomic<bool> strict_decoding{true};

// libheif's reader on an open file of known length.
struct FileInput {
    std::FILE* file = nullptr;
    std::int64_t size = 0;
};

std::int64_t input_position(void* input) { return std::ftell(static_cast<FileInput*>(input)->file); }

int input_read(void* data, std::size_t size, void* input)
{
    return std::fread(data, 1, size, static_cast<FileInput*>(input)->file) == size ? 0 : -1;
}

int input_seek(std::int64_t position, void* input)
{
    return std::fseek(static_cast<FileInput*>(input)->file, long(position), SEEK_SET);
}

heif_reader_grow_status input_wait(std::int64_t target, void* input)
{
    return target <= static_cast<FileInput*>(input)->size ? heif_reader_grow_status_size_reached
                                                          : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader kReader = {1, input_position, input_read, input_seek, input_wait};

// Whether a top-level box runs past the end of the file. libheif names
// what it then misses ("no 'meta' box"), where the user wants to hear that
// the file was cut.
bool cut_short(const FileInput& input)
{
    std::int64_t at = 0;
    while (at < input.size) {
        unsigned char header[16] = {};
        if (std::fseek(input.file, long(at), SEEK_SET) != 0)
            return false;
        const std::size_t n = std::fread(header, 1, sizeof header, input.file);
        if (n < 8)
            return true;
        std::uint64_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = size << 8 | header[i];
        std::int64_t header_size = 8;
        if (size == 1) {  // a 64-bit size follows the type
            if (n < 16)
                return true;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | header[i];
            header_size = 16;
        } else if (size == 0) {  // to the end of the file
            return false;
        }
        if (size < std::uint64_t(header_size) || size > std::uint64_t(input.size - at))
            return size >= std::uint64_t(header_size);
        at += std::int64_t(size);
    }
    return false;
}

// libheif's verdict as the user reads it, naming the file.
[[noreturn]] void refuse(const std::string& path, const heif_error& error, const FileInput& input)
{
    const std::string detail = error.message ? error.message : "unknown error";
    if (error.subcode == heif_suberror_End_of_data || cut_short(input))
        throw errors::truncated(path);
    if (error.subcode == heif_suberror_Security_limit_exceeded)
        throw errors::too_large_for_libheif(path, detail);
    switch (error.code) {
    case heif_error_Memory_allocation_error:
        throw errors::no_memory_to_decode(path);
    case heif_error_Unsupported_filetype:
        throw errors::not_an_image(path);
    case heif_error_Unsupported_feature:
        throw errors::unsupported(path, "HEIF", detail);
    default:
        throw errors::damaged(path, detail);
    }
}

void check(const std::string& path, const heif_error& error, const FileInput& input)
{
    if (error.code != heif_error_Ok)
        refuse(path, error, input);
}

// An open HEIF file: libheif's context, its primary image, and that image's
// shape as decode_heif gives it.
struct HeifFile {
    FileInput input;
    Context context;
    Handle primary;
    int width = 0;
    int height = 0;
    int channels = 0;
    int depth = 8;
};

int channels_of(const heif_image_handle* handle) { return heif_image_handle_has_alpha_channel(handle) ? 4 : 3; }

// Samples deeper than 8 bits (10 or 12 in practice) are held at 16.
int depth_of(const heif_image_handle* handle) { return heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 16 : 8; }

// Reads the boxes (libheif seeks past the coded data) and checks the
// primary image's size, as the transformations leave it, against max_bytes.
// The reader points into `heif`, which therefore stays where it was made.
void open_heif(std::FILE* file, const std::string& path, std::uint64_t max_bytes, HeifFile& heif)
{
    heif.input.file = file;
    if (std::fseek(file, 0, SEEK_END) != 0 || (heif.input.size = std::ftell(file)) < 0)
        throw errors::read_failed(path, errno);
    std::rewind(file);
    heif.context.reset(heif_context_alloc());
    if (!heif.context)
        throw errors::no_memory_to_decode(path);
    check(path, use_checked_hevc_decoder(heif.context.get()), heif.input);
    // A grid image's tiles are decoded on up to four threads of libheif's,
    // whatever the CPUs; on one, on this thread.
    const std::size_t cores = usable_cores();
    heif_context_set_max_decoding_threads(heif.context.get(), cores > 1 ? int(std::min<std::size_t>(cores, 4)) : 0);
    check(path, heif_context_read_from_reader(heif.context.get(), &kReader, &heif.input, nullptr), heif.input);
    heif_image_handle* primary = nullptr;
    check(path, heif_context_get_primary_image_handle(heif.context.get(), &primary), heif.input);
    heif.primary.reset(primary);
    heif.width = heif_image_handle_get_width(primary);
    heif.height = heif_image_handle_get_height(primary);
    heif.channels = channels_of(primary);
    heif.depth = depth_of(primary);
    check_decoded_size(path, std::uint64_t(std::max(heif.width, 0)), std::uint64_t(std::max(heif.height, 0)),
                       heif.channels, max_bytes, heif.depth);
}

// A row of libheif's samples of `bits` bits (little-endian, two bytes each)
// scaled to `depth` bits, rounded to the nearest level: 16 bits big-endian
// as Image holds them, or 8 for the reduced read.
void deep_row(const std::uint8_t* from, int samples, int bits, int depth, std::uint8_t* to)
{
    const std::uint32_t top = (1u << bits) - 1;
    const std::uint32_t levels = depth == 16 ? 65535 : 255;
    for (int i = 0; i < samples; ++i) {
        const std::uint32_t v = std::uint32_t(from[2 * i]) | std::uint32_t(from[2 * i + 1]) << 8;
        const std::uint32_t clamped = v > top ? top : v;
        const std::uint32_t scaled = (clamped * levels + top / 2) / top;
        if (depth == 16) {
            to[2 * i] = std::uint8_t(scaled >> 8);
            to[2 * i + 1] = std::uint8_t(scaled);
        } else {
            to[i] = std::uint8_t(scaled);
        }
    }
}

// Decodes `handle` with libheif's default transformations into packed RGB
// or RGBA: 8 bits a sample, or 16 where the picture has more than 8 and
// `depth` allows 16.
Image decode_handle(const heif_image_handle* handle, const FileInput& input, const std::string& path,
                    std::uint64_t max_bytes, int depth)
{
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    const int channels = channels_of(handle);
    const bool deep = depth_of(handle) == 16;
    const int kept = deep ? depth : 8;
    // The size the whole decode keeps, however this one keeps it.
    check_decoded_size(path, std::uint64_t(std::max(width, 0)), std::uint64_t(std::max(height, 0)), channels,
                       max_bytes, depth_of(handle));
    const heif_chroma chroma = deep ? (channels == 4 ? heif_chroma_interleaved_RRGGBBAA_LE
                                                     : heif_chroma_interleaved_RRGGBB_LE)
                                    : (channels == 4 ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const DecodingOptions options(heif_decoding_options_alloc());
    if (!options)
        throw errors::no_memory_to_decode(path);
    // libheif decodes leniently: its own AV1 plug-ins, told to be strict,
    // refuse a colour description they do not know (NCLX values) by losing
    // the picture they made, a leak per damaged AVIF; leniently they hang
    // the fault on the picture, which is refused below all the same. Our
    // HEVC decoder keeps its own strictness.
    const bool strict = strict_decoding.load();
    options->strict_decoding = 0;
    heif_image* raw = nullptr;
    check(path, heif_decode_image(handle, &raw, heif_colorspace_RGB, chroma, options.get()), input);
    Decoded decoded(raw);
    // A decoder that went on past damage says so here. libheif 1.15 writes
    // every warning from the one asked for on, whatever room it is given,
    // and each message lives only until the next is made: the last alone.
    const int warnings = heif_image_get_decoding_warnings(raw, 0, nullptr, 0);
    if (strict && warnings > 0) {
        heif_error warning{};
        heif_image_get_decoding_warnings(raw, warnings - 1, &warning, 1);
        throw errors::damaged(path, (warning.message ? warning.message : "its decoder reports it"));
    }

    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    if (!plane || heif_image_get_primary_width(raw) != width || heif_image_get_primary_height(raw) != height)
        throw errors::damaged(path, "its decoded picture is not the size its header gives");
    const int samples = width * channels;
    if (!deep && stride == samples) {
        // Packed as Image packs it: libheif's picture becomes the image's
        // pixels, held until they go, instead of a copy beside it.
        Image image;
        image.width = width;
        image.height = height;
        image.channels = channels;
        std::shared_ptr<void> owner(decoded.release(),
                                    [](void* p) { heif_image_release(static_cast<heif_image*>(p)); });
        image.pixels = Pixels(plane, std::size_t(samples) * std::size_t(height), std::move(owner));
        return image;
    }
    Image image = allocate_image(width, height, channels, kept);
    if (deep) {
        const int bits = heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved);
        if (bits <= 8 || bits > 16)
            throw errors::damaged(path, "its samples have " + std::to_string(bits) + " bits");
        for (int y = 0; y < height; ++y)
            deep_row(plane + std::size_t(y) * std::size_t(stride), samples, bits, kept, image.row(y));
    } else {
        for (int y = 0; y < height; ++y)
            std::memcpy(image.row(y), plane + std::size_t(y) * std::size_t(stride), std::size_t(samples));
    }
    return image;
}

// The primary image's ICC profile ('prof' or 'rICC'), carried into the grid
// as any source's is; empty when the file has none or only a coded colour
// description ('nclx'), which is not turned into a profile.
std::vector<std::uint8_t> icc_of(const heif_image_handle* handle)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    std::vector<std::uint8_t> icc(heif_image_handle_get_raw_color_profile_size(handle));
    if (icc.empty() || heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
        return {};
    return icc;
}

// A thumbnail of `heif`'s primary image that can stand for it within
// `bound`: as large as the fitted picture on both sides, with the same
// alpha and the same shape. Null when there is none.
Handle thumbnail_for(const HeifFile& heif, int bound)
{
    int fit_width = 0;
    int fit_height = 0;
    fit_within(heif.width, heif.height, bound, &fit_width, &fit_height);
    const int count = heif_image_handle_get_number_of_thumbnails(heif.primary.get());
    if (count <= 0)
        return nullptr;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(heif.primary.get(), ids.data(), count);
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_thumbnail(heif.primary.get(), ids[std::size_t(i)], &raw).code != heif_error_Ok)
            continue;
        Handle thumb(raw);
        const std::int64_t w = heif_image_handle_get_width(raw);
        const std::int64_t h = heif_image_handle_get_height(raw);
        // Within rounding of the primary's aspect: a thumbnail left upright
        // while the primary is turned does not stand for it.
        const bool same_shape = std::llabs(w * heif.height - h * heif.width) < heif.width + heif.height;
        if (w >= fit_width && h >= fit_height && same_shape && channels_of(raw) == heif.channels)
            return thumb;
    }
    return nullptr;
}

// An ISO base media file (an 'ftyp' box first) whose major or compatible
// brands name a HEIF still image or sequence; an MP4 video has the same box
// with other brands.
bool recognises_heif(const std::uint8_t* head, std::size_t size)
{
    if (size < 16 || std::memcmp(head + 4, "ftyp", 4) != 0)
        return false;
    const std::size_t box =
        std::size_t(head[0]) << 24 | std::size_t(head[1]) << 16 | std::size_t(head[2]) << 8 | head[3];
    static const char* const kBrands[] = {"heic", "heix", "hevc", "mif1", "msf1", "avif", "avis"};
    auto known = [&](std::size_t at) {
        for (const char* brand : kBrands)
            if (std::memcmp(head + at, brand, 4) == 0)
                return true;
        return false;
    };
    if (known(8))
        return true;
    // After the major brand and its version, the compatible ones to the box's end.
    for (std::size_t at = 16; at + 4 <= std::min(box, size); at += 4)
        if (known(at))
            return true;
    return false;
}

ImageInfo heif_info(std::FILE* file, const std::string& path, std::uint64_t max_bytes)
{
    HeifFile heif;
    open_heif(file, path, max_bytes, heif);
    return {heif.width, heif.height, heif.channels, heif.depth};
}

Image decode_heif(std::FILE* file, const std::string& path, std::uint64_t max_bytes, Progress* progress)
{
    HeifFile heif;
    open_heif(file, path, max_bytes, heif);
    // libheif decodes in one call, which nothing can stop part way.
    if (progress)
        progress->check();
    Image image = decode_handle(heif.primary.get(), heif.input, path, max_bytes, 16);
    image.metadata.icc = icc_of(heif.primary.get());
    if (progress)
        progress->part_done(1.0);
    return image;
}

// libheif turns the picture itself (irot, imir): there is no orientation
// to apply; the profile is the primary image's.
Metadata heif_metadata(std::FILE* file, const std::string& path)
{
    Metadata m;
    try {
        HeifFile heif;
        open_heif(file, path, std::numeric_limits<std::uint64_t>::max(), heif);
        m.icc = icc_of(heif.primary.get());
    } catch (const Error&) {
        // The decoders say what is wrong with the file.
    }
    return m;
}

Image decode_heif_file(File file, const std::string& path, std::uint64_t max_bytes, Progress* progress)
{
    return decode_heif(file.get(), path, max_bytes, progress);
}

// The size from the boxes; the picture decoded once the grid is judged.
std::unique_ptr<ImageReader> heif_rows(File file, const std::string& path, std::uint64_t max_bytes, Decoding,
                                       Progress* progress)
{
    const ImageInfo info = heif_info(file.get(), path, max_bytes);
    return decoded_later(info, std::move(file), path, max_bytes, progress, decode_heif);
}

void reduce_heif(File file, const std::string& path, const Reduction& reduction, AreaReducer& reducer)
{
    HeifFile heif;
    open_heif(file.get(), path, reduction.max_bytes, heif);
    const Handle thumb = thumbnail_for(heif, reduction.bound);
    if (reduction.progress)
        reduction.progress->check();
    reducer.set_full_size(heif.width, heif.height);
    if (thumb) {
        // A thumbnail that cannot be decoded, or decodes damaged, says
        // nothing of the picture, which the composer reads: the picture then
        // stands for itself, and is refused if it is damaged too.
        Image image;
        try {
            image = decode_handle(thumb.get(), heif.input, path, reduction.max_bytes, 8);
        } catch (const Error&) {
        }
        if (!image.pixels.empty()) {
            reducer.feed(image);
            return;
        }
    }
    reducer.feed(decode_handle(heif.primary.get(), heif.input, path, reduction.max_bytes, 8));
}

}  // namespace

// The brands recognises_heif knows, by the names their files go by.
std::vector<InputFormatInfo> heif_formats()
{
    return {{.name = "HEIC", .extensions = {".heic"}},
            {.name = "HEIF", .extensions = {".heif", ".hif"}},
            {.name = "AVIF", .extensions = {".avif"}}};
}

extern const SourceFormat heif_source = {recognises_heif, heif_info,   decode_heif_file,
                                         heif_rows,       reduce_heif, heif_metadata, heif_formats};

void set_heif_strict_decoding(bool strict)
{
    strict_decoding = strict;
    set_strict_hevc_decoding(strict);
}

bool heif_thumbnail_serves(const std::string& path, int bound)
{
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw errors::open_failed(path, errno);
    HeifFile heif;
    open_heif(file.get(), path, kMaxDecodedBytes, heif);
    return thumbnail_for(heif, bound) != nullptr;
}

}  // namespace tesslib::detail
