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

// ppi from a least picture of `pixels` across a side of `inches`.
constexpr double ppi_of(double pixels, double inches) { return pixels / inches; }

constexpr std::array<DocumentRow, 15> kDocuments{{
    {"us-passport", "United States", "Estados Unidos", "passport", "pasaporte", "US passport",
     "pasaporte de EE. UU.", 2, 2, "in", {1, 1.375}, {1.125, 1.375}, PhotoEdge::Bottom,
     // A photo scanned at 300 pixels per inch at least; a digital one of
     // 600 x 600 pixels at least, the same over 2 inches.
     ppi_of(600, 2),
     "Plain white or off-white background; neutral expression or a natural smile, both eyes open; no glasses.",
     "Fondo blanco o blanquecino liso; expresión neutra o sonrisa natural, ambos ojos abiertos; sin anteojos.",
     "Passport Photos, U.S. Department of State, Bureau of Consular Affairs",
     "https://travel.state.gov/content/travel/en/passports/how-apply/photos.html"},
    {"us-visa", "United States", "Estados Unidos", "visa", "visa", "US visa", "visa de EE. UU.", 2, 2, "in",
     // The head 50 % to 69 % of the photo's height, the eyes 56 % to 69 %
     // of it above the bottom edge.
     {0.50 * 2, 0.69 * 2}, {0.56 * 2, 0.69 * 2}, PhotoEdge::Bottom, ppi_of(600, 2),
     "Plain white or off-white background; neutral expression, eyes open, both ears preferably visible.",
     "Fondo blanco o blanquecino liso; expresión neutra, ojos abiertos, mejor con ambas orejas visibles.",
     "Digital Image Requirements, U.S. Department of State, Bureau of Consular Affairs",
     "http://travel.state.gov/visa/guide/guide_3882.html"},
    {"eu-passport", "European Union", "Unión Europea", "passport", "pasaporte", "EU passport", "pasaporte de la UE",
     35, 45, "mm", {32, 36}, {}, PhotoEdge::Bottom, 0,
     "Plain light background; mouth closed, eyes open, looking at the camera; the face 70 to 80 % of the photo.",
     "Fondo claro liso; boca cerrada, ojos abiertos, mirando a la cámara; el rostro del 70 al 80 % de la foto.",
     "Biometrische Fotos (passports and identity cards), German Embassy in Havana, Federal Foreign Office",
     "https://havanna.diplo.de/cu-de/service/02-PaesseAusweise/-/2478946"},
    {"schengen-visa", "Schengen area", "espacio Schengen", "Schengen visa", "visado Schengen", "Schengen visa",
     "visado Schengen", 35, 45, "mm", {32, 36}, {}, PhotoEdge::Bottom,
     // "Druckauflösung von mindestens 600 dots per inch".
     600,
     "Plain light background, ideally neutral grey; neutral expression, mouth closed, eyes open; no shadows.",
     "Fondo claro liso, mejor gris neutro; expresión neutra, boca cerrada, ojos abiertos; sin sombras.",
     "Biometrische Passbilder: Voraussetzungen (visa photos), German Embassy in Lima, Federal Foreign Office",
     "https://lima.diplo.de/pe-de/konsularservice/-/2103678"},
    {"uk-passport", "United Kingdom", "Reino Unido", "passport", "pasaporte", "UK passport", "pasaporte del Reino Unido",
     35, 45, "mm", {29, 34}, {}, PhotoEdge::Bottom,
     // A digital photo of at least 600 x 750 pixels.
     std::min(ppi_of(600, 35 / 25.4), ppi_of(750, 45 / 25.4)),
     "Plain cream or light grey background; plain expression, mouth closed, eyes open; taken in the last month.",
     "Fondo liso crema o gris claro; expresión neutra, boca cerrada, ojos abiertos; de hace menos de un mes.",
     "Get a passport photo, GOV.UK (HM Passport Office)", "https://www.gov.uk/photos-for-passports"},
    {"ca-passport", "Canada", "Canadá", "passport", "pasaporte", "Canadian passport", "pasaporte canadiense", 50, 70,
     "mm", {31, 36}, {}, PhotoEdge::Bottom, 0,
     "Plain white or light-coloured background; neutral expression, mouth closed; by a commercial photographer.",
     "Fondo liso blanco o de color claro; expresión neutra, boca cerrada; por un fotógrafo comercial.",
     "Passport photos, Government of Canada",
     "https://www.canada.ca/en/immigration-refugees-citizenship/services/canadian-passports/photos.html"},
    {"au-passport", "Australia", "Australia", "passport", "pasaporte", "Australian passport", "pasaporte australiano",
     // 35 to 40 mm wide and 45 to 50 mm high: the smallest.
     35, 45, "mm", {32, 36}, {}, PhotoEdge::Bottom, 0,
     "Plain light background; neutral expression, mouth closed, eyes open; 35-40 × 45-50 mm allowed.",
     "Fondo claro liso; expresión neutra, boca cerrada, ojos abiertos; se admite de 35-40 × 45-50 mm.",
     "Photograph guidelines, Australian Passport Office",
     "https://www.passports.gov.au/Web/Requirements/PhotographGuidelines.aspx"},
    {"in-passport", "India", "India", "passport (applied for abroad)", "pasaporte (pedido en el extranjero)",
     "Indian passport", "pasaporte indio", 2, 2, "in", {}, {}, PhotoEdge::Bottom, 0,
     "Plain white or off-white background; natural expression, eyes open; the whole head, hair to chin.",
     "Fondo blanco o blanquecino liso; expresión natural, ojos abiertos; la cabeza entera, del pelo al mentón.",
     "Photographs for Passports, Embassy of India in Rabat",
     "https://indianembassyrabat.gov.in/pages?id=vbmOe&subid=7ax9b&nextid=vbmOe"},
    {"in-visa", "India", "India", "visa", "visa", "Indian visa", "visa india", 2, 2, "in", {1, 1.375},
     {1.125, 1.375}, PhotoEdge::Bottom,
     // A digital photo of at least 350 x 350 pixels.
     ppi_of(350, 2),
     "Plain light-coloured or white background; full face, front view, eyes open; no shadows, no borders.",
     "Fondo liso claro o blanco; rostro entero, de frente, ojos abiertos; sin sombras ni bordes.",
     "Photo specifications, Indian Visa Online, Government of India", "http://indianvisaonline.gov.in/visa/"},
    {"cn-visa", "China", "China", "visa", "visado", "Chinese visa", "visado chino", 33, 48, "mm", {28, 33}, {},
     PhotoEdge::Bottom, 0,
     "White or light blue background; bareheaded, full face; on glossy photo paper.",
     "Fondo blanco o celeste; sin nada en la cabeza, de frente; en papel fotográfico brillante.",
     "Standards of Visa Transaction and Photo Submission for Aliens, Nanjing Municipal Government",
     "http://english.nanjing.gov.cn/crj/zpbz/"},
    {"jp-passport", "Japan", "Japón", "passport", "pasaporte", "Japanese passport", "pasaporte japonés", 35, 45, "mm",
     // 34 mm, 2 mm either way.
     {32, 36}, {}, PhotoEdge::Bottom, 0,
     "Plain background, no shadows; facing front, bareheaded; crown 2-6 mm (4 ± 2 mm) below the top edge.",
     "Fondo liso, sin sombras; de frente, sin nada en la cabeza; coronilla a 2-6 mm (4 ± 2 mm) del borde.",
     "パスポート申請用写真の規格 (passport photo standard), Fukuoka Prefecture Passport Center",
     "http://fukuoka-passport.com/photo/"},
    {"es-dni", "Spain", "España", "identity card (DNI)", "documento nacional de identidad (DNI)", "Spanish DNI",
     "DNI español", 26, 32, "mm", {}, {}, PhotoEdge::Bottom, 0,
     "Recent colour photo; plain white background; facing front, head uncovered, no dark glasses.",
     "Fotografía reciente en color; fondo blanco liso; de frente, cabeza descubierta, sin gafas oscuras.",
     "DNI: documentación, Dirección General de la Policía (Ministerio del Interior)",
     "https://www.dnielectronico.es/PortalDNIe/"},
    {"es-passport", "Spain", "España", "passport", "pasaporte", "Spanish passport", "pasaporte español", 26, 32, "mm",
     {}, {}, PhotoEdge::Bottom, 0,
     "Recent colour photo; plain light background; facing front, no dark glasses.",
     "Fotografía reciente en color; fondo claro liso; de frente, sin gafas oscuras.",
     "Pasaporte: documentación, Policía Nacional", "https://www.policia.es/_es/tramites_pasaporte.php"},
    {"mx-passport", "Mexico", "México", "passport", "pasaporte", "Mexican passport", "pasaporte mexicano", 3.5, 4.5,
     "cm", {}, {}, PhotoEdge::Bottom, 0,
     "Colour; white background; facing front, head uncovered, no dark glasses; within 30 days, no retouching.",
     "A color; fondo blanco; de frente, cabeza descubierta, sin anteojos oscuros; de menos de 30 días, sin retoques.",
     "Pasaporte por primera vez, mayores de edad, Secretaría de Relaciones Exteriores",
     "http://www.sre.gob.mx/pasaportes/primeravez/mayoresedad.htm"},
    {"ar-passport", "Argentina", "Argentina", "passport (at a consulate)", "pasaporte (en un consulado)",
     "Argentine passport", "pasaporte argentino", 4, 4, "cm", {}, {}, PhotoEdge::Bottom, 0,
     "Colour; plain white background, matte or semi-matte; facing front, head uncovered, no glasses.",
     "Color; fondo blanco liso, mate o semimate; de frente, cabeza descubierta, sin anteojos.",
     "Pasaporte provisorio, Consulado General de la República Argentina en Porto Alegre (Cancillería)",
     "https://cpabl.cancilleria.gob.ar/es/content/pasaporte-provisorio-2"},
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
