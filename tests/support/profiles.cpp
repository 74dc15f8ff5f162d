#include "support/profiles.h"

#include "support/files.h"

#include <lcms2.h>

namespace tessio::test {

std::vector<std::uint8_t> ghostscript_profile(const QString& name)
{
    if (name.isEmpty()) return {};
    const QByteArray all = read_all(kIccDir + "/" + name);
    return std::vector<std::uint8_t>(all.begin(), all.end());
}

std::vector<std::uint8_t> large_profile()
{
    std::vector<cmsUInt16Number> table(20000);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = cmsUInt16Number(65535.0 * double(i) / double(table.size() - 1));
    cmsToneCurve* curves[3];
    for (auto& c : curves) c = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> icc(size);
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    for (auto& c : curves) cmsFreeToneCurve(c);
    return icc;
}

}  // namespace tessio::test
