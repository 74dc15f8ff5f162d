#include "grid/row_pipeline.h"

#include "job/cores.h"
#include "job/progress.h"
#include <tesslib/tesslib.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace tesslib {

namespace {

constexpr std::size_t kRingBytes = std::size_t{4} << 20;
constexpr std::size_t kRingMostBytes = std::size_t{8} << 20;
// Jobs are cut to a few MiB of rows, so their count tells the work: where
// there are few, a worker for every two of them takes no longer than one
// for each core, and holds fewer compressors and buffers (0.5 to 1 MiB each;
// bench/README.md, Memory with every core).
constexpr std::size_t kJobsPerWorker = 2;

std::size_t workers_for(std::size_t jobs)
{
    return std::max<std::size_t>(1, std::min(usable_cores(), (jobs + kJobsPerWorker - 1) / kJobsPerWorker));
}

}  // namespace

RowPipeline::RowPipeline(ImageReader& source, std::vector<Needs> needs, bool keep_rows, Progress& progress)
    : source_(source), progress_(progress), picture_(source.picture()), needs_(std::move(needs)),
      row_bytes_(source.row_bytes()), keep_rows_(keep_rows),
      workers_(workers_for(needs_.size())), seats_(workers_),
      done_(needs_.size(), false)
{
    for (std::size_t i = 1; i < needs_.size(); ++i)
        if (needs_[i].keeps_from < needs_[i - 1].keeps_from) throw Error("row pipeline: jobs out of order");
    // The rows of any `jobs` jobs in a row, and the decoder's next.
    const auto rows_for = [&](std::size_t jobs) {
        std::int64_t rows = 0;
        for (std::size_t i = 0; i < needs_.size(); ++i) {
            if (needs_[i].keeps_from == kNoRow) continue;
            int last = 0;
            for (std::size_t j = i; j < std::min(needs_.size(), i + jobs); ++j)
                last = std::max(last, needs_[j].ready_at);
            rows = std::max<std::int64_t>(rows, std::int64_t(last) - needs_[i].keeps_from + 1);
        }
        return rows;
    };
    const auto rows_in = [&](std::size_t bytes) { return std::int64_t(bytes / std::max<std::size_t>(1, row_bytes_)); };
    // Room for every worker's job while the oldest holds its rows, within a
    // budget past which more workers would each cost more memory than they
    // save time, but always for two jobs (one would run them in turn); and
    // for a few MiB of rows, so that where jobs read a row or two the
    // decoder does not wait for each to be done before its next row.
    const std::int64_t wanted = std::max({std::min(rows_for(workers_), rows_in(kRingMostBytes)),
                                          rows_for(std::min<std::size_t>(2, workers_)), rows_in(kRingBytes)});
    capacity_ = keep_rows ? source.height() : int(std::min<std::int64_t>(wanted, source.height()));
    if (!picture_) {
        // Each slot is written before it is read.
        ring_ = LargeBuffer(std::size_t(capacity_) * row_bytes_);
        first_row_.resize(row_bytes_);
    }
    released_below_ = needs_.empty() ? kNoRow : needs_.front().keeps_from;
}

void RowPipeline::run(const std::function<Worker()>& make_worker, const std::function<void(std::size_t)>& deliver)
{
    if (deliver && !keep_rows_) throw Error("row pipeline: delivery needs every row kept");
    ahead_ = deliver ? 2 * workers_ : needs_.size();
    make_worker_ = &make_worker;
    threads_.reserve(workers_);
    for (std::size_t i = 0; i < (picture_ ? workers_ : 1) && !no_more_threads_; ++i) spawn();
    if (threads_.empty()) {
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
        for (auto& t : threads_) t.join();
    }
    if (failure_) std::rethrow_exception(failure_);
}

bool RowPipeline::wants_worker() const
{
    return !stop_ && !no_more_threads_ && threads_.size() < workers_ && starting_ + room_waiters_ == 0
           && next_ < needs_.size() && decoded_ >= needs_[next_].ready_at;
}

void RowPipeline::spawn()
{
    const std::size_t seat = threads_.size();
    {
        // Counted before it runs, so that the job it is for starts no other.
        const std::lock_guard lock(mutex_);
        ++starting_;
    }
    try {
        threads_.emplace_back([this, seat] { work(seat); });
    } catch (const std::system_error&) {
        // fewer threads, same result
        const std::lock_guard lock(mutex_);
        --starting_;
        no_more_threads_ = true;
    }
}

void RowPipeline::keep_every_row()
{
    capacity_ = source_.height();
    if (!picture_) ring_ = LargeBuffer(std::size_t(capacity_) * row_bytes_);
}

void RowPipeline::caller_wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& until)
{
    caller_waits_ = true;
    caller_.wait(lock, [&] { return stop_ || until(); });
    caller_waits_ = false;
}

void RowPipeline::wait_for_rows(std::unique_lock<std::mutex>& lock, std::size_t seat, int rows)
{
    // The decoder forgets a seat once it has woken it: a wake that finds too
    // few rows (a spurious one) says again what it waits for.
    Seat& s = seats_[seat];
    while (!stop_ && decoded_ < rows) {
        s.wants = rows;
        next_wake_ = std::min(next_wake_, rows);
        s.rows.wait(lock);
    }
    s.wants = kNoRow;
}

void RowPipeline::decode(const std::function<void(std::size_t)>& deliver)
{
    // Rows are now in up to `rows`: the seats waiting for no more, woken once
    // the lock is let go.
    std::vector<std::size_t> woken;
    const auto rows_in = [&](std::unique_lock<std::mutex>& lock, int rows) {
        decoded_ = rows;
        if (rows < next_wake_) return;
        next_wake_ = kNoRow;
        for (std::size_t i = 0; i < seats_.size(); ++i) {
            if (seats_[i].wants <= rows) {
                seats_[i].wants = kNoRow;
                woken.push_back(i);
            } else {
                next_wake_ = std::min(next_wake_, seats_[i].wants);
            }
        }
        lock.unlock();
        for (std::size_t i : woken) seats_[i].rows.notify_one();
        woken.clear();
    };
    try {
        if (picture_) {
            std::unique_lock lock(mutex_);
            rows_in(lock, source_.height());
            if (lock.owns_lock()) lock.unlock();
            source_.finish();
            return;
        }
        for (int y = 0; y < source_.height(); ++y) {
            if (y >= capacity_) {
                // Row y takes the slot of row y - capacity.
                std::unique_lock lock(mutex_);
                while (!stop_ && y - capacity_ >= released_below_ && wants_worker()) {
                    lock.unlock();
                    spawn();
                    lock.lock();
                }
                caller_wait(lock, [&] { return y - capacity_ < released_below_; });
                if (stop_) return;
            }
            progress_.check();
            source_.read_row(slot(y));
            bool more = false;
            {
                std::unique_lock lock(mutex_);
                rows_in(lock, y + 1);
                if (!lock.owns_lock()) lock.lock();
                more = wants_worker();
            }
            if (more) spawn();
            if (deliver) deliver_done(deliver);
        }
        source_.finish();
    } catch (...) {
        fail();
    }
}

void RowPipeline::work(std::size_t seat)
{
    try {
        const Worker worker = (*make_worker_)();
        bool started = false;
        std::size_t finished = needs_.size();  // none yet
        for (;;) {
            std::size_t i = 0;
            std::size_t done = 0;
            bool last = false;
            {
                // A job done and the next taken under one lock: a worker is
                // never between jobs when the decoder asks whether one is free.
                std::unique_lock lock(mutex_);
                if (!started) {
                    started = true;
                    --starting_;
                }
                if (finished < needs_.size()) {
                    done_[finished] = true;
                    done = ++done_count_;
                    const std::size_t oldest = oldest_;
                    while (oldest_ < needs_.size() && done_[oldest_]) ++oldest_;
                    released_below_ = oldest_ < needs_.size() ? needs_[oldest_].keeps_from : kNoRow;
                    // The caller waits for a slot, which only the oldest job
                    // frees, or for job `delivered_` to deliver it.
                    if (caller_waits_ && (oldest_ != oldest || finished == delivered_)) caller_.notify_one();
                }
                if (!stop_ && next_ < needs_.size() && next_ >= delivered_ + ahead_) {
                    ++room_waiters_;
                    room_.wait(lock, [&] { return stop_ || next_ == needs_.size() || next_ < delivered_ + ahead_; });
                    --room_waiters_;
                }
                if (stop_ || next_ == needs_.size()) {
                    last = true;
                } else {
                    i = next_++;
                    // The last job taken: whoever waits for room waits for none.
                    if (next_ == needs_.size() && room_waiters_ > 0) room_.notify_all();
                }
            }
            if (done > 0) progress_.part_done(double(done) / double(needs_.size()));
            if (last) return;
            {
                std::unique_lock lock(mutex_);
                wait_for_rows(lock, seat, needs_[i].ready_at);
                if (stop_) return;
            }
            progress_.check();
            worker(i);
            finished = i;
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
            // One more job may be taken.
            if (room_waiters_ > 0) room_.notify_one();
        }
    }
}

void RowPipeline::deliver_all(const std::function<void(std::size_t)>& deliver)
{
    try {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                while (wants_worker()) {
                    lock.unlock();
                    spawn();
                    lock.lock();
                }
                caller_wait(lock, [&] { return delivered_ == needs_.size() || done_[delivered_]; });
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
        for (Seat& s : seats_) s.rows.notify_all();
        caller_.notify_all();
        room_.notify_all();
    }
}

}  // namespace tesslib
