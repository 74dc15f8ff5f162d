#include "png/deflate_rows.h"

#include "job/progress.h"
#include "png/deflate_repeat.h"
#include "png/png_filter.h"
#include <tesslib/tesslib.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace tesslib {

namespace {

class PieceCompressor {
public:
    PieceCompressor(RowAt rows, const RowFormat& format)
        : rows_(std::move(rows)), format_(format), above_(format.row_bytes), filtered_(format.row_bytes + 1),
          stage_(1 << 16)
    {
        if (deflateInit2(&zs_, format.level, Z_DEFLATED, -15, kPngMemLevel, kPngStrategy) != Z_OK)
            throw std::bad_alloc();  // zlib's only failure here: the caller names the file
    }
    ~PieceCompressor() { deflateEnd(&zs_); }
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    void run(RowPiece& piece, const Progress& progress)
    {
        if (deflateReset(&zs_) != Z_OK) throw Error("zlib failed to compress the picture");
        DeflatedRows& out = piece.out;
        out = DeflatedRows{};
        std::int64_t y = piece.first - piece.context;
        if (y == 0)
            std::fill(above_.begin(), above_.end(), std::uint8_t{0});
        else
            std::memcpy(above_.data(), rows_(y - 1), above_.size());
        if (piece.context > 0) {
            std::vector<std::uint8_t> dictionary;
            for (; y < piece.first; ++y) {
                next_row(y);
                dictionary.insert(dictionary.end(), filtered_.begin(), filtered_.end());
                if (dictionary.size() > 2 * kDeflateWindow)
                    dictionary.erase(dictionary.begin(), dictionary.end() - std::ptrdiff_t(kDeflateWindow));
            }
            const std::size_t keep = std::min(dictionary.size(), kDeflateWindow);
            if (deflateSetDictionary(&zs_, dictionary.data() + (dictionary.size() - keep), uInt(keep)) != Z_OK)
                throw Error("zlib failed to compress the picture");
        }
        out.data.reserve(std::size_t(piece.count) * filtered_.size() / 4 + 64);
        for (; y < piece.first + piece.count; ++y) {
            progress.check();
            next_row(y);
            out.adler = std::uint32_t(adler32_z(out.adler, filtered_.data(), filtered_.size()));
            feed(filtered_.data(), filtered_.size(), Z_NO_FLUSH, out.data);
        }
        feed(nullptr, 0, Z_SYNC_FLUSH, out.data);
        out.data.shrink_to_fit();
        out.rows = piece.count;
        out.size = std::uint64_t(piece.count) * filtered_.size();
    }

private:
    void next_row(std::int64_t y)
    {
        const std::uint8_t* cur = rows_(y);
        if (format_.level == 0)
            unfiltered_row(cur, format_.row_bytes, filtered_.data());
        else
            filter_row(cur, above_.data(), format_.row_bytes, format_.bpp, format_.row_bytes, filtered_.data());
        std::memcpy(above_.data(), cur, format_.row_bytes);
    }

    void feed(const std::uint8_t* data, std::size_t size, int flush, std::vector<std::uint8_t>& out)
    {
        // A row is at most kMaxDecodedBytes long, well within zlib's counts.
        zs_.next_in = const_cast<Bytef*>(data);
        zs_.avail_in = uInt(size);
        do {
            zs_.next_out = stage_.data();
            zs_.avail_out = uInt(stage_.size());
            if (deflate(&zs_, flush) == Z_STREAM_ERROR) throw Error("zlib failed to compress the picture");
            out.insert(out.end(), stage_.data(), stage_.data() + (stage_.size() - zs_.avail_out));
        } while (zs_.avail_in > 0 || zs_.avail_out == 0);
    }

    RowAt rows_;
    RowFormat format_;
    std::vector<std::uint8_t> above_;  // the raw row above the next one
    std::vector<std::uint8_t> filtered_;
    std::vector<std::uint8_t> stage_;
    z_stream zs_{};
};

}  // namespace

std::int64_t window_rows(std::int64_t first, std::int64_t start, std::size_t row_bytes)
{
    const auto window = std::int64_t((kDeflateWindow + row_bytes) / (row_bytes + 1));
    return std::min(window, first - start);
}

void deflate_pieces(std::vector<RowPiece>& pieces, const std::function<RowAt()>& rows, const RowFormat& format,
                    Progress& progress)
{
    const std::size_t count = pieces.size();
    if (count == 0) return;
    std::atomic<std::size_t> next{0}, done{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    const auto work = [&] {
        try {
            PieceCompressor compressor(rows(), format);
            for (std::size_t i; (i = next.fetch_add(1)) < count;) {
                if (progress.cancelled()) return;
                compressor.run(pieces[i], progress);
                progress.part_done(double(done.fetch_add(1) + 1) / double(count));
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            next = count;
        }
    };
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, int(std::min<std::size_t>(count, 8)));
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    progress.check();
}

}  // namespace tesslib
