// The background colour on Qt's offscreen platform: choosing it through the
// (scripted) colour dialog, cancelling, clearing, and the preview it renders.
#include "app.h"
#include "app_probe.h"
#include "dialogs.h"
#include "tessio.h"
#include "test_support.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

// Drives the real window with mouse clicks and a scripted colour dialog, and compares what comes
// out in three places: the colour name the window holds, the styles of its button and label, and
// pixels of the rendered preview. A test that looks at pixels calls load_and_render first, then
// pick or reset. With an input loaded, each accepted colour or reset brings one more render, so
// the tests wait for the count in _renders to rise before they read the preview. The fixture's
// window and temporary folder are made anew around each test.
class TestBackground : public QObject, public WindowFixture {
    Q_OBJECT

private:
    // Waits for the first render, so that callers can count from 1. The picture is 40 x 30, which
    // the offsets in tile() rely on.
    void load_and_render()
    {
        const QString file = path(u"tile.png"_s);
        QVERIFY(filled_picture({40, 30}).save(file, "PNG"));
        _app->_load_image(file);
        QTRY_COMPARE(_renders->count(), 1);
    }
    // The answer has to be in place before the click, because the dialog returns it while the
    // click is being handled. An invalid colour stands for a cancelled dialog.
    void pick(const QColor& answer)
    {
        _dialogs->color_answer = answer;
        QTest::mouseClick(w<QPushButton>("_btn_bg"), Qt::LeftButton);
    }
    void reset() { QTest::mouseClick(w<QPushButton>("_btn_reset_bg"), Qt::LeftButton); }
    // The outer band and the middle of the first tile of the rendered preview.
    QColor band() const { return QImage(probe().preview().preview_path()).pixelColor(0, 0); }
    // Past the 5-pixel band, then half of the 40 x 30 tile: pixel (25, 20).
    QColor tile() const { return QImage(probe().preview().preview_path()).pixelColor(5 + 20, 5 + 15); }
    // The band as the window holds it.
    QColor shown_band() const { return probe().preview().preview_pixmap()->toImage().pixelColor(0, 0); }

private slots:
    void initTestCase() { set_lang(u"en"_s); }

    // Qt Test runs this before each test and each data row, so the render count and the dialog
    // record start afresh for every row.
    void init() { open_window(); }

    // The window goes before the folder, since its input lies in there.
    void cleanup()
    {
        close_window();
        _dir.reset();
    }

    void choosing_paints_button_label_and_bands_data()
    {
        QTest::addColumn<QColor>("answer");
        QTest::addColumn<QString>("name");
        QTest::newRow("red") << QColor(Qt::red) << u"#ff0000"_s;
        QTest::newRow("lower-case code") << QColor(0xAB, 0xCD, 0xEF) << u"#abcdef"_s;
        QTest::newRow("alpha dropped") << QColor(0, 128, 0, 60) << u"#008000"_s;
    }

    void choosing_paints_button_label_and_bands()
    {
        QFETCH(QColor, answer);
        QFETCH(QString, name);
        load_and_render();
        // The starting point: with no colour chosen the band is fully transparent.
        QCOMPARE(band().alpha(), 0);

        pick(answer);

        QCOMPARE(_asked.size(), 1);
        QCOMPARE(_asked[0].kind, u"color"_s);
        QCOMPARE(_asked[0].title, u"Choose background color"_s);
        // The line above pins the English wording, this one that it comes from the message table.
        QCOMPARE(_asked[0].title, tk_msg(u"color_title"_s));
        QCOMPARE(probe().bg_color(), std::optional<QString>(name));
        QCOMPARE(w<QPushButton>("_btn_bg")->styleSheet(), u"background-color: %1;"_s.arg(name));
        QCOMPARE(w<QLabel>("_lbl_color")->text(), name);
        QCOMPARE(w<QLabel>("_lbl_color")->styleSheet(), u"color: %1; font-weight: normal;"_s.arg(name));

        QTRY_COMPARE(_renders->count(), 2);
        // Built from the name and not from the answer: in the "alpha dropped" row the answer has
        // alpha 60, while the band must be the opaque #008000.
        const QColor expected(name);
        QCOMPARE(band(), expected);
        QCOMPARE(tile(), TILE_COLOR);
    }

    void changing_the_colour_shows_the_new_one()
    {
        load_and_render();
        // Six renders in about two seconds: some follow each other within the
        // same second, and these colours give files of one size.
        for (const char* name : {"#00ff00", "#0000ff", "#00ffff", "#ff00ff", "#ffff00", "#ffffff"}) {
            const QColor colour(QString::fromLatin1(name));
            // Taken before the click, so that the wait below is for this colour's render and not
            // an earlier one.
            const qsizetype before = _renders->count();
            pick(colour);
            QTRY_COMPARE(_renders->count(), before + 1);
            // The file and the pixmap are checked apart: a new file shown through a stale pixmap
            // would pass here and fail on the next line.
            QCOMPARE(band(), colour);
            QCOMPARE(shown_band(), colour);
        }
    }

    void cancelling_keeps_everything()
    {
        load_and_render();
        pick(Qt::red);
        QTRY_COMPARE(_renders->count(), 2);
        const QString button_style = w<QPushButton>("_btn_bg")->styleSheet();
        const QString label_style = w<QLabel>("_lbl_color")->styleSheet();

        pick(QColor());

        QCOMPARE(_asked.size(), 2);
        QCOMPARE(probe().bg_color(), std::optional<QString>(u"#ff0000"_s));
        QCOMPARE(w<QPushButton>("_btn_bg")->styleSheet(), button_style);
        QCOMPARE(w<QLabel>("_lbl_color")->text(), u"#ff0000"_s);
        QCOMPARE(w<QLabel>("_lbl_color")->styleSheet(), label_style);
        // An idle timer shows that no render is pending, so the count of 2 below is final and not
        // just read too early.
        QVERIFY(!probe().preview().preview_timer()->isActive());
        QCOMPARE(_renders->count(), 2);
        QCOMPARE(band(), QColor(Qt::red));
    }

    void clearing_renders_and_rewrites_the_label_data()
    {
        QTest::addColumn<bool>("with_colour");
        QTest::newRow("after a colour") << true;
        QTest::newRow("with no colour set") << false;
    }

    void clearing_renders_and_rewrites_the_label()
    {
        QFETCH(bool, with_colour);
        load_and_render();
        // Renders expected so far: 1 after loading, 2 once a colour is picked. The reset must add
        // one in both rows, even where there was no colour to clear.
        int renders = 1;
        if (with_colour) {
            pick(Qt::red);
            ++renders;
            QTRY_COMPARE(_renders->count(), renders);
            QCOMPARE(band(), QColor(Qt::red));
        }
        // Something else on the label, so that a rewrite shows.
        w<QLabel>("_lbl_color")->setText(u"stale"_s);
        w<QLabel>("_lbl_color")->setStyleSheet(QString());

        reset();

        QVERIFY(!probe().bg_color().has_value());
        QCOMPARE(w<QPushButton>("_btn_bg")->styleSheet(), QString());
        QCOMPARE(w<QLabel>("_lbl_color")->text(), u"Transparent"_s);
        QCOMPARE(w<QLabel>("_lbl_color")->styleSheet(), u"color: #888888; font-weight: normal;"_s);
        QTRY_COMPARE(_renders->count(), renders + 1);
        QCOMPARE(band().alpha(), 0);
        QCOMPARE(tile(), TILE_COLOR);
    }

    // No picture is loaded, so the clicks need no waiting for renders. Cancelled picks are used
    // just to record the colour the dialog opened with.
    void dialog_starts_on_white_then_on_the_current_colour()
    {
        pick(Qt::green);
        pick(Qt::blue);
        pick(QColor());  // cancelled: blue stays
        pick(QColor());
        reset();
        pick(QColor());

        QList<QColor> initial;
        for (const auto& asked : _asked)
            initial.append(asked.initial);
        // One entry for each pick: white before any choice, green, then blue twice as the first
        // cancel changed nothing, and white again after the reset.
        QCOMPARE(initial, (QList<QColor>{QColor(u"#ffffff"_s), QColor(Qt::green), QColor(Qt::blue),
                                         QColor(Qt::blue), QColor(u"#ffffff"_s)}));
    }

    // A colour can be chosen and cleared before any input: the window keeps it, but must not start
    // the preview timer.
    void without_input_nothing_renders()
    {
        pick(Qt::red);
        QCOMPARE(probe().bg_color(), std::optional<QString>(u"#ff0000"_s));
        QVERIFY(!probe().preview().preview_timer()->isActive());
        reset();
        QCOMPARE(w<QLabel>("_lbl_color")->text(), u"Transparent"_s);
        QVERIFY(!probe().preview().preview_timer()->isActive());
        QCOMPARE(_renders->count(), 0);
        QVERIFY(!probe().preview().preview_pixmap().has_value());
    }
};

QTEST_MAIN(TestBackground)
#include "test_background.moc"
