#include "sheet/png_runs.h"

#include "job/progress.h"

#include <algorithm>
#include <cstring>

namespace tesslib {

namespace {

// Pieces of about this many bytes: several for each core even on a small
// page, large enough that starting each without the data before it costs
// little.
constexpr std::uint64_t kPieceBytes = std::uint64_t{1} << 20;

struct Run {
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::size_t same_as = 0;  // the first run equal to this one
    std::size_t pieces_begin = 0, pieces_end = 0;
};

// Whether runs p and q, and the rows above them, are the same rows.
bool same_rows(const Run& p, const Run& q, const RowAt& a, const RowAt& b, std::size_t row_bytes)
{
    if (p.count != q.count || p.first == 0 || q.first == 0) return false;
    for (std::int64_t i = -1; i < p.count; ++i)
        if (std::memcmp(a(p.first + i), b(q.first + i), row_bytes) != 0) return false;
    return true;
}

std::vector<Run> runs_between(std::vector<std::int64_t> cuts, std::int64_t height)
{
    cuts.push_back(0);
    cuts.push_back(height);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Run> runs;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (cuts[i] < 0 || cuts[i + 1] > height) continue;
        Run run;
        run.first = cuts[i];
        run.count = cuts[i + 1] - cuts[i];
        runs.push_back(run);
    }
    return runs;
}

}  // namespace

void write_png_runs(PngWriter& writer, std::int64_t height, const std::function<RowAt()>& rows,
                    std::vector<std::int64_t> cuts, Progress& progress, double compressed)
{
    RowFormat format;
    format.row_bytes = writer.row_bytes();
    format.bpp = writer.bytes_per_pixel();
    format.level = writer.level();
    format.depth = writer.depth();
    std::vector<Run> runs = runs_between(std::move(cuts), height);

    std::vector<std::size_t> distinct;
    std::vector<RowPiece> pieces;
    {
        const RowAt a = rows(), b = rows();
        const auto piece_rows = std::int64_t(std::max<std::uint64_t>(1, kPieceBytes / (format.row_bytes + 1)));
        for (std::size_t r = 0; r < runs.size(); ++r) {
            progress.check();
            Run& run = runs[r];
            run.same_as = r;
            for (std::size_t d : distinct)
                if (same_rows(run, runs[d], a, b, format.row_bytes)) {
                    run.same_as = d;
                    break;
                }
            if (run.same_as != r) continue;
            distinct.push_back(r);
            run.pieces_begin = pieces.size();
            for (std::int64_t y = run.first; y < run.first + run.count; y += piece_rows) {
                RowPiece piece;
                piece.first = y;
                piece.count = std::min(piece_rows, run.first + run.count - y);
                pieces.push_back(std::move(piece));
            }
            run.pieces_end = pieces.size();
        }
    }

    progress.next_stage(compressed);
    deflate_pieces(pieces, rows, format, progress);
    progress.next_stage(1);
    writer.begin();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        progress.step(double(r) / double(runs.size()));
        const Run& run = runs[runs[r].same_as];
        for (std::size_t p = run.pieces_begin; p < run.pieces_end; ++p) writer.deflated(pieces[p].out);
    }
    progress.check();
    writer.finish();
}

}  // namespace tesslib
