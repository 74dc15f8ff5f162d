// Identity documents' photos: the table against the authorities' published
// requirements, each row's figures written here as the source states them
// (in its own unit), the lookup by name, and a sheet of a document's photos:
// its size, its fill, its summary and its warning.
#include <tesslib/tesslib.h>

#include <QtTest>

#include <cmath>
#include <set>

Q_DECLARE_METATYPE(tesslib::PhotoEdge)

namespace {

constexpr double kMm = 72 / 25.4;
constexpr double kCm = 720 / 25.4;
constexpr double kIn = 72;

bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

// The rows of table_data(), each checked against its source.
const QStringList kChecked = {"us-passport", "us-visa",     "eu-passport", "schengen-visa", "uk-passport",
                              "ca-passport", "au-passport", "in-passport", "in-visa",       "cn-visa",
                              "jp-passport", "es-dni",      "es-passport", "mx-passport",   "ar-passport"};

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

}  // namespace

class TestDocuments : public QObject {
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void every_row();
    void named_in_any_case_data();
    void named_in_any_case();
    void unknown_names_data();
    void unknown_names();
    void texts_data();
    void texts();
    void sheet_of_a_document_data();
    void sheet_of_a_document();
    void resolution_warning_data();
    void resolution_warning();
    void label_sheet_keeps_its_labels();
    void a_document_of_the_caller_s_own();
};

// Each row is the source's own figures: the photo's width and height, the
// head from chin to crown, the eye line from the photo's edge, and the
// least resolution (a digital photo's least pixels over the printed size
// where that is how the source states it), in the source's unit.
void TestDocuments::table_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("unit");  // points in one of the source's unit
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("head_min");
    QTest::addColumn<double>("head_max");
    QTest::addColumn<double>("eyes_min");
    QTest::addColumn<double>("eyes_max");
    QTest::addColumn<tesslib::PhotoEdge>("eyes_from");
    QTest::addColumn<double>("min_ppi");
    QTest::addColumn<QString>("source_host");

    using E = tesslib::PhotoEdge;
    // travel.state.gov: 2 x 2 in, head 1 to 1 3/8 in, eyes 1 1/8 to 1 3/8
    // in from the bottom; "scanned at a sampling frequency of at least 300
    // pixels per inch", a digital photo at least 600 x 600 pixels.
    QTest::newRow("us-passport") << "us-passport" << kIn << 2.0 << 2.0 << 1.0 << 1.375 << 1.125 << 1.375 << E::Bottom
                                 << 300.0 << "travel.state.gov";
    // The head "between 50% and 69% of the image's total height", the eyes
    // "between 56% and 69%" of it from the bottom, of a 2 in square.
    QTest::newRow("us-visa") << "us-visa" << kIn << 2.0 << 2.0 << 1.0 << 1.38 << 1.12 << 1.38 << E::Bottom << 300.0
                             << "travel.state.gov";
    // "Größe des Fotos 3,5 x 4,5 cm", "Gesichtshöhe zwischen 3,6 und 3,2 cm".
    QTest::newRow("eu-passport") << "eu-passport" << kMm << 35.0 << 45.0 << 32.0 << 36.0 << 0.0 << 0.0 << E::Bottom
                                 << 0.0 << "havanna.diplo.de";
    // "Gesichtshöhe von zwischen 32 und 36 mm", "Druckauflösung von
    // mindestens 600 dots per inch".
    QTest::newRow("schengen-visa") << "schengen-visa" << kMm << 35.0 << 45.0 << 32.0 << 36.0 << 0.0 << 0.0
                                   << E::Bottom << 600.0 << "lima.diplo.de";
    // 45 mm high by 35 mm wide, crown to chin 29 to 34 mm; a digital photo
    // at least 600 pixels wide and 750 tall.
    QTest::newRow("uk-passport") << "uk-passport" << kMm << 35.0 << 45.0 << 29.0 << 34.0 << 0.0 << 0.0 << E::Bottom
                                 << std::min(600 / (35 / 25.4), 750 / (45 / 25.4)) << "www.gov.uk";
    // 50 mm wide x 70 mm high, chin to crown 31 to 36 mm.
    QTest::newRow("ca-passport") << "ca-passport" << kMm << 50.0 << 70.0 << 31.0 << 36.0 << 0.0 << 0.0 << E::Bottom
                                 << 0.0 << "www.canada.ca";
    // 35-40 mm wide, 45-50 mm high: the least; chin to crown 32 to 36 mm.
    QTest::newRow("au-passport") << "au-passport" << kMm << 35.0 << 45.0 << 32.0 << 36.0 << 0.0 << 0.0 << E::Bottom
                                 << 0.0 << "www.passports.gov.au";
    // "2 inch x 2 inch (51mm x 51mm)"; the head's height not in figures.
    QTest::newRow("in-passport") << "in-passport" << kIn << 2.0 << 2.0 << 0.0 << 0.0 << 0.0 << 0.0 << E::Bottom << 0.0
                                 << "indianembassyrabat.gov.in";
    // Head 1 to 1-3/8 in, eyes 1-1/8 to 1-3/8 in from the bottom; at least
    // 350 x 350 pixels.
    QTest::newRow("in-visa") << "in-visa" << kIn << 2.0 << 2.0 << 1.0 << 1.375 << 1.125 << 1.375 << E::Bottom
                             << 350 / 2.0 << "indianvisaonline.gov.in";
    // "48mm×33mm", "Head length of the image: 28—33mm".
    QTest::newRow("cn-visa") << "cn-visa" << kMm << 33.0 << 48.0 << 28.0 << 33.0 << 0.0 << 0.0 << E::Bottom << 0.0
                             << "english.nanjing.gov.cn";
    // 縦45mm、横35mm; 頭頂から顎下まで34mm±2mm.
    QTest::newRow("jp-passport") << "jp-passport" << kMm << 35.0 << 45.0 << 32.0 << 36.0 << 0.0 << 0.0 << E::Bottom
                                 << 0.0 << "fukuoka-passport.com";
    // "tamaño 32x26 milímetros": 32 high, 26 wide.
    QTest::newRow("es-dni") << "es-dni" << kMm << 26.0 << 32.0 << 0.0 << 0.0 << 0.0 << 0.0 << E::Bottom << 0.0
                            << "www.dnielectronico.es";
    QTest::newRow("es-passport") << "es-passport" << kMm << 26.0 << 32.0 << 0.0 << 0.0 << 0.0 << 0.0 << E::Bottom
                                 << 0.0 << "www.policia.es";
    // "tamaño pasaporte (4,5 x 3,5 cm)".
    QTest::newRow("mx-passport") << "mx-passport" << kCm << 3.5 << 4.5 << 0.0 << 0.0 << 0.0 << 0.0 << E::Bottom << 0.0
                                 << "www.sre.gob.mx";
    // "de 4 cm x 4 cm de tamaño".
    QTest::newRow("ar-passport") << "ar-passport" << kCm << 4.0 << 4.0 << 0.0 << 0.0 << 0.0 << 0.0 << E::Bottom << 0.0
                                 << "cpabl.cancilleria.gob.ar";
}

void TestDocuments::table()
{
    QFETCH(QString, name);
    QFETCH(double, unit);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, head_min);
    QFETCH(double, head_max);
    QFETCH(double, eyes_min);
    QFETCH(double, eyes_max);
    QFETCH(tesslib::PhotoEdge, eyes_from);
    QFETCH(double, min_ppi);
    QFETCH(QString, source_host);

    const tesslib::Document d = tesslib::document_named(name.toStdString());
    QCOMPARE(text(d.name), name);
    QCOMPARE(tesslib::points_per_unit(d.unit), unit);
    QVERIFY2(near(d.width_pt, width * unit), qPrintable(QString::number(d.width_pt / unit)));
    QVERIFY2(near(d.height_pt, height * unit), qPrintable(QString::number(d.height_pt / unit)));
    QVERIFY2(near(d.head.min_pt, head_min * unit), qPrintable(QString::number(d.head.min_pt / unit)));
    QVERIFY2(near(d.head.max_pt, head_max * unit), qPrintable(QString::number(d.head.max_pt / unit)));
    QVERIFY2(near(d.eyes.min_pt, eyes_min * unit), qPrintable(QString::number(d.eyes.min_pt / unit)));
    QVERIFY2(near(d.eyes.max_pt, eyes_max * unit), qPrintable(QString::number(d.eyes.max_pt / unit)));
    if (d.eyes.stated()) QCOMPARE(d.eyes_from, eyes_from);
    QVERIFY2(near(d.min_ppi, min_ppi), qPrintable(QString::number(d.min_ppi)));
    QCOMPARE(QUrl(text(d.source_url)).host(), source_host);
}

// What every row must hold, whatever its figures: a name tessgrid's
// --document takes, both languages, a source, a head that fits its photo.
void TestDocuments::every_row()
{
    const std::vector<tesslib::Document> all = tesslib::documents();
    QVERIFY(all.size() >= 14);
    std::set<std::string> names;
    QStringList listed;
    for (const tesslib::Document& d : all) {
        const QString name = text(d.name);
        QVERIFY2(names.insert(d.name).second, qPrintable(name + " twice"));
        QVERIFY2(QRegularExpression(u"^[a-z]{2,}(-[a-z]+)+$"_qs).match(name).hasMatch(), qPrintable(name));
        for (const std::string* field : {&d.country, &d.country_es, &d.document, &d.document_es, &d.title,
                                         &d.title_es, &d.note, &d.note_es, &d.source_title})
            QVERIFY2(!field->empty(), qPrintable(name));
        // One line each, as --list-documents and the dialog show them.
        for (const std::string* line : {&d.note, &d.note_es, &d.title, &d.title_es})
            QVERIFY2(line->find('\n') == std::string::npos, qPrintable(name));
        QVERIFY2(d.note != d.note_es, qPrintable(name + ": the Spanish note is the English one"));
        const QUrl url(text(d.source_url));
        QVERIFY2(url.isValid() && (url.scheme() == u"https"_qs || url.scheme() == u"http"_qs) && !url.host().isEmpty(),
                 qPrintable(name));
        QVERIFY2(d.unit == "mm" || d.unit == "cm" || d.unit == "in", qPrintable(name));
        QVERIFY2(d.width_pt > 0 && d.height_pt > 0, qPrintable(name));
        if (d.head.stated())
            QVERIFY2(0 < d.head.min_pt && d.head.min_pt <= d.head.max_pt && d.head.max_pt < d.height_pt,
                     qPrintable(name));
        else
            QCOMPARE(d.head.min_pt, 0.0);
        if (d.eyes.stated())
            QVERIFY2(0 < d.eyes.min_pt && d.eyes.min_pt <= d.eyes.max_pt && d.eyes.max_pt < d.height_pt,
                     qPrintable(name));
        QVERIFY2(d.min_ppi >= 0, qPrintable(name));
        listed << name;
    }
    // No row of the table goes unchecked against its source.
    listed.sort();
    QStringList checked = kChecked;
    checked.sort();
    QCOMPARE(listed, checked);
}

void TestDocuments::named_in_any_case_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("name");
    QTest::newRow("as listed") << "eu-passport" << "eu-passport";
    QTest::newRow("upper case") << "US-PASSPORT" << "us-passport";
    QTest::newRow("mixed") << "Es-Dni" << "es-dni";
}

void TestDocuments::named_in_any_case()
{
    QFETCH(QString, given);
    QFETCH(QString, name);
    QCOMPARE(text(tesslib::document_named(given.toStdString()).name), name);
}

void TestDocuments::unknown_names_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QStringList>("near");  // every one of them, and no other
    QTest::newRow("mistyped") << "eu-pasport" << QStringList{"eu-passport"};
    QTest::newRow("a country's code") << "es" << QStringList{"es-dni", "es-passport"};
    QTest::newRow("a kind of document") << "visa" << QStringList{"schengen-visa", "cn-visa", "us-visa", "in-visa"};
    QTest::newRow("with a space") << "uk passport" << QStringList{"uk-passport"};
    QTest::newRow("a word of the names")
        << "passport"
        << QStringList{"us-passport", "eu-passport", "uk-passport", "ca-passport", "au-passport",
                       "in-passport", "jp-passport", "es-passport", "mx-passport", "ar-passport"};
    QTest::newRow("nothing near") << "zzz" << kChecked;
}

void TestDocuments::unknown_names()
{
    QFETCH(QString, given);
    QFETCH(QStringList, near);
    try {
        tesslib::document_named(given.toStdString());
        QFAIL("an unknown name was taken");
    } catch (const tesslib::Error& e) {
        QCOMPARE(e.kind(), tesslib::ErrorKind::NotADocument);
        QCOMPARE(text(e.details().name), given);
        QStringList listed = text(e.details().detail).split(u", "_qs);
        QStringList expected = near;
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
        QCOMPARE(text(e.what()), "'" + given + "' is not a known document: try " + text(e.details().detail));
    }
}

void TestDocuments::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("eyes");
    QTest::newRow("inches") << "us-passport" << "2 × 2 in" << "1–1.375 in" << "1.125–1.375 in";
    QTest::newRow("millimetres") << "eu-passport" << "35 × 45 mm" << "32–36 mm" << "";
    QTest::newRow("hundredths of an inch") << "us-visa" << "2 × 2 in" << "1–1.38 in" << "1.12–1.38 in";
    QTest::newRow("centimetres") << "mx-passport" << "3.5 × 4.5 cm" << "" << "";
    QTest::newRow("no head stated") << "es-dni" << "26 × 32 mm" << "" << "";
}

void TestDocuments::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, size);
    QFETCH(QString, head);
    QFETCH(QString, eyes);
    const tesslib::Document d = tesslib::document_named(name.toStdString());
    QCOMPARE(text(tesslib::document_size_text(d)), size);
    QCOMPARE(text(tesslib::document_range_text(d, d.head)), head);
    QCOMPARE(text(tesslib::document_range_text(d, d.eyes)), eyes);
}

// A document sets the tile (its size, filled) whatever the sheet said, and
// the summary names it.
void TestDocuments::sheet_of_a_document_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("summary");
    // A4 less 5 mm margins: 200 x 287 mm; 35 + 2 mm gaps: 5 across, 6 down.
    QTest::newRow("EU passport") << "eu-passport" << 0 << "30 copies, EU passport 35 × 45 mm on A4 portrait, 5 × 6, 1355 ppi";
    // 2 in = 50.8 mm: 3 across (3 x 50.8 + 2 x 2 = 156.4), 5 down.
    QTest::newRow("US passport") << "us-passport" << 0 << "15 copies, US passport 2 × 2 in on A4 portrait, 3 × 5, 1200 ppi";
    QTest::newRow("one copy") << "ca-passport" << 1 << "1 copy, Canadian passport 50 × 70 mm on A4 portrait, 3 × 4, 871 ppi";
}

void TestDocuments::sheet_of_a_document()
{
    QFETCH(QString, name);
    QFETCH(int, copies);
    QFETCH(QString, summary);
    const tesslib::Document d = tesslib::document_named(name.toStdString());
    tesslib::Sheet s;
    s.paper = tesslib::paper_named("A4");
    s.orientation = tesslib::SheetOrientation::Portrait;
    // What the document replaces.
    s.tile_size = tesslib::TileSize::Grid;
    s.cols = s.rows = 1;
    s.tile_width_pt = s.tile_height_pt = 100 * kMm;
    s.placement = tesslib::Placement::Fit;
    s.copies = copies;
    s.document = d;
    // A square picture of 2400 pixels a side: it covers the photo across
    // its taller side, and its ppi is that side's (2400 over 45 mm: 1355).
    const tesslib::SheetPlan p = tesslib::plan_sheet(s, 2400, 2400);
    QCOMPARE(p.tile_width_pt, d.width_pt);
    QCOMPARE(p.tile_height_pt, d.height_pt);
    // Filled: the picture covers the tile, centred, and runs past one pair
    // of edges.
    QVERIFY(near(p.picture_in_cell.width, std::max(d.width_pt, d.height_pt)));
    QVERIFY(near(p.picture_in_cell.height, std::max(d.width_pt, d.height_pt)));
    QVERIFY(near(p.picture_in_cell.x, (d.width_pt - p.picture_in_cell.width) / 2));
    QVERIFY(near(p.picture_in_cell.y, (d.height_pt - p.picture_in_cell.height) / 2));
    QCOMPARE(text(p.summary), summary);
    QVERIFY(p.warning_details.empty());
}

// Under the document's least resolution the plan says so with its values;
// at the least itself it does not.
void TestDocuments::resolution_warning_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pixels");  // a square picture's side
    QTest::addColumn<bool>("raster");
    QTest::addColumn<int>("crop");  // a square crop's side, 0 for none
    QTest::addColumn<bool>("warned");
    QTest::addColumn<double>("ppi");
    // 2 in filled by a square: its ppi is pixels / 2.
    QTest::newRow("under") << "us-passport" << 598 << false << 0 << true << 299.0;
    QTest::newRow("at the least") << "us-passport" << 600 << false << 0 << false << 300.0;
    // Filled across 45 mm, the taller side: 750 pixels give 423.3 ppi.
    QTest::newRow("UK at the least") << "uk-passport" << 750 << false << 0 << false << 750 / (45 / 25.4);
    QTest::newRow("UK under") << "uk-passport" << 749 << false << 0 << true << 749 / (45 / 25.4);
    // A raster page's own dpi limits what a picture gives.
    QTest::newRow("a page of 200 dpi") << "us-passport" << 3000 << true << 0 << true << 200.0;
    QTest::newRow("no least stated") << "eu-passport" << 400 << false << 0 << false << 400 / (45 / 25.4);
    // What counts is the part of the picture that is printed.
    QTest::newRow("a crop too small") << "us-passport" << 4000 << false << 500 << true << 250.0;
    QTest::newRow("a crop large enough") << "us-passport" << 4000 << false << 700 << false << 350.0;
}

void TestDocuments::resolution_warning()
{
    QFETCH(QString, name);
    QFETCH(int, pixels);
    QFETCH(bool, raster);
    QFETCH(int, crop);
    QFETCH(bool, warned);
    QFETCH(double, ppi);
    const tesslib::Document d = tesslib::document_named(name.toStdString());
    tesslib::Sheet s;
    s.paper = tesslib::paper_named("A4");
    s.document = d;
    s.raster_page = raster;
    s.dpi = 200;
    if (crop > 0) s.crop = tesslib::PixelRect{100, 100, crop, crop};
    const tesslib::SheetPlan p = tesslib::plan_sheet(s, pixels, pixels);
    QVERIFY2(near(p.ppi, ppi), qPrintable(QString::number(p.ppi)));
    QCOMPARE(p.warnings.size(), p.warning_details.size());
    const auto found = std::find_if(p.warning_details.begin(), p.warning_details.end(), [](const auto& w) {
        return w.kind == tesslib::SheetWarningKind::DocumentResolution;
    });
    QCOMPARE(found != p.warning_details.end(), warned);
    if (!warned) return;
    QVERIFY(near(found->ppi, ppi));
    QCOMPARE(found->least_ppi, d.min_ppi);
    QCOMPARE(text(found->name), name);
    const std::string& sentence = p.warnings[std::size_t(found - p.warning_details.begin())];
    QCOMPARE(text(sentence), "at " + QString::number(std::llround(ppi)) + " ppi the copies are under the least "
                                 "resolution of " + QString::number(std::llround(d.min_ppi)) + " ppi ("
                                 + text(d.title) + ")");
}

// A label sheet's labels are their own size: the document is not read.
void TestDocuments::label_sheet_keeps_its_labels()
{
    tesslib::LabelTemplate t;
    t.brand = "Test";
    t.part = "L1";
    t.paper = tesslib::paper_named("A4");
    t.width_pt = 60 * kMm;
    t.height_pt = 40 * kMm;
    t.layouts = {{2, 3, 10 * kMm, 10 * kMm, 70 * kMm, 50 * kMm}};
    tesslib::Sheet s;
    s.labels = t;
    s.document = tesslib::document_named("us-passport");
    const tesslib::SheetPlan p = tesslib::plan_sheet(s, 100, 100);
    QCOMPARE(p.tile_width_pt, 60 * kMm);
    QCOMPARE(p.tile_height_pt, 40 * kMm);
    QVERIFY2(p.summary.find("passport") == std::string::npos, p.summary.c_str());
    for (const tesslib::SheetWarning& w : p.warning_details)
        QVERIFY(w.kind != tesslib::SheetWarningKind::DocumentResolution);
}

// A document the table does not hold is planned and warned of all the same,
// by its own title.
void TestDocuments::a_document_of_the_caller_s_own()
{
    tesslib::Document d;
    d.name = "club-card";
    d.title = "Club card";
    d.width_pt = 30 * kMm;
    d.height_pt = 40 * kMm;
    d.unit = "mm";
    d.min_ppi = 400;
    tesslib::Sheet s;
    s.document = d;
    s.copies = 2;
    // 300 pixels over 40 mm: 190.5 ppi.
    const tesslib::SheetPlan p = tesslib::plan_sheet(s, 300, 300);
    QCOMPARE(text(p.summary), "2 copies, Club card 30 × 40 mm on A4 portrait, 6 × 6, 191 ppi");
    QCOMPARE(p.warning_details.size(), std::size_t(1));
    QCOMPARE(p.warning_details[0].kind, tesslib::SheetWarningKind::DocumentResolution);
    QCOMPARE(text(p.warning_details[0].name), u"club-card"_qs);
    QCOMPARE(text(p.warnings[0]), u"at 191 ppi the copies are under the least resolution of 400 ppi (Club card)"_qs);
}

QTEST_GUILESS_MAIN(TestDocuments)
#include "test_documents.moc"
