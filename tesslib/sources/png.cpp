// PNG through libpng, straight into the Image's rows.
//
// libpng reports errors by longjmp. Each libpng call sequence lives in a small
// function that holds the setjmp and owns no C++ object, so the jump never
// skips a destructor; the C++ side turns the recorded failure into Error.
#include "job/progress.h"
#include "metadata/file_metadata.h"
#include "reduce/area_reducer.h"
#include "sources/source_format.h"
#include <tesslib/tesslib.h>

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace tesslib::detail {
namespace {

enum class Failure { None, Damaged, Truncated, ReadError, OutOfMemory, Cancelled };

struct PngContext {
    std::FILE* file = nullptr;
    Progress* progress = nullptr;
    png_uint_32 height = 0;
    int passes = 1;
    Failure failure = Failure::None;
    int read_errno = 0;
    char message[256] = {};
};

PngContext* context_of(png_structp png) { return static_cast<PngContext*>(png_get_error_ptr(png)); }

[[noreturn]] void on_error(png_structp png, png_const_charp message)
{
    PngContext* ctx = context_of(png);
    if (ctx->failure == Failure::None) {
        // libpng's words for a failed allocation of its own or of zlib's.
        const bool memory = message && (std::strstr(message, "ut of memory") || std::strstr(message, "nsufficient memory"));
        ctx->failure = memory ? Failure::OutOfMemory : Failure::Damaged;
        std::snprintf(ctx->message, sizeof ctx->message, "%s", message ? message : "unknown error");
    }
    png_longjmp(png, 1);
}

// Ancillary chunks that could matter are discarded unread, and a CRC error in
// one is fatal (below), so what remains are notes about conforming oddities.
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep data, std::size_t length)
{
    PngContext* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fread(data, 1, length, ctx->file) == length)
        return;
    if (std::ferror(ctx->file)) {
        ctx->failure = Failure::ReadError;
        ctx->read_errno = errno;
    } else {
        ctx->failure = Failure::Truncated;
    }
    png_error(png, "read failed");
}

// After every row of every pass.
void on_row(png_structp png, png_uint_32 row, int pass)
{
    PngContext* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    if (ctx->progress->cancelled()) {
        ctx->failure = Failure::Cancelled;
        png_error(png, "cancelled");
    }
    ctx->progress->part_done((double(pass) + double(row) / double(ctx->height)) / double(ctx->passes));
}

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    int depth = 8;       // of the samples as read
    int whole_depth = 8;  // of the samples as a whole decode keeps them
    std::size_t rowbytes = 0;
};

// How a read wants the samples of a 16-bit file.
enum class Samples { Kept, Scaled };

// Reads up to the image data and sets the transforms that give packed grey,
// grey + alpha, RGB or RGBA with no gamma or colour-profile change: 16-bit
// samples kept (big-endian, as the file has them) or scaled to 8 bits, any
// other depth at 8 bits. Without `combine_passes` an interlaced image comes
// out pass by pass, each row holding only that pass's pixels.
bool read_header(png_structp png, png_infop info, Header* out, bool combine_passes, Samples samples)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);

    const int color_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    if (color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    // Rounds to nearest (v * 255 / 65535), as other decoders do; png_set_strip_16
    // would truncate instead.
    if (bit_depth == 16 && samples == Samples::Scaled)
        png_set_scale_16(png);
    if (combine_passes)
        png_set_interlace_handling(png);
    png_read_update_info(png, info);

    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->channels = png_get_channels(png, info);
    out->depth = png_get_bit_depth(png, info);
    out->whole_depth = bit_depth == 16 ? 16 : 8;
    out->rowbytes = png_get_rowbytes(png, info);
    return true;
}

bool read_rows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    // The chunks after the image data are checked too: a file cut before IEND
    // is truncated, and a CRC error there is damage.
    png_read_end(png, info);
    return true;
}

bool read_row(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool read_end(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_end(png, info);
    return true;
}

class PngReader {
public:
    explicit PngReader(PngContext* ctx)
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, ctx, on_error, on_warning);
        if (png_)
            info_ = png_create_info_struct(png_);
    }
    ~PngReader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

[[noreturn]] void throw_failure(const PngContext& ctx, const std::string& path)
{
    switch (ctx.failure) {
    case Failure::Truncated:
        throw errors::truncated(path);
    case Failure::ReadError:
        throw errors::read_failed(path, ctx.read_errno, ctx.read_errno ? std::string() : "input/output error");
    case Failure::OutOfMemory:
        throw errors::no_memory_to_decode(path);
    case Failure::Cancelled:
        ctx.progress->throw_cancelled();
    case Failure::Damaged:
    case Failure::None:
        break;
    }
    throw errors::damaged(path, ctx.message);
}

// The same limits and chunk handling for a whole decode and a look at the header.
void prepare(png_structp png, PngContext* ctx, std::uint64_t max_bytes)
{
    png_set_read_fn(png, ctx, on_read);
    // Our own size check gives the better message, so libpng's limits only
    // stop what could never fit.
    const std::uint64_t side_limit = max_bytes < PNG_UINT_31_MAX ? max_bytes : PNG_UINT_31_MAX;
    png_set_user_limits(png, png_uint_32(side_limit), png_uint_32(side_limit));
    // No colour management and no metadata: skip every ancillary chunk but
    // tRNS, so none is inflated or allocated. Their CRCs are still checked.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, 1u << 20);
    png_set_chunk_cache_max(png, 1000);
    // A bad CRC in an ancillary chunk (tRNS above all) is damage like any other.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
}

Header checked_header(PngReader& reader, PngContext& ctx, const std::string& path, std::uint64_t max_bytes,
                      Samples samples, bool combine_passes = true)
{
    if (!reader.png() || !reader.info())
        throw errors::no_memory_to_decode(path);
    prepare(reader.png(), &ctx, max_bytes);
    Header header;
    if (!read_header(reader.png(), reader.info(), &header, combine_passes, samples))
        throw_failure(ctx, path);
    // A read at 8 bits refuses what the whole decode refuses.
    check_decoded_size(path, header.width, header.height, header.channels, max_bytes, header.whole_depth);
    if (header.rowbytes != std::size_t(header.width) * std::size_t(header.channels * header.depth / 8))
        throw errors::damaged(path, "unexpected row layout");
    return header;
}

// `progress`, when not null, hears of the rows and may stop the decoding.
Image decode_png(File file, const std::string& path, std::uint64_t max_bytes, Progress* progress)
{
    PngContext ctx;
    ctx.file = file.get();
    PngReader reader(&ctx);
    const Header header = checked_header(reader, ctx, path, max_bytes, Samples::Kept);
    png_structp png = reader.png();
    if (progress) {
        ctx.progress = progress;
        ctx.height = header.height;
        ctx.passes = png_get_interlace_type(png, reader.info()) == PNG_INTERLACE_ADAM7 ? 7 : 1;
        png_set_read_status_fn(png, on_row);
    }

    Image image = allocate_image(int(header.width), int(header.height), header.channels, header.depth);
    std::vector<png_bytep> rows(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y)
        rows[y] = image.row(int(y));
    if (!read_rows(png, reader.info(), rows.data()))
        throw_failure(ctx, path);
    return image;
}

// What decode_png would give, from the chunks before the image data alone.
ImageInfo png_info(std::FILE* file, const std::string& path, std::uint64_t max_bytes)
{
    PngContext ctx;
    ctx.file = file;
    PngReader reader(&ctx);
    const Header header = checked_header(reader, ctx, path, max_bytes, Samples::Kept);
    ImageInfo info;
    info.width = int(header.width);
    info.height = int(header.height);
    info.channels = header.channels;
    info.depth = header.depth;
    return info;
}

// The PNG as decode_png reads it, refusing the same files, but handed to
// `sink` a row at a time (an interlaced one pass by pass) instead of held,
// and at 8 bits, a 16-bit sample v rounded to v / 257.
void stream_png(std::FILE* file, const std::string& path, std::uint64_t max_bytes, PixelSink& sink)
{
    PngContext ctx;
    ctx.file = file;
    PngReader reader(&ctx);
    const Header header = checked_header(reader, ctx, path, max_bytes, Samples::Scaled, false);
    png_structp png = reader.png();
    sink.begin(int(header.width), int(header.height), header.channels);

    std::vector<png_byte> row(header.rowbytes);
    const bool interlaced = png_get_interlace_type(png, reader.info()) == PNG_INTERLACE_ADAM7;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const png_uint_32 cols = interlaced ? PNG_PASS_COLS(header.width, pass) : header.width;
        const png_uint_32 rows = interlaced ? PNG_PASS_ROWS(header.height, pass) : header.height;
        // libpng skips a pass that has no pixels.
        if (cols == 0 || rows == 0)
            continue;
        const int x0 = interlaced ? int(PNG_PASS_START_COL(pass)) : 0;
        const int dx = interlaced ? 1 << PNG_PASS_COL_SHIFT(pass) : 1;
        for (png_uint_32 r = 0; r < rows; ++r) {
            if (!read_row(png, row.data()))
                throw_failure(ctx, path);
            const int y = interlaced ? int(PNG_ROW_FROM_PASS_ROW(r, pass)) : int(r);
            sink.pixels(y, row.data(), x0, dx, int(cols));
        }
    }
    // As decode_png, the chunks after the image data are checked too.
    if (!read_end(png, reader.info()))
        throw_failure(ctx, path);
}

bool recognises_png(const std::uint8_t* head, std::size_t size)
{
    // The first four of the eight signature bytes are enough: libpng checks
    // the rest, so a file cut inside the signature is reported as truncated
    // and a text-mode copy as corrupted by ASCII conversion.
    return size >= 4 && std::memcmp(head, "\x89PNG", 4) == 0;
}

// Row by row as libpng decodes it, an interlaced file pass by pass.
void reduce_png(File file, const std::string& path, const Reduction& reduction, AreaReducer& reducer)
{
    stream_png(file.get(), path, reduction.max_bytes, reducer);
}

Metadata png_metadata(std::FILE* file, const std::string&) { return read_png_metadata(file); }

}  // namespace

// Its rows come whole only at the end of an interlaced file's last pass.
std::vector<InputFormatInfo> png_formats() { return {{.name = "PNG", .extensions = {".png"}}}; }

extern const SourceFormat png_source = {recognises_png, png_info,    decode_png,
                                        nullptr,        reduce_png, png_metadata, png_formats};

}  // namespace tesslib::detail
