// The background colour of a grid that carries a profile. The colour a user
// picks is sRGB; in a grid whose pixels are in another profile, the same
// bytes would show as another colour, so the colour is converted into it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesslib {

// The sRGB colour `rgb` expressed in the RGB or grey profile `icc`
// (Little CMS, relative colorimetric), as bytes of that profile; for a grey
// one, its grey in all three. Exactly `rgb` when there is no profile, when
// the profile is not RGB or grey, when Little CMS cannot read it, and when
// it renders as sRGB does (sRGB itself under any name), so that the bytes
// a user gives are the bytes written wherever that keeps the colour.
std::array<std::uint8_t, 3> srgb_in_profile(const std::array<std::uint8_t, 3>& rgb,
                                            const std::vector<std::uint8_t>& icc);

// Little CMS's sRGB profile as bytes, for an output that must name the
// colour space of untagged pixels. Empty only if Little CMS fails.
std::vector<std::uint8_t> srgb_profile();

// CMYK pixels (0 = no ink) turned into sRGB through the file's CMYK profile
// (Little CMS, relative colorimetric with black point compensation), so
// that a print file's colours show as its profile says. One per decoder:
// a transform is used on one thread at a time.
class CmykToSrgb {
public:
    // Converts nothing (false) unless `icc` is a CMYK profile Little CMS reads.
    explicit CmykToSrgb(const std::vector<std::uint8_t>& icc);
    ~CmykToSrgb();
    CmykToSrgb(const CmykToSrgb&) = delete;
    CmykToSrgb& operator=(const CmykToSrgb&) = delete;

    explicit operator bool() const { return transform_ != nullptr; }

    // `pixels` CMYK pixels from `cmyk` as RGB into `rgb`.
    void convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t pixels) const;

private:
    void* context_ = nullptr;
    void* transform_ = nullptr;
};

}  // namespace tesslib
