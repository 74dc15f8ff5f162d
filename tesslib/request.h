// What a call asks for, judged in one place before anything is read: a
// grid's (create_image, grid_info) and a sheet's (create_sheet, plan_sheet
// for a destination), each with its Options (outputs/options.cpp), so that
// every call refuses a bad request with the same message.
#pragma once

#include "outputs/outputs.h"

#include <tesslib/tesslib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tesslib {

// A grid's destination, colour, counts and options; throws Error for the
// first at fault, in that order. The crop and turn need the picture's size
// (check_crop()).
Output judge_grid(const std::string& dst, const Grid& grid, const Options& options);

// A sheet's own format, which the output table does not list: a grid is
// never a PDF.
bool pdf_destination(const std::string& dst);

struct SheetRequest {
    bool pdf = false;
    Output output;  // of a raster page
    std::optional<std::array<std::uint8_t, 3>> bg;
};

// A sheet's destination, colour and options; the rest of the sheet needs
// the picture (plan_sheet()).
SheetRequest judge_sheet(const std::string& dst, const Sheet& sheet, const Options& options);

}  // namespace tesslib
