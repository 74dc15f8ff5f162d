// A progressive JPEG's scans, each made into a stream of its own, so that
// decoders working at once, sharing one set of coefficients, can read them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tesslib::detail {

struct ScanPlan {
    // The first stream is the file's start up to the end of the first scan
    // by which every component has been in one (usually the first), then
    // EOI: its decoder latches every component's quantisation table and
    // makes the rows, and it alone holds the application data and comments
    // (a colour transform among them). Every later stream is one scan: SOI,
    // the frame and the tables and restart interval in effect at it, the
    // scan, EOI.
    std::vector<std::vector<std::uint8_t>> streams;
    int first_scans = 0;  // in the first stream
    // The earlier streams whose coefficients stream k refines: it reads
    // what they wrote, block by block.
    std::vector<std::vector<int>> refines;
};

// The plan of a progressive, Huffman-coded, 8-bit JPEG of one or three
// components whose scans, all told, refine every coefficient that libjpeg's block smoothing looks at,
// in an order libjpeg takes without a warning; no quantisation table may
// come after the first scan. Nothing for any other file, one that ends
// early, has more than `max_scans` scans or is not laid out as expected:
// the ordinary decoder then reads it, and says what is wrong.
std::optional<ScanPlan> plan_scans(const std::vector<std::uint8_t>& file, int max_scans);

}  // namespace tesslib::detail
