#include "sources/jpeg_scans.h"

#include "base/jpeg_markers.h"

#include <algorithm>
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

// An AC Huffman table (slot 0) of the fifteen end-of-band runs EOB0 to
// EOB14, each a four-bit code: its number.
const std::vector<std::uint8_t> kEmptyRunsTable = {
    kMarker, kDht, 0, 2 + 17 + 15, 0x10, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0};

// The coded data of an AC scan in which `blocks` blocks have nothing: runs
// of at most 32767 empty blocks, each EOBr (r its four bits) and the run
// less 2^r in r bits, the last byte filled with ones, every 0xff stuffed.
void append_empty_runs(std::vector<std::uint8_t>& to, std::uint64_t blocks)
{
    std::uint32_t bits = 0;
    int count = 0;
    const auto put = [&](std::uint32_t value, int n) {
        bits = bits << n | value;
        count += n;
        while (count >= 8) {
            count -= 8;
            const auto byte = std::uint8_t(bits >> count);
            to.push_back(byte);
            if (byte == kMarker) to.push_back(0);
            bits &= (1u << count) - 1;
        }
    };
    while (blocks > 0) {
        const auto run = std::uint32_t(std::min<std::uint64_t>(blocks, 32767));
        int r = 0;
        while ((run >> (r + 1)) != 0) ++r;
        put(std::uint32_t(r), 4);
        if (r > 0) put(run - (1u << r), r);
        blocks -= run;
    }
    if (count > 0) put((1u << (8 - count)) - 1, 8 - count);
}

}  // namespace

std::optional<ScanPlan> plan_scans(const std::vector<std::uint8_t>& f, int max_scans)
{
    if (f.size() < 4 || f[0] != kMarker || f[1] != kSoi) return std::nullopt;
    ScanPlan plan;
    // The frame, quantisation tables, restart interval and Huffman tables
    // (the last of each slot) so far, for every scan's stream.
    std::vector<std::uint8_t> frame, quantisation, restart;
    std::array<std::vector<std::uint8_t>, 8> huffman;
    // The rows' stream, up to its scans.
    std::vector<std::uint8_t> head = {kMarker, kSoi};
    std::uint8_t ids[4] = {};
    int components = 0;
    unsigned width = 0, height = 0;
    int h_samp[4] = {}, v_samp[4] = {};
    std::vector<CoefficientBits> bits;
    std::vector<Scan> scans;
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
            height = unsigned(f[at + 5]) << 8 | f[at + 6];
            width = unsigned(f[at + 7]) << 8 | f[at + 8];
            const int n = f[at + 9];
            if (width == 0 || height == 0 || (n != 1 && n != 3) || length != 8 + 3 * std::size_t(n))
                return std::nullopt;
            for (int c = 0; c < n; ++c) {
                ids[c] = f[at + 10 + 3 * std::size_t(c)];
                h_samp[c] = f[at + 11 + 3 * std::size_t(c)] >> 4;
                v_samp[c] = f[at + 11 + 3 * std::size_t(c)] & 15;
                if (h_samp[c] < 1 || h_samp[c] > 4 || v_samp[c] < 1 || v_samp[c] > 4) return std::nullopt;
                for (int d = 0; d < c; ++d)
                    if (ids[d] == ids[c]) return std::nullopt;
            }
            components = n;
            bits.assign(std::size_t(n), CoefficientBits{});
            for (CoefficientBits& b : bits) b.fill(-1);
            append(frame, f, at, end);
        } else if (marker == kDqt) {
            // Quantisation tables are latched as each component's first
            // scan starts; the rows' decoder latches those before the first.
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
            if (scans.empty() && marker != kDht && marker != kDri) append(head, f, at, end);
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

        // A scan waits for the earlier ones that touch what it touches. An
        // AC scan of damaged data may write past its band: a run that goes
        // beyond it lands on a later coefficient (libjpeg's order table
        // ends in the last one), so it may touch any coefficient from its
        // first to the last, and the scans of one component's AC follow
        // one another, a row behind.
        const auto last = [](const Scan& x) { return x.ss == 0 ? 0 : 63; };
        std::vector<int> waits_for;
        for (std::size_t j = 0; j < scans.size(); ++j) {
            const Scan& before = scans[j];
            bool shared = false;
            for (int a = 0; a < s.count; ++a)
                for (int b = 0; b < before.count; ++b) shared |= s.components[a] == before.components[b];
            if (shared && before.ss <= last(s) && s.ss <= last(before)) waits_for.push_back(int(j));
        }
        std::vector<std::uint8_t> stream = {kMarker, kSoi};
        for (const auto* part : {&quantisation, &frame, &restart}) append(stream, *part, 0, part->size());
        for (const auto& table : huffman) append(stream, table, 0, table.size());
        append(stream, f, at, data_end);
        stream.insert(stream.end(), {kMarker, kEoi});
        plan.streams.push_back(std::move(stream));
        plan.waits_for.push_back(std::move(waits_for));
        scans.push_back(s);
        at = data_end;
    }
    // Without smoothing, which a fully refined file does not get, the rows
    // depend on the coefficients alone (libjpeg smooths by the first nine
    // AC coefficients).
    if (scans.empty()) return std::nullopt;
    for (const CoefficientBits& b : bits)
        for (int k = 0; k <= 9; ++k)
            if (b[std::size_t(k)] != 0) return std::nullopt;

    int max_h = 1, max_v = 1;
    for (int c = 0; c < components; ++c) {
        max_h = std::max(max_h, h_samp[c]);
        max_v = std::max(max_v, v_samp[c]);
    }
    plan.rows = std::move(head);
    append(plan.rows, kEmptyRunsTable, 0, kEmptyRunsTable.size());
    for (int c = 0; c < components; ++c) {
        // The component's blocks, as libjpeg counts them in a scan of it alone.
        const auto blocks_across = (std::uint64_t(width) * unsigned(h_samp[c]) + 8u * unsigned(max_h) - 1)
                                   / (8u * unsigned(max_h));
        const auto blocks_down = (std::uint64_t(height) * unsigned(v_samp[c]) + 8u * unsigned(max_v) - 1)
                                 / (8u * unsigned(max_v));
        const std::uint8_t sos[] = {kMarker, kSos, 0, 8, 1, ids[c], 0x00, 63, 63, 0};
        plan.rows.insert(plan.rows.end(), std::begin(sos), std::end(sos));
        append_empty_runs(plan.rows, blocks_across * blocks_down);
    }
    plan.rows.insert(plan.rows.end(), {kMarker, kEoi});
    return plan;
}

}  // namespace tesslib::detail
