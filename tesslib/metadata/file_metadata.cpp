#include "metadata/file_metadata.h"

#include "metadata/exif.h"
#include "metadata/icc_segments.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tesslib {

namespace {

bool read_exact(std::FILE* f, std::uint8_t* out, std::size_t size) { return std::fread(out, 1, size, f) == size; }

bool skip(std::FILE* f, std::uint64_t size)
{
    return size <= std::uint64_t(LONG_MAX) && std::fseek(f, long(size), SEEK_CUR) == 0;
}

int next_byte(std::FILE* f)
{
    const int c = std::fgetc(f);
    return c == EOF ? -1 : c;
}

std::uint32_t big_u32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

Metadata read_jpeg_metadata(std::FILE* f)
{
    Metadata m;
    if (std::fseek(f, 2, SEEK_SET) != 0) return m;  // past the start of image
    IccSegments icc;
    bool exif_seen = false;
    Density exif_density;
    bool jfif_density = false;
    std::vector<std::uint8_t> payload;
    for (;;) {
        int c = next_byte(f);
        if (c != 0xff) break;
        do c = next_byte(f);
        while (c == 0xff);  // fill bytes
        if (c < 0 || c == 0xda || c == 0xd9) break;  // the scan or the end: no more metadata
        if (c == 0x01 || (c >= 0xd0 && c <= 0xd7)) continue;  // no length
        std::uint8_t length[2];
        if (!read_exact(f, length, 2)) break;
        const std::size_t size = std::size_t(length[0] << 8 | length[1]);
        if (size < 2) break;
        const bool wanted = c == 0xe0 || c == 0xe1 || c == 0xe2;
        if (!wanted) {
            if (!skip(f, size - 2)) break;
            continue;
        }
        payload.resize(size - 2);
        if (!read_exact(f, payload.data(), payload.size())) break;
        if (c == 0xe0 && payload.size() >= 12 && std::memcmp(payload.data(), "JFIF\0", 5) == 0) {
            const int unit = payload[7];
            const double x = payload[8] << 8 | payload[9];
            const double y = payload[10] << 8 | payload[11];
            const double metres = unit == 1 ? kMetresPerInch : unit == 2 ? 0.01 : 0;
            if (metres > 0 && x > 0 && y > 0) {
                m.density = Density{x / metres, y / metres};
                jfif_density = true;
            }
        } else if (c == 0xe1 && !exif_seen && payload.size() >= 6
                   && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
            exif_seen = true;
            const ExifFields fields = read_exif(payload.data(), payload.size());
            m.orientation = fields.orientation;
            exif_density = fields.density;
        } else if (c == 0xe2) {
            icc.add(payload.data(), payload.size());
        }
    }
    if (!jfif_density) m.density = exif_density;
    m.icc = icc.profile();
    return m;
}

namespace {

// The profile in an iCCP chunk. Its header says its size: inflated up to
// that and no further, so that a chunk that inflates to gigabytes (or to a
// header of nonsense) costs no more than a real profile would.
std::vector<std::uint8_t> inflate_profile(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> out(4);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return {};
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = uInt(size);
    std::size_t have = 0;
    int rc = Z_OK;
    bool sized = false;
    while (rc == Z_OK && have < out.size()) {
        zs.next_out = out.data() + have;
        zs.avail_out = uInt(out.size() - have);
        rc = inflate(&zs, Z_NO_FLUSH);
        have = out.size() - zs.avail_out;
        if (!sized && have == out.size()) {
            const std::uint32_t declared = big_u32(out.data());
            if (declared < 132 || declared > kMaxProfile) break;
            out.resize(declared);
            sized = true;
        }
    }
    inflateEnd(&zs);
    if (!sized || have != out.size() || !plausible_profile(out.data(), out.size())) return {};
    return out;
}

}  // namespace

Metadata read_png_metadata(std::FILE* f)
{
    Metadata m;
    if (std::fseek(f, 8, SEEK_SET) != 0) return m;  // past the signature
    std::vector<std::uint8_t> data;
    for (;;) {
        std::uint8_t head[8];
        if (!read_exact(f, head, 8)) break;
        const std::uint32_t size = big_u32(head);
        const char* type = reinterpret_cast<const char*>(head + 4);
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
        const bool wanted = std::memcmp(type, "iCCP", 4) == 0 || std::memcmp(type, "sRGB", 4) == 0
                            || std::memcmp(type, "pHYs", 4) == 0 || std::memcmp(type, "eXIf", 4) == 0;
        if (!wanted || size > kMaxProfile) {
            if (!skip(f, std::uint64_t(size) + 4)) break;
            continue;
        }
        data.resize(size + 4);  // with the CRC
        if (!read_exact(f, data.data(), data.size())) break;
        std::uint32_t crc = std::uint32_t(crc32(0, head + 4, 4));
        crc = std::uint32_t(crc32(crc, data.data(), uInt(size)));
        if (crc != big_u32(data.data() + size)) continue;  // a damaged chunk says nothing
        if (std::memcmp(type, "iCCP", 4) == 0) {
            // A name of 1 to 79 bytes, its terminator, the method (0), then zlib data.
            const auto* end = static_cast<const std::uint8_t*>(std::memchr(data.data(), 0, std::min<std::size_t>(size, 80)));
            if (end && end != data.data() && std::size_t(end - data.data()) + 2 <= size && end[1] == 0) {
                const std::size_t at = std::size_t(end - data.data()) + 2;
                m.icc = inflate_profile(data.data() + at, size - at);
            }
        } else if (std::memcmp(type, "sRGB", 4) == 0) {
            m.srgb = size == 1;
        } else if (std::memcmp(type, "pHYs", 4) == 0) {
            if (size == 9 && data[8] == 1 && big_u32(data.data()) > 0 && big_u32(data.data() + 4) > 0)
                m.density = Density{double(big_u32(data.data())), double(big_u32(data.data() + 4))};
        } else {
            m.orientation = read_exif(data.data(), size).orientation;
        }
    }
    // A profile stands above an sRGB chunk, as in every decoder.
    if (!m.icc.empty()) m.srgb = false;
    return m;
}

}  // namespace tesslib
