// The catalogue of label sheets, read from gLabels' template files as they
// are installed: a sheet the program has never seen needs no code, only its
// file. A template the files get wrong is refused with its file and line,
// and the rest read all the same.
#include "sheet/labels.h"

#include "sheet/errors.h"
#include "sheet/units.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

namespace tesslib {

namespace {

// The catalogue's folder under each data folder.
constexpr const char* kTemplatesUnder = "/libglabels-3.0/templates";
// Longer than any sheet, short enough that no arithmetic strains.
constexpr double kMaxLengthPt = 5000 * kPointsPerMm;

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// How a name is compared: lower case, without spaces.
std::string key_of(const std::string& text)
{
    std::string out;
    for (char c : lower(text))
        if (c != ' ' && c != '\t') out += c;
    return out;
}

std::string text_of(QStringView v)
{
    return v.toString().toStdString();
}

// A length as the catalogue writes it: a number and a unit (pt, in, mm, cm,
// pc), points where it writes none.
std::optional<double> length_of(QStringView value)
{
    const std::string text = value.trimmed().toString().toStdString();
    double number = 0;
    const char* end = text.data() + text.size();
    // An exponent too: the catalogue's own tools write "3.93386e-16pt".
    const auto [stop, error] = std::from_chars(text.data(), end, number, std::chars_format::general);
    if (error != std::errc() || !std::isfinite(number)) return std::nullopt;
    std::string unit(stop, end);
    unit.erase(0, unit.find_first_not_of(' '));
    // Points where no unit is written, and picas besides the library's units.
    const double scale = unit.empty() ? 1 : unit == "pc" ? 12 : points_per_unit(unit);
    if (scale == 0) return std::nullopt;
    const double points = number * scale;
    if (std::abs(points) > kMaxLengthPt) return std::nullopt;
    return points;
}

struct PaperSize {
    std::string name;
    double width = 0, height = 0;
};

// An alias: the same sheet as another of the maker's, under another part.
struct Alias {
    std::string brand, part, equiv;
    std::string file;
    int line = 0;
};

// One file's reading: what it holds and what it got wrong.
class FileReader {
public:
    FileReader(const std::string& path, const std::map<std::string, PaperSize>& papers, LabelCatalogue& catalogue,
               std::vector<Alias>& aliases)
        : path_(path), papers_(papers), catalogue_(catalogue), aliases_(aliases)
    {
    }

    void read(const QByteArray& bytes)
    {
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"Template") read_template(xml);
        }
        if (xml.hasError())
            catalogue_.refused.push_back(where(int(xml.lineNumber())) + "not well-formed XML ("
                                         + xml.errorString().toStdString() + "): the rest of the file is left out");
    }

private:
    std::string where(int line) const
    {
        return "'" + path_ + "', line " + std::to_string(line) + ": ";
    }

    // The first fault of the template being read.
    void fail(const QXmlStreamReader& xml, const std::string& why) { fail_at(int(xml.lineNumber()), why); }
    void fail_at(int line, const std::string& why)
    {
        if (fault_.empty()) fault_ = where(line) + why;
    }

    std::optional<double> length(const QXmlStreamReader& xml, const char* name, bool required,
                                 std::optional<double> otherwise = std::nullopt)
    {
        const QXmlStreamAttributes a = xml.attributes();
        if (!a.hasAttribute(QLatin1String(name))) {
            if (required) fail(xml, "<" + text_of(xml.name()) + "> has no " + name);
            return otherwise;
        }
        const QStringView value = a.value(QLatin1String(name));
        const std::optional<double> points = length_of(value);
        if (!points) fail(xml, std::string(name) + "=\"" + text_of(value) + "\" is not a length (pt, in, mm, cm, pc)");
        return points;
    }

    double positive(const QXmlStreamReader& xml, const char* name)
    {
        const std::optional<double> v = length(xml, name, true);
        if (v && *v <= 0) fail(xml, std::string(name) + " is not above 0");
        return v.value_or(0);
    }

    double at_least_0(const QXmlStreamReader& xml, const char* name)
    {
        const std::optional<double> v = length(xml, name, false, 0.0);
        if (v && *v < 0) fail(xml, std::string(name) + " is negative");
        return v.value_or(0);
    }

    int count(const QXmlStreamReader& xml, const char* name)
    {
        const QStringView value = xml.attributes().value(QLatin1String(name));
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok || n < 1 || n > 10000) {
            fail(xml, std::string(name) + "=\"" + text_of(value) + "\" is not a count of labels");
            return 1;
        }
        return n;
    }

    void read_paper(const QXmlStreamReader& xml, LabelTemplate& t)
    {
        const QXmlStreamAttributes a = xml.attributes();
        const std::string id = text_of(a.value(QLatin1String("size")));
        double w = 0, h = 0;
        std::string name;
        if (id == "Other") {
            w = positive(xml, "width");
            h = positive(xml, "height");
            name = size_text(std::min(w, h), std::max(w, h));
        } else if (const auto p = papers_.find(id); p != papers_.end()) {
            w = p->second.width;
            h = p->second.height;
            name = p->second.name;
        } else {
            fail(xml, id.empty() ? "the template names no paper (size)"
                                 : "paper '" + id + "' is not one of paper-sizes.xml's");
            return;
        }
        t.landscape = w > h;
        t.paper = {name, std::min(w, h), std::max(w, h)};
    }

    void read_label(QXmlStreamReader& xml, LabelTemplate& t)
    {
        const QStringView kind = xml.name();
        const int line = int(xml.lineNumber());
        if (kind == u"Label-rectangle") {
            t.shape = LabelShape::Rectangle;
            t.width_pt = positive(xml, "width");
            t.height_pt = positive(xml, "height");
            t.corner_pt = at_least_0(xml, "round");
            const double waste = at_least_0(xml, "waste");
            t.waste_x_pt = xml.attributes().hasAttribute(QLatin1String("x_waste")) ? at_least_0(xml, "x_waste") : waste;
            t.waste_y_pt = xml.attributes().hasAttribute(QLatin1String("y_waste")) ? at_least_0(xml, "y_waste") : waste;
            t.corner_pt = std::min({t.corner_pt, t.width_pt / 2, t.height_pt / 2});
        } else if (kind == u"Label-round") {
            t.shape = LabelShape::Round;
            t.width_pt = t.height_pt = 2 * positive(xml, "radius");
            t.waste_x_pt = t.waste_y_pt = at_least_0(xml, "waste");
        } else if (kind == u"Label-ellipse") {
            t.shape = LabelShape::Ellipse;
            t.width_pt = positive(xml, "width");
            t.height_pt = positive(xml, "height");
            t.waste_x_pt = t.waste_y_pt = at_least_0(xml, "waste");
        } else if (kind == u"Label-cd") {
            t.shape = LabelShape::Cd;
            t.outer_pt = 2 * positive(xml, "radius");
            t.hole_pt = positive(xml, "hole");
            t.width_pt = std::min(t.outer_pt, length(xml, "width", false, t.outer_pt).value_or(t.outer_pt));
            t.height_pt = std::min(t.outer_pt, length(xml, "height", false, t.outer_pt).value_or(t.outer_pt));
            t.waste_x_pt = t.waste_y_pt = at_least_0(xml, "waste");
            if (t.width_pt <= 0 || t.height_pt <= 0) fail(xml, "the disc is cut to nothing");
            if (t.hole_pt * 2 >= t.outer_pt) fail(xml, "the hole is as large as the disc");
        } else {
            fail(xml, "a label of kind <" + text_of(kind) + ">, which is none of Label-rectangle, Label-round, "
                      "Label-ellipse and Label-cd");
        }
        bool margin_read = false;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"Markup-margin" && !margin_read) {
                margin_read = true;
                t.margin_pt = at_least_0(xml, "size");
            } else if (xml.name() == u"Layout") {
                LabelLayout l;
                l.nx = count(xml, "nx");
                l.ny = count(xml, "ny");
                l.x0_pt = length(xml, "x0", false, 0.0).value_or(0);
                l.y0_pt = length(xml, "y0", false, 0.0).value_or(0);
                l.dx_pt = length(xml, "dx", l.nx > 1, 0.0).value_or(0);
                l.dy_pt = length(xml, "dy", l.ny > 1, 0.0).value_or(0);
                t.layouts.push_back(l);
            }
            xml.skipCurrentElement();
        }
        if (t.layouts.empty() && !xml.hasError()) fail_at(line, "the label has no <Layout>");
    }

    void read_template(QXmlStreamReader& xml)
    {
        fault_.clear();
        const int line = int(xml.lineNumber());
        const QXmlStreamAttributes a = xml.attributes();
        LabelTemplate t;
        t.brand = text_of(a.value(QLatin1String("brand")).trimmed());
        t.part = text_of(a.value(QLatin1String("part")).trimmed());
        t.file = path_;
        t.line = line;
        if (t.brand.empty() || t.part.empty()) fail(xml, "the template names no brand or no part");
        if (a.hasAttribute(QLatin1String("equiv"))) {
            const std::string equiv = text_of(a.value(QLatin1String("equiv")).trimmed());
            xml.skipCurrentElement();
            if (fault_.empty()) aliases_.push_back({t.brand, t.part, equiv, path_, line});
            else catalogue_.refused.push_back(fault_);
            return;
        }
        t.description = text_of(a.hasAttribute(QLatin1String("_description")) ? a.value(QLatin1String("_description")) : a.value(QLatin1String("description")));
        read_paper(xml, t);
        int labels = 0;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"Meta") {
                if (xml.attributes().hasAttribute(QLatin1String("category")))
                    t.categories.push_back(text_of(xml.attributes().value(QLatin1String("category"))));
                xml.skipCurrentElement();
            } else if (xml.name() == u"Alias") {
                const std::string part = text_of(xml.attributes().value(QLatin1String("part")).trimmed());
                if (!part.empty()) t.aliases.push_back(part);
                xml.skipCurrentElement();
            } else if (xml.name().startsWith(u"Label-")) {
                if (++labels > 1) {
                    fail(xml, "the template holds a second label; one kind of label a sheet is all it may hold");
                    xml.skipCurrentElement();
                } else {
                    read_label(xml, t);
                }
            } else {
                xml.skipCurrentElement();
            }
        }
        if (xml.hasError()) return;  // told once, for the file
        if (labels == 0) fail(xml, "the template holds no label (Label-rectangle, Label-round, ...)");
        if (!fault_.empty()) {
            catalogue_.refused.push_back(t.brand.empty() ? fault_ : fault_ + " (" + t.name() + ")");
            return;
        }
        catalogue_.templates.push_back(std::move(t));
    }

    const std::string path_;
    const std::map<std::string, PaperSize>& papers_;
    LabelCatalogue& catalogue_;
    std::vector<Alias>& aliases_;
    std::string fault_;
};

std::optional<QByteArray> read_file(const std::string& path, LabelCatalogue& catalogue)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        catalogue.refused.push_back("cannot read '" + path + "': " + file.errorString().toStdString());
        return std::nullopt;
    }
    return file.readAll();
}

// paper-sizes.xml: the papers the templates name by id.
void read_papers(const std::string& path, std::map<std::string, PaperSize>& papers, LabelCatalogue& catalogue)
{
    const std::optional<QByteArray> bytes = read_file(path, catalogue);
    if (!bytes) return;
    QXmlStreamReader xml(*bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != u"Paper-size") continue;
        const QXmlStreamAttributes a = xml.attributes();
        const std::string id = text_of(a.value(QLatin1String("id")));
        const std::optional<double> w = length_of(a.value(QLatin1String("width"))), h = length_of(a.value(QLatin1String("height")));
        if (id.empty() || !w || !h || *w <= 0 || *h <= 0) {
            catalogue.refused.push_back("'" + path + "', line " + std::to_string(xml.lineNumber())
                                        + ": a paper size without an id, a width or a height");
            continue;
        }
        const QStringView name = a.hasAttribute(QLatin1String("_name")) ? a.value(QLatin1String("_name")) : a.value(QLatin1String("name"));
        papers.try_emplace(id, PaperSize{name.isEmpty() ? id : text_of(name), *w, *h});
    }
    if (xml.hasError())
        catalogue.refused.push_back("'" + path + "', line " + std::to_string(xml.lineNumber())
                                    + ": not well-formed XML (" + xml.errorString().toStdString()
                                    + "): the rest of the file is left out");
}

// The aliases into their templates, each template once by maker and part.
void settle(LabelCatalogue& c, const std::vector<Alias>& aliases)
{
    std::map<std::string, std::size_t> by_name;  // key of maker and part, or alias
    std::vector<LabelTemplate> kept;
    for (LabelTemplate& t : c.templates) {
        const std::string key = key_of(t.brand) + " " + key_of(t.part);
        if (const auto first = by_name.find(key); first != by_name.end()) {
            const LabelTemplate& other = kept[first->second];
            c.refused.push_back("'" + t.file + "', line " + std::to_string(t.line) + ": " + t.name()
                                + " again, after '" + other.file + "', line " + std::to_string(other.line)
                                + ": the first one is kept");
            continue;
        }
        by_name.emplace(key, kept.size());
        kept.push_back(std::move(t));
    }
    c.templates = std::move(kept);
    // An alias may name another alias: settled until no more settle.
    std::vector<Alias> pending = aliases;
    for (bool settled = true; settled && !pending.empty();) {
        settled = false;
        std::vector<Alias> left;
        for (const Alias& a : pending) {
            const auto target = by_name.find(key_of(a.brand) + " " + key_of(a.equiv));
            if (target == by_name.end()) {
                left.push_back(a);
                continue;
            }
            settled = true;
            const std::string key = key_of(a.brand) + " " + key_of(a.part);
            if (by_name.count(key)) continue;  // the sheet itself, or an alias already
            c.templates[target->second].aliases.push_back(a.part);
            by_name.emplace(key, target->second);
        }
        pending = std::move(left);
    }
    for (const Alias& a : pending)
        c.refused.push_back("'" + a.file + "', line " + std::to_string(a.line) + ": " + a.brand + " " + a.part
                            + " is the same sheet as " + a.brand + " " + a.equiv + ", which the catalogue does not hold");
    std::sort(c.templates.begin(), c.templates.end(), [](const LabelTemplate& x, const LabelTemplate& y) {
        const std::string bx = lower(x.brand), by = lower(y.brand);
        if (bx != by) return bx < by;
        return lower(x.part) < lower(y.part);
    });
}

// "50.8 mm" of "50.8 × 50.8 mm".
std::string one_side(const std::string& both)
{
    const std::string by = " × ";
    return both.substr(both.find(by) + by.size());
}

std::string joined_folders(const std::vector<std::string>& folders)
{
    std::string text;
    for (const std::string& f : folders) text += (text.empty() ? "" : ", ") + f;
    return text;
}

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t to = std::min(text.find(':', from), text.size());
        if (to > from) parts.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

}  // namespace

std::vector<std::string> label_folders()
{
    if (const char* own = std::getenv("TESSIO_LABEL_TEMPLATES"); own && *own) return split(own);
    const char* data = std::getenv("XDG_DATA_DIRS");
    std::vector<std::string> folders;
    for (const std::string& f : split(data && *data ? data : "/usr/local/share:/usr/share"))
        folders.push_back((f.size() > 1 && f.back() == '/' ? f.substr(0, f.size() - 1) : f) + kTemplatesUnder);
    return folders;
}

LabelCatalogue read_label_catalogue(const std::vector<std::string>& folders)
{
    LabelCatalogue c;
    std::map<std::string, PaperSize> papers;
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        const QDir dir(QString::fromStdString(folder));
        if (!dir.exists()) continue;
        c.folders.push_back(folder);
        if (dir.exists(QStringLiteral("paper-sizes.xml")))
            read_papers(dir.filePath(QStringLiteral("paper-sizes.xml")).toStdString(), papers, c);
        for (const QString& name : dir.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::Readable, QDir::Name))
            if (name != u"paper-sizes.xml" && name != u"categories.xml" && name != u"vendors.xml")
                files.push_back(dir.filePath(name).toStdString());
    }
    std::vector<Alias> aliases;
    for (const std::string& path : files) {
        const std::optional<QByteArray> bytes = read_file(path, c);
        if (bytes) FileReader(path, papers, c, aliases).read(*bytes);
    }
    settle(c, aliases);
    return c;
}

LabelCatalogue label_catalogue()
{
    return read_label_catalogue(label_folders());
}

[[noreturn]] void no_catalogue()
{
    throw sheet_errors::no_label_catalogue(joined_folders(label_folders()));
}

LabelTemplate label_template(const std::string& name)
{
    const LabelCatalogue c = label_catalogue();
    if (c.templates.empty()) no_catalogue();
    const std::string wanted = key_of(name);
    const LabelTemplate* by_part = nullptr;
    int parts = 0;
    for (const LabelTemplate& t : c.templates) {
        const std::string brand = key_of(t.brand);
        std::vector<std::string> names{t.part};
        names.insert(names.end(), t.aliases.begin(), t.aliases.end());
        for (const std::string& part : names) {
            if (wanted == brand + key_of(part)) {
                LabelTemplate found = t;
                // Named as the user knows it.
                if (part != t.part) {
                    found.aliases.erase(std::find(found.aliases.begin(), found.aliases.end(), part));
                    found.aliases.insert(found.aliases.begin(), t.part);
                    found.part = part;
                }
                return found;
            }
            if (wanted == key_of(part) && by_part != &t) {
                by_part = &t;
                ++parts;
            }
        }
    }
    if (parts == 1) return label_template(by_part->name());
    if (parts > 1)
        throw sheet_errors::label_part_of_several(name, parts, by_part->name());
    throw sheet_errors::not_a_label_sheet(name, joined_folders(c.folders));
}

std::vector<LabelTemplate> label_templates(const std::string& word)
{
    LabelCatalogue c = label_catalogue();
    if (c.templates.empty()) no_catalogue();
    if (word.empty()) return std::move(c.templates);
    const std::string wanted = lower(word);
    const auto has = [&](const std::string& text) { return lower(text).find(wanted) != std::string::npos; };
    std::vector<LabelTemplate> found;
    for (LabelTemplate& t : c.templates) {
        bool match = has(t.brand) || has(t.part) || has(t.description) || has(t.paper.name) || has(label_size_text(t))
                     || has(t.name());
        for (const std::string& a : t.aliases) match = match || has(a);
        for (const std::string& k : t.categories) match = match || has(k);
        if (match) found.push_back(std::move(t));
    }
    return found;
}

std::string label_size_text(const LabelTemplate& t)
{
    switch (t.shape) {
    case LabelShape::Round: {
        const std::string both = size_text(t.width_pt, t.width_pt);
        return "round " + one_side(both);
    }
    case LabelShape::Ellipse: return "ellipse " + size_text(t.width_pt, t.height_pt);
    case LabelShape::Cd: {
        const std::string both = size_text(t.outer_pt, t.outer_pt);
        std::string text = "CD " + one_side(both);
        if (t.width_pt < t.outer_pt || t.height_pt < t.outer_pt) text += " cut to " + size_text(t.width_pt, t.height_pt);
        return text;
    }
    case LabelShape::Rectangle: break;
    }
    return size_text(t.width_pt, t.height_pt);
}

}  // namespace tesslib
