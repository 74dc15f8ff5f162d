// Huffman tables fitted to a JPEG's own symbols, for a file coded in pieces
// that must all share one set: the symbols of a few sample pieces counted,
// and every symbol a baseline 8-bit JPEG can hold given a code, so that no
// piece meets one its tables lack.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tesslib {

// One table as a DHT segment holds it: how many codes of each length, 1 to
// 16 bits (bits[0] unused), then the symbols in the order of their codes.
struct HuffmanTable {
    std::array<std::uint8_t, 17> bits{};
    std::vector<std::uint8_t> values;
};

// Table 0 codes the luma (or the grey), table 1 both chroma components, as
// libjpeg assigns them.
struct JpegTables {
    std::array<HuffmanTable, 2> dc;
    std::array<HuffmanTable, 2> ac;
};

class JpegSymbolCounts {
public:
    // Counts the symbols of `jpeg`, a baseline JPEG that JpegWriter made,
    // as its coefficients code them. Throws Error where it cannot be read.
    void add(const std::vector<std::uint8_t>& jpeg);
    // Adds `part`'s counts, each `times` over.
    void add(const JpegSymbolCounts& part, std::uint64_t times);

    // The tables these counts call for, every other symbol a baseline 8-bit
    // JPEG can hold coded as if seen once: a few long codes, and no symbol
    // left without one.
    JpegTables tables() const;

    using Counts = std::array<std::uint64_t, 256>;
    std::array<Counts, 2> dc{};
    std::array<Counts, 2> ac{};
};

// The optimal code, no code longer than 16 bits and none of all ones, for
// symbols seen `counts` times (a symbol never seen gets no code): JPEG's
// own construction (ITU T.81, Annex K.2), as libjpeg makes it.
HuffmanTable optimal_huffman_table(const std::array<std::uint64_t, 256>& counts);

}  // namespace tesslib
