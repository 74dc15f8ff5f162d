// create_sheet timed inside one process, where tessgrid's start-up does not
// count: the median of N calls after a first, cold one.
//   sheet_call_bench SRC DST [N] [LABELS]   e.g. photo.jpg /tmp/sheet.pdf 11 "Avery L7160"
// The sheet: as many 35 x 45 mm copies as fit on A4, or with LABELS that
// label sheet of the catalogue, filled.
#include <tesslib/tesslib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: sheet_call_bench SRC DST [N] [LABELS]\n");
        return 2;
    }
    const int n = argc > 3 ? std::atoi(argv[3]) : 11;
    tesslib::Sheet sheet;
    const auto [w, h] = tesslib::parse_size("35x45mm");
    sheet.tile_width_pt = w;
    sheet.tile_height_pt = h;
    if (argc > 4) {
        sheet.labels = tesslib::label_template(argv[4]);
        sheet.placement = tesslib::Placement::Fill;
    }
    std::vector<double> times;
    for (int i = 0; i <= n; ++i) {
        const auto start = std::chrono::steady_clock::now();
        tesslib::create_sheet(argv[1], argv[2], sheet);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (i == 0)
            std::printf("cold %.4f s\n", s);
        else
            times.push_back(s);
    }
    std::sort(times.begin(), times.end());
    std::printf("median of %d %.4f s, max %.4f s\n", n, times[times.size() / 2], times.back());
    return 0;
}
