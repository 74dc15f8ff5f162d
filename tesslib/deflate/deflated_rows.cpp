#include "deflate/deflated_rows.h"

namespace tesslib {

// adler32_combine reads only the second part's length modulo 65521; reduced
// here, any length fits its z_off_t, which may be 32 bits.
std::uint32_t append_adler(std::uint32_t first, std::uint32_t second, std::uint64_t second_size)
{
    return std::uint32_t(adler32_combine(first, second, z_off_t(second_size % 65521)));
}

std::uint32_t repeat_adler(std::uint32_t adler, std::uint64_t size, std::uint64_t times)
{
    std::uint32_t result = 1;  // of nothing
    // Doubling, as in fast exponentiation: every copy is the same.
    for (; times > 0; times >>= 1) {
        if (times & 1) result = append_adler(result, adler, size);
        adler = append_adler(adler, adler, size);
        size = (size * 2) % 65521;
    }
    return result;
}

}  // namespace tesslib
