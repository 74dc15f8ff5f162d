// tesslib: compose a grid of identical copies of one image, from a file into a file.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tesslib {

// Every failure of the library. what() is a sentence a user can act on: it
// names the file concerned and the cause.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the image at `src` and writes to `dst` a grid of `cols` x `rows`
// copies of it, with `gap` pixels of background between neighbouring tiles
// and around the whole grid. The output format follows dst's extension
// (".png", ".jpg"/".jpeg", or another one Qt's writers know).
//
// `bg` is "#rrggbb" or absent. Absent means transparent bands for a ".png"
// destination and white ones otherwise.
//
// Paths are UTF-8. A failed call throws Error and leaves any existing file at
// `dst` exactly as it was.
void create_image(const std::string& src, const std::string& dst, int cols, int rows, int gap,
                  const std::optional<std::string>& bg = std::nullopt);

}  // namespace tesslib
