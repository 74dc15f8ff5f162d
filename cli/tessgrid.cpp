// tessgrid: the grid composer from the command line.
#include "progress_bar.h"
#include "test_hold.h"

#include <tesslib/tesslib.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include <new>

#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "Usage: tessgrid [--cols N] [--rows N] [--gap N] [--bg COLOR] [--strip] [--ignore-orientation] [--quiet]"
    " [--dry-run] [--quality N] [--subsampling 444|422|420] [--no-optimize] [--lossless]"
    " [--compression deflate|lzw|none] [--crop X,Y,W,H] [--turn 90|270] SRC DST\n"
    "       tessgrid --sheet PAPER [--tile WxHUNIT|natural|--document NAME [--place auto]] [--fit|--fill] [--copies N]"
    " [--skip N]"
     " [--margin LEN] [--gap LEN] [--bleed LEN] [--marks [corners|lines|gaps]] [--no-turn-to-fill] [--crop X,Y,W,H] [--turn 90|270]"
    " [--orientation auto|portrait|landscape] [--dpi N] [--offset X,Y] [--scale X%,Y%] [...] SRC DST\n"
    "       tessgrid --labels SHEET [--fit|--fill] [--copies N] [--skip N] [--used LIST] [--bleed LEN]"
    " [--marks [corners|lines|gaps]] [--dpi N] [--offset X,Y] [--scale X%,Y%] [...] SRC DST\n"
    "       tessgrid --list-labels [WORD]\n"
    "       tessgrid --list-documents\n"
    "       tessgrid --calibration-page PAPER DST\n";

constexpr const char* kHelp =
    "Writes to DST a grid of copies of the image SRC, with a band of background\n"
    "between neighbouring tiles and around the grid.\n"
    "\n"
    "  -c, --cols N    columns, 1..9999 (default 3)\n"
    "  -r, --rows N    rows, 1..9999 (default 2)\n"
    "  -g, --gap N     separator and margin in pixels, 0..9999 (default 5)\n"
    "  -b, --bg COLOR  background colour #rrggbb (default: transparent for .png,\n"
    "                  white otherwise)\n"
    "  -s, --strip     carry neither SRC's colour profile nor its resolution; the\n"
    "                  background's bytes exactly as given\n"
    "      --ignore-orientation\n"
    "                  tile SRC's pixels as stored, not turned upright by its\n"
    "                  EXIF orientation\n"
    "  -q, --quiet     no progress bar\n"
    "      --crop X,Y,W,H\n"
    "                  every tile (or copy of a sheet) is the part of the picture\n"
    "                  W x H pixels from its pixel X across and Y down (of the\n"
    "                  picture upright), which must lie inside it\n"
    "      --turn 90|270\n"
    "                  every tile or copy turned a quarter after the crop: 90\n"
    "                  clockwise, 270 counter-clockwise\n"
    "  -n, --dry-run   write nothing: print the size of the grid and its format,\n"
    "                  as in \"920 x 415 PNG\", reading only SRC's header; a crop\n"
    "                  and a turn follow, as in \", crop 10,20,300,400, turn 90\"\n";

// After the formats' options.
constexpr const char* kHelpSheets =
    "\n"
    "Print sheets: copies at a size on paper, as a PDF (DST .pdf) or a raster page.\n"
    "      --sheet PAPER   A3, A4, A5, A6, Letter, Legal, 4x6in, 10x15cm, 5x7in,\n"
    "                      13x18cm, 3.5x5in, 8x10in, or WxH with mm, cm, in or pt\n"
    "      --tile SIZE     each copy WxH with a unit (35x45mm, 2x2in), or natural:\n"
    "                      the picture's own print size from its resolution (72 ppi\n"
    "                      if it states none); with --cols and --rows instead, that\n"
    "                      grid divides the printable area (default: natural)\n"
    "      --document NAME an identity document's photo (--list-documents): the\n"
    "                      copies its size, the picture filling them; warns under\n"
    "                      the document's least resolution\n"
    "      --place auto    with --document, find the face in SRC and crop the\n"
    "                      picture so that the head's height, the eye line and\n"
    "                      the face's centre lie where the document's rule wants\n"
    "                      them; no face, or more than one, is an error\n"
    "      --list-documents\n"
    "                      list the documents, one a line: name, country, document,\n"
    "                      photo size, the head's height from chin to crown\n"
    "      --fit, --fill   the picture whole in its tile (default), or filling it,\n"
    "                      the rest cut off; with --crop and --turn, the crop\n"
    "                      turned (a crop of the tile's shape fills it exactly)\n"
    "      --copies N      how many (default: as many as fit on one page); more\n"
    "                      than a page holds makes more pages in a PDF\n"
    "      --no-turn-to-fill\n"
    "                      leave empty the strip the grid leaves, where copies\n"
    "                      turned a quarter would fit; by default they are added\n"
    "                      there, the picture turned too (--turn-to-fill)\n"
    "      --skip N        leave the first N positions of the page empty\n"
    "      --used LIST     positions of the first page already used, left empty too:\n"
    "                      numbers from 1, row by row, and ranges (1-5,9)\n"
    "      --margin LEN    from the paper's edge, with a unit (default 5mm)\n"
    "      --gap LEN       between copies, with a unit (default 2mm)\n"
    "      --bleed LEN     with --fill, the picture runs LEN past each copy's edge,\n"
    "                      under the cut; the gaps grow to hold two (default 0)\n"
    "      --marks [STYLE] cut marks, never over a copy or its bleed: corners (the\n"
    "                      default: short marks in the margin and across the\n"
    "                      gaps), lines (guillotine lines across the whole margin)\n"
    "                      or gaps (a line along the middle of each gap); STYLE is\n"
    "                      the next argument only if it is one of those words\n"
    "      --orientation O auto (the way that holds more), portrait or landscape\n"
    "      --dpi N         a raster page's resolution, 1..4800 (default 300)\n"
    "      --offset X,Y    move everything on the page, lengths with a unit, x to\n"
    "                      the right and y down (2mm,-1mm): a printer's calibration,\n"
    "                      at most 20mm each way (default: none)\n"
    "      --scale X%,Y%   scale everything on the page from the paper's top-left\n"
    "                      corner, across and down, or one for both: 90% to 110%\n"
    "                      (default: 100%)\n"
    "  With --dry-run, the plan: \"30 copies of 35 × 45 mm on A4 portrait, 5 × 6,\n"
    "  300 ppi\", and where --place put the face; warnings (a resolution under\n"
    "  150 ppi, a face the picture's edges keep from its place) go to standard\n"
    "  error.\n"
    "\n"
    "Label sheets: a copy on each label of a sheet from the catalogue of label\n"
    "templates (gLabels', Debian's glabels-data), its paper and positions its own.\n"
    "      --labels SHEET  maker and part, in any case, or an alias of the part\n"
    "                      (\"Avery L7160\"); with --fit the picture whole inside the\n"
    "                      label's margin, with --fill over the label and its bleed,\n"
    "                      clipped to the label's shape either way; --bleed\n"
    "                      replaces the template's own (0: none); --copies,\n"
    "                      --skip, --used, --marks, --dpi, --offset and --scale as\n"
    "                      for --sheet\n"
    "      --list-labels [WORD]\n"
    "                      list the catalogue's sheets whose maker, part,\n"
    "                      description, paper or label size holds WORD: maker, part,\n"
    "                      labels a sheet, label size, paper, description, aliases\n"
    "\n"
    "Printer calibration: a page to measure what a printer does to a page, and\n"
    "the correction of what was measured, for --offset and --scale.\n"
    "      --calibration-page PAPER DST\n"
    "                      write to DST (a .pdf) a page of PAPER with a ruler across\n"
    "                      and one down (mm ticks, numbered every 10 mm) and two\n"
    "                      crosses, A and B, with what to measure; print it at\n"
    "                      its actual size\n"
    "\n"
    "  -h, --help      show this help and exit\n"
    "      --version   show the version and exit\n"
    "\n";

// The library's options that only some formats take, as tessgrid spells
// them; their ranges, defaults and formats are the library's
// (output_options()), read for the help, the checks and the parsing.
struct FormatFlag {
    const char* flag;
    const char* member;  // OutputOption::name
    const char* argument;  // after the flag in the help; null for none
    std::vector<const char*> values;  // an enumeration's spellings, by its values in int
    const char* about;
};

const std::vector<FormatFlag>& format_flags()
{
    static const std::vector<FormatFlag> flags = {
        {"--quality", "quality", "N", {}, "how finely a lossy picture is coded, from the smallest file to the finest"},
        {"--subsampling", "subsampling", "444|422|420", {"420", "422", "444"},
         "colour resolution: 444 full, 422 half across, 420 half both ways; 444 keeps the edges of coloured "
         "bands clean"},
        {"--no-optimize", "optimize", nullptr, {}, "libjpeg's standard Huffman codes, not codes fitted to the "
         "picture: the same pixels, a file about a third larger, a little less time"},
        {"--lossless", "lossless", nullptr, {}, "without loss, every pixel kept"},
        {"--compression", "tiff_compression", "deflate|lzw|none", {"deflate", "lzw", "none"},
         "how strips are compressed; every way keeps every sample"},
    };
    return flags;
}

const FormatFlag* format_flag(const std::string& flag)
{
    for (const FormatFlag& f : format_flags())
        if (flag == f.flag) return &f;
    return nullptr;
}

tesslib::OutputOption output_option(const FormatFlag& flag)
{
    for (tesslib::OutputOption& option : tesslib::output_options())
        if (option.name == flag.member) return option;
    return {};
}

// "JPEG", "JPEG and WEBP", "JPEG, TIFF and WEBP".
std::string listed(const std::vector<std::string>& names)
{
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

// After the list of formats and what each carries.
constexpr const char* kHelpEnd =
    "Nothing else of SRC's metadata is copied: no EXIF, camera, dates, GPS\n"
    "position, comments, XMP or text.\n"
    "On a terminal, a job that takes more than half a second shows its progress\n"
    "on standard error. Ctrl+C (SIGINT) or SIGTERM stops it, leaving DST as it was.\n"
    "Exit status: 0 done, 1 the grid could not be made (or, with --dry-run, would\n"
    "not be), 2 bad usage, 130 stopped by SIGINT, 143 stopped by SIGTERM.\n";

struct Request {
    int quality = 75;
    tesslib::Subsampling subsampling = tesslib::Subsampling::s420;
    tesslib::TiffCompression compression = tesslib::TiffCompression::Deflate;
    bool lossless = false;
    bool optimize = true;
    int cols = 3;
    int rows = 2;
    int gap = 5;
    std::optional<std::string> bg;
    std::vector<std::string> paths;
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool dry_run = false;
    bool strip = false;
    bool ignore_orientation = false;
    std::optional<tesslib::PixelRect> crop;
    int turn = 0;
    // --place auto, and where it put the face, for a dry run to say.
    bool place_auto = false;
    std::string face_placed;
    // Print sheets: set by --sheet; --gap's text is read once it is known.
    std::optional<tesslib::Sheet> sheet;
    std::optional<std::string> gap_text;
    std::string grid_count_flag;  // the first of --cols and --rows given, if any
    std::vector<std::string> format_options;  // the formats' options given (--quality, ...)
    std::vector<std::string> sheet_only;  // options that need --sheet
    // --list-labels, and the word it filters by.
    bool list_labels = false;
    bool list_documents = false;
    // --calibration-page PAPER: the paper as given; DST alone follows.
    std::optional<std::string> calibration_paper;
    std::string labels_word;
};

struct UsageError {
    std::string message;
};

int parse_count(std::string_view option, const std::string& text, int low, int high)
{
    long value = -1;
    if (!text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos)
        value = std::stol(text);
    if (value < low || value > high)
        throw UsageError{std::string(option) + " takes a whole number from " + std::to_string(low) + " to "
                         + std::to_string(high) + ", not '" + text + "'"};
    return int(value);
}

tesslib::Subsampling parse_subsampling(const std::string& text)
{
    if (text == "444") return tesslib::Subsampling::s444;
    if (text == "422") return tesslib::Subsampling::s422;
    if (text == "420") return tesslib::Subsampling::s420;
    throw UsageError{"--subsampling takes 444, 422 or 420, not '" + text + "'"};
}

tesslib::TiffCompression parse_compression(const std::string& text)
{
    if (text == "deflate") return tesslib::TiffCompression::Deflate;
    if (text == "lzw") return tesslib::TiffCompression::Lzw;
    if (text == "none") return tesslib::TiffCompression::None;
    throw UsageError{"--compression takes deflate, lzw or none, not '" + text + "'"};
}

// The library's own rule and message, refused here as bad usage.
std::string parse_colour(const std::string& text)
{
    try {
        tesslib::check_colour(text);
    } catch (const tesslib::Error& e) {
        throw UsageError{e.what()};
    }
    return text;
}

// --crop X,Y,W,H: four whole numbers; whether they fit the picture is the
// library's to judge, once it is read.
tesslib::PixelRect parse_crop(const std::string& text)
{
    std::vector<int> numbers;
    std::size_t at = 0;
    while (at <= text.size() && numbers.size() < 5) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, end - at);
        int value = -1;
        const auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || stop != part.data() + part.size() || value < 0) {
            numbers.clear();
            break;
        }
        numbers.push_back(value);
        at = end + 1;
    }
    if (numbers.size() != 4)
        throw UsageError{"--crop takes X,Y,W,H, whole numbers of pixels of the picture upright: its left and top "
                         "edges, its width and height, as in 120,80,600,800, not '" + text + "'"};
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

int parse_turn(const std::string& text)
{
    if (text == "90" || text == "270") return std::stoi(text);
    throw UsageError{"--turn takes 90 (a quarter clockwise) or 270 (a quarter counter-clockwise), not '" + text + "'"};
}

// ", crop 10,20,300,400, turn 90": what a dry run adds to its line.
std::string crop_text(const std::optional<tesslib::PixelRect>& crop, int turn)
{
    std::string text;
    if (crop)
        text += ", crop " + std::to_string(crop->x) + "," + std::to_string(crop->y) + "," + std::to_string(crop->width)
                + "," + std::to_string(crop->height);
    if (turn != 0) text += ", turn " + std::to_string(turn);
    return text;
}

bool is_sheet_option(const std::string& name)
{
    for (const char* o : {"--sheet", "--labels", "--tile", "--copies", "--skip", "--used", "--margin", "--orientation",
                          "--dpi", "--offset", "--scale", "--bleed", "--document", "--place"})
        if (name == o) return true;
    return false;
}

bool is_mark_style(const std::string& text)
{
    return text == "corners" || text == "lines" || text == "gaps";
}

tesslib::MarkStyle mark_style(const std::string& text)
{
    if (text == "corners") return tesslib::MarkStyle::Corners;
    if (text == "lines") return tesslib::MarkStyle::Lines;
    if (text == "gaps") return tesslib::MarkStyle::Gaps;
    throw UsageError{"--marks takes corners, lines or gaps, not '" + text + "'"};
}

// The library's reading of a length or size, refused here as bad usage.
template <class Parse>
auto parsed(const std::string& option, const std::string& text, Parse parse)
{
    try {
        return parse(text);
    } catch (const tesslib::Error& e) {
        throw UsageError{option + ": " + e.what()};
    }
}

// "2mm,-1mm", "99.5%,100%": the two halves split at the comma after the
// first's unit (a comma may be a decimal point too, as in "0,5mm,1mm").
// No second half without such a comma.
std::pair<std::string, std::optional<std::string>> halves(const std::string& text)
{
    for (std::size_t at = 1; at < text.size(); ++at) {
        const char before = text[at - 1];
        if (text[at] == ',' && (std::isalpha(static_cast<unsigned char>(before)) || before == '%'))
            return {text.substr(0, at), text.substr(at + 1)};
    }
    return {text, std::nullopt};
}

// A length that may be negative: a sign, then a length as --margin takes
// it, refused in the library's words about the whole text.
double signed_length(const std::string& text)
{
    const bool minus = !text.empty() && text[0] == '-';
    const bool sign = minus || (!text.empty() && text[0] == '+');
    const std::string rest = text.substr(sign ? 1 : 0);
    try {
        const double length = tesslib::parse_length(rest);
        return minus ? -length : length;
    } catch (const tesslib::Error& e) {
        std::string message = e.what();
        const std::size_t at = message.find("'" + rest + "'");
        if (sign && at != std::string::npos) message.replace(at + 1, rest.size(), text);
        throw tesslib::Error(message);
    }
}

// --offset X,Y: x to the right, y down the page.
std::pair<double, double> parse_offset(const std::string& text)
{
    const auto [x, y] = halves(text);
    if (!y)
        throw UsageError{"--offset takes two lengths with a unit, across then down, as in 2mm,-1mm, not '" + text + "'"};
    return {parsed("--offset", x, signed_length), parsed("--offset", *y, signed_length)};
}

// --scale X%,Y%, or one percentage for both axes.
std::pair<double, double> parse_scale(const std::string& text)
{
    const auto percent = [&](std::string part) {
        std::replace(part.begin(), part.end(), ',', '.');
        double value = 0;
        const char* end = part.data() + part.size();
        const auto [stop, error] = std::from_chars(part.data(), end, value, std::chars_format::fixed);
        if (error != std::errc() || std::string_view(stop, std::size_t(end - stop)) != "%" || !std::isfinite(value))
            throw UsageError{"--scale takes percentages, across then down or one for both, as in 99.5%,100%, not '"
                             + text + "'"};
        return value / 100;
    };
    const auto [x, y] = halves(text);
    const double across = percent(x);
    return {across, y ? percent(*y) : across};
}

// The library's reading of "1-5,9", refused here as bad usage.
std::vector<int> parse_positions(const std::string& text)
{
    try {
        return tesslib::parse_positions(text);
    } catch (const tesslib::Error&) {
        throw UsageError{"--used takes positions from 1 and ranges of them, as in 1-5,9, not '" + text + "'"};
    }
}

// The sheet that --sheet or --labels and their options describe, once all
// are read (the last of each counts, as for every option).
void read_sheet(Request& r, const std::vector<std::pair<std::string, std::string>>& values,
                const std::vector<std::string>& flags)
{
    bool paper = false, labels = false;
    for (const auto& [name, value] : values) {
        paper = paper || name == "--sheet";
        labels = labels || name == "--labels";
    }
    if (paper && labels) throw UsageError{"--sheet and --labels both name the paper: give one"};
    if (paper || labels) r.sheet = tesslib::Sheet{};
    if (!r.sheet) {
        if (!r.sheet_only.empty()) {
            const std::string& first = r.sheet_only.front();
            const bool paper_only = first == "--tile" || first == "--margin" || first == "--orientation"
                                    || first == "--document" || first == "--turn-to-fill"
                                    || first == "--no-turn-to-fill";
            throw UsageError{first + (paper_only ? " needs --sheet" : " needs --sheet or --labels")};
        }
        return;
    }
    tesslib::Sheet& s = *r.sheet;
    if (labels) {
        // A label sheet's labels lie where its template puts them.
        std::vector<std::string> refused;
        if (!r.grid_count_flag.empty()) refused.push_back(r.grid_count_flag);
        if (r.gap_text) refused.push_back("--gap");
        for (const auto& [name, value] : values)
            if (name == "--tile" || name == "--margin" || name == "--orientation" || name == "--document")
                refused.push_back(name);
        if (!refused.empty())
            throw UsageError{refused.front() + " does not apply to --labels: a label sheet's labels are where its "
                             "template puts them"};
    }
    s.tile_size = r.grid_count_flag.empty() ? tesslib::TileSize::Natural : tesslib::TileSize::Grid;
    s.cols = r.cols;
    s.rows = r.rows;
    // Each of these pairs sets the same thing two ways: the one given would
    // be lost.
    const auto given = [&](const char* option) {
        return std::any_of(values.begin(), values.end(), [&](const auto& v) { return v.first == option; })
               || std::find(flags.begin(), flags.end(), option) != flags.end();
    };
    if (!r.grid_count_flag.empty() && given("--tile"))
        throw UsageError{r.grid_count_flag + " and --tile both size the copies: give --tile, or --cols and --rows"};
    if (given("--fit") && given("--fill")) throw UsageError{"--fit and --fill are each other's opposite: give one"};
    // A document's photo has its own size, filled.
    if (given("--document")) {
        if (given("--tile")) throw UsageError{"--document and --tile both size the copies: give one"};
        if (!r.grid_count_flag.empty())
            throw UsageError{r.grid_count_flag + " and --document both size the copies: give --document"};
        if (given("--fit")) throw UsageError{"--fit does not apply to --document: a document's photo is filled"};
    }
    if (given("--place") && !given("--document"))
        throw UsageError{"--place needs --document: the document's rule says where the face goes"};
    for (const auto& [name, value] : values) {
        if (name == "--sheet") {
            s.paper = parsed(name, value, tesslib::paper_named);
        } else if (name == "--labels") {
            s.labels = parsed(name, value, tesslib::label_template);
        } else if (name == "--document") {
            s.document = parsed(name, value, tesslib::document_named);
        } else if (name == "--place") {
            if (value != "auto") throw UsageError{"--place takes auto, not '" + value + "'"};
            r.place_auto = true;
        } else if (name == "--used") {
            s.used = parse_positions(value);
        } else if (name == "--tile") {
            if (value == "natural") {
                s.tile_size = tesslib::TileSize::Natural;
            } else {
                const auto [w, h] = parsed(name, value, tesslib::parse_size);
                s.tile_size = tesslib::TileSize::Physical;
                s.tile_width_pt = w;
                s.tile_height_pt = h;
            }
        } else if (name == "--copies") {
            s.copies = parse_count(name, value, 1, 99999);
        } else if (name == "--skip") {
            s.skip = parse_count(name, value, 0, 9999);
        } else if (name == "--margin") {
            s.margin_pt = parsed(name, value, tesslib::parse_length);
        } else if (name == "--bleed") {
            s.bleed_pt = parsed(name, value, tesslib::parse_length);
        } else if (name == "--dpi") {
            s.dpi = parse_count(name, value, 1, 4800);
        } else if (name == "--offset") {
            std::tie(s.transform.offset_x_pt, s.transform.offset_y_pt) = parse_offset(value);
        } else if (name == "--scale") {
            std::tie(s.transform.scale_x, s.transform.scale_y) = parse_scale(value);
        } else if (name == "--orientation") {
            if (value == "auto")
                s.orientation = tesslib::SheetOrientation::Automatic;
            else if (value == "portrait")
                s.orientation = tesslib::SheetOrientation::Portrait;
            else if (value == "landscape")
                s.orientation = tesslib::SheetOrientation::Landscape;
            else
                throw UsageError{"--orientation takes auto, portrait or landscape, not '" + value + "'"};
        }
    }
    for (const std::string& flag : flags) {
        if (flag == "--fit") s.placement = tesslib::Placement::Fit;
        if (flag == "--fill") s.placement = tesslib::Placement::Fill;
        if (flag == "--turn-to-fill" || flag == "--no-turn-to-fill") {
            if (labels) throw UsageError{flag + " does not apply to --labels: a label sheet's labels are where its "
                                                "template puts them"};
            s.turn_to_fill = flag == "--turn-to-fill";
        }
        if (flag.rfind("--marks", 0) == 0) {
            s.cut_marks = true;
            s.mark_style = mark_style(flag.size() > 7 ? flag.substr(8) : "corners");
        }
    }
    if (r.gap_text && !labels) s.gap_pt = parsed("--gap", *r.gap_text, tesslib::parse_length);
    s.bg = r.bg;
    s.crop = r.crop;
    s.turn = r.turn;
}

// An option the destination's format does not take would be ignored:
// refused, naming the formats that take it. An extension no writer knows is
// left to the library, which refuses it in its own words.
void refuse_what_the_output_ignores(const Request& r)
{
    const std::string& dst = r.paths[1];
    const std::string format = tesslib::output_format_name(dst, r.sheet.has_value());
    if (format.empty()) return;
    for (const std::string& flag : r.format_options) {
        const std::vector<std::string> formats = output_option(*format_flag(flag)).formats;
        if (std::find(formats.begin(), formats.end(), format) == formats.end())
            throw UsageError{flag + " is for " + listed(formats) + " only, and '" + dst + "' is written as " + format};
    }
}

// Long options as "--name VALUE" or "--name=VALUE", short ones as "-c VALUE"
// or "-cVALUE"; "--" ends the options.
Request parse(int argc, char** argv)
{
    Request r;
    std::vector<std::pair<std::string, std::string>> sheet_values;
    std::vector<std::string> sheet_flags;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            r.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            r.help = true;
            continue;
        }
        if (arg == "--version") {
            r.version = true;
            continue;
        }
        if (arg == "--quiet" || arg == "-q") {
            r.quiet = true;
            continue;
        }
        if (arg == "--dry-run" || arg == "-n") {
            r.dry_run = true;
            continue;
        }
        if (arg == "--strip" || arg == "-s") {
            r.strip = true;
            continue;
        }
        if (arg == "--ignore-orientation") {
            r.ignore_orientation = true;
            continue;
        }
        if (arg == "--no-optimize") {
            r.optimize = false;
            r.format_options.push_back(arg);
            continue;
        }
        if (arg == "--lossless") {
            r.lossless = true;
            r.format_options.push_back(arg);
            continue;
        }
        if (arg == "--calibration-page" || arg.rfind("--calibration-page=", 0) == 0) {
            if (arg.size() > 18) r.calibration_paper = arg.substr(19);
            else if (i + 1 < argc) r.calibration_paper = argv[++i];
            else throw UsageError{"option '--calibration-page' needs a value"};
            continue;
        }
        if (arg == "--list-labels" || arg.rfind("--list-labels=", 0) == 0) {
            r.list_labels = true;
            // The word is optional: the next argument, unless it is an option.
            if (arg.size() > 13) r.labels_word = arg.substr(14);
            else if (i + 1 < argc && argv[i + 1][0] != '-') r.labels_word = argv[++i];
            continue;
        }
        if (arg == "--list-documents") {
            r.list_documents = true;
            continue;
        }
        if (arg == "--fit" || arg == "--fill" || arg == "--turn-to-fill" || arg == "--no-turn-to-fill") {
            sheet_flags.push_back(arg);
            r.sheet_only.push_back(arg);
            continue;
        }
        if (arg == "--marks" || arg.rfind("--marks=", 0) == 0) {
            // The style is optional: the next argument, if it is one.
            std::string style = arg.size() > 7 ? arg.substr(8) : "corners";
            if (arg.size() == 7 && i + 1 < argc && is_mark_style(argv[i + 1])) style = argv[++i];
            mark_style(style);
            sheet_flags.push_back("--marks=" + style);
            r.sheet_only.push_back("--marks");
            continue;
        }

        std::string name;
        std::optional<std::string> value;
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            name = arg.substr(0, eq);
            if (eq != std::string::npos) value = arg.substr(eq + 1);
        } else {
            name = arg.substr(0, 2);
            if (arg.size() > 2) value = arg.substr(2);
        }
        const char key = name == "--cols" || name == "-c"   ? 'c'
                         : name == "--rows" || name == "-r" ? 'r'
                         : name == "--gap" || name == "-g"  ? 'g'
                         : name == "--bg" || name == "-b"   ? 'b'
                         : is_sheet_option(name)            ? 's'
                         : name == "--quality"              ? 'Q'
                         : name == "--subsampling"          ? 'S'
                         : name == "--compression"          ? 'C'
                         : name == "--crop"                 ? 'x'
                         : name == "--turn"                 ? 't'
                                                            : 0;
        if (!key) throw UsageError{"unknown option '" + name + "'"};
        if (!value) {
            if (i + 1 >= argc) throw UsageError{"option '" + name + "' needs a value"};
            value = argv[++i];
        }
        switch (key) {
        case 'c':
            r.cols = parse_count("--cols", *value, 1, 9999);
            if (r.grid_count_flag.empty()) r.grid_count_flag = "--cols";
            break;
        case 'r':
            r.rows = parse_count("--rows", *value, 1, 9999);
            if (r.grid_count_flag.empty()) r.grid_count_flag = "--rows";
            break;
        case 'g': r.gap_text = *value; break;
        case 's':
            sheet_values.emplace_back(name, *value);
            if (name != "--sheet") r.sheet_only.push_back(name);
            break;
        case 'Q': {
            const tesslib::OutputOption quality = output_option(*format_flag("--quality"));
            r.quality = parse_count("--quality", *value, quality.low, quality.high);
            r.format_options.push_back("--quality");
            break;
        }
        case 'S':
            r.subsampling = parse_subsampling(*value);
            r.format_options.push_back("--subsampling");
            break;
        case 'C':
            r.compression = parse_compression(*value);
            r.format_options.push_back("--compression");
            break;
        case 'x': r.crop = parse_crop(*value); break;
        case 't': r.turn = parse_turn(*value); break;
        default: r.bg = parse_colour(*value); break;
        }
    }
    if (r.calibration_paper && !r.help && !r.version) {
        if (r.paths.size() != 1) throw UsageError{"--calibration-page takes a PAPER and one DST, a .pdf"};
        return r;
    }
    if (r.list_documents && !r.help && !r.version) {
        if (!r.paths.empty()) throw UsageError{"--list-documents takes no SRC or DST"};
        return r;
    }
    if (r.list_labels && !r.help && !r.version) {
        if (!r.paths.empty()) throw UsageError{"--list-labels takes one WORD, and no SRC or DST"};
        return r;
    }
    if (!r.help && !r.version && r.paths.size() != 2)
        throw UsageError{r.paths.size() < 2 ? "SRC and DST are needed" : "too many arguments"};
    read_sheet(r, sheet_values, sheet_flags);
    if (r.place_auto && r.ignore_orientation)
        throw UsageError{"--place auto finds the face in the picture upright: not with --ignore-orientation"};
    if (r.place_auto && r.crop) throw UsageError{"--crop and --place auto both crop the picture: give one"};
    if (r.place_auto && r.turn != 0)
        throw UsageError{"--place auto finds the face in the picture upright: not with --turn"};
    if (!r.sheet && r.gap_text) r.gap = parse_count("--gap", *r.gap_text, 0, 9999);
    if (!r.help && !r.version) refuse_what_the_output_ignores(r);
    return r;
}

// Set by the first SIGINT or SIGTERM, which the job then stops for.
// Lock-free atomics are safe in a signal handler, which may run on any of
// the library's threads.
std::atomic<bool> g_cancel{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int signal)
{
    g_signal.store(signal);
    g_cancel.store(true);
}

// A second signal takes its default action, should the job not stop.
void stop_on_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

tesslib::Options options_for(const Request& request)
{
    tesslib::Options options;
    options.keep_profile_and_resolution = !request.strip;
    options.apply_orientation = !request.ignore_orientation;
    options.quality = request.quality;
    options.subsampling = request.subsampling;
    options.tiff_compression = request.compression;
    options.lossless = request.lossless;
    options.optimize = request.optimize;
    return options;
}

tesslib::Grid grid_for(const Request& request)
{
    tesslib::Grid grid;
    grid.cols = request.cols;
    grid.rows = request.rows;
    grid.gap = request.gap;
    grid.bg = request.bg;
    grid.crop = request.crop;
    grid.turn = request.turn;
    return grid;
}

void warn(const std::vector<std::string>& warnings)
{
    for (const std::string& w : warnings) std::fprintf(stderr, "tessgrid: warning: %s\n", w.c_str());
}

// A length on the document's photo in its rule's unit: "34.1 mm", "1.19 in".
std::string photo_length(const tesslib::Document& d, double pt)
{
    const bool inches = d.unit == "in";
    const double value = pt / (inches ? tesslib::kPointsPerInch : tesslib::kPointsPerMm);
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                                   inches ? 2 : 1).ptr;
    return std::string(text.data(), end) + (inches ? " in" : " mm");
}

// --place auto: the face found in SRC, reduced for the search, and the crop
// that puts it where the document's rule wants; said on standard output
// for a dry run, warned of where the picture's edges keep it from its place.
// Nothing of the face outlives the call. Exit status 1 when it fails.
std::optional<int> place_face(Request& request)
{
    tesslib::Sheet& sheet = *request.sheet;
    const tesslib::Document& d = *sheet.document;
    const std::string& src = request.paths[0];
    try {
        const tesslib::ReducedImage picture = tesslib::read_reduced(src, 1024, &g_cancel);
        const tesslib::FaceSearch search = tesslib::find_faces(picture);
        if (search.found == tesslib::FacesFound::None) {
            std::fprintf(stderr, "tessgrid: no face found in '%s': --place auto needs one face, upright and facing "
                                 "the camera\n", src.c_str());
            return 1;
        }
        if (search.found == tesslib::FacesFound::Several) {
            std::fprintf(stderr, "tessgrid: %zu faces found in '%s': --place auto places one; crop the picture to "
                                 "the one to place\n", search.faces.size(), src.c_str());
            return 1;
        }
        // A bleed's filled picture covers the photo and the bleed around it:
        // the crop is of that, the head placed on the photo inside it.
        const double bleed = sheet.bleed_pt.value_or(0);
        const tesslib::HeadRule rule = tesslib::head_rule(d, bleed);
        tesslib::CropProposal p =
            tesslib::propose_crop(search.faces.front(), picture.full_width, picture.full_height, rule);
        if (rule.eyes_max_pt > 0) p.eyes_pt -= bleed;
        sheet.crop = p.crop;
        const bool from_top = d.eyes.stated() && d.eyes_from == tesslib::PhotoEdge::Top;
        const std::string head_range = tesslib::document_range_text(d, d.head);
        const std::string eyes_range = tesslib::document_range_text(d, d.eyes);
        const std::string where = "head " + photo_length(d, p.head_pt)
                                  + (head_range.empty() ? "" : " (" + head_range + ")") + ", eye line "
                                  + photo_length(d, p.eyes_pt) + (from_top ? " below the top" : " above the bottom")
                                  + (eyes_range.empty() ? "" : " (" + eyes_range + ")");
        request.face_placed = "face placed: crop " + std::to_string(p.crop.width) + " x "
                              + std::to_string(p.crop.height) + " at " + std::to_string(p.crop.x) + ","
                              + std::to_string(p.crop.y) + " of " + std::to_string(picture.full_width) + " x "
                              + std::to_string(picture.full_height) + "; " + where;
        // Put where the picture's edges allow: said where that breaks the
        // rule, or leaves the face visibly off the centre line.
        if (!p.within_rule)
            warn({"the picture's edges keep the face from the " + d.title + "'s rule: " + where});
        else if (std::abs(p.off_centre_pt) > 0.5 * tesslib::kPointsPerMm)
            warn({"the picture's edge keeps the face " + photo_length(d, std::abs(p.off_centre_pt))
                  + " off the centre line"});
    } catch (const tesslib::Cancelled& e) {
        std::fprintf(stderr, "tessgrid: %s\n", e.what());
        const int signal = g_signal.load();
        return signal != 0 ? 128 + signal : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessgrid: %s\n", e.what());
        return 1;
    }
    return std::nullopt;
}

int compose(const Request& request)
{
    ProgressBar bar(STDERR_FILENO, !request.quiet && isatty(STDERR_FILENO));
    tesslib::Options options = options_for(request);
    options.cancel = &g_cancel;
    options.progress = [&bar](double fraction) {
        wait_if_held_for_test(fraction);
        bar.update(fraction);
    };
    stop_on_signals();
    try {
        if (request.sheet) {
            options.sheet_planned = [](const tesslib::SheetPlan& plan) { warn(plan.warnings); };
            tesslib::create_sheet(request.paths[0], request.paths[1], *request.sheet, options);
        } else {
            tesslib::create_image(request.paths[0], request.paths[1], grid_for(request), options);
        }
    } catch (const tesslib::Cancelled& e) {
        bar.clear();
        std::fprintf(stderr, "tessgrid: %s\n", e.what());
        const int signal = g_signal.load();
        return signal != 0 ? 128 + signal : 1;
    } catch (const std::bad_alloc&) {
        // create_image names what it was doing; memory can run out around it too.
        bar.clear();
        std::fprintf(stderr, "tessgrid: not enough memory to make '%s'\n", request.paths[1].c_str());
        return 1;
    } catch (const std::exception& e) {
        bar.clear();
        std::fprintf(stderr, "tessgrid: %s\n", e.what());
        return 1;
    }
    bar.clear();
    return 0;
}

// The sheet's plan, as the window shows it, refused where a run would be.
int dry_run_sheet(const Request& request)
{
    try {
        const tesslib::SheetPlan plan =
            tesslib::plan_sheet(request.paths[0], request.paths[1], *request.sheet, options_for(request));
        std::printf("%s%s\n", plan.summary.c_str(), crop_text(request.crop, request.turn).c_str());
        if (!request.face_placed.empty()) std::printf("%s\n", request.face_placed.c_str());
        warn(plan.warnings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessgrid: %s\n", e.what());
        return 1;
    }
    return 0;
}

int dry_run(const Request& request)
{
    if (request.sheet) return dry_run_sheet(request);
    try {
        const tesslib::GridInfo grid =
            tesslib::grid_info(tesslib::read_image_info(request.paths[0]), request.paths[1], grid_for(request),
                               options_for(request));
        if (!grid.writable()) {
            std::fprintf(stderr, "tessgrid: %s\n", grid.refusal.c_str());
            return 1;
        }
        tesslib::check_destination(request.paths[0], request.paths[1]);
        std::printf("%lld x %lld %s%s\n", static_cast<long long>(grid.width), static_cast<long long>(grid.height),
                    grid.format.c_str(), crop_text(request.crop, request.turn).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessgrid: %s\n", e.what());
        return 1;
    }
    return 0;
}

// How many columns a UTF-8 text takes: one for each character.
std::size_t columns(const std::string& text)
{
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xc0) != 0x80;
    return n;
}

// Rows in columns, each as wide as its widest cell and two spaces apart.
template <std::size_t N>
void print_columns(const std::vector<std::array<std::string, N>>& rows)
{
    std::array<std::size_t, N> width{};
    for (const auto& row : rows)
        for (std::size_t k = 0; k < N; ++k) width[k] = std::max(width[k], columns(row[k]));
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t k = 0; k < N; ++k) {
            line += row[k];
            if (k + 1 < N) line += std::string(width[k] - columns(row[k]) + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

// The catalogue's sheets, those that hold the word, in aligned columns;
// what the catalogue refused as warnings.
int list_labels(const Request& request)
{
    const tesslib::LabelCatalogue catalogue = tesslib::label_catalogue();
    warn(catalogue.refused);
    std::vector<tesslib::LabelTemplate> found;
    try {
        found = tesslib::label_templates(request.labels_word);
    } catch (const tesslib::Error& e) {
        std::fprintf(stderr, "tessgrid: %s\n", e.what());
        return 1;
    }
    if (found.empty()) {
        std::fprintf(stderr, "tessgrid: no label sheet of the catalogue holds '%s'\n", request.labels_word.c_str());
        return 1;
    }
    std::vector<std::array<std::string, 6>> rows{{"MAKER", "PART", "LABELS", "LABEL SIZE", "PAPER", "DESCRIPTION"}};
    for (const tesslib::LabelTemplate& t : found) {
        std::string description = t.description;
        if (!t.aliases.empty()) {
            description += description.empty() ? "also " : " (also ";
            for (std::size_t i = 0; i < t.aliases.size(); ++i) description += (i ? ", " : "") + t.aliases[i];
            if (!t.description.empty()) description += ")";
        }
        rows.push_back({t.brand, t.part, std::to_string(t.count()), tesslib::label_size_text(t), t.paper.name, description});
    }
    print_columns(rows);
    return 0;
}

// The documents whose photos the library knows, one a line in aligned
// columns: name, country, document, photo size, the head's height.
int list_documents()
{
    std::vector<std::array<std::string, 5>> rows;
    for (const tesslib::Document& d : tesslib::documents()) {
        const std::string head = tesslib::document_range_text(d, d.head);
        rows.push_back({d.name, d.country, d.document, tesslib::document_size_text(d),
                        head.empty() ? "head not stated" : "head " + head});
    }
    print_columns(rows);
    return 0;
}

// The page to measure a printer by, in English.
int calibration_page(const Request& request)
{
    try {
        const tesslib::Paper paper = tesslib::paper_named(*request.calibration_paper);
        tesslib::create_calibration_page(tesslib::calibration_page(paper), request.paths[0]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessgrid: %s\n", e.what());
        return 1;
    }
    return 0;
}

// Words wrapped at 78 columns, each line after the first indented to 18.
std::string wrapped(const std::string& first, const std::string& words)
{
    std::string out;
    std::string line = first;
    const auto flush = [&] {
        out += line + "\n";
        line = std::string(18, ' ');
    };
    if (line.size() >= 18) flush();
    line.resize(std::max<std::size_t>(line.size(), 18), ' ');
    std::size_t at = 0;
    while (at < words.size()) {
        const std::size_t end = std::min(words.find(' ', at), words.size());
        const std::string word = words.substr(at, end - at);
        if (line.size() > 18 && line.size() + 1 + word.size() > 78) flush();
        line += (line.size() > 18 ? " " : "") + word;
        at = end + 1;
    }
    flush();
    return out;
}

// `words` wrapped at 78 columns, every line indented by `indent` spaces.
std::string filled(const std::string& words, std::size_t indent)
{
    std::string out;
    std::string line(indent, ' ');
    bool fresh = true;  // no word on the line yet
    for (std::size_t at = 0; at < words.size();) {
        const std::size_t end = std::min(words.find(' ', at), words.size());
        const std::string word = words.substr(at, end - at);
        if (!fresh && line.size() + 1 + word.size() > 78) {
            out += line + "\n";
            line = std::string(indent, ' ');
            fresh = true;
        }
        line += (fresh ? "" : " ") + word;
        fresh = false;
        at = end + 1;
    }
    return out + line + "\n";
}

// The formats' options, their ranges, defaults and formats the library's.
void print_format_options()
{
    for (const FormatFlag& flag : format_flags()) {
        const tesslib::OutputOption option = output_option(flag);
        std::string words = flag.about;
        if (!flag.values.empty())
            words += " (default " + std::string(flag.values.at(std::size_t(option.default_value))) + ")";
        else if (flag.argument)
            words += ", " + std::to_string(option.low) + ".." + std::to_string(option.high) + " (default "
                     + std::to_string(option.default_value) + ")";
        words += "; " + listed(option.formats) + " only";
        std::string first = "      " + std::string(flag.flag);
        if (flag.argument) first += " " + std::string(flag.argument);
        std::fputs(wrapped(first, words).c_str(), stdout);
    }
}

// The formats as the library lists them: those it writes itself, then
// what Qt's plug-ins on this machine write.
void print_formats()
{
    std::string own;
    std::string qt;
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats()) {
        if (format.qt_plugin) {
            qt += (qt.empty() ? "" : " ") + format.extensions.front();
            continue;
        }
        std::string line = "  ";
        for (const std::string& ext : format.extensions) line += ext + " ";
        line.resize(std::max<std::size_t>(line.size(), 18), ' ');
        line += format.name + ",";
        line += format.sixteen_bit ? " 8 or 16 bits" : " 8 bits";
        if (format.alpha) line += ", transparency";
        for (const FormatFlag& flag : format_flags()) {
            const std::vector<std::string> takers = output_option(flag).formats;
            if (std::find(takers.begin(), takers.end(), format.name) != takers.end())
                line += ", " + std::string(flag.flag);
        }
        std::printf("%s\n", line.c_str());
    }
    std::printf("  and, built whole in memory (at most 1 GiB), through Qt's plug-ins:\n");
    // Wrapped at 78 columns.
    std::string line = "   ";
    std::size_t at = 0;
    while (at < qt.size()) {
        const std::size_t end = std::min(qt.find(' ', at), qt.size());
        const std::string word = qt.substr(at, end - at);
        if (line.size() + 1 + word.size() > 78) {
            std::printf("%s\n", line.c_str());
            line = "   ";
        }
        line += " " + word;
        at = end + 1;
    }
    std::printf("%s\n", line.c_str());
    std::vector<std::string> transparent;
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats())
        if (format.qt_plugin && format.alpha) transparent.push_back(format.name);
    if (!transparent.empty())
        std::fputs(filled(listed(transparent) + " with transparency; the others refuse a grid that has it",
                          4).c_str(),
                   stdout);
}

// Which formats carry SRC's profile and its resolution, as the table says.
void print_carried()
{
    std::vector<std::string> profile;
    std::vector<std::string> resolution;
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats()) {
        if (format.profile) profile.push_back(format.name);
        if (format.resolution) resolution.push_back(format.name);
    }
    std::fputs(filled("A photo is tiled upright. The grid keeps SRC's colour profile, where it fits the pixels, in "
                      + listed(profile) + ", and its resolution in " + listed(resolution)
                      + "; a --bg colour is sRGB, converted into that profile.",
                      0).c_str(),
               stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt's image plugins, for formats other than the library's own, are
    // found through the application object; the options of formats are
    // judged by what they write.
    QCoreApplication app(argc, argv);
    // Qt took the user's locale; tessgrid speaks English, the system's
    // reasons within its messages too ("No such file or directory").
    std::setlocale(LC_MESSAGES, "C");
    Request request;
    try {
        request = parse(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "tessgrid: %s\n%sTry 'tessgrid --help' for more.\n", e.message.c_str(), kUsage);
        return 2;
    }
    if (request.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        print_format_options();
        std::fputs(kHelpSheets, stdout);
        std::fputs("The format follows DST's extension, in either case:\n", stdout);
        print_formats();
        print_carried();
        std::fputs(kHelpEnd, stdout);
        return 0;
    }
    if (request.version) {
        std::puts("tessgrid " TESSIO_VERSION);
        return 0;
    }
    if (request.calibration_paper) return calibration_page(request);
    if (request.list_labels) return list_labels(request);
    if (request.list_documents) return list_documents();
    if (request.place_auto) {
        stop_on_signals();
        if (const std::optional<int> failed = place_face(request)) return *failed;
    }
    return request.dry_run ? dry_run(request) : compose(request);
}
