#include "jpeg/jpeg_grid.h"

#include "base/jpeg_markers.h"
#include "jpeg/jpeg_writer.h"
#include "grid/row_pipeline.h"
#include "job/progress.h"
#include <tesslib/tesslib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tesslib {

namespace {

// Rows of about this many bytes make one stripe: enough stripes to share
// among the cores, few enough that the markers between them cost nothing.
constexpr std::uint64_t kStripeBytes = std::uint64_t{4} << 20;
// A restart interval is counted in MCUs, in 16 bits.
constexpr std::int64_t kMaxRestartInterval = 65535;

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
                return [this, rows](std::size_t i) { encode(*rows, i); };
            },
            [this](std::size_t i) { deliver(i); });
    }

private:
    std::int64_t first_row(std::size_t i) const { return std::int64_t(i) * stripe_rows_; }
    std::int64_t end_row(std::size_t i) const { return std::min(layout_.height, first_row(i + 1)); }

    std::vector<RowPipeline::Needs> needs() const
    {
        std::vector<RowPipeline::Needs> needs(stripes_.size());
        for (std::size_t i = 0; i < stripes_.size(); ++i)
            for (std::int64_t y = first_row(i); y < end_row(i); ++y)
                needs[i].ready_at = std::max(needs[i].ready_at, layout_.source_row(y) + 1);
        return needs;
    }

    // A stripe on its own is a JPEG whose coded data are those that follow a
    // restart marker: the DC predictions start from zero, and the last byte
    // is padded out.
    void encode(RowSource& rows, std::size_t i)
    {
        MemorySink memory;
        JpegWriter writer(memory, layout_.width, end_row(i) - first_row(i), layout_.channels, settings_);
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
        if (!sink_.write(data, size)) throw Error(sink_.failure());
    }

    Sink& sink_;
    ImageReader& source_;
    const GridLayout& layout_;
    Progress& progress_;
    JpegSettings settings_;
    Metadata metadata_;
    std::int64_t stripe_rows_ = 1;
    std::int64_t restart_interval_ = 1;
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
