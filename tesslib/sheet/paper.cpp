// Papers and lengths as people write them.
#include <tesslib/tesslib.h>

#include "sheet/errors.h"
#include "sheet/units.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace tesslib {

namespace {

// Longer than any printer's paper, short enough that no arithmetic strains.
constexpr double kMaxLengthPt = 5000 * kPointsPerMm;

struct KnownPaper {
    const char* name;
    const char* key;  // lower-case, no spaces, "x" between the sides
    double width;     // in `unit_pt`
    double height;
    double unit_pt;
};

constexpr std::array<KnownPaper, 12> kPapers{{
    {"A3", "a3", 297, 420, kPointsPerMm},
    {"A4", "a4", 210, 297, kPointsPerMm},
    {"A5", "a5", 148, 210, kPointsPerMm},
    {"A6", "a6", 105, 148, kPointsPerMm},
    {"Letter", "letter", 8.5, 11, kPointsPerInch},
    {"Legal", "legal", 8.5, 14, kPointsPerInch},
    {"4 × 6 in", "4x6in", 4, 6, kPointsPerInch},
    {"10 × 15 cm", "10x15cm", 100, 150, kPointsPerMm},
    {"5 × 7 in", "5x7in", 5, 7, kPointsPerInch},
    {"13 × 18 cm", "13x18cm", 130, 180, kPointsPerMm},
    {"3.5 × 5 in", "3.5x5in", 3.5, 5, kPointsPerInch},
    {"8 × 10 in", "8x10in", 8, 10, kPointsPerInch},
}};

// Lower case, no spaces, "×" and "X" as "x", "," as ".".
std::string normalised(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0xc3 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x97) {
            out += 'x';  // U+00D7 MULTIPLICATION SIGN in UTF-8
            ++i;
        } else if (c == ',') {
            out += '.';
        } else if (c != ' ' && c != '\t') {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return out;
}

// A number from the start of `text`, its length in `used`; nullopt for none.
std::optional<double> leading_number(const std::string& text, std::size_t& used)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    used = std::size_t(stop - text.data());
    return value;
}

bool whole_multiple(double value, double step)
{
    return std::abs(value / step - std::round(value / step)) < 1e-6;
}

[[noreturn]] void bad_length(const std::string& text)
{
    throw sheet_errors::not_a_length(text);
}

[[noreturn]] void bad_size(const std::string& text)
{
    throw sheet_errors::not_a_size(text);
}

}  // namespace

// With a decimal point whatever the process's locale: summaries and
// messages are English, and a program reads them too.
std::string number_text(double value, int decimals)
{
    char buffer[320];  // room for any double's digits
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
    std::string text(buffer, std::size_t(end - buffer));
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string mm_text(double points)
{
    return number_text(points / kPointsPerMm, 1);
}

std::string size_text(double width_pt, double height_pt)
{
    const double w_mm = width_pt / kPointsPerMm;
    const double h_mm = height_pt / kPointsPerMm;
    const double w_in = width_pt / kPointsPerInch;
    const double h_in = height_pt / kPointsPerInch;
    if (!(whole_multiple(w_mm, 1) && whole_multiple(h_mm, 1)) && whole_multiple(w_in, 0.01)
        && whole_multiple(h_in, 0.01))
        return number_text(w_in, 2) + " × " + number_text(h_in, 2) + " in";
    return number_text(w_mm, 1) + " × " + number_text(h_mm, 1) + " mm";
}

double parse_length(const std::string& text)
{
    const std::string n = normalised(text);
    std::size_t used = 0;
    const std::optional<double> value = leading_number(n, used);
    if (!value) bad_length(text);
    const std::string unit = n.substr(used);
    if (unit.empty() && *value == 0) return 0;
    const double points = points_per_unit(unit);
    if (points == 0) bad_length(text);
    const double length = *value * points;
    if (length < 0 || length > kMaxLengthPt)
        throw sheet_errors::length_out_of_range(text);
    return length;
}

std::pair<double, double> parse_size(const std::string& text)
{
    const std::string n = normalised(text);
    std::size_t used = 0;
    const std::optional<double> width = leading_number(n, used);
    if (!width || used >= n.size() || n[used] != 'x') bad_size(text);
    const std::string rest = n.substr(used + 1);
    const std::optional<double> height = leading_number(rest, used);
    if (!height) bad_size(text);
    const double points = points_per_unit(rest.substr(used));
    if (points == 0) bad_size(text);
    const double w = *width * points;
    const double h = *height * points;
    if (!(w > 0 && h > 0)) throw sheet_errors::size_has_zero_side(text);
    if (w > kMaxLengthPt || h > kMaxLengthPt) throw sheet_errors::size_out_of_range(text);
    return {w, h};
}

std::vector<Paper> known_papers()
{
    std::vector<Paper> papers;
    for (const KnownPaper& p : kPapers) papers.push_back({p.name, p.width * p.unit_pt, p.height * p.unit_pt});
    return papers;
}

Paper paper_named(const std::string& text)
{
    const std::string key = normalised(text);
    for (const KnownPaper& p : kPapers)
        if (key == p.key) return {p.name, p.width * p.unit_pt, p.height * p.unit_pt};
    std::pair<double, double> size;
    try {
        size = parse_size(text);
    } catch (const Error&) {
        throw sheet_errors::not_a_paper(text);
    }
    const double w = std::min(size.first, size.second);
    const double h = std::max(size.first, size.second);
    return {size_text(w, h), w, h};
}

std::vector<int> parse_positions(const std::string& text)
{
    std::vector<int> positions;
    const auto number = [&](std::string_view digits) {
        while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
        while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
        int n = 0;
        const char* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, n);
        if (digits.empty() || digits.size() > 5 || error != std::errc() || stop != end || n < 1 || n > 10000)
            throw sheet_errors::not_positions(text);
        return n;
    };
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string_view item = std::string_view(text).substr(at, end - at);
        const std::size_t dash = item.find('-');
        const int first = number(item.substr(0, dash));
        const int last = dash == std::string_view::npos ? first : number(item.substr(dash + 1));
        if (last < first) throw sheet_errors::not_positions(text);
        for (int n = first; n <= last; ++n) positions.push_back(n - 1);
        at = end + 1;
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

}  // namespace tesslib
