#include "progress_bar.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

ProgressBar::ProgressBar(int fd, bool enabled) : fd_(fd), enabled_(enabled), start_(Clock::now()) {}

void ProgressBar::update(double fraction)
{
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    const auto elapsed = now - start_;
    if (elapsed < kDelay) return;
    const int percent = int(std::clamp(fraction, 0.0, 1.0) * 100);
    // Redrawn when the figure changes, and now and then for the time left.
    if (percent == drawn_percent_ && now - drawn_at_ < std::chrono::seconds(1)) return;

    constexpr int kWidth = 30;
    const int filled = int(std::clamp(fraction, 0.0, 1.0) * kWidth);
    std::string line = "\rtessgrid: ";
    char figure[8];
    std::snprintf(figure, sizeof figure, "%3d%% ", percent);
    line += figure;
    line += '[';
    line.append(std::size_t(filled), '#');
    line.append(std::size_t(kWidth - filled), ' ');
    line += ']';
    if (elapsed >= kEstimateAfter && fraction > 0.01 && fraction < 1) {
        const double seconds = std::chrono::duration<double>(elapsed).count() * (1 - fraction) / fraction;
        const long left = std::lround(std::ceil(seconds));
        char text[48];
        if (left >= 60)
            std::snprintf(text, sizeof text, " %ld min %02ld s left", left / 60, left % 60);
        else
            std::snprintf(text, sizeof text, " %ld s left", left);
        line += text;
    }
    // Spaces over the end of a longer line drawn before.
    const std::size_t width = line.size() - 1;
    if (width < drawn_width_) line.append(drawn_width_ - width, ' ');
    put(line.data(), line.size());
    drawn_width_ = std::max(drawn_width_, width);
    drawn_percent_ = percent;
    drawn_at_ = now;
}

void ProgressBar::clear()
{
    if (drawn_width_ == 0) return;
    std::string line = "\r";
    line.append(drawn_width_, ' ');
    line += '\r';
    put(line.data(), line.size());
    drawn_width_ = 0;
}

void ProgressBar::put(const char* text, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd_, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a progress line is not worth failing for
        text += n;
        size -= std::size_t(n);
    }
}
