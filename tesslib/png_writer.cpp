#include "png_writer.h"

#include "tesslib.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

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

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// The cost libpng's heuristic gives a filtered byte: its distance from zero
// read as a signed value.
inline std::uint32_t cost(std::uint8_t v) { return v < 128 ? v : 256u - v; }

}  // namespace

PngWriter::PngWriter(Sink& sink, std::int64_t width, std::int64_t height, int channels)
    : sink_(sink), width_(width), height_(height), channels_(channels)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw Error("PNG cannot store an image of " + std::to_string(width) + " x " + std::to_string(height)
                    + " pixels (at most " + std::to_string(kMaxSide) + " per side)");
    if (channels < 1 || channels > 4) throw Error("PNG writer: unsupported channel count");
    row_bytes_ = std::size_t(width) * std::size_t(channels);
    previous_.assign(row_bytes_, 0);
    filtered_.resize(row_bytes_ + 1);
    idat_.resize(kIdatSize);
    if (deflateInit(&zs_, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw Error("PNG writer: cannot start the compressor (out of memory)");
    zs_ready_ = true;
}

PngWriter::~PngWriter()
{
    if (zs_ready_) deflateEnd(&zs_);
}

void PngWriter::fail(const std::string& message)
{
    state_ = State::Failed;
    throw Error(message);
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

void PngWriter::begin()
{
    expect(State::Created, "begin");
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    put(signature, sizeof signature);
    std::uint8_t ihdr[13];
    put_u32(ihdr, std::uint32_t(width_));
    put_u32(ihdr + 4, std::uint32_t(height_));
    ihdr[8] = 8;  // bit depth
    ihdr[9] = colour_type(channels_);
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering
    ihdr[12] = 0;  // not interlaced
    chunk("IHDR", ihdr, sizeof ihdr);
    state_ = State::Started;
}

void PngWriter::filter(const std::uint8_t* cur)
{
    const std::uint8_t* prev = previous_.data();
    const std::size_t n = row_bytes_;
    const std::size_t bpp = std::size_t(channels_);

    // Sums for None, Sub, Up, Average, Paeth in one pass.
    std::array<std::uint64_t, 5> sums{};
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0;
        const int b = prev[i];
        const int c = i >= bpp ? prev[i - bpp] : 0;
        const int x = cur[i];
        sums[0] += cost(std::uint8_t(x));
        sums[1] += cost(std::uint8_t(x - a));
        sums[2] += cost(std::uint8_t(x - b));
        sums[3] += cost(std::uint8_t(x - ((a + b) >> 1)));
        sums[4] += cost(std::uint8_t(x - paeth(a, b, c)));
    }
    // Ties go to the simpler filter, as in libpng.
    int best = 0;
    for (int f = 1; f < 5; ++f)
        if (sums[std::size_t(f)] < sums[std::size_t(best)]) best = f;

    std::uint8_t* out = filtered_.data() + 1;
    filtered_[0] = std::uint8_t(best);
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0;
        const int b = prev[i];
        const int c = i >= bpp ? prev[i - bpp] : 0;
        int predicted = 0;
        switch (best) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) >> 1; break;
        case 4: predicted = paeth(a, b, c); break;
        default: break;
        }
        out[i] = std::uint8_t(cur[i] - predicted);
    }
}

void PngWriter::flush_idat()
{
    if (idat_used_ == 0) return;
    chunk("IDAT", idat_.data(), idat_used_);
    idat_used_ = 0;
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
    if (rows_written_ >= height_) fail("PNG writer: more rows than the image has");
    filter(pixels);
    std::memcpy(previous_.data(), pixels, row_bytes_);
    compress(filtered_.data(), filtered_.size(), Z_NO_FLUSH);
    ++rows_written_;
}

void PngWriter::finish()
{
    expect(State::Started, "finish");
    if (rows_written_ != height_) fail("PNG writer: finished before the last row");
    compress(nullptr, 0, Z_FINISH);
    flush_idat();
    chunk("IEND", nullptr, 0);
    state_ = State::Finished;
}

}  // namespace tesslib
