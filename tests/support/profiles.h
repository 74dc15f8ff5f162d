// ICC profiles for the tests: Ghostscript's (Debian's libgs10-common), and
// one larger than a JPEG segment holds.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tessio::test {

inline const QString kIccDir = QStringLiteral("/usr/share/color/icc/ghostscript");

// The bytes of Ghostscript's profile `name` (a98.icc, default_gray.icc, ...);
// none for an empty name. A missing file fails the running test.
std::vector<std::uint8_t> ghostscript_profile(const QString& name);

// An RGB profile whose tone curves are long tables, made by Little CMS: more
// than one APP2 segment's worth, less than two.
std::vector<std::uint8_t> large_profile();

}  // namespace tessio::test
