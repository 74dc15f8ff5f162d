#include "jpeg/jpeg_grid.h"

#include "base/jpeg_markers.h"
#include "jpeg/jpeg_writer.h"
#include "grid/row_pipeline.h"
#include "job/progress.h"
#include <tesslib/tesslib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tesslib {

namespace {

// Rows of about this many bytes make one stripe: enough stripes to share
// among the cores, few enough that the markers between them cost nothing.
constexpr std::uint64_t kStripeBytes = std::uint64_t{4} << 20;
// A restart interval is counted in MCUs, in 16 bits.
constexpr std::int64_t kMaxRestartInterval = 65535;
// The MCU rows spread over the canvas whose symbols, with those of its
// edges, choose an optimised file's tables.
constexpr std::size_t kSampleMcuRows = 32;

using namespace jpeg_marker;

// Where a JPEG that JpegWriter made has its frame header and its scan.
struct Parts {
    std::size_t sof = 0;  // the SOFn marker
    std::size_t sos = 0;  // the SOS marker
    std::size_t data = 0;  // the first byte of coded data
    std::size_t end = 0;  // the EOI marker, the last two bytes
};

Parts find_parts(const std::vector<std::uint8_t>& jpeg)
{
    const auto bad = [] { return Error("JPEG writer: a stripe it made has an unexpected layout"); };
    Parts parts;
    std::size_t at = 2;  // after SOI
    for (;;) {
        if (at + 4 > jpeg.size() || jpeg[at] != kMarker) throw bad();
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (is_sof(marker))
            parts.sof = at;
        if (marker == kSos) {
            parts.sos = at;
            parts.data = at + 2 + length;
            break;
        }
        at += 2 + length;
    }
    if (parts.sof == 0 || jpeg.size() < parts.data + 2 || jpeg[jpeg.size() - 2] != kMarker
        || jpeg.back() != kEoi)
        throw bad();
    parts.end = jpeg.size() - 2;
    return parts;
}

class StripedJpeg {
public:
    StripedJpeg(Sink& sink, ImageReader& source, const GridLayout& layout, Progress& progress,
                const JpegSettings& settings)
        : sink_(sink), source_(source), layout_(layout), progress_(progress), settings_(settings)
    {
        const std::int64_t mcu_width = JpegWriter::mcu_width(layout.channels, settings.subsampling);
        const std::int64_t mcu_height = JpegWriter::mcu_height(layout.channels, settings.subsampling);
        const std::int64_t mcus_per_row = (layout.width + mcu_width - 1) / mcu_width;
        const auto wanted = std::int64_t(kStripeBytes / (layout.row_bytes() * std::uint64_t(mcu_height)));
        const std::int64_t mcu_rows = std::clamp<std::int64_t>(wanted, 1, kMaxRestartInterval / mcus_per_row);
        restart_interval_ = mcu_rows * mcus_per_row;
        stripe_rows_ = mcu_rows * mcu_height;
        stripes_.resize(std::size_t((layout.height + stripe_rows_ - 1) / stripe_rows_));
        mcu_height_ = mcu_height;
        if (settings.optimize && stripes_.size() > 1) plan_sample();
    }

    // What the file's header is to say besides the pixels.
    void set_metadata(const Metadata& metadata) { metadata_ = metadata; }

    void write()
    {
        // Every row stays: each tile row reads the source again.
        RowPipeline pipeline(source_, needs(), true, progress_);
        pipeline.run(
            [&]() -> RowPipeline::Worker {
                const auto row = [&pipeline](int y) { return pipeline.row(y); };
                auto rows = std::make_shared<RowSource>(row, source_.channels(), source_.depth(), layout_);
                return [this, rows](std::size_t i) {
                    if (i < sample_.size())
                        count_part(*rows, i);
                    else
                        encode(*rows, i - sample_.size());
                };
            },
            [this](std::size_t i) {
                if (i >= sample_.size()) deliver(i - sample_.size());
            });
    }

private:
    std::int64_t first_row(std::size_t i) const { return std::int64_t(i) * stripe_rows_; }
    std::int64_t end_row(std::size_t i) const { return std::min(layout_.height, first_row(i + 1)); }

    // The sample's rows first, each counted as soon as the source rows it
    // shows are in, while the decoder gives out the rest; then the stripes,
    // which wait for the whole sample.
    std::vector<RowPipeline::Needs> needs() const
    {
        std::vector<RowPipeline::Needs> needs(sample_.size() + stripes_.size());
        for (std::size_t k = 0; k < sample_.size(); ++k) needs[k].ready_at = sample_[k].ready_at;
        for (std::size_t i = 0; i < stripes_.size(); ++i) {
            RowPipeline::Needs& n = needs[sample_.size() + i];
            n.ready_at = sample_ready_at_;
            for (std::int64_t y = first_row(i); y < end_row(i); ++y)
                n.ready_at = std::max(n.ready_at, layout_.source_row(y) + 1);
        }
        return needs;
    }

    // Stripes coded apart share one set of tables, so those cannot come from
    // libjpeg's two passes over each; and the grid repeats, so a sample of
    // its MCU rows stands for the whole. Rows where a tile meets a band (or
    // the next tile) hold edges no other row has, one kind for each way the
    // MCU grid cuts them: each kind is sampled once and counts as often as
    // it occurs. Rows within the tiles are sampled evenly and count for all
    // of them. Every symbol the sample lacks still gets a code.
    void plan_sample()
    {
        const std::int64_t mcu_rows = (layout_.height + mcu_height_ - 1) / mcu_height_;
        // What each pixel row of an MCU row is: band, a tile's first or last
        // row, a row within a tile, or past the canvas (libjpeg repeats the
        // last row).
        const auto kind_of = [&](std::int64_t y) -> std::uint8_t {
            if (y >= layout_.height) return 4;
            const int row = layout_.source_row(y);
            return row < 0 ? 0 : row == 0 ? 1 : row + 1 == layout_.tile_height ? 2 : 3;
        };
        std::map<std::vector<std::uint8_t>, std::pair<std::int64_t, std::uint64_t>> edges;  // first, how many
        std::vector<std::int64_t> within;
        for (std::int64_t m = 0; m < mcu_rows; ++m) {
            std::vector<std::uint8_t> kinds(static_cast<std::size_t>(mcu_height_));
            for (std::int64_t r = 0; r < mcu_height_; ++r) kinds[std::size_t(r)] = kind_of(m * mcu_height_ + r);
            if (std::all_of(kinds.begin(), kinds.end(), [](std::uint8_t k) { return k == 3; })) {
                within.push_back(m);
                continue;
            }
            const auto at = edges.try_emplace(std::move(kinds), m, 0).first;
            at->second.second++;
        }
        const std::size_t spread = std::min(within.size(), kSampleMcuRows);
        // Weights in whole numbers: each spread row stands for
        // within.size() / spread rows.
        for (const auto& [kinds, first_count] : edges)
            sample_.push_back({first_count.first, first_count.second * std::max<std::size_t>(spread, 1), 0});
        for (std::size_t j = 0; j < spread; ++j)
            sample_.push_back({within[(2 * j + 1) * within.size() / (2 * spread)], within.size(), 0});
        for (SampleRow& s : sample_) {
            for (std::int64_t y = s.mcu_row * mcu_height_; y < std::min(layout_.height, (s.mcu_row + 1) * mcu_height_); ++y)
                s.ready_at = std::max(s.ready_at, layout_.source_row(y) + 1);
            sample_ready_at_ = std::max(sample_ready_at_, s.ready_at);
        }
        std::stable_sort(sample_.begin(), sample_.end(),
                         [](const SampleRow& a, const SampleRow& b) { return a.ready_at < b.ready_at; });
        sample_claimed_.assign(sample_.size(), false);
    }

    // The symbols of one MCU row as a JPEG of its own codes them.
    JpegSymbolCounts count_sample(RowSource& rows, std::int64_t m)
    {
        const std::int64_t top = m * mcu_height_;
        const std::int64_t bottom = std::min(layout_.height, top + mcu_height_);
        MemorySink memory;
        JpegWriter writer(memory, layout_.width, bottom - top, layout_.channels,
                          {settings_.quality, settings_.subsampling, false});
        writer.begin();
        for (std::int64_t y = top; y < bottom; ++y) {
            progress_.check();
            writer.row(rows.row(y));
        }
        writer.finish();
        JpegSymbolCounts counts;
        counts.add(memory.bytes);
        return counts;
    }

    // Counts part k of the sample unless another thread has taken it. A
    // part is only taken by a thread that counts it at once, so a wait for
    // the tables is always for a thread at work.
    void count_part(RowSource& rows, std::size_t k)
    {
        {
            const std::lock_guard lock(sample_mutex_);
            if (sample_claimed_[k] || sample_failure_) return;
            sample_claimed_[k] = true;
        }
        JpegSymbolCounts counts;
        try {
            counts = count_sample(rows, sample_[k].mcu_row);
        } catch (...) {
            const std::lock_guard lock(sample_mutex_);
            if (!sample_failure_) sample_failure_ = std::current_exception();
            sample_counted_.notify_all();
            throw;
        }
        const std::lock_guard lock(sample_mutex_);
        sample_counts_.add(counts, sample_[k].weight);
        if (++sample_done_ == sample_.size()) {
            tables_ = sample_counts_.tables();
            sample_counted_.notify_all();
        }
    }

    // The tables, once the sample is counted: parts no worker has taken yet
    // are counted here.
    const JpegTables& tables(RowSource& rows)
    {
        for (std::size_t k = 0; k < sample_.size(); ++k) count_part(rows, k);
        std::unique_lock lock(sample_mutex_);
        sample_counted_.wait(lock, [&] { return tables_ || sample_failure_; });
        if (sample_failure_) std::rethrow_exception(sample_failure_);
        return *tables_;
    }

    // A stripe on its own is a JPEG whose coded data are those that follow a
    // restart marker: the DC predictions start from zero, and the last byte
    // is padded out.
    void encode(RowSource& rows, std::size_t i)
    {
        MemorySink memory;
        JpegWriter writer(memory, layout_.width, end_row(i) - first_row(i), layout_.channels, settings_);
        if (!sample_.empty()) writer.set_huffman_tables(tables(rows));
        // Only the first stripe's headers are kept.
        if (i == 0) writer.set_metadata(metadata_);
        writer.begin();
        for (std::int64_t y = first_row(i); y < end_row(i); ++y) {
            progress_.check();
            writer.row(rows.row(y));
        }
        writer.finish();
        stripes_[i] = std::move(memory.bytes);
    }

    void deliver(std::size_t i)
    {
        std::vector<std::uint8_t> stripe = std::move(stripes_[i]);
        if (stripes_.size() == 1) {
            put(stripe.data(), stripe.size());
            return;
        }
        const Parts parts = find_parts(stripe);
        if (i == 0) {
            // The first stripe's headers, with the whole height and the
            // restart interval.
            const auto height = std::uint16_t(layout_.height);
            stripe[parts.sof + 5] = std::uint8_t(height >> 8);
            stripe[parts.sof + 6] = std::uint8_t(height);
            put(stripe.data(), parts.sos);
            const auto interval = std::uint16_t(restart_interval_);
            const std::uint8_t dri[] = {kMarker, kDri, 0, 4, std::uint8_t(interval >> 8), std::uint8_t(interval)};
            put(dri, sizeof dri);
            put(stripe.data() + parts.sos, parts.data - parts.sos);
        } else {
            const std::uint8_t rst[] = {kMarker, std::uint8_t(kRst0 + (i - 1) % 8)};
            put(rst, sizeof rst);
        }
        put(stripe.data() + parts.data, parts.end - parts.data);
        if (i + 1 == stripes_.size()) {
            const std::uint8_t eoi[] = {kMarker, kEoi};
            put(eoi, sizeof eoi);
        }
    }

    void put(const std::uint8_t* data, std::size_t size)
    {
        if (!sink_.write(data, size)) throw sink_.failure();
    }

    Sink& sink_;
    ImageReader& source_;
    const GridLayout& layout_;
    Progress& progress_;
    JpegSettings settings_;
    Metadata metadata_;
    std::int64_t stripe_rows_ = 1;
    std::int64_t restart_interval_ = 1;
    std::int64_t mcu_height_ = 8;
    // The MCU rows sampled for the tables, and the source rows they show.
    struct SampleRow {
        std::int64_t mcu_row;
        std::uint64_t weight;  // how many rows of the canvas it stands for, times the same for all
        int ready_at;          // the source rows it shows
    };
    std::vector<SampleRow> sample_;
    int sample_ready_at_ = 0;
    std::mutex sample_mutex_;
    std::condition_variable sample_counted_;
    // Guarded by sample_mutex_:
    std::vector<bool> sample_claimed_;
    std::size_t sample_done_ = 0;
    JpegSymbolCounts sample_counts_;
    std::exception_ptr sample_failure_;
    std::optional<JpegTables> tables_;
    std::vector<std::vector<std::uint8_t>> stripes_;
};

}  // namespace

void write_jpeg_grid(Sink& sink, ImageReader& source, const GridLayout& layout, Progress& progress,
                     const Metadata& metadata, const JpegSettings& settings)
{
    progress.next_stage(1);
    StripedJpeg striped(sink, source, layout, progress, settings);
    striped.set_metadata(metadata);
    striped.write();
    progress.check();
}

}  // namespace tesslib
