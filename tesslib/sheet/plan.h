// plan_sheet()'s arithmetic, for a Sheet as this build knows it: the public
// plan_sheet() reaches it through detail::plan_sheet (create_sheet.cpp), which
// reads the caller's Sheet and writes the caller's SheetPlan as far as the
// caller knows them.
#pragma once

#include <tesslib/tesslib.h>

namespace tesslib {

SheetPlan plan_of(const Sheet& sheet, int image_width, int image_height, double ppi_x, double ppi_y);

}  // namespace tesslib
