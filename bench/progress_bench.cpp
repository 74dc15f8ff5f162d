// One create_image call, with or without progress reporting, so that a
// script can time the two in separate processes.
//
// usage: progress_bench plain|progress|cancel@F SRC DST COLS ROWS GAP
//   plain:     the six-argument form
//   progress:  Options with a cancel flag and a callback; prints how many
//              times the callback was called
//   cancel@F:  sets the flag from the callback once the fraction reaches F
//              (0 to 1) and prints how long Cancelled took to come after it
#include <tesslib/tesslib.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const std::string mode = argc == 7 ? argv[1] : "";
    const bool cancel_at = mode.rfind("cancel@", 0) == 0;
    if (mode != "plain" && mode != "progress" && !cancel_at) {
        std::fputs("usage: progress_bench plain|progress|cancel@F SRC DST COLS ROWS GAP\n", stderr);
        return 2;
    }
    const double at = cancel_at ? std::atof(mode.c_str() + 7) : 2;
    QCoreApplication app(argc, argv);  // Qt's image plugins
    const int cols = std::atoi(argv[4]);
    const int rows = std::atoi(argv[5]);
    const int gap = std::atoi(argv[6]);
    try {
        if (std::strcmp(argv[1], "plain") == 0) {
            tesslib::create_image(argv[2], argv[3], cols, rows, gap);
            return 0;
        }
        using Clock = std::chrono::steady_clock;
        std::atomic<bool> cancel{false};
        long calls = 0;
        double last = 0;
        Clock::time_point set_at;
        tesslib::Options options;
        options.cancel = &cancel;
        options.progress = [&](double fraction) {
            ++calls;
            last = fraction;
            if (fraction >= at && !cancel) {
                set_at = Clock::now();
                cancel = true;
            }
        };
        try {
            tesslib::create_image(argv[2], argv[3], cols, rows, gap, std::nullopt, options);
        } catch (const tesslib::Cancelled&) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - set_at).count();
            std::printf("cancelled at %.3f, %.1f ms after the flag\n", last, ms);
            return 0;
        }
        std::printf("%ld calls, last %g\n", calls, last);
    } catch (const tesslib::Error& e) {
        std::fprintf(stderr, "progress_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
