#include "metadata/exif.h"

#include <cmath>
#include <cstring>

namespace tesslib {

namespace {

constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kXResolution = 0x011a;
constexpr std::uint16_t kYResolution = 0x011b;
constexpr std::uint16_t kResolutionUnit = 0x0128;

constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kRational = 5;

constexpr std::size_t kEntrySize = 12;

// A TIFF structure read in its own byte order; every read is checked.
class Tiff {
public:
    Tiff(const std::uint8_t* data, std::size_t size, bool big_endian)
        : data_(data), size_(size), big_(big_endian)
    {
    }

    bool has(std::size_t offset, std::size_t length) const
    {
        return offset <= size_ && length <= size_ - offset;
    }
    std::uint16_t u16(std::size_t at) const
    {
        const std::uint8_t* p = data_ + at;
        return big_ ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t u32(std::size_t at) const
    {
        const std::uint8_t* p = data_ + at;
        return big_ ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                    : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    bool big_;
};

// A SHORT or LONG entry with one value, which sits in the entry itself.
bool integer_value(const Tiff& tiff, std::size_t entry, std::uint32_t& value)
{
    const std::uint16_t type = tiff.u16(entry + 2);
    if (tiff.u32(entry + 4) != 1) return false;
    if (type == kShort) value = tiff.u16(entry + 8);
    else if (type == kLong) value = tiff.u32(entry + 8);
    else return false;
    return true;
}

// A RATIONAL entry with one value: its 8 bytes are elsewhere, at an offset.
bool rational_value(const Tiff& tiff, std::size_t entry, double& value)
{
    if (tiff.u16(entry + 2) != kRational || tiff.u32(entry + 4) != 1) return false;
    const std::size_t at = tiff.u32(entry + 8);
    if (!tiff.has(at, 8)) return false;
    const std::uint32_t numerator = tiff.u32(at);
    const std::uint32_t denominator = tiff.u32(at + 4);
    if (numerator == 0 || denominator == 0) return false;
    value = double(numerator) / double(denominator);
    return true;
}

}  // namespace

ExifFields read_exif(const std::uint8_t* data, std::size_t size)
{
    ExifFields fields;
    static constexpr char kApp1Prefix[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (size >= sizeof kApp1Prefix && std::memcmp(data, kApp1Prefix, sizeof kApp1Prefix) == 0) {
        data += sizeof kApp1Prefix;
        size -= sizeof kApp1Prefix;
    }
    if (size < 8) return fields;
    bool big_endian = false;
    if (std::memcmp(data, "II*\0", 4) == 0) big_endian = false;
    else if (std::memcmp(data, "MM\0*", 4) == 0) big_endian = true;
    else return fields;
    const Tiff tiff(data, size, big_endian);

    const std::size_t ifd = tiff.u32(4);
    if (!tiff.has(ifd, 2)) return fields;
    const std::size_t count = tiff.u16(ifd);
    if (!tiff.has(ifd + 2, count * kEntrySize)) return fields;

    double x = 0;
    double y = 0;
    std::uint32_t unit = 2;  // inches, TIFF's default
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + i * kEntrySize;
        std::uint32_t value = 0;
        switch (tiff.u16(entry)) {
        case kOrientation:
            if (integer_value(tiff, entry, value) && value >= 1 && value <= 8) fields.orientation = int(value);
            break;
        case kXResolution: rational_value(tiff, entry, x); break;
        case kYResolution: rational_value(tiff, entry, y); break;
        case kResolutionUnit:
            if (integer_value(tiff, entry, value)) unit = value;
            break;
        default: break;
        }
    }
    // Unit 1 says the numbers are an aspect ratio only.
    const double metres = unit == 2 ? kMetresPerInch : unit == 3 ? 0.01 : 0;
    if (metres > 0 && x > 0 && y > 0) fields.density = Density{x / metres, y / metres};
    return fields;
}

std::vector<std::uint8_t> exif_resolution(const Density& density)
{
    std::vector<std::uint8_t> b;
    const auto u16 = [&](unsigned v) {
        b.push_back(std::uint8_t(v & 0xff));
        b.push_back(std::uint8_t(v >> 8));
    };
    const auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(std::uint8_t(v >> (8 * k)));
    };
    // Pixels per inch as a fraction: whole where it is whole, else to a
    // ten-thousandth.
    const auto rational = [&](double per_metre) {
        const double ppi = per_metre * 0.0254;
        const bool whole = std::abs(ppi - std::round(ppi)) < 1e-6;
        u32(std::uint32_t(std::lround(whole ? ppi : ppi * 10000)));
        u32(whole ? 1 : 10000);
    };
    b.reserve(50);
    for (const std::uint8_t c : {'I', 'I', '*', '\0'}) b.push_back(c);
    u32(8);  // the first directory, right after the header
    constexpr std::uint32_t kEntries = 3;
    const std::uint32_t values = 8 + 2 + kEntries * kEntrySize + 4;  // where the two rationals go
    u16(kEntries);
    u16(kXResolution), u16(kRational), u32(1), u32(values);
    u16(kYResolution), u16(kRational), u32(1), u32(values + 8);
    u16(kResolutionUnit), u16(kShort), u32(1), u16(2), u16(0);  // inches
    u32(0);  // no next directory
    rational(density.x);
    rational(density.y);
    return b;
}

}  // namespace tesslib
