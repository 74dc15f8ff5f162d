// A large buffer whose every byte is written before it is read: left as the
// allocator gives it, where std::vector would first zero it (for a 5K photo's
// rows, 44 MB written twice, each page first touched by the zeroing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tesslib {

class LargeBuffer {
public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t size) : bytes_(new std::uint8_t[size]), size_(size) {}

    std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

}  // namespace tesslib
