// A progressive JPEG's scans, each made into a stream of its own, so that
// decoders working at once, sharing one set of coefficients, can read them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tesslib::detail {

struct ScanPlan {
    // Each scan's stream: SOI, the frame and the tables and restart interval
    // in effect at it, the scan, EOI.
    std::vector<std::vector<std::uint8_t>> streams;
    // The earlier scans each one waits for, block row by block row: those
    // of its components that may touch a coefficient it touches (the DC
    // scans each other; the AC scans of one component each other, as one of
    // damaged data may write past its band).
    std::vector<std::vector<int>> waits_for;
    // A stream for the decoder that makes the rows: the file's own segments
    // before its first scan but the Huffman tables and restart interval (so
    // its application data and comments, a colour transform among them),
    // then for each component a scan of its last coefficient that says, in
    // runs of empty blocks, that every block has none. Its decoder thus
    // latches every component's quantisation table as the file's would,
    // having written no coefficient.
    std::vector<std::uint8_t> rows;
};

// The plan of a progressive, Huffman-coded, 8-bit JPEG of one or three
// components whose scans, all told, refine every coefficient that libjpeg's
// block smoothing looks at, in an order libjpeg takes without a warning; no
// quantisation table may come after the first scan. Nothing for any other file, one that ends
// early, has more than `max_scans` scans or is not laid out as expected:
// the ordinary decoder then reads it, and says what is wrong.
std::optional<ScanPlan> plan_scans(const std::vector<std::uint8_t>& file, int max_scans);

}  // namespace tesslib::detail
