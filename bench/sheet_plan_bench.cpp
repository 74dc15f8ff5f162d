// plan_sheet timed as the sheet dialog would call it on every change of a
// field: from the file (its header and metadata read each time), and from
// the size and resolution read once (read_sheet_picture), the median of 51
// and 1001 calls.
//   sheet_plan_bench FILE...
#include <tesslib/tesslib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median_ms(int n, const std::function<void()>& call)
{
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        const auto start = std::chrono::steady_clock::now();
        call();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    tesslib::Sheet sheet;
    const auto [w, h] = tesslib::parse_size("35x45mm");
    sheet.tile_width_pt = w;
    sheet.tile_height_pt = h;
    for (int i = 1; i < argc; ++i) {
        const double file = median_ms(51, [&] { tesslib::plan_sheet(argv[i], sheet); });
        const tesslib::SheetPicture p = tesslib::read_sheet_picture(argv[i]);
        const double size =
            median_ms(1001, [&] { tesslib::plan_sheet(sheet, p.width, p.height, p.ppi_x, p.ppi_y); });
        std::printf("%s: from the file %.3f ms, from its size %.4f ms\n", argv[i], file, size);
    }
    return 0;
}
