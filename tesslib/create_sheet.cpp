// A sheet of copies on paper, read from top to bottom: judge the request,
// read the source's header, plan, write and commit.
#include <tesslib/tesslib.h>

#include "base/metadata.h"
#include "sources/sources.h"

#include <utility>

namespace tesslib {

namespace {

// The source's pixels per inch, upright; 0 where it states none.
std::pair<double, double> upright_ppi(const Metadata& metadata, int orientation)
{
    if (!metadata.density.known()) return {0, 0};
    const double x = metadata.density.x * kMetresPerInch;
    const double y = metadata.density.y * kMetresPerInch;
    return orientation >= 5 && orientation <= 8 ? std::pair{y, x} : std::pair{x, y};
}

}  // namespace

SheetPlan plan_sheet(const std::string& src, const Sheet& sheet)
{
    const ImageInfo info = read_image_info(src);
    const auto [ppi_x, ppi_y] = upright_ppi(read_file_metadata(src), info.orientation);
    return plan_sheet(sheet, info.width, info.height, ppi_x, ppi_y);
}

}  // namespace tesslib
