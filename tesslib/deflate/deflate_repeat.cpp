#include "deflate/deflate_repeat.h"

#include <array>

namespace tesslib {

namespace {

// Fields go out least significant bit first, Huffman codes most significant
// bit first (RFC 1951, 3.1.1).
class BitWriter {
public:
    // Goes on from the last `used` bits of `out`'s last byte (0: from a
    // byte boundary).
    BitWriter(std::vector<std::uint8_t>& out, int used) : out_(out), used_(used)
    {
        if (used_ > 0) {
            pending_ = out_.back() & ((1u << used_) - 1);
            out_.pop_back();
        }
    }

    void bits(std::uint32_t value, int count)
    {
        pending_ |= std::uint64_t(value) << used_;
        used_ += count;
        for (; used_ >= 8; used_ -= 8, pending_ >>= 8) out_.push_back(std::uint8_t(pending_));
    }
    void code(std::uint32_t code, int length)
    {
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
        bits(reversed, length);
    }
    void align()
    {
        if (used_ > 0) bits(0, 8 - used_);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t pending_ = 0;
    int used_ = 0;
};

struct Symbol {
    int symbol;
    int extra_bits;
    std::uint32_t extra;
};

constexpr std::array<int, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase{1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                            33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                            1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

Symbol length_symbol(int length)
{
    std::size_t i = kLengthBase.size() - 1;
    while (kLengthBase[i] > length) --i;
    return {257 + int(i), kLengthExtra[i], std::uint32_t(length - kLengthBase[i])};
}

Symbol distance_symbol(int distance)
{
    std::size_t i = kDistanceBase.size() - 1;
    while (kDistanceBase[i] > distance) --i;
    return {int(i), kDistanceExtra[i], std::uint32_t(distance - kDistanceBase[i])};
}

// Canonical Huffman codes for these code lengths (RFC 1951, 3.2.2).
template <std::size_t N>
std::array<std::uint32_t, N> canonical_codes(const std::array<std::uint8_t, N>& lengths)
{
    std::array<std::uint32_t, 16> count{};
    for (std::uint8_t l : lengths)
        if (l) ++count[l];
    std::array<std::uint32_t, 16> next{};
    std::uint32_t code = 0;
    for (std::size_t bits = 1; bits < next.size(); ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::array<std::uint32_t, N> codes{};
    for (std::size_t i = 0; i < N; ++i)
        if (lengths[i]) codes[i] = next[lengths[i]]++;
    return codes;
}

}  // namespace

void append_repeat_block(std::vector<std::uint8_t>& out, std::uint64_t length, std::size_t distance, int used)
{
    // As many matches of the longest length as fit. A rest of one or two
    // bytes, too short for a match, joins the last of them: 258 + rest is
    // 130 + (128 + rest), two lengths under one length code.
    std::uint64_t longest = length / 258;
    const int rest = int(length % 258);
    std::array<int, 2> tail{};
    int tails = 0;
    if (rest >= 3) {
        tail[tails++] = rest;
    } else if (rest > 0) {
        --longest;
        tail[tails++] = 130;
        tail[tails++] = 128 + rest;
    }

    // Complete codes only, as zlib itself writes them: every decoder takes
    // those. The length code of the 258s gets one bit, the others share the
    // rest; the distance's code pairs with an unused neighbour.
    std::array<std::uint8_t, 286> literal_lengths{};
    const int tail_symbol = tails ? length_symbol(tail[0]).symbol : -1;
    if (longest > 0 && tails > 0) {
        literal_lengths[285] = 1;
        literal_lengths[256] = 2;
        literal_lengths[std::size_t(tail_symbol)] = 2;
    } else {
        literal_lengths[256] = 1;
        literal_lengths[longest > 0 ? 285 : std::size_t(tail_symbol)] = 1;
    }
    const Symbol far = distance_symbol(int(distance));
    std::array<std::uint8_t, 30> distance_lengths{};
    distance_lengths[std::size_t(far.symbol)] = 1;
    distance_lengths[std::size_t(far.symbol ^ 1)] = 1;
    const std::size_t distance_count = std::size_t(far.symbol | 1) + 1;

    // The code lengths, run-length coded: 18 for 11 to 138 zeros, 17 for 3
    // to 10, 0, 1 and 2 as themselves; a complete code over those five.
    std::array<std::uint8_t, 19> meta_lengths{};
    meta_lengths[1] = meta_lengths[2] = meta_lengths[18] = 2;
    meta_lengths[0] = meta_lengths[17] = 3;
    const auto meta_codes = canonical_codes(meta_lengths);
    static constexpr std::array<int, 19> kMetaOrder{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    constexpr int kMetaSent = 18;  // through the length of symbol 1

    BitWriter w(out, used);
    w.bits(0, 1);  // not the last block
    w.bits(2, 2);  // dynamic Huffman codes
    w.bits(286 - 257, 5);
    w.bits(std::uint32_t(distance_count - 1), 5);
    w.bits(kMetaSent - 4, 4);
    for (int i = 0; i < kMetaSent; ++i) w.bits(meta_lengths[std::size_t(kMetaOrder[std::size_t(i)])], 3);

    std::array<std::uint8_t, 286 + 30> all{};
    std::copy(literal_lengths.begin(), literal_lengths.end(), all.begin());
    std::copy(distance_lengths.begin(), distance_lengths.begin() + std::ptrdiff_t(distance_count), all.begin() + 286);
    const std::size_t count = 286 + distance_count;
    auto put_meta = [&](int symbol) { w.code(meta_codes[std::size_t(symbol)], meta_lengths[std::size_t(symbol)]); };
    for (std::size_t i = 0; i < count;) {
        if (all[i] != 0) {
            put_meta(all[i++]);
            continue;
        }
        std::size_t zeros = 0;
        while (i + zeros < count && all[i + zeros] == 0) ++zeros;
        i += zeros;
        while (zeros >= 11) {
            const std::size_t run = zeros < 138 ? zeros : 138;
            put_meta(18);
            w.bits(std::uint32_t(run - 11), 7);
            zeros -= run;
        }
        if (zeros >= 3) {
            put_meta(17);
            w.bits(std::uint32_t(zeros - 3), 3);
            zeros = 0;
        }
        for (; zeros > 0; --zeros) put_meta(0);
    }

    const auto literal_codes = canonical_codes(literal_lengths);
    const auto distance_codes = canonical_codes(distance_lengths);
    auto put_match = [&](const Symbol& length) {
        const auto s = std::size_t(length.symbol);
        w.code(literal_codes[s], literal_lengths[s]);
        w.bits(length.extra, length.extra_bits);
        w.code(distance_codes[std::size_t(far.symbol)], 1);
        w.bits(far.extra, far.extra_bits);
    };
    const Symbol full = length_symbol(258);
    for (std::uint64_t i = 0; i < longest; ++i) put_match(full);
    for (int i = 0; i < tails; ++i) put_match(length_symbol(tail[std::size_t(i)]));
    w.code(literal_codes[256], literal_lengths[256]);  // end of block

    // An empty stored block: three bits, then the next byte boundary.
    w.bits(0, 3);
    w.align();
    w.bits(0x0000, 16);
    w.bits(0xffff, 16);
}

}  // namespace tesslib
