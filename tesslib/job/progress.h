// How far a create_image call has come, and whether it is to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tesslib {

struct Options;

class Progress {
public:
    // Reports nothing and is never cancelled.
    Progress() = default;
    // `dst` names the destination in the Cancelled message.
    Progress(const Options& options, std::string dst);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // A relaxed load: cheap enough for every row.
    bool cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }
    // Throws Cancelled when the flag is set.
    void check() const
    {
        if (cancelled()) throw_cancelled();
    }
    [[noreturn]] void throw_cancelled() const;

    // The work from here on, up to the next stage, covers fractions [from, to)
    // of the whole. Set only while no other thread reports.
    void stage(double from, double to)
    {
        from_ = from;
        to_ = to;
    }
    // The stage after the current one, up to `to`.
    void next_stage(double to) { stage(to_, to); }
    // This part (0 to 1) of the current stage is done. Any thread; the
    // callback hears of it only when the whole has risen by a thousandth.
    void part_done(double part)
    {
        if (!callback_) return;
        report(from_ + (to_ - from_) * (part < 0 ? 0 : part > 1 ? 1 : part));
    }
    // Checks for a cancel and reports in one go.
    void step(double part)
    {
        check();
        part_done(part);
    }
    // The work is complete: the callback hears 1.
    void finish();

private:
    void report(double fraction);

    std::function<void(double)> callback_;
    const std::atomic<bool>* cancel_ = nullptr;
    std::string dst_;
    double from_ = 0;
    double to_ = 1;
    // The last fraction told, in thousandths; the callback runs under mutex_.
    std::atomic<int> told_{-1};
    std::mutex mutex_;
};

}  // namespace tesslib
