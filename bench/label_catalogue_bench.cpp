// The label catalogue read whole, as tessgrid's --labels and --list-labels
// read it at each call: the median of 31 reads, the first one (the files not
// yet in Qt's or the reader's hands, though in the system's cache) apart.
//   label_catalogue_bench
#include <tesslib/tesslib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    std::vector<double> times;
    std::size_t sheets = 0, refused = 0;
    for (int i = 0; i < 32; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const tesslib::LabelCatalogue c = tesslib::label_catalogue();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        sheets = c.templates.size();
        refused = c.refused.size();
    }
    const double first = times.front();
    times.erase(times.begin());
    std::sort(times.begin(), times.end());
    std::printf("%zu sheets, %zu refused: first read %.2f ms, median of %zu %.2f ms (min %.2f, max %.2f)\n", sheets,
                refused, first, times.size(), times[times.size() / 2], times.front(), times.back());
    return 0;
}
