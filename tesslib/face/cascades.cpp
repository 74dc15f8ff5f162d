#include "face/cascades.h"

#include <cstdlib>

namespace tesslib::face {

std::string cascade_folder()
{
    if (const char* own = std::getenv("TESSIO_FACE_CASCADES"); own && *own) return own;
    return "/usr/share/opencv4/haarcascades";
}

}  // namespace tesslib::face
