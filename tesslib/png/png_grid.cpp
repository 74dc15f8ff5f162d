#include "png/png_grid.h"

#include "deflate/png_filter.h"
#include "deflate/row_deflater.h"
#include "grid/row_pipeline.h"
#include "job/progress.h"
#include <tesslib/tesslib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <new>

namespace tesslib {

namespace {

// Rows of about this many bytes make one stripe: enough stripes to share
// among the cores, few enough that starting each on its own, without the
// 32 KiB before it, costs next to nothing.
constexpr std::uint64_t kStripeBytes = std::uint64_t{4} << 20;
// ... and of no more than this many bytes of the source's rows, which stay in
// the row pipeline while the stripe is compressed. The pipeline keeps some
// 8 MiB of them, enough for 16 such stripes at once: with one column, 4 MiB
// of canvas rows held 3 MiB of a 5K photo's, and its frame ran on 2 or 3
// cores however many it had.
constexpr std::uint64_t kStripeSourceBytes = std::uint64_t{512} << 10;
// A band's identical rows are compressed this many bytes at a time.
constexpr std::uint64_t kRunBytes = std::uint64_t{4} << 20;
// Rows [first, first + count) of the canvas, each `copies` times over,
// compressed on their own.
struct Job {
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::int64_t copies = 1;
    DeflatedRows out;
};

// The source rows a job reads: those of its rows and of the row above them,
// which the filters look at.
RowPipeline::Needs source_rows_read(const Job& job, const GridLayout& l)
{
    RowPipeline::Needs needs;
    for (std::int64_t y = std::max<std::int64_t>(0, job.first - 1); y < job.first + job.count; ++y) {
        const int sy = l.source_row(y);
        if (sy < 0) continue;
        needs.ready_at = std::max(needs.ready_at, sy + 1);
        if (sy > 0) needs.keeps_from = std::min(needs.keeps_from, sy);
    }
    return needs;
}

// Which compressed job goes into the file next, and how many times in a row.
struct Entry {
    std::size_t job;
    std::uint64_t times;
};

struct Plan {
    std::vector<Job> jobs;
    std::vector<Entry> top;  // the top margin
    std::vector<Entry> first_tile_row;  // tile row 0 and the band below it
    std::vector<Entry> tile_row;  // every later tile row and its band
};

std::size_t add_job(Plan& plan, std::int64_t first, std::int64_t count, std::int64_t copies)
{
    Job job;
    job.first = first;
    job.count = count;
    job.copies = copies;
    plan.jobs.push_back(std::move(job));
    return plan.jobs.size() - 1;
}

// Rows [first, first + count), `stripe` rows a job.
std::vector<Entry> add_rows(Plan& plan, std::int64_t first, std::int64_t count, std::int64_t stripe)
{
    std::vector<Entry> entries;
    for (std::int64_t at = first; at < first + count; at += stripe) {
        const std::int64_t n = std::min(stripe, first + count - at);
        entries.push_back({add_job(plan, at, n, 1), 1});
    }
    return entries;
}

// `copies` band rows that follow band rows. Canvas row 1 is one of them.
std::vector<Entry> add_band_run(Plan& plan, std::int64_t copies, std::uint64_t row_size)
{
    std::vector<Entry> entries;
    if (copies < 1) return entries;
    const auto per_job = std::min(copies, std::int64_t(std::max<std::uint64_t>(1, kRunBytes / row_size)));
    entries.push_back({add_job(plan, 1, 1, per_job), std::uint64_t(copies / per_job)});
    if (copies % per_job) entries.push_back({add_job(plan, 1, 1, copies % per_job), 1});
    return entries;
}

void append(std::vector<Entry>& to, const std::vector<Entry>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

Plan make_plan(const GridLayout& l, std::size_t source_row_bytes)
{
    Plan plan;
    const std::uint64_t row_size = l.row_bytes() + 1;
    const auto stripe = std::int64_t(std::max<std::uint64_t>(
        1, std::min(kStripeBytes / row_size, kStripeSourceBytes / std::max<std::size_t>(1, source_row_bytes))));
    const std::int64_t h = l.tile_height;
    const std::int64_t g = l.gap;
    // The heavy jobs first, so that the small ones fill the gaps at the end.
    if (g > 0) {
        // Tile rows 1 on and the band's first row, which follows a tile row.
        const std::vector<Entry> body = add_rows(plan, g + 1, h, stripe);
        const std::vector<Entry> head = add_rows(plan, g, 1, stripe);
        const std::vector<Entry> band = add_band_run(plan, g - 1, row_size);
        append(plan.top, add_rows(plan, 0, 1, stripe));
        append(plan.top, band);
        append(plan.first_tile_row, head);
        append(plan.first_tile_row, body);
        append(plan.first_tile_row, band);
        plan.tile_row = plan.first_tile_row;
    } else {
        // Without bands, the first row of a tile row follows nothing at the
        // top and the tile's last row further down.
        const std::vector<Entry> body = add_rows(plan, 1, h - 1, stripe);
        append(plan.first_tile_row, add_rows(plan, 0, 1, stripe));
        append(plan.first_tile_row, body);
        if (l.rows > 1) {
            append(plan.tile_row, add_rows(plan, h, 1, stripe));
            append(plan.tile_row, body);
        }
    }
    return plan;
}

// A worker's own rows, buffers and compressor.
class Compressor {
public:
    Compressor(RowSource::SourceRow source_row, int source_channels, int source_depth, const GridLayout& layout,
               int level, const Progress& progress)
        : rows_(std::move(source_row), source_channels, source_depth, layout), progress_(progress),
          stored_(level == 0),
          row_bytes_(layout.row_bytes()), bpp_(std::size_t(layout.bytes_per_pixel())),
          period_((std::size_t(layout.tile_width) + std::size_t(layout.gap)) * bpp_),
          // Filters read no further into a row than its first period and a pixel.
          prefix_(std::min(row_bytes_, period_ + bpp_)),
          // The filter type, then the row, which repeats its period from a
          // pixel on.
          deflater_(level, row_bytes_ + 1, 1 + bpp_, period_, "PNG writer", layout.depth),
          above_(prefix_), filtered_(row_bytes_ + 1)
    {
    }

    void run(Job& job)
    {
        deflater_.reset();
        DeflatedRows& out = job.out;
        out = DeflatedRows{};
        start_at(job.first);

        const std::uint64_t row_size = row_bytes_ + 1;
        for (std::int64_t i = 0; i < job.count; ++i) {
            progress_.check();
            next_row();
            const std::uint32_t adler = deflater_.adler(filtered_.data());
            if (job.copies == 1)
                deflater_.row(filtered_.data(), true, out.data, &out.repeats);
            else  // identical rows: the compressor codes each as a few long matches
                for (std::int64_t c = 0; c < job.copies; ++c) deflater_.feed(filtered_.data(), row_size, out.data);
            out.adler = append_adler(out.adler, repeat_adler(adler, row_size, std::uint64_t(job.copies)),
                                     row_size * std::uint64_t(job.copies));
        }
        deflater_.flush(out.data);
        out.data.shrink_to_fit();
        out.rows = job.count * job.copies;
        out.size = std::uint64_t(out.rows) * row_size;
    }

private:
    // The next row to filter is canvas row y.
    void start_at(std::int64_t y)
    {
        y_ = y;
        if (y == 0)
            std::fill(above_.begin(), above_.end(), std::uint8_t{0});
        else
            std::memcpy(above_.data(), rows_.row(y - 1), prefix_);
    }

    // Canvas row y_ into filtered_, against the row above it.
    void next_row()
    {
        const std::uint8_t* cur = rows_.row(y_);
        // The filters' unit is a whole pixel in bytes, two a sample at 16 bits.
        if (stored_)
            unfiltered_row(cur, row_bytes_, filtered_.data());
        else
            filter_row(cur, above_.data(), row_bytes_, bpp_, period_, filtered_.data());
        std::memcpy(above_.data(), cur, prefix_);
        ++y_;
    }

    RowSource rows_;
    const Progress& progress_;
    bool stored_;  // level 0: the rows unfiltered
    std::size_t row_bytes_;
    std::size_t bpp_;
    std::size_t period_;
    std::size_t prefix_;
    RowDeflater deflater_;
    std::int64_t y_ = 0;
    std::vector<std::uint8_t> above_;  // the first prefix_ bytes of the row above y_
    std::vector<std::uint8_t> filtered_;
};

// Runs every job while the source is decoded, in the order of the rows they
// read, so that rows are let go from the top; the jobs that read none but
// row 0 go last, as they cost little.
void run_jobs(std::vector<Job>& jobs, ImageReader& source, const GridLayout& layout, int level,
              Progress& progress)
{
    std::vector<RowPipeline::Needs> needs(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) needs[i] = source_rows_read(jobs[i], layout);
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return needs[a].keeps_from < needs[b].keeps_from; });
    std::vector<RowPipeline::Needs> ordered;
    for (std::size_t i : order) ordered.push_back(needs[i]);

    RowPipeline pipeline(source, std::move(ordered), false, progress);
    pipeline.run([&]() -> RowPipeline::Worker {
        const auto row = [&pipeline](int y) { return pipeline.row(y); };
        auto compressor = std::make_shared<Compressor>(row, source.channels(), source.depth(), layout,
                                                         level, progress);
        return [&jobs, &order, compressor](std::size_t i) { compressor->run(jobs[order[i]]); };
    });
}

// Writes `entries`, of which `written` of `total` came before.
void write_entries(PngWriter& writer, const Plan& plan, const std::vector<Entry>& entries, Progress& progress,
                   std::size_t& written, std::size_t total)
{
    for (const Entry& e : entries) {
        progress.step(double(written++) / double(total));
        writer.deflated(plan.jobs[e.job].out, e.times);
    }
}

}  // namespace

void write_png_grid(PngWriter& writer, ImageReader& source, const GridLayout& layout, Progress& progress,
                    double compressed)
{
    Plan plan = make_plan(layout, source.row_bytes());
    progress.next_stage(compressed);
    run_jobs(plan.jobs, source, layout, writer.level(), progress);
    progress.next_stage(1);
    const std::size_t total =
        plan.top.size() + plan.first_tile_row.size() + std::size_t(layout.rows - 1) * plan.tile_row.size();
    std::size_t written = 0;
    writer.begin();
    write_entries(writer, plan, plan.top, progress, written, total);
    write_entries(writer, plan, plan.first_tile_row, progress, written, total);
    for (int r = 1; r < layout.rows; ++r) write_entries(writer, plan, plan.tile_row, progress, written, total);
    progress.check();
    writer.finish();
}

}  // namespace tesslib
