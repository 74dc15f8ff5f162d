#include "png/png_writer.h"

#include "base/errors.h"
#include "deflate/png_filter.h"
#include <tesslib/tesslib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace tesslib {

namespace {

// Compressed data leaves in chunks of this size; bigger ones save nothing.
constexpr std::size_t kIdatSize = 1 << 16;

void put_u32(std::uint8_t* out, std::uint32_t v)
{
    out[0] = std::uint8_t(v >> 24);
    out[1] = std::uint8_t(v >> 16);
    out[2] = std::uint8_t(v >> 8);
    out[3] = std::uint8_t(v);
}

std::uint8_t colour_type(int channels)
{
    constexpr std::array<std::uint8_t, 5> types{0, 0, 4, 2, 6};
    return types[std::size_t(channels)];
}

}  // namespace

void PngWriter::check(std::int64_t width, std::int64_t height, int channels, int depth)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw errors::side_too_long("PNG", width, height, kMaxSide, false, false);
    if (channels < 1 || channels > 4) throw Error("PNG writer: unsupported channel count");
    if (depth != 8 && depth != 16) throw Error("PNG writer: unsupported bit depth");
}

int png_level(int requested)
{
    if (requested == -1) return kPngLevel;
    if (requested < 0 || requested > 9)
        throw errors::option_out_of_range("PNG compression level", requested, -1, 9);
    return requested;
}

PngWriter::PngWriter(Sink& sink, std::int64_t width, std::int64_t height, int channels, int depth, int level)
    : sink_(sink), width_(width), height_(height), channels_(channels), depth_(depth), level_(png_level(level))
{
    check(width, height, channels, depth);
    row_bytes_ = std::size_t(width) * std::size_t(channels) * std::size_t(depth / 8);
    previous_.assign(row_bytes_, 0);
    filtered_.resize(row_bytes_ + 1);
    idat_.resize(kIdatSize);
    if (deflateInit2(&zs_, level_, Z_DEFLATED, -15, kPngMemLevel, kPngStrategy) != Z_OK)
        throw std::bad_alloc();  // zlib's only failure here: the caller names the file
    zs_ready_ = true;
}

PngWriter::~PngWriter()
{
    if (zs_ready_) deflateEnd(&zs_);
}

void PngWriter::fail(const std::string& message) { fail(Error(message)); }

void PngWriter::fail(const Error& error)
{
    state_ = State::Failed;
    throw error;
}

void PngWriter::expect(State state, const char* call)
{
    if (state_ == State::Failed) throw Error(std::string("PNG writer: ") + call + " after a failure");
    if (state_ != state) fail(std::string("PNG writer: ") + call + " out of order");
}

void PngWriter::put(const std::uint8_t* data, std::size_t size)
{
    if (!sink_.write(data, size)) fail(sink_.failure());
}

void PngWriter::chunk(const char type[4], const std::uint8_t* data, std::size_t size)
{
    std::uint8_t head[8];
    put_u32(head, std::uint32_t(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (size) crc = crc32(crc, data, uInt(size));
    std::uint8_t tail[4];
    put_u32(tail, std::uint32_t(crc));
    put(head, sizeof head);
    if (size) put(data, size);
    put(tail, sizeof tail);
}

void PngWriter::set_metadata(const Metadata& metadata)
{
    expect(State::Created, "set_metadata");
    metadata_ = metadata;
}

void PngWriter::metadata_chunks()
{
    if (!metadata_.icc.empty()) {
        // A name, its terminator, the compression method (0, zlib), then
        // the profile as one zlib stream.
        static constexpr char kName[] = "ICC profile";
        std::vector<std::uint8_t> iccp(kName, kName + sizeof kName);
        iccp.push_back(0);
        uLongf packed = compressBound(uLong(metadata_.icc.size()));
        const std::size_t head = iccp.size();
        iccp.resize(head + packed);
        if (compress2(iccp.data() + head, &packed, metadata_.icc.data(), uLong(metadata_.icc.size()),
                      Z_DEFAULT_COMPRESSION)
            != Z_OK)
            throw std::bad_alloc();  // zlib's only failure here
        iccp.resize(head + packed);
        chunk("iCCP", iccp.data(), iccp.size());
    } else if (metadata_.srgb) {
        const std::uint8_t perceptual = 0;
        chunk("sRGB", &perceptual, 1);
    }
    if (metadata_.density.known()) {
        const auto per_metre = [](double d) {
            return std::uint32_t(std::clamp(std::lround(d), 1L, long(0x7fffffff)));
        };
        std::uint8_t phys[9];
        put_u32(phys, per_metre(metadata_.density.x));
        put_u32(phys + 4, per_metre(metadata_.density.y));
        phys[8] = 1;  // the metre
        chunk("pHYs", phys, sizeof phys);
    }
}

void PngWriter::begin()
{
    expect(State::Created, "begin");
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    put(signature, sizeof signature);
    std::uint8_t ihdr[13];
    put_u32(ihdr, std::uint32_t(width_));
    put_u32(ihdr + 4, std::uint32_t(height_));
    ihdr[8] = std::uint8_t(depth_);
    ihdr[9] = colour_type(channels_);
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering
    ihdr[12] = 0;  // not interlaced
    chunk("IHDR", ihdr, sizeof ihdr);
    metadata_chunks();
    // The zlib header: deflate with a 32 KiB window, and the level's class
    // as zlib itself would state it (0 fastest, 1 fast, 2 default, 3 best);
    // its check bits make the pair a multiple of 31.
    const unsigned level_class = level_ < 2 ? 0 : level_ < 6 ? 1 : level_ == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (level_class << 6);
    header += 31 - header % 31;
    const std::uint8_t zlib_header[2] = {std::uint8_t(header >> 8), std::uint8_t(header & 0xff)};
    append_idat(zlib_header, sizeof zlib_header);
    state_ = State::Started;
}

void PngWriter::flush_idat()
{
    if (idat_used_ == 0) return;
    chunk("IDAT", idat_.data(), idat_used_);
    idat_used_ = 0;
}

void PngWriter::append_idat(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const std::size_t take = std::min(size, idat_.size() - idat_used_);
        std::memcpy(idat_.data() + idat_used_, data, take);
        idat_used_ += take;
        data += take;
        size -= take;
        if (idat_used_ == idat_.size()) flush_idat();
    }
}

void PngWriter::compress(const std::uint8_t* data, std::size_t size, int flush)
{
    // zlib counts in 32 bits; a row may be longer.
    constexpr std::size_t kMaxIn = std::numeric_limits<uInt>::max();
    do {
        const std::size_t take = size < kMaxIn ? size : kMaxIn;
        const bool last_piece = take == size;
        zs_.next_in = const_cast<Bytef*>(data);
        zs_.avail_in = uInt(take);
        const int mode = last_piece ? flush : Z_NO_FLUSH;
        int rc = Z_OK;
        do {
            zs_.next_out = idat_.data() + idat_used_;
            zs_.avail_out = uInt(idat_.size() - idat_used_);
            rc = deflate(&zs_, mode);
            if (rc == Z_STREAM_ERROR) fail("PNG writer: the compressor failed");
            idat_used_ = idat_.size() - zs_.avail_out;
            if (idat_used_ == idat_.size()) flush_idat();
        } while (zs_.avail_in > 0 || (mode != Z_NO_FLUSH && zs_.avail_out == 0)
                 || (mode == Z_FINISH && rc != Z_STREAM_END));
        data += take;
        size -= take;
    } while (size > 0);
}

void PngWriter::row(const std::uint8_t* pixels)
{
    expect(State::Started, "row");
    if (took_deflated_) fail("PNG writer: row after compressed rows");
    if (rows_written_ >= height_) fail("PNG writer: more rows than the image has");
    // The filters' unit is a whole pixel in bytes.
    if (level_ == 0)
        unfiltered_row(pixels, row_bytes_, filtered_.data());
    else
        filter_row(pixels, previous_.data(), row_bytes_, std::size_t(channels_ * depth_ / 8), row_bytes_,
                   filtered_.data());
    std::memcpy(previous_.data(), pixels, row_bytes_);
    adler_ = std::uint32_t(adler32_z(adler_, filtered_.data(), filtered_.size()));
    compress(filtered_.data(), filtered_.size(), Z_NO_FLUSH);
    zs_fed_ = true;
    ++rows_written_;
}

void PngWriter::deflated(const DeflatedRows& rows, std::uint64_t times)
{
    expect(State::Started, "deflated");
    const std::uint64_t row_size = row_bytes_ + 1;
    if (rows.rows < 0 || rows.size != std::uint64_t(rows.rows) * row_size)
        fail("PNG writer: compressed rows of the wrong length");
    if (times > 0 && std::uint64_t(rows.rows) > std::uint64_t(height_ - rows_written_) / times)
        fail("PNG writer: more rows than the image has");
    // Our own rows so far end on a byte boundary before the new data.
    if (zs_fed_) compress(nullptr, 0, Z_SYNC_FLUSH);
    zs_fed_ = false;
    took_deflated_ = true;
    for (std::uint64_t i = 0; i < times; ++i) {
        std::size_t at = 0;
        for (const DeflateRepeat& r : rows.repeats) {
            append_idat(rows.data.data() + at, r.at - at);
            for (std::uint64_t c = 0; c < r.times; ++c) append_idat(rows.data.data() + r.at, r.size);
            at = r.at + r.size;
        }
        append_idat(rows.data.data() + at, rows.data.size() - at);
    }
    adler_ = append_adler(adler_, repeat_adler(rows.adler, rows.size, times), rows.size * times);
    rows_written_ += rows.rows * std::int64_t(times);
}

void PngWriter::finish()
{
    expect(State::Started, "finish");
    if (rows_written_ != height_) fail("PNG writer: finished before the last row");
    // With nothing pending, this is just an empty final block.
    compress(nullptr, 0, Z_FINISH);
    std::uint8_t checksum[4];
    put_u32(checksum, adler_);
    append_idat(checksum, sizeof checksum);
    flush_idat();
    chunk("IEND", nullptr, 0);
    state_ = State::Finished;
}

}  // namespace tesslib
