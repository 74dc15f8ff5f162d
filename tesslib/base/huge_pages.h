// Large buffers filled soon after they are made: backed by 2 MiB pages where
// the kernel allows, which take one page fault where 4 KiB pages take 512.
// For a picture's coefficients or rows, tens of megabytes touched at once,
// the faults were a sixth of the time of a JPEG grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tesslib {

// Advice only: asks for huge pages over the whole 2 MiB pages within
// [data, data + size), which must not have been touched yet to gain. Where
// the kernel takes none (transparent huge pages off), nothing changes.
void advise_huge_pages(void* data, std::size_t size);

// Bytes left as the allocator gives them (not zeroed), advised as above.
class LargeBuffer {
public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t size);

    std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

}  // namespace tesslib
