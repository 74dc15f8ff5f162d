#include "base/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tesslib {

Pixels::Pixels(std::uint8_t* data, std::size_t size, std::shared_ptr<void> owner)
    : owner_(std::move(owner)), data_(data), size_(size)
{
}

Pixels::Pixels(const Pixels& other) : own_(other.begin(), other.end())
{
    own();
}

Pixels& Pixels::operator=(const Pixels& other)
{
    if (this != &other) {
        std::vector<std::uint8_t> bytes(other.begin(), other.end());
        own_ = std::move(bytes);
        owner_.reset();
        own();
    }
    return *this;
}

// A vector's buffer stays where it is when the vector moves.
Pixels::Pixels(Pixels&& other) noexcept
    : own_(std::move(other.own_)), owner_(std::move(other.owner_)), data_(other.data_), size_(other.size_)
{
    other.own_.clear();
    other.owner_.reset();
    other.data_ = nullptr;
    other.size_ = 0;
}

Pixels& Pixels::operator=(Pixels&& other) noexcept
{
    if (this != &other) {
        own_ = std::move(other.own_);
        owner_ = std::move(other.owner_);
        data_ = other.data_;
        size_ = other.size_;
        other.own_.clear();
        other.owner_.reset();
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void Pixels::own()
{
    data_ = own_.data();
    size_ = own_.size();
}

void Pixels::resize(std::size_t size)
{
    if (owner_) {
        std::vector<std::uint8_t> bytes(size, 0);
        std::copy_n(data_, std::min(size, size_), bytes.data());
        own_ = std::move(bytes);
        owner_.reset();
    } else {
        own_.resize(size);
    }
    own();
}

void Pixels::assign(std::size_t size, std::uint8_t value)
{
    own_.assign(size, value);
    owner_.reset();
    own();
}

std::vector<std::uint8_t> Pixels::take_vector()
{
    std::vector<std::uint8_t> bytes = owner_ ? std::vector<std::uint8_t>(begin(), end()) : std::move(own_);
    *this = Pixels();
    return bytes;
}

bool operator==(const Pixels& a, const Pixels& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

Image allocate_image(int width, int height, int channels, int depth)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.depth = depth;
    image.pixels.resize(std::size_t(height) * image.stride());
    return image;
}

void fit_within(int width, int height, int bound, int* fit_width, int* fit_height)
{
    *fit_width = width;
    *fit_height = height;
    if (width <= bound && height <= bound)
        return;
    if (width >= height) {
        *fit_width = bound;
        *fit_height = int(std::max(1L, std::lround(double(height) * bound / width)));
    } else {
        *fit_height = bound;
        *fit_width = int(std::max(1L, std::lround(double(width) * bound / height)));
    }
}

Image cropped(const Image& image, const PixelRect& rect)
{
    Image out = allocate_image(rect.width, rect.height, image.channels, image.depth);
    out.metadata = image.metadata;
    const std::size_t offset = std::size_t(rect.x) * std::size_t(image.bytes_per_pixel());
    for (int y = 0; y < rect.height; ++y) std::memcpy(out.row(y), image.row(rect.y + y) + offset, out.stride());
    return out;
}

CroppedRows::CroppedRows(std::unique_ptr<ImageReader> source, const PixelRect& rect)
    : ImageReader(rect.width, rect.height, source->channels(), source->depth()),
      source_(std::move(source)),
      rect_(rect),
      row_(source_->row_bytes())
{
}

void CroppedRows::read_row(std::uint8_t* out)
{
    for (; next_ < rect_.y; ++next_) source_->read_row(row_.data());
    source_->read_row(row_.data());
    ++next_;
    const std::size_t pixel = std::size_t(channels() * depth() / 8);
    std::memcpy(out, row_.data() + std::size_t(rect_.x) * pixel, row_bytes());
}

void CroppedRows::finish()
{
    for (; next_ < source_->height(); ++next_) source_->read_row(row_.data());
    source_->finish();
}

}  // namespace tesslib
