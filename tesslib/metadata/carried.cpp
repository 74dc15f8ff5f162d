#include "metadata/carried.h"

#include <cstring>

namespace tesslib {

namespace {

constexpr std::size_t kIccHeader = 128;

std::uint32_t big_u32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

bool plausible_profile(const std::uint8_t* data, std::size_t size)
{
    // The header, then at least the tag count.
    if (size < kIccHeader + 4) return false;
    return big_u32(data) == size && std::memcmp(data + 36, "acsp", 4) == 0;
}

ProfileSpace profile_space(const std::vector<std::uint8_t>& icc)
{
    if (!plausible_profile(icc.data(), icc.size())) return ProfileSpace::None;
    const std::uint8_t* space = icc.data() + 16;
    if (std::memcmp(space, "GRAY", 4) == 0) return ProfileSpace::Grey;
    if (std::memcmp(space, "RGB ", 4) == 0) return ProfileSpace::Rgb;
    return ProfileSpace::Other;
}

Metadata carried_into(const Metadata& source, int channels)
{
    Metadata out;
    out.density = source.density;
    const ProfileSpace wanted = channels <= 2 ? ProfileSpace::Grey : ProfileSpace::Rgb;
    if (profile_space(source.icc) == wanted) out.icc = source.icc;
    // PNG's sRGB chunk stands for grey pixels too (sRGB's tone curve).
    out.srgb = out.icc.empty() && source.srgb;
    return out;
}

void learn_from(const Metadata& decoded, Metadata& metadata)
{
    if (metadata.icc.empty() && !metadata.srgb) metadata.icc = decoded.icc;
    if (!metadata.density.known()) metadata.density = decoded.density;
}

}  // namespace tesslib
