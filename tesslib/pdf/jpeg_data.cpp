#include "pdf/jpeg_data.h"

#include "base/jpeg_markers.h"

#include <tesslib/tesslib.h>

#include <cstring>

namespace tesslib {

namespace {

namespace jm = jpeg_marker;

constexpr std::uint8_t kApp0 = 0xe0;
constexpr std::uint8_t kApp14 = 0xee;
constexpr std::uint8_t kApp15 = 0xef;
constexpr std::uint8_t kCom = 0xfe;
constexpr std::uint8_t kTem = 0x01;

[[noreturn]] void damaged(const std::string& name)
{
    throw Error("'" + name + "' is truncated or damaged: its JPEG segments end early");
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

}  // namespace

std::optional<JpegData> jpeg_for_pdf(const std::vector<std::uint8_t>& b, const std::string& name)
{
    if (b.size() < 4 || b[0] != jm::kMarker || b[1] != jm::kSoi) damaged(name);
    JpegData out;
    out.bytes.reserve(b.size());
    out.bytes.insert(out.bytes.end(), b.begin(), b.begin() + 2);
    bool frame = false;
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
            out.adobe = out.adobe || keep;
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
            frame = true;
        } else if (marker == jm::kSos) {
            if (!frame) damaged(name);
            end = scan_end(b, end, name);
        }
        if (keep) out.bytes.insert(out.bytes.end(), b.begin() + std::ptrdiff_t(at - 2), b.begin() + std::ptrdiff_t(end));
        at = end;
    }
}

}  // namespace tesslib
