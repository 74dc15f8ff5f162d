#include "webp/webp_writer.h"

#include "base/errors.h"

#include "base/image.h"
#include "job/progress.h"
#include "metadata/carried.h"
#include "metadata/exif.h"
#include <tesslib/tesslib.h>

#include <webp/encode.h>
#include <webp/mux.h>

#include <new>
#include <string>

namespace tesslib {

namespace {

// Where the whole call stands once the canvas is built, the source having
// been decoded by 0.3 (create_image.cpp); the encoder takes the rest.
constexpr double kCanvasBuilt = 0.4;


// The encoder's picture, freed however the call ends.
struct Picture {
    WebPPicture pic;
    Picture() { WebPPictureInit(&pic); }
    ~Picture() { WebPPictureFree(&pic); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};

struct Written {
    WebPMemoryWriter writer;
    Written() { WebPMemoryWriterInit(&writer); }
    ~Written() { WebPMemoryWriterClear(&writer); }
    Written(const Written&) = delete;
    Written& operator=(const Written&) = delete;
};

// Canvas row into the picture's ARGB words.
void to_argb(const std::uint8_t* in, int channels, std::int64_t width, std::uint32_t* out)
{
    for (std::int64_t x = 0; x < width; ++x, in += channels) {
        std::uint32_t r = in[0], g = in[0], b = in[0], a = 0xff;
        if (channels >= 3) {
            g = in[1];
            b = in[2];
        }
        if (channels == 2) a = in[1];
        if (channels == 4) a = in[3];
        out[x] = a << 24 | r << 16 | g << 8 | b;
    }
}

int report(int percent, const WebPPicture* pic)
{
    auto& progress = *static_cast<Progress*>(pic->user_data);
    if (progress.cancelled()) return 0;
    progress.part_done(percent / 100.0);
    return 1;
}

void put(Sink& sink, const std::uint8_t* data, std::size_t size)
{
    if (!sink.write(data, size)) throw sink.failure();
}

// The file with an ICCP chunk (where `icc` holds a profile) and an EXIF one
// (where `exif` holds a block) besides the image, assembled by libwebpmux.
void put_with_chunks(Sink& sink, const WebPMemoryWriter& image, const std::vector<std::uint8_t>& icc,
                     const std::vector<std::uint8_t>& exif)
{
    WebPMux* mux = WebPMuxNew();
    if (!mux) throw std::bad_alloc();
    const WebPData bitstream{image.mem, image.size};
    const WebPData profile{icc.data(), icc.size()};
    const WebPData block{exif.data(), exif.size()};
    WebPData assembled{nullptr, 0};
    const bool ok = WebPMuxSetImage(mux, &bitstream, 0) == WEBP_MUX_OK
                    && (icc.empty() || WebPMuxSetChunk(mux, "ICCP", &profile, 0) == WEBP_MUX_OK)
                    && (exif.empty() || WebPMuxSetChunk(mux, "EXIF", &block, 0) == WEBP_MUX_OK)
                    && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!ok) {
        WebPDataClear(&assembled);
        throw std::bad_alloc();  // the muxer's only failure on its own encoder's data
    }
    try {
        put(sink, assembled.bytes, assembled.size);
    } catch (...) {
        WebPDataClear(&assembled);
        throw;
    }
    WebPDataClear(&assembled);
}

}  // namespace

void check_webp(const GridLayout& l)
{
    // The table's own refusal (outputs.cpp), for a caller that comes here first.
    if (l.width > kWebpMaxSide || l.height > kWebpMaxSide)
        throw errors::side_too_long("WEBP", l.width, l.height, kWebpMaxSide, true, true);
    if (std::uint64_t(l.width) * std::uint64_t(l.height) * 4 > kMaxDecodedBytes)
        throw errors::canvas_too_large(l.width, l.height, std::int64_t(kMaxDecodedBytes >> 20));
    if (l.depth != 8) throw Error("WebP writer: unsupported bit depth");
}

void write_webp(RowSource& rows, Sink& sink, Progress& progress, const Metadata& metadata, int quality,
                bool lossless)
{
    const GridLayout& l = rows.layout();
    check_webp(l);
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw Error("WebP writer: libwebp's version does not match");
    config.quality = float(quality);
    config.lossless = lossless ? 1 : 0;
    // Lossless means every pixel: libwebp would otherwise rewrite the colour
    // under full transparency.
    config.exact = lossless ? 1 : 0;
    // The alpha plane encodes beside the colour.
    config.thread_level = 1;
    if (!WebPValidateConfig(&config)) throw errors::option_out_of_range("WebP quality", quality, 1, 100);

    Picture picture;
    WebPPicture& pic = picture.pic;
    pic.use_argb = 1;
    pic.width = int(l.width);
    pic.height = int(l.height);
    if (!WebPPictureAlloc(&pic)) throw std::bad_alloc();
    progress.next_stage(kCanvasBuilt);
    for (int y = 0; y < pic.height; ++y) {
        progress.step(double(y) / double(pic.height));
        to_argb(rows.row(y), l.channels, l.width, pic.argb + std::size_t(y) * std::size_t(pic.argb_stride));
    }

    progress.next_stage(1);
    Written written;
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &written.writer;
    pic.progress_hook = report;
    pic.user_data = &progress;
    if (!WebPEncode(&config, &pic)) {
        progress.check();
        if (pic.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY || pic.error_code == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY)
            throw std::bad_alloc();
        throw Error("WebP writer: libwebp's encoder failed (error " + std::to_string(int(pic.error_code)) + ")");
    }
    // The encoder's last report may fall short of its end.
    progress.part_done(1);
    progress.check();
    // WebP's only place for a resolution is an EXIF block: one that holds
    // it alone.
    const std::vector<std::uint8_t> icc =
        !metadata.icc.empty() && profile_space(metadata.icc) == ProfileSpace::Rgb ? metadata.icc
                                                                                   : std::vector<std::uint8_t>{};
    const std::vector<std::uint8_t> exif =
        metadata.density.known() ? exif_resolution(metadata.density) : std::vector<std::uint8_t>{};
    if (icc.empty() && exif.empty())
        put(sink, written.writer.mem, written.writer.size);
    else
        put_with_chunks(sink, written.writer, icc, exif);
}

}  // namespace tesslib
