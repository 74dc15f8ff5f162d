// What the window keeps between runs, through the one class that knows the
// keys: a first run's values, the keys earlier runs wrote, values out of
// their range, and the window and the sheet dialog writing and reading
// through it.
#include "app.h"
#include "app_probe.h"
#include "settings.h"
#include "sheet/sheet_dialog.h"
#include "tessio.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

namespace {

QSettings raw()
{
    return QSettings(u"tessio"_s, u"tessio"_s);
}

// Each member named, so that a failure says which.
void compare_sheets(const Settings::Sheet& got, const Settings::Sheet& want)
{
    QCOMPARE(got.paper, want.paper);
    QCOMPARE(got.paper_width, want.paper_width);
    QCOMPARE(got.paper_height, want.paper_height);
    QCOMPARE(got.paper_unit, want.paper_unit);
    QCOMPARE(got.orientation, want.orientation);
    QCOMPARE(got.tile, want.tile);
    QCOMPARE(got.tile_width, want.tile_width);
    QCOMPARE(got.tile_height, want.tile_height);
    QCOMPARE(got.tile_unit, want.tile_unit);
    QCOMPARE(got.fill, want.fill);
    QCOMPARE(got.copies, want.copies);
    QCOMPARE(got.skip, want.skip);
    QCOMPARE(got.margin_mm, want.margin_mm);
    QCOMPARE(got.gap_mm, want.gap_mm);
    QCOMPARE(got.marks, want.marks);
    QCOMPARE(got.bleed_mm, want.bleed_mm);
    QCOMPARE(got.mark_style, want.mark_style);
    QCOMPARE(got.turn_to_fill, want.turn_to_fill);
    QCOMPARE(got.labels, want.labels);
    QCOMPARE(got.used, want.used);
    QCOMPARE(got.document, want.document);
}

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir _settings_dir;

private slots:
    void initTestCase()
    {
        set_lang(u"en"_s);
        QVERIFY(_settings_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _settings_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _settings_dir.path());
    }

    void init() { raw().clear(); }
    void cleanup() { raw().clear(); }

    void first_run()
    {
        const Settings settings;
        QCOMPARE(settings.quality(), tesslib::Options().quality);
        QCOMPARE(settings.subsampling(), tesslib::Options().subsampling);
        const Settings::Sheet sheet = settings.sheet();
        QCOMPARE(sheet.paper, u"A4"_s);
        QCOMPARE(sheet.paper_width, 210.0);
        QCOMPARE(sheet.paper_height, 297.0);
        QCOMPARE(sheet.tile, u"grid"_s);
        QCOMPARE(sheet.margin_mm, 5.0);
        QCOMPARE(sheet.gap_mm, 2.0);
        QCOMPARE(sheet.copies, 0);
        QVERIFY(!sheet.marks);
        QVERIFY(sheet.turn_to_fill);
        QVERIFY(sheet.document.isEmpty());
        // Reading writes nothing.
        QVERIFY(raw().allKeys().isEmpty());
    }

    // Under the keys earlier runs wrote, so that a user's choices survive.
    void read_and_written_under_the_keys_of_earlier_runs()
    {
        {
            QSettings old = raw();
            old.setValue(u"jpeg/quality"_s, 91);
            old.setValue(u"jpeg/subsampling"_s, int(tesslib::Subsampling::s444));
            old.setValue(u"sheet/paper"_s, u"custom"_s);
            old.setValue(u"sheet/paper_width"_s, 8.5);
            old.setValue(u"sheet/paper_height"_s, 11.0);
            old.setValue(u"sheet/paper_unit"_s, u"in"_s);
            old.setValue(u"sheet/orientation"_s, 2);
            old.setValue(u"sheet/tile"_s, u"wallet"_s);
            old.setValue(u"sheet/fill"_s, true);
            old.setValue(u"sheet/copies"_s, 7);
            old.setValue(u"sheet/skip"_s, 2);
            old.setValue(u"sheet/margin_mm"_s, 3.5);
            old.setValue(u"sheet/gap_mm"_s, 0.0);
            old.setValue(u"sheet/marks"_s, true);
            old.setValue(u"sheet/bleed_mm"_s, 3.0);
            old.setValue(u"sheet/mark_style"_s, 2);
            old.setValue(u"sheet/turn_to_fill"_s, false);
            old.setValue(u"sheet/labels"_s, u"Avery L7160"_s);
            old.setValue(u"sheet/used"_s, u"1-5,9"_s);
            old.setValue(u"sheet/document"_s, u"us-passport"_s);
        }
        Settings settings;
        QCOMPARE(settings.quality(), 91);
        QCOMPARE(settings.subsampling(), tesslib::Subsampling::s444);
        Settings::Sheet want;
        want.paper = u"custom"_s;
        want.paper_width = 8.5;
        want.paper_height = 11.0;
        want.paper_unit = u"in"_s;
        want.orientation = 2;
        want.tile = u"wallet"_s;
        want.fill = true;
        want.copies = 7;
        want.skip = 2;
        want.margin_mm = 3.5;
        want.gap_mm = 0.0;
        want.marks = true;
        want.bleed_mm = 3.0;
        want.mark_style = 2;
        want.turn_to_fill = false;
        want.labels = u"Avery L7160"_s;
        want.used = u"1-5,9"_s;
        want.document = u"us-passport"_s;
        compare_sheets(settings.sheet(), want);

        raw().clear();
        settings.set_quality(12);
        settings.set_subsampling(tesslib::Subsampling::s422);
        settings.set_sheet(want);
        QSettings written = raw();
        QCOMPARE(written.value(u"jpeg/quality"_s).toInt(), 12);
        QCOMPARE(written.value(u"jpeg/subsampling"_s).toInt(), int(tesslib::Subsampling::s422));
        QCOMPARE(written.value(u"sheet/paper_unit"_s).toString(), u"in"_s);
        QCOMPARE(written.value(u"sheet/margin_mm"_s).toDouble(), 3.5);
        QCOMPARE(written.value(u"sheet/labels"_s).toString(), u"Avery L7160"_s);
        QCOMPARE(written.value(u"sheet/bleed_mm"_s).toDouble(), 3.0);
        QCOMPARE(written.value(u"sheet/mark_style"_s).toInt(), 2);
        QCOMPARE(written.value(u"sheet/turn_to_fill"_s).toBool(), false);
        QCOMPARE(written.value(u"sheet/document"_s).toString(), u"us-passport"_s);
        QCOMPARE(written.allKeys().size(), 2 + 21);
    }

    // The label sheets used, the latest first, each once, the oldest let go.
    void recent_labels()
    {
        Settings settings;
        QVERIFY(settings.recent_labels().isEmpty());
        for (int i = 1; i <= Settings::kRecentLabels + 2; ++i)
            settings.note_label_used(u"Maker P%1"_s.arg(i));
        settings.note_label_used(u"Maker P5"_s);
        QStringList want{u"Maker P5"_s};
        for (int i = Settings::kRecentLabels + 2; want.size() < Settings::kRecentLabels; --i)
            if (i != 5)
                want << u"Maker P%1"_s.arg(i);
        QCOMPARE(Settings().recent_labels(), want);
        QCOMPARE(raw().value(u"labels/recent"_s).toStringList(), want);
    }

    // A value no run of the program writes (an edited file, another
    // version's) reads as a first run has it.
    void out_of_range_reads_as_a_first_run_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("quality 0") << u"jpeg/quality"_s << QVariant(0);
        QTest::newRow("quality 101") << u"jpeg/quality"_s << QVariant(101);
        QTest::newRow("quality as words") << u"jpeg/quality"_s << QVariant(u"high"_s);
        QTest::newRow("subsampling 9") << u"jpeg/subsampling"_s << QVariant(9);
        QTest::newRow("orientation 3") << u"sheet/orientation"_s << QVariant(3);
        QTest::newRow("orientation -1") << u"sheet/orientation"_s << QVariant(-1);
        QTest::newRow("copies -4") << u"sheet/copies"_s << QVariant(-4);
        QTest::newRow("margin as words") << u"sheet/margin_mm"_s << QVariant(u"wide"_s);
        QTest::newRow("lossless as words") << u"webp/lossless"_s << QVariant(u"maybe"_s);
        QTest::newRow("marks as words") << u"sheet/marks"_s << QVariant(u"often"_s);
        QTest::newRow("fill as a number") << u"sheet/fill"_s << QVariant(7);
        QTest::newRow("bleed -1") << u"sheet/bleed_mm"_s << QVariant(-1.0);
        QTest::newRow("bleed 25") << u"sheet/bleed_mm"_s << QVariant(25.0);
        QTest::newRow("mark style 3") << u"sheet/mark_style"_s << QVariant(3);
        QTest::newRow("turned copies as words") << u"sheet/turn_to_fill"_s << QVariant(u"sometimes"_s);
    }

    void out_of_range_reads_as_a_first_run()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        raw().setValue(key, value);
        const Settings settings;
        QCOMPARE(settings.quality(), tesslib::Options().quality);
        QCOMPARE(settings.subsampling(), tesslib::Options().subsampling);
        QCOMPARE(settings.lossless(), tesslib::Options().lossless);
        compare_sheets(settings.sheet(), Settings::Sheet());
    }

    // A calibration is one printer's for one paper: kept under its keys,
    // read back for that printer and paper alone (a name with a "/" too);
    // a value the library would refuse, or a word, reads as none.
    void calibration_per_printer_and_paper_data()
    {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("key");  // a stored value changed, or none
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept") << u"Office_Laser"_s << QString() << QVariant() << true;
        QTest::newRow("a name with a slash") << u"lab/inkjet"_s << QString() << QVariant() << true;
        QTest::newRow("scale past 110 %") << u"Office_Laser"_s << u"scale_x"_s << QVariant(1.2) << false;
        QTest::newRow("scale of 0") << u"Office_Laser"_s << u"scale_y"_s << QVariant(0) << false;
        QTest::newRow("offset past 20 mm") << u"Office_Laser"_s << u"offset_y_mm"_s << QVariant(-25) << false;
        QTest::newRow("offset as words") << u"Office_Laser"_s << u"offset_x_mm"_s << QVariant(u"far"_s) << false;
    }

    void calibration_per_printer_and_paper()
    {
        QFETCH(QString, printer);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, kept);
        const tesslib::Paper a4 = tesslib::paper_named("A4"), letter = tesslib::paper_named("Letter");
        tesslib::PageTransform t;
        t.offset_x_pt = 0.8 * 72 / 25.4;
        t.offset_y_pt = -1.2 * 72 / 25.4;
        t.scale_x = 0.996;
        Settings().set_calibration(printer, a4, t);
        if (!key.isEmpty()) {
            QSettings stored = raw();
            stored.beginGroup(u"calibration"_s);
            const QStringList groups = stored.childGroups();
            QCOMPARE(groups.size(), 1);
            stored.beginGroup(groups.front());
            QCOMPARE(stored.childGroups(), QStringList{u"210.0x297.0mm"_s});
            stored.beginGroup(u"210.0x297.0mm"_s);
            QVERIFY(stored.contains(key));
            stored.setValue(key, value);
        }
        const std::optional<tesslib::PageTransform> read = Settings().calibration(printer, a4);
        QCOMPARE(read.has_value(), kept);
        if (kept) {
            QVERIFY(std::abs(read->offset_x_pt - t.offset_x_pt) < 1e-9);
            QVERIFY(std::abs(read->offset_y_pt - t.offset_y_pt) < 1e-9);
            QCOMPARE(read->scale_x, t.scale_x);
            QCOMPARE(read->scale_y, 1.0);
        }
        // Landscape or portrait, the same paper; another paper or printer, none.
        QCOMPARE(Settings().calibration(printer, {"A4", a4.height_pt, a4.width_pt}).has_value(), kept);
        QVERIFY(!Settings().calibration(printer, letter));
        QVERIFY(!Settings().calibration(printer + u"_2"_s, a4));
    }

    // The window writes its fields through it and a new window opens with
    // them; the sheet dialog opens with what it holds.
    void window_and_sheet_dialog_go_through_it()
    {
        {
            App app;
            AppProbe p(app);
            p.widget<QSpinBox>("_spin_quality")->setValue(64);
            auto* sampling = p.widget<QComboBox>("_combo_subsampling");
            sampling->setCurrentIndex(sampling->findData(int(tesslib::Subsampling::s444)));
            QCOMPARE(Settings().quality(), 64);
            QCOMPARE(Settings().subsampling(), tesslib::Subsampling::s444);
        }
        {
            App app;
            AppProbe p(app);
            QCOMPARE(p.widget<QSpinBox>("_spin_quality")->value(), 64);
            QCOMPARE(p.widget<QComboBox>("_combo_subsampling")->currentData().toInt(),
                     int(tesslib::Subsampling::s444));
        }

        Settings::Sheet stored;
        stored.paper = u"Letter"_s;
        stored.orientation = 1;
        stored.copies = 5;
        stored.margin_mm = 7.5;
        stored.marks = true;
        Settings().set_sheet(stored);
        QTemporaryDir dir;
        const QString picture = dir.filePath(u"tile.png"_s);
        QVERIFY(filled_picture({40, 30}).save(picture));
        SheetDialog dialog(SheetSource{picture, filled_picture({40, 30}), 3, 2, std::nullopt});
        QCOMPARE(dialog.findChild<QComboBox*>(u"_combo_paper"_s)->currentText(), u"Letter"_s);
        QCOMPARE(dialog.findChild<QComboBox*>(u"_combo_orientation"_s)->currentIndex(), 1);
        QCOMPARE(dialog.findChild<QSpinBox*>(u"_spin_copies"_s)->value(), 5);
        QCOMPARE(dialog.findChild<QDoubleSpinBox*>(u"_spin_margin"_s)->value(), 7.5);
        QVERIFY(dialog.findChild<QCheckBox*>(u"_check_marks"_s)->isChecked());
        // A change is kept at once, through it.
        dialog.findChild<QSpinBox*>(u"_spin_copies"_s)->setValue(9);
        QCOMPARE(Settings().sheet().copies, 9);
        QCOMPARE(Settings().sheet().paper, u"Letter"_s);
    }
};

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
