#include "deflate/row_deflater.h"

#include "deflate/deflate_repeat.h"
#include "deflate/deflated_rows.h"
#include <tesslib/tesslib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace tesslib {

namespace {

// Copies of a row's first period shorter than this stay with zlib.
constexpr std::size_t kMinCopies = 8192;
// A block of copies also ends zlib's block and costs two empty stored blocks.
constexpr std::size_t kCopiesOverhead = 64;
// On photographs zlib spends on a copy of some data about this fraction of
// what the data itself cost it, and most of its time; on smooth pictures
// much less, a few bits per match, where the block would cost more. The
// copies get the block where this estimate of zlib's cost exceeds it.
constexpr std::uint64_t kCopyShare = 8;  // one eighth

}  // namespace

RowDeflater::RowDeflater(int level, int mem_level, int strategy, std::size_t row_size, std::size_t head,
                         std::size_t period, const char* who, bool primed)
    : who_(who), row_size_(row_size), head_(head), period_(period), prefix_(std::min(row_size, head + period)),
      near_(row_size >= prefix_ + kMinCopies && period <= kDeflateWindow),
      far_(period > kDeflateWindow && row_size >= head + 2 * period), primed_(primed), stage_(1 << 14)
{
    if (deflateInit2(&zs_, level, Z_DEFLATED, -15, mem_level, strategy) != Z_OK)
        throw std::bad_alloc();  // zlib's only failure here: the caller names the file
    if (near_) {
        std::vector<std::uint8_t> block;
        append_repeat_block(block, row_size_ - prefix_, period_);
        copies_cost_ = block.size() + kCopiesOverhead;
    }
    copies_ = near_;
}

RowDeflater::~RowDeflater() { deflateEnd(&zs_); }

void RowDeflater::restart()
{
    if (deflateReset(&zs_) != Z_OK) throw Error(std::string(who_) + ": the compressor failed");
}

void RowDeflater::reset()
{
    restart();
    copies_ = near_;
}

void RowDeflater::set_dictionary(const std::vector<std::uint8_t>& dictionary)
{
    if (deflateSetDictionary(&zs_, dictionary.data(), uInt(dictionary.size())) != Z_OK)
        throw Error(std::string(who_) + ": the compressor failed");
}

void RowDeflater::row(std::uint8_t* data, bool complete, std::vector<std::uint8_t>& out,
                      std::vector<DeflateRepeat>* repeats)
{
    if (far_) {
        far_row(data, out, repeats);
        return;
    }
    if (copies_) {
        copies_ = feed_with_copies(data, complete, out);
        return;
    }
    if (!complete) extend(data);
    feed(data, row_size_, Z_NO_FLUSH, out);
}

std::uint32_t RowDeflater::adler(const std::uint8_t* data) const
{
    if (prefix_ == row_size_) return std::uint32_t(adler32_z(1, data, row_size_));
    auto adler = std::uint32_t(adler32_z(1, data, prefix_));
    const std::uint8_t* unit = data + head_;
    const std::size_t tail = row_size_ - prefix_;
    const auto period = std::uint32_t(adler32_z(1, unit, period_));
    adler = append_adler(adler, repeat_adler(period, period_, tail / period_), tail - tail % period_);
    const std::size_t partial = tail % period_;
    return append_adler(adler, std::uint32_t(adler32_z(1, unit, partial)), partial);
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

// zlib gets the row up to the end of its first period, then the stream ends
// on a byte boundary. If what zlib made of that says the copies of the
// period are worth it, they follow as one block and zlib starts afresh,
// since its history no longer holds what the stream does; else zlib gets
// them too. Returns whether they were.
bool RowDeflater::feed_with_copies(std::uint8_t* data, bool complete, std::vector<std::uint8_t>& out)
{
    const std::size_t before = out.size();
    feed(data, prefix_, Z_SYNC_FLUSH, out);
    const std::uint64_t zlib_cost = out.size() - before;
    const std::uint64_t copies = row_size_ - prefix_;
    if (zlib_cost * copies < kCopyShare * copies_cost_ * prefix_) {
        if (!complete) extend(data);
        feed(data + prefix_, row_size_ - prefix_, Z_NO_FLUSH, out);
        return false;
    }
    append_repeat_block(out, copies, period_);
    restart();
    return true;
}

// The copies' compressed bytes, which stand for every copy but those zlib
// saw, end on a byte boundary and refer back less than a period: into the
// copy before them, the same whatever copy that is. Unprimed, a full flush
// after the head leaves them nothing to refer to and the period is
// compressed once; primed, the first copy follows the head as zlib would
// have it and the second, which refers back into the first, stands for the
// rest. What follows the copies refers back into the last of them.
void RowDeflater::far_row(const std::uint8_t* data, std::vector<std::uint8_t>& out,
                          std::vector<DeflateRepeat>* repeats)
{
    std::uint64_t times = (row_size_ - head_) / period_;
    if (primed_) {
        feed(data, head_ + period_, Z_SYNC_FLUSH, out);
        --times;
    } else {
        feed(data, head_, Z_FULL_FLUSH, out);
    }
    const std::size_t at = out.size();
    feed(data + head_, period_, Z_SYNC_FLUSH, out);
    const std::size_t size = out.size() - at;
    if (repeats) {
        repeats->push_back({at, size, times});
    } else {
        out.reserve(out.size() + size * (times - 1));
        for (std::uint64_t i = 1; i < times; ++i) out.insert(out.end(), out.begin() + std::ptrdiff_t(at),
                                                            out.begin() + std::ptrdiff_t(at + size));
    }
    feed(data + head_, (row_size_ - head_) % period_, Z_NO_FLUSH, out);
}

void RowDeflater::feed(const std::uint8_t* data, std::size_t size, int flush, std::vector<std::uint8_t>& out)
{
    // A row is at most kMaxDecodedBytes long, well within zlib's counts.
    zs_.next_in = const_cast<Bytef*>(data);
    zs_.avail_in = uInt(size);
    do {
        zs_.next_out = stage_.data();
        zs_.avail_out = uInt(stage_.size());
        if (deflate(&zs_, flush) == Z_STREAM_ERROR) throw Error(std::string(who_) + ": the compressor failed");
        out.insert(out.end(), stage_.data(), stage_.data() + (stage_.size() - zs_.avail_out));
    } while (zs_.avail_in > 0 || zs_.avail_out == 0);
}

}  // namespace tesslib
