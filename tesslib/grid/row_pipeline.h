// A source decoded on the calling thread while workers, one a core, run
// jobs that read its rows as soon as those are in.
#pragma once

#include "base/large_buffer.h"
#include "base/image.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace tesslib {

class Progress;

class RowPipeline {
public:
    static constexpr int kNoRow = std::numeric_limits<int>::max();

    // What one job reads.
    struct Needs {
        // The job may start once this many source rows are in ...
        int ready_at = 0;
        // ... and reads the rows from this one on, row 0 apart; kNoRow when
        // it reads none but row 0.
        int keeps_from = kNoRow;
    };

    // `needs` holds the jobs in the order they are to run, keeps_from never
    // falling along it. Without `keep_rows`, row y >= 1 lives in slot
    // y % capacity only until no job left reads it, while row 0, with which
    // every tile row begins, stays to the end; with it, every row stays. A
    // source that holds its picture already lends its rows instead.
    RowPipeline(ImageReader& source, std::vector<Needs> needs, bool keep_rows, Progress& progress);
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    // Source row y, for a job that reads it, while that job runs.
    const std::uint8_t* row(int y) const
    {
        return picture_ ? picture_->row(y) : const_cast<RowPipeline*>(this)->slot(y);
    }

    // A worker's own state, made on its thread; it runs job i when called.
    using Worker = std::function<void(std::size_t i)>;

    // Runs every job on workers() threads, while this thread decodes the
    // source and hands each job, in order, to `deliver` once it is done
    // (when given; only where every row stays, since the decoder never waits
    // for a slot then). At most two jobs a worker are taken and not yet
    // delivered. The first failure, a worker's, the decoder's or deliver's,
    // stops the rest and is thrown here, once every worker has stopped.
    // `progress` hears of the jobs done, and a cancel stops the decoder and
    // the workers at their next row or job.
    void run(const std::function<Worker()>& make_worker, const std::function<void(std::size_t i)>& deliver = {});

    // The most workers that run jobs at once: one for each usable core, and
    // no more than one for every two jobs. All start at once where the source's
    // rows are all in; else one, and another each time a job's rows are in
    // while every worker has one: where the decoder sets the pace, fewer
    // workers hold fewer buffers for the same time.
    std::size_t workers() const { return workers_; }

private:
    std::uint8_t* slot(int y)
    {
        return y == 0 ? first_row_.data() : ring_.data() + std::size_t(y % capacity_) * row_bytes_;
    }
    void keep_every_row();
    void decode(const std::function<void(std::size_t i)>& deliver);
    void deliver_done(const std::function<void(std::size_t i)>& deliver);
    void work(std::size_t seat);
    // Whether a job's rows are in and no worker is free to take it; a new
    // worker is then started by spawn(), on the calling thread.
    bool wants_worker() const;
    void spawn();
    void deliver_all(const std::function<void(std::size_t i)>& deliver);
    void fail();
    // The calling thread waits, or the worker at `seat` waits for row
    // `rows`, holding `lock`.
    void caller_wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& until);
    void wait_for_rows(std::unique_lock<std::mutex>& lock, std::size_t seat, int rows);

    ImageReader& source_;
    Progress& progress_;
    const Image* picture_;  // the source's own, when it has one: no rows are copied
    std::vector<Needs> needs_;
    std::size_t row_bytes_;
    int capacity_ = 1;
    LargeBuffer ring_;
    std::vector<std::uint8_t> first_row_;
    bool keep_rows_;
    std::size_t ahead_ = 0;

    std::size_t workers_ = 1;
    const std::function<Worker()>* make_worker_ = nullptr;
    std::vector<std::thread> threads_;  // the calling thread's alone

    // Each signal goes to the one thread it concerns: a decoded row to the
    // workers whose job waits for it, a job done to the calling thread when
    // it waits for a slot or for that delivery, a delivery to one worker
    // waiting for room. One condition for all woke every worker each time.
    struct Seat {
        std::condition_variable rows;
        int wants = kNoRow;  // the row count this worker waits for
    };
    std::mutex mutex_;
    std::vector<Seat> seats_;
    std::condition_variable caller_;
    std::condition_variable room_;
    // Guarded by mutex_:
    int decoded_ = 0;
    int next_wake_ = kNoRow;  // the least of the seats' wants
    bool caller_waits_ = false;
    std::size_t room_waiters_ = 0;
    std::size_t starting_ = 0;  // workers started that have not yet taken a job
    bool no_more_threads_ = false;
    std::size_t next_ = 0;  // the next job to take
    std::vector<bool> done_;
    std::size_t oldest_ = 0;  // the first job not done
    std::size_t done_count_ = 0;
    std::size_t delivered_ = 0;
    int released_below_ = kNoRow;  // rows from 1 to here may be overwritten
    bool stop_ = false;
    std::exception_ptr failure_;
};

}  // namespace tesslib
