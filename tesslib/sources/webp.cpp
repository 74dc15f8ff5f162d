// WebP through libwebp: the size from the header, the picture decoded
// straight into the composer's buffer, and a reduced copy through libwebp's
// own scaling, so that a preview never holds the whole picture.
#include "job/progress.h"
#include "metadata/file_metadata.h"
#include "reduce/area_reducer.h"
#include "sources/source_format.h"
#include <tesslib/tesslib.h>

#include <webp/decode.h>
#include <webp/demux.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tesslib::detail {
namespace {

// What the header says: enough for the size check and the channels, read
// from the RIFF header and the first chunk's header (30 bytes).
struct WebpShape {
    int width = 0;
    int height = 0;
    bool alpha = false;
    bool animated = false;
};

constexpr std::size_t kHeaderBytes = 30;

std::uint32_t le24(const std::uint8_t* p) { return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16; }



// libwebp's status as the user reads it.
[[noreturn]] void refuse(const std::string& path, VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
        throw errors::truncated(path);
    case VP8_STATUS_OUT_OF_MEMORY:
        throw errors::no_memory_to_decode(path);
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        throw errors::damaged(path, "it uses a WebP feature that libwebp cannot decode");
    default:
        throw errors::damaged(path, "its WebP data is not valid");
    }
}

// The shape from the first bytes alone. An extended file (VP8X) states its
// canvas, alpha and animation in that chunk; a simple one (VP8, VP8L) in its
// frame header, which libwebp reads.
WebpShape shape_of(const std::uint8_t* head, std::size_t n, const std::string& path)
{
    if (n < kHeaderBytes)
        throw errors::truncated(path);
    WebpShape shape;
    if (std::memcmp(head + 12, "VP8X", 4) == 0) {
        const std::uint8_t flags = head[20];
        shape.width = int(le24(head + 24) + 1);
        shape.height = int(le24(head + 27) + 1);
        shape.alpha = (flags & 0x10) != 0;
        shape.animated = (flags & 0x02) != 0;
        return shape;
    }
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(head, n, &features);
    if (status != VP8_STATUS_OK)
        refuse(path, status);
    shape.width = features.width;
    shape.height = features.height;
    shape.alpha = features.has_alpha != 0;
    return shape;
}

int channels_of(const WebpShape& shape) { return shape.alpha ? 4 : 3; }

WebpShape read_shape(std::FILE* file, const std::string& path, std::uint64_t max_bytes)
{
    std::uint8_t head[kHeaderBytes] = {};
    std::rewind(file);
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    if (n < sizeof head && std::ferror(file))
        throw errors::read_failed(path, errno);
    const WebpShape shape = shape_of(head, n, path);
    check_decoded_size(path, std::uint64_t(shape.width), std::uint64_t(shape.height), channels_of(shape),
                       max_bytes);
    return shape;
}

// libwebp decodes from memory: the file as it is, compressed.
std::vector<std::uint8_t> read_file(std::FILE* file, const std::string& path)
{
    std::vector<std::uint8_t> data;
    std::rewind(file);
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
        data.insert(data.end(), chunk, chunk + n);
        if (n < sizeof chunk) {
            if (std::ferror(file))
                throw errors::read_failed(path, errno);
            return data;
        }
    }
}

// A still picture into `out`, which has the shape's channels and
// `width` x `height` pixels: the full size, or a smaller one that libwebp
// scales to as it decodes.
void decode_still(const std::vector<std::uint8_t>& data, const std::string& path, Image& out)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw errors::damaged(path, "libwebp cannot be set up");
    const VP8StatusCode features = WebPGetFeatures(data.data(), data.size(), &config.input);
    if (features != VP8_STATUS_OK)
        refuse(path, features);
    if (config.input.width != out.width || config.input.height != out.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = out.width;
        config.options.scaled_height = out.height;
    }
    config.output.colorspace = out.channels == 4 ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.pixels.data();
    config.output.u.RGBA.stride = int(out.stride());
    config.output.u.RGBA.size = out.pixels.size();
    const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        refuse(path, status);
}

// An animation's first frame on its canvas, composed by libwebp's animation
// decoder as a viewer shows it before the second.
void decode_first_frame(const std::vector<std::uint8_t>& data, const std::string& path, Image& out)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        throw errors::damaged(path, "libwebp cannot be set up");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData webp{data.data(), data.size()};
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&webp, &options),
                                                                          WebPAnimDecoderDelete);
    // The demuxer gives no reason; a RIFF size beyond the file is the one
    // cause worth telling apart.
    const bool cut = data.size() < 8 || le24(data.data() + 4) + (std::uint64_t(data[7]) << 24) + 8 > data.size();
    if (!decoder)
        throw cut ? errors::truncated(path) : errors::damaged(path, "its animation cannot be read");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || int(info.canvas_width) != out.width
        || int(info.canvas_height) != out.height)
        throw errors::damaged(path, "its animation's canvas is not the size its header gives");
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp))
        throw cut ? errors::truncated(path) : errors::damaged(path, "its first frame cannot be decoded");
    const int n = out.channels;
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* from = frame + std::size_t(y) * std::size_t(out.width) * 4;
        std::uint8_t* to = out.row(y);
        if (n == 4) {
            std::memcpy(to, from, out.stride());
            continue;
        }
        for (int x = 0; x < out.width; ++x, from += 4, to += 3) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
}

// An extended file's ICC profile: its ICCP chunk, which comes before the
// image data. No orientation: WebP's EXIF chunk comes after the picture,
// and Qt's plug-in, which read WebP here before, did not turn it either.
Metadata webp_metadata(std::FILE* file, const std::string&)
{
    Metadata m;
    if (std::fseek(file, 12, SEEK_SET) != 0)  // past "RIFF", its size and "WEBP"
        return m;
    std::uint8_t head[8];
    while (std::fread(head, 1, sizeof head, file) == sizeof head) {
        const std::uint32_t size = le24(head + 4) | std::uint32_t(head[7]) << 24;
        if (std::memcmp(head, "ICCP", 4) == 0) {
            if (size <= kMaxProfile) {
                std::vector<std::uint8_t> icc(size);
                if (std::fread(icc.data(), 1, icc.size(), file) == icc.size()
                    && plausible_profile(icc.data(), icc.size()))
                    m.icc = std::move(icc);
            }
            break;
        }
        const bool image_data = std::memcmp(head, "VP8 ", 4) == 0 || std::memcmp(head, "VP8L", 4) == 0
                                || std::memcmp(head, "ALPH", 4) == 0 || std::memcmp(head, "ANIM", 4) == 0;
        // Chunks are padded to an even size.
        if (image_data || std::fseek(file, long(size) + long(size & 1), SEEK_CUR) != 0)
            break;
    }
    return m;
}

bool recognises_webp(const std::uint8_t* head, std::size_t size)
{
    return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

ImageInfo webp_info(std::FILE* file, const std::string& path, std::uint64_t max_bytes)
{
    const WebpShape shape = read_shape(file, path, max_bytes);
    return {shape.width, shape.height, channels_of(shape)};
}

Image decode_webp(std::FILE* file, const std::string& path, std::uint64_t max_bytes, Progress* progress)
{
    const WebpShape shape = read_shape(file, path, max_bytes);
    const std::vector<std::uint8_t> data = read_file(file, path);
    if (progress)
        progress->check();
    // libwebp writes the pixels where the composer keeps them: no copy.
    Image image = allocate_image(shape.width, shape.height, channels_of(shape));
    if (shape.animated)
        decode_first_frame(data, path, image);
    else
        decode_still(data, path, image);
    if (progress)
        progress->part_done(1.0);
    return image;
}

Image decode_webp_file(File file, const std::string& path, std::uint64_t max_bytes, Progress* progress)
{
    return decode_webp(file.get(), path, max_bytes, progress);
}

// The size from the header; the picture decoded once the grid is judged.
std::unique_ptr<ImageReader> webp_rows(File file, const std::string& path, std::uint64_t max_bytes, Decoding,
                                       Progress* progress)
{
    const ImageInfo info = webp_info(file.get(), path, max_bytes);
    return decoded_later(info, std::move(file), path, max_bytes, progress, decode_webp);
}

// libwebp scales as it decodes, into a buffer of the fitted size; an
// animation's first frame is composed at the canvas's size only, so it is
// decoded whole.
void reduce_webp(File file, const std::string& path, const Reduction& reduction, AreaReducer& reducer)
{
    const WebpShape shape = read_shape(file.get(), path, reduction.max_bytes);
    reducer.set_full_size(shape.width, shape.height);
    if (shape.animated) {
        reducer.feed(decode_webp(file.get(), path, reduction.max_bytes, reduction.progress));
        return;
    }
    int fit_width = 0;
    int fit_height = 0;
    fit_within(shape.width, shape.height, reduction.bound, &fit_width, &fit_height);
    const std::vector<std::uint8_t> data = read_file(file.get(), path);
    if (reduction.progress)
        reduction.progress->check();
    Image scaled = allocate_image(fit_width, fit_height, channels_of(shape));
    decode_still(data, path, scaled);
    reducer.feed(scaled);
}

}  // namespace

std::vector<InputFormatInfo> webp_formats() { return {{.name = "WEBP", .extensions = {".webp"}}}; }

extern const SourceFormat webp_source = {recognises_webp, webp_info,   decode_webp_file,
                                         webp_rows,       reduce_webp, webp_metadata, webp_formats};

}  // namespace tesslib::detail
