// The JPEG markers that tesslib reads or writes itself, past libjpeg: the
// scan splitter reads them, the stripe joiner writes them.
#pragma once

#include <cstdint>

namespace tesslib::jpeg_marker {

constexpr std::uint8_t kMarker = 0xff;  // before every marker code
constexpr std::uint8_t kSof2 = 0xc2;  // progressive, Huffman-coded frame
constexpr std::uint8_t kRst0 = 0xd0;
constexpr std::uint8_t kSoi = 0xd8;
constexpr std::uint8_t kEoi = 0xd9;
constexpr std::uint8_t kSos = 0xda;
constexpr std::uint8_t kDnl = 0xdc;
constexpr std::uint8_t kDri = 0xdd;

constexpr bool is_rst(std::uint8_t marker) { return marker >= kRst0 && marker <= kRst0 + 7; }

// Frame markers SOF0 to SOF15; C4 (DHT), C8 (JPG) and CC (DAC) in that
// range are others.
constexpr bool is_sof(std::uint8_t marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

}  // namespace tesslib::jpeg_marker
