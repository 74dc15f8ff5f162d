// libheif's decoder plugin interface around libde265, as libheif 1.15's own
// is, but for what it keeps of libde265's warnings. A slice that libde265
// cannot decode to its end leaves its coding blocks unwritten, or filtered
// with parameters it never read, and libde265 says so only as a warning,
// which libheif's plugin never asks for: such a picture came out made partly
// of whatever the heap held. A slice that ends early on its own terms (its
// end flag read from damaged data) gives no warning at all, and the blocks
// after it, up to the next slice or the picture's end, stay unwritten too:
// every picture libde265 makes is therefore filled, before it decodes into
// it, with a pattern that a picture left partly unwritten still shows, and
// such a picture is refused.
#include "sources/hevc_decoder.h"

#include <libde265/de265.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace tesslib::detail {
namespace {

constexpr heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, "Success"};

std::atomic<bool> strict_hevc{true};

struct Decoder {
    de265_decoder_context* context = nullptr;
    bool strict = strict_hevc;
};

// What a picture's planes are filled with before libde265 decodes into them:
// 8 rows of 16 bytes of no picture's making, repeated across and down. HEVC
// decodes whole coding tree blocks (16 x 16 samples at least) or none, and a
// block it never decoded keeps the pattern, but for the few samples that the
// deblocking of a decoded neighbour's edge changes (3 from the edge at most):
// the first 8 x 8 samples of a block never decoded are left as filled.
constexpr int kBlock = 8;
constexpr std::size_t kPatternBytes = 16;
constexpr std::array<std::array<std::uint8_t, kPatternBytes>, kBlock> kPattern = [] {
    std::array<std::array<std::uint8_t, kPatternBytes>, kBlock> pattern{};
    std::uint64_t state = 0x243f6a8885a308d3u;
    for (auto& row : pattern)
        for (auto& byte : row) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            byte = std::uint8_t(state >> 56);
        }
    return pattern;
}();

// One plane of a picture, as we allocated it for libde265: the whole coded
// plane, conformance window included, from its first row.
struct Plane {
    std::uint8_t* memory = nullptr;
    std::size_t row_bytes = 0;
    int width = 0;
    int height = 0;
    int bytes = 1;  // a sample's
    bool filled = false;
};

// libde265 reads a few bytes past a plane's end with SIMD loads.
constexpr std::size_t kPadding = 64;

void free_plane(Plane* plane)
{
    if (plane)
        std::free(plane->memory);
    delete plane;
}

Plane* new_plane(int width, int height, int bits, int alignment, bool fill)
{
    if (width <= 0 || height <= 0 || bits <= 0 || bits > 16)
        return nullptr;
    auto* plane = new (std::nothrow) Plane;
    if (!plane)
        return nullptr;
    plane->width = width;
    plane->height = height;
    plane->bytes = bits > 8 ? 2 : 1;
    plane->filled = fill;
    // Rows a whole number of the pattern's and of libde265's alignment.
    const std::size_t align = std::size_t(std::max({alignment, 1, int(kPatternBytes)}));
    const std::size_t stride = (std::size_t(width) + align - 1) / align * align;
    plane->row_bytes = stride * std::size_t(plane->bytes);
    const std::size_t size = plane->row_bytes * std::size_t(height) + kPadding;
    plane->memory = static_cast<std::uint8_t*>(std::aligned_alloc(64, (size + 63) / 64 * 64));
    if (!plane->memory) {
        delete plane;
        return nullptr;
    }
    if (fill) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = plane->memory + std::size_t(y) * plane->row_bytes;
            for (std::size_t x = 0; x < plane->row_bytes; x += kPatternBytes)
                std::memcpy(row + x, kPattern[std::size_t(y % kBlock)].data(), kPatternBytes);
        }
        std::memset(plane->memory + plane->row_bytes * std::size_t(height), 0, kPadding);
    }
    return plane;
}

// libde265's request for a picture's memory, whichever decoder asks (the
// user data is not ours to read). Decoding leniently, the memory is left as
// the heap gives it, as libde265's own allocation leaves it.
int get_buffer(de265_decoder_context*, de265_image_spec* spec, de265_image* picture, void*)
{
    const bool fill = strict_hevc;
    const de265_chroma chroma = de265_get_chroma_format(picture);
    const int planes = chroma == de265_chroma_mono ? 1 : 3;
    Plane* made[3] = {};
    for (int c = 0; c < planes; ++c) {
        int width = spec->width;
        int height = spec->height;
        if (c > 0 && chroma != de265_chroma_444)
            width = (width + 1) / 2;
        if (c > 0 && chroma == de265_chroma_420)
            height = (height + 1) / 2;
        made[c] = new_plane(width, height, de265_get_bits_per_pixel(picture, c), spec->alignment, fill);
        if (!made[c]) {
            for (Plane* plane : made)
                free_plane(plane);
            return 0;
        }
    }
    for (int c = 0; c < 3; ++c) {
        // In bytes here: libde265 turns it into samples.
        const int stride = made[c] ? int(made[c]->row_bytes) : 0;
        de265_set_image_plane(picture, c, made[c] ? made[c]->memory : nullptr, stride, made[c]);
    }
    return 1;
}

void release_buffer(de265_decoder_context*, de265_image* picture, void*)
{
    for (int c = 0; c < 3; ++c)
        free_plane(static_cast<Plane*>(de265_get_image_plane_user_data(picture, c)));
}

de265_image_allocation kAllocation = {get_buffer, release_buffer};

// libde265 1.0.11 decodes a picture whose slices have SAO into memory of its
// default allocation, and only the filtered copy it makes of it, which it
// hands out, into the decoder's own: the blocks it never decoded come into
// that copy from memory no one filled. Its default allocation is a variable
// of the library's, which de265_get_default_image_allocation_functions
// points to and every such picture copies when it is made: ours takes its
// place, once, before any decoder of ours starts.
void take_default_allocation()
{
    static std::once_flag once;
    std::call_once(once, [] {
        *const_cast<de265_image_allocation*>(de265_get_default_image_allocation_functions()) = kAllocation;
    });
}

// Whether some block of `plane` still holds the pattern, row for row: no
// decoder wrote it. A decoded block that matches its 8 x 8 pseudo-random
// samples exactly would have to be made to.
bool left_unwritten(const Plane& plane)
{
    const std::size_t span = std::size_t(kBlock * plane.bytes);
    for (int by = 0; by + kBlock <= plane.height; by += kBlock)
        for (int bx = 0; bx + kBlock <= plane.width; bx += kBlock) {
            const std::size_t at = std::size_t(bx) * std::size_t(plane.bytes);
            int y = 0;
            while (y < kBlock
                   && std::memcmp(plane.memory + std::size_t(by + y) * plane.row_bytes + at,
                                  kPattern[std::size_t(y)].data() + at % kPatternBytes, span) == 0)
                ++y;
            if (y == kBlock)
                return true;
        }
    return false;
}

// Warnings that say nothing of the picture: how libde265 shares its work
// out, and a message (SEI) it skipped. Every other one is damage.
bool harmless(de265_error warning)
{
    return warning == DE265_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING
           || warning == DE265_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM
           || warning == DE265_WARNING_SPS_MISSING_CANNOT_DECODE_SEI;
}

heif_error damage(const char* message) { return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message}; }

const char* plugin_name() { return "libde265 HEVC decoder, damage reported"; }

int supports(heif_compression_format format)
{
    // Above libheif's own (100), which it would otherwise choose.
    return format == heif_compression_HEVC ? 1000 : 0;
}

heif_error new_decoder(void** out)
{
    take_default_allocation();
    Decoder* decoder = new (std::nothrow) Decoder;
    if (decoder)
        decoder->context = de265_new_decoder();
    if (decoder && decoder->context)
        de265_set_image_allocation_functions(decoder->context, &kAllocation, nullptr);
    // One worker thread, as libheif's own decoder has: libde265 decodes
    // through it and reports damage from it.
    if (decoder && decoder->context && de265_start_worker_threads(decoder->context, 1) != DE265_OK) {
        de265_free_decoder(decoder->context);
        decoder->context = nullptr;
    }
    if (!decoder || !decoder->context) {
        delete decoder;
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "cannot start libde265"};
    }
    *out = decoder;
    return kOk;
}

void free_decoder(void* raw)
{
    auto* decoder = static_cast<Decoder*>(raw);
    de265_free_decoder(decoder->context);
    delete decoder;
}

// libheif 1.15 passes 0 here whatever its caller asked for, and drops the
// warnings of a decoded picture when it converts it to RGB: our own flag
// decides too.
void set_strict(void* raw, int strict) { static_cast<Decoder*>(raw)->strict = strict != 0 || strict_hevc; }

// libheif hands the NAL units with a four-byte length before each.
heif_error push_data(void* raw, const void* data, std::size_t size)
{
    auto* decoder = static_cast<Decoder*>(raw);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 4)
            return {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, "a NAL unit's length is cut"};
        const std::uint32_t length = std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16
                                     | std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        at += 4;
        if (length > size - at)
            return {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, "a NAL unit runs past its data"};
        if (de265_push_NAL(decoder->context, bytes + at, int(length), 0, nullptr) != DE265_OK)
            return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "libde265 cannot take the data"};
        at += length;
    }
    return kOk;
}

// libde265's picture as libheif's: planes copied, its colour description
// (a value libheif does not know keeps libheif's default).
heif_error convert(const de265_image* picture, heif_image** out)
{
    const bool mono = de265_get_chroma_format(picture) == de265_chroma_mono;
    heif_error err = heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                                       mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                       heif_chroma(de265_get_chroma_format(picture)), out);
    if (err.code != heif_error_Ok)
        return err;
    static const heif_channel kPlanes[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    const int bits = de265_get_bits_per_pixel(picture, 0);
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        const int width = de265_get_image_width(picture, c);
        const int height = de265_get_image_height(picture, c);
        if (de265_get_bits_per_pixel(picture, c) != bits || width <= 0 || height <= 0)
            return damage("its planes do not agree");
        err = heif_image_add_plane(*out, kPlanes[c], width, height, bits);
        if (err.code != heif_error_Ok)
            return err;
        int from_stride = 0;
        const std::uint8_t* from = de265_get_image_plane(picture, c, &from_stride);
        int to_stride = 0;
        std::uint8_t* to = heif_image_get_plane(*out, kPlanes[c], &to_stride);
        const std::size_t row = std::size_t(width) * std::size_t((bits + 7) / 8);
        for (int y = 0; y < height; ++y)
            std::memcpy(to + std::size_t(y) * std::size_t(to_stride), from + std::size_t(y) * std::size_t(from_stride),
                        row);
    }
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (!nclx)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "no memory for the colour description"};
    heif_nclx_color_profile_set_color_primaries(nclx, std::uint16_t(de265_get_image_colour_primaries(picture)));
    heif_nclx_color_profile_set_transfer_characteristics(nclx,
                                                         std::uint16_t(de265_get_image_transfer_characteristics(picture)));
    heif_nclx_color_profile_set_matrix_coefficients(nclx, std::uint16_t(de265_get_image_matrix_coefficients(picture)));
    nclx->full_range_flag = de265_get_image_full_range_flag(picture) != 0;
    err = heif_image_set_nclx_color_profile(*out, nclx);
    heif_nclx_color_profile_free(nclx);
    return err;
}

// A warning of libde265's: nothing, a failure, or (decoding leniently) a
// warning on the picture.
heif_error judge(const Decoder& decoder, de265_error warning, heif_image* picture)
{
    if (harmless(warning))
        return kOk;
    if (warning == DE265_WARNING_CANNOT_APPLY_SAO_OUT_OF_MEMORY)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, de265_get_error_text(warning)};
    if (decoder.strict || !picture)
        return damage(de265_get_error_text(warning));
    heif_image_add_decoding_warning(picture, damage(de265_get_error_text(warning)));
    return kOk;
}

heif_error decode_image(void* raw, heif_image** out)
{
    auto* decoder = static_cast<Decoder*>(raw);
    *out = nullptr;
    const auto fail = [&](heif_error err) {
        if (*out)
            heif_image_release(*out);
        *out = nullptr;
        return err;
    };
    de265_flush_data(decoder->context);
    de265_error returned = DE265_OK;  // a warning that came back rather than queued
    bool checked = false;    // the last picture was filled before it was decoded
    bool unwritten = false;  // and some of its blocks still hold what they were filled with
    int more = 0;
    do {
        more = 0;
        const de265_error err = de265_decode(decoder->context, &more);
        if (err == DE265_ERROR_OUT_OF_MEMORY)
            return fail({heif_error_Memory_allocation_error, heif_suberror_Unspecified, de265_get_error_text(err)});
        if (err >= 1000) {
            if (!harmless(err))
                returned = err;
        } else if (err == DE265_ERROR_WAITING_FOR_INPUT_DATA) {
            more = 0;  // all the data is in: none comes that it could wait for
        } else if (err != DE265_OK) {
            return fail(damage(de265_get_error_text(err)));
        }
        if (const de265_image* picture = de265_get_next_picture(decoder->context)) {
            // The last picture, as libheif's own takes.
            if (*out)
                heif_image_release(*out);
            *out = nullptr;
            const auto* luma = static_cast<const Plane*>(de265_get_image_plane_user_data(picture, 0));
            checked = luma && luma->filled;
            unwritten = checked && left_unwritten(*luma);
            const heif_error converted = convert(picture, out);
            de265_release_next_picture(decoder->context);
            if (converted.code != heif_error_Ok)
                return fail(converted);
        }
    } while (more);
    if (!*out)
        return damage("no picture decodes from its data");
    if (returned != DE265_OK) {
        const heif_error err = judge(*decoder, returned, *out);
        if (err.code != heif_error_Ok)
            return fail(err);
    }
    for (de265_error warning; (warning = de265_get_warning(decoder->context)) != DE265_OK;) {
        const heif_error err = judge(*decoder, warning, *out);
        if (err.code != heif_error_Ok)
            return fail(err);
    }
    // What libde265 did not say: the blocks it never decoded. A picture that
    // should have been filled and was not cannot be vouched for.
    if (strict_hevc && !checked)
        return fail(damage("its picture was decoded where it cannot be checked"));
    if (unwritten)
        return fail(damage("part of its picture is missing from its data"));
    return kOk;
}

const heif_decoder_plugin kPlugin = {
    3,
    plugin_name,
    nullptr,  // libde265 starts itself with each decoder
    nullptr,
    supports,
    new_decoder,
    free_decoder,
    push_data,
    decode_image,
    set_strict,
    "libde265-checked",
};

}  // namespace

heif_error use_checked_hevc_decoder(heif_context* context) { return heif_register_decoder(context, &kPlugin); }

void set_strict_hevc_decoding(bool strict) { strict_hevc = strict; }

}  // namespace tesslib::detail
