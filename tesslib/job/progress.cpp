#include "job/progress.h"

#include <tesslib/tesslib.h>

#include <algorithm>
#include <utility>

namespace tesslib {

Progress::Progress(const Options& options, std::string dst)
    : callback_(options.progress), cancel_(options.cancel), dst_(std::move(dst))
{
}

// Worded here, not in base/errors.h: job/ includes no other part.
void Progress::throw_cancelled() const
{
    ErrorDetails details;
    details.kind = ErrorKind::Cancelled;
    details.path = dst_;
    throw Cancelled(details, "cancelled: '" + dst_ + "' was left as it was");
}

void Progress::report(double fraction)
{
    // 1 is kept for finish(), which the work reaches only once written.
    fraction = std::min(fraction, 0.999);
    const int thousandths = int(fraction * 1000);
    if (thousandths <= told_.load(std::memory_order_relaxed)) return;
    const std::lock_guard lock(mutex_);
    if (thousandths <= told_.load(std::memory_order_relaxed)) return;
    told_.store(thousandths, std::memory_order_relaxed);
    callback_(fraction);
}

void Progress::finish()
{
    if (!callback_) return;
    const std::lock_guard lock(mutex_);
    told_.store(1000, std::memory_order_relaxed);
    callback_(1.0);
}

}  // namespace tesslib
