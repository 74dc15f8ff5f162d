// Identity documents' photos as their issuing authorities publish them.
//
// A table in the code rather than a data file beside the library: the
// figures are the library's behaviour (a sheet's size and its warning), so
// they are built and tested with it, cannot go missing or drift on an
// installed system, and the name lookup can never fail to load.
//
// Every row keeps the figures in the unit its rule states them in, as the
// rule writes them, so that a row reads against its source; lengths are
// the printed photo's, upright.
#include <tesslib/tesslib.h>

#include "sheet/errors.h"
#include "sheet/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace tesslib {

namespace {

struct Range {
    double min = 0, max = 0;  // in the row's unit; 0, 0 where not stated
};

struct DocumentRow {
    const char* name;
    const char* country;
    const char* country_es;
    const char* document;
    const char* document_es;
    const char* title;
    const char* title_es;
    double width, height;  // in `unit`
    const char* unit;
    Range head;  // chin to crown
    Range eyes;  // the eye line, from `eyes_from`
    PhotoEdge eyes_from;
    double min_ppi;
    const char* note;
    const char* note_es;
    const char* source_title;
    const char* source_url;
};

constexpr double kInch = 1;

// ppi from a least picture in pixels across a side of `side` in `unit`.
constexpr double ppi_of(double pixels, double side, double unit_per_inch) { return pixels / (side / unit_per_inch); }

constexpr std::array<DocumentRow, 14> kDocuments{{
    {"us-passport", "United States", "Estados Unidos", "passport", "pasaporte", "US passport",
     "pasaporte de EE. UU.", 2, 2, "in", {1, 1.375}, {1.125, 1.375}, PhotoEdge::Bottom,
     // A digital photo of at least 600 x 600 pixels.
     ppi_of(600, 2, kInch),
     "Plain white or off-white background; neutral expression or a natural smile, both eyes open; no glasses.",
     "Fondo blanco o blanquecino liso; expresión neutra o sonrisa natural, ambos ojos abiertos; sin anteojos.",
     "Passport Photos, U.S. Department of State, Bureau of Consular Affairs",
     "https://travel.state.gov/content/travel/en/passports/how-apply/photos.html"},
    {"eu-passport", "European Union", "Unión Europea", "passport", "pasaporte", "EU passport", "pasaporte de la UE",
     35, 45, "mm", {32, 36}, {}, PhotoEdge::Bottom, 0,
     "Plain light background; neutral expression, mouth closed, eyes open; face centred, 70 to 80 % of the photo.",
     "Fondo claro liso; expresión neutra, boca cerrada, ojos abiertos; rostro centrado, del 70 al 80 % de la foto.",
     "Fotomustertafel (photo guidelines for passports and identity cards), Bundesdruckerei for the German Federal "
     "Ministry of the Interior",
     "https://www.bundesdruckerei.de/system/files/dokumente/pdf/Fotomustertafel-300dpi.pdf"},
    {"schengen-visa", "Schengen area", "espacio Schengen", "Schengen visa", "visado Schengen", "Schengen visa",
     "visado Schengen", 35, 45, "mm", {32, 36}, {}, PhotoEdge::Bottom, 0,
     "Plain light background; neutral expression, mouth closed, eyes open; taken within the last six months.",
     "Fondo claro liso; expresión neutra, boca cerrada, ojos abiertos; tomada en los últimos seis meses.",
     "Visa photo requirements, German Federal Foreign Office",
     "https://www.auswaertiges-amt.de/en/visa-service/-/2597306"},
    {"uk-passport", "United Kingdom", "Reino Unido", "passport", "pasaporte", "UK passport", "pasaporte del Reino Unido",
     35, 45, "mm", {29, 34}, {}, PhotoEdge::Bottom,
     // A digital photo of at least 600 x 750 pixels.
     std::min(ppi_of(600, 35, 25.4), ppi_of(750, 45, 25.4)),
     "Plain cream or light grey background; neutral expression, mouth closed, eyes open; no glasses.",
     "Fondo liso crema o gris claro; expresión neutra, boca cerrada, ojos abiertos; sin anteojos.",
     "Get a passport photo, GOV.UK (HM Passport Office)", "https://www.gov.uk/photos-for-passports"},
    {"ca-passport", "Canada", "Canadá", "passport", "pasaporte", "Canadian passport", "pasaporte canadiense", 50, 70,
     "mm", {31, 36}, {}, PhotoEdge::Bottom, 0,
     "Plain white or light-coloured background; neutral expression, mouth closed, eyes open; by a commercial "
     "photographer.",
     "Fondo liso blanco o de color claro; expresión neutra, boca cerrada, ojos abiertos; por un fotógrafo comercial.",
     "Passport photos, Government of Canada",
     "https://www.canada.ca/en/immigration-refugees-citizenship/services/canadian-passports/photos.html"},
    {"au-passport", "Australia", "Australia", "passport", "pasaporte", "Australian passport", "pasaporte australiano",
     // 35 to 40 mm wide and 45 to 50 mm high: the smallest.
     35, 45, "mm", {32, 36}, {}, PhotoEdge::Bottom, 0,
     "Plain white or light grey background; neutral expression, mouth closed, eyes open; 35-40 × 45-50 mm allowed.",
     "Fondo liso blanco o gris claro; expresión neutra, boca cerrada, ojos abiertos; se admite de 35-40 × 45-50 mm.",
     "Photo guidelines, Australian Passport Office",
     "https://www.passports.gov.au/getting-passport-how-it-works/photo-guidelines"},
    {"in-passport", "India", "India", "passport (applied for abroad)", "pasaporte (pedido en el extranjero)",
     "Indian passport", "pasaporte indio", 2, 2, "in", {1, 1.375}, {1.125, 1.375}, PhotoEdge::Bottom, 0,
     "Plain white or off-white background; natural expression, eyes open; full face, front view.",
     "Fondo blanco o blanquecino liso; expresión natural, ojos abiertos; rostro entero, de frente.",
     "Photo specifications, Indian Visa Online, Ministry of Home Affairs, Government of India",
     "https://indianvisaonline.gov.in/visa/visa_photo_specs.html"},
    {"cn-visa", "China", "China", "visa", "visado", "Chinese visa", "visado chino", 33, 48, "mm", {28, 33}, {},
     PhotoEdge::Bottom,
     // A digital photo of at least 354 x 472 pixels.
     std::min(ppi_of(354, 33, 25.4), ppi_of(472, 48, 25.4)),
     "White background; neutral expression, mouth closed, eyes open, ears visible; crown 3-5 mm below the top.",
     "Fondo blanco; expresión neutra, boca cerrada, ojos abiertos, orejas visibles; coronilla a 3-5 mm del borde.",
     "Photo requirements, Chinese Visa Application Service Center", "https://www.visaforchina.cn/"},
    {"jp-passport", "Japan", "Japón", "passport", "pasaporte", "Japanese passport", "pasaporte japonés", 35, 45, "mm",
     {32, 36}, {}, PhotoEdge::Bottom, 0,
     "Plain background; neutral expression, mouth closed, eyes open; crown 2-6 mm below the top edge.",
     "Fondo liso; expresión neutra, boca cerrada, ojos abiertos; coronilla a 2-6 mm del borde superior.",
     "Passport photo standards, Ministry of Foreign Affairs of Japan",
     "https://www.mofa.go.jp/mofaj/toko/passport/ic_photo.html"},
    {"es-dni", "Spain", "España", "identity card (DNI)", "documento nacional de identidad (DNI)", "Spanish DNI",
     "DNI español", 26, 32, "mm", {}, {}, PhotoEdge::Bottom, 0,
     "Recent colour photo; plain white background; facing front, head uncovered, no dark glasses.",
     "Fotografía reciente en color; fondo blanco liso; de frente, cabeza descubierta, sin gafas oscuras.",
     "DNI: documentación necesaria, Ministerio del Interior (Policía Nacional)",
     "https://www.dnielectronico.es/PortalDNIe/PRF1_Cons02.action?pag=REF_1081"},
    {"es-passport", "Spain", "España", "passport", "pasaporte", "Spanish passport", "pasaporte español", 26, 32, "mm",
     {}, {}, PhotoEdge::Bottom, 0,
     "Recent colour photo; plain white background; facing front, head uncovered, no dark glasses.",
     "Fotografía reciente en color; fondo blanco liso; de frente, cabeza descubierta, sin gafas oscuras.",
     "Pasaporte: documentación, Policía Nacional", "https://www.policia.es/_es/tramites_pasaporte.php"},
    {"mx-passport", "Mexico", "México", "passport", "pasaporte", "Mexican passport", "pasaporte mexicano", 35, 45, "mm",
     // The face 70 to 80 % of the photo.
     {31.5, 36}, {}, PhotoEdge::Bottom, 0,
     "White background; head and shoulders, face centred; colour, no retouching; taken within 30 days.",
     "Fondo blanco; cabeza y hombros, rostro centrado; a color, sin retoques; de menos de 30 días.",
     "Pasaporte ordinario mexicano, Secretaría de Relaciones Exteriores", "https://www.gob.mx/sre"},
    {"ar-passport", "Argentina", "Argentina", "passport (at a consulate)", "pasaporte (en un consulado)",
     "Argentine passport", "pasaporte argentino", 40, 40, "mm", {}, {}, PhotoEdge::Bottom, 0,
     "Colour, plain white background, matte or semi-matte; facing front, head uncovered, no glasses.",
     "Color, fondo blanco liso, mate o semimate; de frente, cabeza descubierta, sin anteojos.",
     "Pasaporte provisorio, Cancillería argentina (Consulado General en Porto Alegre)",
     "https://cpabl.cancilleria.gob.ar/es/content/pasaporte-provisorio-2"},
    {"us-visa", "United States", "Estados Unidos", "visa", "visa", "US visa", "visa de EE. UU.", 2, 2, "in",
     {1, 1.375}, {1.125, 1.375}, PhotoEdge::Bottom, ppi_of(600, 2, kInch),
     "Plain white or off-white background; neutral expression, both eyes open; no glasses.",
     "Fondo blanco o blanquecino liso; expresión neutra, ambos ojos abiertos; sin anteojos.",
     "Photo Requirements, U.S. Department of State, Bureau of Consular Affairs",
     "https://travel.state.gov/content/travel/en/us-visas/visa-information-resources/photos.html"},
}};

LengthRange range_pt(const Range& r, double unit)
{
    return {r.min * unit, r.max * unit};
}

Document from_row(const DocumentRow& r)
{
    const double unit = points_per_unit(r.unit);
    Document d;
    d.name = r.name;
    d.country = r.country;
    d.country_es = r.country_es;
    d.document = r.document;
    d.document_es = r.document_es;
    d.title = r.title;
    d.title_es = r.title_es;
    d.width_pt = r.width * unit;
    d.height_pt = r.height * unit;
    d.unit = r.unit;
    d.head = range_pt(r.head, unit);
    d.eyes = range_pt(r.eyes, unit);
    d.eyes_from = r.eyes_from;
    d.min_ppi = r.min_ppi;
    d.note = r.note;
    d.note_es = r.note_es;
    d.source_title = r.source_title;
    d.source_url = r.source_url;
    return d;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Edits (insert, delete, replace a byte) from `a` to `b`.
std::size_t edits(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The names a mistyped or partial one may have meant: the nearest, where
// a slip or two away ("eu-pasport", "uk passport"); else those holding it
// or a part of it between dashes ("es", "visa"); else every name.
std::string near_names(const std::string& given)
{
    const std::string key = lower(given);
    std::size_t nearest = std::string::npos;
    for (const DocumentRow& r : kDocuments) nearest = std::min(nearest, edits(key, r.name));
    std::vector<std::string_view> parts{key};
    for (std::size_t at = 0; at < key.size();) {
        const std::size_t end = std::min(key.find_first_of("- _", at), key.size());
        if (end - at >= 2) parts.push_back(std::string_view(key).substr(at, end - at));
        at = end + 1;
    }
    const auto holds_part = [&](std::string_view name) {
        return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) {
            return part.size() >= 2 && name.find(part) != std::string_view::npos;
        });
    };
    std::string slips, holding, all;
    const auto add = [](std::string& list, std::string_view name) {
        list += (list.empty() ? "" : ", ") + std::string(name);
    };
    for (const DocumentRow& r : kDocuments) {
        if (nearest <= 2 && edits(key, r.name) == nearest) add(slips, r.name);
        if (holds_part(r.name)) add(holding, r.name);
        add(all, r.name);
    }
    return !slips.empty() ? slips : !holding.empty() ? holding : all;
}

}  // namespace

std::vector<Document> documents()
{
    std::vector<Document> all;
    all.reserve(kDocuments.size());
    for (const DocumentRow& r : kDocuments) all.push_back(from_row(r));
    return all;
}

Document document_named(const std::string& name)
{
    const std::string key = lower(name);
    for (const DocumentRow& r : kDocuments)
        if (key == r.name) return from_row(r);
    throw sheet_errors::not_a_document(name, near_names(name));
}

std::string document_size_text(const Document& d)
{
    const double unit = points_per_unit(d.unit) > 0 ? points_per_unit(d.unit) : kPointsPerMm;
    const std::string name = points_per_unit(d.unit) > 0 ? d.unit : "mm";
    return number_text(d.width_pt / unit, 3) + " × " + number_text(d.height_pt / unit, 3) + " " + name;
}

std::string document_range_text(const Document& d, const LengthRange& range)
{
    if (!range.stated()) return {};
    const double unit = points_per_unit(d.unit) > 0 ? points_per_unit(d.unit) : kPointsPerMm;
    const std::string name = points_per_unit(d.unit) > 0 ? d.unit : "mm";
    const std::string low = number_text(range.min_pt / unit, 3), high = number_text(range.max_pt / unit, 3);
    return (low == high ? low : low + "–" + high) + " " + name;
}

}  // namespace tesslib
