#include "deflate/deflate_rows.h"

#include "deflate/deflate_repeat.h"
#include "deflate/png_filter.h"
#include "deflate/row_deflater.h"
#include "job/cores.h"
#include "job/progress.h"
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
    // Rows that do not repeat within themselves: the deflater's plain stream.
    PieceCompressor(RowAt rows, const RowFormat& format)
        : rows_(std::move(rows)), format_(format), above_(format.row_bytes), filtered_(format.row_bytes + 1),
          deflater_(format.level, format.mem_level, format.strategy, format.row_bytes + 1, format.row_bytes + 1,
                    format.row_bytes + 1, "zlib")
    {
    }

    void run(RowPiece& piece, const Progress& progress)
    {
        deflater_.reset();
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
            if (dictionary.size() > kDeflateWindow)
                dictionary.erase(dictionary.begin(), dictionary.end() - std::ptrdiff_t(kDeflateWindow));
            deflater_.set_dictionary(dictionary);
        }
        out.data.reserve(std::size_t(piece.count) * filtered_.size() / 4 + 64);
        for (; y < piece.first + piece.count; ++y) {
            progress.check();
            next_row(y);
            out.adler = std::uint32_t(adler32_z(out.adler, filtered_.data(), filtered_.size()));
            deflater_.row(filtered_.data(), true, out.data);
        }
        deflater_.feed(nullptr, 0, Z_SYNC_FLUSH, out.data);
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

    RowAt rows_;
    RowFormat format_;
    std::vector<std::uint8_t> above_;  // the raw row above the next one
    std::vector<std::uint8_t> filtered_;
    RowDeflater deflater_;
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
    const int threads = std::clamp(int(usable_cores()), 1, int(std::min<std::size_t>(count, 8)));
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    progress.check();
}

}  // namespace tesslib
