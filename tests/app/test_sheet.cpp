// The Print sheet dialog in the window on Qt's offscreen platform: the
// action, the plan told in words with its warnings, the choices remembered,
// the preview to scale, and printing through the real print path into a PDF
// read back with poppler.
#include "app.h"
#include "app_probe.h"
#include "dialogs.h"
#include "grid_job.h"
#include "preview_controller.h"
#include "sheet/sheet_calibration.h"
#include "sheet/sheet_dialog.h"
#include "sheet/sheet_print.h"
#include "sheet/sheet_view.h"
#include "tessio.h"
#include "test_support.h"
#include "support/files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QImageReader>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

namespace {

// Together these fix the scale of a rendered page: 25.4 / 300 = 0.0847 mm a pixel, so the 0.2 mm
// allowed in the PDF checks is a little over two pixels.
constexpr double MM_PER_INCH = 25.4;
constexpr int RENDER_DPI = 300;

// What the dialog's fields are set to; a tile is a preset's remembered key.
struct Choice {
    // Looked up by the text the combo shows, whereas the tile is looked up by the data behind its
    // entry.
    QString paper = u"A4"_s;
    QString tile = u"35x45mm"_s;
    int orientation = 0;  // automatic, portrait, landscape
    bool fill = false;
    // Zero fills the page: the defaults give 30 copies on A4, and with three places skipped, 27.
    int copies = 0;
    int skip = 0;
    double margin_mm = 5;
    double gap_mm = 2;
};

// Where a run of the picture's colour lies along a line, in mm.
struct Run {
    // `to` is the edge after the last pixel of the run, so `to - from` is its full width.
    double from = 0;
    double to = 0;
};

// Closer to the tiles' colour than to the white paper.
bool is_tile(QRgb pixel)
{
    // The sum of the differences of the three channels. A blended edge pixel goes to the nearer
    // colour, which puts a run's end about where half the pixel is covered; an exact tie counts as
    // paper.
    const auto distance = [pixel](const QColor& c) {
        return qAbs(qRed(pixel) - c.red()) + qAbs(qGreen(pixel) - c.green()) + qAbs(qBlue(pixel) - c.blue());
    };
    return distance(TILE_COLOR) < distance(Qt::white);
}

// The runs of tile pixels along row `at` (or column, `across` false) of
// `image`, converted from pixels by `mm_per_px`.
QList<Run> runs(const QImage& image, bool along_row, int at, double mm_per_px)
{
    // Scans one line and keeps in `start` the first pixel of the open run, or -1 between runs. The
    // result is in order along the line and empty when the line meets no tile.
    QList<Run> found;
    const int length = along_row ? image.width() : image.height();
    int start = -1;
    // Goes one step past the last pixel. That step counts as outside, which closes a run touching
    // the picture's edge, and the test of `i < length` comes first so that no pixel out of range
    // is read.
    for (int i = 0; i <= length; ++i) {
        const bool inside = i < length && is_tile(along_row ? image.pixel(i, at) : image.pixel(at, i));
        if (inside && start < 0)
            start = i;
        if (!inside && start >= 0) {
            // At 300 dpi a tile from 13.5 to 48.5 mm covers about pixels 159 to 572; `i` is then
            // 573 and the run reads 13.46 to 48.51 mm.
            found.append({start * mm_per_px, i * mm_per_px});
            start = -1;
        }
    }
    return found;
}

// The dialog's text with its unbreakable spaces as plain ones, after
// checking that none of its units, nor the second number of a size or of
// columns by rows, can be broken onto a line of its own.
QString plain(const QString& text)
{
    static const QRegularExpression breakable(u" (mm|cm|in|pulg\\.|pt|ppi|ppp)\\b| ×|× "_s);
    if (text.contains(breakable))
        return u"a unit or a size broken at a space: "_s + text;
    return QString(text).replace(QChar(0xa0), u' ');
}

// For failure messages: the runs as found, such as "13.46-48.51 50.46-85.51", so that a wrong
// offset can be told from a missing tile.
QString run_text(const QList<Run>& list)
{
    QStringList parts;
    for (const Run& r : list)
        parts << u"%1-%2"_s.arg(r.from, 0, 'f', 2).arg(r.to, 0, 'f', 2);
    return parts.join(u' ');
}

// `count` runs starting at `first`, `step` apart, each `size` long, within `tolerance` mm.
bool runs_match(const QList<Run>& got, int count, double first, double step, double size, double tolerance)
{
    // Checked first, since the loop indexes `got` up to `count`; a tile split in two or merged
    // with its neighbour fails here.
    if (got.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        // Counted from the first tile and not from the run before, so a spacing slightly wrong
        // adds up and shows: with first 13.5 and step 37, the third tile must span 87.5 to 122.5
        // mm.
        const double from = first + i * step;
        if (qAbs(got[i].from - from) > tolerance || qAbs(got[i].to - (from + size)) > tolerance)
            return false;
    }
    return true;
}

QString run_tool(const QString& program, const QStringList& args, bool* ok)
{
    QProcess process;
    // A program that cannot start, runs over a minute, crashes or returns an error all leave `ok`
    // false. The exit status is asked before the exit code, which means nothing after a crash.
    process.start(program, args);
    *ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // Both streams are returned whatever the outcome: callers search the text on success and print
    // it on failure.
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

}  // namespace

// Lets a Choice travel through the data tables as a column. It must stand outside the unnamed
// namespace and before the first addColumn<Choice>().
Q_DECLARE_METATYPE(Choice)

class TestSheet : public QObject, public WindowFixture {
    Q_OBJECT

private:
    // Lives as long as the test object, unlike `_dir`, which cleanup() resets after each test.
    QTemporaryDir _settings_dir;

    // The fixed name matters: prints_to_pdf expects the save dialog to offer "picture_sheet.pdf".
    // A failed write ends the run at once, because QVERIFY cannot return from a function with a
    // result.
    QString write_picture(QSize size)
    {
        const QString file = path(u"picture.png"_s);
        if (!filled_picture(size).save(file, "PNG"))
            qFatal("cannot write the picture");
        return file;
    }

    // Loads a picture and waits until the window may open the dialog with
    // its reduced copy.
    void load(QSize size)
    {
        // Two waits, because the button can be enabled while the reduced copy is still being made,
        // as preview_shows_the_picture_once_made relies on. A wait that times out marks the test
        // failed but returns only from load().
        _app->_load_image(write_picture(size));
        QTRY_VERIFY(w<QPushButton>("_btn_print_sheet")->isEnabled());
        QTRY_VERIFY(probe().preview().preview_src_ready());
    }

    // Clicks the button as a user would and returns the dialog ready to plan, or null if it did
    // not appear or was still reading when the wait ran out. Callers must check for null. Tests
    // that hold the read back cannot use this.
    SheetDialog* open_dialog()
    {
        QTest::mouseClick(w<QPushButton>("_btn_print_sheet"), Qt::LeftButton);
        auto* dialog = _app->findChild<SheetDialog*>(u"_sheet_dialog"_s);
        if (dialog && !dialog->isVisible())
            dialog = nullptr;
        // The picture's size is read off the GUI thread; the plan follows.
        if (dialog && !QTest::qWaitFor([dialog] { return !dialog->reading(); }))
            dialog = nullptr;
        return dialog;
    }

    // Finds a widget by object name and type together, so a name that exists on another kind of
    // widget also ends the run. The result is never null, and callers use it unchecked.
    template <typename T>
    static T* field(QWidget* dialog, const char* name)
    {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no field named %s", name);
        return found;
    }

    static void choose(SheetDialog* dialog, const Choice& choice)
    {
        auto* paper = field<QComboBox>(dialog, "_combo_paper");
        paper->setCurrentIndex(paper->findData(choice.paper));
        auto* tile = field<QComboBox>(dialog, "_combo_tile");
        tile->setCurrentIndex(tile->findData(choice.tile));
        field<QComboBox>(dialog, "_combo_orientation")->setCurrentIndex(choice.orientation);
        field<QComboBox>(dialog, "_combo_placement")->setCurrentIndex(choice.fill ? 1 : 0);
        field<QSpinBox>(dialog, "_spin_copies")->setValue(choice.copies);
        field<QSpinBox>(dialog, "_spin_skip")->setValue(choice.skip);
        field<QDoubleSpinBox>(dialog, "_spin_margin")->setValue(choice.margin_mm);
        field<QDoubleSpinBox>(dialog, "_spin_gap")->setValue(choice.gap_mm);
    }

private slots:
    void initTestCase()
    {
        set_lang(u"en"_s);
        // The dialog warns of a margin narrower than the default printer
        // prints: this machine's printers are no part of these tests.
        qputenv("CUPS_SERVER", QFile::encodeName(QDir::temp().filePath(u"tessio-test-no-cups"_s)));
        // The dialog's memory goes here, never into the user's settings.
        QVERIFY(_settings_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _settings_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _settings_dir.path());
    }

    void init()
    {
        // Clears what the last test left before the window opens. This runs before every data row
        // too, so each row starts from the dialog's own defaults.
        QSettings(u"tessio"_s, u"tessio"_s).clear();
        open_window();
    }

    // Runs after a failed test as well. The language goes back to English because the Spanish rows
    // of plan_text change it, and the window closes before the directory with its picture is
    // removed.
    void cleanup()
    {
        set_lang(u"en"_s);
        close_window();
        _dir.reset();
    }

    void action_needs_a_picture()
    {
        auto* button = w<QPushButton>("_btn_print_sheet");
        auto* keys = w<QShortcut>("_print_sheet_shortcut");
        QCOMPARE(button->text(), u"PRINT SHEET"_s);
        QCOMPARE(keys->key(), QKeySequence(u"Ctrl+P"_s));
        QVERIFY(!button->isEnabled());
        QVERIFY(!keys->isEnabled());
        // Emitting the signal by hand passes over the shortcut's disabled state, so this checks
        // that the action itself refuses to open a dialog without a picture.
        emit keys->activated();
        QVERIFY(!_app->findChild<SheetDialog*>());

        // A file that is no picture leaves it off.
        const QString text = path(u"notes.png"_s);
        // The name says PNG and the content does not, so the button must follow what could be read
        // and not the extension.
        QVERIFY(write_all(text, "not a picture"));
        _app->_load_image(text);
        QTRY_VERIFY(!probe().preview().reducing());
        QVERIFY(!button->isEnabled());

        load({70, 90});
        QVERIFY(keys->isEnabled());
        // The dialog is looked for without a wait: the shortcut has to show it within the call,
        // even though the picture's size is read later.
        emit keys->activated();
        auto* dialog = _app->findChild<SheetDialog*>(u"_sheet_dialog"_s);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), u"Print sheet"_s);
    }

    void accessible_names()
    {
        load({70, 90});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        const char* names[] = {"_combo_paper", "_spin_paper_w", "_spin_paper_h", "_combo_paper_unit",
                               "_combo_orientation", "_combo_tile", "_spin_tile_w", "_spin_tile_h",
                               "_combo_tile_unit", "_combo_placement", "_spin_copies", "_spin_skip",
                               "_spin_margin", "_spin_gap", "_spin_bleed", "_check_marks", "_combo_marks",
                               "_check_turn_to_fill", "_view"};
        QStringList seen;
        for (const char* name : names) {
            const QString accessible = field<QWidget>(dialog, name)->accessibleName();
            QVERIFY2(!accessible.isEmpty(), name);
            QVERIFY2(!seen.contains(accessible), name);
            seen << accessible;
        }
        QCOMPARE(field<QWidget>(dialog, "_spin_paper_w")->accessibleName(), u"Paper: width"_s);
        QCOMPARE(field<QWidget>(dialog, "_combo_tile")->accessibleName(), u"Tile size"_s);
    }

    void plan_text_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("warning");

        // A4 is 210 × 297 mm: less 5 mm margins, 200 × 287; 35 × 45 mm
        // tiles 2 mm apart: (200 + 2) / 37 = 5 across, (287 + 2) / 47 = 6
        // down (landscape: 7 × 4, fewer). 350 px over 35 mm: 254 ppi.
        QTest::newRow("A4 passport") << u"en"_s << QSize(350, 450) << Choice{}
                                     << u"30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 254 ppi"_s << QString();
        QTest::newRow("Spanish") << u"es"_s << QSize(350, 450) << Choice{}
                                 << u"30 copias de 35 × 45 mm en A4 vertical, 5 × 6, 254 ppp"_s << QString();
        // 140 px over 35 mm: 101.6 ppi.
        QTest::newRow("soft") << u"en"_s << QSize(140, 180) << Choice{}
                              << u"30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 102 ppi"_s
                              << u"At 102 ppi the copies will print soft."_s;
        QTest::newRow("soft, Spanish") << u"es"_s << QSize(140, 180) << Choice{}
                                       << u"30 copias de 35 × 45 mm en A4 vertical, 5 × 6, 102 ppp"_s
                                       << u"A 102 ppp las copias saldrán borrosas."_s;
        Choice more;
        more.copies = 40;
        QTest::newRow("two pages") << u"en"_s << QSize(350, 450) << more
                                   << u"40 copies of 35 × 45 mm on A4 portrait, 2 pages, 5 × 6, 254 ppi"_s
                                   << QString();
        Choice skipped;
        skipped.skip = 3;
        QTest::newRow("skip") << u"en"_s << QSize(350, 450) << skipped
                              << u"27 copies of 35 × 45 mm on A4 portrait, 5 × 6, 3 skipped, 254 ppi"_s
                              << QString();
        // Letter 215.9 × 279.4 mm: 205.9 × 269.4 inside; 2 in = 50.8 mm:
        // 3 × 5 upright, 5 × 3 turned: equal, portrait. 450 px over 2 in.
        Choice square;
        square.paper = u"Letter"_s;
        square.tile = u"2x2in"_s;
        QTest::newRow("2 in on Letter") << u"en"_s << QSize(350, 450) << square
                                        << u"15 copies of 2 × 2 in on Letter portrait, 3 × 5, 225 ppi"_s
                                        << QString();
        // 40 mm squares: 4 × 6 either way. Fill: 350 px across 40 mm.
        Choice filled;
        filled.tile = u"40x40mm"_s;
        filled.fill = true;
        QTest::newRow("fill") << u"en"_s << QSize(350, 450) << filled
                              << u"24 copies of 40 × 40 mm on A4 portrait, 4 × 6, 222 ppi"_s << QString();
        // The window's 3 × 2 grid on A4 upright: (200 - 4) / 3 = 65.33 mm
        // by (287 - 2) / 2 = 142.5 mm; 350 px across 65.33 mm: 136 ppi.
        Choice grid;
        grid.tile = u"grid"_s;
        grid.orientation = 1;
        QTest::newRow("grid") << u"en"_s << QSize(350, 450) << grid
                              << u"6 copies of 65.33 × 142.5 mm on A4 portrait, 3 × 2, 136 ppi"_s
                              << u"At 136 ppi the copies will print soft."_s;
        // 10 mm margins on 10 × 15 cm: 80 × 130 inside; 35 mm across with
        // no gap: 2 × 2 upright, 3 × 1 turned (130 / 35 = 3, 80 / 45 = 1);
        // below the 2 × 2's 90 mm, 40 mm hold one copy turned, 45 × 35.
        Choice card;
        card.paper = u"10 × 15 cm"_s;
        card.margin_mm = 10;
        card.gap_mm = 0;
        QTest::newRow("card") << u"en"_s << QSize(350, 450) << card
                              << u"5 copies of 35 × 45 mm on 10 × 15 cm portrait, 2 × 2, 1 turned, 254 ppi"_s
                              << QString();
        QTest::newRow("card, Spanish")
            << u"es"_s << QSize(350, 450) << card
            << u"5 copias de 35 × 45 mm en 10 × 15 cm vertical, 2 × 2, 1 girada, 254 ppp"_s << QString();
        // 10 mm margins on A4: 190 × 277 inside; 35 × 45 mm 5 mm apart: 7 ×
        // 3 landscape (275 × 145), and below it 40 mm hold (277 + 5) / 50 =
        // 5 turned.
        Choice wide;
        wide.margin_mm = 10;
        wide.gap_mm = 5;
        QTest::newRow("turned, Spanish")
            << u"es"_s << QSize(350, 450) << wide
            << u"26 copias de 35 × 45 mm en A4 horizontal, 7 × 3, 5 giradas, 254 ppp"_s << QString();
    }

    void plan_text()
    {
        QFETCH(QString, lang);
        QFETCH(QSize, picture);
        QFETCH(Choice, choice);
        QFETCH(QString, summary);
        QFETCH(QString, warning);
        load(picture);
        set_lang(lang);
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        choose(dialog, choice);
        QCOMPARE(plain(field<QLabel>(dialog, "_lbl_summary")->text()), summary);
        auto* warnings = field<QLabel>(dialog, "_lbl_warnings");
        QCOMPARE(plain(warnings->text()), warning);
        QCOMPARE(!warnings->isHidden(), !warning.isEmpty());
        QVERIFY(field<QPushButton>(dialog, "_btn_print")->isEnabled());
    }

    void plan_warnings_by_kind_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("warnings");
        QTest::newRow("English") << u"en"_s
                                 << u"The picture states no resolution: taken as 72 ppi.\n"
                                    u"At 72 ppi the copies will print soft."_s;
        QTest::newRow("Spanish") << u"es"_s
                                 << u"La imagen no indica su resolución: se toma 72 ppp.\n"
                                    u"A 72 ppp las copias saldrán borrosas."_s;
    }

    // The plan's warnings are told by their kinds, in the window's language:
    // a picture that states no resolution, printed at its own size, is taken
    // as 72 ppi, and then prints soft.
    void plan_warnings_by_kind()
    {
        QFETCH(QString, lang);
        QFETCH(QString, warnings);
        // A PPM holds no resolution.
        const QString file = path(u"no_density.ppm"_s);
        QVERIFY(filled_picture({350, 450}).convertToFormat(QImage::Format_RGB888).save(file, "PPM"));
        _app->_load_image(file);
        QTRY_VERIFY(w<QPushButton>("_btn_print_sheet")->isEnabled());
        QTRY_VERIFY(probe().preview().preview_src_ready());
        set_lang(lang);
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        auto* tile = field<QComboBox>(dialog, "_combo_tile");
        tile->setCurrentIndex(tile->findData(u"natural"_s));
        QVERIFY(dialog->plan());
        QCOMPARE(plain(field<QLabel>(dialog, "_lbl_warnings")->text()), warnings);
    }

    void refused()
    {
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        // 4 × 6 in is 101.6 × 152.4 mm; A6 less its margins, 95 × 138.
        Choice big;
        // Turning the page does not help: 138 × 95 mm is wide enough for the tile's 101.6 mm but
        // not high enough for its 152.4. With no orientation left, there is no plan.
        big.paper = u"A6"_s;
        big.tile = u"4x6in"_s;
        choose(dialog, big);
        QVERIFY(!dialog->plan());
        QCOMPARE(field<QLabel>(dialog, "_lbl_summary")->text(), QString());
        // The reason for refusing is shown in the warnings' label; the summary stays empty, so
        // that no text of an earlier plan remains beside it.
        const QString why = field<QLabel>(dialog, "_lbl_warnings")->text();
        QVERIFY2(why.contains(u"larger than the printable area"_s), qPrintable(why));
        QVERIFY(!field<QPushButton>(dialog, "_btn_print")->isEnabled());

        // And back to a tile that fits.
        field<QComboBox>(dialog, "_combo_paper")->setCurrentIndex(
            field<QComboBox>(dialog, "_combo_paper")->findText(u"A4"_s));
        // Only the paper was changed, so the dialog must recover from a refusal on its own: A4
        // less its margins, 200 × 287 mm, holds the tile.
        QVERIFY(dialog->plan());
        QVERIFY(field<QPushButton>(dialog, "_btn_print")->isEnabled());
    }

    void custom_sizes()
    {
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        auto* paper = field<QComboBox>(dialog, "_combo_paper");
        QVERIFY(!field<QDoubleSpinBox>(dialog, "_spin_paper_w")->isEnabled());
        paper->setCurrentIndex(paper->count() - 1);
        QVERIFY(field<QDoubleSpinBox>(dialog, "_spin_paper_w")->isEnabled());
        // 8 × 5 in given landscape: a 5 × 8 in paper, 127 × 203.2 mm.
        field<QComboBox>(dialog, "_combo_paper_unit")->setCurrentIndex(
            field<QComboBox>(dialog, "_combo_paper_unit")->findData(u"in"_s));
        field<QDoubleSpinBox>(dialog, "_spin_paper_w")->setValue(8);
        field<QDoubleSpinBox>(dialog, "_spin_paper_h")->setValue(5);
        auto* tile = field<QComboBox>(dialog, "_combo_tile");
        tile->setCurrentIndex(tile->findData(u"custom"_s));
        field<QComboBox>(dialog, "_combo_tile_unit")->setCurrentIndex(
            field<QComboBox>(dialog, "_combo_tile_unit")->findData(u"cm"_s));
        field<QDoubleSpinBox>(dialog, "_spin_tile_w")->setValue(3);
        field<QDoubleSpinBox>(dialog, "_spin_tile_h")->setValue(3);
        field<QComboBox>(dialog, "_combo_orientation")->setCurrentIndex(1);
        // 117 × 193.2 mm inside; 30 mm + 2: (119 / 32) = 3 across,
        // (195.2 / 32) = 6 down. 450 px down 3 cm: 381 ppi.
        QCOMPARE(plain(field<QLabel>(dialog, "_lbl_summary")->text()),
                 u"18 copies of 3 × 3 cm on 5 × 8 in portrait, 3 × 6, 381 ppi"_s);
        QVERIFY(dialog->plan());
        QCOMPARE(dialog->plan()->page_width_pt, 360.0);
        QCOMPARE(dialog->plan()->page_height_pt, 576.0);
    }

    // Greyed, the size fields show the chosen paper's and tile's own size in
    // the unit it is stated in, never the last custom one; "Custom size"
    // starts from what they show. A size of 0 is planned (the grid, the
    // picture's own size): the fields show the plan's tile.
    void preset_sizes_shown_data()
    {
        QTest::addColumn<bool>("paper");
        QTest::addColumn<QString>("preset");  // a paper's name, a tile's key
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("unit");

        const struct {
            const char16_t* name;
            double width, height;
            const char16_t* unit;
        } papers[] = {
            {u"A3", 297, 420, u"mm"},       {u"A4", 210, 297, u"mm"},       {u"A5", 148, 210, u"mm"},
            {u"A6", 105, 148, u"mm"},       {u"Letter", 8.5, 11, u"in"},    {u"Legal", 8.5, 14, u"in"},
            {u"4 × 6 in", 4, 6, u"in"},     {u"10 × 15 cm", 10, 15, u"cm"}, {u"5 × 7 in", 5, 7, u"in"},
            {u"13 × 18 cm", 13, 18, u"cm"}, {u"3.5 × 5 in", 3.5, 5, u"in"}, {u"8 × 10 in", 8, 10, u"in"},
        };
        for (const auto& p : papers)
            QTest::addRow("paper %s", qPrintable(QString::fromUtf16(p.name)))
                << true << QString::fromUtf16(p.name) << p.width << p.height << QString::fromUtf16(p.unit);
        QCOMPARE(int(std::size(papers)), int(tesslib::known_papers().size()));
        const struct {
            const char16_t* key;
            double width, height;
            const char16_t* unit;
        } tiles[] = {
            {u"grid", 0, 0, u"mm"},       {u"35x45mm", 35, 45, u"mm"}, {u"2x2in", 2, 2, u"in"},
            {u"40x40mm", 40, 40, u"mm"},  {u"50x70mm", 50, 70, u"mm"}, {u"2.5x3.5in", 2.5, 3.5, u"in"},
            {u"4x6in", 4, 6, u"in"},      {u"natural", 0, 0, u"mm"},
        };
        for (const auto& t : tiles)
            QTest::addRow("tile %s", qPrintable(QString::fromUtf16(t.key)))
                << false << QString::fromUtf16(t.key) << t.width << t.height << QString::fromUtf16(t.unit);
    }

    void preset_sizes_shown()
    {
        QFETCH(bool, paper);
        QFETCH(QString, preset);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QString, unit);
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        auto* choice = field<QComboBox>(dialog, paper ? "_combo_paper" : "_combo_tile");
        auto* spin_w = field<QDoubleSpinBox>(dialog, paper ? "_spin_paper_w" : "_spin_tile_w");
        auto* spin_h = field<QDoubleSpinBox>(dialog, paper ? "_spin_paper_h" : "_spin_tile_h");
        auto* unit_combo = field<QComboBox>(dialog, paper ? "_combo_paper_unit" : "_combo_tile_unit");
        // A custom size unlike every preset, left behind.
        field<QComboBox>(dialog, "_combo_orientation")->setCurrentIndex(1);
        choice->setCurrentIndex(paper ? choice->count() - 1 : choice->findData(u"custom"_s));
        unit_combo->setCurrentIndex(unit_combo->findData(u"pt"_s));
        spin_w->setValue(77);
        spin_h->setValue(99);

        const int index = choice->findData(preset);
        QVERIFY2(index >= 0, qPrintable(preset));
        choice->setCurrentIndex(index);
        QVERIFY(dialog->plan());
        if (width == 0) {
            const double per_mm = 72.0 / 25.4;
            width = std::round(dialog->plan()->tile_width_pt / per_mm * 100) / 100;
            height = std::round(dialog->plan()->tile_height_pt / per_mm * 100) / 100;
        }
        QVERIFY(!spin_w->isEnabled());
        QCOMPARE(spin_w->value(), width);
        QCOMPARE(spin_h->value(), height);
        QCOMPARE(unit_combo->currentData().toString(), unit);
        const tesslib::Sheet chosen = dialog->sheet();

        // Custom starts from the size shown.
        choice->setCurrentIndex(paper ? choice->count() - 1 : choice->findData(u"custom"_s));
        QVERIFY(spin_w->isEnabled());
        QCOMPARE(spin_w->value(), width);
        QCOMPARE(spin_h->value(), height);
        QCOMPARE(unit_combo->currentData().toString(), unit);
        const tesslib::Sheet custom = dialog->sheet();
        if (paper) {
            QCOMPARE(custom.paper.width_pt, chosen.paper.width_pt);
            QCOMPARE(custom.paper.height_pt, chosen.paper.height_pt);
        } else {
            const double per = preset == u"grid" || preset == u"natural" ? 0.01 * 72 / 25.4 : 1e-9;
            QVERIFY2(qAbs(custom.tile_width_pt - dialog->plan()->tile_width_pt) <= per, qPrintable(preset));
            QVERIFY2(qAbs(custom.tile_height_pt - dialog->plan()->tile_height_pt) <= per, qPrintable(preset));
        }
    }

    // A change of unit converts the size to the field's precision, and back
    // again gives what was typed, not the rounded conversion.
    void unit_change_converts_data()
    {
        QTest::addColumn<bool>("paper");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("other");
        QTest::addColumn<double>("other_width");
        QTest::addColumn<double>("other_height");

        // 35 / 25.4 = 1.378, 45 / 25.4 = 1.772; the tile's fields have 2 decimals.
        QTest::newRow("tile mm, in") << false << 35.0 << 45.0 << u"mm"_s << u"in"_s << 1.38 << 1.77;
        QTest::newRow("tile in, cm") << false << 2.5 << 3.5 << u"in"_s << u"cm"_s << 6.35 << 8.89;
        QTest::newRow("tile cm, pt") << false << 3.0 << 4.0 << u"cm"_s << u"pt"_s << 85.04 << 113.39;
        // The paper's have 1: 210 / 25.4 = 8.27, 297 / 25.4 = 11.69.
        QTest::newRow("paper mm, in") << true << 210.0 << 297.0 << u"mm"_s << u"in"_s << 8.3 << 11.7;
        QTest::newRow("paper in, mm") << true << 8.5 << 11.0 << u"in"_s << u"mm"_s << 215.9 << 279.4;
    }

    void unit_change_converts()
    {
        QFETCH(bool, paper);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QString, unit);
        QFETCH(QString, other);
        QFETCH(double, other_width);
        QFETCH(double, other_height);
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        auto* choice = field<QComboBox>(dialog, paper ? "_combo_paper" : "_combo_tile");
        auto* spin_w = field<QDoubleSpinBox>(dialog, paper ? "_spin_paper_w" : "_spin_tile_w");
        auto* spin_h = field<QDoubleSpinBox>(dialog, paper ? "_spin_paper_h" : "_spin_tile_h");
        auto* unit_combo = field<QComboBox>(dialog, paper ? "_combo_paper_unit" : "_combo_tile_unit");
        choice->setCurrentIndex(paper ? choice->count() - 1 : choice->findData(u"custom"_s));
        unit_combo->setCurrentIndex(unit_combo->findData(unit));
        spin_w->setValue(width);
        spin_h->setValue(height);
        const tesslib::Sheet typed = dialog->sheet();

        unit_combo->setCurrentIndex(unit_combo->findData(other));
        QCOMPARE(spin_w->value(), other_width);
        QCOMPARE(spin_h->value(), other_height);
        // The sheet is what the fields show, near what was typed.
        const tesslib::Sheet converted = dialog->sheet();
        const double shown = paper ? converted.paper.width_pt : converted.tile_width_pt;
        const double was = paper ? typed.paper.width_pt : typed.tile_width_pt;
        QVERIFY2(qAbs(shown - was) / was < 0.01, qPrintable(u"%1 pt, typed %2 pt"_s.arg(shown).arg(was)));

        unit_combo->setCurrentIndex(unit_combo->findData(unit));
        QCOMPARE(spin_w->value(), width);
        QCOMPARE(spin_h->value(), height);
        const tesslib::Sheet back = dialog->sheet();
        QCOMPARE(paper ? back.paper.width_pt : back.tile_width_pt, was);
    }

    // A refusal speaks in the unit the tile is given in, as a sentence.
    void refusal_in_the_tiles_unit_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("why");

        // A6 is 105 × 148 mm, less 5 mm margins 95 × 138 mm: 3.74 × 5.43 in.
        QTest::newRow("in") << u"en"_s << u"in"_s << 5.0 << 7.0
                            << u"A tile of 5 × 7 in is larger than the printable area of A6 (3.74 × 5.43 in)."_s;
        QTest::newRow("cm, Spanish") << u"es"_s << u"cm"_s << 12.0 << 10.0
                                     << u"Una copia de 12 × 10 cm es más grande que el área imprimible de A6 "
                                        u"(9,5 × 13,8 cm)."_s;
        QTest::newRow("no size") << u"en"_s << u"in"_s << 0.0 << 2.0
                                 << u"A tile needs a width and a height above 0."_s;
    }

    void refusal_in_the_tiles_unit()
    {
        QFETCH(QString, lang);
        QFETCH(QString, unit);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QString, why);
        load({350, 450});
        set_lang(lang);
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        auto* paper = field<QComboBox>(dialog, "_combo_paper");
        paper->setCurrentIndex(paper->findText(u"A6"_s));
        auto* tile = field<QComboBox>(dialog, "_combo_tile");
        tile->setCurrentIndex(tile->findData(u"custom"_s));
        auto* unit_combo = field<QComboBox>(dialog, "_combo_tile_unit");
        unit_combo->setCurrentIndex(unit_combo->findData(unit));
        field<QDoubleSpinBox>(dialog, "_spin_tile_w")->setValue(width);
        field<QDoubleSpinBox>(dialog, "_spin_tile_h")->setValue(height);
        QVERIFY(!dialog->plan());
        QCOMPARE(plain(field<QLabel>(dialog, "_lbl_warnings")->text()), why);
        QCOMPARE(plain(dialog->error()), why);
    }

    // Cut marks are drawn in the margin and the gaps: a sheet with no room
    // for any says so.
    void cut_marks_without_room_data()
    {
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<bool>("marks");
        QTest::addColumn<QString>("warning");

        const QString none = u"With no margin and no gap there is no room for cut marks: none are drawn."_s;
        // The window's 3 × 2 grid fills A4 from edge to edge.
        Choice grid;
        grid.tile = u"grid"_s;
        grid.orientation = 1;
        grid.margin_mm = 0;
        grid.gap_mm = 0;
        QTest::newRow("grid, no room") << grid << true << none;
        QTest::newRow("grid, no marks asked") << grid << false << QString();
        Choice gap = grid;
        gap.gap_mm = 1;
        QTest::newRow("grid, a gap") << gap << true << QString();
        Choice margin = grid;
        margin.margin_mm = 1;
        QTest::newRow("grid, a margin") << margin << true << QString();
        // 5 × 6 copies of 35 × 45 mm leave A4's edges free: the marks go there.
        Choice passport;
        passport.margin_mm = 0;
        passport.gap_mm = 0;
        QTest::newRow("passport, edges free") << passport << true << QString();
    }

    void cut_marks_without_room()
    {
        QFETCH(Choice, choice);
        QFETCH(bool, marks);
        QFETCH(QString, warning);
        // Sharp enough at 70 mm across: no other warning.
        load({1400, 1800});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        choose(dialog, choice);
        field<QCheckBox>(dialog, "_check_marks")->setChecked(marks);
        QVERIFY(dialog->plan());
        auto* warnings = field<QLabel>(dialog, "_lbl_warnings");
        QCOMPARE(plain(warnings->text()), warning);
        QCOMPARE(!warnings->isHidden(), !warning.isEmpty());
        if (marks)
            QCOMPARE(dialog->plan()->page_marks.at(0).empty(), !warning.isEmpty());
        QVERIFY(field<QPushButton>(dialog, "_btn_print")->isEnabled());

        set_lang(u"es"_s);
        field<QCheckBox>(dialog, "_check_marks")->setChecked(!marks);
        field<QCheckBox>(dialog, "_check_marks")->setChecked(marks);
        if (!warning.isEmpty())
            QCOMPARE(warnings->text(),
                     u"Sin margen ni separación no hay lugar para las marcas de corte: no se dibujan."_s);
    }

    // The bleed and the marks' style from the dialog's fields, told in the
    // summary in the window's words; a bleed asked of a fitted picture
    // warned of. 350 x 450 px filled over 35 x 45 mm and a bleed of 3 mm
    // (41 x 51 mm): 350 px over 41 mm, 217 ppi; A4 less its margins and the
    // bleed, 194 x 281 mm, gaps of 6: 4 x 5 portrait, 7 x 3 landscape; with
    // a line along each gap, 6.35 mm: 4 x 5, 6 x 3. A bleed of 2.5 mm:
    // gaps of 5, 5 x 5 portrait, 7 x 4 landscape, 222 ppi.
    void bleed_and_mark_style_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<double>("bleed");
        QTest::addColumn<int>("style");  // the combo's index, as MarkStyle counts
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("warning");
        QTest::newRow("corners") << u"en"_s << true << 3.0 << 0
                                 << u"26 copies of 35 × 45 mm on A4 landscape, 7 × 3, bleed 3 mm (gaps of 6 mm), 5 turned, 217 ppi"_s
                                 << QString();
        QTest::newRow("lines along the gaps")
            << u"en"_s << true << 3.0 << 2
            << u"20 copies of 35 × 45 mm on A4 portrait, 4 × 5, bleed 3 mm (gaps of 6.35 mm), 217 ppi"_s << QString();
        QTest::newRow("guillotine lines, Spanish")
            << u"es"_s << true << 2.5 << 1
            << u"28 copias de 35 × 45 mm en A4 horizontal, 7 × 4, sangrado de 2,5 mm (separaciones de 5 mm), 222 ppp"_s
            << QString();
        QTest::newRow("fit") << u"en"_s << false << 3.0 << 0
                             << u"30 copies of 35 × 45 mm on A4 portrait, 5 × 6, 254 ppi"_s
                             << u"A bleed of 3 mm is for filled copies: a fitted picture does not reach its copy's edge, "
                                u"and none is printed."_s;
    }

    void bleed_and_mark_style()
    {
        QFETCH(QString, lang);
        QFETCH(bool, fill);
        QFETCH(double, bleed);
        QFETCH(int, style);
        QFETCH(QString, summary);
        QFETCH(QString, warning);
        set_lang(lang);
        const auto restore = qScopeGuard([] { set_lang(u"en"_s); });
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        Choice choice;
        choice.fill = fill;
        choose(dialog, choice);
        auto* marks = field<QCheckBox>(dialog, "_check_marks");
        auto* combo = field<QComboBox>(dialog, "_combo_marks");
        marks->setChecked(false);
        QVERIFY(!combo->isEnabled());
        marks->setChecked(true);
        QVERIFY(combo->isEnabled());
        combo->setCurrentIndex(style);
        field<QDoubleSpinBox>(dialog, "_spin_bleed")->setValue(bleed);
        QVERIFY(dialog->plan());
        QCOMPARE(plain(field<QLabel>(dialog, "_lbl_summary")->text()), summary);
        QCOMPARE(plain(field<QLabel>(dialog, "_lbl_warnings")->text()), warning);
        const tesslib::Sheet sheet = dialog->sheet();
        QCOMPARE(int(sheet.mark_style), style);
        QVERIFY(sheet.bleed_pt && std::abs(*sheet.bleed_pt - bleed * 72 / 25.4) < 1e-9);
        QVERIFY(!dialog->plan()->page_marks.at(0).empty());
        // Remembered.
        const QPointer<SheetDialog> first = dialog;
        QTest::mouseClick(field<QPushButton>(dialog, "_btn_close"), Qt::LeftButton);
        QTRY_VERIFY(first.isNull());
        dialog = open_dialog();
        QVERIFY(dialog);
        QCOMPARE(field<QDoubleSpinBox>(dialog, "_spin_bleed")->value(), bleed);
        QCOMPARE(field<QComboBox>(dialog, "_combo_marks")->currentIndex(), style);
        // None asked: no bleed.
        field<QDoubleSpinBox>(dialog, "_spin_bleed")->setValue(0);
        QVERIFY(!dialog->sheet().bleed_pt);
        QTest::mouseClick(field<QPushButton>(dialog, "_btn_close"), Qt::LeftButton);
    }

    // Paper names, units and numbers as the window's language writes them,
    // a unit never alone on a line.
    void numbers_in_the_interface_language_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("small_photo");  // the paper list's 3.5 × 5 in
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("inch");
        QTest::addColumn<QString>("shown");  // 3.5 in the tile's width field
        QTest::addColumn<QString>("summary");

        QTest::newRow("en") << u"en"_s << u"3.5\u00a0×\u00a05\u00a0in"_s << u"Letter"_s << u"in"_s << u"3.50"_s
                            << u"6 copies of 65.33\u00a0×\u00a0142.5\u00a0mm on A4 portrait, 3\u00a0×\u00a02, 136\u00a0ppi"_s;
        QTest::newRow("es") << u"es"_s << u"3,5\u00a0×\u00a05\u00a0pulg."_s << u"Carta"_s << u"pulg."_s << u"3,50"_s
                            << u"6 copias de 65,33\u00a0×\u00a0142,5\u00a0mm en A4 vertical, 3\u00a0×\u00a02, 136\u00a0ppp"_s;
    }

    void numbers_in_the_interface_language()
    {
        QFETCH(QString, lang);
        QFETCH(QString, small_photo);
        QFETCH(QString, letter);
        QFETCH(QString, inch);
        QFETCH(QString, shown);
        QFETCH(QString, summary);
        load({350, 450});
        set_lang(lang);
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        auto* paper = field<QComboBox>(dialog, "_combo_paper");
        QCOMPARE(paper->itemText(paper->findData(u"3.5 × 5 in"_s)), small_photo);
        QCOMPARE(paper->itemText(paper->findData(u"Letter"_s)), letter);
        auto* unit = field<QComboBox>(dialog, "_combo_tile_unit");
        QCOMPARE(unit->itemText(unit->findData(u"in"_s)), inch);

        Choice grid;
        grid.tile = u"grid"_s;
        grid.orientation = 1;
        choose(dialog, grid);
        QCOMPARE(field<QLabel>(dialog, "_lbl_summary")->text(), summary);

        // Letter is remembered by the library's name, whatever it is called.
        paper->setCurrentIndex(paper->findData(u"Letter"_s));
        QCOMPARE(QSettings(u"tessio"_s, u"tessio"_s).value(u"sheet/paper"_s).toString(), u"Letter"_s);
        auto* tile = field<QComboBox>(dialog, "_combo_tile");
        tile->setCurrentIndex(tile->findData(u"2.5x3.5in"_s));
        tile->setCurrentIndex(tile->findData(u"custom"_s));
        auto* width = field<QDoubleSpinBox>(dialog, "_spin_tile_w");
        width->setValue(3.5);
        QCOMPARE(width->text(), shown);
        QVERIFY(plain(field<QLabel>(dialog, "_lbl_summary")->text()).contains(u"3.5 × 3.5 in"_s.replace(u'.', QLocale(lang).decimalPoint()).replace(u"in"_s, inch)));
    }

    // Lengths to the hundredth a field holds, counts and resolutions grouped
    // as the window's language groups digits.
    void custom_tile_numbers_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<double>("width_mm");
        QTest::addColumn<double>("height_mm");
        QTest::addColumn<QString>("summary");

        // Turned, 287 × 200 mm inside: (289 / 125.45) = 2 across, (202 /
        // 52) = 3 down; upright 1 × 5. 450 px down 50 mm: 229 ppi.
        QTest::newRow("hundredths") << u"en"_s << 123.45 << 50.0
                                    << u"6 copies of 123.45 × 50 mm on A4 landscape, 2 × 3, 229 ppi"_s;
        QTest::newRow("hundredths, Spanish") << u"es"_s << 123.45 << 50.0
                                             << u"6 copias de 123,45 × 50 mm en A4 horizontal, 2 × 3, 229 ppp"_s;
        // (202 / 2.5) = 80 across, (289 / 2.5) = 115 down; 450 px down 0.5
        // mm: 22860 ppi. Spanish groups no number of four digits.
        QTest::newRow("thousands") << u"en"_s << 0.5 << 0.5
                                   << u"9,200 copies of 0.5 × 0.5 mm on A4 portrait, 80 × 115, 22,860 ppi"_s;
        QTest::newRow("thousands, Spanish") << u"es"_s << 0.5 << 0.5
                                            << u"9200 copias de 0,5 × 0,5 mm en A4 vertical, 80 × 115, 22.860 ppp"_s;
    }

    void custom_tile_numbers()
    {
        QFETCH(QString, lang);
        QFETCH(double, width_mm);
        QFETCH(double, height_mm);
        QFETCH(QString, summary);
        load({350, 450});
        set_lang(lang);
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        Choice custom;
        custom.tile = u"custom"_s;
        choose(dialog, custom);
        field<QComboBox>(dialog, "_combo_tile_unit")->setCurrentIndex(
            field<QComboBox>(dialog, "_combo_tile_unit")->findData(u"mm"_s));
        field<QDoubleSpinBox>(dialog, "_spin_tile_w")->setValue(width_mm);
        field<QDoubleSpinBox>(dialog, "_spin_tile_h")->setValue(height_mm);
        QCOMPARE(plain(field<QLabel>(dialog, "_lbl_summary")->text()), summary);
    }

    // A custom paper's size as its fields write it, grouped alike.
    void custom_paper_numbers_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("summary");

        // Upright, 790 × 1190 mm inside: (792 / 37) = 21 across, (1192 /
        // 47) = 25 down.
        QTest::newRow("en") << u"en"_s << u"1,200.0"_s
                            << u"525 copies of 35 × 45 mm on 800 × 1,200 mm portrait, 21 × 25, 254 ppi"_s;
        // Spanish groups no number of four digits.
        QTest::newRow("es") << u"es"_s << u"1200,0"_s
                            << u"525 copias de 35 × 45 mm en 800 × 1200 mm vertical, 21 × 25, 254 ppp"_s;
    }

    void custom_paper_numbers()
    {
        QFETCH(QString, lang);
        QFETCH(QString, shown);
        QFETCH(QString, summary);
        load({350, 450});
        set_lang(lang);
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        Choice upright;
        upright.orientation = 1;
        choose(dialog, upright);
        auto* paper = field<QComboBox>(dialog, "_combo_paper");
        paper->setCurrentIndex(paper->count() - 1);  // the custom size
        auto* unit = field<QComboBox>(dialog, "_combo_paper_unit");
        unit->setCurrentIndex(unit->findData(u"mm"_s));
        auto* width = field<QDoubleSpinBox>(dialog, "_spin_paper_w");
        width->setValue(1200);
        field<QDoubleSpinBox>(dialog, "_spin_paper_h")->setValue(800);
        QCOMPARE(width->text(), shown);
        QCOMPARE(plain(field<QLabel>(dialog, "_lbl_summary")->text()), summary);
    }

    void remembered()
    {
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        // Each value differs from the default, so a field that was not stored comes back visibly
        // wrong.
        Choice choice;
        choice.paper = u"Letter"_s;
        choice.tile = u"custom"_s;
        choice.orientation = 2;
        choice.fill = true;
        choice.copies = 7;
        choice.skip = 1;
        choice.margin_mm = 3.5;
        choice.gap_mm = 1;
        choose(dialog, choice);
        // Done after choose(), which has selected the custom tile; the unit again comes before the
        // two sizes.
        field<QComboBox>(dialog, "_combo_tile_unit")->setCurrentIndex(
            field<QComboBox>(dialog, "_combo_tile_unit")->findData(u"in"_s));
        field<QDoubleSpinBox>(dialog, "_spin_tile_w")->setValue(1.25);
        field<QDoubleSpinBox>(dialog, "_spin_tile_h")->setValue(1.5);
        field<QCheckBox>(dialog, "_check_marks")->setChecked(true);
        // Turns null when the dialog is destroyed. Without waiting for that, the next
        // open_dialog() could find the closed dialog by its name and the test would compare it
        // with itself.
        const QPointer<SheetDialog> first = dialog;
        QTest::mouseClick(field<QPushButton>(dialog, "_btn_close"), Qt::LeftButton);
        QTRY_VERIFY(first.isNull());

        // A new dialog in the same window: what it shows now can only have been kept outside the
        // first one.
        dialog = open_dialog();
        QVERIFY(dialog);
        QCOMPARE(field<QComboBox>(dialog, "_combo_paper")->currentText(), u"Letter"_s);
        QCOMPARE(field<QComboBox>(dialog, "_combo_tile")->currentData().toString(), u"custom"_s);
        QCOMPARE(field<QComboBox>(dialog, "_combo_tile_unit")->currentData().toString(), u"in"_s);
        QCOMPARE(field<QDoubleSpinBox>(dialog, "_spin_tile_w")->value(), 1.25);
        QCOMPARE(field<QDoubleSpinBox>(dialog, "_spin_tile_h")->value(), 1.5);
        QCOMPARE(field<QComboBox>(dialog, "_combo_orientation")->currentIndex(), 2);
        QCOMPARE(field<QComboBox>(dialog, "_combo_placement")->currentIndex(), 1);
        QCOMPARE(field<QSpinBox>(dialog, "_spin_copies")->value(), 7);
        QCOMPARE(field<QSpinBox>(dialog, "_spin_skip")->value(), 1);
        QCOMPARE(field<QDoubleSpinBox>(dialog, "_spin_margin")->value(), 3.5);
        QCOMPARE(field<QDoubleSpinBox>(dialog, "_spin_gap")->value(), 1.0);
        QVERIFY(field<QCheckBox>(dialog, "_check_marks")->isChecked());
        const tesslib::Sheet sheet = dialog->sheet();
        // The remembered inches as they reach the sheet: 1.25 × 72 = 90 and 1.5 × 72 = 108 points.
        QCOMPARE(sheet.tile_width_pt, 90.0);
        QCOMPARE(sheet.tile_height_pt, 108.0);
        QVERIFY(sheet.cut_marks);

        // Kept where the test put them, not in the user's settings.
        QSettings stored(u"tessio"_s, u"tessio"_s);
        // Guards the redirection made in initTestCase(): had it not taken effect, the tests would
        // be clearing and writing the user's own settings.
        QVERIFY2(stored.fileName().startsWith(_settings_dir.path()), qPrintable(stored.fileName()));
        QCOMPARE(stored.value(u"sheet/paper"_s).toString(), u"Letter"_s);
    }

    // A custom paper comes back in the unit it was given in: 8.5 × 11 in,
    // not 8.5 × 11 mm.
    void custom_paper_remembered_in_its_unit()
    {
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        auto* paper = field<QComboBox>(dialog, "_combo_paper");
        const int custom = paper->count() - 1;
        paper->setCurrentIndex(custom);
        auto* unit = field<QComboBox>(dialog, "_combo_paper_unit");
        unit->setCurrentIndex(unit->findData(u"in"_s));
        field<QDoubleSpinBox>(dialog, "_spin_paper_w")->setValue(8.5);
        field<QDoubleSpinBox>(dialog, "_spin_paper_h")->setValue(11);
        field<QComboBox>(dialog, "_combo_orientation")->setCurrentIndex(1);
        QVERIFY(dialog->plan());
        QCOMPARE(dialog->plan()->page_width_pt, 612.0);
        const QPointer<SheetDialog> first = dialog;
        QTest::mouseClick(field<QPushButton>(dialog, "_btn_close"), Qt::LeftButton);
        QTRY_VERIFY(first.isNull());

        dialog = open_dialog();
        QVERIFY(dialog);
        QCOMPARE(field<QComboBox>(dialog, "_combo_paper")->currentIndex(), custom);
        QCOMPARE(field<QComboBox>(dialog, "_combo_paper_unit")->currentData().toString(), u"in"_s);
        QCOMPARE(field<QDoubleSpinBox>(dialog, "_spin_paper_w")->value(), 8.5);
        QCOMPARE(field<QDoubleSpinBox>(dialog, "_spin_paper_h")->value(), 11.0);
        QVERIFY(field<QDoubleSpinBox>(dialog, "_spin_paper_w")->isEnabled());
        const tesslib::Sheet sheet = dialog->sheet();
        QCOMPARE(sheet.paper.width_pt, 612.0);
        QCOMPARE(sheet.paper.height_pt, 792.0);
        QVERIFY(dialog->plan());
        QCOMPARE(dialog->plan()->page_width_pt, 612.0);
        QCOMPARE(dialog->plan()->page_height_pt, 792.0);
    }

    void preview_to_scale()
    {
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        choose(dialog, Choice{});
        dialog->resize(900, 700);
        auto* view = field<SheetView>(dialog, "_view");
        // The new size takes effect through the event loop; the wait ensures that the paper is
        // measured at its final size and large enough for its tiles to be told apart.
        QTRY_VERIFY(view->height() > 300);
        const QRectF paper = view->paper_rect();
        QCOMPARE(paper.width() / paper.height(), 210.0 / 297.0);
        // The paper alone, without its shadow.
        const QImage shot = view->grab().toImage().copy(paper.toRect());
        // The scale comes from the paper as drawn. If it were 420 pixels wide, a pixel would be
        // 0.5 mm and the slack below 0.75 mm.
        const double mm_per_px = 210.0 / paper.width();
        // Across the first row of tiles (its middle 8.5 + 22.5 mm down),
        // then down the first column (13.5 + 17.5 mm across); a pixel's
        // slack for the small drawing.
        const QList<Run> across = runs(shot, true, int(31.0 / mm_per_px), mm_per_px);
        const QList<Run> down = runs(shot, false, int(31.0 / mm_per_px), mm_per_px);
        const double slack = 1.5 * mm_per_px;
        QVERIFY2(runs_match(across, 5, 13.5, 37, 35, slack), qPrintable(run_text(across)));
        QVERIFY2(runs_match(down, 6, 8.5, 47, 45, slack), qPrintable(run_text(down)));
    }

    // Turned copies, on at first: on 10 × 15 cm with 10 mm margins and no
    // gap, the 2 × 2 grid of 35 × 45 mm and below it one copy turned, 45 ×
    // 35 mm, the grid and it centred together (15 mm from the left, 12.5
    // from the top, the turned one from 102.5 to 137.5 mm down). The
    // 350 × 450 picture turned fits it whole, 45 mm across; upright it would
    // be 27.2 mm. Unchecked, the grid alone is centred (30 to 120 mm down),
    // and the choice is kept for the next time.
    void turned_copies_in_the_preview()
    {
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        Choice card;
        card.paper = u"10 × 15 cm"_s;
        card.margin_mm = 10;
        card.gap_mm = 0;
        choose(dialog, card);
        auto* turn = field<QCheckBox>(dialog, "_check_turn_to_fill");
        QCOMPARE(turn->text(), u"Fill the rest with turned copies"_s);
        QVERIFY(turn->isChecked());
        QVERIFY(turn->isEnabled());
        QVERIFY(dialog->sheet().turn_to_fill);
        QCOMPARE(plain(field<QLabel>(dialog, "_lbl_summary")->text()),
                 u"5 copies of 35 × 45 mm on 10 × 15 cm portrait, 2 × 2, 1 turned, 254 ppi"_s);
        QCOMPARE(dialog->plan()->turned, 1);
        dialog->resize(900, 700);
        auto* view = field<SheetView>(dialog, "_view");
        QTRY_VERIFY(view->height() > 300);
        const auto rows = [view](double at_mm, bool across) {
            const QRectF paper = view->paper_rect();
            const QImage shot = view->grab().toImage().copy(paper.toRect());
            const double mm_per_px = 100.0 / paper.width();
            return runs(shot, across, int(at_mm / mm_per_px), mm_per_px);
        };
        const double slack = 1.5 * 100.0 / view->paper_rect().width();
        // Across the turned copy, 130 mm down; down through it, 37.5 mm across.
        QVERIFY2(runs_match(rows(130, true), 1, 15, 0, 45, slack), qPrintable(run_text(rows(130, true))));
        QVERIFY2(runs_match(rows(37.5, false), 1, 12.5, 0, 125, slack), qPrintable(run_text(rows(37.5, false))));

        turn->setChecked(false);
        QVERIFY(!dialog->sheet().turn_to_fill);
        QCOMPARE(dialog->plan()->turned, 0);
        QCOMPARE(plain(field<QLabel>(dialog, "_lbl_summary")->text()),
                 u"4 copies of 35 × 45 mm on 10 × 15 cm portrait, 2 × 2, 254 ppi"_s);
        QVERIFY2(rows(130, true).isEmpty(), qPrintable(run_text(rows(130, true))));
        QVERIFY2(runs_match(rows(37.5, false), 1, 30, 0, 90, slack), qPrintable(run_text(rows(37.5, false))));
        QVERIFY(!Settings().sheet().turn_to_fill);

        // Greyed where there is no strip: the picture's grid fills the page.
        auto* tile = field<QComboBox>(dialog, "_combo_tile");
        tile->setCurrentIndex(tile->findData(u"grid"_s));
        QVERIFY(!turn->isEnabled());
        const QPointer<SheetDialog> first = dialog;
        QTest::mouseClick(field<QPushButton>(dialog, "_btn_close"), Qt::LeftButton);
        QTRY_VERIFY(first.isNull());
        dialog = open_dialog();
        QVERIFY(dialog);
        QVERIFY(!field<QCheckBox>(dialog, "_check_turn_to_fill")->isChecked());
    }

    // Opened before the window's reduced copy of the picture is made: the
    // paper and its plan at once, the copies as soon as the copy comes.
    void preview_shows_the_picture_once_made()
    {
        // Atomic because the reduction's thread and the test's thread both use them: `held` tells
        // the test that the hook was reached, `release` lets the reduction go on.
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        // Parks the reduction until it is released or cancelled. Heeding `cancel` matters: a
        // window closed or a picture replaced meanwhile would otherwise wait for a thread that
        // never ends.
        preview_reduction_started = [&](const QString&, const std::atomic<bool>& cancel) {
            held = true;
            while (!release.load() && !cancel.load())
                QThread::msleep(1);
        };
        // A failed check returns from the test at once; this still frees the waiting thread and
        // removes the hook, which refers to local variables. It is declared after them so that it
        // runs before they are gone.
        const auto let_go = qScopeGuard([&] {
            release = true;
            preview_reduction_started = nullptr;
        });
        _app->_load_image(write_picture({350, 450}));
        QTRY_VERIFY(held.load());
        QTRY_VERIFY(w<QPushButton>("_btn_print_sheet")->isEnabled());
        // Confirms that the dialog is about to open while the copy is still held back; otherwise
        // the test would prove nothing.
        QVERIFY(probe().preview().reducing());
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        choose(dialog, Choice{});
        dialog->resize(900, 700);
        auto* view = field<SheetView>(dialog, "_view");
        QTRY_VERIFY(view->height() > 300);
        QVERIFY(dialog->plan().has_value());
        // Across the first row of tiles, as preview_to_scale looks.
        const auto across = [view] {
            const QRectF paper = view->paper_rect();
            const QImage shot = view->grab().toImage().copy(paper.toRect());
            const double mm_per_px = 210.0 / paper.width();
            return runs(shot, true, int(31.0 / mm_per_px), mm_per_px);
        };
        // The plan is there but no tile is drawn yet, so the empty result comes from the missing
        // copy and not from a refused plan.
        QVERIFY2(across().isEmpty(), qPrintable(run_text(across())));

        release = true;
        QTRY_VERIFY(probe().preview().preview_src_ready());
        const double slack = 1.5 * 210.0 / view->paper_rect().width();
        // The view has to redraw by itself when the copy arrives: no field is touched between the
        // release and this check.
        QTRY_VERIFY2(runs_match(across(), 5, 13.5, 37, 35, slack), qPrintable(run_text(across())));
    }

    // The picture's size and resolution are read once, off the GUI thread:
    // the dialog answers while the read is held, plans once it is done, and
    // plans again from what it read as its fields change.
    void picture_read_once_off_the_gui_thread()
    {
        // Loaded before the hook is set, so that only reads made for the dialog are counted.
        load({350, 450});
        std::atomic<int> reads{0};
        std::atomic<bool> on_gui_thread{false};
        std::atomic<bool> release{false};
        sheet_read_started = [&](const QString&) {
            ++reads;
            // Read where the dialog lives, it would wait for itself.
            if (QThread::currentThread() == qApp->thread()) {
                on_gui_thread = true;
                // Returning lets the test go on and fail on the flag below, where waiting would
                // freeze the whole run.
                return;
            }
            while (!release.load())
                QThread::msleep(1);
        };
        const auto let_go = qScopeGuard([&] {
            release = true;
            sheet_read_started = nullptr;
        });
        // Not open_dialog(), which waits until the reading is over and would give up while the
        // hook holds it.
        QTest::mouseClick(w<QPushButton>("_btn_print_sheet"), Qt::LeftButton);
        auto* dialog = _app->findChild<SheetDialog*>(u"_sheet_dialog"_s);
        QVERIFY(dialog && dialog->isVisible());
        QTRY_COMPARE(reads.load(), 1);
        QVERIFY(!on_gui_thread.load());
        // The state in between: no plan yet, but no error either, and saving is off because there
        // is nothing to save.
        QVERIFY(dialog->reading());
        QVERIFY(!dialog->plan().has_value());
        QVERIFY(dialog->error().isEmpty());
        QVERIFY(!field<QPushButton>(dialog, "_btn_save_pdf")->isEnabled());
        // The fields answer meanwhile.
        choose(dialog, Choice{});
        QCOMPARE(field<QComboBox>(dialog, "_combo_paper")->currentText(), u"A4"_s);
        QVERIFY(!dialog->plan().has_value());

        release = true;
        // No field is touched after the release; the end of the read alone must bring the plan.
        QTRY_VERIFY(dialog->plan().has_value());
        QCOMPARE(dialog->plan()->cols, 5);
        QCOMPARE(dialog->plan()->rows, 6);
        // 350 pixels across 35 mm: 254 ppi.
        QCOMPARE(std::lround(dialog->plan()->ppi), 254L);
        QVERIFY(field<QPushButton>(dialog, "_btn_save_pdf")->isEnabled());
        field<QSpinBox>(dialog, "_spin_copies")->setValue(4);
        // Compared without a wait: the new plan comes from the size already read, with no second
        // trip to the other thread.
        QCOMPARE(dialog->plan()->copies, 4);
        field<QComboBox>(dialog, "_combo_paper")->setCurrentIndex(
            field<QComboBox>(dialog, "_combo_paper")->findText(u"A6"_s));
        // A6's 95 x 138 mm inside its margins holds 2 x 2 portrait, 3 x 2
        // landscape: 140/37 = 3.8, 97/47 = 2.1.
        QCOMPARE(dialog->plan()->per_page, 6);
        QVERIFY(dialog->plan()->landscape);
        // Two changes of the fields later the file has still been read just once.
        QCOMPARE(reads.load(), 1);
    }

    void prints_to_pdf_data()
    {
        // Each choice is run both ways against the same numbers, so printing and saving cannot
        // drift apart in where they put the tiles.
        QTest::addColumn<bool>("printed");  // else saved as PDF
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<QSizeF>("page_pt");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("x0");  // mm, the first picture's left edge
        QTest::addColumn<double>("dx");  // mm, one tile to the next
        QTest::addColumn<double>("across");  // mm, the picture's width
        QTest::addColumn<double>("y0");
        QTest::addColumn<double>("dy");
        QTest::addColumn<double>("high");  // mm, its height

        // 5 × 35 + 4 × 2 = 183 mm wide on 210: 13.5 mm in; 6 × 45 + 5 × 2
        // = 280 high on 297: 8.5 mm down.
        for (const bool printed : {true, false})
            QTest::addRow("A4, 35 × 45 mm, %s", printed ? "printed" : "PDF")
                << printed << QSize(350, 450) << Choice{} << QSizeF(595.276, 841.89) << 5 << 6 << 13.5 << 37.0
                << 35.0 << 8.5 << 47.0 << 45.0;
        // Letter turned: 279.4 × 215.9 mm; 2 in = 50.8 mm: 5 × 3 in
        // 269.4 × 205.9. Block 262 × 156.4: 8.7 in, 29.75 down. The
        // 7:9 picture fitted: 50.8 high, 39.51 wide, 5.64 in from its tile.
        Choice letter;
        letter.paper = u"Letter"_s;
        letter.tile = u"2x2in"_s;
        letter.orientation = 2;
        for (const bool printed : {true, false})
            QTest::addRow("Letter landscape, 2 × 2 in, %s", printed ? "printed" : "PDF")
                << printed << QSize(350, 450) << letter << QSizeF(792, 612) << 5 << 3 << 14.344 << 52.8 << 39.511
                << 29.75 << 52.8 << 50.8;
    }

    // Printed through the print path into a PDF, or saved as the sheet's
    // PDF: the same page, every copy where the plan puts it.
    void prints_to_pdf()
    {
        QFETCH(bool, printed);
        QFETCH(QSize, picture);
        QFETCH(Choice, choice);
        QFETCH(QSizeF, page_pt);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(double, x0);
        QFETCH(double, dx);
        QFETCH(double, across);
        QFETCH(double, y0);
        QFETCH(double, dy);
        QFETCH(double, high);
        const QString pdfinfo = QStandardPaths::findExecutable(u"pdfinfo"_s);
        const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
        if (pdfinfo.isEmpty() || pdftoppm.isEmpty())
            QSKIP("poppler-utils (pdfinfo, pdftoppm) is not installed");

        load(picture);
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        choose(dialog, choice);
        QString pdf;
        if (printed) {
            pdf = path(u"printed.pdf"_s);
            _dialogs->print_answer = pdf;
            QTest::mouseClick(field<QPushButton>(dialog, "_btn_print"), Qt::LeftButton);
            QVERIFY(probe().job_ends());
            QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Sheet sent to the printer"_s);
            // The print dialog was shown the sheet's paper.
            QCOMPARE(_asked.size(), 1);
            QCOMPARE(_asked[0].kind, u"print"_s);
            const QSizeF asked = _asked[0].layout.fullRectPoints().size();
            QVERIFY2(qAbs(asked.width() - page_pt.width()) < 1 && qAbs(asked.height() - page_pt.height()) < 1,
                     qPrintable(u"%1 x %2"_s.arg(asked.width()).arg(asked.height())));
        } else {
            // No extension given: the PDF's is added.
            _dialogs->save_answer = path(u"saved"_s);
            pdf = path(u"saved.pdf"_s);
            QTest::mouseClick(field<QPushButton>(dialog, "_btn_save_pdf"), Qt::LeftButton);
            QVERIFY(probe().job_ends());
            QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Sheet saved"_s);
            QCOMPARE(probe().output_path(), pdf);
            QCOMPARE(_asked.size(), 1);
            QCOMPARE(_asked[0].kind, u"save"_s);
            QCOMPARE(_asked[0].title, u"Save the sheet as PDF"_s);
            QCOMPARE(_asked[0].path, path(u"picture_sheet.pdf"_s));
            QCOMPARE(_asked[0].filter, u"PDF (*.pdf)"_s);
        }
        // Printed, the dialog has done its work; saved, it stays for another.
        if (printed)
            QTRY_VERIFY(!_app->findChild<SheetDialog*>());
        else
            QVERIFY(dialog->isVisible());

        bool ok = false;
        const QString info = run_tool(pdfinfo, {pdf}, &ok);
        QVERIFY2(ok, qPrintable(info));
        const QRegularExpressionMatch size =
            QRegularExpression(u"Page size:\\s+([0-9.]+) x ([0-9.]+) pts"_s).match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        QVERIFY2(qAbs(size.captured(1).toDouble() - page_pt.width()) < 0.5
                     && qAbs(size.captured(2).toDouble() - page_pt.height()) < 0.5,
                 qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression(u"Pages:\\s+1\\n"_s)), qPrintable(info));

        const QString stem = path(u"render"_s);
        const QString rendered =
            run_tool(pdftoppm, {u"-r"_s, QString::number(RENDER_DPI), u"-png"_s, u"-singlefile"_s, pdf, stem}, &ok);
        QVERIFY2(ok, qPrintable(rendered));
        const QImage page(stem + u".png"_s);
        QVERIFY(!page.isNull());
        const double mm_per_px = MM_PER_INCH / RENDER_DPI;
        // Across the middle of every row of tiles, down the middle of every
        // column: each tile where the plan puts it, within 0.2 mm.
        for (int r = 0; r < rows; ++r) {
            const QList<Run> row_runs = runs(page, true, int((y0 + r * dy + high / 2) / mm_per_px), mm_per_px);
            QVERIFY2(runs_match(row_runs, cols, x0, dx, across, 0.2), qPrintable(u"row %1: "_s.arg(r) + run_text(row_runs)));
        }
        for (int c = 0; c < cols; ++c) {
            const QList<Run> down = runs(page, false, int((x0 + c * dx + across / 2) / mm_per_px), mm_per_px);
            QVERIFY2(runs_match(down, rows, y0, dy, high, 0.2), qPrintable(u"column %1: "_s.arg(c) + run_text(down)));
        }
    }

    // The source replaced by another picture (another size, another colour)
    // once the print is planned: the printed sheet is wholly the picture it
    // was planned from, every copy of its colour where that plan puts it.
    void print_is_of_one_picture()
    {
        const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
        if (pdftoppm.isEmpty())
            QSKIP("poppler-utils (pdftoppm) is not installed");
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        choose(dialog, Choice{});
        const QString src = path(u"picture.png"_s);
        const QString other = path(u"other.png"_s);
        // Pale yellow: nearer the paper's white than the tiles' colour.
        QVERIFY(filled_picture({700, 300}, QColor(250, 240, 120)).save(other, "PNG"));
        std::atomic<int> replaced{0};
        grid_job_planned = [&](const tesslib::SheetPlan&) {
            // As a program saving over it would: a new file renamed in.
            if (std::rename(QFile::encodeName(other).constData(), QFile::encodeName(src).constData()) == 0)
                ++replaced;
        };
        const auto unhook = qScopeGuard([] { grid_job_planned = nullptr; });
        const QString pdf = path(u"printed.pdf"_s);
        _dialogs->print_answer = pdf;
        QTest::mouseClick(field<QPushButton>(dialog, "_btn_print"), Qt::LeftButton);
        QVERIFY(probe().job_ends());
        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Sheet sent to the printer"_s);
        QCOMPARE(replaced.load(), 1);
        QCOMPARE(QImage(src).size(), QSize(700, 300));

        bool ok = false;
        const QString stem = path(u"render"_s);
        const QString rendered =
            run_tool(pdftoppm, {u"-r"_s, QString::number(RENDER_DPI), u"-png"_s, u"-singlefile"_s, pdf, stem}, &ok);
        QVERIFY2(ok, qPrintable(rendered));
        const QImage page(stem + u".png"_s);
        QVERIFY(!page.isNull());
        const double mm_per_px = MM_PER_INCH / RENDER_DPI;
        // A4, 35 x 45 mm: 5 x 6 copies from 13.5 mm across and 8.5 down.
        for (int r = 0; r < 6; ++r) {
            const QList<Run> row = runs(page, true, int((8.5 + r * 47 + 22.5) / mm_per_px), mm_per_px);
            QVERIFY2(runs_match(row, 5, 13.5, 37, 35, 0.2), qPrintable(u"row %1: "_s.arg(r) + run_text(row)));
        }
        for (int c = 0; c < 5; ++c) {
            const QList<Run> down = runs(page, false, int((13.5 + c * 37 + 17.5) / mm_per_px), mm_per_px);
            QVERIFY2(runs_match(down, 6, 8.5, 47, 45, 0.2), qPrintable(u"column %1: "_s.arg(c) + run_text(down)));
        }
    }

    // 40 copies with cut marks: two printed pages, 30 and 10 copies, and
    // thin lines in the top margin in line with every tile edge.
    void prints_marks_and_pages()
    {
        const QString pdfinfo = QStandardPaths::findExecutable(u"pdfinfo"_s);
        const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
        if (pdfinfo.isEmpty() || pdftoppm.isEmpty())
            QSKIP("poppler-utils (pdfinfo, pdftoppm) is not installed");
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        Choice forty;
        forty.copies = 40;
        choose(dialog, forty);
        field<QCheckBox>(dialog, "_check_marks")->setChecked(true);
        const QString pdf = path(u"printed.pdf"_s);
        _dialogs->print_answer = pdf;
        QTest::mouseClick(field<QPushButton>(dialog, "_btn_print"), Qt::LeftButton);
        QVERIFY(probe().job_ends());
        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Sheet sent to the printer"_s);

        bool ok = false;
        const QString info = run_tool(pdfinfo, {pdf}, &ok);
        QVERIFY2(ok && info.contains(QRegularExpression(u"Pages:\\s+2\\n"_s)), qPrintable(info));
        const double mm_per_px = MM_PER_INCH / RENDER_DPI;
        const auto render = [&](int number) {
            const QString stem = path(u"page%1"_s.arg(number));
            bool done = false;
            const QString said = run_tool(pdftoppm, {u"-r"_s, QString::number(RENDER_DPI), u"-png"_s, u"-f"_s,
                                                     QString::number(number), u"-l"_s, QString::number(number),
                                                     u"-singlefile"_s, pdf, stem},
                                          &done);
            if (!done)
                qWarning("%s", qPrintable(said));
            return QImage(stem + u".png"_s);
        };
        const QImage first = render(1);
        const QImage second = render(2);
        QVERIFY(!first.isNull() && !second.isNull());

        // 4 mm down, in the 8.5 mm margin: a dark line at each edge of the
        // five columns, 13.5 + 37 c and 48.5 + 37 c mm across.
        const int y = int(4.0 / mm_per_px);
        QList<double> centres;
        int start = -1;
        for (int x = 0; x <= first.width(); ++x) {
            const bool dark = x < first.width() && qGray(first.pixel(x, y)) < 200;
            if (dark && start < 0)
                start = x;
            if (!dark && start >= 0) {
                centres << (start + x) / 2.0 * mm_per_px;
                start = -1;
            }
        }
        QList<double> edges;
        for (int c = 0; c < 5; ++c)
            edges << 13.5 + 37 * c << 48.5 + 37 * c;
        QString seen;
        for (double centre : centres)
            seen += QString::number(centre, 'f', 2) + u' ';
        QCOMPARE(centres.size(), edges.size());
        for (qsizetype i = 0; i < edges.size(); ++i)
            QVERIFY2(qAbs(centres[i] - edges[i]) <= 0.2, qPrintable(seen));

        // The second page: two full rows of five, then nothing.
        QCOMPARE(runs(second, true, int((8.5 + 22.5) / mm_per_px), mm_per_px).size(), 5);
        QCOMPARE(runs(second, true, int((8.5 + 47 + 22.5) / mm_per_px), mm_per_px).size(), 5);
        QCOMPARE(runs(second, true, int((8.5 + 94 + 22.5) / mm_per_px), mm_per_px).size(), 0);

        // 8 mm across, in the left margin: a line at each edge of the rows
        // a page prints, none beside the second page's empty rows.
        const auto lines_down = [&](const QImage& page) {
            const int x = int(8.0 / mm_per_px);
            QList<double> found;
            int from = -1;
            for (int y = 0; y <= page.height(); ++y) {
                const bool dark = y < page.height() && qGray(page.pixel(x, y)) < 200;
                if (dark && from < 0)
                    from = y;
                if (!dark && from >= 0) {
                    found << (from + y) / 2.0 * mm_per_px;
                    from = -1;
                }
            }
            return found;
        };
        const QList<double> first_lines = lines_down(first), second_lines = lines_down(second);
        QCOMPARE(first_lines.size(), 12);
        QCOMPARE(second_lines.size(), 4);
        const double row_edges[] = {8.5, 53.5, 55.5, 100.5};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(qAbs(second_lines[i] - row_edges[i]) <= 0.2, qPrintable(QString::number(second_lines[i])));
    }

    // Started in Spanish, as the program starts from LC_ALL: the process
    // writes a decimal comma, and the sheet's PDF is still one a reader
    // takes, its page the paper's size.
    void saves_a_pdf_in_spanish()
    {
        const QString qpdf = QStandardPaths::findExecutable(u"qpdf"_s);
        const QString pdfinfo = QStandardPaths::findExecutable(u"pdfinfo"_s);
        if (qpdf.isEmpty() || pdfinfo.isEmpty())
            QSKIP("qpdf or poppler-utils (pdfinfo) is not installed");
        close_window();
        const QByteArray old_locale = std::setlocale(LC_ALL, nullptr);
        const auto restore = qScopeGuard([&] { std::setlocale(LC_ALL, old_locale.constData()); });
        {
            // The environment only for the start-up; the tools run below
            // print in the C locale.
            const bool had_lc_all = qEnvironmentVariableIsSet("LC_ALL");
            const QByteArray old_lc_all = qgetenv("LC_ALL");
            qputenv("LC_ALL", "es_AR.UTF-8");
            set_lang(_detect_lang());
            if (had_lc_all)
                qputenv("LC_ALL", old_lc_all);
            else
                qunsetenv("LC_ALL");
        }
        QCOMPARE(tk_msg(u"sheet_save_pdf"_s), u"Guardar PDF…"_s);
        char half[16];
        std::snprintf(half, sizeof half, "%.1f", 0.5);
        QVERIFY2(std::strcmp(half, "0,5") == 0, "es_AR.UTF-8 is not installed (scripts/install-deps generates it)");
        open_window();

        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        Choice choice;
        choice.margin_mm = 3.5;
        choice.gap_mm = 1.5;
        choose(dialog, choice);
        field<QCheckBox>(dialog, "_check_marks")->setChecked(true);
        auto* save = field<QPushButton>(dialog, "_btn_save_pdf");
        QCOMPARE(save->text(), u"Guardar PDF…"_s);
        const QString pdf = path(u"hoja.pdf"_s);
        _dialogs->save_answer = pdf;
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(probe().job_ends());
        QCOMPARE(w<QLabel>("_lbl_status")->text(), tk_msg(u"sheet_saved"_s));
        QCOMPARE(probe().output_path(), pdf);

        bool ok = false;
        const QString checked = run_tool(qpdf, {u"--check"_s, pdf}, &ok);
        QVERIFY2(ok, qPrintable(checked));
        const QString info = run_tool(pdfinfo, {pdf}, &ok);
        QVERIFY2(ok, qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression(u"Page size:\\s+595\\.27\\d* x 841\\.89\\d* pts"_s)), qPrintable(info));
    }

    // The sheet's copies are named apart from the print dialog's "Copies";
    // after Save PDF the dialog stays, says where the file went, and saves
    // another.
    void save_pdf_keeps_the_dialog_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("copies");
        QTest::addColumn<QString>("saved");
        QTest::newRow("en") << u"en"_s << u"Copies on the sheet"_s << u"Sheet saved to %1"_s;
        QTest::newRow("es") << u"es"_s << u"Copias en la hoja"_s << u"Hoja guardada en %1"_s;
    }

    void save_pdf_keeps_the_dialog()
    {
        QFETCH(QString, lang);
        QFETCH(QString, copies);
        QFETCH(QString, saved);
        const QString pdfinfo = QStandardPaths::findExecutable(u"pdfinfo"_s);
        if (pdfinfo.isEmpty())
            QSKIP("poppler-utils (pdfinfo) is not installed");
        set_lang(lang);
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        QCOMPARE(field<QSpinBox>(dialog, "_spin_copies")->accessibleName(), copies);
        auto* form = dialog->findChild<QFormLayout*>();
        QVERIFY(form);
        auto* caption = qobject_cast<QLabel*>(form->labelForField(field<QSpinBox>(dialog, "_spin_copies")));
        QVERIFY(caption);
        QCOMPARE(caption->text(), copies);

        field<QComboBox>(dialog, "_combo_orientation")->setCurrentIndex(1);
        const QPointer<SheetDialog> kept = dialog;
        auto* status = field<QLabel>(dialog, "_lbl_status");
        QVERIFY(status->isHidden());
        const struct {
            const char16_t* file;
            const char16_t* paper;
            QRegularExpression size;
        } saves[] = {{u"first.pdf", u"A4", QRegularExpression(u"Page size:\\s+595\\.27\\d* x 841\\.89\\d* pts"_s)},
                     {u"second.pdf", u"Letter", QRegularExpression(u"Page size:\\s+612 x 792 pts"_s)}};
        for (const auto& save : saves) {
            auto* paper = field<QComboBox>(dialog, "_combo_paper");
            paper->setCurrentIndex(paper->findData(QString::fromUtf16(save.paper)));
            const QString pdf = path(QString::fromUtf16(save.file));
            _dialogs->save_answer = pdf;
            QTest::mouseClick(field<QPushButton>(dialog, "_btn_save_pdf"), Qt::LeftButton);
            QVERIFY(probe().job_ends());
            QTRY_COMPARE(status->text(), saved.arg(QDir::toNativeSeparators(pdf)));
            QVERIFY(!kept.isNull());
            QVERIFY(dialog->isVisible());
            QVERIFY(!status->isHidden());
            QVERIFY(field<QPushButton>(dialog, "_btn_save_pdf")->isEnabled());
            bool ok = false;
            const QString info = run_tool(pdfinfo, {pdf}, &ok);
            QVERIFY2(ok, qPrintable(info));
            QVERIFY2(info.contains(save.size), qPrintable(info));
        }
    }

    // Calibrate printer…: the calibration page printed (here into a PDF, as
    // the print dialog's Print to File does) in the window's language, drawn
    // by Qt's painter at its actual size: the ruler's centimetre ticks within
    // 0.1 mm. Printed to a file with no default printer, there is no printer
    // to keep the calibration for, and the dialog says so.
    void calibration_page_printed_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("status");
        QTest::newRow("English") << u"en"_s
                                 << QStringList{u"Printer calibration, A4"_s, u"from 0 to 170"_s, u"from 0 to 260"_s}
                                 << u"Choose a printer to calibrate: a calibration belongs to a printer."_s;
        QTest::newRow("Spanish") << u"es"_s
                                 << QStringList{u"Calibración de la impresora, A4"_s, u"Imprimí esta página"_s,
                                                u"de 0 a 170"_s}
                                 << u"Elegí una impresora para calibrar: la calibración es de una impresora."_s;
    }

    void calibration_page_printed()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, words);
        QFETCH(QString, status);
        const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
        const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
        if (pdftotext.isEmpty() || pdftoppm.isEmpty())
            QSKIP("poppler-utils (pdftotext, pdftoppm) is not installed");
        set_lang(lang);
        load({70, 90});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        auto* button = field<QPushButton>(dialog, "_btn_calibrate");
        QCOMPARE(button->text(), tk_msg(u"sheet_calibrate"_s));
        const QString pdf = path(u"calibration.pdf"_s);
        _dialogs->print_answer = pdf;
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(field<QLabel>(dialog, "_lbl_status")->text(), status);
        // The print dialog was shown the paper upright.
        QCOMPARE(_asked.size(), 1);
        QCOMPARE(_asked[0].kind, u"print"_s);
        const QSizeF asked = _asked[0].layout.fullRectPoints().size();
        QVERIFY2(qAbs(asked.width() - 595.3) < 1 && qAbs(asked.height() - 841.9) < 1,
                 qPrintable(u"%1 x %2"_s.arg(asked.width()).arg(asked.height())));

        bool ok = false;
        const QString text = run_tool(pdftotext, {u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s}, &ok).simplified();
        QVERIFY2(ok, qPrintable(text));
        for (const QString& w : words)
            QVERIFY2(text.contains(w), qPrintable(w + u" not in: "_s + text));
        const QString stem = path(u"calibration"_s);
        constexpr int dpi = 600;
        const QString rendered =
            run_tool(pdftoppm, {u"-r"_s, QString::number(dpi), u"-gray"_s, u"-singlefile"_s, pdf, stem}, &ok);
        QVERIFY2(ok, qPrintable(rendered));
        QImageReader::setAllocationLimit(512);
        const QImage page(stem + u".pgm"_s);
        QVERIFY(!page.isNull());
        const double mm = 25.4 / dpi;
        // 4.2 mm under the ruler's line, 12 mm from the top, only its
        // centimetre ticks cross; it starts 25 mm from the left edge.
        const int y = int(16.2 / mm);
        QList<double> ticks;
        for (int x = 0; x < page.width();) {
            if (qGray(page.pixel(x, y)) > 160) {
                ++x;
                continue;
            }
            double sum = 0, weight = 0;
            for (; x < page.width() && qGray(page.pixel(x, y)) <= 160; ++x) {
                sum += (x + 0.5) * (255 - qGray(page.pixel(x, y)));
                weight += 255 - qGray(page.pixel(x, y));
            }
            ticks.append(sum / weight * mm);
        }
        QCOMPARE(ticks.size(), 18);
        for (qsizetype i = 0; i < ticks.size(); ++i)
            QVERIFY2(qAbs(ticks[i] - (25 + 10 * i)) <= 0.1, qPrintable(u"tick %1 at %2 mm"_s.arg(i).arg(ticks[i])));
    }

    // What is measured is asked in millimetres, each field starting at what
    // an exact printer gives, named in the window's language; what is typed
    // comes back in points.
    void measures_asked_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("across_caption");
        QTest::newRow("English") << u"en"_s << u"Ruler across (170\u00a0mm), printed length"_s;
        QTest::newRow("Spanish") << u"es"_s << u"Regla a lo ancho (170\u00a0mm), largo impreso"_s;
    }

    void measures_asked()
    {
        QFETCH(QString, lang);
        QFETCH(QString, across_caption);
        set_lang(lang);
        const tesslib::CalibrationPage page = calibration_page_for(tesslib::paper_named("A4"), u"A4"_s);
        CalibrationMeasuresDialog dialog(page, u"Office_Laser"_s, nullptr);
        const QList<std::pair<const char*, double>> fields = {{"_spin_a_left", 40},  {"_spin_a_top", 40},
                                                              {"_spin_b_left", 180}, {"_spin_b_top", 260},
                                                              {"_spin_across", 170}, {"_spin_down", 260}};
        QList<QDoubleSpinBox*> spins;
        for (const auto& [name, start] : fields) {
            auto* spin = field<QDoubleSpinBox>(&dialog, name);
            QVERIFY2(qAbs(spin->value() - start) < 1e-9, name);
            spins << spin;
        }
        QCOMPARE(spins[4]->accessibleName(), across_caption);
        const QList<double> typed{38.1, 41.25, 178.3, 261.9, 168.4, 262.6};
        for (qsizetype i = 0; i < spins.size(); ++i)
            spins[i]->setValue(typed[i]);
        const tesslib::CalibrationMeasures m = dialog.measures();
        const double mm = 72 / 25.4;
        const QList<double> got{m.a_left_pt, m.a_top_pt, m.b_left_pt, m.b_top_pt, m.across_pt, m.down_pt};
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY(qAbs(got[i] - typed[i] * mm) < 1e-9);
    }

    // A calibration as the dialog tells it, in each language; what is
    // exact is left out.
    void calibration_told_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QList<double>>("transform");  // mm right, mm down, % across, % down
        QTest::addColumn<QString>("told");
        const QList<double> usual{0.8, -1.2, 99.6, 100};
        QTest::newRow("English") << u"en"_s << usual << u"0.8\u00a0mm right, 1.2\u00a0mm up, 99.6\u00a0% across"_s;
        QTest::newRow("Spanish") << u"es"_s << usual
                                 << u"0,8\u00a0mm a la derecha, 1,2\u00a0mm arriba, 99,6\u00a0% a lo ancho"_s;
        QTest::newRow("left and down, both axes")
            << u"en"_s << QList<double>{-2, 1, 101.25, 98.5}
            << u"2\u00a0mm left, 1\u00a0mm down, 101.3\u00a0% across, 98.5\u00a0% down"_s;
        QTest::newRow("exact") << u"es"_s << QList<double>{0, 0, 100, 100} << u"exacta"_s;
    }

    void calibration_told()
    {
        QFETCH(QString, lang);
        QFETCH(QList<double>, transform);
        QFETCH(QString, told);
        set_lang(lang);
        tesslib::PageTransform t;
        t.offset_x_pt = transform[0] * 72 / 25.4;
        t.offset_y_pt = transform[1] * 72 / 25.4;
        t.scale_x = transform[2] / 100;
        t.scale_y = transform[3] / 100;
        QCOMPARE(calibration_text(t), told);
    }

    void print_cancelled_in_its_dialog()
    {
        load({350, 450});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        // With no answer set, the print dialog counts as cancelled. It must still have been asked
        // once, which the record of questions shows.
        _dialogs->print_answer.clear();
        QTest::mouseClick(field<QPushButton>(dialog, "_btn_print"), Qt::LeftButton);
        QCOMPARE(_asked.size(), 1);
        // Nothing started; the sheet dialog stays for another try.
        QVERIFY(!probe().jobs().running());
        QVERIFY(dialog->isVisible());
    }
};

// Makes a full application, since the tests open real windows and widgets.
QTEST_MAIN(TestSheet)
#include "test_sheet.moc"
