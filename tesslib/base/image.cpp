#include "base/image.h"

#include <algorithm>
#include <cmath>

namespace tesslib {

Image allocate_image(int width, int height, int channels)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * std::size_t(channels));
    return image;
}

void fit_within(int width, int height, int bound, int* fit_width, int* fit_height)
{
    *fit_width = width;
    *fit_height = height;
    if (width <= bound && height <= bound)
        return;
    if (width >= height) {
        *fit_width = bound;
        *fit_height = int(std::max(1L, std::lround(double(height) * bound / width)));
    } else {
        *fit_height = bound;
        *fit_width = int(std::max(1L, std::lround(double(width) * bound / height)));
    }
}

}  // namespace tesslib
