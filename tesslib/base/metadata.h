// What a picture says about how it is to be shown, beyond its pixels: the
// part of its metadata that a grid carries. Nothing else is ever read out of
// a file (no camera, dates, position, comments, XMP or text).
#pragma once

#include <cstdint>
#include <vector>

namespace tesslib {

// Pixels per metre along each axis; 0 when the file does not say. Metres
// because PNG and Qt count in them; JPEG's inches and centimetres convert.
struct Density {
    double x = 0;
    double y = 0;

    bool known() const { return x > 0 && y > 0; }
};

inline constexpr double kMetresPerInch = 0.0254;

struct Metadata {
    // The ICC profile's bytes as the file holds them; empty for none.
    std::vector<std::uint8_t> icc;
    // Said to be sRGB without a profile of its own (PNG's sRGB chunk).
    bool srgb = false;
    // The EXIF orientation, 1 to 8: how the stored pixels are turned to be
    // upright. 1 when the file says nothing.
    int orientation = 1;
    Density density;
};

}  // namespace tesslib
