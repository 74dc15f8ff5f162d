// A progressive JPEG's scans, parted between two decoders that work at once.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tesslib::detail {

// `luma` holds the headers with the frame cut down to its first component
// (Y) and only that component's AC scans; `rest` the whole frame and every
// other scan. Decoded apart, the two give between them every coefficient the
// whole file gives, and they share no component's AC bands.
struct LumaSplit {
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> rest;
};

// Parts a progressive, Huffman-coded, three-component JPEG whose first
// component has the largest sampling factors and whose first scan of that
// component is a DC scan. Nothing for any other file, or one that ends
// early, has more than `max_scans` scans or is not laid out as expected: the
// ordinary decoder then reads it, and says what is wrong.
std::optional<LumaSplit> split_luma_scans(const std::vector<std::uint8_t>& file, int max_scans);

}  // namespace tesslib::detail
