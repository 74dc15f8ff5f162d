// tessgrid's progress line on a terminal.
#pragma once

#include <chrono>
#include <cstddef>

// Draws "tessgrid:  42% [########            ] 3 s left" on a terminal's
// line, redrawn in place, once the job has run long enough for a bar to
// help. update() may be called from any thread, one call at a time.
class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;

    // `fd` is the terminal's; nothing is drawn when `enabled` is false.
    ProgressBar(int fd, bool enabled);

    void update(double fraction);
    // Wipes the line, if anything was drawn, so that what follows starts clean.
    void clear();

    // No bar before this much time has passed: a short job shows nothing.
    static constexpr std::chrono::milliseconds kDelay{500};
    // Time left is shown once this much has passed, when the rate is known.
    static constexpr std::chrono::seconds kEstimateAfter{2};

private:
    void put(const char* text, std::size_t size);

    int fd_;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point drawn_at_{};
    int drawn_percent_ = -1;
    std::size_t drawn_width_ = 0;
};
