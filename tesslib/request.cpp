#include "request.h"

#include "grid/grid.h"
#include "outputs/options.h"

namespace tesslib {

Output judge_grid(const std::string& dst, const Grid& grid, const Options& options)
{
    const Output output = output_for(dst);
    if (grid.bg) parse_colour(*grid.bg);
    check_grid_counts(grid.cols, grid.rows, grid.gap);
    check_options(options);
    return output;
}

bool pdf_destination(const std::string& dst) { return file_extension(dst) == ".pdf"; }

SheetRequest judge_sheet(const std::string& dst, const Sheet& sheet, const Options& options)
{
    SheetRequest r;
    r.pdf = pdf_destination(dst);
    if (!r.pdf) r.output = output_for(dst);
    if (sheet.bg) {
        const auto c = parse_colour(*sheet.bg);
        r.bg = std::array<std::uint8_t, 3>{c[0], c[1], c[2]};
    }
    check_options(options);
    return r;
}

}  // namespace tesslib
