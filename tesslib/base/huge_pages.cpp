#include "base/huge_pages.h"

#include <sys/mman.h>

namespace tesslib {

void advise_huge_pages(void* data, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + size) & ~(kHuge - 1);
    if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

LargeBuffer::LargeBuffer(std::size_t size) : bytes_(new std::uint8_t[size]), size_(size)
{
    advise_huge_pages(bytes_.get(), size);
}

}  // namespace tesslib
