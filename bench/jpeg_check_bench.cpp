// What judging a PDF sheet's JPEG costs, inside one process: the medians of
// N runs (after a cold one) of its scans checked alone, of the whole decode
// a grid makes, and of the whole PDF sheet (35 x 45 mm copies on A4).
//   jpeg_check_bench SRC.jpg DST.pdf [N]
#include <tesslib/tesslib.h>

#include "sources/jpeg.h"
#include "sources/sources.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

void time(const char* what, int n, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i <= n; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (i > 0) times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-28s median %8.1f ms  min %8.1f  max %8.1f\n", what, times[times.size() / 2], times.front(),
                times.back());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: jpeg_check_bench SRC.jpg DST.pdf [N]\n");
        return 2;
    }
    const int n = argc > 3 ? std::atoi(argv[3]) : 11;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    tesslib::Sheet sheet;
    const auto [w, h] = tesslib::parse_size("35x45mm");
    sheet.tile_width_pt = w;
    sheet.tile_height_pt = h;
    time("scans checked", n, [&] { tesslib::detail::check_jpeg_scans(bytes.data(), bytes.size(), argv[1], nullptr); });
    time("decoded whole", n, [&] { tesslib::decode_image(argv[1]); });
    time("PDF sheet", n, [&] { tesslib::create_sheet(argv[1], argv[2], sheet); });
    return 0;
}
