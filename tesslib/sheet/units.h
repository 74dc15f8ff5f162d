// Lengths on paper as the library's messages write them: points (1/72
// inch) inside, millimetres and inches where people read them.
#pragma once

#include <tesslib/tesslib.h>

#include <string>

namespace tesslib {

// The units themselves (kPointsPerMm, kLengthUnits) are the public header's.

// `value` with at most `decimals` decimals, no trailing zeros, and a
// decimal point whatever the locale: "99.5", "100".
std::string number_text(double value, int decimals);

// A length in millimetres, for messages and summaries: "35", "63.5".
std::string mm_text(double points);

// "35 × 45 mm", or "2 × 2 in" where both sides are whole hundredths of an
// inch but not whole millimetres.
std::string size_text(double width_pt, double height_pt);

}  // namespace tesslib
