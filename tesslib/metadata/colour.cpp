#include "metadata/colour.h"

#include "metadata/carried.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

namespace tesslib {

namespace {

// Little CMS's handles, closed in any case. A context of its own keeps
// calls on different threads apart.
struct ContextCloser {
    void operator()(cmsContext c) const { cmsDeleteContext(c); }
};
struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); }
};
struct TransformCloser {
    void operator()(void* t) const { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t)); }
};
using Context = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextCloser>;
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformCloser>;

constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;

// Whether sRGB colours come out of `to` as the same numbers, within half a
// step of 8 bits, over a lattice of colours (greys alone for a grey one).
bool renders_as_srgb(cmsContext context, cmsHPROFILE srgb, cmsHPROFILE to, bool grey)
{
    const Transform t(cmsCreateTransformTHR(context, srgb, TYPE_RGB_FLT, to, grey ? TYPE_GRAY_FLT : TYPE_RGB_FLT,
                                            kIntent, cmsFLAGS_NOCACHE));
    if (!t) return false;
    constexpr int kSteps = 5;
    constexpr float kTolerance = 0.5f / 255.0f;
    for (int r = 0; r < kSteps; ++r)
        for (int g = 0; g < kSteps; ++g)
            for (int b = 0; b < kSteps; ++b) {
                if (grey && (g != r || b != r)) continue;
                const float in[3] = {float(r) / (kSteps - 1), float(g) / (kSteps - 1), float(b) / (kSteps - 1)};
                float out[3] = {};
                cmsDoTransform(t.get(), in, out, 1);
                const int channels = grey ? 1 : 3;
                for (int c = 0; c < channels; ++c)
                    if (std::fabs(out[c] - in[c]) > kTolerance) return false;
            }
    return true;
}

}  // namespace

std::vector<std::uint8_t> srgb_profile()
{
    const Context context(cmsCreateContext(nullptr, nullptr));
    if (!context) return {};
    const Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    cmsUInt32Number size = 0;
    if (!srgb || !cmsSaveProfileToMem(srgb.get(), nullptr, &size) || size == 0) return {};
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(srgb.get(), bytes.data(), &size) || size < 128) return {};
    bytes.resize(size);
    // Little CMS stamps the hour it was made: the same file for the same
    // call, and no date, is worth more than that.
    std::fill(bytes.begin() + 24, bytes.begin() + 36, std::uint8_t{0});
    return bytes;
}

std::array<std::uint8_t, 3> srgb_in_profile(const std::array<std::uint8_t, 3>& rgb,
                                            const std::vector<std::uint8_t>& icc)
{
    const ProfileSpace space = profile_space(icc);
    if (space != ProfileSpace::Rgb && space != ProfileSpace::Grey) return rgb;
    const bool grey = space == ProfileSpace::Grey;
    const Context context(cmsCreateContext(nullptr, nullptr));
    if (!context) return rgb;
    const Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    const Profile to(cmsOpenProfileFromMemTHR(context.get(), icc.data(), cmsUInt32Number(icc.size())));
    if (!srgb || !to || renders_as_srgb(context.get(), srgb.get(), to.get(), grey)) return rgb;
    const Transform t(cmsCreateTransformTHR(context.get(), srgb.get(), TYPE_RGB_8, to.get(),
                                            grey ? TYPE_GRAY_8 : TYPE_RGB_8, kIntent, 0));
    if (!t) return rgb;
    std::array<std::uint8_t, 3> out{};
    cmsDoTransform(t.get(), rgb.data(), out.data(), 1);
    if (grey) out[1] = out[2] = out[0];
    return out;
}

CmykToSrgb::CmykToSrgb(const std::vector<std::uint8_t>& icc)
{
    // The profile's colour space, bytes 16 to 19 of its header.
    if (!plausible_profile(icc.data(), icc.size()) || icc.size() < 20 || std::memcmp(icc.data() + 16, "CMYK", 4) != 0)
        return;
    Context context(cmsCreateContext(nullptr, nullptr));
    if (!context) return;
    const Profile from(cmsOpenProfileFromMemTHR(context.get(), icc.data(), cmsUInt32Number(icc.size())));
    const Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    if (!from || !srgb) return;
    transform_ = cmsCreateTransformTHR(context.get(), from.get(), TYPE_CMYK_8, srgb.get(), TYPE_RGB_8, kIntent,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION);
    if (transform_) context_ = context.release();
}

CmykToSrgb::~CmykToSrgb()
{
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    if (context_) cmsDeleteContext(static_cast<cmsContext>(context_));
}

void CmykToSrgb::convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t pixels) const
{
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, rgb, cmsUInt32Number(pixels));
}

}  // namespace tesslib
