#include "sheet/jpeg_data.h"

#include "base/errors.h"
#include "base/jpeg_markers.h"
#include "sources/jpeg.h"

#include <tesslib/tesslib.h>

#include <cstring>
#include <iterator>
#include <system_error>

namespace tesslib {

namespace {

namespace jm = jpeg_marker;

constexpr std::uint8_t kApp0 = 0xe0;
constexpr std::uint8_t kApp14 = 0xee;
constexpr std::uint8_t kApp15 = 0xef;
constexpr std::uint8_t kCom = 0xfe;
constexpr std::uint8_t kTem = 0x01;

// Adobe's APP14 as libjpeg writes it for RGB: version 100, no flags,
// transform 0 (none).
constexpr std::uint8_t kAdobeRgb[] = {0xff, 0xee, 0x00, 0x0e, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0, 0, 0, 0, 0};

[[noreturn]] void damaged(const std::string& name)
{
    throw errors::truncated_or_damaged(name, "its JPEG segments end early");
}

// The entropy-coded data after a scan's header, up to the next marker that
// is neither a restart nor a stuffed byte; its end.
std::size_t scan_end(const std::vector<std::uint8_t>& b, std::size_t at, const std::string& name)
{
    while (at + 1 < b.size()) {
        if (b[at] != jm::kMarker) {
            ++at;
            continue;
        }
        const std::uint8_t next = b[at + 1];
        if (next == 0x00 || jm::is_rst(next))
            at += 2;
        else if (next == jm::kMarker)
            ++at;
        else
            return at;
    }
    damaged(name);
}

// Whether the components are coded as YCbCr or YCCK, by libjpeg's rules
// (jpeg_read_header's guess of the colour space).
bool colour_transform(int components, bool jfif, int adobe_transform, const int (&ids)[3])
{
    if (components == 3) {
        if (jfif) return true;
        if (adobe_transform >= 0) return adobe_transform != 0;
        if (ids[0] == 1 && ids[1] == 2 && ids[2] == 3) return true;
        return !(ids[0] == 'R' && ids[1] == 'G' && ids[2] == 'B');
    }
    if (components == 4) return adobe_transform >= 0 && adobe_transform != 0;
    return false;
}

}  // namespace

std::optional<JpegData> jpeg_for_pdf(const std::vector<std::uint8_t>& b, const std::string& name)
{
    if (b.size() < 4 || b[0] != jm::kMarker || b[1] != jm::kSoi) damaged(name);
    JpegData out;
    out.bytes.reserve(b.size());
    out.bytes.insert(out.bytes.end(), b.begin(), b.begin() + 2);
    bool frame = false;
    bool jfif = false;
    int adobe_transform = -1;
    int ids[3] = {0, 0, 0};
    std::size_t at = 2;
    for (;;) {
        if (at >= b.size() || b[at] != jm::kMarker) damaged(name);
        while (at < b.size() && b[at] == jm::kMarker) ++at;  // fill bytes
        if (at >= b.size()) damaged(name);
        const std::uint8_t marker = b[at++];
        if (marker == jm::kEoi) {
            if (!frame) damaged(name);
            out.bytes.push_back(jm::kMarker);
            out.bytes.push_back(jm::kEoi);
            out.colour_transform = colour_transform(out.components, jfif, adobe_transform, ids);
            // Three components that libjpeg reads as RGB by their ids alone:
            // Adobe's segment says so to every reader. Ghostscript's takes
            // them for YCbCr whatever /ColorTransform says.
            if (out.components == 3 && adobe_transform < 0 && !out.colour_transform)
                out.bytes.insert(out.bytes.begin() + 2, std::begin(kAdobeRgb), std::end(kAdobeRgb));
            return out;
        }
        if (jm::is_rst(marker) || marker == kTem || marker == jm::kSoi) damaged(name);
        if (at + 2 > b.size()) damaged(name);
        const std::size_t length = std::size_t(b[at]) << 8 | b[at + 1];
        if (length < 2 || at + length > b.size()) damaged(name);
        const std::uint8_t* body = b.data() + at + 2;
        const std::size_t body_size = length - 2;
        std::size_t end = at + length;

        bool keep = true;
        if (marker >= kApp0 && marker <= kApp15) {
            keep = marker == kApp14 && body_size >= 5 && std::memcmp(body, "Adobe", 5) == 0;
            // As libjpeg reads them: segments of their whole length, the
            // last Adobe one's flag.
            if (marker == kApp0 && body_size >= 14 && std::memcmp(body, "JFIF", 5) == 0) jfif = true;
            if (keep && body_size >= 12) {
                adobe_transform = body[11];
                out.adobe = true;
            }
        } else if (marker == kCom) {
            keep = false;
        } else if (jm::is_sof(marker)) {
            // Baseline, extended and progressive Huffman-coded frames of 8
            // bits: what every PDF reader's DCTDecode takes.
            if (marker != 0xc0 && marker != 0xc1 && marker != jm::kSof2) return std::nullopt;
            if (body_size < 6 || frame) damaged(name);
            if (body[0] != 8) return std::nullopt;
            out.height = body[1] << 8 | body[2];
            out.width = body[3] << 8 | body[4];
            out.components = body[5];
            if (out.width == 0 || out.height == 0) return std::nullopt;  // height in a DNL segment
            if (out.components != 1 && out.components != 3 && out.components != 4) return std::nullopt;
            if (body_size < 6 + 3 * std::size_t(out.components)) damaged(name);
            for (int c = 0; c < 3 && c < out.components; ++c) ids[c] = body[6 + 3 * c];
            frame = true;
        } else if (marker == jm::kSos) {
            if (!frame) damaged(name);
            end = scan_end(b, end, name);
        }
        if (keep) out.bytes.insert(out.bytes.end(), b.begin() + std::ptrdiff_t(at - 2), b.begin() + std::ptrdiff_t(end));
        at = end;
    }
}

JpegCheck::JpegCheck(const JpegData& jpeg, const std::string& src, Progress& progress)
{
    try {
        thread_ = std::thread([this, &jpeg, &src, &progress] {
            try {
                detail::check_jpeg_scans(jpeg.bytes.data(), jpeg.bytes.size(), src, &progress);
            } catch (...) {
                failure_ = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        detail::check_jpeg_scans(jpeg.bytes.data(), jpeg.bytes.size(), src, &progress);
    }
}

JpegCheck::~JpegCheck()
{
    if (thread_.joinable()) thread_.join();
}

void JpegCheck::verdict()
{
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace tesslib
