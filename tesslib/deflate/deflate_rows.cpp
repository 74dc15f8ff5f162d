#include "deflate/deflate_rows.h"

#include "deflate/png_filter.h"
#include "deflate/row_deflater.h"
#include "job/cores.h"
#include "job/progress.h"
#include <tesslib/tesslib.h>

#include <libdeflate.h>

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
          deflater_(format.level, format.row_bytes + 1, format.row_bytes + 1, format.row_bytes + 1,
                    "Compressing the rows", format.depth)
    {
    }

    void run(RowPiece& piece, const Progress& progress)
    {
        deflater_.reset();
        DeflatedRows& out = piece.out;
        out = DeflatedRows{};
        std::int64_t y = piece.first;
        if (y == 0)
            std::fill(above_.begin(), above_.end(), std::uint8_t{0});
        else
            std::memcpy(above_.data(), rows_(y - 1), above_.size());
        out.data.reserve(std::size_t(piece.count) * filtered_.size() / 4 + 64);
        for (; y < piece.first + piece.count; ++y) {
            progress.check();
            next_row(y);
            out.adler = libdeflate_adler32(out.adler, filtered_.data(), filtered_.size());
            deflater_.row(filtered_.data(), true, out.data);
        }
        deflater_.flush(out.data);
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
