// A page to measure a printer by, and the transform its measures give.
#include <tesslib/tesslib.h>

#include "sheet/errors.h"
#include "sheet/units.h"
#include "sheet/utf8.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <tuple>

namespace tesslib {

namespace {

constexpr double kMm = kPointsPerMm;
// The rulers start this far from the paper's left and top edges, each
// beside the other's start, and end at least this far from the far edge.
constexpr double kRulerStartMm = 12;
constexpr double kRulerFrontMm = 25;
constexpr double kRulerEndMm = 12;
constexpr double kShortestRulerMm = 50;
// Tick lengths: every millimetre, every 5, every 10.
constexpr double kTickMm = 2, kTick5Mm = 3.5, kTick10Mm = 5;
constexpr double kNumberPt = 7;
constexpr double kCrossArmMm = 6;
// Cross B as near the bottom-right corner as this leaves, in whole cm.
constexpr double kCrossBMarginMm = 30;
constexpr double kCrossAMm = 40;
// The crosses may disagree with the rulers by this, a misreading beyond.
constexpr double kMismatchMm = 1.5;

// Helvetica's widths (its AFM), in thousandths of the size, from ' ' to
// '~'; what lies beyond ASCII is taken as its letter's.
constexpr std::array<std::uint16_t, 95> kHelvetica{
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // ' ' to '/'
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // '0' to '?'
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // '@' to 'O'
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // 'P' to '_'
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // '`' to 'o'
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,       // 'p' to '~'
};

double text_width(const std::string& text, double size)
{
    double w = 0;
    for (const char32_t c : code_points(text)) {
        if (c >= ' ' && c <= '~') w += kHelvetica[c - ' '];
        else if (c == 0x2022) w += 350;                  // bullet
        else if (c == 0x2013 || c == 0x2014) w += 1000;  // dashes, at their widest
        else if (c >= 0xc0 && c <= 0xdf) w += 722;       // capitals with accents
        else w += 556;
    }
    return w * size / 1000;
}

// `paragraph` in lines no wider than `width`, broken at spaces.
std::vector<std::string> wrapped(const std::string& paragraph, double width, double size)
{
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at <= paragraph.size()) {
        const std::size_t end = std::min(paragraph.find(' ', at), paragraph.size());
        const std::string word = paragraph.substr(at, end - at);
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && text_width(longer, size) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        at = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string digits(double mm)
{
    return number_text(mm, 1);
}

}  // namespace

CalibrationTexts calibration_texts(const Paper& paper, double ruler_across_pt, double ruler_down_pt)
{
    const std::string across = digits(ruler_across_pt / kMm), down = digits(ruler_down_pt / kMm);
    return {"Printer calibration, " + paper.name,
            {"Print this page at its actual size (100 %, not fitted to the page) and with no calibration. Then "
             "measure on the paper, in millimetres, with a good ruler:",
             "• the distance of the centre of cross A from the paper's left edge, and from its top edge;",
             "• the same two distances for cross B;",
             "• the printed length of the ruler across the page, from 0 to " + across
                 + ", and of the ruler down the page, from 0 to " + down + ".",
             "Enter the six figures in tessio's Print sheet dialog, under Calibrate printer, which works out the "
             "correction for this printer and paper: every sheet printed there is then moved and scaled to make up "
             "for what was measured."}};
}

CalibrationPage calibration_page(const Paper& paper, const std::optional<CalibrationTexts>& texts)
{
    const double w = paper.width_pt, h = paper.height_pt;
    if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h))) throw sheet_errors::no_paper_size();
    CalibrationPage p;
    p.paper = paper;
    p.line_width_pt = 0.3;
    const auto whole_cm = [](double room_pt) { return std::floor(room_pt / kMm / 10 + 1e-9) * 10 * kMm; };
    p.ruler_x_pt = kRulerFrontMm * kMm;
    p.ruler_y_pt = kRulerStartMm * kMm;
    p.ruler_across_pt = whole_cm(w - p.ruler_x_pt - kRulerEndMm * kMm);
    p.down_x_pt = kRulerStartMm * kMm;
    p.down_y_pt = kRulerFrontMm * kMm;
    p.ruler_down_pt = whole_cm(h - p.down_y_pt - kRulerEndMm * kMm);
    if (p.ruler_across_pt < kShortestRulerMm * kMm - 1e-6 || p.ruler_down_pt < kShortestRulerMm * kMm - 1e-6)
        throw sheet_errors::paper_too_small_to_calibrate(paper.name, w, h);

    // The rulers: a line, a tick every millimetre, a number every ten.
    const int across_mm = int(std::lround(p.ruler_across_pt / kMm)), down_mm = int(std::lround(p.ruler_down_pt / kMm));
    p.lines.push_back({p.ruler_x_pt, p.ruler_y_pt, p.ruler_x_pt + p.ruler_across_pt, p.ruler_y_pt});
    p.lines.push_back({p.down_x_pt, p.down_y_pt, p.down_x_pt, p.down_y_pt + p.ruler_down_pt});
    const auto tick = [](int mm) { return (mm % 10 == 0 ? kTick10Mm : mm % 5 == 0 ? kTick5Mm : kTickMm) * kMm; };
    for (int mm = 0; mm <= across_mm; ++mm) {
        const double x = p.ruler_x_pt + mm * kMm;
        p.lines.push_back({x, p.ruler_y_pt, x, p.ruler_y_pt + tick(mm)});
        if (mm % 10 == 0) {
            const std::string n = std::to_string(mm);
            p.texts.push_back({x - text_width(n, kNumberPt) / 2, p.ruler_y_pt + kTick10Mm * kMm + kNumberPt, kNumberPt, n});
        }
    }
    for (int mm = 0; mm <= down_mm; ++mm) {
        const double y = p.down_y_pt + mm * kMm;
        p.lines.push_back({p.down_x_pt, y, p.down_x_pt + tick(mm), y});
        if (mm % 10 == 0)
            p.texts.push_back({p.down_x_pt + kTick10Mm * kMm + 1 * kMm, y + kNumberPt * 0.35, kNumberPt, std::to_string(mm)});
    }
    p.texts.push_back({p.ruler_x_pt + p.ruler_across_pt + 4 * kMm, p.ruler_y_pt + kTick10Mm * kMm + kNumberPt,
                       kNumberPt, "mm"});
    p.texts.push_back({p.down_x_pt + kTick10Mm * kMm + 1 * kMm, p.down_y_pt + p.ruler_down_pt + 3 * kMm + kNumberPt * 0.35,
                       kNumberPt, "mm"});

    // The crosses, each named beside its upper right arm.
    p.a_x_pt = p.a_y_pt = kCrossAMm * kMm;
    p.b_x_pt = whole_cm(w - kCrossBMarginMm * kMm);
    p.b_y_pt = whole_cm(h - kCrossBMarginMm * kMm);
    const double arm = kCrossArmMm * kMm;
    for (const auto& [x, y, name] : {std::tuple{p.a_x_pt, p.a_y_pt, "A"}, std::tuple{p.b_x_pt, p.b_y_pt, "B"}}) {
        p.lines.push_back({x - arm, y, x + arm, y});
        p.lines.push_back({x, y - arm, x, y + arm});
        p.texts.push_back({x + 1.5 * kMm, y - 1.5 * kMm, 10, name});
    }

    // The title and the instructions, below cross A, wrapped to the paper.
    const CalibrationTexts t = texts ? *texts : calibration_texts(paper, p.ruler_across_pt, p.ruler_down_pt);
    const double size = w < 150 * kMm ? 7 : 10;
    const double left = p.a_x_pt - arm, width = w - left - kRulerEndMm * kMm;
    double y = p.a_y_pt + arm + 2 * size;
    p.texts.push_back({left, y, size * 1.4, t.title});
    y += size * 2.2;
    for (const std::string& paragraph : t.paragraphs) {
        for (const std::string& line : wrapped(paragraph, width, size)) {
            p.texts.push_back({left, y, size, line});
            y += size * 1.3;
        }
        y += size * 0.5;
    }
    return p;
}

PageTransform calibration_transform(const CalibrationPage& page, const CalibrationMeasures& m)
{
    // The printer draws x at e + s x: s from the ruler, e from each cross.
    const double sx = m.across_pt / page.ruler_across_pt, sy = m.down_pt / page.ruler_down_pt;
    if (!(sx > 0 && sy > 0 && std::isfinite(sx) && std::isfinite(sy)))
        throw sheet_errors::page_scale(!(sx > 0 && std::isfinite(sx)) ? sx : sy, kMinPageScale, kMaxPageScale);
    const double ex_a = m.a_left_pt - sx * page.a_x_pt, ex_b = m.b_left_pt - sx * page.b_x_pt;
    const double ey_a = m.a_top_pt - sy * page.a_y_pt, ey_b = m.b_top_pt - sy * page.b_y_pt;
    const double off_x = ex_b - ex_a, off_y = ey_b - ey_a;
    if (!(std::abs(off_x) <= kMismatchMm * kMm && std::abs(off_y) <= kMismatchMm * kMm))
        throw sheet_errors::calibration_mismatch(off_x, off_y, kMismatchMm * kMm);
    const double ex = (ex_a + ex_b) / 2, ey = (ey_a + ey_b) / 2;
    PageTransform t;
    t.scale_x = 1 / sx;
    t.scale_y = 1 / sy;
    t.offset_x_pt = -ex / sx;
    t.offset_y_pt = -ey / sy;
    sheet_errors::check_transform(t);
    return t;
}

}  // namespace tesslib
