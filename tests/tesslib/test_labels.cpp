// The catalogue of label sheets: gLabels' template files read as they are,
// fixtures of our own worked by hand (tests/data/labels), faults refused
// with their file and line, and the catalogue installed on this machine read
// whole where Debian's glabels-data is there.
#include <tesslib/tesslib.h>

#include "sheet/labels.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Lengths in the catalogue are compared in points, 72 to the inch, and an inch is 25.4 mm. So 60 *
// kMm is 60 * 72 / 25.4, about 170.08 points. The expected values are written in the unit a person
// would measure in and multiplied by one of these factors.
constexpr double kMm = 72 / 25.4;
constexpr double kIn = 72;

// The compiler joins the macro and the literal into one string, so TESSIO_TEST_DATA has to be
// defined as a string literal by the build. The same path text is expected back in error messages
// and details, so the tests also depend on the library quoting a folder exactly as it was given.
const QString kData = QStringLiteral(TESSIO_TEST_DATA "/labels");
const QString kInstalled = QStringLiteral("/usr/share/libglabels-3.0/templates");

// The tolerance is absolute, a millionth of a point, so it also works where the expected length is
// 0. It absorbs the rounding that differs when the same conversion is computed in another order.
bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-6;
}

// Matches the full name exactly, case included, and does not look in the alias lists. The pointer
// refers into the catalogue passed in, so callers keep that catalogue in a local for as long as
// they use the result. Null means no such template.
const tesslib::LabelTemplate* find(const tesslib::LabelCatalogue& c, const std::string& name)
{
    for (const tesslib::LabelTemplate& t : c.templates)
        if (t.name() == name) return &t;
    return nullptr;
}

// One refusal to a line, for the message of a failed check.
QString refusals(const tesslib::LabelCatalogue& c)
{
    QStringList lines;
    for (const std::string& r : c.refused) lines << QString::fromStdString(r);
    return lines.join('\n');
}

// An environment variable set for one test, and put back after it.
class ScopedEnv {
public:
    // The old state is read in the initialisers, which run before the body overwrites the
    // variable. had_ is needed besides old_ because qgetenv gives an empty array both for an unset
    // variable and for one set to nothing.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    // A variable that did not exist is removed again, not left empty. Since this is a destructor,
    // it also runs when a failed QCOMPARE or QVERIFY returns early from the test, and nested
    // scopes are undone innermost first.
    ~ScopedEnv()
    {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object; the tests pass
    // string literals.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// What a grep of the installed files finds, apart from the reader: every
// <Template ...> element, those that are aliases (equiv=), and the labels.
struct Counted {
    int templates = 0, aliases = 0, labels = 0;
};

// Counts by pattern matching on the raw text, without an XML parser, so that its totals can
// contradict the reader's. Only *.xml files directly in the folder are looked at, and one that
// cannot be opened adds nothing.
Counted count_in(const QString& folder)
{
    Counted n;
    // The \s after the name keeps longer element names out, and [^>]* crosses line ends, so a tag
    // spread over several lines counts once.
    const QRegularExpression tag(QStringLiteral("<Template\\s[^>]*>"));
    // Matches opening tags that carry attributes; a closing tag has a slash after the bracket and
    // is not counted.
    const QRegularExpression label(QStringLiteral("<Label-[a-z]+\\s"));
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        QFile f(QDir(folder).filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        QString text = QString::fromUtf8(f.readAll());
        // Comments hold examples, not sheets.
        text.remove(QRegularExpression(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption));
        for (auto it = tag.globalMatch(text); it.hasNext();) {
            ++n.templates;
            // An alias is counted in both totals, so templates minus aliases is the number of
            // sheets that have a description of their own.
            if (it.next().captured(0).contains(QStringLiteral("equiv="))) ++n.aliases;
        }
        // The match itself is not needed; next() is called only to advance the iterator.
        for (auto it = label.globalMatch(text); it.hasNext(); it.next()) ++n.labels;
    }
    return n;
}

}  // namespace

// Runs the label catalogue through two routes. Some tests hand folders straight to
// read_label_catalogue and inspect its templates and refusals; the others go through
// label_template, label_templates, label_folders and label_catalogue, which take no folder, so a
// ScopedEnv must be in place before the call. The _data slots supply rows to the slot of the same
// name, which reads the catalogue afresh for each row. The last test compares the reader's totals
// for an installed catalogue with those of count_in.
class TestLabels : public QObject {
    Q_OBJECT

private slots:
    // Each fixture's every length against the XML, converted by hand: mm
    // and cm by 72 / 25.4, in by 72, pc by 12, no unit as points.
    void fixtures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<double>("paper_w");
        QTest::addColumn<double>("paper_h");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QList<double>>("label");  // width, height, corner, outer, hole, margin, waste x, waste y
        QTest::addColumn<QList<double>>("layouts");  // nx, ny, x0, y0, dx, dy for each
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("size");
        const int rect = int(tesslib::LabelShape::Rectangle), round = int(tesslib::LabelShape::Round);
        const int ellipse = int(tesslib::LabelShape::Ellipse), cd = int(tesslib::LabelShape::Cd);
        // Twelve layout numbers make two layouts of six: 3 × 4 and 2 × 2 labels, 16 in all. The
        // second mixes inches and millimetres, so each length has to be converted by its own unit.
        QTest::newRow("rectangle, two layouts")
            << "Tessfix R2" << rect << "A4" << 210 * kMm << 297 * kMm << false
            << QList<double>{60 * kMm, 30 * kMm, 2 * kMm, 0, 0, 2 * kMm, 1.5 * kMm, 1 * kMm}
            << QList<double>{3, 4, 15 * kMm, 20 * kMm, 62 * kMm, 32 * kMm, 2, 2, 1 * kIn, 200 * kMm, 70 * kMm,
                             1.5 * kIn}
            << "Two layouts" << "60 × 30 mm";
        // A round label has its diameter as both width and height. Four columns end at 0.5 + 3 *
        // 1.875 + 1.5 = 7.625 in, within the 8.5 in of the paper.
        QTest::newRow("round") << "Tessfix C15" << round << "US Letter" << 8.5 * kIn << 11 * kIn << false
                               << QList<double>{1.5 * kIn, 1.5 * kIn, 0, 0, 0, 9, 0.0625 * kIn, 0.0625 * kIn}
                               << QList<double>{4, 5, 0.5 * kIn, 0.625 * kIn, 1.875 * kIn, 2 * kIn} << "Round labels"
                               << "round 1.5 in";
        // The paper's name is expected to be its size in words. With a single column the
        // horizontal step is 0.
        QTest::newRow("ellipse, paper of its own")
            << "Tessfix E8" << ellipse << "100 × 150 mm" << 100 * kMm << 150 * kMm << false
            << QList<double>{80 * kMm, 50 * kMm, 0, 0, 0, 6, 1 * kMm, 1 * kMm}
            << QList<double>{1, 2, 10 * kMm, 20 * kMm, 0, 60 * kMm} << "Oval labels" << "ellipse 80 × 50 mm";
        // Width and height repeat the outer diameter, and the hole is a diameter of its own. The
        // label is centred across the sheet: 46.5 + 117 + 46.5 = 210 mm.
        QTest::newRow("cd") << "Tessfix CD2" << cd << "A4" << 210 * kMm << 297 * kMm << false
                            << QList<double>{117 * kMm, 117 * kMm, 0, 117 * kMm, 20.5 * kMm, 2 * kMm, 1.5 * kMm,
                                             1.5 * kMm}
                            << QList<double>{1, 2, 46.5 * kMm, 27 * kMm, 0, 126 * kMm} << "CD labels" << "CD 117 mm";
        // The paper keeps its upright 2 × 6 in and only the flag says it is turned. The layout is
        // measured on the turned sheet: two columns reach 0.25 + 3 + 2.5 = 5.75 in, which fits the
        // 6 in side and not the 2 in one.
        QTest::newRow("landscape paper") << "Other Maker R2" << rect << "2 × 6 in" << 2 * kIn << 6 * kIn << true
                                         << QList<double>{2.5 * kIn, 1.5 * kIn, 0, 0, 0, 0, 0, 0}
                                         << QList<double>{2, 1, 0.25 * kIn, 0.25 * kIn, 3 * kIn, 0} << "Strip"
                                         << "2.5 × 1.5 in";
    }
    void fixtures()
    {
        QFETCH(QString, name);
        QFETCH(int, shape);
        QFETCH(QString, paper);
        QFETCH(double, paper_w);
        QFETCH(double, paper_h);
        QFETCH(bool, landscape);
        QFETCH(QList<double>, label);
        QFETCH(QList<double>, layouts);
        QFETCH(QString, description);
        QFETCH(QString, size);
        // The folder is passed directly, so the environment plays no part here.
        const tesslib::LabelCatalogue c = tesslib::read_label_catalogue({(kData + "/catalogue").toStdString()});
        QVERIFY2(c.refused.empty(), qPrintable(refusals(c)));
        const tesslib::LabelTemplate* t = find(c, name.toStdString());
        QVERIFY2(t, qPrintable(name));
        QCOMPARE(int(t->shape), shape);
        QCOMPARE(QString::fromStdString(t->paper.name), paper);
        QVERIFY(near(t->paper.width_pt, paper_w));
        QVERIFY(near(t->paper.height_pt, paper_h));
        QCOMPARE(t->landscape, landscape);
        // The order must match that of the "label" column, since the two lists are compared by
        // index; a failure prints the index.
        const QList<double> got{t->width_pt, t->height_pt, t->corner_pt,  t->outer_pt,
                                t->hole_pt,  t->margin_pt, t->waste_x_pt, t->waste_y_pt};
        for (int i = 0; i < got.size(); ++i) QVERIFY2(near(got[i], label[i]), qPrintable(QString::number(i)));
        // Each layout takes six numbers. This has to hold before the loop, because a mismatch
        // returns here and so the slices taken below are complete.
        QCOMPARE(int(t->layouts.size()) * 6, int(layouts.size()));
        int count = 0;
        for (std::size_t k = 0; k < t->layouts.size(); ++k) {
            const tesslib::LabelLayout& l = t->layouts[k];
            const QList<double> want = layouts.mid(int(k) * 6, 6);
            QCOMPARE(l.nx, int(want[0]));
            QCOMPARE(l.ny, int(want[1]));
            QVERIFY(near(l.x0_pt, want[2]) && near(l.y0_pt, want[3]) && near(l.dx_pt, want[4])
                    && near(l.dy_pt, want[5]));
            count += l.nx * l.ny;
        }
        // The template's own count has to be the sum over all its layouts, for example 3 * 4 + 2 *
        // 2 = 16 for Tessfix R2.
        QCOMPARE(t->count(), count);
        QCOMPARE(QString::fromStdString(t->description), description);
        QCOMPARE(QString::fromStdString(tesslib::label_size_text(*t)), size);
        // Only the file's name is looked for, so the path in front of it may take any form.
        QVERIFY(t->file.find("tessfix-templates.xml") != std::string::npos);
    }

    // An alias (equiv) is the sheet it names, under its own part; one may
    // name another alias.
    void aliases()
    {
        const tesslib::LabelCatalogue c = tesslib::read_label_catalogue({(kData + "/catalogue").toStdString()});
        const tesslib::LabelTemplate* t = find(c, "Tessfix R2");
        QVERIFY(t);
        QCOMPARE(t->aliases, (std::vector<std::string>{"R2-B", "R2-C"}));
        QVERIFY(!find(c, "Tessfix R2-B"));  // listed once, in its template
        // Aliases do not add to the templates: R2-B and R2-C appear only in the list of R2.
        QCOMPARE(int(c.templates.size()), 5);
    }

    // By maker and part in any case and spacing, by an alias, by the part
    // alone where one maker has it; refused where none or two have it.
    void lookup_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("part");  // empty: refused
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<tesslib::ErrorKind>("kind");
        using K = tesslib::ErrorKind;
        // Rows that expect a sheet carry K::Other merely to fill the column; lookup() reads the
        // kind only when a refusal is expected.
        QTest::newRow("as written") << "Tessfix C15" << "C15" << "" << K::Other;
        QTest::newRow("any case, no space") << "tessfixc15" << "C15" << "" << K::Other;
        QTest::newRow("upper case") << "TESSFIX  CD2" << "CD2" << "" << K::Other;
        QTest::newRow("alias") << "tessfix r2-b" << "R2-B" << "" << K::Other;
        QTest::newRow("alias of an alias") << "Tessfix R2-C" << "R2-C" << "" << K::Other;
        QTest::newRow("part alone") << "e8" << "E8" << "" << K::Other;
        // Both Tessfix and Other Maker have a part R2, so the part alone does not settle which is
        // meant.
        QTest::newRow("part of two makers") << "R2" << "" << "'R2' is a part of 2 makers' sheets: name the maker too, as in Tessfix R2"
                                            << K::LabelPartOfSeveral;
        QTest::newRow("unknown") << "Tessfix Z9" << ""
                                 << "'Tessfix Z9' is not a label sheet of the catalogue (" + kData
                                        + "/catalogue): name its maker and part, as in Avery L7160"
                                 << K::NotALabelSheet;
    }
    void lookup()
    {
        QFETCH(QString, asked);
        QFETCH(QString, part);
        QFETCH(QString, refusal);
        QFETCH(tesslib::ErrorKind, kind);
        // label_template takes no folder, so the variable must be set before it is called. It
        // stays set until the function returns, by either path.
        const ScopedEnv env("TESSIO_LABEL_TEMPLATES", (kData + "/catalogue").toUtf8());
        if (part.isEmpty()) {
            try {
                tesslib::label_template(asked.toStdString());
                // Reached only if the call returned normally, which means the refusal did not
                // happen.
                QFAIL("not refused");
            } catch (const tesslib::Error& e) {
                QCOMPARE(QString::fromUtf8(e.what()), refusal);
                QCOMPARE(e.kind(), kind);
                QCOMPARE(QString::fromStdString(e.details().name), asked);
                // The details depend on the kind: an unknown sheet reports the folder searched, an
                // ambiguous part the number of makers that have it.
                if (kind == tesslib::ErrorKind::NotALabelSheet)
                    QCOMPARE(QString::fromStdString(e.details().path), kData + "/catalogue");
                else
                    QCOMPARE(e.details().numbers, (std::vector<std::int64_t>{2}));
            }
            return;
        }
        const tesslib::LabelTemplate t = tesslib::label_template(asked.toStdString());
        QCOMPARE(QString::fromStdString(t.part), part);
        // The hyphen limits this to the aliases R2-B and R2-C. Asked for by an alias, the sheet
        // comes back under that part, with R2 now among its aliases.
        if (part.startsWith("R2-")) {
            // The geometry of the sheet it names, which it lists as an alias.
            QCOMPARE(t.count(), 16);
            QVERIFY(std::find(t.aliases.begin(), t.aliases.end(), "R2") != t.aliases.end());
        }
    }

    void listing_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("names");
        // An empty word selects everything. The names are expected in sorted order, maker first,
        // and listing() compares the lists in order.
        QTest::newRow("all") << "" << QStringList{"Other Maker R2", "Tessfix C15", "Tessfix CD2", "Tessfix E8",
                                                  "Tessfix R2"};
        QTest::newRow("maker, any case") << "OTHER" << QStringList{"Other Maker R2"};
        QTest::newRow("description") << "oval" << QStringList{"Tessfix E8"};
        // A match on an alias lists the sheet under its main name, once.
        QTest::newRow("an alias") << "r2-c" << QStringList{"Tessfix R2"};
        QTest::newRow("category") << "media" << QStringList{"Tessfix CD2"};
        QTest::newRow("paper") << "letter" << QStringList{"Tessfix C15"};
        // Matches inside the size text, here "ellipse 80 × 50 mm".
        QTest::newRow("label size") << "80 × 50" << QStringList{"Tessfix E8"};
        QTest::newRow("shape") << "round" << QStringList{"Tessfix C15"};
        // Finding nothing gives an empty list, not an error.
        QTest::newRow("nothing") << "zebra" << QStringList{};
    }
    void listing()
    {
        QFETCH(QString, word);
        QFETCH(QStringList, names);
        const ScopedEnv env("TESSIO_LABEL_TEMPLATES", (kData + "/catalogue").toUtf8());
        QStringList got;
        for (const tesslib::LabelTemplate& t : tesslib::label_templates(word.toStdString()))
            got << QString::fromStdString(t.name());
        QCOMPARE(got, names);
    }

    // A fault refuses its template, with the file and the line, and the
    // templates after it are read; XML that is not well-formed refuses the
    // rest of its file only.
    void refused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("why");
        QTest::newRow("no radius") << "faults-templates.xml" << 5 << "<Label-round> has no radius (Bad NoRadius)";
        QTest::newRow("unknown unit")
            << "faults-templates.xml" << 10 << "width=\"3furlong\" is not a length (pt, in, mm, cm, pc) (Bad Furlongs)";
        QTest::newRow("no layout") << "faults-templates.xml" << 15 << "the label has no <Layout> (Bad NoLayout)";
        QTest::newRow("unknown paper")
            << "faults-templates.xml" << 19 << "paper 'A17' is not one of paper-sizes.xml's (Bad Paper)";
        QTest::newRow("unknown shape") << "faults-templates.xml" << 25
                                       << "a label of kind <Label-star>, which is none of Label-rectangle, "
                                          "Label-round, Label-ellipse and Label-cd (Bad Star)";
        QTest::newRow("no count") << "faults-templates.xml" << 31
                                  << "nx=\"three\" is not a count of labels (Bad Count)";
        QTest::newRow("alias of nothing") << "faults-templates.xml" << 34
                                          << "Bad Lost is the same sheet as Bad Nowhere, which the catalogue does "
                                             "not hold";
        // Only the start of the message is fixed; what follows the bracket is left open.
        QTest::newRow("not well-formed") << "unclosed-templates.xml" << 12 << "not well-formed XML (";
    }
    void refused()
    {
        QFETCH(QString, file);
        QFETCH(int, line);
        QFETCH(QString, why);
        const QString folder = kData + "/malformed";
        const tesslib::LabelCatalogue c = tesslib::read_label_catalogue({folder.toStdString()});
        // Each message begins with the quoted path and the line number, so matching on this prefix
        // plus the reason checks the place as well as the wording.
        const QString start = QStringLiteral("'%1/%2', line %3: ").arg(folder, file).arg(line);
        QStringList matching;
        for (const std::string& r : c.refused)
            if (QString::fromStdString(r).startsWith(start + why)) matching << QString::fromStdString(r);
        // Exactly one: a fault reported twice fails just as a missing one does.
        QVERIFY2(matching.size() == 1, qPrintable(refusals(c)));
        // Seven faults in one file and one in the other, the same as the number of rows, so a
        // refusal that no row describes fails every row. A fault added to the fixtures needs a new
        // row and a new total.
        QCOMPARE(int(c.refused.size()), 8);
        // The sound ones, before and after the faults, are read.
        QStringList names;
        for (const tesslib::LabelTemplate& t : c.templates) names << QString::fromStdString(t.name());
        QCOMPARE(names, (QStringList{"Good After", "Good Before"}));
    }

    // Where the catalogue is looked for: each data folder's
    // libglabels-3.0/templates, the first one's sheet winning; or the folders
    // named outright.
    void folders()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString first = dir.filePath("first/libglabels-3.0/templates");
        const QString second = dir.filePath("second/libglabels-3.0/templates");
        QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
        // Only the second folder gets the paper sizes and the full set of fixtures. The sheet
        // written into the first gives its width and height itself.
        for (const char* name : {"paper-sizes.xml", "tessfix-templates.xml"})
            QVERIFY(QFile::copy(kData + "/catalogue/" + name, second + "/" + name));
        QFile own(first + "/own-templates.xml");
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("<Glabels-templates>\n"
                  "<Template brand=\"Tessfix\" part=\"C15\" size=\"Other\" width=\"4in\" height=\"6in\">\n"
                  "<Label-round radius=\"1in\"><Layout nx=\"1\" ny=\"1\" x0=\"1in\" y0=\"1in\"/></Label-round>\n"
                  "</Template>\n</Glabels-templates>\n");
        // Closing writes out what is still buffered; the catalogue reads this file by its path
        // further down.
        own.close();
        // ScopedEnv can set a variable but not unset it, so the override is emptied, and the data
        // folders below are what counts.
        const ScopedEnv unset("TESSIO_LABEL_TEMPLATES", QByteArray());
        // Three entries: one with a single sheet, one that is never created, and one ending in a
        // slash, which must not show up in the resulting path.
        const ScopedEnv data("XDG_DATA_DIRS", (dir.filePath("first") + ":" + dir.filePath("none") + ":"
                                               + dir.filePath("second") + "/").toUtf8());
        const std::vector<std::string> folders = tesslib::label_folders();
        // label_folders lists the candidates in order, including the folder that does not exist;
        // the catalogue below keeps only the two that do.
        QCOMPARE(int(folders.size()), 3);
        QCOMPARE(QString::fromStdString(folders[2]), second);
        const tesslib::LabelCatalogue c = tesslib::label_catalogue();
        QCOMPARE(int(c.folders.size()), 2);
        // Five, not six: C15 occurs in both folders and is held once, next to the four other
        // sheets of the second.
        QCOMPARE(int(c.templates.size()), 5);
        // The first folder's C15, and its refusal of the second's.
        const tesslib::LabelTemplate t = tesslib::label_template("Tessfix C15");
        // The width tells the two C15 apart: a radius of 1 in gives 2 in here, while the fixture's
        // label is 1.5 in wide.
        QVERIFY(near(t.width_pt, 2 * kIn));
        QCOMPARE(int(c.refused.size()), 1);
        QVERIFY2(c.refused[0].find("Tessfix C15 again") != std::string::npos, c.refused[0].c_str());
        // CD2 is only in the second folder, so a later folder still supplies what the first lacks.
        QVERIFY(tesslib::label_template("Tessfix CD2").count() == 2);
        {
            // The named folder takes the place of the data folders, although XDG_DATA_DIRS is
            // still set. C15 is now the 1.5 in one, so the lookup has to follow a change of the
            // environment within one process and cannot keep the earlier catalogue. The end of the
            // block empties the variable again.
            const ScopedEnv named("TESSIO_LABEL_TEMPLATES", second.toUtf8());
            QCOMPARE(QString::fromStdString(tesslib::label_folders().at(0)), second);
            QVERIFY(near(tesslib::label_template("Tessfix C15").width_pt, 1.5 * kIn));
        }
        {
            // With no catalogue at all, the error has a kind of its own and names the folder that
            // was tried, so it can be told from an unknown sheet.
            const ScopedEnv nowhere("TESSIO_LABEL_TEMPLATES", dir.filePath("none").toUtf8());
            try {
                tesslib::label_template("Tessfix C15");
                QFAIL("found without a catalogue");
            } catch (const tesslib::Error& e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains("install gLabels' templates"), e.what());
                QCOMPARE(e.kind(), tesslib::ErrorKind::NoLabelCatalogue);
                QCOMPARE(QString::fromStdString(e.details().path), dir.filePath("none"));
            }
        }
    }

    // The catalogue Debian installs, read whole: every template read or
    // refused for a value its own line shows, each alias settled; the counts
    // and the refusals go to the test's output.
    void installed_catalogue()
    {
        // A machine without the package skips the test instead of failing it.
        if (!QDir(kInstalled).exists())
            QSKIP("no catalogue at /usr/share/libglabels-3.0/templates: Debian's glabels-data is not installed");
        const tesslib::LabelCatalogue c = tesslib::read_label_catalogue({kInstalled.toStdString()});
        const Counted n = count_in(kInstalled);
        // Each refusal quotes an attribute as its line in the file has it.
        const QRegularExpression said(QStringLiteral("^'([^']+)', line (\\d+): ([a-z_0-9]+=\"[^\"]*\") is not a "));
        int refused_labels = 0;
        for (const std::string& r : c.refused) {
            const QRegularExpressionMatch m = said.match(QString::fromStdString(r));
            // A refusal of any other form fails the test; only values that cannot be read are
            // accepted from the installed files.
            QVERIFY2(m.hasMatch(), r.c_str());
            QFile f(m.captured(1));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = f.readAll().split('\n');
            const int line = m.captured(2).toInt();
            // Reported lines count from 1 and the list from 0. The range is checked first, so that
            // the index line - 1 is valid below.
            QVERIFY2(line >= 1 && line <= lines.size(), r.c_str());
            // The leading space makes the attribute's name match from its start, so x0 is not
            // found at the end of a longer name.
            QVERIFY2(lines[line - 1].contains(" " + m.captured(3).toUtf8()), r.c_str());
            ++refused_labels;
            qInfo("refused: %s", r.c_str());
        }
        int aliases = 0;
        for (const tesslib::LabelTemplate& t : c.templates) aliases += int(t.aliases.size());
        // Every sheet, read or refused, has to account for one label element, and the next line
        // checks the same sum against the templates that are not aliases. A sheet dropped without
        // a refusal breaks both.
        QCOMPARE(int(c.templates.size()) + refused_labels, n.labels);
        QCOMPARE(int(c.templates.size()) + refused_labels, n.templates - n.aliases);
        // An alias of a refused sheet would be refused with it.
        QCOMPARE(aliases, n.aliases);
        // Indexed by the value of LabelShape, so the values must lie in 0 to 3, in the order the
        // message below prints them. A further shape needs a larger array and a change to that
        // message.
        int shapes[4] = {};
        for (const tesslib::LabelTemplate& t : c.templates) {
            ++shapes[int(t.shape)];
            QVERIFY2(t.count() > 0 && t.width_pt > 0 && t.height_pt > 0 && t.paper.width_pt > 0, t.name().c_str());
        }
        qInfo("installed catalogue: %d templates, %d of them aliases; %d sheets read (%d rectangles, %d round, "
              "%d ellipses, %d CDs) with %d aliases, %d refused",
              n.templates, n.aliases, int(c.templates.size()), shapes[0], shapes[1], shapes[2], shapes[3], aliases,
              refused_labels);
    }
};

// Provides a main without a GUI application, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLabels)
#include "test_labels.moc"
