// What is worked out from a picture's metadata (base/metadata.h): the kind
// of its profile, and what of it a grid carries.
#pragma once

#include "base/metadata.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesslib {

// The colour model an ICC profile is made for, from its header.
enum class ProfileSpace { None, Grey, Rgb, Other };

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

// Fills in what the file's walk did not find (its profile, its density)
// from what a decoder learned as it decoded (`decoded`).
void learn_from(const Metadata& decoded, Metadata& metadata);

}  // namespace tesslib
