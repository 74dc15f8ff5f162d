// libheif's decoder plugin interface around libde265, as libheif 1.15's own
// is, but for what it keeps of libde265's warnings. A slice that libde265
// cannot decode to its end leaves its coding blocks unwritten, or filtered
// with parameters it never read, and libde265 says so only as a warning,
// which libheif's plugin never asks for: such a picture came out made partly
// of whatever the heap held. Here libde265 decodes on the calling thread (no
// worker threads: one picture at a time, as libheif asks for it).
#include "sources/hevc_decoder.h"

#include <libde265/de265.h>
#include <libheif/heif_plugin.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace tesslib::detail {
namespace {

constexpr heif_error kOk = {heif_error_Ok, heif_suberror_Unspecified, "Success"};

std::atomic<bool> strict_hevc{true};

struct Decoder {
    de265_decoder_context* context = nullptr;
    bool strict = strict_hevc;
};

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
    Decoder* decoder = new (std::nothrow) Decoder;
    if (decoder)
        decoder->context = de265_new_decoder();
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
