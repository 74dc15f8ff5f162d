#include "tiff/tiff_grid.h"

#include "deflate/deflated_rows.h"
#include "deflate/row_deflater.h"
#include "grid/row_pipeline.h"
#include "job/progress.h"
#include "tiff/tiff_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>


namespace tesslib {

namespace {

// A strip of about this many bytes, or a row where rows are longer: large
// enough that a strip's own costs vanish, small enough for any reader.
constexpr std::uint64_t kStripBytes = std::uint64_t{64} << 10;
// libtiff's own Deflate setting is zlib's default; on rows after the
// horizontal predictor libdeflate's level 5 (zlib's 5, as libdeflate_level
// maps it) makes files within 2 % of its size in half the time, where its 6
// makes them smaller still but takes a quarter longer (bench/README.md).
constexpr int kLevel = 5;

struct Strips {
    std::int64_t rows = 1;   // rows a strip
    std::int64_t count = 0;
    // The strips of one period, each compressed once, strip s being strip
    // s % cycle again (the last, when shorter, apart); 0: every strip is
    // compressed.
    std::int64_t cycle = 0;
};

Strips plan_strips(const GridLayout& l, TiffCompression compression)
{
    Strips s;
    const std::int64_t wanted =
        std::clamp<std::int64_t>(std::int64_t(kStripBytes / std::max<std::uint64_t>(1, l.row_bytes())), 1, l.height);
    s.rows = wanted;
    if (compression == TiffCompression::Deflate) {
        // A strip that divides the period repeats with it. Short strips
        // would make many; a whole period a strip makes one a tile row.
        const std::int64_t period = std::int64_t(l.tile_height) + l.gap;
        std::int64_t d = std::min(wanted, period);
        while (period % d != 0) --d;
        if (d * 8 >= wanted || d == period) {
            s.rows = d;
            s.cycle = period / d;
        }
    }
    s.count = (l.height + s.rows - 1) / s.rows;
    return s;
}

// Canvas rows [first, first + count), made into strip bytes.
struct Job {
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::vector<std::uint8_t> out;
    std::vector<DeflateRepeat> repeats;  // runs of `out` that stand for several copies
};

RowPipeline::Needs source_rows_read(const Job& job, const GridLayout& l, bool rows_go)
{
    RowPipeline::Needs needs;
    for (std::int64_t y = job.first; y < job.first + job.count; ++y) {
        const int sy = l.source_row(y);
        if (sy < 0) continue;
        needs.ready_at = std::max(needs.ready_at, sy + 1);
        if (rows_go && sy > 0) needs.keeps_from = std::min(needs.keeps_from, sy);
    }
    return needs;
}

// A worker's rows, buffers and compressor.
class StripEncoder {
public:
    StripEncoder(RowSource::SourceRow source_row, int source_channels, int source_depth, const GridLayout& l,
                 TiffCompression compression, const Progress& progress)
        : rows_(std::move(source_row), source_channels, source_depth, l), progress_(progress),
          compression_(compression), depth_(l.depth), samples_(std::size_t(l.channels)),
          row_bytes_(l.row_bytes()), bpp_(std::size_t(l.bytes_per_pixel())),
          period_((std::size_t(l.tile_width) + std::size_t(l.gap)) * bpp_),
          // The predicted row repeats its first period from a pixel after it.
          prefix_(std::min(row_bytes_, period_ + bpp_))
    {
        if (compression_ != TiffCompression::Deflate) return;
        predicted_.resize(row_bytes_);
        // Copies beyond deflate's reach compressed once a row, alone.
        deflater_ = std::make_unique<RowDeflater>(kLevel, row_bytes_, bpp_, period_, "TIFF writer");
    }

    void run(Job& job)
    {
        if (compression_ == TiffCompression::Deflate)
            deflated(job);
        else
            samples(job);
    }

private:
    // The rows as samples in the machine's order, for libtiff.
    void samples(Job& job)
    {
        job.out.resize(std::size_t(job.count) * row_bytes_);
        for (std::int64_t i = 0; i < job.count; ++i) {
            progress_.check();
            std::uint8_t* out = job.out.data() + std::size_t(i) * row_bytes_;
            std::memcpy(out, rows_.row(job.first + i), row_bytes_);
            if (depth_ == 16 && std::endian::native == std::endian::little)
                for (std::size_t b = 0; b < row_bytes_; b += 2) std::swap(out[b], out[b + 1]);
        }
    }

    // A zlib stream of the rows after the horizontal predictor, samples
    // little-endian as the file is.
    void deflated(Job& job)
    {
        std::vector<std::uint8_t>& out = job.out;
        out = {0x78, 0x9c};  // deflate, 32 KiB window, default level
        job.repeats.clear();
        deflater_->reset();
        std::uint32_t adler = 1;
        for (std::int64_t i = 0; i < job.count; ++i) {
            progress_.check();
            predict(rows_.row(job.first + i));
            deflater_->row(predicted_.data(), false, out, &job.repeats);
            adler = append_adler(adler, deflater_->adler(predicted_.data()), row_bytes_);
        }
        deflater_->finish(out);
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(adler >> shift));
        out.shrink_to_fit();
    }

    // The first prefix_ bytes of the row, each sample less the one a pixel
    // before it.
    void predict(const std::uint8_t* cur)
    {
        std::uint8_t* out = predicted_.data();
        if (depth_ == 8) {
            std::memcpy(out, cur, samples_);
            for (std::size_t i = samples_; i < prefix_; ++i) out[i] = std::uint8_t(cur[i] - cur[i - samples_]);
            return;
        }
        const std::size_t step = 2 * samples_;
        for (std::size_t i = 0; i < prefix_; i += 2) {
            auto v = std::uint16_t(cur[i] << 8 | cur[i + 1]);
            if (i >= step) v = std::uint16_t(v - (cur[i - step] << 8 | cur[i - step + 1]));
            out[i] = std::uint8_t(v);
            out[i + 1] = std::uint8_t(v >> 8);
        }
    }

    RowSource rows_;
    const Progress& progress_;
    TiffCompression compression_;
    int depth_;
    std::size_t samples_;  // a pixel's
    std::size_t row_bytes_;
    std::size_t bpp_;
    std::size_t period_;
    std::size_t prefix_;
    std::vector<std::uint8_t> predicted_;
    std::unique_ptr<RowDeflater> deflater_;
};

std::function<RowPipeline::Worker()> encoders(std::vector<Job>& jobs, const std::vector<std::size_t>& order,
                                              RowPipeline& pipeline, ImageReader& source, const GridLayout& l,
                                              TiffCompression compression, const Progress& progress)
{
    return [&, compression]() -> RowPipeline::Worker {
        const auto row = [&pipeline](int y) { return pipeline.row(y); };
        auto encoder =
            std::make_shared<StripEncoder>(row, source.channels(), source.depth(), l, compression, progress);
        return [&jobs, &order, encoder](std::size_t i) { encoder->run(jobs[order[i]]); };
    };
}

// A strip's bytes; libtiff appends each piece to the strip.
void put(TiffWriter& writer, TiffCompression compression, std::int64_t strip, Job& job)
{
    const auto index = std::uint32_t(strip);
    if (compression != TiffCompression::Deflate) {
        writer.strip(index, job.out.data(), job.out.size());
        return;
    }
    const auto piece = [&](std::size_t at, std::size_t size) {
        if (size > 0) writer.raw_strip(index, job.out.data() + at, size);
    };
    std::size_t at = 0;
    for (const DeflateRepeat& r : job.repeats) {
        piece(at, r.at - at);
        for (std::uint64_t i = 0; i < r.times; ++i) piece(r.at, r.size);
        at = r.at + r.size;
    }
    piece(at, job.out.size() - at);
}

// The strips of one period, and the last when shorter, compressed while the
// source is decoded, in the order of the rows they read so that rows are let
// go from the top; then every strip written.
void write_cycle(TiffWriter& writer, const Strips& strips, ImageReader& source, const GridLayout& l,
                 Progress& progress, double compressed)
{
    std::vector<Job> jobs;
    for (std::int64_t s = 0; s < strips.cycle; ++s) jobs.push_back({s * strips.rows, strips.rows, {}, {}});
    const std::int64_t last_rows = l.height % strips.rows;
    if (last_rows) jobs.push_back({(strips.count - 1) * strips.rows, last_rows, {}, {}});

    std::vector<RowPipeline::Needs> needs(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) needs[i] = source_rows_read(jobs[i], l, true);
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return needs[a].keeps_from < needs[b].keeps_from; });
    std::vector<RowPipeline::Needs> ordered;
    for (std::size_t i : order) ordered.push_back(needs[i]);

    progress.next_stage(compressed);
    RowPipeline pipeline(source, std::move(ordered), false, progress);
    pipeline.run(encoders(jobs, order, pipeline, source, l, TiffCompression::Deflate, progress));

    progress.next_stage(1);
    for (std::int64_t s = 0; s < strips.count; ++s) {
        progress.step(double(s) / double(strips.count));
        Job& job = last_rows && s == strips.count - 1 ? jobs.back() : jobs[std::size_t(s % strips.cycle)];
        put(writer, TiffCompression::Deflate, s, job);
    }
}

// Every strip made on the workers as the source comes in, and written in
// order as soon as it is done. Every source row stays, since each tile row
// reads them again.
void write_in_order(TiffWriter& writer, const Strips& strips, ImageReader& source, const GridLayout& l,
                    TiffCompression compression, Progress& progress)
{
    std::vector<Job> jobs(std::size_t(strips.count));
    std::vector<RowPipeline::Needs> needs(jobs.size());
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t s = 0; s < jobs.size(); ++s) {
        const std::int64_t first = std::int64_t(s) * strips.rows;
        jobs[s] = {first, std::min(strips.rows, l.height - first), {}, {}};
        needs[s] = source_rows_read(jobs[s], l, false);
        order[s] = s;
    }
    progress.next_stage(1);
    RowPipeline pipeline(source, std::move(needs), true, progress);
    pipeline.run(encoders(jobs, order, pipeline, source, l, compression, progress),
                 [&](std::size_t s) {
                     put(writer, compression, std::int64_t(s), jobs[s]);
                     std::vector<std::uint8_t>().swap(jobs[s].out);
                     std::vector<DeflateRepeat>().swap(jobs[s].repeats);
                 });
}

}  // namespace

void check_tiff(const GridLayout& l) { TiffWriter::check(l.width, l.height, l.channels, l.depth); }

void write_tiff_grid(QIODevice& device, const std::string& name, ImageReader& source, const GridLayout& l,
                     const Metadata& metadata, TiffCompression compression, Progress& progress, double compressed)
{
    check_tiff(l);
    const Strips strips = plan_strips(l, compression);
    TiffShape shape;
    shape.width = l.width;
    shape.height = l.height;
    shape.channels = l.channels;
    shape.depth = l.depth;
    shape.compression = compression;
    shape.rows_per_strip = strips.rows;
    TiffWriter writer(device, name, shape, metadata);
    if (strips.cycle > 0)
        write_cycle(writer, strips, source, l, progress, compressed);
    else
        write_in_order(writer, strips, source, l, compression, progress);
    progress.check();
    writer.finish();
}

}  // namespace tesslib
