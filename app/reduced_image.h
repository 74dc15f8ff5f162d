// The library's decoded or reduced pixels as a picture Qt draws.
#pragma once

#include <QImage>

#include <tesslib/tesslib.h>

namespace tessio {

// `reduced` as a QImage in sRGB, converted through its profile where it has
// one, as a colour-managed viewer shows it; null when it cannot be held.
QImage to_srgb_qimage(const tesslib::ReducedImage& reduced);

}  // namespace tessio
