// The eight EXIF orientations, applied to packed pixels: the stored picture
// turned and mirrored until it is upright.
#pragma once

#include "base/image.h"

#include <tesslib/tesslib.h>

#include <cstddef>
#include <cstdint>

namespace tesslib {

// Whether the orientation swaps width and height (5 to 8: a quarter turn).
constexpr bool swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The upright size of a stored picture of `width` x `height`.
inline void upright_size(int& width, int& height, int orientation)
{
    if (swaps_sides(orientation)) {
        const int stored_width = width;
        width = height;
        height = stored_width;
    }
}

// Puts stored rows [first, first + count) of a `width` x `height` picture,
// `pixel_bytes` a pixel, where they belong in its upright form `upright`,
// which holds the whole upright picture (width * height pixels, packed).
// A picture read a band of rows at a time is so turned without a second
// copy of it. An orientation outside 1 to 8 counts as 1.
void place_rows(const std::uint8_t* rows, int first, int count, int width, int height, std::size_t pixel_bytes,
                int orientation, std::uint8_t* upright);

// The picture upright; `source` itself, moved, when it is already.
Image upright(Image source, int orientation);

// The orientation that does what `orientation` does and then turns the
// picture `turn` degrees clockwise (0, 90 or 270).
int turned_orientation(int orientation, int turn);

// The rectangle of a stored `width` x `height` picture that `orientation`
// turns into `upright` of the upright picture: a crop of the upright picture
// is the same pixels as a crop of the stored one, turned.
PixelRect stored_rect(const PixelRect& upright, int orientation, int width, int height);

}  // namespace tesslib
