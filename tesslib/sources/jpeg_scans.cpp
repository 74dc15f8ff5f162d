#include "sources/jpeg_scans.h"

#include "base/jpeg_markers.h"

#include <array>
#include <cstddef>

namespace tesslib::detail {

namespace {

using namespace jpeg_marker;

constexpr std::uint8_t kDht = 0xc4;
constexpr std::uint8_t kDqt = 0xdb;

bool is_app_or_comment(std::uint8_t marker) { return (marker >= 0xe0 && marker <= 0xef) || marker == 0xfe; }

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& from, std::size_t begin,
            std::size_t end)
{
    to.insert(to.end(), from.begin() + std::ptrdiff_t(begin), from.begin() + std::ptrdiff_t(end));
}

// What libjpeg's progressive decoder knows of each coefficient of one
// component: -1 never sent, else the bit position its scans have reached.
using CoefficientBits = std::array<int, 64>;

struct Scan {
    int components[4] = {};
    int count = 0;
    int ss = 0, se = 0, ah = 0, al = 0;
};

// The checks libjpeg makes as a scan starts, the fatal ones and the ones
// it only warns of; false for any of them. `bits` is updated as libjpeg
// updates it.
bool takes_scan(const Scan& s, std::vector<CoefficientBits>& bits)
{
    const bool dc = s.ss == 0;
    if (dc ? s.se != 0 : (s.ss > s.se || s.se > 63 || s.count != 1)) return false;
    if (s.ah != 0 && s.al != s.ah - 1) return false;
    if (s.al > 13) return false;
    for (int i = 0; i < s.count; ++i) {
        CoefficientBits& b = bits[std::size_t(s.components[i])];
        if (!dc && b[0] < 0) return false;
        for (int k = s.ss; k <= s.se; ++k) {
            if (s.ah != (b[std::size_t(k)] < 0 ? 0 : b[std::size_t(k)])) return false;
            b[std::size_t(k)] = s.al;
        }
    }
    return true;
}

}  // namespace

std::optional<ScanPlan> plan_scans(const std::vector<std::uint8_t>& f, int max_scans)
{
    if (f.size() < 4 || f[0] != kMarker || f[1] != kSoi) return std::nullopt;
    ScanPlan plan;
    // The frame, quantisation tables, restart interval and Huffman tables
    // (the last of each slot) so far, for every later scan's stream; the
    // first stream has the file's own segments, application data and
    // comments too.
    std::vector<std::uint8_t> frame, quantisation, restart;
    std::array<std::vector<std::uint8_t>, 8> huffman;
    std::vector<std::uint8_t> first = {kMarker, kSoi};
    bool first_closed = false;
    unsigned seen = 0;  // components in the first stream's scans
    std::uint8_t ids[4] = {};
    int components = 0;
    std::vector<CoefficientBits> bits;
    std::vector<Scan> scans;
    std::vector<int> stream_of;  // each scan's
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
            // One frame, progressive, Huffman-coded, 8 bits, of a known
            // height, grey or three components.
            if (marker != kSof2 || components != 0 || length < 8 || f[at + 4] != 8) return std::nullopt;
            if ((f[at + 5] | f[at + 6]) == 0) return std::nullopt;
            const int n = f[at + 9];
            if ((n != 1 && n != 3) || length != 8 + 3 * std::size_t(n)) return std::nullopt;
            for (int c = 0; c < n; ++c) {
                ids[c] = f[at + 10 + 3 * std::size_t(c)];
                for (int d = 0; d < c; ++d)
                    if (ids[d] == ids[c]) return std::nullopt;
            }
            components = n;
            bits.assign(std::size_t(n), CoefficientBits{});
            for (CoefficientBits& b : bits) b.fill(-1);
            append(frame, f, at, end);
        } else if (marker == kDqt) {
            // Quantisation tables are latched as each component's first
            // scan starts: past the first scan, the streams could not say
            // which table each component took.
            if (!scans.empty()) return std::nullopt;
            append(quantisation, f, at, end);
        } else if (marker == kDri) {
            if (length != 4) return std::nullopt;
            restart.assign(f.begin() + std::ptrdiff_t(at), f.begin() + std::ptrdiff_t(end));
        } else if (marker == kDht) {
            for (std::size_t p = at + 4; p < end;) {
                if (p + 17 > end || (f[p] >> 4) > 1 || (f[p] & 15) > 3) return std::nullopt;
                std::size_t symbols = 0;
                for (std::size_t i = 1; i <= 16; ++i) symbols += f[p + i];
                if (symbols > 256 || p + 17 + symbols > end) return std::nullopt;
                const std::size_t piece = 17 + symbols;
                std::vector<std::uint8_t>& table = huffman[std::size_t((f[p] >> 4) * 4 + (f[p] & 15))];
                table = {kMarker, kDht, std::uint8_t((piece + 2) >> 8), std::uint8_t((piece + 2) & 0xff)};
                append(table, f, p, p + piece);
                p += piece;
            }
        } else if (marker != kSos && !is_app_or_comment(marker)) {
            return std::nullopt;  // a segment of a kind left to libjpeg
        }
        if (marker != kSos) {
            if (!first_closed) append(first, f, at, end);
            at = end;
            continue;
        }

        if (components == 0 || int(scans.size()) >= max_scans || length < 6) return std::nullopt;
        Scan s;
        s.count = f[at + 4];
        if (s.count < 1 || s.count > components || length != 6 + 2 * std::size_t(s.count)) return std::nullopt;
        for (int i = 0; i < s.count; ++i) {
            const std::uint8_t id = f[at + 5 + 2 * std::size_t(i)];
            int c = 0;
            while (c < components && ids[c] != id) ++c;
            if (c == components) return std::nullopt;
            for (int j = 0; j < i; ++j)
                if (s.components[j] == c) return std::nullopt;
            s.components[i] = c;
        }
        s.ss = f[end - 3];
        s.se = f[end - 2];
        s.ah = f[end - 1] >> 4;
        s.al = f[end - 1] & 15;
        if (!takes_scan(s, bits)) return std::nullopt;

        // The coded data run to the next marker that is not a stuffed 0xff
        // or a restart marker.
        std::size_t data_end = end;
        while (data_end + 1 < f.size()
               && !(f[data_end] == kMarker && f[data_end + 1] != 0 && !is_rst(f[data_end + 1])))
            ++data_end;
        if (data_end + 1 >= f.size()) return std::nullopt;

        // The first stream takes scans until every component has been in
        // one; every later scan is a stream of its own.
        const bool in_first = !first_closed;
        std::vector<int> refines;
        if (!in_first) {
            for (std::size_t j = 0; j < scans.size(); ++j) {
                const Scan& before = scans[j];
                bool shared = false;
                for (int a = 0; a < s.count; ++a)
                    for (int b = 0; b < before.count; ++b) shared |= s.components[a] == before.components[b];
                const int unit = stream_of[j];
                if (shared && before.ss <= s.se && s.ss <= before.se
                    && (refines.empty() || refines.back() != unit))
                    refines.push_back(unit);
            }
        }
        if (in_first) {
            append(first, f, at, data_end);
            ++plan.first_scans;
            for (int i = 0; i < s.count; ++i) seen |= 1u << s.components[i];
            if (seen == (1u << components) - 1) {
                first.insert(first.end(), {kMarker, kEoi});
                plan.streams.push_back(std::move(first));
                plan.refines.emplace_back();
                first_closed = true;
            }
        } else {
            std::vector<std::uint8_t> stream = {kMarker, kSoi};
            for (const auto* part : {&quantisation, &frame, &restart}) append(stream, *part, 0, part->size());
            for (const auto& table : huffman) append(stream, table, 0, table.size());
            append(stream, f, at, data_end);
            stream.insert(stream.end(), {kMarker, kEoi});
            plan.streams.push_back(std::move(stream));
            plan.refines.push_back(std::move(refines));
        }
        stream_of.push_back(in_first ? 0 : int(plan.streams.size()) - 1);
        scans.push_back(s);
        at = data_end;
    }
    // Without smoothing, which a fully refined file does not get, the rows
    // depend on the coefficients alone (libjpeg smooths by the first nine
    // AC coefficients).
    if (!first_closed) return std::nullopt;
    for (const CoefficientBits& b : bits)
        for (int k = 0; k <= 9; ++k)
            if (b[std::size_t(k)] != 0) return std::nullopt;
    return plan;
}

}  // namespace tesslib::detail
