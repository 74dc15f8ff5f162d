#include "grid/row_pipeline.h"

#include "job/cores.h"
#include "job/progress.h"
#include <tesslib/tesslib.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace tesslib {

RowPipeline::RowPipeline(ImageReader& source, std::vector<Needs> needs, bool keep_rows, Progress& progress)
    : source_(source), progress_(progress), picture_(source.picture()), needs_(std::move(needs)),
      row_bytes_(source.row_bytes()), keep_rows_(keep_rows),
      done_(needs_.size(), false)
{
    // Room for every worker's job and the decoder's next, and at least for
    // any one job's rows, so that the job holding the oldest row can run.
    int span = 1;
    for (std::size_t i = 0; i < needs_.size(); ++i) {
        const Needs& n = needs_[i];
        if (i > 0 && n.keeps_from < needs_[i - 1].keeps_from)
            throw Error("row pipeline: jobs out of order");
        if (n.keeps_from != kNoRow) span = std::max(span, n.ready_at - n.keeps_from);
    }
    const auto wanted = std::int64_t(span) * std::int64_t(cores() + 1);
    capacity_ = keep_rows ? source.height() : int(std::min<std::int64_t>(wanted, source.height()));
    if (!picture_) {
        ring_.resize(std::size_t(capacity_) * row_bytes_);
        first_row_.resize(row_bytes_);
    }
    released_below_ = needs_.empty() ? kNoRow : needs_.front().keeps_from;
}

std::size_t RowPipeline::cores() { return usable_cores(); }

void RowPipeline::run(const std::function<Worker()>& make_worker, const std::function<void(std::size_t)>& deliver,
                      std::size_t ahead)
{
    if (deliver && !keep_rows_) throw Error("row pipeline: delivery needs every row kept");
    ahead_ = deliver ? std::max<std::size_t>(1, ahead) : needs_.size();
    std::vector<std::thread> workers;
    workers.reserve(cores());
    try {
        for (std::size_t i = 0; i < cores(); ++i) workers.emplace_back([&] { work(make_worker); });
    } catch (const std::system_error&) {
        // fewer threads, same result
    }
    if (workers.empty()) {
        // No thread to run the jobs alongside: the rows all stay, and this
        // thread runs the jobs once they are in.
        keep_every_row();
        decode({});
        try {
            const Worker worker = stop_ ? Worker{} : make_worker();
            for (std::size_t i = 0; i < needs_.size() && !stop_; ++i) {
                progress_.check();
                worker(i);
                progress_.part_done(double(i + 1) / double(needs_.size()));
                if (deliver) deliver(i);
            }
        } catch (...) {
            fail();
        }
    } else {
        decode(deliver);
        if (deliver) deliver_all(deliver);
        for (auto& t : workers) t.join();
    }
    if (failure_) std::rethrow_exception(failure_);
}

void RowPipeline::keep_every_row()
{
    capacity_ = source_.height();
    if (!picture_) ring_.resize(std::size_t(capacity_) * row_bytes_);
}

void RowPipeline::decode(const std::function<void(std::size_t)>& deliver)
{
    try {
        if (picture_) {
            {
                const std::lock_guard lock(mutex_);
                decoded_ = source_.height();
            }
            changed_.notify_all();
            source_.finish();
            return;
        }
        for (int y = 0; y < source_.height(); ++y) {
            {
                // Row y takes the slot of row y - capacity.
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || y == 0 || y - capacity_ < released_below_; });
                if (stop_) return;
            }
            progress_.check();
            source_.read_row(slot(y));
            {
                const std::lock_guard lock(mutex_);
                decoded_ = y + 1;
            }
            changed_.notify_all();
            if (deliver) deliver_done(deliver);
        }
        source_.finish();
    } catch (...) {
        fail();
    }
}

void RowPipeline::work(const std::function<Worker()>& make_worker)
{
    try {
        const Worker worker = make_worker();
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || next_ == needs_.size() || next_ < delivered_ + ahead_; });
                if (stop_ || next_ == needs_.size()) return;
                i = next_++;
                changed_.wait(lock, [&] { return stop_ || decoded_ >= needs_[i].ready_at; });
                if (stop_) return;
            }
            progress_.check();
            worker(i);
            std::size_t done = 0;
            {
                const std::lock_guard lock(mutex_);
                done_[i] = true;
                done = ++done_count_;
                while (oldest_ < needs_.size() && done_[oldest_]) ++oldest_;
                released_below_ = oldest_ < needs_.size() ? needs_[oldest_].keeps_from : kNoRow;
            }
            changed_.notify_all();
            progress_.part_done(double(done) / double(needs_.size()));
        }
    } catch (...) {
        fail();
    }
}

void RowPipeline::deliver_done(const std::function<void(std::size_t)>& deliver)
{
    for (;;) {
        std::size_t i = 0;
        {
            const std::lock_guard lock(mutex_);
            if (delivered_ == needs_.size() || !done_[delivered_]) return;
            i = delivered_;
        }
        deliver(i);
        {
            const std::lock_guard lock(mutex_);
            delivered_ = i + 1;
        }
        changed_.notify_all();
    }
}

void RowPipeline::deliver_all(const std::function<void(std::size_t)>& deliver)
{
    try {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || delivered_ == needs_.size() || done_[delivered_]; });
                if (stop_ || delivered_ == needs_.size()) return;
            }
            deliver_done(deliver);
        }
    } catch (...) {
        fail();
    }
}

void RowPipeline::fail()
{
    {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stop_ = true;
    }
    changed_.notify_all();
}

}  // namespace tesslib
