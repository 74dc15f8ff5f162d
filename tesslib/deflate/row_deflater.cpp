#include "deflate/row_deflater.h"

#include "deflate/deflate_repeat.h"
#include "deflate/deflated_rows.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tesslib {

namespace {

// Rows gathered are compressed once they make this many bytes: a piece
// this long costs about 0.2 % more than a stream of 4 MiB (libdeflate's
// level 6, a photo's filtered rows), and each thread holds little.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
// Copies of a row's first period shorter than this stay with the compressor.
// libdeflate codes even a few periods of a photo's copies in more bytes
// than the block (a 3 x 2 TIFF of a 1080-pixel-wide photo, 6.5 KB of copies
// a row: 5 % smaller with the block).
constexpr std::size_t kMinCopies = 2048;
// A block of copies also costs an empty stored block, and the next row's
// first period starts without the row above to match.
constexpr std::size_t kCopiesOverhead = 64;
// On photographs a compressor spends on a copy of some data about this
// fraction of what the data itself cost it, and most of its time; on smooth
// pictures much less, a few bits per match, where the block would cost
// more. The copies get the block where this estimate of the compressor's
// cost exceeds it; below, the row is tried whole (copies_pay).
constexpr std::uint64_t kCopyShare = 8;  // one eighth

}  // namespace

RowDeflater::RowDeflater(int level, std::size_t row_size, std::size_t head, std::size_t period, const char* who,
                         int depth)
    : who_(who), row_size_(row_size), head_(head), period_(period), prefix_(std::min(row_size, head + period)),
      near_(row_size >= prefix_ + kMinCopies && period <= kDeflateWindow),
      far_(period > kDeflateWindow && row_size >= head + 2 * period), deflater_(level, depth)
{
    if (near_) {
        std::vector<std::uint8_t> block;
        append_repeat_block(block, row_size_ - prefix_, period_);
        copies_cost_ = block.size() + kCopiesOverhead;
    }
    copies_ = near_;
    try_below_ = UINT64_MAX;
}

void RowDeflater::reset()
{
    gathered_.clear();
    copies_ = near_;
    gathered_row_ = false;
    try_below_ = UINT64_MAX;
}

void RowDeflater::row(std::uint8_t* data, bool complete, std::vector<std::uint8_t>& out,
                      std::vector<DeflateRepeat>* repeats)
{
    if (far_) {
        far_row(data, out, repeats);
        return;
    }
    if (copies_) {
        copies_ = row_with_copies(data, complete, out);
        return;
    }
    if (!complete) extend(data);
    feed(data, row_size_, out);
}

std::uint32_t RowDeflater::adler(const std::uint8_t* data) const
{
    if (prefix_ == row_size_) return libdeflate_adler32(1, data, row_size_);
    std::uint32_t adler = libdeflate_adler32(1, data, prefix_);
    const std::uint8_t* unit = data + head_;
    const std::size_t tail = row_size_ - prefix_;
    const std::uint32_t period = libdeflate_adler32(1, unit, period_);
    adler = append_adler(adler, repeat_adler(period, period_, tail / period_), tail - tail % period_);
    const std::size_t partial = tail % period_;
    return append_adler(adler, libdeflate_adler32(1, unit, partial), partial);
}

// The rest of the row: its first period, again and again.
void RowDeflater::extend(std::uint8_t* data) const
{
    for (std::size_t at = prefix_; at < row_size_;) {
        const std::size_t n = std::min(at - head_, row_size_ - at);
        std::memcpy(data + at, data + head_, n);
        at += n;
    }
}

void RowDeflater::gather(const std::uint8_t* data, std::size_t size)
{
    // Its most at once, where growing it would hold the old copy too.
    if (gathered_.capacity() == 0 && row_size_ <= kPieceBytes) gathered_.reserve(kPieceBytes + row_size_);
    gathered_.insert(gathered_.end(), data, data + size);
}

void RowDeflater::feed(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
{
    gather(data, size);
    if (gathered_.size() >= kPieceBytes) flush(out);
}

void RowDeflater::flush(std::vector<std::uint8_t>& out)
{
    deflater_.append(gathered_.data(), gathered_.size(), out, who_);
    gathered_.clear();
}

void RowDeflater::finish(std::vector<std::uint8_t>& out)
{
    if (gathered_.empty())
        append_final_block(out);
    else
        deflater_.append_final(gathered_.data(), gathered_.size(), out);
    gathered_.clear();
}

// What is gathered and the row up to the end of its first period make a
// piece. If what it compressed to says the copies of the period are worth
// it, they follow as one block, from the bit the piece ended on; else the
// piece is taken back and the whole row gathered with the rows to come, so
// that the compressor sees the copies after what they copy. Returns whether
// the block was written.
bool RowDeflater::row_with_copies(std::uint8_t* data, bool complete, std::vector<std::uint8_t>& out)
{
    const std::size_t before = out.size();
    const bool alone = gathered_.empty();
    if (!alone) gather(data, prefix_);
    const int used = alone ? deflater_.append_open(data, prefix_, out, who_)
                           : deflater_.append_open(gathered_.data(), gathered_.size(), out, who_);
    const std::uint64_t cost = out.size() - before;
    const std::uint64_t copies = row_size_ - prefix_;
    const bool cheap = cost * copies < kCopyShare * copies_cost_ * prefix_;
    if ((cheap || gathered_row_) && !copies_pay(data, complete, cost)) {
        out.resize(before);
        if (!complete) extend(data);
        if (alone)
            feed(data, row_size_, out);
        else
            feed(data + prefix_, row_size_ - prefix_, out);
        // One row may mislead (a tile's first, against the row above it,
        // costs little): the copies stay with the compressor once the next
        // row says the same.
        const bool again = gathered_row_;
        gathered_row_ = true;
        return !again;
    }
    gathered_row_ = false;
    gathered_.clear();
    append_repeat_block(out, copies, period_, used);
    return true;
}

// Whether the block pays for the copies of a row whose piece, up to the end
// of its first period, cost `cost` bytes, too little for the estimate to
// tell. libdeflate, searching less than zlib, matches the copies of a smooth
// period in pieces shorter than the longest match, and more so with rows
// before them in its window: on smooth photographs a stream of whole rows
// came out 8 to 16 % larger than the same rows' first periods and blocks,
// where the copies of a flat period cost it next to nothing. The piece is
// compressed with the copies to tell, and they are left to the compressor
// only where they cost it less than half the block. Later rows go by a yes
// unless they cost less than half as much.
bool RowDeflater::copies_pay(std::uint8_t* data, bool complete, std::uint64_t cost)
{
    if (!gathered_row_ && cost >= try_below_) return true;
    if (!complete) extend(data);
    std::size_t whole = 0;
    if (gathered_.empty()) {
        whole = deflater_.cost(data, row_size_);
    } else {
        const std::size_t piece = gathered_.size();
        gather(data + prefix_, row_size_ - prefix_);
        whole = deflater_.cost(gathered_.data(), gathered_.size());
        gathered_.resize(piece);
    }
    const bool pay = 2 * (whole - std::min<std::size_t>(whole, cost)) > copies_cost_;
    if (pay && !gathered_row_) try_below_ = cost / 2;
    return pay;
}

// The copies' compressed bytes stand for every copy, end on a byte boundary
// and refer to nothing before them: the period compressed on its own. The
// row's head and what was gathered before it end on a byte boundary too;
// the rest of the row after the copies is gathered with what comes next.
void RowDeflater::far_row(const std::uint8_t* data, std::vector<std::uint8_t>& out,
                          std::vector<DeflateRepeat>* repeats)
{
    const std::uint64_t times = (row_size_ - head_) / period_;
    gather(data, head_);
    flush(out);
    const std::size_t at = out.size();
    deflater_.append(data + head_, period_, out, who_);
    const std::size_t size = out.size() - at;
    if (repeats) {
        repeats->push_back({at, size, times});
    } else {
        out.reserve(out.size() + size * (times - 1));
        for (std::uint64_t i = 1; i < times; ++i) out.insert(out.end(), out.begin() + std::ptrdiff_t(at),
                                                            out.begin() + std::ptrdiff_t(at + size));
    }
    gather(data + head_, (row_size_ - head_) % period_);
}

}  // namespace tesslib
