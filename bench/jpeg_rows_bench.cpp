// A JPEG's rows as a grid takes them, inside one process: for each of N runs,
// the time to open it, to its first row and to its last, through the
// ordinary decoder on one core (Decoding::LeastMemory) or, with --parallel,
// as every writer now opens it (Decoding::Parallel: a progressive file's
// scans at once on every core).
//   jpeg_rows_bench [--parallel] SRC.jpg [N]
#include "sources/sources.h"
#include <tesslib/tesslib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    int arg = 1;
    const bool parallel = arg < argc && std::strcmp(argv[arg], "--parallel") == 0;
    if (parallel) ++arg;
    if (arg >= argc) {
        std::fprintf(stderr, "usage: jpeg_rows_bench [--parallel] SRC.jpg [N]\n");
        return 2;
    }
    const char* src = argv[arg];
    const int n = arg + 1 < argc ? std::atoi(argv[arg + 1]) : 5;
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    for (int run = 0; run < n; ++run) {
        const auto start = Clock::now();
        const auto reader =
            tesslib::open_image(src, parallel ? tesslib::Decoding::Parallel : tesslib::Decoding::LeastMemory);
        const auto opened = Clock::now();
        std::vector<std::uint8_t> row(reader->row_bytes());
        reader->read_row(row.data());
        const auto first = Clock::now();
        for (int y = 1; y < reader->height(); ++y) reader->read_row(row.data());
        reader->finish();
        const auto last = Clock::now();
        std::printf("opened %6.1f ms  first row %6.1f ms  last row %6.1f ms\n", ms(start, opened), ms(start, first),
                    ms(start, last));
    }
    return 0;
}
