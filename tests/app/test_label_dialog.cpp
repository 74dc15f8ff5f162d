// Label sheets in the Print sheet dialog, in the window on Qt's offscreen
// platform, from the test catalogue (TESSIO_LABEL_TEMPLATES): the list
// searched by maker, part or size, a sheet chosen fixing the paper and the
// positions, its shapes in the preview, the last ones used first, and the
// positions already used, in saved PDFs read back by poppler.
#include "app.h"
#include "app_probe.h"
#include "settings.h"
#include "sheet/sheet_dialog.h"
#include "sheet/sheet_view.h"
#include "tessio.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int RENDER_DPI = 72;

// The picture's colour, give or take what a render blends.
bool is_tile(QRgb pixel)
{
    return qAbs(qRed(pixel) - TILE_COLOR.red()) + qAbs(qGreen(pixel) - TILE_COLOR.green())
               + qAbs(qBlue(pixel) - TILE_COLOR.blue())
           < 40;
}

bool is_white(QRgb pixel)
{
    return qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245;
}

// The names the list shows, in its order: each item's text before ": ".
QStringList listed(QListWidget* list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text().section(u": "_s, 0, 0);
    return names;
}

}  // namespace

class TestLabelDialog : public QObject, public WindowFixture {
    Q_OBJECT

    QTemporaryDir _settings_dir;

    void load(QSize size)
    {
        const QString file = path(u"picture.png"_s);
        QVERIFY(filled_picture(size).save(file, "PNG"));
        _app->_load_image(file);
        QTRY_VERIFY(w<QPushButton>("_btn_print_sheet")->isEnabled());
        QTRY_VERIFY(probe().preview().preview_src_ready());
    }

    SheetDialog* open_dialog()
    {
        QTest::mouseClick(w<QPushButton>("_btn_print_sheet"), Qt::LeftButton);
        auto* dialog = _app->findChild<SheetDialog*>(u"_sheet_dialog"_s);
        if (dialog && !dialog->isVisible())
            dialog = nullptr;
        // The picture's size and the catalogue are read off the GUI thread.
        if (dialog && !QTest::qWaitFor([dialog] { return !dialog->reading(); }))
            dialog = nullptr;
        return dialog;
    }

    template <typename T>
    static T* field(QWidget* dialog, const char* name)
    {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no field named %s", name);
        return found;
    }

    // The label sheet `name` chosen through the list, found by its part.
    static bool choose_labels(SheetDialog* dialog, const QString& name)
    {
        field<QCheckBox>(dialog, "_check_labels")->setChecked(true);
        field<QLineEdit>(dialog, "_edit_labels")->setText(name);
        auto* list = field<QListWidget>(dialog, "_list_labels");
        const int row = int(listed(list).indexOf(name));
        if (row < 0)
            return false;
        list->setCurrentRow(row);
        return dialog->plan().has_value();
    }

    // The first page of `pdf` rendered by poppler.
    static QImage render(const QString& pdf)
    {
        QProcess render;
        render.start(u"pdftoppm"_s, {u"-r"_s, QString::number(RENDER_DPI), u"-png"_s, u"-singlefile"_s, pdf, pdf});
        if (!render.waitForFinished(60000) || render.exitCode() != 0)
            return {};
        return QImage(pdf + u".png"_s);
    }

    // Saves the dialog's sheet as `name` and renders its first page.
    QImage save_and_render(SheetDialog* dialog, const QString& name)
    {
        const QString pdf = path(name);
        _dialogs->save_answer = pdf;
        QTest::mouseClick(field<QPushButton>(dialog, "_btn_save_pdf"), Qt::LeftButton);
        if (!probe().job_ends())
            return {};
        return render(pdf);
    }

    // Prints the dialog's sheet into `name` through the window's print
    // path (Qt's PDF printer) and renders its first page.
    QImage print_and_render(SheetDialog* dialog, const QString& name)
    {
        const QString pdf = path(name);
        _dialogs->print_answer = pdf;
        QTest::mouseClick(field<QPushButton>(dialog, "_btn_print"), Qt::LeftButton);
        if (!probe().job_ends())
            return {};
        return render(pdf);
    }

private slots:
    void initTestCase()
    {
        set_lang(u"en"_s);
        qputenv("TESSIO_LABEL_TEMPLATES", TESSIO_TEST_DATA "/labels/catalogue");
        qputenv("CUPS_SERVER", QFile::encodeName(QDir::temp().filePath(u"tessio-test-no-cups"_s)));
        QVERIFY(_settings_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _settings_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _settings_dir.path());
    }

    void init()
    {
        QSettings(u"tessio"_s, u"tessio"_s).clear();
        open_window();
    }

    void cleanup()
    {
        set_lang(u"en"_s);
        close_window();
        _dir.reset();
    }

    // At first a sheet of paper: the search and the list hidden until the
    // box asks for labels; each field named for a screen reader.
    void paper_at_first()
    {
        load({300, 300});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        auto* box = field<QCheckBox>(dialog, "_check_labels");
        QVERIFY(!box->isChecked());
        QVERIFY(!field<QListWidget>(dialog, "_list_labels")->isVisible());
        QVERIFY(!field<QLineEdit>(dialog, "_edit_labels")->isVisible());
        QVERIFY(field<QComboBox>(dialog, "_combo_paper")->isEnabled());
        QVERIFY(!dialog->sheet().labels);
        QStringList names;
        for (const char* name : {"_check_labels", "_edit_labels", "_list_labels", "_edit_used"})
            names << field<QWidget>(dialog, name)->accessibleName();
        QCOMPARE(names, (QStringList{u"Label sheet"_s, u"Find labels"_s, u"Label sheets"_s, u"Positions already used"_s}));
        box->setChecked(true);
        QVERIFY(field<QListWidget>(dialog, "_list_labels")->isVisible());
        // None chosen yet: nothing to print, and the dialog says why.
        QVERIFY(!dialog->plan());
        QCOMPARE(field<QLabel>(dialog, "_lbl_warnings")->text(), u"Choose a label sheet from the list."_s);
    }

    // Every word of the search in the maker, the part (an alias a sheet of
    // its own), the description, the categories or the size, in any case.
    void searched_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QStringList>("found");
        const QStringList r2{u"Tessfix R2"_s, u"Tessfix R2-B"_s, u"Tessfix R2-C"_s};
        QTest::newRow("everything") << u"en"_s << u""_s
                                    << QStringList{u"Other Maker R2"_s, u"Tessfix C15"_s, u"Tessfix CD2"_s,
                                                   u"Tessfix E8"_s} + r2;
        QTest::newRow("a part") << u"en"_s << u"c15"_s << QStringList{u"Tessfix C15"_s};
        QTest::newRow("maker and part") << u"en"_s << u"TESSFIX r2"_s << r2;
        QTest::newRow("an alias") << u"en"_s << u"r2-c"_s << QStringList{u"Tessfix R2-C"_s};
        QTest::newRow("a shape") << u"en"_s << u"round"_s << QStringList{u"Tessfix C15"_s};
        QTest::newRow("a size") << u"en"_s << u"60 × 30"_s << r2;
        QTest::newRow("maker and size") << u"en"_s << u"other 2.5"_s << QStringList{u"Other Maker R2"_s};
        QTest::newRow("a description") << u"en"_s << u"oval"_s << QStringList{u"Tessfix E8"_s};
        QTest::newRow("a category") << u"en"_s << u"media"_s << QStringList{u"Tessfix CD2"_s};
        QTest::newRow("nothing") << u"en"_s << u"tessfix 99"_s << QStringList{};
        QTest::newRow("es: a shape") << u"es"_s << u"redonda"_s << QStringList{u"Tessfix C15"_s};
        QTest::newRow("es: a decimal comma") << u"es"_s << u"1,5 pulg"_s
                                             << QStringList{u"Other Maker R2"_s, u"Tessfix C15"_s};
    }

    void searched()
    {
        QFETCH(QString, lang);
        QFETCH(QString, words);
        QFETCH(QStringList, found);
        set_lang(lang);
        load({300, 300});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        field<QCheckBox>(dialog, "_check_labels")->setChecked(true);
        auto* list = field<QListWidget>(dialog, "_list_labels");
        QVERIFY(list->isVisible());
        field<QLineEdit>(dialog, "_edit_labels")->setText(words);
        QCOMPARE(listed(list), found);
        // Each with its label's size and count.
        if (words == u"c15")
            QCOMPARE(list->item(0)->text(), u"Tessfix C15: round 1.5\u00a0in, 20 labels"_s);
    }

    // A round sheet chosen: the paper and the positions the template's,
    // their fields greyed with its values; the summary in its words; the
    // preview drawing circles; the saved or printed PDF a copy in each
    // circle.
    void round_sheet_data()
    {
        QTest::addColumn<bool>("printed");
        QTest::newRow("saved") << false;
        QTest::newRow("printed") << true;
    }

    void round_sheet()
    {
        QFETCH(bool, printed);
        if (QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty())
            QSKIP("poppler-utils (pdftoppm) is not installed");
        load({300, 300});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        QVERIFY(choose_labels(dialog, u"Tessfix C15"_s));
        const tesslib::SheetPlan plan = *dialog->plan();
        QCOMPARE(plan.copies, 20);
        QCOMPARE(plan.clip.shape, tesslib::LabelShape::Round);
        QCOMPARE(plan.page_width_pt, 612.0);
        const QString summary = field<QLabel>(dialog, "_lbl_summary")->text();
        QVERIFY2(summary.startsWith(u"20 round labels of 1.5\u00a0in, Tessfix C15, 4\u00a0×\u00a05, "_s),
                 qPrintable(summary));

        auto* paper = field<QComboBox>(dialog, "_combo_paper");
        QVERIFY(!paper->isEnabled());
        QCOMPARE(paper->currentText(), u"Letter"_s);
        QVERIFY(!field<QComboBox>(dialog, "_combo_tile")->isEnabled());
        QVERIFY(!field<QComboBox>(dialog, "_combo_orientation")->isEnabled());
        QCOMPARE(field<QComboBox>(dialog, "_combo_orientation")->currentIndex(), 1);
        for (const char* name : {"_spin_tile_w", "_spin_tile_h"}) {
            auto* side = field<QDoubleSpinBox>(dialog, name);
            QVERIFY(!side->isEnabled());
            QCOMPARE(side->value(), 38.1);
        }
        // 0.5 in from the left edge; 0.375 in between the circles.
        auto* margin = field<QDoubleSpinBox>(dialog, "_spin_margin");
        auto* gap = field<QDoubleSpinBox>(dialog, "_spin_gap");
        QVERIFY(!margin->isEnabled() && !gap->isEnabled());
        // A label sheet's positions are its own: none turned to fill.
        QVERIFY(!field<QCheckBox>(dialog, "_check_turn_to_fill")->isEnabled());
        QCOMPARE(plan.turned, 0);
        QCOMPARE(margin->value(), 12.7);
        QCOMPARE(gap->value(), 9.5);

        // The preview: inside the first circle the picture, in its box's
        // corner, outside the circle, the paper.
        auto* view = field<SheetView>(dialog, "_view");
        const QRectF page = view->paper_rect();
        const double scale = page.width() / plan.page_width_pt;
        const QImage shown = view->grab().toImage();
        const tesslib::RectPt& first = plan.cells[0];
        const auto at = [&](double x_pt, double y_pt) {
            return shown.pixel(int(page.left() + x_pt * scale), int(page.top() + y_pt * scale));
        };
        const double d = first.width;
        QVERIFY(is_tile(at(first.x + d / 2, first.y + d / 2)));
        QVERIFY2(is_white(at(first.x + d * 0.08, first.y + d * 0.08)), qPrintable(QColor(at(first.x + d * 0.08, first.y + d * 0.08)).name()));

        // Every circle holds the picture, their boxes' corners not.
        const QImage rendered = printed ? print_and_render(dialog, u"round.pdf"_s) : save_and_render(dialog, u"round.pdf"_s);
        QVERIFY(!rendered.isNull());
        QCOMPARE(rendered.size(), QSize(612, 792));
        for (const tesslib::RectPt& cell : plan.cells) {
            QVERIFY(is_tile(rendered.pixel(int(cell.x + cell.width / 2), int(cell.y + cell.height / 2))));
            QVERIFY(is_white(rendered.pixel(int(cell.x + 4), int(cell.y + 4))));
        }
        QCOMPARE(Settings().recent_labels(), QStringList{u"Tessfix C15"_s});
        // Printed, the dialog has done its work.
        if (printed) {
            QTRY_VERIFY(!_app->findChild<SheetDialog*>());
            return;
        }

        // Back to paper: the paper's own form again.
        field<QCheckBox>(dialog, "_check_labels")->setChecked(false);
        QVERIFY(paper->isEnabled());
        QCOMPARE(paper->currentData().toString(), u"A4"_s);
        QVERIFY(margin->isEnabled());
        QCOMPARE(margin->value(), 5.0);
        QVERIFY(dialog->plan().has_value());
        QVERIFY(!dialog->sheet().labels);
    }

    // The preview draws each label's shape, the picture filling it: points
    // of the first label's box, as fractions of it, inside the shape (the
    // picture) or outside it (the paper).
    void preview_shapes_data()
    {
        QTest::addColumn<QString>("labels");
        QTest::addColumn<QList<QPointF>>("inside");
        QTest::addColumn<QList<QPointF>>("outside");
        QTest::newRow("circle") << u"Tessfix C15"_s << QList<QPointF>{{0.5, 0.5}, {0.5, 0.1}}
                                << QList<QPointF>{{0.08, 0.08}, {0.92, 0.92}};
        QTest::newRow("ellipse") << u"Tessfix E8"_s << QList<QPointF>{{0.5, 0.5}, {0.1, 0.5}}
                                 << QList<QPointF>{{0.08, 0.08}, {0.92, 0.08}};
        QTest::newRow("disc and its hole") << u"Tessfix CD2"_s << QList<QPointF>{{0.8, 0.5}, {0.5, 0.2}}
                                           << QList<QPointF>{{0.5, 0.5}, {0.45, 0.55}, {0.08, 0.08}};
    }

    void preview_shapes()
    {
        QFETCH(QString, labels);
        QFETCH(QList<QPointF>, inside);
        QFETCH(QList<QPointF>, outside);
        load({300, 300});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        field<QComboBox>(dialog, "_combo_placement")->setCurrentIndex(1);
        QVERIFY(choose_labels(dialog, labels));
        const tesslib::SheetPlan plan = *dialog->plan();
        auto* view = field<SheetView>(dialog, "_view");
        const QRectF page = view->paper_rect();
        const double scale = page.width() / plan.page_width_pt;
        const QImage shown = view->grab().toImage();
        const tesslib::RectPt& cell = plan.cells[0];
        const auto at = [&](const QPointF& f) {
            return shown.pixel(int(page.left() + (cell.x + f.x() * cell.width) * scale),
                               int(page.top() + (cell.y + f.y() * cell.height) * scale));
        };
        for (const QPointF& f : inside)
            QVERIFY2(is_tile(at(f)), qPrintable(u"%1, %2: %3"_s.arg(f.x()).arg(f.y()).arg(QColor(at(f)).name())));
        for (const QPointF& f : outside)
            QVERIFY2(is_white(at(f)), qPrintable(u"%1, %2: %3"_s.arg(f.x()).arg(f.y()).arg(QColor(at(f)).name())));
    }

    // A bleed asked of a label sheet is told as the plan has it, cut to half
    // the space between its labels where it would reach the next.
    void bleed_in_summary_data()
    {
        QTest::addColumn<double>("bleed_mm");
        QTest::addColumn<QString>("told");
        QTest::newRow("room for it") << 1.0 << u", bleed 1\u00a0mm, "_s;
        QTest::newRow("cut") << 20.0 << u", bleed 4.76\u00a0mm across, 6.35\u00a0mm down, "_s;
    }

    void bleed_in_summary()
    {
        QFETCH(double, bleed_mm);
        QFETCH(QString, told);
        load({300, 300});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        field<QComboBox>(dialog, "_combo_placement")->setCurrentIndex(1);
        QVERIFY(choose_labels(dialog, u"Tessfix C15"_s));
        field<QDoubleSpinBox>(dialog, "_spin_bleed")->setValue(bleed_mm);
        QVERIFY(dialog->plan().has_value());
        const QString summary = field<QLabel>(dialog, "_lbl_summary")->text();
        QVERIFY2(summary.contains(told), qPrintable(summary));
        // Fitted, the picture has no bleed to tell.
        field<QComboBox>(dialog, "_combo_placement")->setCurrentIndex(0);
        QVERIFY(dialog->plan().has_value());
        QVERIFY2(!field<QLabel>(dialog, "_lbl_summary")->text().contains(u"bleed"_s),
                 qPrintable(field<QLabel>(dialog, "_lbl_summary")->text()));
    }

    // Those printed or saved come first, the latest at the top, and the
    // last one chosen opens chosen.
    void recent_first()
    {
        if (QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty())
            QSKIP("poppler-utils (pdftoppm) is not installed");
        load({300, 300});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        QVERIFY(choose_labels(dialog, u"Tessfix E8"_s));
        QVERIFY(!save_and_render(dialog, u"e8.pdf"_s).isNull());
        QVERIFY(choose_labels(dialog, u"Tessfix CD2"_s));
        QVERIFY(!save_and_render(dialog, u"cd2.pdf"_s).isNull());
        // Chosen but neither printed nor saved: not among the recent.
        QVERIFY(choose_labels(dialog, u"Tessfix R2-B"_s));
        QCOMPARE(Settings().recent_labels(), (QStringList{u"Tessfix CD2"_s, u"Tessfix E8"_s}));
        dialog->close();
        QTRY_VERIFY(!_app->findChild<SheetDialog*>());

        dialog = open_dialog();
        QVERIFY(dialog);
        QVERIFY(field<QCheckBox>(dialog, "_check_labels")->isChecked());
        auto* list = field<QListWidget>(dialog, "_list_labels");
        QCOMPARE(listed(list), (QStringList{u"Tessfix CD2"_s, u"Tessfix E8"_s, u"Other Maker R2"_s,
                                            u"Tessfix C15"_s, u"Tessfix R2"_s, u"Tessfix R2-B"_s,
                                            u"Tessfix R2-C"_s}));
        QCOMPARE(list->currentItem()->text().section(u": "_s, 0, 0), u"Tessfix R2-B"_s);
        QVERIFY(dialog->plan().has_value());
        QVERIFY(field<QLabel>(dialog, "_lbl_summary")->text().contains(u"Tessfix R2-B"_s));
    }

    // A document chosen before a label sheet: the label's size shows in the
    // tile's fields while the labels are on, the document's once they are
    // off, and the user's own custom tile once no document is chosen.
    void document_then_labels()
    {
        load({300, 300});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        auto* tile = field<QComboBox>(dialog, "_combo_tile");
        auto* width = field<QDoubleSpinBox>(dialog, "_spin_tile_w");
        auto* height = field<QDoubleSpinBox>(dialog, "_spin_tile_h");
        tile->setCurrentIndex(tile->findData(u"custom"_s));
        width->setValue(40);
        height->setValue(50);
        auto* documents = field<QComboBox>(dialog, "_combo_document");
        documents->setCurrentIndex(documents->findData(u"eu-passport"_s));
        QCOMPARE(width->value(), 35.0);

        QVERIFY(choose_labels(dialog, u"Tessfix C15"_s));
        QCOMPARE(width->value(), 38.1);
        QCOMPARE(height->value(), 38.1);
        QVERIFY(!dialog->sheet().document);

        field<QCheckBox>(dialog, "_check_labels")->setChecked(false);
        QVERIFY(dialog->sheet().document);
        QCOMPARE(tile->currentIndex(), -1);
        QCOMPARE(width->value(), 35.0);
        QCOMPARE(height->value(), 45.0);

        documents->setCurrentIndex(0);
        QCOMPARE(tile->currentData().toString(), u"custom"_s);
        QVERIFY(width->isEnabled());
        QCOMPARE(width->value(), 40.0);
        QCOMPARE(height->value(), 50.0);
        QCOMPARE(dialog->sheet().tile_width_pt, 40 * tesslib::kPointsPerMm);
    }

    // Positions already used left empty in the saved PDF, on label sheets
    // and on paper alike.
    void used_positions_data()
    {
        QTest::addColumn<QString>("labels");  // none: A4 with 35 × 45 mm tiles
        QTest::addColumn<QString>("used");
        QTest::addColumn<QList<int>>("empty");  // from 0
        QTest::newRow("two layouts") << u"Tessfix R2"_s << u"1-5,9"_s << QList<int>{0, 1, 2, 3, 4, 8};
        QTest::newRow("circles, spaced") << u"Tessfix C15"_s << u" 20, 2,4-6 "_s << QList<int>{1, 3, 4, 5, 19};
        QTest::newRow("paper") << u""_s << u"1-5,9"_s << QList<int>{0, 1, 2, 3, 4, 8};
    }

    void used_positions()
    {
        QFETCH(QString, labels);
        QFETCH(QString, used);
        QFETCH(QList<int>, empty);
        if (QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty())
            QSKIP("poppler-utils (pdftoppm) is not installed");
        load({300, 300});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        if (labels.isEmpty()) {
            auto* tile = field<QComboBox>(dialog, "_combo_tile");
            tile->setCurrentIndex(tile->findData(u"35x45mm"_s));
        } else {
            QVERIFY(choose_labels(dialog, labels));
        }
        field<QLineEdit>(dialog, "_edit_used")->setText(used);
        QVERIFY(dialog->plan().has_value());
        const tesslib::SheetPlan plan = *dialog->plan();
        QVERIFY2(field<QLabel>(dialog, "_lbl_summary")->text().contains(u", %1 used, "_s.arg(empty.size())),
                 qPrintable(field<QLabel>(dialog, "_lbl_summary")->text()));
        const QImage rendered = save_and_render(dialog, u"used.pdf"_s);
        QVERIFY(!rendered.isNull());
        const double px = RENDER_DPI / 72.0;
        for (int i = 0; i < int(plan.cells.size()); ++i) {
            const tesslib::RectPt& cell = plan.cells[std::size_t(i)];
            const QRgb centre = rendered.pixel(int((cell.x + cell.width / 2) * px), int((cell.y + cell.height / 2) * px));
            QVERIFY2(empty.contains(i) ? is_white(centre) : is_tile(centre), qPrintable(u"position %1"_s.arg(i + 1)));
        }
        QCOMPARE(QSettings(u"tessio"_s, u"tessio"_s).value(u"sheet/used"_s).toString(), used);
    }

    // A list that is not positions: said in the interface's language, and
    // nothing to print or save until it is put right.
    void malformed_used_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QString>("message");
        QTest::newRow("en: a word") << u"en"_s << u"1-x"_s
                                    << u"'1-x' is not a list of positions: count them from 1, with ranges, as in 1-5,9"_s;
        QTest::newRow("es: from 0") << u"es"_s << u"0,3"_s
                                    << u"'0,3' no es una lista de posiciones: se cuentan desde 1, con rangos, como en 1-5,9"_s;
        QTest::newRow("es: backwards") << u"es"_s << u"5-3"_s
                                       << u"'5-3' no es una lista de posiciones: se cuentan desde 1, con rangos, como en 1-5,9"_s;
    }

    void malformed_used()
    {
        QFETCH(QString, lang);
        QFETCH(QString, used);
        QFETCH(QString, message);
        set_lang(lang);
        load({300, 300});
        SheetDialog* dialog = open_dialog();
        QVERIFY(dialog);
        QVERIFY(choose_labels(dialog, u"Tessfix C15"_s));
        field<QLineEdit>(dialog, "_edit_used")->setText(used);
        QVERIFY(!dialog->plan());
        QCOMPARE(field<QLabel>(dialog, "_lbl_warnings")->text(), message);
        QVERIFY(field<QLabel>(dialog, "_lbl_summary")->text().isEmpty());
        QVERIFY(!field<QPushButton>(dialog, "_btn_save_pdf")->isEnabled());
        QVERIFY(!field<QPushButton>(dialog, "_btn_print")->isEnabled());
        field<QLineEdit>(dialog, "_edit_used")->setText(u"2"_s);
        QVERIFY(dialog->plan().has_value());
        QVERIFY(field<QPushButton>(dialog, "_btn_save_pdf")->isEnabled());
    }
};

QTEST_MAIN(TestLabelDialog)
#include "test_label_dialog.moc"
