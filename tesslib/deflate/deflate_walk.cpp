#include "deflate/deflate_walk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tesslib {

namespace {

constexpr std::array<std::uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Bits least significant first (RFC 1951, 3.1.1), read past the end as
// zeros, which position() then shows.
class Bits {
public:
    Bits(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // At least 56 bits held.
    void refill()
    {
        if (size_ - std::min(next_, size_) >= 8) {
            std::uint64_t v;
            std::memcpy(&v, data_ + next_, 8);
            if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
            // Whole bytes only; the bits of a byte taken in part are taken
            // again, the same, at the next refill.
            buf_ |= v << count_;
            const int bytes = (63 - count_) / 8;
            next_ += std::size_t(bytes);
            count_ += bytes * 8;
            return;
        }
        while (count_ <= 56) {
            const std::uint64_t b = next_ < size_ ? data_[next_] : 0;
            ++next_;
            buf_ |= b << count_;
            count_ += 8;
        }
    }
    std::uint32_t peek(int n) const { return std::uint32_t(buf_ & ((std::uint64_t{1} << n) - 1)); }
    void skip(int n)
    {
        buf_ >>= n;
        count_ -= n;
    }
    std::uint32_t take(int n)
    {
        const std::uint32_t v = peek(n);
        skip(n);
        return v;
    }
    int held() const { return count_; }
    std::uint64_t position() const { return std::uint64_t(next_) * 8 - std::uint64_t(count_); }
    // Moves to byte `at`, dropping what is held.
    void seek(std::size_t at)
    {
        next_ = at;
        buf_ = 0;
        count_ = 0;
    }
    bool overrun() const { return position() > std::uint64_t(size_) * 8; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
    std::uint64_t buf_ = 0;
    int count_ = 0;
};

// A Huffman code as the walk needs it: for the codes of up to kFast bits,
// a table indexed by the next kFast bits giving the bits the symbol takes
// with its extra bits, and its kind; the longer codes are decoded a bit at
// a time from the counts (as RFC 1951's reference decoder does).
constexpr int kFast = 10;
enum Kind : std::uint16_t { kLiteral = 0, kLength = 1 << 5, kEnd = 2 << 5, kSlow = 3 << 5 };

struct Code {
    std::array<std::uint16_t, 1 << kFast> fast{};
    std::array<std::uint16_t, 16> count{};
    std::array<std::uint16_t, 288> symbol{};
};

// Builds `code` from the code lengths; `extra(s)` and `kind(s)` say what a
// symbol s takes after its code and what it is. False if the lengths
// over-subscribe the code.
template <typename Extra, typename KindOf>
bool build(Code& code, const std::uint8_t* lengths, int n, Extra extra, KindOf kind)
{
    code.count.fill(0);
    for (int s = 0; s < n; ++s) ++code.count[lengths[s]];
    code.count[0] = 0;
    int left = 1;
    for (int len = 1; len < 16; ++len) {
        left = left * 2 - code.count[len];
        if (left < 0) return false;
    }
    std::array<std::uint16_t, 16> offsets{};
    for (int len = 1; len < 15; ++len) offsets[len + 1] = std::uint16_t(offsets[len] + code.count[len]);
    for (int s = 0; s < n; ++s)
        if (lengths[s]) code.symbol[offsets[lengths[s]]++] = std::uint16_t(s);

    code.fast.fill(kSlow);
    std::uint32_t next = 0;  // canonical code, most significant bit first
    std::array<std::uint32_t, 16> first{};
    for (int len = 1; len < 16; ++len) {
        next = (next + (len > 1 ? code.count[len - 1] : 0)) << 1;
        first[len] = next;
    }
    for (int s = 0; s < n; ++s) {
        const int len = lengths[s];
        if (len == 0 || len > kFast) continue;
        const std::uint32_t c = first[len]++;
        std::uint32_t reversed = 0;
        for (int i = 0; i < len; ++i) reversed |= ((c >> i) & 1u) << (len - 1 - i);
        const int bits = len + extra(s);
        if (bits > 31) return false;
        const auto entry = std::uint16_t(kind(s) | bits);
        for (std::uint32_t i = reversed; i < (1u << kFast); i += 1u << len) code.fast[i] = entry;
    }
    return true;
}

// The symbol whose code is next, a bit at a time, or -1 if none is.
int slow_symbol(Bits& bits, const Code& code)
{
    int value = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
        value |= int(bits.take(1));
        const int count = code.count[len];
        if (value - count < first) return code.symbol[std::size_t(index + (value - first))];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

int literal_extra(int s) { return s > 256 && s < 286 ? kLengthExtra[std::size_t(s - 257)] : 0; }
std::uint16_t literal_kind(int s) { return s < 256 ? kLiteral : s == 256 ? kEnd : s < 286 ? kLength : kSlow; }
int distance_extra(int s) { return s < 30 ? kDistanceExtra[std::size_t(s)] : 0; }
std::uint16_t distance_kind(int s) { return s < 30 ? kLiteral : kSlow; }

bool build_literals(Code& code, const std::uint8_t* lengths, int n)
{
    return build(code, lengths, n, literal_extra, literal_kind);
}
bool build_distances(Code& code, const std::uint8_t* lengths, int n)
{
    return build(code, lengths, n, distance_extra, distance_kind);
}

bool dynamic_codes(Bits& bits, Code& literals, Code& distances)
{
    bits.refill();
    const int nlen = int(bits.take(5)) + 257;
    const int ndist = int(bits.take(5)) + 1;
    const int ncode = int(bits.take(4)) + 4;
    if (nlen > 286 || ndist > 30) return false;
    static constexpr std::array<std::uint8_t, 19> kOrder{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> meta{};
    for (int i = 0; i < ncode; ++i) {
        bits.refill();
        meta[kOrder[std::size_t(i)]] = std::uint8_t(bits.take(3));
    }
    Code meta_code;
    if (!build(meta_code, meta.data(), 19, [](int) { return 0; }, [](int) { return kSlow; })) return false;
    std::array<std::uint8_t, 286 + 30> lengths{};
    for (int i = 0; i < nlen + ndist;) {
        bits.refill();
        const int s = slow_symbol(bits, meta_code);
        if (s < 0) return false;
        if (s < 16) {
            lengths[std::size_t(i++)] = std::uint8_t(s);
            continue;
        }
        int repeat = 0;
        std::uint8_t value = 0;
        if (s == 16) {
            if (i == 0) return false;
            value = lengths[std::size_t(i - 1)];
            repeat = 3 + int(bits.take(2));
        } else if (s == 17) {
            repeat = 3 + int(bits.take(3));
        } else {
            repeat = 11 + int(bits.take(7));
        }
        if (i + repeat > nlen + ndist) return false;
        for (; repeat > 0; --repeat) lengths[std::size_t(i++)] = value;
    }
    if (lengths[256] == 0) return false;
    return build_literals(literals, lengths.data(), nlen)
           && build_distances(distances, lengths.data() + nlen, ndist);
}

// The codes of a block, up to its end-of-block code.
bool walk_codes(Bits& bits, const Code& literals, const Code& distances)
{
    for (;;) {
        bits.refill();
        if (bits.overrun()) return false;
        std::uint16_t e = literals.fast[bits.peek(kFast)];
        // Literals of up to kFast bits, while that many are held.
        while ((e & kSlow) == kLiteral && bits.held() >= 2 * kFast) {
            bits.skip(e & 31);
            e = literals.fast[bits.peek(kFast)];
        }
        if ((e & kSlow) == kLiteral) {
            bits.skip(e & 31);
            continue;
        }
        if (bits.held() < 32) bits.refill();
        if ((e & kSlow) == kEnd) {
            bits.skip(e & 31);
            return !bits.overrun();
        }
        if ((e & kSlow) == kSlow) {
            const int s = slow_symbol(bits, literals);
            if (s < 0 || s > 285) return false;
            if (s == 256) return !bits.overrun();
            if (s < 256) continue;
            bits.skip(literal_extra(s));
        } else {
            bits.skip(e & 31);
        }
        if (bits.held() < 15 + 13) bits.refill();
        const std::uint16_t d = distances.fast[bits.peek(kFast)];
        if ((d & kSlow) == kLiteral) {
            bits.skip(d & 31);
        } else {
            const int s = slow_symbol(bits, distances);
            if (s < 0 || s > 29) return false;
            bits.skip(distance_extra(s));
        }
    }
}

}  // namespace

bool walk_deflate(const std::uint8_t* data, std::size_t size, DeflateEnds& ends)
{
    Bits bits(data, size);
    Code literals, distances;
    bool fixed_built = false;
    for (;;) {
        bits.refill();
        const std::uint64_t header = bits.position();
        const bool final = bits.take(1) != 0;
        const std::uint32_t type = bits.take(2);
        if (type == 0) {
            // Stored: from the next byte boundary, its length, the length's
            // complement, and the bytes.
            const std::uint64_t at = (bits.position() + 7) / 8;
            if (at + 4 > size) return false;
            const std::uint32_t len = data[at] | std::uint32_t(data[at + 1]) << 8;
            const std::uint32_t nlen = data[at + 2] | std::uint32_t(data[at + 3]) << 8;
            if ((len ^ nlen) != 0xffff || at + 4 + len > size) return false;
            bits.seek(std::size_t(at + 4 + len));
        } else if (type == 1) {
            if (!fixed_built) {
                std::array<std::uint8_t, 288 + 30> lengths{};
                for (int s = 0; s < 288; ++s) lengths[std::size_t(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
                for (int s = 0; s < 30; ++s) lengths[std::size_t(288 + s)] = 5;
                if (!build_literals(literals, lengths.data(), 288)
                    || !build_distances(distances, lengths.data() + 288, 30))
                    return false;
                fixed_built = true;
            }
            if (!walk_codes(bits, literals, distances)) return false;
        } else if (type == 2) {
            fixed_built = false;
            if (!dynamic_codes(bits, literals, distances) || !walk_codes(bits, literals, distances)) return false;
        } else {
            return false;
        }
        if (bits.overrun()) return false;
        if (final) {
            ends.final_header = header;
            ends.end = bits.position();
            return true;
        }
    }
}

}  // namespace tesslib
