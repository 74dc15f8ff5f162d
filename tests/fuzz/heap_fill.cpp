#include "heap_fill.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSIO_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define TESSIO_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TESSIO_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define TESSIO_TSAN 1
#endif

#if defined(TESSIO_ASAN)
// The sanitizers' own interface (sanitizer/allocator_interface.h, which
// GCC does not ship).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#elif !defined(TESSIO_TSAN)
#include <malloc.h>
#endif

namespace tessio::fuzz {
namespace {

#if defined(TESSIO_ASAN)
std::atomic<int> fill_byte{-1};

// AddressSanitizer's calloc leaves a block from its secondary allocator
// (about 128 KiB and up, redzone included) as mmap gave it, zeroed, after
// this hook ran: such blocks stay unfilled, or calloc would hand out the
// pattern.
constexpr std::size_t kLargestFilled = 64 * 1024;

void on_malloc(const volatile void* block, std::size_t size)
{
    const int byte = fill_byte.load(std::memory_order_relaxed);
    if (byte >= 0 && size <= kLargestFilled)
        std::memset(const_cast<void*>(block), byte, size);
}

// The runtime installs no hooks unless both are given.
void on_free(const volatile void*) {}
#endif

}  // namespace

void fill_new_memory(unsigned char byte)
{
#if defined(TESSIO_ASAN)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    (void)installed;
    fill_byte = byte;
#elif defined(TESSIO_TSAN)
    (void)byte;
#else
    // glibc fills a new block with the perturb byte's complement (and a
    // freed one with the byte itself).
    mallopt(M_PERTURB, byte ^ 0xff);
#endif
}

void stop_filling_memory()
{
#if defined(TESSIO_ASAN)
    fill_byte = -1;
#elif !defined(TESSIO_TSAN)
    mallopt(M_PERTURB, 0);
#endif
}

bool heap_fill_works()
{
#if defined(TESSIO_TSAN)
    return false;
#else
    // Tried rather than assumed: a sanitizer runtime that took no hooks
    // fills a block's first 4 KiB with a byte of its own. A block larger
    // than glibc's thread cache serves.
    static const bool works = [] {
        constexpr std::size_t kProbe = 16 * 1024;
        bool filled = true;
        for (const unsigned char byte : {0x5a, 0xa5}) {
            fill_new_memory(byte);
            auto* block = static_cast<volatile unsigned char*>(std::malloc(kProbe));
            stop_filling_memory();
            if (!block)
                return false;
            for (std::size_t i = 0; i < kProbe; i += 256)
                filled = filled && block[i] == byte;
            std::free(const_cast<unsigned char*>(block));
        }
        return filled;
    }();
    return works;
#endif
}

}  // namespace tessio::fuzz
