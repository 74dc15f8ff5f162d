#include "sources/jpeg_scans.h"

#include "base/jpeg_markers.h"

#include <cstddef>

namespace tesslib::detail {

namespace {

using namespace jpeg_marker;

bool is_app_or_comment(std::uint8_t marker) { return (marker >= 0xe0 && marker <= 0xef) || marker == 0xfe; }

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& from, std::size_t begin,
            std::size_t end)
{
    to.insert(to.end(), from.begin() + std::ptrdiff_t(begin), from.begin() + std::ptrdiff_t(end));
}

}  // namespace

std::optional<LumaSplit> split_luma_scans(const std::vector<std::uint8_t>& f, int max_scans)
{
    if (f.size() < 4 || f[0] != kMarker || f[1] != kSoi) return std::nullopt;
    LumaSplit out;
    out.luma = {kMarker, kSoi};
    out.rest = {kMarker, kSoi};
    bool have_frame = false;
    std::uint8_t luma_id = 0;
    bool luma_seen = false;  // in a scan yet
    int scans = 0;
    int luma_ac_scans = 0;
    std::size_t at = 2;
    for (;;) {
        if (at + 2 > f.size() || f[at] != kMarker) return std::nullopt;
        const std::uint8_t marker = f[at + 1];
        if (marker == kMarker) {  // a fill byte
            ++at;
            continue;
        }
        if (marker == kEoi) break;
        if (marker == kSoi || marker == kDnl || is_rst(marker) || marker == 0x01 || at + 4 > f.size())
            return std::nullopt;
        const std::size_t length = std::size_t(f[at + 2]) << 8 | f[at + 3];
        const std::size_t end = at + 2 + length;
        if (length < 2 || end > f.size()) return std::nullopt;

        if (is_sof(marker)) {
            // The frame: three components, the first sampled at least as
            // finely as the others, so that its blocks are laid out alike in
            // a frame of its own.
            if (marker != kSof2 || have_frame || length != 8 + 3 * 3 || f[at + 9] != 3) return std::nullopt;
            const std::uint8_t luma_sampling = f[at + 11];
            for (int c = 1; c < 3; ++c) {
                const std::uint8_t s = f[at + 11 + 3 * std::size_t(c)];
                if ((s >> 4) > (luma_sampling >> 4) || (s & 15) > (luma_sampling & 15)) return std::nullopt;
            }
            luma_id = f[at + 10];
            append(out.rest, f, at, end);
            const std::uint8_t one[] = {kMarker, kSof2, 0, 8 + 3, f[at + 4], f[at + 5], f[at + 6], f[at + 7],
                                        f[at + 8], 1, f[at + 10], f[at + 11], f[at + 12]};
            out.luma.insert(out.luma.end(), std::begin(one), std::end(one));
            have_frame = true;
            at = end;
            continue;
        }
        if (marker != kSos) {
            // Tables and restart intervals both decoders want; application
            // data and comments (the colour transform among them) only the
            // one that makes the rows.
            if (!is_app_or_comment(marker)) append(out.luma, f, at, end);
            append(out.rest, f, at, end);
            at = end;
            continue;
        }

        if (!have_frame || ++scans > max_scans || length < 6) return std::nullopt;
        const std::size_t components = f[at + 4];
        if (components < 1 || length != 6 + 2 * components) return std::nullopt;
        const std::uint8_t spectral_start = f[end - 3];
        bool has_luma = false;
        for (std::size_t c = 0; c < components; ++c) has_luma |= f[at + 5 + 2 * c] == luma_id;
        const bool luma_ac = components == 1 && has_luma && spectral_start > 0;
        // The luma decoder sees no DC scan, so the file's own order must
        // have put one first, as the ordinary decoder insists.
        if (has_luma && !luma_seen && luma_ac) return std::nullopt;
        luma_seen |= has_luma;

        // The coded data run to the next marker that is not a stuffed 0xff
        // or a restart marker.
        std::size_t data_end = end;
        while (data_end + 1 < f.size()
               && !(f[data_end] == kMarker && f[data_end + 1] != 0 && !is_rst(f[data_end + 1])))
            ++data_end;
        if (data_end + 1 >= f.size()) return std::nullopt;
        if (luma_ac) ++luma_ac_scans;
        append(luma_ac ? out.luma : out.rest, f, at, data_end);
        at = data_end;
    }
    if (!have_frame || luma_ac_scans == 0) return std::nullopt;
    out.luma.insert(out.luma.end(), {kMarker, kEoi});
    out.rest.insert(out.rest.end(), {kMarker, kEoi});
    return out;
}

}  // namespace tesslib::detail
