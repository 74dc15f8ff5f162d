/*
 * Fits Huffman tables to the symbols that sample JPEGs use. A coded JPEG is read back to its
 * quantised coefficients, and each block is turned again into its DC and AC symbols, tallied in
 * one set for the first component and another for the rest. Tallies can be merged with a weight.
 * The tables are then built from the totals, with missing symbols raised to a count of one, so all
 * counting has to come first.
 */
#include "jpeg/jpeg_huffman.h"

#include <tesslib/tesslib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

namespace tesslib {

namespace {

// Where each coefficient of the zigzag sequence lies in a block.
constexpr std::array<int, 64> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A baseline 8-bit JPEG's differences of DC run to 11 bits, its AC
// coefficients to 10 (libjpeg refuses more).
constexpr int kMostDcBits = 11;
constexpr int kMostAcBits = 10;

// The JPEG size category of a value: how many bits its magnitude takes. 5 and -5 both give 3, and
// 0 gives 0.
int bit_length(int v)
{
    unsigned magnitude = unsigned(v < 0 ? -v : v);
    int bits = 0;
    while (magnitude) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

// The symbols of one block, as libjpeg's encoder codes them.
void count_block(const JCOEF* block, int& last_dc, JpegSymbolCounts::Counts& dc, JpegSymbolCounts::Counts& ac)
{
    // DC is coded as the step from the previous block of the same component, so the caller keeps
    // one last_dc per component.
    dc[std::size_t(bit_length(block[0] - last_dc))]++;
    last_dc = block[0];
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int coefficient = block[kNaturalOrder[std::size_t(k)]];
        if (coefficient == 0) {
            ++run;
            continue;
        }
        // An AC symbol has four bits for its run, so a longer run first spends 0xF0 symbols of
        // sixteen zeros each. With 35 zeros before a 5, run goes 35, 19, 3: two 0xF0, then 0x33
        // (run 3, 3 bits).
        for (; run > 15; run -= 16) ac[0xF0]++;
        ac[std::size_t(run << 4 | bit_length(coefficient))]++;
        run = 0;
    }
    // Trailing zeros, however many, make one end-of-block symbol; a block whose last coefficient
    // is not zero has none.
    if (run > 0) ac[0x00]++;
}

// pub comes first so that libjpeg's pointer to it can be cast back to the whole struct.
struct ReadErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void on_read_error(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ReadErrors*>(cinfo->err)->jump, 1);
}

void on_read_message(j_common_ptr) {}

}  // namespace

void JpegSymbolCounts::add(const std::vector<std::uint8_t>& jpeg)
{
    jpeg_decompress_struct cinfo{};
    ReadErrors errors{};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = &on_read_error;
    errors.pub.output_message = &on_read_message;
    // Nothing below needs destroying when it jumps but cinfo itself.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        throw Error("JPEG writer: cannot read back a sample it coded");
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Stops at the quantised coefficients, with no inverse transform. The arrays belong to cinfo
    // and go when it is destroyed.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    const auto common = reinterpret_cast<j_common_ptr>(&cinfo);
    const auto table = [&](int c) { return std::size_t(c == 0 ? 0 : 1); };
    if (cinfo.num_components == 1) {
        // One component is coded block by block, with no MCU padding.
        const jpeg_component_info& comp = cinfo.comp_info[0];
        int last_dc = 0;
        for (JDIMENSION y = 0; y < comp.height_in_blocks; ++y) {
            const JBLOCKROW row = cinfo.mem->access_virt_barray(common, arrays[0], y, 1, FALSE)[0];
            for (JDIMENSION x = 0; x < comp.width_in_blocks; ++x) count_block(row[x], last_dc, dc[0], ac[0]);
        }
    } else {
        // Interleaved: each MCU holds h x v blocks of each component in turn.
        const int mcu_width = 8 * cinfo.max_h_samp_factor;
        const int mcu_height = 8 * cinfo.max_v_samp_factor;
        // Rounded up, since a partly filled MCU is coded whole: 100 pixels at 16 to an MCU make 7.
        // The padding blocks count too.
        const JDIMENSION across = (cinfo.image_width + JDIMENSION(mcu_width) - 1) / JDIMENSION(mcu_width);
        const JDIMENSION down = (cinfo.image_height + JDIMENSION(mcu_height) - 1) / JDIMENSION(mcu_height);
        std::array<int, MAX_COMPONENTS> last_dc{};
        std::array<JBLOCKARRAY, MAX_COMPONENTS> rows{};
        for (JDIMENSION m = 0; m < down; ++m) {
            for (int c = 0; c < cinfo.num_components; ++c) {
                const jpeg_component_info& comp = cinfo.comp_info[c];
                // Fetched again for each MCU row, as the pointer holds only until the next access
                // to the same array.
                rows[std::size_t(c)] = cinfo.mem->access_virt_barray(
                    common, arrays[c], m * JDIMENSION(comp.v_samp_factor), JDIMENSION(comp.v_samp_factor), FALSE);
            }
            for (JDIMENSION n = 0; n < across; ++n)
                for (int c = 0; c < cinfo.num_components; ++c) {
                    const jpeg_component_info& comp = cinfo.comp_info[c];
                    for (int by = 0; by < comp.v_samp_factor; ++by)
                        for (int bx = 0; bx < comp.h_samp_factor; ++bx)
                            count_block(rows[std::size_t(c)][by][n * JDIMENSION(comp.h_samp_factor) + JDIMENSION(bx)],
                                        last_dc[std::size_t(c)], dc[table(c)], ac[table(c)]);
                }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

void JpegSymbolCounts::add(const JpegSymbolCounts& part, std::uint64_t times)
{
    for (std::size_t t = 0; t < 2; ++t)
        for (std::size_t s = 0; s < 256; ++s) {
            dc[t][s] += part.dc[t][s] * times;
            ac[t][s] += part.ac[t][s] * times;
        }
}

JpegTables JpegSymbolCounts::tables() const
{
    JpegTables out;
    for (std::size_t t = 0; t < 2; ++t) {
        Counts dc_counts = dc[t];
        for (int bits = 0; bits <= kMostDcBits; ++bits) dc_counts[std::size_t(bits)] = std::max<std::uint64_t>(dc_counts[std::size_t(bits)], 1);
        Counts ac_counts = ac[t];
        ac_counts[0x00] = std::max<std::uint64_t>(ac_counts[0x00], 1);
        ac_counts[0xF0] = std::max<std::uint64_t>(ac_counts[0xF0], 1);
        // 16 runs by 10 sizes, with the two symbols above, make 162 AC symbols. A count that is
        // already 1 or more stays as it is.
        for (int run = 0; run < 16; ++run)
            for (int bits = 1; bits <= kMostAcBits; ++bits) {
                std::uint64_t& n = ac_counts[std::size_t(run << 4 | bits)];
                n = std::max<std::uint64_t>(n, 1);
            }
        out.dc[t] = optimal_huffman_table(dc_counts);
        out.ac[t] = optimal_huffman_table(ac_counts);
    }
    return out;
}

// Merges the two rarest trees until one is left, then limits the lengths to 16 bits. With symbol 0
// seen 3 times and symbol 1 once, the extra symbol first joins symbol 1, then both join symbol 0:
// lengths 2, 2 and 1. Dropping the extra one leaves the codes 0 and 10, with 11 unused.
HuffmanTable optimal_huffman_table(const std::array<std::uint64_t, 256>& counts)
{
    // One more symbol, seen once, keeps the code of all ones unused.
    std::array<std::uint64_t, 257> freq{};
    std::copy(counts.begin(), counts.end(), freq.begin());
    freq[256] = 1;
    std::array<int, 257> codesize{};
    std::array<int, 257> others;
    others.fill(-1);
    for (;;) {
        // The least frequent symbol, the larger value on a tie, then the next.
        int c1 = -1;
        std::uint64_t v = UINT64_MAX;
        for (int i = 0; i <= 256; ++i)
            if (freq[std::size_t(i)] && freq[std::size_t(i)] <= v) {
                v = freq[std::size_t(i)];
                c1 = i;
            }
        int c2 = -1;
        v = UINT64_MAX;
        for (int i = 0; i <= 256; ++i)
            if (freq[std::size_t(i)] && freq[std::size_t(i)] <= v && i != c1) {
                v = freq[std::size_t(i)];
                c2 = i;
            }
        if (c2 < 0) break;
        // c1 now stands for the merged tree and c2 drops out of the search. `others` chains the
        // symbols of a tree: each one gets a bit longer, and c2's chain is hung on the end of
        // c1's.
        freq[std::size_t(c1)] += freq[std::size_t(c2)];
        freq[std::size_t(c2)] = 0;
        ++codesize[std::size_t(c1)];
        while (others[std::size_t(c1)] >= 0) {
            c1 = others[std::size_t(c1)];
            ++codesize[std::size_t(c1)];
        }
        others[std::size_t(c1)] = c2;
        ++codesize[std::size_t(c2)];
        while (others[std::size_t(c2)] >= 0) {
            c2 = others[std::size_t(c2)];
            ++codesize[std::size_t(c2)];
        }
    }
    // 257 symbols make codes of at most 256 bits.
    std::array<int, 258> bits{};
    for (int i = 0; i <= 256; ++i)
        if (codesize[std::size_t(i)]) ++bits[std::size_t(codesize[std::size_t(i)])];
    // Codes over 16 bits: two of the longest share a shorter prefix, and a
    // shorter code moves down a bit to make room (Annex K.3's adjustment).
    for (int i = 257; i > 16; --i)
        while (bits[std::size_t(i)] > 0) {
            // Two 17-bit codes and one of 15 bits become three of 16 bits: the number of codes
            // stays the same, and so does the code space, 2/2^17 + 1/2^15 = 3/2^16. The longest
            // codes of a full tree come in pairs, so taking two never goes below zero.
            int j = i - 2;
            while (bits[std::size_t(j)] == 0) --j;
            bits[std::size_t(i)] -= 2;
            bits[std::size_t(i - 1)]++;
            bits[std::size_t(j + 1)] += 2;
            bits[std::size_t(j)]--;
        }
    // The extra symbol's code, one of the longest, goes.
    int longest = 16;
    while (bits[std::size_t(longest)] == 0) --longest;
    bits[std::size_t(longest)]--;

    HuffmanTable table;
    for (int i = 1; i <= 16; ++i) table.bits[std::size_t(i)] = std::uint8_t(bits[std::size_t(i)]);
    // Sorted by the length the tree gave, not the limited one: only the counts in `bits` were
    // adjusted, and the order still gives rarer symbols the longer codes. Hence the loop to 256,
    // past 16. Symbol 256 is left out, matching the code removed above.
    for (int length = 1; length <= 256; ++length)
        for (int i = 0; i < 256; ++i)
            if (codesize[std::size_t(i)] == length) table.values.push_back(std::uint8_t(i));
    return table;
}

}  // namespace tesslib
