// GIF image data built by hand, for frames no encoder would write.
#pragma once

#include <QByteArray>

namespace tessio::test {

// A frame's image data with two colours: the LZW code size (2), then
// `pixels` pixels of index 1, each after a clear code so that every code
// stays 3 bits, then (with `end_code`) the end code; in sub-blocks of at
// most 255 bytes, ended by an empty one.
QByteArray gif_index_1_data(int pixels, bool end_code = true);

}  // namespace tessio::test
