// Arbitrary bytes as a print sheet and its picture, through plan_sheet and
// create_sheet into a PDF and a PNG page.
//
// Input: kSettings bytes that choose the sheet (see choose_sheet: each
// field takes a byte or two, now and then outside its limits), then the
// picture: one of the committed test images, picked by a byte, or the rest
// of the input as the file.
//
// Whatever comes in, plan_sheet either throws tesslib::Error or gives a
// plan whose invariants hold: every copy on the paper (a label sheet's
// off it only as its warning says), no two printed copies overlapping, the
// cut marks on the paper and off every printed copy and its bleed, the
// turned positions and copies counted as they lie, the pages' positions
// on their page and none of them skipped or used. create_sheet either
// throws Error or writes the file; a PNG page is the plan's paper at its
// dpi, and refused as the dry run (plan_sheet with a destination) refuses
// it, the same bytes whatever the heap held before. Any other exception,
// crash or sanitizer report is a bug.
#include "heap_fill.h"

#include <tesslib/tesslib.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kSettings = 48;
// A PNG page of more pixels is made at a lower dpi: large pages only slow
// the search down, and their limit is the tests'.
constexpr double kMaxPagePixels = 1 << 18;
// What the plan's arithmetic may round away.
constexpr double kSlack = 1e-6;

struct Paths {
    std::string dir, src, pdf, png, labels;
};

const Paths& paths()
{
    static const Paths p = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        const std::string dir = std::string(base) + "/tessio-fuzz-sheet-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/labels").c_str(), 0700);
        return Paths{dir, dir + "/src", dir + "/out.pdf", dir + "/out.png", dir + "/labels"};
    }();
    return p;
}

[[noreturn]] void bug(const std::string& what)
{
    std::fprintf(stderr, "fuzz_sheet: %s\n", what.c_str());
    std::abort();
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) bug("cannot write " + path);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The committed pictures a byte picks from, and the installed label
// catalogue's templates, found once.
struct Fixtures {
    std::vector<std::string> pictures;
    std::vector<tesslib::LabelTemplate> templates;
    std::vector<tesslib::Document> documents;
};

const Fixtures& fixtures()
{
    static const Fixtures f = [] {
        Fixtures f;
        namespace fs = std::filesystem;
        const fs::path data(TESSIO_FUZZ_DATA);
        for (const char* dir : {"pngsuite", "jpeg", "gif"})
            for (const auto& entry : fs::directory_iterator(data / dir)) {
                const std::string ext = entry.path().extension().string();
                if (ext == ".png" || ext == ".jpg" || ext == ".gif") f.pictures.push_back(entry.path().string());
            }
        std::sort(f.pictures.begin(), f.pictures.end());
        // The machine's catalogue, and the tests' own, which every machine has.
        f.templates = tesslib::label_catalogue().templates;
        setenv("TESSIO_LABEL_TEMPLATES", (data / "labels" / "catalogue").c_str(), 1);
        for (tesslib::LabelTemplate& t : tesslib::label_catalogue().templates) f.templates.push_back(std::move(t));
        unsetenv("TESSIO_LABEL_TEMPLATES");
        f.documents = tesslib::documents();
        return f;
    }();
    return f;
}

// The settings' bytes, read in order; 0 past their end.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    unsigned next() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned next16() { return next() << 8 | next(); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::string mm(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3fmm", v);
    return text;
}

// A label sheet in gLabels' XML, its numbers from the bytes, read by the
// catalogue's own reader: a template it refuses is no sheet.
std::optional<tesslib::LabelTemplate> template_from_xml(Bytes& b)
{
    static const char* const kShapes[] = {"Label-rectangle", "Label-round", "Label-ellipse", "Label-cd"};
    const unsigned shape = b.next() % 4;
    const double w = 1 + b.next() * 0.5, h = 1 + b.next() * 0.5;
    std::string label = std::string("<") + kShapes[shape] + " id=\"0\"";
    switch (shape) {
    case 0:
        label += " width=\"" + mm(w) + "\" height=\"" + mm(h) + "\" round=\"" + mm(b.next() * 0.25) + "\" x_waste=\""
                 + mm(b.next() * 0.1) + "\" y_waste=\"" + mm(b.next() * 0.1) + "\"";
        break;
    case 1: label += " radius=\"" + mm(w / 2) + "\" waste=\"" + mm(b.next() * 0.1) + "\""; break;
    case 2: label += " width=\"" + mm(w) + "\" height=\"" + mm(h) + "\" waste=\"" + mm(b.next() * 0.1) + "\""; break;
    default:
        label += " radius=\"" + mm(w / 2) + "\" hole=\"" + mm(b.next() * 0.25) + "\" width=\"" + mm(h) + "\" waste=\""
                 + mm(b.next() * 0.1) + "\"";
        break;
    }
    label += ">\n<Markup-margin size=\"" + mm(b.next() * 0.1) + "\"/>\n";
    // One to three layouts; now and then each of them many times over.
    const unsigned layouts_byte = b.next();
    const unsigned layouts = 1 + layouts_byte % 3, repeats = layouts_byte >= 240 ? layouts_byte - 230 : 1;
    for (unsigned i = 0; i < layouts; ++i) {
        const unsigned nx = b.next(), ny = b.next();
        // Now and then far more labels than a sheet holds.
        const std::string nx_text = std::to_string(nx < 250 ? 1 + nx % 12 : 10000 - (nx - 250));
        const std::string ny_text = std::to_string(ny < 250 ? 1 + ny % 12 : 10000 - (ny - 250));
        const std::string layout = "<Layout nx=\"" + nx_text + "\" ny=\"" + ny_text + "\" x0=\"" + mm(int(b.next()) - 16)
                                   + "\" y0=\"" + mm(int(b.next()) - 16) + "\" dx=\"" + mm(b.next() * 0.5) + "\" dy=\""
                                   + mm(b.next() * 0.5) + "\"/>\n";
        for (unsigned k = 0; k < repeats; ++k) label += layout;
    }
    label += std::string("</") + kShapes[shape] + ">\n";
    const double pw = 20 + b.next() * 2.0, ph = 20 + b.next() * 2.0;
    const std::string xml = "<?xml version=\"1.0\"?>\n<Glabels-templates xmlns=\"http://glabels.org/xmlns/3.0/\">\n"
                            "<Template brand=\"Fuzz\" part=\"F1\" size=\"Other\" width=\""
                            + mm(pw) + "\" height=\"" + mm(ph) + "\" description=\"made up\">\n" + label
                            + "</Template>\n</Glabels-templates>\n";
    const std::string file = paths().labels + "/fuzz-templates.xml";
    write_file(file, reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
    setenv("TESSIO_LABEL_TEMPLATES", paths().labels.c_str(), 1);
    tesslib::LabelCatalogue catalogue = tesslib::label_catalogue();
    unsetenv("TESSIO_LABEL_TEMPLATES");
    if (catalogue.templates.empty()) {
        if (catalogue.refused.empty()) bug("a template neither read nor refused");
        return std::nullopt;
    }
    return std::move(catalogue.templates.front());
}

// The crop and turn the bytes choose for a picture of width x height,
// most inside it, some not.
void choose_crop(Bytes& b, tesslib::Sheet& s, int width, int height)
{
    const unsigned kind = b.next(), q0 = b.next(), q1 = b.next(), t = b.next();
    s.turn = t % 4 == 1 ? 90 : t % 4 == 2 ? 270 : t == 255 ? 180 : 0;
    const std::int64_t w = std::max(width, 1), h = std::max(height, 1);
    switch (kind % 8) {
    case 0:
    case 1:
    case 2: return;  // the whole picture
    case 7:
        s.crop = tesslib::PixelRect{int(q0 % 2 ? -1 : w - 1), 0, int(q1 % 3), int(h + q1 % 2)};
        return;
    default: {
        const std::int64_t x = w * q0 / 256, y = h * (kind / 8) / 32;
        s.crop = tesslib::PixelRect{int(x), int(y), int(1 + (w - x - 1) * q1 / 255),
                                    int(1 + (h - y - 1) * ((kind % 8) - 2) / 4)};
    }
    }
}

tesslib::Sheet choose_sheet(Bytes& b, int width, int height)
{
    tesslib::Sheet s;
    const std::vector<tesslib::Paper> papers = tesslib::known_papers();
    const unsigned paper = b.next(), pw = b.next(), ph = b.next();
    if (paper < 128) {
        s.paper = papers[paper % papers.size()];
    } else if (paper < 250) {
        try {
            s.paper = tesslib::paper_named(std::to_string(10 + pw) + "x" + std::to_string(10 + ph) + "mm");
        } catch (const tesslib::Error&) {
            bug("a paper of a size it takes refused");
        }
    } else {
        s.paper = {"odd", double(pw) - 1, double(ph) - 1};  // perhaps no size at all
    }
    s.orientation = tesslib::SheetOrientation(b.next() % 3);
    s.tile_size = tesslib::TileSize(b.next() % 3);
    // Half millimetres; at the top of the range, a length absurd or none.
    const auto tile_side = [](unsigned v) {
        return v == 255 ? 1e-9 : v == 254 ? HUGE_VAL : v == 253 ? NAN : v * 0.5 * tesslib::kPointsPerMm;
    };
    s.tile_width_pt = tile_side(b.next());
    s.tile_height_pt = tile_side(b.next());
    s.cols = int(b.next() % 13);
    s.rows = int(b.next() % 13);
    const unsigned copies = b.next();
    s.copies = copies < 200 ? int(copies % 40) : copies == 255 ? -1 : int(copies - 200) * 37;
    s.skip = int(b.next() % 9) - (copies == 254 ? 10 : 0);
    const unsigned used = b.next();
    for (int i = 0; i < 7; ++i)
        if (used >> i & 1) s.used.push_back(i);
    if (used & 128) s.used.push_back(10000);
    const unsigned flags = b.next();
    s.placement = flags & 1 ? tesslib::Placement::Fill : tesslib::Placement::Fit;
    s.cut_marks = flags & 2;
    s.mark_style = tesslib::MarkStyle((flags >> 2) % 3);
    s.turn_to_fill = flags & 16;
    if (flags & 32) s.bg = "#20a0c0";
    const unsigned bleed = b.next();
    if (flags & 64) s.bleed_pt = bleed == 255 ? -1.0 : bleed * 0.1 * tesslib::kPointsPerMm;
    s.margin_pt = b.next() * 0.25 * tesslib::kPointsPerMm;
    s.gap_pt = b.next() * 0.1 * tesslib::kPointsPerMm;
    if (flags & 128) s.gap_pt = -s.gap_pt - 1;
    // Calibrations a little beyond the limits too.
    const unsigned ox = b.next(), oy = b.next(), sx = b.next(), sy = b.next();
    s.transform.offset_x_pt = (int(ox) - 128) * 0.2 * tesslib::kPointsPerMm;
    s.transform.offset_y_pt = (int(oy) - 128) * 0.2 * tesslib::kPointsPerMm;
    s.transform.scale_x = 0.85 + sx * 0.3 / 255;
    s.transform.scale_y = 0.85 + sy * 0.3 / 255;
    // Most sheets exact.
    if (ox % 4 != 0) {
        s.transform.offset_x_pt = 0;
        s.transform.scale_x = 1;
    }
    if (oy % 4 != 0) {
        s.transform.offset_y_pt = 0;
        s.transform.scale_y = 1;
    }
    const Fixtures& f = fixtures();
    const unsigned document = b.next();
    if (document >= 224 && !f.documents.empty()) s.document = f.documents[document % f.documents.size()];
    const unsigned dpi = b.next();
    s.dpi = dpi == 255 ? 4801 : dpi == 254 ? 0 : int(1 + dpi);
    choose_crop(b, s, width, height);
    // Last, since a template made up takes the bytes left.
    const unsigned labels = b.next();
    if (labels >= 192 && !f.templates.empty()) {
        s.labels = f.templates[b.next16() % f.templates.size()];
    } else if (labels >= 160) {
        s.labels = template_from_xml(b);
    }
    return s;
}

bool inside(double v, double lo, double hi)
{
    return v >= lo - kSlack && v <= hi + kSlack;
}

// A position's rectangle with its bleed (the clip's box), turned with a
// turned position, as the plan draws it.
tesslib::RectPt grown(const tesslib::SheetPlan& p, std::size_t i)
{
    const tesslib::RectPt& c = p.cells[i];
    const tesslib::RectPt& b = p.clip.box;
    if (i + std::size_t(p.turned) < p.cells.size()) return {c.x + b.x, c.y + b.y, b.width, b.height};
    return {c.x + c.width - b.y - b.height, c.y + b.x, b.height, b.width};
}

bool overlap(const tesslib::RectPt& a, const tesslib::RectPt& b, double slack)
{
    return std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x) > slack
           && std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y) > slack;
}

// Whether the segment runs through the inside of `r` (less `slack` all
// round), by clipping it to that rectangle.
bool crosses(const tesslib::MarkPt& m, const tesslib::RectPt& r, double slack)
{
    double t0 = 0, t1 = 1;
    const double dx = m.x2 - m.x1, dy = m.y2 - m.y1;
    const auto clip = [&](double p, double q) {
        if (p == 0) return q > 0;
        const double t = q / p;
        if (p < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
        return true;
    };
    const double x0 = r.x + slack, y0 = r.y + slack, x1 = r.x + r.width - slack, y1 = r.y + r.height - slack;
    if (x1 <= x0 || y1 <= y0) return false;
    return clip(-dx, m.x1 - x0) && clip(dx, x1 - m.x1) && clip(-dy, m.y1 - y0) && clip(dy, y1 - m.y1)
           && (t1 - t0) * std::hypot(dx, dy) > slack;
}

void check_plan(const tesslib::Sheet& s, const tesslib::SheetPlan& p, int width, int height)
{
    // What an input makes, for whoever replays it.
    if (std::getenv("FUZZ_SHEET_VERBOSE")) {
        std::size_t marks = 0;
        for (const std::vector<tesslib::MarkPt>& m : p.page_marks) marks += m.size();
        std::fprintf(stderr, "fuzz_sheet: %s; %zu positions, %zu marks\n", p.summary.c_str(), p.cells.size(), marks);
    }
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!(p.page_width_pt > 0 && p.page_height_pt > 0 && finite(p.page_width_pt) && finite(p.page_height_pt)))
        bug("a page of no size");
    if (!(p.ppi > 0 && finite(p.ppi))) bug("an effective resolution that is none");
    if (p.warnings.size() != p.warning_details.size()) bug("warnings and their values out of step");
    const std::size_t n = p.cells.size();
    if (p.per_page != int(n) || n == 0) bug("per_page is not the positions'");
    if (p.turned < 0 || std::size_t(p.turned) > n) bug("more turned positions than positions");
    if (p.turned > 0 && (s.labels || !s.turn_to_fill || (s.tile_size == tesslib::TileSize::Grid && !s.document)))
        bug("turned positions where none are asked for");
    if (!s.labels && p.cols * p.rows + p.turned != int(n)) bug("the grid and the strip are not the positions");
    if (p.pages < 1 || std::size_t(p.pages) != p.page_cells.size()) bug("pages and page_cells disagree");
    if (s.cut_marks ? p.page_marks.size() != p.page_cells.size() : !p.page_marks.empty())
        bug("marks for pages that are not there");

    // The positions, each the tile's size (a turned one turned).
    for (std::size_t i = 0; i < n; ++i) {
        const tesslib::RectPt& c = p.cells[i];
        const bool turned = i + std::size_t(p.turned) >= n;
        const double w = turned ? p.tile_height_pt : p.tile_width_pt, h = turned ? p.tile_width_pt : p.tile_height_pt;
        if (!finite(c.x) || !finite(c.y) || std::abs(c.width - w) > kSlack || std::abs(c.height - h) > kSlack)
            bug("a position of another size than the tile");
    }
    // On the paper; on a sheet of paper, with the bleed inside the margin.
    int off_paper = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const tesslib::RectPt& c = p.cells[i];
        const bool on = inside(c.x, 0, p.page_width_pt) && inside(c.x + c.width, 0, p.page_width_pt)
                        && inside(c.y, 0, p.page_height_pt) && inside(c.y + c.height, 0, p.page_height_pt);
        if (s.labels) {
            const double over =
                std::max({-c.x, -c.y, c.x + c.width - p.page_width_pt, c.y + c.height - p.page_height_pt});
            off_paper += over > 0.5;
            continue;
        }
        if (!on) bug("a position off the paper");
        const tesslib::RectPt g = grown(p, i);
        const double m = s.margin_pt;
        if (!inside(g.x, m, p.page_width_pt - m) || !inside(g.x + g.width, m, p.page_width_pt - m)
            || !inside(g.y, m, p.page_height_pt - m) || !inside(g.y + g.height, m, p.page_height_pt - m))
            bug("a position's bleed in the margin");
    }
    if (s.labels) {
        // Where the template puts its labels, whatever order the plan gives
        // them in; a template may put them over each other (the catalogue
        // has such sheets), which the plan keeps.
        std::vector<std::pair<double, double>> want, got;
        for (const tesslib::LabelLayout& l : s.labels->layouts)
            for (int y = 0; y < l.ny; ++y)
                for (int x = 0; x < l.nx; ++x) want.emplace_back(l.x0_pt + x * l.dx_pt, l.y0_pt + y * l.dy_pt);
        for (const tesslib::RectPt& c : p.cells) got.emplace_back(c.x, c.y);
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        if (want.size() != got.size()) bug("another number of labels than the template's");
        for (std::size_t i = 0; i < want.size(); ++i)
            if (std::abs(want[i].first - got[i].first) > kSlack || std::abs(want[i].second - got[i].second) > kSlack)
                bug("a label where the template puts none");
        int warned = 0;
        for (const tesslib::SheetWarning& w : p.warning_details)
            if (w.kind == tesslib::SheetWarningKind::LabelsOffPaper) warned += w.count;
        if (warned != off_paper) bug("labels off the paper that the warning does not count");
    }

    // The pages' positions: on the page, each once, in order; the first
    // page's skipped and used ones left empty; the copies counted.
    std::vector<bool> empty(n);
    for (int i = 0; i < s.skip && std::size_t(i) < n; ++i) empty[std::size_t(i)] = true;
    for (int u : s.used)
        if (u >= 0 && std::size_t(u) < n) empty[std::size_t(u)] = true;
    long long copies = 0, turned_copies = 0;
    for (std::size_t page = 0; page < p.page_cells.size(); ++page) {
        const std::vector<int>& cells = p.page_cells[page];
        if (cells.empty()) bug("an empty page");
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const int index = cells[k];
            if (index < 0 || std::size_t(index) >= n) bug("a page's position out of range");
            if (k > 0 && index <= cells[k - 1]) bug("a page's positions out of order or twice");
            if (page == 0 && empty[std::size_t(index)]) bug("a copy on a position skipped or used");
            turned_copies += std::size_t(index) + std::size_t(p.turned) >= n;
        }
        copies += long(cells.size());
    }
    if (copies != p.copies) bug("copies is not what the pages hold");
    if (turned_copies != p.turned_copies) bug("turned_copies is not what the pages hold");
    if (s.copies > 0 && p.copies != s.copies) bug("another number of copies than asked for");
    if (s.copies == 0 && p.copies != std::count(empty.begin(), empty.end(), false))
        bug("not every free position of a page filled");

    for (std::size_t page = 0; page < p.page_cells.size(); ++page) {
        // No two printed copies of a sheet of paper overlap: swept across.
        std::vector<int> cells = p.page_cells[page];
        std::sort(cells.begin(), cells.end(), [&](int a, int b) { return p.cells[std::size_t(a)].x < p.cells[std::size_t(b)].x; });
        for (std::size_t a = 0; a < cells.size() && !s.labels; ++a) {
            const tesslib::RectPt& ca = p.cells[std::size_t(cells[a])];
            for (std::size_t b = a + 1; b < cells.size(); ++b) {
                const tesslib::RectPt& cb = p.cells[std::size_t(cells[b])];
                if (cb.x >= ca.x + ca.width) break;
                if (overlap(ca, cb, 1e-3)) bug("two printed copies overlap");
            }
        }
        if (!s.cut_marks) continue;
        // The printed copies with their bleed, by their left and by their
        // top edge: a mark is looked for among those across its own thin
        // side, so that thousands of marks and copies take no time.
        std::vector<tesslib::RectPt> by_x, by_y;
        double widest = 0, tallest = 0;
        for (int index : p.page_cells[page]) {
            by_x.push_back(grown(p, std::size_t(index)));
            widest = std::max(widest, by_x.back().width);
            tallest = std::max(tallest, by_x.back().height);
        }
        by_y = by_x;
        std::sort(by_x.begin(), by_x.end(), [](const tesslib::RectPt& a, const tesslib::RectPt& b) { return a.x < b.x; });
        std::sort(by_y.begin(), by_y.end(), [](const tesslib::RectPt& a, const tesslib::RectPt& b) { return a.y < b.y; });
        const auto near = [](const std::vector<tesslib::RectPt>& sorted, bool across, double lo, double hi, double most) {
            const auto key = [across](const tesslib::RectPt& r) { return across ? r.x : r.y; };
            auto first = std::lower_bound(sorted.begin(), sorted.end(), lo - most - 1,
                                          [&](const tesslib::RectPt& r, double v) { return key(r) < v; });
            auto last = std::upper_bound(first, sorted.end(), hi + 1,
                                         [&](double v, const tesslib::RectPt& r) { return v < key(r); });
            return std::pair{first, last};
        };
        for (const tesslib::MarkPt& m : p.page_marks[page]) {
            if (!finite(m.x1) || !finite(m.y1) || !finite(m.x2) || !finite(m.y2)) bug("a mark nowhere");
            // A label sheet's marks follow its labels, which its template
            // may put past the paper's edge (and warn of it).
            if (!s.labels
                && (!inside(m.x1, 0, p.page_width_pt) || !inside(m.x2, 0, p.page_width_pt)
                    || !inside(m.y1, 0, p.page_height_pt) || !inside(m.y2, 0, p.page_height_pt)))
                bug("a mark off the paper: (" + std::to_string(m.x1) + ", " + std::to_string(m.y1) + ") to ("
                    + std::to_string(m.x2) + ", " + std::to_string(m.y2) + ") on " + std::to_string(p.page_width_pt)
                    + " x " + std::to_string(p.page_height_pt) + (s.labels ? ", labels " + s.labels->name() : ""));
            const double x_lo = std::min(m.x1, m.x2), x_hi = std::max(m.x1, m.x2);
            const double y_lo = std::min(m.y1, m.y2), y_hi = std::max(m.y1, m.y2);
            const bool across = x_hi - x_lo <= y_hi - y_lo;
            const auto [first, last] = across ? near(by_x, true, x_lo, x_hi, widest) : near(by_y, false, y_lo, y_hi, tallest);
            for (auto r = first; r != last; ++r)
                if (crosses(m, *r, 1e-4)) bug("a mark over a printed copy or its bleed");
        }
    }

    // The picture: the crop, turned, in its cell.
    const tesslib::PixelRect whole{0, 0, width, height};
    const tesslib::PixelRect crop = s.crop.value_or(whole);
    if (p.crop.x != crop.x || p.crop.y != crop.y || p.crop.width != crop.width || p.crop.height != crop.height)
        bug("the plan's crop is not the sheet's");
    if (p.turn != s.turn || p.picture_width != width || p.picture_height != height) bug("the plan's picture is not the sheet's");
    const tesslib::RectPt& pic = p.picture_in_cell;
    if (!(pic.width > 0 && pic.height > 0 && finite(pic.x) && finite(pic.y))) bug("a picture of no size in its cell");
    const double placed_w = s.turn ? crop.height : crop.width, placed_h = s.turn ? crop.width : crop.height;
    if (std::abs(pic.width / pic.height - placed_w / placed_h) > 1e-6 * (placed_w / placed_h)
        && !(s.tile_size == tesslib::TileSize::Natural && !s.labels && !s.document))
        bug("the picture placed out of its shape");
    const bool fill = s.placement == tesslib::Placement::Fill || (s.document && !s.labels);
    if (!fill && !s.labels
        && (!inside(pic.x, 0, p.tile_width_pt) || !inside(pic.x + pic.width, 0, p.tile_width_pt)
            || !inside(pic.y, 0, p.tile_height_pt) || !inside(pic.y + pic.height, 0, p.tile_height_pt)))
        bug("a fitted picture past its cell");
    if (fill && (pic.x > p.clip.box.x + kSlack || pic.y > p.clip.box.y + kSlack
                 || pic.x + pic.width < p.clip.box.x + p.clip.box.width - kSlack
                 || pic.y + pic.height < p.clip.box.y + p.clip.box.height - kSlack))
        bug("a filled picture that does not cover its copy and bleed");
}

// The PNG's size from its header.
bool png_size(const std::string& bytes, long& width, long& height)
{
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return false;
    const auto be32 = [&](std::size_t at) {
        return long(std::uint8_t(bytes[at])) << 24 | long(std::uint8_t(bytes[at + 1])) << 16
               | long(std::uint8_t(bytes[at + 2])) << 8 | long(std::uint8_t(bytes[at + 3]));
    };
    width = be32(16);
    height = be32(20);
    return true;
}

// Runs create_sheet to `dst`: true when it wrote it; only Error may come out.
bool make(const std::string& dst, const tesslib::Sheet& sheet, const tesslib::Options& options, std::string& error)
{
    std::remove(dst.c_str());
    try {
        tesslib::create_sheet(paths().src, dst, sheet, options);
    } catch (const tesslib::Error& e) {
        if (e.what()[0] == '\0') bug("an error without a message");
        error = e.what();
        if (access(dst.c_str(), F_OK) == 0) bug("a failed create_sheet left its file");
        return false;
    }
    if (access(dst.c_str(), F_OK) != 0) bug("create_sheet wrote no file");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_NO_GLIB", "1");
    static QCoreApplication app(*argc, *argv);
    fixtures();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kSettings) return 0;
    // One thread or two: on many, an instrumented build slows down in its
    // shared tables of comparisons.
    setenv("TESSIO_THREADS", data[0] & 1 ? "2" : "1", 1);
    const Fixtures& f = fixtures();
    const unsigned pick = data[1];
    if (pick < 224 && !f.pictures.empty()) {
        const std::string bytes = read_file(f.pictures[pick % f.pictures.size()]);
        write_file(paths().src, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } else {
        write_file(paths().src, data + kSettings, size - kSettings);
    }
    tesslib::Options options;
    options.apply_orientation = !(data[0] & 2);

    // The picture as the sheet sees it; a picture refused here is refused
    // by every call below.
    tesslib::SheetPicture picture;
    try {
        picture = tesslib::read_sheet_picture(paths().src);
    } catch (const tesslib::Error&) {
        picture = {};
    }
    Bytes b(data + 2, kSettings - 2);
    tesslib::Sheet sheet = choose_sheet(b, picture.width, picture.height);
    if (picture.width == 0) {
        std::string error;
        if (make(paths().pdf, sheet, options, error)) bug("a sheet of a picture that cannot be read");
        return 0;
    }
    // The stored size where the orientation is not applied.
    int width = picture.width, height = picture.height;
    if (!options.apply_orientation) {
        try {
            const tesslib::ImageInfo info = tesslib::read_image_info(paths().src);
            if (info.orientation >= 5) std::swap(width, height);
        } catch (const tesslib::Error&) {
            bug("a picture read for a sheet but not for its size");
        }
    }
    // The plan itself, for a PDF and at the page's dpi.
    for (const bool raster : {false, true}) {
        tesslib::Sheet planned = sheet;
        planned.raster_page = raster;
        try {
            check_plan(planned, tesslib::plan_sheet(planned, width, height, picture.ppi_x, picture.ppi_y), width, height);
        } catch (const tesslib::Error& e) {
            if (e.what()[0] == '\0') bug("an error without a message");
        }
    }

    std::string error;
    options.sheet_planned = [&](const tesslib::SheetPlan& plan) { check_plan(sheet, plan, width, height); };
    const bool pdf = make(paths().pdf, sheet, options, error);
    if (pdf && read_file(paths().pdf).compare(0, 5, "%PDF-") != 0) bug("a PDF that is not one");

    // The PNG page, at a dpi that keeps it small.
    if (sheet.dpi >= 1 && sheet.dpi <= 4800) {
        const double paper_w = sheet.labels ? sheet.labels->paper.width_pt : sheet.paper.width_pt;
        const double paper_h = sheet.labels ? sheet.labels->paper.height_pt : sheet.paper.height_pt;
        const double pixels = paper_w * paper_h * sheet.dpi * sheet.dpi / (72.0 * 72.0);
        if (std::isfinite(pixels) && pixels > kMaxPagePixels)
            sheet.dpi = std::max(1, int(sheet.dpi * std::sqrt(kMaxPagePixels / pixels)));
    }
    std::string dry_error;
    std::optional<tesslib::SheetPlan> dry;
    try {
        dry = tesslib::plan_sheet(paths().src, paths().png, sheet, options);
    } catch (const tesslib::Error& e) {
        dry_error = e.what();
    }
    // Made under two fillings of the heap (heap_fill.h): the same page, or
    // memory that nothing wrote reached it.
    tessio::fuzz::fill_new_memory(0x55);
    const bool png = make(paths().png, sheet, options, error);
    const std::string first = png ? read_file(paths().png) : error;
    tessio::fuzz::fill_new_memory(0xaa);
    std::string second_error;
    const bool second = make(paths().png, sheet, options, second_error);
    tessio::fuzz::stop_filling_memory();
    if (second != png || (png ? read_file(paths().png) : second_error) != first)
        bug("another filling of the heap changed the PNG page or its error");
    if (!dry && (png || error != dry_error)) bug("create_sheet and its dry run disagree: " + dry_error + " / " + error);
    if (png) {
        long w = 0, h = 0;
        if (!png_size(read_file(paths().png), w, h)) bug("a PNG page that is not a PNG");
        const double s = sheet.dpi / tesslib::kPointsPerInch;
        if (std::abs(w - std::max(1.0, dry->page_width_pt * s)) > 1 || std::abs(h - std::max(1.0, dry->page_height_pt * s)) > 1)
            bug("a PNG page of another size than its paper at its dpi");
    }
    return 0;
}
