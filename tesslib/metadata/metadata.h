// What a picture says about how it is to be shown, beyond its pixels: the
// part of its metadata that a grid carries. Nothing else is ever read out of
// a file (no camera, dates, position, comments, XMP or text).
#pragma once

#include <cstddef>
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

// The colour model an ICC profile is made for, from its header.
enum class ProfileSpace { None, Grey, Rgb, Other };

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

// The colour model of `icc`; None for an empty or malformed profile.
ProfileSpace profile_space(const std::vector<std::uint8_t>& icc);

// Whether `icc` is a well-formed profile as far as its header goes: its
// declared size is its length and it carries the ICC signature. A file's
// damaged profile is dropped, never trusted.
bool plausible_profile(const std::uint8_t* data, std::size_t size);

// What of `source` a canvas of `channels` channels carries: its profile only
// where the profile fits those pixels (grey on 1 or 2 channels, RGB on 3 or
// 4), its density; never an orientation, which is applied to the pixels.
Metadata carried_into(const Metadata& source, int channels);

}  // namespace tesslib
