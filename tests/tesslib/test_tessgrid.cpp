// tessgrid as a user runs it: a real process, its exit status and its output.
#include <tesslib/tesslib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/files.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// tessgrid's spelling of the library's formats' options, and of an
// enumeration's values by their values in int.
struct Flag {
    const char* member;
    const char* flag;
    QStringList values;
};
const Flag kFlags[] = {
    {"quality", "--quality", {}},
    {"subsampling", "--subsampling", {"420", "422", "444"}},
    {"lossless", "--lossless", {}},
    {"optimize", "--no-optimize", {}},
    {"tiff_compression", "--compression", {"deflate", "lzw", "none"}},
};

// "JPEG and WEBP", as tessgrid lists the formats that take an option.
QString listed(const std::vector<std::string>& names)
{
    QString out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += QString(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + QString::fromStdString(names[i]);
    return out;
}

const tesslib::OutputOption* option_named(const std::vector<tesslib::OutputOption>& options, const char* name)
{
    for (const tesslib::OutputOption& o : options)
        if (o.name == name) return &o;
    return nullptr;
}

// The manual's .TP entries of section `name`: each tag line with the text
// under it, roff's \- as -, up to the next .TP, .PP or section.
QList<QPair<QString, QString>> manual_entries(const QString& name)
{
    QFile page(TESSIO_SOURCE_DIR "/packaging/man/tessgrid.1");
    if (!page.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(page.readAll()).replace("\\-", "-");
    const qsizetype from = text.indexOf("\n.SH " + name + "\n");
    if (from < 0) return {};
    const qsizetype to = text.indexOf("\n.SH ", from + 1);
    QList<QPair<QString, QString>> entries;
    const QStringList lines = text.mid(from, to - from).split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != ".TP") continue;
        QString body;
        for (qsizetype j = i + 2; j < lines.size() && lines[j] != ".TP" && lines[j] != ".PP"; ++j)
            body += lines[j] + ' ';
        entries << qMakePair(lines[i + 1], body);
    }
    return entries;
}

const QByteArray kUsageLine =
    "Usage: tessgrid [--cols N] [--rows N] [--gap N] [--bg COLOR] [--strip] [--ignore-orientation] [--quiet]"
    " [--dry-run] [--quality N] [--subsampling 444|422|420] [--no-optimize] [--lossless]"
    " [--compression deflate|lzw|none] [--crop X,Y,W,H] [--turn 90|270] SRC DST\n";

// The dark runs of a line of grey levels (paper 255, the picture `ink`),
// each edge to a fraction of a pixel by how much of its pixel it covers:
// [left, right) in pixels from the line's start.
QList<QPair<double, double>> dark_edges(const QList<int>& line, int ink)
{
    const auto cover = [&](int v) { return std::clamp((255.0 - v) / (255.0 - ink), 0.0, 1.0); };
    QList<QPair<double, double>> runs;
    for (qsizetype i = 0; i < line.size();) {
        if (cover(line[i]) < 0.05) {
            ++i;
            continue;
        }
        const qsizetype first = i;
        while (i < line.size() && cover(line[i]) >= 0.05) ++i;
        runs.append({first + 1 - cover(line[first]), i - 1 + cover(line[i - 1])});
    }
    return runs;
}

}  // namespace

class TestTessgrid : public QObject {
    Q_OBJECT

private slots:
    void init();

    void composes_silently();
    void option_forms_data();
    void option_forms();
    void colour_in_either_case_data();
    void colour_in_either_case();
    void bounds_accepted_data();
    void bounds_accepted();
    void bad_usage_data();
    void bad_usage();
    void composer_failures_data();
    void composer_failures();
    void refuses_its_own_source_data();
    void refuses_its_own_source();
    void cropped_grid_written_data();
    void cropped_grid_written();
    void dry_run_data();
    void dry_run();
    void dry_run_refuses_as_a_run_data();
    void dry_run_refuses_as_a_run();
    void dry_run_reads_the_header_alone_data();
    void dry_run_reads_the_header_alone();
    void quiet_off_a_terminal();
    void help_data();
    void help();
    void help_lists_every_output();
    void help_tells_what_each_format_keeps();
    void help_states_the_library_s_options();
    void manual_states_the_library_s_options();
    void options_the_output_takes_data();
    void options_the_output_takes();
    void manual_lists_the_library_s_own_outputs();
    void version();
    void sheet_dry_run_data();
    void sheet_dry_run();
    void sheet_written();
    void sheet_refused();
    void calibration_page_data();
    void calibration_page();
    void sheet_moved_and_scaled_data();
    void sheet_moved_and_scaled();
    void sheet_dry_run_refuses_as_a_run_data();
    void sheet_dry_run_refuses_as_a_run();
    void labels_dry_run_data();
    void labels_dry_run();
    void labels_written();
    void list_labels_data();
    void list_labels();
    void document_dry_run_data();
    void document_dry_run();
    void document_written();
    void list_documents();
    void face_placed_data();
    void face_placed();
    void face_not_placed_data();
    void face_not_placed();
    void face_module_missing_data();
    void face_module_missing();
    void labels_of_the_installed_catalogue();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    Run run(const QStringList& args, const QString& folder = {},
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

    std::unique_ptr<QTemporaryDir> dir_;
    QString rgb_;  // a 300 x 200 RGB source
    QString rgba_;  // a 30 x 20 RGBA source
};

void TestTessgrid::init()
{
    // The fixture sheets, whatever this machine has installed.
    qputenv("TESSIO_LABEL_TEMPLATES", TESSIO_TEST_DATA "/labels/catalogue");
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QImage rgb(300, 200, QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) rgb.setPixel(x, y, qRgb(x % 256, y, 90));
    rgb_ = path("photo.png");
    QVERIFY(rgb.save(rgb_));
    QImage rgba(30, 20, QImage::Format_ARGB32);
    rgba.fill(qRgba(10, 20, 30, 128));
    rgba_ = path("logo.png");
    QVERIFY(rgba.save(rgba_));
}

Run TestTessgrid::run(const QStringList& args, const QString& folder, const QProcessEnvironment& env)
{
    QProcess p;
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.setProcessEnvironment(env);
    p.start(TESSGRID, args);
    Run r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void TestTessgrid::composes_silently()
{
    const Run r = run({rgb_, path("grid.png")});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.code, 0);
    const QImage grid(path("grid.png"));
    // The defaults: 3 x 2 tiles, gap 5, transparent bands.
    QCOMPARE(grid.size(), QSize(920, 415));
    QCOMPARE(grid.pixel(2, 2), qRgba(0, 0, 0, 0));
    QCOMPARE(grid.pixel(310, 210), qRgb(0, 0, 90));
    QCOMPARE(grid.pixel(309, 210), qRgba(0, 0, 0, 0));
}

void TestTessgrid::option_forms_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QSize>("size");

    QTest::newRow("long") << QStringList{"--cols", "2", "--rows", "3", "--gap", "0"} << QSize(600, 600);
    QTest::newRow("long with =") << QStringList{"--cols=2", "--rows=3", "--gap=0"} << QSize(600, 600);
    QTest::newRow("short") << QStringList{"-c", "1", "-r", "1", "-g", "10"} << QSize(320, 220);
    QTest::newRow("short joined") << QStringList{"-c1", "-r1", "-g10"} << QSize(320, 220);
    QTest::newRow("last one counts") << QStringList{"-c", "5", "--cols", "1", "-r", "1"} << QSize(310, 210);
    QTest::newRow("after the paths") << QStringList{} << QSize(920, 415);
}

void TestTessgrid::option_forms()
{
    QFETCH(QStringList, options);
    QFETCH(QSize, size);
    const Run r = run(options + QStringList{rgb_, path("grid.jpg")});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QCOMPARE(QImage(path("grid.jpg")).size(), size);
}

void TestTessgrid::colour_in_either_case_data()
{
    QTest::addColumn<QString>("colour");
    QTest::newRow("lower") << "#ff8000";
    QTest::newRow("upper") << "#FF8000";
    QTest::newRow("mixed") << "#Ff8000";
}

void TestTessgrid::colour_in_either_case()
{
    QFETCH(QString, colour);
    const Run r = run({"--bg", colour, rgb_, path("grid.png")});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    const QImage grid(path("grid.png"));
    // A given colour keeps an RGB source without alpha.
    QVERIFY(!grid.hasAlphaChannel());
    QCOMPARE(grid.pixel(0, 0), qRgb(255, 128, 0));
    QCOMPARE(grid.pixel(919, 414), qRgb(255, 128, 0));
}

void TestTessgrid::bounds_accepted_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("cols 1") << QStringList{"--cols", "1"};
    QTest::newRow("cols 9999") << QStringList{"--cols", "9999"};
    QTest::newRow("rows 1") << QStringList{"-r", "1"};
    QTest::newRow("rows 9999") << QStringList{"-r", "9999"};
    QTest::newRow("gap 0") << QStringList{"--gap", "0"};
    QTest::newRow("gap 9999") << QStringList{"-g", "9999"};
    QTest::newRow("leading zeros") << QStringList{"--cols", "0009"};
}

// An accepted request reaches the composer, which then refuses the
// destination: exit 1 with its message, not the usage error.
void TestTessgrid::bounds_accepted()
{
    QFETCH(QStringList, options);
    const Run r = run(options + QStringList{rgb_, path("grid.xyz")});
    QCOMPARE(r.err, QByteArray("tessgrid: unknown image file extension '.xyz'\n"));
    QCOMPARE(r.code, 1);
}

void TestTessgrid::bad_usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("problem");  // {src} and {dst} are the paths the test passes, {dir} its folder

    QTest::newRow("nothing") << QStringList{} << "SRC and DST are needed";
    QTest::newRow("source only") << QStringList{"{src}"} << "SRC and DST are needed";
    QTest::newRow("three paths") << QStringList{"{src}", "{dst}", "more.png"} << "too many arguments";
    QTest::newRow("cols 0") << QStringList{"--cols", "0", "{src}", "{dst}"}
                            << "--cols takes a whole number from 1 to 9999, not '0'";
    QTest::newRow("cols 10000") << QStringList{"-c", "10000", "{src}", "{dst}"}
                                << "--cols takes a whole number from 1 to 9999, not '10000'";
    QTest::newRow("cols word") << QStringList{"--cols=three", "{src}", "{dst}"}
                               << "--cols takes a whole number from 1 to 9999, not 'three'";
    QTest::newRow("rows 0") << QStringList{"-r0", "{src}", "{dst}"}
                            << "--rows takes a whole number from 1 to 9999, not '0'";
    QTest::newRow("rows 10000") << QStringList{"--rows", "10000", "{src}", "{dst}"}
                                << "--rows takes a whole number from 1 to 9999, not '10000'";
    QTest::newRow("gap -1") << QStringList{"--gap", "-1", "{src}", "{dst}"}
                            << "--gap takes a whole number from 0 to 9999, not '-1'";
    QTest::newRow("gap 10000") << QStringList{"-g", "10000", "{src}", "{dst}"}
                               << "--gap takes a whole number from 0 to 9999, not '10000'";
    QTest::newRow("gap empty") << QStringList{"--gap=", "{src}", "{dst}"}
                               << "--gap takes a whole number from 0 to 9999, not ''";
    // A crop is four whole numbers; whether it fits is the library's to say.
    for (const char* crop : {"1,2,3", "1,2,3,4,5", "a,b,c,d", "1,2,-3,4", "1.5,2,3,4", "1,,3,4", ""})
        QTest::addRow("crop '%s'", crop)
            << QStringList{"--crop", crop, "{src}", "{dst}"}
            << QString("--crop takes X,Y,W,H, whole numbers of pixels of the picture upright: its left and top edges, "
                       "its width and height, as in 120,80,600,800, not '%1'")
                   .arg(crop);
    for (const char* turn : {"180", "-90", "0", "right"})
        QTest::addRow("turn %s", turn) << QStringList{"--turn", turn, "{src}", "{dst}"}
                                       << QString("--turn takes 90 (a quarter clockwise) or 270 (a quarter "
                                                  "counter-clockwise), not '%1'")
                                              .arg(turn);
    // A bad colour is bad usage, in the composer's own words.
    QTest::newRow("colour name") << QStringList{"--bg", "red", "{src}", "{dst}"}
                                 << "background colour 'red' is not of the form #rrggbb";
    QTest::newRow("colour short") << QStringList{"-b", "#fff", "{src}", "{dst}"}
                                  << "background colour '#fff' is not of the form #rrggbb";
    QTest::newRow("colour not hex") << QStringList{"--bg=#gg0000", "{src}", "{dst}"}
                                    << "background colour '#gg0000' is not of the form #rrggbb";
    QTest::newRow("colour long") << QStringList{"-b#ff00000", "{src}", "{dst}"}
                                 << "background colour '#ff00000' is not of the form #rrggbb";
    QTest::newRow("colour empty") << QStringList{"--bg=", "{src}", "{dst}"}
                                  << "background colour '' is not of the form #rrggbb";
    QTest::newRow("colour, dry run") << QStringList{"-n", "--bg", "#12345g", "{src}", "{dst}"}
                                     << "background colour '#12345g' is not of the form #rrggbb";
    QTest::newRow("unknown option") << QStringList{"--colour", "#ffffff", "{src}", "{dst}"}
                                    << "unknown option '--colour'";
    QTest::newRow("value missing") << QStringList{"{src}", "{dst}", "--cols"} << "option '--cols' needs a value";
    // Sheets: their options need --sheet, and their lengths a unit.
    QTest::newRow("tile without a sheet") << QStringList{"--tile", "35x45mm", "{src}", "{dst}"}
                                          << "--tile needs --sheet";
    QTest::newRow("marks without a sheet") << QStringList{"{src}", "{dst}", "--marks"}
                                           << "--marks needs --sheet or --labels";
    QTest::newRow("marks of no style") << QStringList{"--sheet", "A4", "--marks=dots", "{src}", "{dst}"}
                                       << "--marks takes corners, lines or gaps, not 'dots'";
    // Only one of its words is taken for a style: "dots" is a path.
    QTest::newRow("marks, then a word") << QStringList{"--sheet", "A4", "--marks", "dots", "{src}", "{dst}"}
                                        << "too many arguments";
    QTest::newRow("bleed without a sheet") << QStringList{"{src}", "{dst}", "--bleed", "1mm"}
                                           << "--bleed needs --sheet or --labels";
    QTest::newRow("bleed without a unit") << QStringList{"--sheet", "A4", "--bleed", "3", "{src}", "{dst}"}
                                          << "--bleed: '3' is not a length: write a number and a unit, mm, cm, in or "
                                             "pt, as in 5mm";
    QTest::newRow("turned copies off without a sheet") << QStringList{"--no-turn-to-fill", "{src}", "{dst}"}
                                                       << "--no-turn-to-fill needs --sheet";
    QTest::newRow("used without a sheet") << QStringList{"--used", "1", "{src}", "{dst}"}
                                          << "--used needs --sheet or --labels";
    QTest::newRow("calibration page without DST") << QStringList{"--calibration-page", "A4"}
                                                  << "--calibration-page takes a PAPER and one DST, a .pdf";
    QTest::newRow("calibration page with SRC") << QStringList{"--calibration-page", "A4", "{src}", "{dst}"}
                                               << "--calibration-page takes a PAPER and one DST, a .pdf";
    QTest::newRow("calibration page without PAPER") << QStringList{"--calibration-page"}
                                                    << "option '--calibration-page' needs a value";
    QTest::newRow("offset without a sheet") << QStringList{"--offset", "2mm,1mm", "{src}", "{dst}"}
                                            << "--offset needs --sheet or --labels";
    QTest::newRow("offset of one length") << QStringList{"--sheet", "A4", "--offset", "2mm", "{src}", "{dst}"}
                                          << "--offset takes two lengths with a unit, across then down, as in "
                                             "2mm,-1mm, not '2mm'";
    QTest::newRow("offset without a unit") << QStringList{"--sheet", "A4", "--offset", "2mm,-1", "{src}", "{dst}"}
                                           << "--offset: '-1' is not a length: write a number and a unit, mm, cm, "
                                              "in or pt, as in 5mm";
    for (const char* scale : {"99.5", "0.995", "99.5%,", "%", "99.5%%"})
        QTest::addRow("scale '%s'", scale)
            << QStringList{"--sheet", "A4", "--scale", scale, "{src}", "{dst}"}
            << QStringLiteral("--scale takes percentages, across then down or one for both, as in 99.5%,100%, "
                              "not '%1'")
                   .arg(scale);
    // Label sheets: their labels lie where their template puts them.
    QTest::newRow("labels and a paper") << QStringList{"--labels", "Tessfix R2", "--sheet", "A4", "{src}", "{dst}"}
                                        << "--sheet and --labels both name the paper: give one";
    for (const QStringList& o : {QStringList{"--tile", "35x45mm"}, QStringList{"--margin", "5mm"},
                                 QStringList{"--gap", "2mm"}, QStringList{"--cols", "2"},
                                 QStringList{"--orientation", "portrait"}, QStringList{"--turn-to-fill"},
                                 QStringList{"--no-turn-to-fill"}})
        QTest::addRow("labels with %s", qPrintable(o[0]))
            << QStringList{"--labels", "Tessfix R2"} + o + QStringList{"{src}", "{dst}"}
            << o[0] + " does not apply to --labels: a label sheet's labels are where its template puts them";
    QTest::newRow("labels not in the catalogue")
        << QStringList{"--labels", "Tessfix Z9", "{src}", "{dst}"}
        << "--labels: 'Tessfix Z9' is not a label sheet of the catalogue (" TESSIO_TEST_DATA
           "/labels/catalogue): name its maker and part, as in Avery L7160";
    for (const char* used : {"0", "3-1", "1,,2", "a", "1-", "10001"})
        QTest::addRow("used '%s'", used) << QStringList{"--labels", "Tessfix R2", "--used", used, "{src}", "{dst}"}
                                         << QStringLiteral("--used takes positions from 1 and ranges of them, as in "
                                                           "1-5,9, not '%1'")
                                                .arg(used);
    QTest::newRow("list with paths") << QStringList{"--list-labels", "avery", "{src}"}
                                     << "--list-labels takes one WORD, and no SRC or DST";
    // A document's photo: its own size, filled, on a sheet of paper.
    QTest::newRow("document not known") << QStringList{"--sheet", "A4", "--document", "eu-pasport", "{src}", "{dst}"}
                                        << "--document: 'eu-pasport' is not a known document: try eu-passport";
    QTest::newRow("document nothing near")
        << QStringList{"--sheet", "A4", "--document=zzz", "{src}", "{dst}"}
        << "--document: 'zzz' is not a known document: try " + QString::fromStdString([] {
               std::string all;
               for (const tesslib::Document& d : tesslib::documents()) all += (all.empty() ? "" : ", ") + d.name;
               return all;
           }());
    QTest::newRow("document without a sheet") << QStringList{"--document", "us-passport", "{src}", "{dst}"}
                                              << "--document needs --sheet";
    QTest::newRow("document on labels") << QStringList{"--labels", "Tessfix R2", "--document", "us-passport", "{src}",
                                                       "{dst}"}
                                        << "--document does not apply to --labels: a label sheet's labels are where "
                                           "its template puts them";
    QTest::newRow("document and tile") << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--document", "us-passport",
                                                      "{src}", "{dst}"}
                                       << "--document and --tile both size the copies: give one";
    QTest::newRow("document and rows") << QStringList{"--sheet", "A4", "--rows", "2", "--document", "us-passport",
                                                      "{src}", "{dst}"}
                                       << "--rows and --document both size the copies: give --document";
    QTest::newRow("document fitted") << QStringList{"--sheet", "A4", "--document", "us-passport", "--fit", "{src}",
                                                    "{dst}"}
                                     << "--fit does not apply to --document: a document's photo is filled";
    QTest::newRow("list documents with paths") << QStringList{"--list-documents", "{src}", "{dst}"}
                                               << "--list-documents takes no SRC or DST";
    // The face placed by a document's rule.
    QTest::newRow("place without a document") << QStringList{"--sheet", "A4", "--place", "auto", "{src}", "{dst}"}
                                              << "--place needs --document: the document's rule says where the face "
                                                 "goes";
    QTest::newRow("place without a sheet") << QStringList{"--place", "auto", "{src}", "{dst}"}
                                           << "--place needs --sheet or --labels";
    QTest::newRow("place other than auto")
        << QStringList{"--sheet", "A4", "--document", "eu-passport", "--place", "centre", "{src}", "{dst}"}
        << "--place takes auto, not 'centre'";
    QTest::newRow("place as stored")
        << QStringList{"--sheet", "A4", "--document", "eu-passport", "--place=auto", "--ignore-orientation", "{src}",
                       "{dst}"}
        << "--place auto finds the face in the picture upright: not with --ignore-orientation";
    QTest::newRow("place and a crop")
        << QStringList{"--sheet", "A4", "--document", "eu-passport", "--place", "auto", "--crop", "0,0,10,10", "{src}",
                       "{dst}"}
        << "--crop and --place auto both crop the picture: give one";
    QTest::newRow("place and a turn")
        << QStringList{"--sheet", "A4", "--document", "eu-passport", "--place", "auto", "--turn", "90", "{src}", "{dst}"}
        << "--place auto finds the face in the picture upright: not with --turn";
    QTest::newRow("unknown paper")
        << QStringList{"--sheet", "B5", "{src}", "{dst}"}
        << "--sheet: 'B5' is not a paper: name one (A3, A4, A5, A6, Letter, Legal, 4x6in, 10x15cm, 5x7in, 13x18cm, "
           "3.5x5in, 8x10in) or give its size, as in 210x297mm";
    QTest::newRow("sheet gap in pixels") << QStringList{"--gap", "2", "--sheet", "A4", "{src}", "{dst}"}
                                         << "--gap: '2' is not a length: write a number and a unit, mm, cm, in or "
                                            "pt, as in 5mm";
    QTest::newRow("tile without a unit") << QStringList{"--sheet=A4", "--tile=35x45", "{src}", "{dst}"}
                                         << "--tile: '35x45' is not a size: write width x height and a unit, mm, "
                                            "cm, in or pt, as in 35x45mm";
    QTest::newRow("orientation") << QStringList{"--sheet", "A4", "--orientation", "sideways", "{src}", "{dst}"}
                                 << "--orientation takes auto, portrait or landscape, not 'sideways'";
    QTest::newRow("dpi 0") << QStringList{"--sheet", "A4", "--dpi", "0", "{src}", "{dst}"}
                           << "--dpi takes a whole number from 1 to 4800, not '0'";
    QTest::newRow("quality 0") << QStringList{"--quality", "0", "{src}", "{dst}"}
                               << "--quality takes a whole number from 1 to 100, not '0'";
    QTest::newRow("quality 101") << QStringList{"--quality=101", "{src}", "{dst}"}
                                 << "--quality takes a whole number from 1 to 100, not '101'";
    QTest::newRow("subsampling 411") << QStringList{"--subsampling", "411", "{src}", "{dst}"}
                                     << "--subsampling takes 444, 422 or 420, not '411'";
    QTest::newRow("subsampling with colon") << QStringList{"--subsampling=4:4:4", "{src}", "{dst}"}
                                            << "--subsampling takes 444, 422 or 420, not '4:4:4'";
    QTest::newRow("compression zip") << QStringList{"--compression", "zip", "{src}", "{dst}"}
                                     << "--compression takes deflate, lzw or none, not 'zip'";
    QTest::newRow("compression without a value") << QStringList{"{src}", "{dst}", "--compression"}
                                                 << "option '--compression' needs a value";
    // An option the destination's format does not take would be ignored:
    // refused, with the formats that take it.
    QTest::newRow("lossless to a JPEG") << QStringList{"--lossless", "{src}", "{dir}/grid.jpg"}
                                        << "--lossless is for WEBP only, and '{dir}/grid.jpg' is written as JPEG";
    QTest::newRow("subsampling to a WebP") << QStringList{"--subsampling", "444", "{src}", "{dir}/grid.webp"}
                                           << "--subsampling is for JPEG only, and '{dir}/grid.webp' is written as "
                                              "WEBP";
    QTest::newRow("quality to a PNG") << QStringList{"{src}", "{dst}", "--quality=90"}
                                      << "--quality is for JPEG and WEBP only, and '{dst}' is written as PNG";
    QTest::newRow("quality to Qt's BMP") << QStringList{"--quality", "90", "{src}", "{dir}/grid.BMP"}
                                         << "--quality is for JPEG and WEBP only, and '{dir}/grid.BMP' is written "
                                            "as BMP";
    QTest::newRow("compression to a PNG") << QStringList{"--compression", "lzw", "{src}", "{dst}"}
                                          << "--compression is for TIFF only, and '{dst}' is written as PNG";
    QTest::newRow("no-optimize to a PNG") << QStringList{"--no-optimize", "{src}", "{dir}/grid.png"}
                                          << "--no-optimize is for JPEG only, and '{dir}/grid.png' is written as PNG";
    QTest::newRow("lossless, dry run") << QStringList{"-n", "--lossless", "{src}", "{dir}/grid.tif"}
                                       << "--lossless is for WEBP only, and '{dir}/grid.tif' is written as TIFF";
    QTest::newRow("quality to a PDF sheet")
        << QStringList{"--sheet", "A4", "--quality", "90", "{src}", "{dir}/sheet.pdf"}
        << "--quality is for JPEG and WEBP only, and '{dir}/sheet.pdf' is written as PDF";
    QTest::newRow("compression to a PDF sheet")
        << QStringList{"--sheet", "A4", "--compression", "none", "{src}", "{dir}/sheet.pdf"}
        << "--compression is for TIFF only, and '{dir}/sheet.pdf' is written as PDF";
    QTest::newRow("subsampling to a PNG sheet")
        << QStringList{"--sheet", "A4", "--subsampling", "444", "{src}", "{dst}"}
        << "--subsampling is for JPEG only, and '{dst}' is written as PNG";
    // Two ways of saying one thing in a sheet: one of them would be lost.
    QTest::newRow("cols with tile") << QStringList{"--sheet", "A4", "--cols", "2", "--tile", "35x45mm", "{src}",
                                                   "{dir}/sheet.pdf"}
                                    << "--cols and --tile both size the copies: give --tile, or --cols and --rows";
    QTest::newRow("rows with natural tile")
        << QStringList{"--sheet", "A4", "--tile", "natural", "-r", "3", "{src}", "{dir}/sheet.pdf"}
        << "--rows and --tile both size the copies: give --tile, or --cols and --rows";
    QTest::newRow("fit with fill") << QStringList{"--sheet", "A4", "--fill", "--fit", "{src}", "{dir}/sheet.pdf"}
                                   << "--fit and --fill are each other's opposite: give one";
}

// Bad usage: the problem and the usage on standard error, exit 2, and no
// file written.
void TestTessgrid::bad_usage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, problem);
    for (QString& a : args) a.replace("{src}", rgb_).replace("{dst}", path("grid.png")).replace("{dir}", dir_->path());
    problem.replace("{dst}", path("grid.png")).replace("{dir}", dir_->path());
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Run r = run(args);
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, QByteArray());
    const QList<QByteArray> lines = r.err.split('\n');
    QCOMPARE(lines.value(0), "tessgrid: " + problem.toUtf8());
    QCOMPARE(lines.value(1) + '\n', kUsageLine);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestTessgrid::composer_failures_data()
{
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QString>("message");

    QTest::newRow("transparency to JPEG") << "logo.png" << "grid.jpg"
                                          << "JPEG cannot store transparency: save as PNG";
    QTest::newRow("no extension") << "photo.png" << "grid" << "'{dst}' has no file extension: use .png or .jpg";
    QTest::newRow("missing source") << "nothing.png" << "grid.png"
                                    << "cannot open '{src}': No such file or directory";
    QTest::newRow("folder missing") << "photo.png" << "no/such/grid.png"
                                    << "cannot write '{dst}': No such file or directory";
}

void TestTessgrid::refuses_its_own_source_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("src");   // in the test's folder, where tessgrid runs
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QString>("link");  // "symbolic" or "hard": dst made a link to photo.png first
    const QStringList sheet{"--sheet", "A6", "--tile", "20x20mm"};
    for (const auto& [kind, options] : {std::pair{"grid", QStringList{}}, std::pair{"sheet", sheet}}) {
        QTest::addRow("%s, the same path", kind) << options << "photo.png" << "photo.png" << "";
        QTest::addRow("%s, ./ path", kind) << options << "photo.png" << "./photo.png" << "";
        QTest::addRow("%s, a symbolic link", kind) << options << "photo.png" << "link.png" << "symbolic";
        QTest::addRow("%s, a hard link", kind) << options << "photo.png" << "other.png" << "hard";
        QTest::addRow("%s, from the link", kind) << options << "link.png" << "photo.png" << "symbolic";
    }
}

// The destination is the source: refused by a run and its dry run alike,
// before anything is read, and the picture is as it was.
void TestTessgrid::refuses_its_own_source()
{
    QFETCH(QStringList, options);
    QFETCH(QString, src);
    QFETCH(QString, dst);
    QFETCH(QString, link);
    const QString link_name = src == "link.png" ? src : dst;
    if (link == "symbolic") QVERIFY(QFile::link("photo.png", path(link_name)));
    if (link == "hard") QCOMPARE(::link(qPrintable(rgb_), qPrintable(path(link_name))), 0);
    const QByteArray picture = tessio::test::read_all(rgb_);
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QByteArray expected = "tessgrid: '" + dst.toUtf8() + "' is the source picture"
                                + (src == dst ? QByteArray() : " '" + src.toUtf8() + "'")
                                + " itself: write to another file, so that the picture is kept\n";
    for (const QStringList& dry : {QStringList{"--dry-run"}, QStringList{}}) {
        const Run r = run(dry + options + QStringList{src, dst}, dir_->path());
        QCOMPARE(r.err, expected);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.code, 1);
        QCOMPARE(tessio::test::read_all(rgb_), picture);
        QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
}

void TestTessgrid::cropped_grid_written_data()
{
    QTest::addColumn<QString>("crop");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("turn");  // empty: none
    QTest::newRow("cropped") << "10,20,120,50" << QRect(10, 20, 120, 50) << "";
    QTest::newRow("cropped, turned clockwise") << "290,0,10,200" << QRect(290, 0, 10, 200) << "90";
    QTest::newRow("turned counter-clockwise") << "" << QRect(0, 0, 300, 200) << "270";
}

// Each tile the crop, turned, pixel for pixel: Qt's copy and rotation of
// the source.
void TestTessgrid::cropped_grid_written()
{
    QFETCH(QString, crop);
    QFETCH(QRect, rect);
    QFETCH(QString, turn);
    QStringList args{"-c", "2", "-r", "2", "-g", "3", "--bg", "#ff00ff"};
    if (!crop.isEmpty()) args << "--crop" << crop;
    if (!turn.isEmpty()) args << "--turn=" + turn;
    const QString dst = path("cropped.png");
    const Run r = run(args + QStringList{rgb_, dst});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    const QImage tile = QImage(rgb_).copy(rect).transformed(QTransform().rotate(turn.toInt())).convertToFormat(
        QImage::Format_RGB32);
    QImage want(2 * tile.width() + 9, 2 * tile.height() + 9, QImage::Format_RGB32);
    want.fill(qRgb(255, 0, 255));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            for (int y = 0; y < tile.height(); ++y)
                for (int x = 0; x < tile.width(); ++x)
                    want.setPixel(3 + c * (tile.width() + 3) + x, 3 + r * (tile.height() + 3) + y, tile.pixel(x, y));
    QCOMPARE(QImage(dst).convertToFormat(QImage::Format_RGB32), want);
}

void TestTessgrid::dry_run_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("defaults") << QStringList{"--dry-run"} << "grid.png" << QByteArray("920 x 415 PNG\n");
    QTest::newRow("short") << QStringList{"-n", "-c", "2"} << "grid.jpg" << QByteArray("615 x 415 JPEG\n");
    QTest::newRow("jpeg, no gap") << QStringList{"-n", "-g", "0", "-r", "7"} << "grid.JPEG"
                                  << QByteArray("900 x 1400 JPEG\n");
    QTest::newRow("Qt's writer") << QStringList{"--dry-run", "--bg", "#000000"} << "grid.bmp"
                                 << QByteArray("920 x 415 BMP\n");
    QTest::newRow("large") << QStringList{"-n", "-c", "50", "-r", "27", "-g", "99"} << "grid.png"
                           << QByteArray("20049 x 8172 PNG\n");
    // Tiles of 120 x 50, or 50 x 120 turned: 3 x 120 + 4 x 5, 2 x 50 + 3 x 5.
    QTest::newRow("cropped") << QStringList{"-n", "--crop", "10,20,120,50"} << "grid.png"
                             << QByteArray("380 x 115 PNG, crop 10,20,120,50\n");
    QTest::newRow("cropped and turned") << QStringList{"-n", "--crop=10,20,120,50", "--turn=270"} << "grid.png"
                                        << QByteArray("170 x 255 PNG, crop 10,20,120,50, turn 270\n");
    QTest::newRow("turned whole") << QStringList{"-n", "--turn", "90"} << "grid.jpg"
                                  << QByteArray("620 x 615 JPEG, turn 90\n");
}

// The size and format on standard output, nothing written.
void TestTessgrid::dry_run()
{
    QFETCH(QStringList, options);
    QFETCH(QString, dst);
    QFETCH(QByteArray, out);
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Run r = run(options + QStringList{rgb_, path(dst)});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, out);
    QCOMPARE(r.code, 0);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestTessgrid::dry_run_refuses_as_a_run_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("dst");

    QTest::newRow("transparency to JPEG") << QStringList{} << "logo.png" << "grid.jpg";
    QTest::newRow("JPEG over 65500 wide") << QStringList{"-c", "219", "-g", "0"} << "photo.png" << "grid.jpg";
    QTest::newRow("over 2^32 pixels") << QStringList{"-c", "9999", "-r", "9999"} << "logo.png" << "grid.png";
    QTest::newRow("Qt canvas too large") << QStringList{"-c", "100", "-r", "100"} << "photo.png" << "grid.bmp";
    QTest::newRow("WebP over 16383 wide") << QStringList{"-c", "200", "-r", "1"} << "photo.png" << "grid.webp";
    QTest::newRow("unknown extension") << QStringList{} << "photo.png" << "grid.xyz";
    QTest::newRow("missing source") << QStringList{} << "nothing.png" << "grid.png";
    QTest::newRow("not an image") << QStringList{} << "text.png" << "grid.png";
    QTest::newRow("crop past the picture") << QStringList{"--crop", "200,0,150,100"} << "photo.png" << "grid.png";
    QTest::newRow("crop of no pixel") << QStringList{"--crop", "0,0,0,10", "--turn", "90"} << "photo.png"
                                      << "grid.png";
}

// A refusal: the very message a run gives, exit 1, nothing written.
void TestTessgrid::dry_run_refuses_as_a_run()
{
    QFETCH(QStringList, options);
    QFETCH(QString, src);
    QFETCH(QString, dst);
    QFile text(path("text.png"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Run dry = run(QStringList{"--dry-run"} + options + QStringList{path(src), path(dst)});
    QCOMPARE(dry.code, 1);
    QCOMPARE(dry.out, QByteArray());
    QVERIFY(dry.err.startsWith("tessgrid: "));
    const Run real = run(options + QStringList{path(src), path(dst)});
    QCOMPARE(real.code, 1);
    QCOMPARE(dry.err, real.err);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestTessgrid::dry_run_reads_the_header_alone_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("data_from");  // the pixel data start after this marker
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("png") << "png" << QByteArray("IDAT") << QByteArray("920 x 415 PNG\n");
    QTest::newRow("jpeg") << "jpg" << QByteArray("\xff\xda") << QByteArray("920 x 415 PNG\n");
}

// The pixel data are garbage after a sound header: a run fails on them, a
// dry run never reads them.
void TestTessgrid::dry_run_reads_the_header_alone()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, data_from);
    QFETCH(QByteArray, out);
    const QString sound = path("sound." + format);
    QVERIFY(QImage(rgb_).save(sound));
    QFile file(sound);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const qsizetype at = bytes.indexOf(data_from);
    QVERIFY(at > 0);
    for (qsizetype i = at + data_from.size() + 12; i < bytes.size(); ++i) bytes[i] = char(0xff - (i & 0x7f));
    const QString broken = path("broken." + format);
    QFile out_file(broken);
    QVERIFY(out_file.open(QIODevice::WriteOnly));
    out_file.write(bytes);
    out_file.close();

    const Run dry = run({"-n", broken, path("grid.png")});
    QCOMPARE(dry.err, QByteArray());
    QCOMPARE(dry.out, out);
    QCOMPARE(dry.code, 0);
    const Run real = run({broken, path("grid.png")});
    QCOMPARE(real.code, 1);
    QVERIFY2(real.err.contains("broken." + format.toUtf8()), real.err.constData());
    QVERIFY(!QFile::exists(path("grid.png")));
}

// Standard error is a pipe here: a job held midway past the bar's half
// second, at the FIFO tessgrid waits at when TESSGRID_TEST_HOLD names it,
// prints nothing on it.
void TestTessgrid::quiet_off_a_terminal()
{
    const QString fifo = path("hold.fifo");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TESSGRID_TEST_HOLD", fifo);
    p.setProcessEnvironment(env);
    p.start(TESSGRID, {"-c", "40", "-r", "40", "-g", "2", rgb_, path("grid.jpg")});
    // Held once tessgrid has opened its end: until then a non-blocking open
    // for writing fails.
    int held = -1;
    const auto is_held = [&] {
        if (held < 0)
            held = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return held >= 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(is_held() || p.state() == QProcess::NotRunning, 120000);
    QVERIFY2(held >= 0, "the job ended before it was held");
    // Past the half second after which a terminal would show the bar.
    QTest::qWait(600);
    ::close(held);
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.readAllStandardError(), QByteArray());
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QCOMPARE(p.exitCode(), 0);
}

void TestTessgrid::composer_failures()
{
    QFETCH(QString, src);
    QFETCH(QString, dst);
    QFETCH(QString, message);
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Run r = run({path(src), path(dst)});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QByteArray());
    const QString expected = QString(message).replace("{src}", path(src)).replace("{dst}", path(dst));
    QCOMPARE(QString::fromUtf8(r.err), "tessgrid: " + expected + "\n");
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestTessgrid::help_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("long") << "--help";
    QTest::newRow("short") << "-h";
}

void TestTessgrid::help()
{
    QFETCH(QString, option);
    const Run r = run({option});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
    QVERIFY(r.out.startsWith(kUsageLine));
    for (const char* word : {"--cols", "--rows", "--gap", "--bg", "--version", "-c,", "-r,", "-g,", "-b,", "-q,",
                             "--quiet", "-n,", "--dry-run", "--quality", "--subsampling", "--no-optimize", "--lossless", "--compression", "130", "143"})
        QVERIFY2(r.out.contains(word), word);
}

// Every extension the library writes, and nothing it does not: its own
// formats, and what Qt's writers on this machine know (HEIF and AVIF
// never, whatever the plug-ins offer).
void TestTessgrid::help_lists_every_output()
{
    const Run r = run({"--help"});
    QCOMPARE(r.code, 0);
    const qsizetype from = r.out.indexOf("The format follows DST's extension");
    const qsizetype to = r.out.indexOf("A photo is tiled upright");
    QVERIFY(from > 0 && to > from);
    QStringList listed;
    const QRegularExpression extension(QStringLiteral("(?:^| )(\\.[a-z0-9]+)"),
                                       QRegularExpression::MultilineOption);
    for (auto m = extension.globalMatch(QString::fromUtf8(r.out.mid(from, to - from))); m.hasNext();)
        listed << m.next().captured(1);
    QStringList expected{".png", ".jpg", ".jpeg"};
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        const QString ext = "." + QString::fromLatin1(format).toLower();
        if (!expected.contains(ext) && ext != ".heic" && ext != ".heif" && ext != ".avif") expected << ext;
    }
    QVERIFY2(expected.contains(".bmp"), "Qt's BMP writer is missing");
    listed.sort();
    expected.sort();
    QCOMPARE(listed, expected);
}

// The help names the formats that carry the profile, those that carry the
// resolution, and those of Qt's that keep transparency, as the library's
// table says: no more, no fewer.
void TestTessgrid::help_tells_what_each_format_keeps()
{
    const Run r = run({"--help"});
    QCOMPARE(r.code, 0);
    const QString help = QString::fromUtf8(r.out).simplified();
    // "PNG, JPEG and TIFF" between two phrases, as a list.
    const auto names_between = [&](const QString& before, const QString& after) {
        const qsizetype from = help.indexOf(before);
        const qsizetype to = help.indexOf(after, from + before.size());
        if (from < 0 || to < 0) return QStringList{"(" + before + " ... " + after + " not found)"};
        QString list = help.mid(from + before.size(), to - from - before.size());
        list.replace(" and ", ", ");
        QStringList names = list.split(", ");
        names.sort();
        return names;
    };
    QStringList profile, resolution, transparent;
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats()) {
        const QString name = QString::fromStdString(format.name);
        if (format.profile) profile << name;
        if (format.resolution) resolution << name;
        if (format.qt_plugin && format.alpha) transparent << name;
    }
    profile.sort();
    resolution.sort();
    transparent.sort();
    QVERIFY(profile.contains("PNG") && resolution.contains("PNG"));
    QCOMPARE(names_between("colour profile, where it fits the pixels, in ", ", and its resolution in "), profile);
    QCOMPARE(names_between(", and its resolution in ", "; a --bg colour"), resolution);
    // After the last of Qt's extensions.
    const QRegularExpressionMatch m = QRegularExpression(
        R"(\.[a-z0-9]+ ((?:[A-Z0-9]+, )*(?:[A-Z0-9]+ and )?[A-Z0-9]+) with transparency; the others refuse)")
        .match(help);
    QCOMPARE(m.hasMatch(), !transparent.isEmpty());
    if (m.hasMatch()) {
        QString list = m.captured(1);
        QStringList names = list.replace(" and ", ", ").split(", ");
        names.sort();
        QCOMPARE(names, transparent);
    }
}

// The manual's FORMATS names each format the library writes itself, by
// the extensions that choose it, and no other.
void TestTessgrid::manual_lists_the_library_s_own_outputs()
{
    QFile page(TESSIO_SOURCE_DIR "/packaging/man/tessgrid.1");
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    const qsizetype from = text.indexOf("\n.SH FORMATS\n");
    QVERIFY(from > 0);
    const qsizetype to = text.indexOf("\n.SH ", from + 1);
    // Each format is a .TP whose tag is its extensions.
    QStringList tags;
    const QStringList lines = text.mid(from, to - from).split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == ".TP") tags << lines[i + 1];
    QStringList described;
    for (const QString& tag : tags)
        for (auto m = QRegularExpression("(\\.[a-z0-9]+)").globalMatch(tag); m.hasNext();)
            described << m.next().captured(1);

    QStringList own;
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats())
        if (!format.qt_plugin)
            for (const std::string& ext : format.extensions) own << QString::fromStdString(ext);
    QVERIFY(own.contains(".png") && own.contains(".jpg"));
    own.sort();
    described.sort();
    QCOMPARE(described, own);
}

// Each format's option as the library declares it: its range and default,
// and the formats that take it, in its help line and in the formats' list.
void TestTessgrid::help_states_the_library_s_options()
{
    const Run r = run({"--help"});
    QCOMPARE(r.code, 0);
    const QStringList lines = QString::fromUtf8(r.out).split('\n');
    const std::vector<tesslib::OutputOption> options = tesslib::output_options();
    for (const Flag& f : kFlags) {
        const tesslib::OutputOption* option = option_named(options, f.member);
        QVERIFY2(option && !option->formats.empty(), f.member);
        // The option's line and the ones indented under it.
        QString entry;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines[i].startsWith(QString("      ") + f.flag)) continue;
            entry = lines[i];
            for (qsizetype j = i + 1; j < lines.size() && lines[j].startsWith(QString(18, ' ')); ++j)
                entry += ' ' + lines[j].trimmed();
        }
        QVERIFY2(!entry.isEmpty(), f.flag);
        QVERIFY2(entry.endsWith("; " + listed(option->formats) + " only"), qPrintable(entry));
        if (!f.values.isEmpty())
            QVERIFY2(entry.contains("(default " + f.values.value(option->default_value) + ")"), qPrintable(entry));
        else if (option->high > 1)
            QVERIFY2(entry.contains(QString("%1..%2 (default %3)")
                                        .arg(option->low)
                                        .arg(option->high)
                                        .arg(option->default_value)),
                     qPrintable(entry));
        // The formats' list names it for the formats that take it, and only those.
        for (const tesslib::OutputFormatInfo& format : tesslib::output_formats()) {
            if (format.qt_plugin) continue;
            const QString prefix = "  " + QString::fromStdString(format.extensions.front()) + " ";
            const auto line = std::find_if(lines.begin(), lines.end(),
                                           [&](const QString& l) { return l.startsWith(prefix); });
            QVERIFY2(line != lines.end(), qPrintable(prefix));
            const bool takes = std::find(option->formats.begin(), option->formats.end(), format.name)
                               != option->formats.end();
            QVERIFY2(line->contains(QString(", ") + f.flag) == takes, qPrintable(*line));
        }
    }
}

// The manual says the same: each option's formats, range and default, and
// under FORMATS each format names the options it takes and no other.
void TestTessgrid::manual_states_the_library_s_options()
{
    const auto options_entries = manual_entries("OPTIONS");
    const auto formats_entries = manual_entries("FORMATS");
    QVERIFY(!options_entries.isEmpty() && !formats_entries.isEmpty());
    const std::vector<tesslib::OutputOption> options = tesslib::output_options();
    for (const Flag& f : kFlags) {
        const tesslib::OutputOption* option = option_named(options, f.member);
        QVERIFY2(option, f.member);
        const auto entry = std::find_if(options_entries.begin(), options_entries.end(), [&](const auto& e) {
            return e.first.contains(QRegularExpression(QString(f.flag) + "\\b"));
        });
        QVERIFY2(entry != options_entries.end(), f.flag);
        const QString& body = entry->second;
        for (const std::string& format : option->formats)
            QVERIFY2(body.contains(QString::fromStdString(format), Qt::CaseInsensitive), qPrintable(body));
        if (!f.values.isEmpty())
            QVERIFY2(body.contains(f.values.value(option->default_value) + ", the default"), qPrintable(body));
        else if (option->high > 1)
            QVERIFY2(body.contains(QString("%1 (smallest file) to %2").arg(option->low).arg(option->high))
                         && body.contains(QString("default %1").arg(option->default_value)),
                     qPrintable(body));
        for (const tesslib::OutputFormatInfo& format : tesslib::output_formats()) {
            if (format.qt_plugin) continue;
            const QString ext = QString::fromStdString(format.extensions.front());
            const auto described = std::find_if(formats_entries.begin(), formats_entries.end(),
                                                [&](const auto& e) { return e.first.contains(ext); });
            QVERIFY2(described != formats_entries.end(), qPrintable(ext));
            const bool takes = std::find(option->formats.begin(), option->formats.end(), format.name)
                               != option->formats.end();
            QVERIFY2(described->second.contains(f.flag) == takes, qPrintable(ext + ": " + described->second));
        }
    }
}

void TestTessgrid::options_the_output_takes_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("dst");
    QTest::newRow("quality to a JPEG") << QStringList{"--quality", "90", "--subsampling", "444"} << "grid.jpg";
    QTest::newRow("no-optimize to a JPEG") << QStringList{"--no-optimize"} << "grid.jpg";
    QTest::newRow("quality and lossless to a WebP") << QStringList{"--quality", "90", "--lossless"} << "grid.webp";
    QTest::newRow("compression to a TIFF") << QStringList{"--compression", "lzw"} << "grid.TIF";
    QTest::newRow("quality to a JPEG sheet")
        << QStringList{"--sheet", "A6", "--tile", "20x20mm", "--dpi", "200", "--quality", "60", "--subsampling",
                       "422"}
        << "sheet.jpg";
    QTest::newRow("cols and rows on a sheet") << QStringList{"--sheet", "A6", "--cols", "4", "--rows", "5", "--fill"}
                                              << "sheet.pdf";
}

// What the format takes is taken: written, exit 0.
void TestTessgrid::options_the_output_takes()
{
    QFETCH(QStringList, options);
    QFETCH(QString, dst);
    const Run r = run(options + QStringList{rgb_, path(dst)});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QVERIFY(QFileInfo(path(dst)).size() > 0);
}

void TestTessgrid::version()
{
    const Run r = run({"--version"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.out, QByteArray("tessgrid 0.2.0\n"));
}

// The plan of the 300 x 200 picture, worked out by hand; its warnings on
// standard error.
void TestTessgrid::sheet_dry_run_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QString>("dst");
    const QByteArray soft = " ppi the copies will print soft: 150 ppi or more prints sharp\n";
    // 35/300 mm a pixel: 218 ppi. 202/37 = 5.46, 289/47 = 6.15 | 289/37 = 7.81, 202/47 = 4.30
    QTest::newRow("passport photos on A4") << QStringList{"--sheet", "A4", "--tile", "35x45mm"}
                                           << QByteArray("30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 218 ppi\n")
                                           << QByteArray() << "sheet.pdf";
    // 140 x 180 pixels, the tile's shape, fill it: 140 across 35 mm, 102 ppi;
    // turned, the crop 180 x 140 is 140 across.
    const QByteArray soft102 = "tessgrid: warning: at 102" + soft;
    QTest::newRow("cropped, filled") << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--fill", "--crop",
                                                    "10,20,140,180"}
                                     << QByteArray("30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 102 ppi, crop "
                                                   "10,20,140,180\n")
                                     << soft102 << "sheet.pdf";
    QTest::newRow("cropped, turned, filled")
        << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--fill", "--crop", "10,20,180,140", "--turn", "90"}
        << QByteArray("30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 102 ppi, crop 10,20,180,140, turn 90\n")
        << soft102 << "sheet.png";
    // The natural size of the crop: Qt's PNG states 96 ppi, and 100 x 50
    // pixels print 26.5 x 13.2 mm; A4 landscape holds 10 x 13 of them
    // (289/28.5 and 202/15.2), portrait 7 x 18.
    QTest::newRow("natural tile of the crop")
        << QStringList{"--sheet", "A4", "--crop", "0,0,100,50"}
        << QByteArray("130 copies of 26.5 × 13.2 mm on A4 landscape, 10 × 13, 96 ppi, crop 0,0,100,50\n")
        << QByteArray("tessgrid: warning: at 96" + soft) << "sheet.pdf";
    // A calibration is told; what of it is exact is not.
    QTest::newRow("moved and scaled") << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--offset", "0.8mm,-1.2mm",
                                                     "--scale", "99.6%,100%"}
                                      << QByteArray("30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 218 ppi, "
                                                    "calibrated 0.8 mm right, 1.2 mm up, 99.6 % across\n")
                                      << QByteArray() << "sheet.pdf";
    QTest::newRow("moved down alone") << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--offset", "0mm,2mm"}
                                      << QByteArray("30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 218 ppi, "
                                                    "calibrated 2 mm down\n")
                                      << QByteArray() << "sheet.pdf";
    // A raster page holds no more than its own dpi; a PDF has none.
    QTest::newRow("PNG page at 50 dpi")
        << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--dpi", "50"}
        << QByteArray("30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 50 ppi (the page's 50 dpi; the picture 218 ppi)\n")
        << QByteArray("tessgrid: warning: at the page's 50 dpi the copies will print soft: 150 dpi or more prints sharp\n")
        << "sheet.png";
    QTest::newRow("PNG page at 600 dpi") << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--dpi", "600"}
                                         << QByteArray("30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 218 ppi\n")
                                         << QByteArray() << "sheet.png";
    QTest::newRow("PDF, --dpi 50 for raster pages only")
        << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--dpi", "50"}
        << QByteArray("30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 218 ppi\n") << QByteArray() << "sheet.pdf";
    // Filled, 200 pixels across 2 in: 100 ppi.
    QTest::newRow("four, filled, on Letter")
        << QStringList{"--sheet", "letter", "--tile", "2x2in", "--copies", "4", "--fill"}
        << QByteArray("4 copies of 2 × 2 in on Letter portrait, 3 × 5, 100 ppi\n")
        << QByteArray("tessgrid: warning: at 100" + soft) << "sheet.pdf";
    // 150 x 100 mm with nothing around: 4 x 2.
    QTest::newRow("photo paper, no margin or gap")
        << QStringList{"--sheet=10x15cm", "--tile=35x45mm", "--margin=0", "--gap=0", "--orientation=landscape"}
        << QByteArray("8 copies of 35 × 45 mm on 10 × 15 cm landscape, 4 × 2, 218 ppi\n") << QByteArray() << "sheet.pdf";
    // A5's printable area in 2 x 2 cells: 68 x 99 mm portrait, 99 x 68 landscape,
    // which prints the picture larger (300 pixels across 99 mm: 77 ppi).
    QTest::newRow("columns and rows") << QStringList{"--sheet", "A5", "-c", "2", "-r", "2"}
                                      << QByteArray("4 copies of 99 × 68 mm on A5 landscape, 2 × 2, 77 ppi\n")
                                      << QByteArray("tessgrid: warning: at 77" + soft) << "sheet.pdf";
    // A bleed of 3 mm: 194 x 281 mm inside it, gaps of 6: 4 x 5 portrait,
    // 281/41 = 6.9, 200/51 = 3.9 landscape (7 x 3); the picture covers 41 x
    // 51 mm, 200 pixels down 51 mm: 100 ppi. Below the 7 x 3 (281 x 147
    // mm), 194 - 147 - 6 = 41 mm holds a row of 45 x 35 mm turned, 287/51 =
    // 5.6 across.
    QTest::newRow("a bleed, filled")
        << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--fill", "--bleed", "3mm"}
        << QByteArray("26 copies of 35 × 45 mm on A4 landscape, 7 × 3, bleed 3 mm (gaps of 6 mm), 5 turned, 100 ppi\n")
        << QByteArray("tessgrid: warning: at 100" + soft) << "sheet.pdf";
    QTest::newRow("a bleed, filled, the strip left empty")
        << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--fill", "--bleed", "3mm", "--no-turn-to-fill"}
        << QByteArray("21 copies of 35 × 45 mm on A4 landscape, 7 × 3, bleed 3 mm (gaps of 6 mm), 100 ppi\n")
        << QByteArray("tessgrid: warning: at 100" + soft) << "sheet.pdf";
    QTest::newRow("a bleed, filled, turned copies asked")
        << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--fill", "--bleed", "3mm", "--turn-to-fill"}
        << QByteArray("26 copies of 35 × 45 mm on A4 landscape, 7 × 3, bleed 3 mm (gaps of 6 mm), 5 turned, 100 ppi\n")
        << QByteArray("tessgrid: warning: at 100" + soft) << "sheet.pdf";
    // A line along each gap takes 1 pt more: 281.35/41.35 = 6.8,
    // 200.35/51.35 = 3.9 landscape, 18; portrait 4 x 5. Its style is the
    // next argument; corners, the default, take no more.
    QTest::newRow("a bleed and lines along the gaps")
        << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--fill", "--bleed", "3mm", "--marks", "gaps"}
        << QByteArray("20 copies of 35 × 45 mm on A4 portrait, 4 × 5, bleed 3 mm (gaps of 6.4 mm), 100 ppi\n")
        << QByteArray("tessgrid: warning: at 100" + soft) << "sheet.pdf";
    QTest::newRow("a bleed and marks")
        << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--fill", "--bleed=3mm", "--marks"}
        << QByteArray("26 copies of 35 × 45 mm on A4 landscape, 7 × 3, bleed 3 mm (gaps of 6 mm), 5 turned, 100 ppi\n")
        << QByteArray("tessgrid: warning: at 100" + soft) << "sheet.pdf";
    QTest::newRow("a bleed and guillotine lines")
        << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--fill", "--bleed", "3mm", "--marks=lines"}
        << QByteArray("26 copies of 35 × 45 mm on A4 landscape, 7 × 3, bleed 3 mm (gaps of 6 mm), 5 turned, 100 ppi\n")
        << QByteArray("tessgrid: warning: at 100" + soft) << "sheet.pdf";
    QTest::newRow("a bleed, fitted") << QStringList{"--sheet", "A4", "--tile", "35x45mm", "--bleed", "3mm"}
                                     << QByteArray("30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 218 ppi\n")
                                     << QByteArray("tessgrid: warning: a bleed of 3 mm is for filled copies: a fitted "
                                                   "picture does not reach its copy's edge, and none is printed\n")
                                     << "sheet.pdf";
    // Qt writes 96 dpi into the PNG: 3.125 x 2.083 in, 79.4 x 52.9 mm. A6's 95 x 138:
    // 97/81.4 = 1.19, 140/54.9 = 2.55 (2) | 140/81.4 = 1.72, 97/54.9 = 1.77 (1)
    QTest::newRow("natural size") << QStringList{"--sheet", "A6"}
                                  << QByteArray("2 copies of 79.4 × 52.9 mm on A6 portrait, 1 × 2, 96 ppi\n")
                                  << QByteArray("tessgrid: warning: at 96" + soft) << "sheet.pdf";
}

void TestTessgrid::sheet_dry_run()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QString, dst);
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Run r = run(QStringList{"--dry-run"} + options + QStringList{rgb_, path(dst)});
    QCOMPARE(r.out, out);
    QCOMPARE(r.err, err);
    QCOMPARE(r.code, 0);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

// A PDF and a raster page, with the separators' colour.
void TestTessgrid::sheet_written()
{
    const QStringList sheet{"--sheet", "A4", "--tile", "35x45mm", "--copies", "3", "--bg", "#ff0000", rgb_};
    Run r = run(sheet + QStringList{path("sheet.pdf")});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QVERIFY(tessio::test::read_all(path("sheet.pdf")).startsWith("%PDF-1.4"));

    r = run(QStringList{"--dpi", "100"} + sheet + QStringList{path("sheet.png")});
    QCOMPARE(r.err, QByteArray("tessgrid: warning: at the page's 100 dpi the copies will print soft: 150 dpi or more "
                               "prints sharp\n"));
    QCOMPARE(r.code, 0);
    const QImage page(path("sheet.png"));
    // A4 at 100 dpi: 826.8 x 1169.3.
    QCOMPARE(page.size(), QSize(827, 1169));
    QCOMPARE(page.dotsPerMeterX(), 3937);
    // The block of 5 x 6 tiles of 35 x 45 mm at (13.5, 8.5) mm: the gap
    // after the first tile is red, the paper above the block white, the
    // tile's middle the picture's.
    QCOMPARE(page.pixel(int(49.5 / 25.4 * 100), int(30.0 / 25.4 * 100)), qRgb(255, 0, 0));
    QCOMPARE(page.pixel(int(30.0 / 25.4 * 100), int(4.0 / 25.4 * 100)), qRgb(255, 255, 255));
    const QRgb middle = page.pixel(int(31.0 / 25.4 * 100), int(31.0 / 25.4 * 100));
    QVERIFY2(qBlue(middle) > 70 && qBlue(middle) < 110, qPrintable(QString::number(middle, 16)));
}

void TestTessgrid::sheet_refused()
{
    const Run r = run({"--sheet", "A6", "--tile", "200x200mm", rgb_, path("sheet.pdf")});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QByteArray("tessgrid: a tile of 200 × 200 mm is larger than the printable area of A6 (95 × 138 "
                               "mm portrait, 138 × 95 mm landscape)\n"));
    QVERIFY(!QFile::exists(path("sheet.pdf")));
}

// The page to measure a printer by, in English, or the library's refusal.
void TestTessgrid::calibration_page_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");  // on standard error, or in the page
    QTest::newRow("Letter") << QStringList{"--calibration-page", "letter", "{dir}/page.pdf"} << 0
                            << "Printer calibration, Letter";
    QTest::newRow("a size, after =") << QStringList{"--calibration-page=8x10in", "{dir}/page.pdf"} << 0
                                     << "Printer calibration, 8 × 10 in";
    QTest::newRow("not a PDF") << QStringList{"--calibration-page", "A4", "{dir}/page.png"} << 1
                               << "tessgrid: a calibration page is written as PDF, and '{dir}/page.png' does not end "
                                  "in .pdf\n";
    QTest::newRow("not a paper") << QStringList{"--calibration-page", "B5", "{dir}/page.pdf"} << 1
                                 << "tessgrid: 'B5' is not a paper: name one (A3, A4, A5, A6, Letter, Legal, 4x6in, "
                                    "10x15cm, 5x7in, 13x18cm, 3.5x5in, 8x10in) or give its size, as in 210x297mm\n";
    QTest::newRow("too small") << QStringList{"--calibration-page", "40x60mm", "{dir}/page.pdf"} << 1
                               << "tessgrid: a calibration page needs rulers of 5 cm at least, and 40 × 60 mm holds "
                                  "none: calibrate on a larger paper in the same printer\n";
}

void TestTessgrid::calibration_page()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    for (QString& a : args) a.replace("{dir}", dir_->path());
    says.replace("{dir}", dir_->path());
    const Run r = run(args);
    QCOMPARE(r.code, code);
    QCOMPARE(r.out, QByteArray());
    if (code != 0) {
        QCOMPARE(QString::fromUtf8(r.err), says);
        QVERIFY(!QFile::exists(args.last()));
        return;
    }
    QCOMPARE(r.err, QByteArray());
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) QSKIP("poppler-utils is not installed");
    QProcess text;
    text.start("pdftotext", {"-enc", "UTF-8", args.last(), "-"});
    QVERIFY(text.waitForFinished(60000) && text.exitCode() == 0);
    const QString words = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    QVERIFY2(words.contains(says), qPrintable(words));
}

// --offset and --scale: every copy where the plan puts it, moved and
// scaled by exactly that, as poppler renders the PDF (the JPEG stored
// once) and as the raster page holds it, within 0.1 mm.
void TestTessgrid::sheet_moved_and_scaled_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QList<double>>("transform");  // mm right, mm down, % across, % down
    QTest::newRow("PDF, exact") << QStringList{} << "sheet.pdf" << QList<double>{0, 0, 100, 100};
    QTest::newRow("PDF, 2 mm right, 1 mm up, 99 %")
        << QStringList{"--offset", "2mm,-1mm", "--scale", "99%"} << "sheet.pdf" << QList<double>{2, -1, 99, 99};
    QTest::newRow("PDF, left and down, each axis its own")
        << QStringList{"--offset=-1.5mm,0.3cm", "--scale=99.5%,101.2%"} << "sheet.pdf"
        << QList<double>{-1.5, 3, 99.5, 101.2};
    QTest::newRow("PNG page, 2 mm right, 1 mm up, 99 %")
        << QStringList{"--offset", "2mm,-1mm", "--scale", "99%", "--dpi", "600"} << "sheet.png"
        << QList<double>{2, -1, 99, 99};
    QTest::newRow("PNG page, inches and points")
        << QStringList{"--offset", "+0.1in,-4pt", "--scale", "101%,98.5%", "--dpi", "600"} << "sheet.png"
        << QList<double>{2.54, -4 / 72.0 * 25.4, 101, 98.5};
}

void TestTessgrid::sheet_moved_and_scaled()
{
    QFETCH(QStringList, options);
    QFETCH(QString, dst);
    QFETCH(QList<double>, transform);
    const bool pdf = dst.endsWith(".pdf");
    for (const char* tool : {"pdftoppm", "pdfimages"})
        if (pdf && QStandardPaths::findExecutable(tool).isEmpty()) QSKIP("poppler-utils is not installed");
    constexpr int kInk = 40;
    QImage solid(400, 300, QImage::Format_RGB32);
    solid.fill(qRgb(kInk, kInk, kInk));
    const QString src = path("solid.jpg");
    QVERIFY(solid.save(src, "JPEG", 100));
    const QStringList sheet{"--sheet", "A4", "--tile", "40x30mm", "--copies", "5"};
    const Run r = run(sheet + options + QStringList{src, path(dst)});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);

    constexpr int kDpi = 600;
    // A4 at 600 dpi is past Qt's default limit of 128 MiB.
    QImageReader::setAllocationLimit(512);
    QImage page;
    if (pdf) {
        // The picture stored once, as the JPEG it was.
        QProcess images;
        images.start("pdfimages", {"-list", path(dst)});
        QVERIFY(images.waitForFinished(60000));
        const QStringList listed = QString::fromUtf8(images.readAllStandardOutput()).trimmed().split('\n');
        // Two lines of heading, then each copy: the one JPEG object.
        QCOMPARE(listed.size(), 2 + 5);
        QSet<QString> objects;
        for (qsizetype i = 2; i < listed.size(); ++i) {
            const QStringList fields = listed[i].simplified().split(' ');
            QVERIFY2(fields.size() > 10 && fields[8] == "jpeg", qPrintable(listed[i]));
            objects.insert(fields[10]);
        }
        QCOMPARE(objects.size(), 1);
        QProcess render;
        render.start("pdftoppm", {"-r", QString::number(kDpi), "-gray", "-singlefile", path(dst), path("render")});
        QVERIFY(render.waitForFinished(120000) && render.exitCode() == 0);
        page = QImage(path("render.pgm"));
    } else {
        page = QImage(path(dst));
    }
    QVERIFY(!page.isNull());
    page = page.convertToFormat(QImage::Format_Grayscale8);

    tesslib::Sheet plain;
    plain.paper = tesslib::paper_named("A4");
    plain.tile_size = tesslib::TileSize::Physical;
    plain.tile_width_pt = 40 * 72 / 25.4;
    plain.tile_height_pt = 30 * 72 / 25.4;
    plain.copies = 5;
    const tesslib::SheetPlan plan = tesslib::plan_sheet(plain, 400, 300);
    QCOMPARE(plan.page_cells.front().size(), std::size_t(5));
    const double mm = 25.4 / kDpi, pt = 25.4 / 72;
    const double ox = transform[0], oy = transform[1], sx = transform[2] / 100, sy = transform[3] / 100;
    for (int index : plan.page_cells.front()) {
        const tesslib::RectPt& c = plan.cells[std::size_t(index)];
        // Where the copy should be, in mm from the paper's top-left corner.
        const double left = ox + sx * c.x * pt, right = ox + sx * (c.x + c.width) * pt;
        const double top = oy + sy * c.y * pt, bottom = oy + sy * (c.y + c.height) * pt;
        QList<int> across, down;
        const int row = int((top + bottom) / 2 / mm), column = int((left + right) / 2 / mm);
        for (int x = 0; x < page.width(); ++x) across.append(qGray(page.pixel(x, row)));
        for (int y = 0; y < page.height(); ++y) down.append(qGray(page.pixel(column, y)));
        const auto near = [&](const QList<QPair<double, double>>& runs, double first, double last) {
            for (const auto& [a, b] : runs)
                if (std::abs(a * mm - first) <= 0.1 && std::abs(b * mm - last) <= 0.1) return true;
            return false;
        };
        const QList<QPair<double, double>> h = dark_edges(across, kInk), v = dark_edges(down, kInk);
        QString seen;
        for (const auto& [a, b] : h) seen += QString(" [%1, %2]").arg(a * mm, 0, 'f', 3).arg(b * mm, 0, 'f', 3);
        QVERIFY2(near(h, left, right), qPrintable(QString("copy %1 expected across [%2, %3] mm, seen%4")
                                                      .arg(index).arg(left, 0, 'f', 3).arg(right, 0, 'f', 3).arg(seen)));
        seen.clear();
        for (const auto& [a, b] : v) seen += QString(" [%1, %2]").arg(a * mm, 0, 'f', 3).arg(b * mm, 0, 'f', 3);
        QVERIFY2(near(v, top, bottom), qPrintable(QString("copy %1 expected down [%2, %3] mm, seen%4")
                                                      .arg(index).arg(top, 0, 'f', 3).arg(bottom, 0, 'f', 3).arg(seen)));
    }
}

void TestTessgrid::sheet_dry_run_refuses_as_a_run_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QString>("says");
    const QStringList passport{"--sheet", "A4", "--tile", "35x45mm"};
    QTest::newRow("unknown extension") << passport << "photo.png" << "sheet.xyz" << "'.xyz'";
    QTest::newRow("no extension") << passport << "photo.png" << "sheet" << "sheet";
    // The destination is judged before the source is read.
    QTest::newRow("unknown extension, missing source") << passport << "nothing.png" << "sheet.xyz" << "'.xyz'";
    QTest::newRow("three pages to a PNG") << passport + QStringList{"--copies", "61"} << "photo.png" << "sheet.png"
                                          << "61 copies take 3 pages";
    QTest::newRow("page over the pixel limit") << QStringList{"--sheet", "A3", "--tile", "35x45mm", "--dpi", "4800"}
                                               << "photo.png" << "sheet.png" << "too large";
    // A4 at 2400 dpi: 19843 x 28063, past WebP's 16383.
    QTest::newRow("page past WebP's side") << passport + QStringList{"--dpi", "2400"} << "photo.png" << "sheet.webp"
                                           << "WEBP cannot store an image of 19843 x 28063";
    // A4 at 1 dpi: 8 x 12 pixels, where 2 mm gaps round to none.
    QTest::newRow("page too coarse for its copies")
        << passport + QStringList{"--dpi", "1"} << "photo.png" << "sheet.png"
        << "a page at 1 dpi is too coarse for copies of 35 × 45 mm 2 mm apart (1 x 2 pixels each): choose a higher "
           "resolution";
    QTest::newRow("tile larger than the paper") << QStringList{"--sheet", "A6", "--tile", "200x200mm"}
                                                << "photo.png" << "sheet.png" << "larger than the printable area";
    QTest::newRow("missing source") << passport << "nothing.png" << "sheet.pdf" << "nothing.png";
    QTest::newRow("crop past the picture")
        << passport + QStringList{"--crop", "200,0,150,100"} << "photo.png" << "sheet.pdf"
        << "the crop of 150 x 100 pixels at (200, 0) reaches past the picture, which is 300 x 200 pixels: move it or "
           "make it smaller";
    QTest::newRow("crop past the picture, raster page")
        << passport + QStringList{"--crop", "0,150,10,51", "--turn", "270"} << "photo.png" << "sheet.png"
        << "the crop of 10 x 51 pixels at (0, 150) reaches past the picture";
    // A calibration corrects a printer by millimetres and percents: a
    // scale of 0 folds the page onto its corner, a negative one turns it
    // over, and past 110 % the copies are no longer the size asked.
    for (const char* scale : {"0%", "-5%", "89.9%", "110.5%", "100%,250%"})
        QTest::addRow("scale %s", scale)
            << passport + QStringList{"--scale", scale} << "photo.png" << "sheet.pdf"
            << "a page can be scaled from 90 % to 110 %, not ";
    QTest::newRow("offset past 20 mm") << passport + QStringList{"--offset", "2mm,-2.1cm"} << "photo.png"
                                       << "sheet.png"
                                       << "a page can be moved by at most 20 mm each way, not -21 mm";
}

// A sheet's refusal: the very message a run gives, exit 1, nothing written.
void TestTessgrid::sheet_dry_run_refuses_as_a_run()
{
    QFETCH(QStringList, options);
    QFETCH(QString, src);
    QFETCH(QString, dst);
    QFETCH(QString, says);
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Run dry = run(QStringList{"--dry-run"} + options + QStringList{path(src), path(dst)});
    QCOMPARE(dry.code, 1);
    QCOMPARE(dry.out, QByteArray());
    QVERIFY2(dry.err.startsWith("tessgrid: ") && dry.err.contains(says.toUtf8()), dry.err.constData());
    const Run real = run(options + QStringList{path(src), path(dst)});
    QCOMPARE(real.code, 1);
    QCOMPARE(dry.err, real.err);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}


// The plan of a label sheet, as --dry-run tells it: the positions skipped
// and used left empty, the copies beyond them on more pages.
void TestTessgrid::labels_dry_run_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("dst");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    // 300 x 200 pixels in 56 x 26 mm of a 60 x 30 label: 0.13 mm a pixel,
    // 39 mm across, 195 ppi. Filled over 63 x 32 mm: 63 mm across, 121 ppi.
    QTest::newRow("fit") << QStringList{"--labels", "tessfix r2"} << "sheet.pdf" << 0
                         << QByteArray("16 labels of 60 × 30 mm, Tessfix R2, 3 × 4 + 2 × 2, 195 ppi\n") << QByteArray();
    QTest::newRow("fill") << QStringList{"--labels", "TESSFIX R2-B", "--fill"} << "sheet.pdf" << 0
                          << QByteArray("16 labels of 60 × 30 mm, Tessfix R2-B, 3 × 4 + 2 × 2, 121 ppi\n")
                          << QByteArray("tessgrid: warning: at 121 ppi the copies will print soft: 150 ppi or more "
                                        "prints sharp\n");
    // 16 - 2 skipped - 4 more used (1 and 2 among the skipped) = 10 on the
    // first page, 10 on the second.
    QTest::newRow("skipped, used, two pages")
        << QStringList{"--labels", "Tessfix R2", "--skip", "2", "--used", "1-5,9", "--copies", "20", "--marks"}
        << "sheet.pdf" << 0
        << QByteArray("20 labels of 60 × 30 mm, Tessfix R2, 3 × 4 + 2 × 2, 2 pages, 2 skipped, 6 used, 195 ppi\n")
        << QByteArray();
    QTest::newRow("a raster page holds one") << QStringList{"--labels", "Tessfix R2", "--copies", "20"} << "sheet.png"
                                             << 1 << QByteArray()
                                             << QByteArray("tessgrid: 20 copies take 2 pages, and '{dst}' holds one: "
                                                           "save as PDF, or ask for fewer\n");
    QTest::newRow("used beyond the sheet") << QStringList{"--labels", "Tessfix CD2", "--used", "3"} << "sheet.pdf" << 1
                                           << QByteArray() << QByteArray("tessgrid: position 3 is not on a page of 2\n");
    QTest::newRow("every position used") << QStringList{"--labels", "Tessfix CD2", "--used", "1-2"} << "sheet.pdf" << 1
                                         << QByteArray()
                                         << QByteArray("tessgrid: the positions skipped and used leave none of the 2 "
                                                       "on a page\n");
}

void TestTessgrid::labels_dry_run()
{
    QFETCH(QStringList, options);
    QFETCH(QString, dst);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Run r = run(options + QStringList{"--dry-run", rgb_, path(dst)});
    QCOMPARE(r.err, QByteArray(err).replace("{dst}", path(dst).toUtf8()));
    QCOMPARE(r.out, out);
    QCOMPARE(r.code, code);
    QVERIFY(!QFile::exists(path(dst)));
    // A run says the same, and writes the sheet where the plan allows.
    const Run written = run(options + QStringList{rgb_, path(dst)});
    QCOMPARE(written.err, QByteArray(err).replace("{dst}", path(dst).toUtf8()));
    QCOMPARE(written.code, code);
    QCOMPARE(QFile::exists(path(dst)), code == 0);
}

// Round labels on a raster page: the picture at each label's centre, the
// paper's white in the corners of its box, outside the circle, and at the
// positions used.
void TestTessgrid::labels_written()
{
    const Run r = run({"--labels", "Tessfix C15", "--fill", "--used", "2", "--dpi", "100", rgb_, path("round.png")});
    QCOMPARE(r.code, 0);
    const QImage page(path("round.png"));
    // US Letter at 100 dpi.
    QCOMPARE(page.size(), QSize(850, 1100));
    // Circles of 1.5 in from (0.5, 0.625) in, every (1.875, 2) in.
    const auto at = [&](double x_in, double y_in) { return page.pixel(int(x_in * 100), int(y_in * 100)); };
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 4; ++col) {
            const double x = 0.5 + col * 1.875, y = 0.625 + row * 2;
            const QRgb centre = at(x + 0.75, y + 0.75);
            const bool used = row == 0 && col == 1;
            if (used)
                QCOMPARE(centre, qRgb(255, 255, 255));
            else
                QVERIFY2(qBlue(centre) > 70 && qBlue(centre) < 110, qPrintable(QString::number(centre, 16)));
            // The box's corner, past the circle and its bleed of 1/16 in.
            QCOMPARE(at(x + 0.05, y + 0.05), qRgb(255, 255, 255));
        }
}

// The catalogue's sheets in columns: maker, part, labels a sheet, label
// size, paper, description and aliases; what holds the word, in any case.
void TestTessgrid::list_labels_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("all") << QStringList{"--list-labels"} << 0
                         << QByteArray("MAKER        PART  LABELS  LABEL SIZE          PAPER         DESCRIPTION\n"
                                       "Other Maker  R2    2       2.5 × 1.5 in        2 × 6 in      Strip\n"
                                       "Tessfix      C15   20      round 1.5 in        US Letter     Round labels\n"
                                       "Tessfix      CD2   2       CD 117 mm           A4            CD labels\n"
                                       "Tessfix      E8    2       ellipse 80 × 50 mm  100 × 150 mm  Oval labels\n"
                                       "Tessfix      R2    16      60 × 30 mm          A4            Two layouts "
                                       "(also R2-B, R2-C)\n")
                         << QByteArray();
    QTest::newRow("a word") << QStringList{"--list-labels", "OVAL"} << 0
                            << QByteArray("MAKER    PART  LABELS  LABEL SIZE          PAPER         DESCRIPTION\n"
                                          "Tessfix  E8    2       ellipse 80 × 50 mm  100 × 150 mm  Oval labels\n")
                            << QByteArray();
    QTest::newRow("an alias, after =") << QStringList{"--list-labels=r2-c"} << 0
                                       << QByteArray("MAKER    PART  LABELS  LABEL SIZE  PAPER  DESCRIPTION\n"
                                                     "Tessfix  R2    16      60 × 30 mm  A4     Two layouts (also "
                                                     "R2-B, R2-C)\n")
                                       << QByteArray();
    QTest::newRow("nothing holds it") << QStringList{"--list-labels", "zebra"} << 1 << QByteArray()
                                      << QByteArray("tessgrid: no label sheet of the catalogue holds 'zebra'\n");
}

void TestTessgrid::list_labels()
{
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Run r = run(options);
    QCOMPARE(r.err, err);
    QCOMPARE(r.out, out);
    QCOMPARE(r.code, code);
}

// A document's photos planned: their size and the picture filling them,
// the document named, and the warning under its least resolution.
void TestTessgrid::document_dry_run_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    // The 300 x 200 picture fills 2 x 2 in by its height: 100 ppi.
    QTest::newRow("US passport") << QStringList{"--document", "us-passport"}
                                 << QByteArray("15 copies, US passport 2 × 2 in on A4 portrait, 3 × 5, 100 ppi\n")
                                 << QByteArray("tessgrid: warning: at 100 ppi the copies will print soft: 150 ppi or "
                                               "more prints sharp\ntessgrid: warning: at 100 ppi the copies are under "
                                               "the least resolution of 300 ppi (US passport)\n");
    // 200 pixels over 45 mm: 113 ppi; the document states no least.
    QTest::newRow("EU passport, in capitals, filled")
        << QStringList{"--document=EU-PASSPORT", "--fill", "--copies", "4"}
        << QByteArray("4 copies, EU passport 35 × 45 mm on A4 portrait, 5 × 6, 113 ppi\n")
        << QByteArray("tessgrid: warning: at 113 ppi the copies will print soft: 150 ppi or more prints sharp\n");
    // 200 pixels over 4.5 cm; landscape, 287 x 200 mm inside the margins:
    // 7 across, 4 down.
    QTest::newRow("Mexican passport, landscape")
        << QStringList{"--document", "mx-passport", "--orientation", "landscape"}
        << QByteArray("28 copies, Mexican passport 3.5 × 4.5 cm on A4 landscape, 7 × 4, 113 ppi\n")
        << QByteArray("tessgrid: warning: at 113 ppi the copies will print soft: 150 ppi or more prints sharp\n");
}

void TestTessgrid::document_dry_run()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Run r = run(QStringList{"--sheet", "A4", "--dry-run"} + options + QStringList{rgb_, path("sheet.pdf")});
    QCOMPARE(r.err, err);
    QCOMPARE(r.out, out);
    QCOMPARE(r.code, 0);
    QVERIFY(!QFile::exists(path("sheet.pdf")));
}

// A raster page of US passport photos, read back: each copy 2 in square
// at the page's 300 dpi, the portrait picture filling it, its middle shown
// (red above, blue below) and its top and bottom cut off (green); 500
// pixels across 2 in are under the document's 300 ppi, and it says so.
void TestTessgrid::document_written()
{
    QImage picture(500, 1000, QImage::Format_RGB888);
    picture.fill(qRgb(0, 200, 0));
    for (int y = 250; y < 750; ++y)
        for (int x = 0; x < 500; ++x) picture.setPixel(x, y, y < 500 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    const QString src = path("portrait.png");
    QVERIFY(picture.save(src));
    const Run r = run({"--sheet", "A4", "--document", "us-passport", "--copies", "1", "--margin", "0mm", src,
                       path("page.png")});
    QCOMPARE(r.err, QByteArray("tessgrid: warning: at 250 ppi the copies are under the least resolution of 300 ppi "
                               "(US passport)\n"));
    QCOMPARE(r.code, 0);
    const QImage page(path("page.png"));
    QCOMPARE(page.dotsPerMeterX(), 11811);
    // The first copy: what is not white.
    QRect copy;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixel(x, y) != qRgb(255, 255, 255)) copy |= QRect(x, y, 1, 1);
    QVERIFY2(std::abs(copy.width() - 600) <= 1 && std::abs(copy.height() - 600) <= 1,
             qPrintable(QStringLiteral("%1 x %2").arg(copy.width()).arg(copy.height())));
    const auto colour_at = [&](double fx, double fy) {
        return page.pixel(copy.x() + int(fx * copy.width()), copy.y() + int(fy * copy.height()));
    };
    for (double fx : {0.05, 0.5, 0.95}) {
        QCOMPARE(colour_at(fx, 0.02), qRgb(255, 0, 0));
        QCOMPARE(colour_at(fx, 0.45), qRgb(255, 0, 0));
        QCOMPARE(colour_at(fx, 0.55), qRgb(0, 0, 255));
        QCOMPARE(colour_at(fx, 0.98), qRgb(0, 0, 255));
    }
}

// A portrait photo whose head was measured by hand (tests/data/faces): the
// crop tessgrid proposes is the library's, and it puts the measured head's
// height, and the eye line where the rule states one, within 1 mm of the
// middle of their ranges; a run writes the sheet.
void TestTessgrid::face_placed_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("bleed");
    QTest::addColumn<int>("above");  // rows of backdrop added above the photo
    QTest::newRow("EU passport") << "eu-passport" << "0mm" << 0;
    QTest::newRow("US passport") << "us-passport" << "0mm" << 0;
    QTest::newRow("Canadian passport") << "ca-passport" << "0mm" << 0;
    // The filled picture covers the bleed too: the head is placed inside it.
    QTest::newRow("US passport, a bleed") << "us-passport" << "2mm" << 60;
}

void TestTessgrid::face_placed()
{
    QFETCH(QString, document);
    QFETCH(QString, bleed);
    QFETCH(int, above);
    QString src = QStringLiteral(TESSIO_TEST_DATA "/faces/astronaut.png");
    if (above > 0) {
        const QImage photo(src);
        QImage taller(photo.width(), photo.height() + above, QImage::Format_RGB32);
        taller.fill(qRgb(196, 188, 190));
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) taller.setPixel(x, above + y, photo.pixel(x, y));
        src = path("taller.png");
        QVERIFY(taller.save(src));
    }
    const int width = 512, height = 512 + above;
    // As the hand measured it: crown, chin, eye line.
    const double crown = 15.6 + above, chin = 177.0 + above, eyes = (100.5 + 103.0) / 2 + above;
    // tessgrid finds the face module beside the shared library, as
    // installed: not through the folder this test (linked statically) is told.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QVERIFY(env.contains("TESSIO_MODULE_DIR"));
    env.remove("TESSIO_MODULE_DIR");
    const Run r = run({"--sheet", "A4", "--document", document, "--bleed", bleed, "--place", "auto", "--dry-run", src,
                       path("id.pdf")},
                      {}, env);
    QCOMPARE(r.code, 0);
    const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const tesslib::Document d = tesslib::document_named(document.toStdString());
    QVERIFY2(lines[0].contains(QString::fromStdString(d.title)), qPrintable(lines[0]));
    static const QRegularExpression placed(QStringLiteral(R"(^face placed: crop (\d+) x (\d+) at (\d+),(\d+) of (\d+) x (\d+); head )"));
    const QRegularExpressionMatch m = placed.match(lines[1]);
    QVERIFY2(m.hasMatch(), qPrintable(lines[1]));
    QCOMPARE(m.captured(5).toInt(), width);
    QCOMPARE(m.captured(6).toInt(), height);
    const tesslib::PixelRect crop{m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                                  m.captured(2).toInt()};

    // The library's own proposal.
    const tesslib::FaceSearch search = tesslib::find_faces(tesslib::read_reduced(src.toStdString(), 1024));
    QCOMPARE(search.found, tesslib::FacesFound::One);
    const double b = tesslib::parse_length(bleed.toStdString());
    if (b == 0) {
        const tesslib::CropProposal p = tesslib::propose_crop(search.faces.front(), width, height, tesslib::head_rule(d));
        QCOMPARE(crop.x, p.crop.x);
        QCOMPARE(crop.y, p.crop.y);
        QCOMPARE(crop.width, p.crop.width);
        QCOMPARE(crop.height, p.crop.height);
    }

    // Where the plan puts the measured head.
    tesslib::Sheet s;
    s.paper = tesslib::paper_named("A4");
    s.document = d;
    s.bleed_pt = b;
    s.crop = crop;
    const tesslib::SheetPlan plan = tesslib::plan_sheet(s, width, height);
    const double k = plan.picture_in_cell.height / crop.height;  // points per pixel
    const double head = (chin - crown) * k;
    QVERIFY2(std::abs(head - (d.head.min_pt + d.head.max_pt) / 2) <= tesslib::kPointsPerMm,
             qPrintable(QString::number(head / tesslib::kPointsPerMm)));
    if (d.eyes.stated()) {
        const double from_bottom = d.height_pt - (plan.picture_in_cell.y + (eyes - crop.y) * k);
        QVERIFY2(std::abs(from_bottom - (d.eyes.min_pt + d.eyes.max_pt) / 2) <= tesslib::kPointsPerMm,
                 qPrintable(QString::number(from_bottom / tesslib::kPointsPerMm)));
    }
    // The rule's own range, in its unit, beside the head's height.
    QVERIFY2(lines[1].contains("(" + QString::fromStdString(tesslib::document_range_text(d, d.head)) + ")"),
             qPrintable(lines[1]));

    const Run written =
        run({"--sheet", "A4", "--document", document, "--bleed", bleed, "--place", "auto", src, path("id.pdf")}, {}, env);
    QCOMPARE(written.code, 0);
    QCOMPARE(written.out, QByteArray());
    QVERIFY(QFileInfo(path("id.pdf")).size() > 0);
}

// No face, or more than one: an error that says which, and nothing written.
void TestTessgrid::face_not_placed_data()
{
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("error");
    QTest::newRow("a cat") << QStringLiteral(TESSIO_TEST_DATA "/faces/chelsea.png")
                           << "no face found in '{src}': --place auto needs one face, upright and facing the camera";
    QTest::newRow("two people") << QString("two.png")
                                << "2 faces found in '{src}': --place auto places one; crop the picture to the one "
                                   "to place";
}

void TestTessgrid::face_not_placed()
{
    QFETCH(QString, src);
    QFETCH(QString, error);
    if (src == "two.png") {
        const QImage a(TESSIO_TEST_DATA "/faces/astronaut.png");
        const QImage h = QImage(TESSIO_TEST_DATA "/faces/grace_hopper.jpg").scaledToHeight(a.height());
        QImage both(a.width() + h.width(), a.height(), QImage::Format_RGB32);
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) both.setPixel(x, y, a.pixel(x, y));
            for (int x = 0; x < h.width(); ++x) both.setPixel(a.width() + x, y, h.pixel(x, y));
        }
        src = path("two.png");
        QVERIFY(both.save(src));
    }
    for (const QStringList& extra : {QStringList{"--dry-run"}, QStringList{}}) {
        const Run r = run(QStringList{"--sheet", "A4", "--document", "us-passport", "--place", "auto"} + extra
                          + QStringList{src, path("id.pdf")});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(QString::fromUtf8(r.err), "tessgrid: " + QString(error).replace("{src}", src) + "\n");
        QVERIFY(!QFile::exists(path("id.pdf")));
    }
}

// The face module not where it is looked for, or not a module: the face
// finder's error, naming the module and the folder, and nothing written.
void TestTessgrid::face_module_missing_data()
{
    QTest::addColumn<QByteArray>("content");  // of the folder's tesslib-face.so; none if empty
    QTest::newRow("an empty folder") << QByteArray();
    QTest::newRow("not a module") << QByteArray("not a shared object\n");
}

void TestTessgrid::face_module_missing()
{
    QFETCH(QByteArray, content);
    const QString folder = path("modules");
    QVERIFY(QDir().mkpath(folder));
    if (!content.isEmpty()) {
        QFile f(folder + "/tesslib-face.so");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TESSIO_MODULE_DIR", folder);
    for (const QStringList& extra : {QStringList{"--dry-run"}, QStringList{}}) {
        const Run r = run(QStringList{"--sheet", "A4", "--document", "us-passport", "--place", "auto"} + extra
                              + QStringList{TESSIO_TEST_DATA "/faces/astronaut.png", path("id.pdf")},
                          {}, env);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QByteArray());
        // The loader's reason between, in the loader's words.
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.startsWith("tessgrid: there is no face detector tesslib-face.so in " + folder + " ("), qPrintable(err));
        QVERIFY2(err.endsWith("): reinstall tesslib's library, or name the module's folder in TESSIO_MODULE_DIR\n"),
                 qPrintable(err));
        QVERIFY(!QFile::exists(path("id.pdf")));
    }
}

// One document a line, in columns: its name, country, document, photo size
// and the head's height, as the sources give them.
void TestTessgrid::list_documents()
{
    const Run r = run({"--list-documents"});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.endsWith('\n'));
    const QStringList lines = QString::fromUtf8(r.out).chopped(1).split('\n');
    const std::vector<tesslib::Document> all = tesslib::documents();
    QCOMPARE(lines.size(), qsizetype(all.size()));
    // Every column starts where it starts on the first line.
    const QRegularExpression gap(u"  +"_qs);
    QList<qsizetype> starts;
    for (const QRegularExpressionMatch& m : gap.globalMatch(lines[0])) starts << m.capturedEnd();
    QCOMPARE(starts.size(), 4);
    QMap<QString, QStringList> rows;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(gap);
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields[0], QString::fromStdString(all[std::size_t(i)].name));
        for (qsizetype k = 1; k < 5; ++k)
            QCOMPARE(lines[i].indexOf(fields[k], starts[k - 1]), starts[k - 1]);
        rows[fields[0]] = fields.mid(1);
    }
    QCOMPARE(rows["us-passport"], (QStringList{"United States", "passport", "2 × 2 in", "head 1–1.375 in"}));
    QCOMPARE(rows["eu-passport"], (QStringList{"European Union", "passport", "35 × 45 mm", "head 32–36 mm"}));
    QCOMPARE(rows["ca-passport"], (QStringList{"Canada", "passport", "50 × 70 mm", "head 31–36 mm"}));
    QCOMPARE(rows["cn-visa"], (QStringList{"China", "visa", "33 × 48 mm", "head 28–33 mm"}));
    QCOMPARE(rows["es-dni"], (QStringList{"Spain", "identity card (DNI)", "26 × 32 mm", "head not stated"}));
    QCOMPARE(rows["ar-passport"], (QStringList{"Argentina", "passport (at a consulate)", "4 × 4 cm", "head not stated"}));
}

// The catalogue Debian installs, through tessgrid: a sheet people buy by
// its name and by an alias, its faults told as warnings; and no catalogue
// at all said so.
void TestTessgrid::labels_of_the_installed_catalogue()
{
    {
        const QByteArray nowhere = path("none").toUtf8();
        qputenv("TESSIO_LABEL_TEMPLATES", nowhere);
        const Run r = run({"--list-labels"});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, "tessgrid: there is no catalogue of label sheets in " + nowhere
                            + ": install gLabels' templates (Debian's glabels-data)\n");
    }
    if (!QDir("/usr/share/libglabels-3.0/templates").exists())
        QSKIP("no catalogue at /usr/share/libglabels-3.0/templates: Debian's glabels-data is not installed");
    qunsetenv("TESSIO_LABEL_TEMPLATES");
    qputenv("XDG_DATA_DIRS", "/usr/share");
    for (const char* name : {"Avery L7160", "avery j8160"}) {
        const Run r = run({"--labels", name, "--dry-run", rgb_, path("sheet.pdf")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith("21 labels of 64 × 38.1 mm, Avery "), r.out.constData());
        QVERIFY2(r.out.contains(", 3 × 7, "), r.out.constData());
    }
    const Run r = run({"--list-labels", "l7160"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("21      64 × 38.1 mm"), r.out.constData());
    // Each sheet the catalogue refused is told, with its file and line.
    for (const QByteArray& line : r.err.split('\n'))
        QVERIFY2(line.isEmpty() || line.startsWith("tessgrid: warning: '/usr/share/libglabels-3.0/templates/"),
                 line.constData());
    qunsetenv("XDG_DATA_DIRS");
}

QTEST_GUILESS_MAIN(TestTessgrid)
#include "test_tessgrid.moc"
