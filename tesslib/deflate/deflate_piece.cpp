#include "deflate/deflate_piece.h"

#include "deflate/deflate_walk.h"
#include <tesslib/tesslib.h>

#include <libdeflate.h>

#include <new>
#include <string>

namespace tesslib {

namespace {

// Pieces shorter than this go stored: libdeflate would store them too, and
// a call costs it more than the data.
constexpr std::size_t kStoredBelow = 64;

void append_stored(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
{
    // Three header bits (not final, stored), the rest of their byte, the
    // length and its complement, the bytes.
    out.push_back(0);
    out.push_back(std::uint8_t(size));
    out.push_back(std::uint8_t(size >> 8));
    out.push_back(std::uint8_t(~size));
    out.push_back(std::uint8_t(~size >> 8));
    out.insert(out.end(), data, data + size);
}

}  // namespace

int libdeflate_level(int zlib_level, int depth)
{
    // On a photo's filtered rows libdeflate's levels 1 to 5 make smaller
    // files than zlib's in less time, 6 to 8 files a few hundredths larger
    // in a third of the time or less; zlib's 9, its best, becomes
    // libdeflate's first thorough level, smaller still and faster than
    // zlib's 9. At 16 bits, whose low bytes are mostly noise, zlib's
    // filtered strategy leaves out the short matches that libdeflate takes,
    // and 6 to 8 go one level up to stay as near (bench/deflate_levels.cpp).
    static constexpr int kLevels[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
    const int level = zlib_level < 0 ? 6 : zlib_level > 9 ? 9 : zlib_level;
    return kLevels[level] + (depth == 16 && level >= 6 && level <= 8 ? 1 : 0);
}

PieceDeflater::PieceDeflater(int level, int depth)
{
    compressor_ = libdeflate_alloc_compressor(libdeflate_level(level, depth));
    if (!compressor_) throw std::bad_alloc();  // its only failure at a valid level
}

PieceDeflater::~PieceDeflater() { libdeflate_free_compressor(compressor_); }

// Into scratch_, which is used again and again, so that its memory is
// there; what goes into `out` is written there once. It is not filled
// beforehand, nor copied when it grows: only what libdeflate writes takes
// memory, on every worker.
std::size_t PieceDeflater::compress(const std::uint8_t* data, std::size_t size)
{
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor_, size);
    if (scratch_size_ < bound) {
        scratch_.reset();
        scratch_size_ = 0;
        scratch_.reset(new std::uint8_t[bound]);
        scratch_size_ = bound;
    }
    const std::size_t made = libdeflate_deflate_compress(compressor_, data, size, scratch_.get(), bound);
    // Within its own bound libdeflate always succeeds.
    if (made == 0) throw std::bad_alloc();
    return made;
}

int PieceDeflater::append_open(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                              const char* who)
{
    if (size == 0) return 0;
    if (size < kStoredBelow) {
        append_stored(data, size, out);
        return 0;
    }
    const std::size_t made = compress(data, size);
    DeflateEnds ends;
    if (!walk_deflate(scratch_.get(), made, ends))
        throw Error(std::string(who) + ": the compressor's output could not be read back");
    // The last block no longer final, and nothing after its end code.
    scratch_[ends.final_header / 8] &= std::uint8_t(~(1u << (ends.final_header % 8)));
    out.insert(out.end(), scratch_.get(), scratch_.get() + (ends.end + 7) / 8);
    const int used = int(ends.end % 8);
    if (used) out.back() &= std::uint8_t((1u << used) - 1);
    return used;
}

void close_open_end(std::vector<std::uint8_t>& out, int used)
{
    // An empty stored block: three header bits (not final, stored), the
    // rest of their byte, a length of 0 and its complement.
    if (used == 0 || used > 5) out.push_back(0);
    const std::uint8_t empty[4] = {0x00, 0x00, 0xff, 0xff};
    out.insert(out.end(), empty, empty + 4);
}

void PieceDeflater::append(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                           const char* who)
{
    // On a byte boundary, the next block may follow as it is.
    const int used = append_open(data, size, out, who);
    if (used) close_open_end(out, used);
}

void PieceDeflater::append_final(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
{
    const std::size_t made = compress(data, size);
    out.insert(out.end(), scratch_.get(), scratch_.get() + made);
}

void append_final_block(std::vector<std::uint8_t>& out)
{
    // Final, fixed codes, and the end-of-block code (seven zero bits).
    out.push_back(0x03);
    out.push_back(0x00);
}

}  // namespace tesslib
