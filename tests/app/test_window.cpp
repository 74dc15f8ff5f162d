// The main window on Qt's offscreen platform: construction, layout, loading,
// the open and save dialogs, saving through the real composer, closing.
#include "app.h"
#include "app_probe.h"
#include "dialogs.h"
#include "tessio.h"
#include "test_support.h"
#include "support/files.h"
#include "support/reasons.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

namespace {

// The save dialog's filter: PNG, JPEG, TIFF and WebP, then one entry for
// each other extension Qt's writers know on this machine (HEIF and AVIF are
// never written), with `first` moved to the front.
QString save_filter(const QString& first, const QString& all = u"All files"_s)
{
    // These four lead in this order, which the tests compare as part of one exact string. The
    // writers' other formats follow in the order Qt lists them.
    QStringList filters{u"PNG (*.png)"_s, u"JPEG (*.jpg *.jpeg)"_s, u"TIFF (*.tif *.tiff)"_s, u"WEBP (*.webp)"_s};
    // Extensions that get no entry of their own from the loop below: the first six are covered by
    // the four fixed entries, and the last three are left out even where a Qt plug-in could write
    // them.
    const QStringList own{u"png"_s, u"jpg"_s,  u"jpeg"_s, u"tif"_s, u"tiff"_s,
                          u"webp"_s, u"heic"_s, u"heif"_s, u"avif"_s};
    // A writer named "bmp" becomes "BMP (*.bmp)". Asking Qt here, and not listing names by hand,
    // keeps the expected text right on machines with different image plug-ins.
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        const QString ext = QString::fromLatin1(format).toLower();
        if (!own.contains(ext))
            filters << ext.toUpper() + u" (*."_s + ext + u')';
    }
    // The " (" after `first` makes the whole name match and not just its beginning. With "JPEG"
    // the entry at 1 moves to 0, giving JPEG, PNG, TIFF, WEBP. The entries it passes shift by one
    // place, so the scan can go on without skipping one. A name that matches nothing leaves the
    // order as it was.
    for (qsizetype i = 0; i < filters.size(); ++i)
        if (filters[i].startsWith(first + u" ("_s))
            filters.move(i, 0);
    // The catch-all is added after the move, so it stays last whichever format leads. ";;" is the
    // separator that Qt's file dialogs expect between filters.
    return (filters << all + u" (*)"_s).join(u";;"_s);
}

// Built during static initialisation, before main() runs, and shared by the rows of
// save_dialog_suggestion_data().
const QString PNG_FIRST = save_filter(u"PNG"_s);
const QString JPEG_FIRST = save_filter(u"JPEG"_s);

// A small opaque picture, or one whose left half is transparent.
QImage make_picture(bool with_alpha, QSize size = {30, 20})
{
    // The format decides whether the saved PNG has an alpha channel. The JPEG tests depend on
    // that: an RGB32 picture can be saved as JPEG, while an ARGB32 one without a background colour
    // is refused.
    QImage image(size, with_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(TILE_COLOR);
    if (with_alpha) {
        // The bound is exclusive and halves with integer division: at the default width of 30,
        // columns 0 to 14 become transparent and 15 to 29 keep TILE_COLOR.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width() / 2; ++x)
                image.setPixelColor(x, y, QColor(0, 0, 0, 0));
    }
    return image;
}

// Compares channel by channel, for pixels that went through JPEG. The tolerance is inclusive, so 3
// against white accepts 252 to 255 in each channel. Alpha is not compared.
bool near(QColor a, QColor b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

// Drives a real App through its widgets, with scripted answers in place of dialogs. Qt Test calls
// initTestCase() once, then init() and cleanup() around each test function and each of its data
// rows, so a test starts with a new window, a new folder and empty settings. The language is the
// exception: it is set once for the whole run, so a test that changes it has to put English back.
// Expected texts are written out literally, so rewording the interface means changing them here
// too.
class TestWindow : public QObject, public WindowFixture {
    Q_OBJECT

    QTemporaryDir _settings_dir;

private:
    // Gives the full path of a new picture in the current window's folder. A failed write ends the
    // program through qFatal, since QVERIFY returns without a value and so cannot be used in a
    // function that returns a string.
    QString write_picture(const QString& name, bool with_alpha, QSize size = {30, 20}) const
    {
        // path() goes through `_dir`, which open_window() replaces. A test that reopens its window
        // must write its pictures after that, or they vanish with the old folder.
        const QString file = path(name);
        // Written as PNG whatever the name says: tesslib decodes by content.
        if (!make_picture(with_alpha, size).save(file, "PNG"))
            qFatal("cannot write fixture %s", qPrintable(file));
        return file;
    }
    // Plays a whole save: scripts the dialog's answer, presses the button and waits for the job,
    // so the caller can read the status line and the file straight afterwards. An empty answer
    // stands for a cancelled dialog.
    void save_as(const QString& answer)
    {
        // Set before the click, because the dialog is asked while the click is being handled.
        _dialogs->save_answer = answer;
        QTest::mouseClick(w<QPushButton>("_btn_gen"), Qt::LeftButton);
        // A failure here returns from this helper and not from the test that called it. The test
        // is marked as failed, but its next lines still run.
        QVERIFY2(probe().job_ends(), "the save did not end");
    }
    // Not the opposite of actions_hidden(): with one button shown and the other hidden both return
    // false, so a half-updated pair fails whichever check a test makes. isHidden() tells whether
    // the button itself was hidden, whatever the state of its window.
    bool actions_shown() const
    {
        return !w<QPushButton>("_btn_open_folder")->isHidden() && !w<QPushButton>("_btn_view_image")->isHidden();
    }
    bool actions_hidden() const
    {
        return w<QPushButton>("_btn_open_folder")->isHidden() && w<QPushButton>("_btn_view_image")->isHidden();
    }

private slots:
    void initTestCase()
    {
        // The comparisons below expect English unless a row says otherwise. init() does not set
        // the language again, so this choice has to last through the run.
        set_lang(u"en"_s);
        // The window's settings in a folder of the test's own, whatever the
        // environment says.
        QVERIFY(_settings_dir.isValid());
        // setPath() affects only QSettings objects made after it, so it has to come before the
        // clear() below and before the first window. Otherwise they would work on the settings of
        // the user who runs the tests.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _settings_dir.path());
        QSettings(u"tessio"_s, u"tessio"_s).clear();
    }

    void init() { open_window(); }

    void cleanup()
    {
        // The window goes first, while its folder still exists and before the settings are
        // cleared, so that nothing it stores up to its end reaches the next test.
        close_window();
        // Destroying the QTemporaryDir deletes the folder with the pictures and grids the test
        // wrote.
        _dir.reset();
        // Each test's window opens with what a first run has.
        QSettings(u"tessio"_s, u"tessio"_s).clear();
    }

    // Fixes what a first run looks like, before any action. Other tests count on these defaults,
    // such as no background colour, hidden action buttons and an idle preview timer.
    void fresh_window()
    {
        QCOMPARE(_app->windowTitle(), u"Image to grid"_s);
        QCOMPARE(_app->size(), QSize(520, 460));
        QCOMPARE(_app->minimumSize(), QSize(520, 460));
        QVERIFY(!_app->windowIcon().pixmap(32).isNull());
        // Both sides are below the minimum, so Qt clamps the request and the size stays 520x460.
        // This shows that the minimum is enforced and not just reported.
        _app->resize(300, 200);
        QCOMPARE(_app->size(), QSize(520, 460));

        QCOMPARE(w<QPushButton>("_btn_open")->text(), u"LOAD IMAGE"_s);
        QCOMPARE(w<QPushButton>("_btn_bg")->text(), u"BACKGROUND"_s);
        QCOMPARE(w<QPushButton>("_btn_gen")->text(), u"SAVE IMAGE"_s);
        QCOMPARE(w<QPushButton>("_btn_copy")->text(), u"COPY"_s);
        QCOMPARE(w<QPushButton>("_btn_open_folder")->text(), u"Open folder"_s);
        QCOMPARE(w<QPushButton>("_btn_view_image")->text(), u"View image"_s);
        QCOMPARE(w<QPushButton>("_btn_reset_bg")->width(), 36);
        // Either form passes: an icon, or the × sign as text where the button has no icon.
        QVERIFY(!w<QPushButton>("_btn_reset_bg")->icon().isNull()
                || w<QPushButton>("_btn_reset_bg")->text() == u"×"_s);

        auto* color = w<QLabel>("_lbl_color");
        QCOMPARE(color->text(), u"Transparent"_s);
        QCOMPARE(color->styleSheet(), u"color: #888888; font-weight: normal;"_s);

        auto* status = w<QLabel>("_lbl_status");
        QCOMPARE(status->text(), QString());
        QCOMPARE(status->styleSheet(), QString());
        QVERIFY(actions_hidden());
        QVERIFY(w<QLabel>("_lbl_image")->text().isEmpty());
        QCOMPARE(w<QLabel>("_lbl_preview")->text(), u"Open a picture, drop one here, or paste one"_s);
        QVERIFY(w<QLabel>("_lbl_preview")->pixmap().isNull());

        // The probe reads state that the widgets do not show: the paths, the colour and the
        // preview's timer.
        AppProbe p = probe();
        QVERIFY(p.image_path().isEmpty());
        QVERIFY(p.output_path().isEmpty());
        QVERIFY(!p.bg_color().has_value());
        QVERIFY(!p.preview().preview_pixmap().has_value());
        // With no picture there is nothing to render, so the timer must not be running. It is
        // single-shot with an interval of 300 ms, so one start gives one timeout.
        QVERIFY(!p.preview().preview_timer()->isActive());
        QVERIFY(p.preview().preview_timer()->isSingleShot());
        QCOMPARE(p.preview().preview_timer()->interval(), 300);
    }

    // The empty preview area says, in the window's language, how a picture
    // comes; the first preview takes its place.
    void empty_preview_says_how_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("hint");
        QTest::newRow("es") << u"es"_s << u"Abrí una imagen, arrastrala hasta acá o pegala"_s;
        QTest::newRow("en") << u"en"_s << u"Open a picture, drop one here, or paste one"_s;
    }

    void empty_preview_says_how()
    {
        QFETCH(QString, lang);
        QFETCH(QString, hint);
        // The window from init() was built in English, so it is replaced by one built after the
        // language change. open_window() also makes a new folder, which is why the picture is
        // written further down.
        close_window();
        set_lang(lang);
        open_window();
        // Put back before the first comparison, since a failed one returns at once and would leave
        // Spanish to the later tests. The comparison below still expects the Spanish hint, so the
        // text must have been set while the window was built.
        set_lang(u"en"_s);
        auto* area = w<QLabel>("_lbl_preview");
        QCOMPARE(area->text(), hint);
        QVERIFY(area->pixmap().isNull());

        _app->_load_image(write_picture(u"cat.png"_s, false));
        // The preview comes after the event loop has run, so the check is repeated until it holds
        // or times out. The hint's text must be gone by the time the pixmap is there.
        QTRY_VERIFY(!area->pixmap().isNull());
        QVERIFY(area->text().isEmpty());
    }

    void number_fields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("initial");
        QTest::addColumn<int>("minimum");
        QTest::newRow("columns") << u"_spin_cols"_s << u"COLUMNS"_s << 3 << 1;
        QTest::newRow("rows") << u"_spin_rows"_s << u"ROWS"_s << 2 << 1;
        QTest::newRow("separator") << u"_spin_gap"_s << u"SEPARATOR"_s << 5 << 0;
    }

    void number_fields()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, initial);
        QFETCH(int, minimum);
        // The temporary byte array lives until the end of this full expression, which is long
        // enough for the lookup to use its pointer.
        auto* spin = w<QSpinBox>(name.toLatin1().constData());
        QCOMPARE(spin->value(), initial);
        // Out-of-range values are clamped by the spin box and not refused: -50 becomes the field's
        // minimum (1, or 0 for the separator) and 123456 becomes 9999.
        spin->setValue(-50);
        QCOMPARE(spin->value(), minimum);
        spin->setValue(123456);
        QCOMPARE(spin->value(), 9999);

        // The caption sits right above its field.
        QLabel* above = nullptr;
        // The caption is found by its text, since the row gives no widget name for it. If two
        // labels had the same text, the last one found would be used.
        for (QLabel* label : _app->findChildren<QLabel*>()) {
            if (label->text() == caption)
                above = label;
        }
        QVERIFY(above);
        // Compares horizontal centres, so caption and field may differ in width. mapTo() puts both
        // in the window's coordinates, which are comparable even if the two have different
        // parents.
        QCOMPARE(above->mapTo(_app, QPoint()).x() + above->width() / 2,
                 spin->mapTo(_app, QPoint()).x() + spin->width() / 2);
        QVERIFY(above->mapTo(_app, QPoint()).y() < spin->mapTo(_app, QPoint()).y());
    }

    void rows_top_to_bottom()
    {
        // Gives the path label a text before the layout is measured. The file does not exist, and
        // loading a path does not need it to.
        _app->_load_image(u"/pics/cat.png"_s);
        // Positions are taken in the window's coordinates, so widgets in different containers can
        // be compared.
        auto top = [this](const char* name) { return w<QWidget>(name)->mapTo(_app, QPoint()).y(); };
        auto left = [this](const char* name) { return w<QWidget>(name)->mapTo(_app, QPoint()).x(); };
        const char* column[] = {"_btn_open", "_lbl_image", "_lbl_preview", "_spin_cols",
                                "_btn_bg",   "_lbl_color", "_btn_gen",     "_lbl_status"};
        // Compares each widget with the one before it, hence the start at 1. On failure the
        // message names the lower widget of the pair.
        for (size_t i = 1; i < std::size(column); ++i)
            QVERIFY2(top(column[i - 1]) < top(column[i]), column[i]);

        QCOMPARE(top("_spin_rows"), top("_spin_cols"));
        QCOMPARE(top("_spin_gap"), top("_spin_cols"));
        QVERIFY(left("_spin_cols") < left("_spin_rows") && left("_spin_rows") < left("_spin_gap"));
        QCOMPARE(top("_btn_reset_bg"), top("_btn_bg"));
        QVERIFY(left("_btn_bg") < left("_btn_reset_bg"));
        QCOMPARE(top("_btn_copy"), top("_btn_gen"));
        QCOMPARE(w<QWidget>("_btn_copy")->width(), w<QWidget>("_btn_gen")->width());
        QVERIFY(w<QWidget>("_lbl_preview")->height() >= 160);

        // The preview takes the spare height.
        const int before = w<QWidget>("_lbl_preview")->height();
        // The window grows from 460 to 700, which is 240 pixels, and the preview must gain exactly
        // that: no other row may take a share. The check is retried because the layout may settle
        // later.
        _app->resize(520, 700);
        QTRY_COMPARE(w<QWidget>("_lbl_preview")->height(), before + 240);
    }

    void work_files()
    {
        AppProbe p = probe();
        // The order matters: each path is checked against the prefix at the same index. The tests
        // on closing list the preview file before its source, so an index there means a different
        // file.
        const QStringList paths = {p.preview().preview_src_path(), p.preview().preview_path(), p.clipboard_img_path(),
                                   p.copy_out_path()};
        const QStringList prefixes = {u"tessio_src_"_s, u"tessio_preview_"_s, u"tessio_clip_"_s,
                                      u"tessio_copy_"_s};
        for (int i = 0; i < 4; ++i) {
            const QFileInfo info(paths[i]);
            QVERIFY2(info.isFile(), qPrintable(paths[i]));
            // The files exist from the start but are empty, so the names are taken before anything
            // is written to them.
            QCOMPARE(info.size(), 0);
            // Both sides are resolved, because the temporary folder may itself be reached through
            // a symbolic link.
            QCOMPARE(info.canonicalPath(), QFileInfo(QDir::tempPath()).canonicalFilePath());
            QVERIFY2(info.fileName().startsWith(prefixes[i]), qPrintable(paths[i]));
            QVERIFY(info.fileName().endsWith(u".png"_s));
            // The 4 is the length of ".png". For "tessio_src_", 11 characters long, the name must
            // have more than 15, so at least one character has to stand between prefix and
            // extension.
            QVERIFY(info.fileName().size() > prefixes[i].size() + 4);
        }
        // A set drops duplicates, so a size of 4 means that no two of the paths are the same.
        QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 4);

        // A second window has files of its own.
        App other;
        QVERIFY(AppProbe(other).preview().preview_src_path() != p.preview().preview_src_path());
    }

    void close_removes_work_files_data()
    {
        // The numbers in both lists are indexes into `paths` in close_removes_work_files(): 0
        // preview, 1 preview source, 2 clipboard picture, 3 copy output.
        QTest::addColumn<QList<int>>("written");
        QTest::addColumn<QList<int>>("gone");
        QTest::newRow("none written") << QList<int>{} << QList<int>{};
        QTest::newRow("all written") << QList<int>{0, 1, 2, 3} << QList<int>{};
        QTest::newRow("some written, one already gone") << QList<int>{0, 2} << QList<int>{1};
    }

    void close_removes_work_files()
    {
        QFETCH(QList<int>, written);
        QFETCH(QList<int>, gone);
        AppProbe p = probe();
        const QStringList paths = {p.preview().preview_path(), p.preview().preview_src_path(), p.clipboard_img_path(),
                                   p.copy_out_path()};
        for (int i : written)
            QVERIFY(make_picture(false).save(paths[i], "PNG"));
        // Closing must cope with a work file that something else has already deleted.
        for (int i : gone)
            QVERIFY(QFile::remove(paths[i]));
        // Leaves a render pending, so that the check after closing shows that the timer was
        // stopped. Without this line it could pass on a timer that never ran.
        p.preview().preview_timer()->start();

        // close() hides the window but does not delete it, so the probe can still be used below.
        // close_window() deletes it in cleanup().
        QVERIFY(_app->close());
        QVERIFY(!p.preview().preview_timer()->isActive());
        for (const QString& file : paths)
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    }

    // The window here is neither shown nor closed, so removing the files cannot depend on a close
    // event: destroying the object has to be enough.
    void destroyed_unclosed_window_leaves_no_work_files()
    {
        auto* other = new App;
        AppProbe p(*other);
        // Copied out before the delete, because the probe refers to the window and must not be
        // used after it.
        const QStringList paths = {p.preview().preview_path(), p.preview().preview_src_path(), p.clipboard_img_path(),
                                   p.copy_out_path()};
        delete other;
        for (const QString& file : paths)
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    }

    void load_image()
    {
        // An earlier error keeps its style but loses its text.
        QTest::mouseClick(w<QPushButton>("_btn_gen"), Qt::LeftButton);
        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Please select an input image."_s);

        // The path is taken at once, without a look at the file, which does not exist. The path,
        // the button's text and the cleared status can therefore be checked with no waiting.
        _app->_load_image(u"/pics/cat.png"_s);
        QCOMPARE(probe().image_path(), u"/pics/cat.png"_s);
        QCOMPARE(w<QLabel>("_lbl_image")->text(), u"/pics/cat.png"_s);
        QCOMPARE(w<QPushButton>("_btn_open")->text(), u"cat.png"_s);
        QCOMPARE(w<QLabel>("_lbl_status")->text(), QString());
        QCOMPARE(w<QLabel>("_lbl_status")->styleSheet(), u"color: #c62828; font-weight: bold;"_s);
        QVERIFY(actions_hidden());
        // Neither the save attempt without a picture nor the direct load may have opened a dialog.
        QVERIFY(_asked.isEmpty());
    }

    void load_after_save_hides_actions()
    {
        const QString cat = write_picture(u"cat.png"_s, false);
        _app->_load_image(cat);
        save_as(path(u"out.png"_s));
        QVERIFY(actions_shown());

        // dog.png was never written: naming another input is enough to hide the buttons that
        // belong to the last save. The saved path itself is kept.
        _app->_load_image(path(u"dog.png"_s));
        QVERIFY(actions_hidden());
        QCOMPARE(w<QLabel>("_lbl_status")->text(), QString());
        QCOMPARE(probe().output_path(), path(u"out.png"_s));
    }

    void open_dialog_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("chosen") << u"/pics/holiday.jpeg"_s;
        QTest::newRow("a TIFF chosen") << u"/pics/scan.tif"_s;
        QTest::newRow("cancelled") << QString();
    }

    void open_dialog()
    {
        QFETCH(QString, answer);
        const QByteArray old_home = qgetenv("HOME");
        // A guard, because a failed check returns early and the changed HOME would then carry over
        // into later tests.
        const auto restore = qScopeGuard([&] { qputenv("HOME", old_home); });
        // Makes the expected starting folder predictable: it is the Pictures folder inside the
        // test's own directory, created on the next line.
        qputenv("HOME", _dir->path().toUtf8());
        QVERIFY(QDir(_dir->path()).mkdir(u"Pictures"_s));

        _dialogs->open_answer = answer;
        QTest::mouseClick(w<QPushButton>("_btn_open"), Qt::LeftButton);

        QCOMPARE(_asked.size(), 1);
        QCOMPARE(_asked[0].kind, u"open"_s);
        QCOMPARE(_asked[0].title, u"Select image"_s);
        QCOMPARE(_asked[0].path, path(u"Pictures"_s));
        // Only the two ends of the filter are checked here. What the patterns between them match
        // is left to open_filter_shows_every_readable_picture().
        QVERIFY2(_asked[0].filter.startsWith(u"Images (*.png *.jpg "_s), qPrintable(_asked[0].filter));
        QVERIFY2(_asked[0].filter.endsWith(u");;All files (*)"_s), qPrintable(_asked[0].filter));
        // The empty answer of the cancelled row covers both outcomes: no path is stored, and the
        // button keeps its first caption.
        QCOMPARE(probe().image_path(), answer);
        QCOMPARE(w<QPushButton>("_btn_open")->text(),
                 answer.isEmpty() ? u"LOAD IMAGE"_s : QFileInfo(answer).fileName());
    }

    // What the open dialog shows with its first filter, matched as
    // QFileDialog matches it: every picture the library reads, in any case.
    void open_filter_shows_every_readable_picture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shown");
        for (const char* name : {"small.tif", "SCAN.TIFF", "anim.gif", "old.BMP", "cat.jpg", "cat.JPEG", "web.webp",
                                 "phone.heic", "photo.avif", "saved.jfif", "x.pbm", "x.pgm", "x.ppm", "x.xpm",
                                 "x.xbm", "x.tga", "favicon.ico", "pointer.cur"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        // Names that must not match. "cat.png.zip" is there to show that the last extension
        // counts, not one in the middle.
        for (const char* name : {"notes.txt", "loop.mng", "drawing.svg", "phone.wbmp", "icon.icns", "cat.png.zip"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }

    void open_filter_shows_every_readable_picture()
    {
        QFETCH(QString, name);
        QFETCH(bool, shown);
        // No answer is scripted, since the test needs just the filter that the dialog was asked
        // with.
        QTest::mouseClick(w<QPushButton>("_btn_open"), Qt::LeftButton);
        QCOMPARE(_asked.size(), 1);
        const QString images = _asked[0].filter.section(u";;"_s, 0, 0);
        // Turns "Images (*.png *.jpg)" into "*.png" and "*.jpg": takes what follows the bracket,
        // drops the closing one and splits at the spaces.
        const QStringList patterns = images.section(u'(', 1).chopped(1).split(u' ');
        bool matched = false;
        for (const QString& pattern : patterns) {
            // The expression Qt builds from a wildcard is anchored at both ends, so "*.png"
            // matches "cat.png" but not "cat.png.zip". The option makes "SCAN.TIFF" match
            // "*.tiff".
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                        QRegularExpression::CaseInsensitiveOption);
            matched = matched || re.match(name).hasMatch();
        }
        QCOMPARE(matched, shown);
        // And the window takes what its dialog shows.
        QCOMPARE(has_valid_extension(name), shown);
    }

    // The title names the open file, in the window's language.
    void title_names_the_file_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("title");
        QTest::newRow("en") << u"en"_s << u"/pics/flow.jpg"_s << u"flow.jpg — Image to grid"_s;
        QTest::newRow("es") << u"es"_s << u"/fotos/flujo.tif"_s << u"flujo.tif — Imagen a cuadrícula"_s;
        // A path of spaces alone counts as no file, so the title has neither a name nor a dash.
        QTest::newRow("no name") << u"en"_s << u"   "_s << u"Image to grid"_s;
    }

    void title_names_the_file()
    {
        QFETCH(QString, lang);
        QFETCH(QString, input);
        QFETCH(QString, title);
        close_window();
        set_lang(lang);
        // The language has to stay in force until the end, because the title is made again when
        // the picture loads. Hence a guard here, and not the early reset that the tests of fixed
        // texts use.
        const auto restore = qScopeGuard([] { set_lang(u"en"_s); });
        open_window();
        _app->_load_image(input);
        QCOMPARE(_app->windowTitle(), title);
    }

    // The separator says its unit; the × button what it does, to the eye
    // and to a screen reader.
    void fields_and_buttons_say_what_they_are_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("gap_tip");
        QTest::addColumn<QString>("reset_tip");
        QTest::addColumn<QString>("reset_name");
        QTest::addColumn<QString>("quality_tip");
        QTest::newRow("en") << u"en"_s << u"Width of the bands between the copies and around them, in pixels"_s
                            << u"Remove the background color: the bands become transparent (white in a format without transparency)"_s
                            << u"Remove background color"_s << u"Quality of a saved JPEG/WEBP file, 1 to 100 (75 by default)"_s;
        QTest::newRow("es") << u"es"_s << u"Ancho de las franjas entre las copias y alrededor de ellas, en píxeles"_s
                            << u"Quitar el color de fondo: las franjas quedan transparentes (blancas en un formato sin transparencia)"_s
                            << u"Quitar color de fondo"_s << u"Calidad de un archivo JPEG/WEBP guardado, de 1 a 100 (75 por defecto)"_s;
    }

    void fields_and_buttons_say_what_they_are()
    {
        QFETCH(QString, lang);
        QFETCH(QString, gap_tip);
        QFETCH(QString, reset_tip);
        QFETCH(QString, reset_name);
        QFETCH(QString, quality_tip);
        close_window();
        set_lang(lang);
        open_window();
        // The tooltips and names were set when the window was built, so English can come back
        // before the first check that might return early.
        set_lang(u"en"_s);
        auto* gap = w<QSpinBox>("_spin_gap");
        QCOMPARE(gap->text(), u"5 px"_s);
        QCOMPARE(gap->toolTip(), gap_tip);
        // The unit is not in the way of typing a number.
        gap->setFocus();
        // In a spin box this selects the number without its suffix, so the typed "12" replaces the
        // 5 and " px" stays.
        gap->selectAll();
        QTest::keyClicks(gap, u"12"_s);
        QCOMPARE(gap->value(), 12);
        QCOMPARE(gap->text(), u"12 px"_s);

        auto* reset = w<QPushButton>("_btn_reset_bg");
        QCOMPARE(reset->toolTip(), reset_tip);
        QCOMPARE(reset->accessibleName(), reset_name);
        QCOMPARE(w<QSpinBox>("_spin_quality")->toolTip(), quality_tip);
    }

    // Ctrl+Q closes the window as its close button does: work files go (the
    // real program's exit is test_startup's).
    void ctrl_q_quits()
    {
        AppProbe p = probe();
        // Read while the window is still open, then checked for absence once the shortcut has
        // closed it.
        const QStringList paths = {p.preview().preview_path(), p.preview().preview_src_path(), p.clipboard_img_path(),
                                   p.copy_out_path()};
        QTest::keySequence(_app, QKeySequence(Qt::CTRL | Qt::Key_Q));
        QVERIFY(!_app->isVisible());
        for (const QString& file : paths)
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    }

    // A file named on the command line: opened when its format is one the
    // library reads, and where it cannot be shown, why, in the status line.
    void command_line_file_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // "plugin": a real picture; empty: no file
        QTest::addColumn<QString>("status");      // {file}: the path; empty: none
        QTest::newRow("TIFF") << u"small.tif"_s << QByteArray("plugin") << QString();
        QTest::newRow("GIF") << u"anim.gif"_s << QByteArray("plugin") << QString();
        QTest::newRow("BMP") << u"SCAN.BMP"_s << QByteArray("plugin") << QString();
        QTest::newRow("missing") << u"gone.tif"_s << QByteArray()
                                 << u"cannot open '{file}': "_s + english_reason(ENOENT);
        QTest::newRow("not a picture") << u"notes.gif"_s << QByteArray("some notes\n")
                                       << u"'{file}' is not an image in a known format"_s;
        // Just the start of the sentence, as the list of formats goes on after it. The test
        // compares beginnings and then looks for TIFF further along.
        QTest::newRow("name of no format read") << u"notes.txt"_s << QByteArray("some notes\n")
                                                << u"Not opened: '{file}' does not end in the extension of a picture format tessio reads (PNG, JPEG, "_s;
    }

    void command_line_file()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, status);
        const QString file = path(name);
        QImage picture;
        if (content == "plugin")
            picture = write_plugin_picture(file);
        else if (!content.isEmpty())
            write_all(file, content);
        // The path lies in a folder made for this run, so a data row can only hold a placeholder
        // for it.
        status.replace(u"{file}"_s, file);

        _app->open_command_line(file);
        auto* line = w<QLabel>("_lbl_status");
        // An empty expected status marks the rows that must open. They end inside this block, and
        // what follows it deals with failures.
        if (status.isEmpty()) {
            // A null picture means the fixture could not be written, and is reported here before
            // it can confuse the comparison of pixels.
            QVERIFY(!picture.isNull());
            QCOMPARE(probe().image_path(), file);
            QCOMPARE(_app->windowTitle(), name + u" — Image to grid"_s);
            QTRY_VERIFY(probe().preview().preview_pixmap().has_value());
            QVERIFY(same_pixels(probe().preview().reduced_source(), picture));
            QCOMPARE(line->text(), QString());
            return;
        }
        // Retried, since the reason for a file that cannot be read may arrive after the call has
        // returned.
        QTRY_VERIFY2(line->text().startsWith(status), qPrintable(line->text()));
        QVERIFY(line->styleSheet().contains(App::ERROR_COLOR));
        // The refused name never becomes the window's input, so the path stays empty. In the other
        // failing rows the whole sentence is known and is compared exactly.
        if (name.endsWith(u".txt"_s)) {
            QVERIFY(probe().image_path().isEmpty());
            QVERIFY2(line->text().contains(u", TIFF, "_s), qPrintable(line->text()));
        } else {
            // The same reason as the preview area gives.
            QCOMPARE(line->text(), status);
            QCOMPARE(w<QLabel>("_lbl_preview")->toolTip(), status);
        }
        // A picture that opens next takes the line away.
        _app->_load_image(write_picture(u"good.png"_s, false));
        // The line is checked twice: right after loading, and again once the preview is there, so
        // that a late result cannot bring the old error back.
        QCOMPARE(line->text(), QString());
        QTRY_VERIFY(probe().preview().preview_pixmap().has_value());
        QCOMPARE(line->text(), QString());
    }

    // An error an earlier action left goes once a later one goes well.
    void error_goes_after_a_later_success_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("a background colour picked") << u"pick"_s;
        QTest::newRow("the background colour removed") << u"reset"_s;
        QTest::newRow("a picture opened") << u"open"_s;
    }

    void error_goes_after_a_later_success()
    {
        QFETCH(QString, action);
        // A JPEG of a picture with transparency, without a colour for the
        // bands: refused.
        _app->_load_image(write_picture(u"half.png"_s, true));
        save_as(path(u"grid.jpg"_s));
        auto* line = w<QLabel>("_lbl_status");
        QVERIFY2(line->text().startsWith(u"JPEG cannot store transparency"_s), qPrintable(line->text()));
        QVERIFY(line->styleSheet().contains(App::ERROR_COLOR));

        // Both answers are scripted for every row, which is harmless: the button clicked decides
        // which of them is used, and removing the colour needs neither.
        _dialogs->color_answer = QColor(0, 128, 0);
        _dialogs->open_answer = write_picture(u"other.png"_s, false);
        // Anything other than "pick" or "reset" falls through to the open button, so a new row
        // needs a branch of its own here.
        const char* button = action == u"pick" ? "_btn_bg" : action == u"reset" ? "_btn_reset_bg" : "_btn_open";
        QTest::mouseClick(w<QPushButton>(button), Qt::LeftButton);
        QCOMPARE(line->text(), QString());
    }

    void save_without_input()
    {
        // Spaces alone count as no input, so the save stops with an error before its dialog is
        // asked.
        _app->_load_image(u"   "_s);
        QTest::mouseClick(w<QPushButton>("_btn_gen"), Qt::LeftButton);
        QVERIFY(_asked.isEmpty());
        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Please select an input image."_s);
        QCOMPARE(w<QLabel>("_lbl_status")->styleSheet(), u"color: #c62828; font-weight: bold;"_s);
        QVERIFY(actions_hidden());
    }

    void save_dialog_suggestion_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("filter");
        QTest::newRow("png") << u"/pics/cat.png"_s << 3 << 2 << u"/pics/cat_3x2"_s << PNG_FIRST;
        QTest::newRow("jpeg") << u"/pics/cat.jpeg"_s << 3 << 2 << u"/pics/cat_3x2"_s << JPEG_FIRST;
        // The extension is matched in any case, while the rest of the name keeps its own: CAT.JPG
        // at 4 by 5 gives CAT_4x5 with JPEG first.
        QTest::newRow("upper-case JPG") << u"/pics/CAT.JPG"_s << 4 << 5 << u"/pics/CAT_4x5"_s << JPEG_FIRST;
        QTest::newRow("upper-case PNG") << u"/pics/cat.PNG"_s << 1 << 9999 << u"/pics/cat_1x9999"_s << PNG_FIRST;
        // Only the part after the last dot of the file name is dropped. The dot in the folder's
        // name and the first one in the file's name both stay.
        QTest::newRow("two dots") << u"/a.b/my.photo.jpg"_s << 3 << 2 << u"/a.b/my.photo_3x2"_s << JPEG_FIRST;
        QTest::newRow("other kind") << u"/pics/anim.gif"_s << 3 << 2 << u"/pics/anim_3x2"_s << PNG_FIRST;
        // BMP is not among the four fixed entries, but Qt can write it, so its own entry is moved
        // to the front.
        QTest::newRow("written by Qt") << u"/pics/cat.bmp"_s << 3 << 2 << u"/pics/cat_3x2"_s << save_filter(u"BMP"_s);
        QTest::newRow("read, never written") << u"/pics/cat.heic"_s << 3 << 2 << u"/pics/cat_3x2"_s << PNG_FIRST;
        QTest::newRow("no extension") << u"/pics/scan"_s << 3 << 2 << u"/pics/scan_3x2"_s << PNG_FIRST;
        QTest::newRow("surrounding spaces") << u"  /pics/cat.jpg \n"_s << 3 << 2 << u"/pics/cat_3x2"_s
                                            << JPEG_FIRST;
    }

    void save_dialog_suggestion()
    {
        QFETCH(QString, input);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(QString, suggested);
        QFETCH(QString, filter);
        _app->_load_image(input);
        w<QSpinBox>("_spin_cols")->setValue(cols);
        w<QSpinBox>("_spin_rows")->setValue(rows);
        // Cancels the dialog. What it was asked has been recorded by then, so the paths under
        // /pics need not exist.
        save_as(QString());

        QCOMPARE(_asked.size(), 1);
        QCOMPARE(_asked[0].kind, u"save"_s);
        QCOMPARE(_asked[0].title, u"Save generated image"_s);
        QCOMPARE(_asked[0].path, suggested);
        QCOMPARE(_asked[0].filter, filter);
    }

    void save_cancelled_changes_nothing()
    {
        const QString cat = write_picture(u"cat.png"_s, false);
        _app->_load_image(cat);
        save_as(path(u"first.png"_s));
        QVERIFY(actions_shown());

        save_as(QString());
        // Two questions show that the second dialog did open. The path, status and buttons checked
        // next must still be those of the first save.
        QCOMPARE(_asked.size(), 2);
        QCOMPARE(probe().output_path(), path(u"first.png"_s));
        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Image saved"_s);
        QVERIFY(actions_shown());
        // The exact list of files also shows that neither save left a temporary file behind.
        // entryList() sorts by name, so the order is fixed.
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files), QStringList({u"cat.png"_s, u"first.png"_s}));
    }

    void save_png_grid()
    {
        const QString cat = write_picture(u"cat.png"_s, false);
        _app->_load_image(cat);
        w<QSpinBox>("_spin_cols")->setValue(4);
        w<QSpinBox>("_spin_rows")->setValue(1);
        w<QSpinBox>("_spin_gap")->setValue(3);
        save_as(path(u"out.png"_s));

        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Image saved"_s);
        QCOMPARE(w<QLabel>("_lbl_status")->styleSheet(), u"font-weight: bold;"_s);
        QVERIFY(actions_shown());
        QCOMPARE(probe().output_path(), path(u"out.png"_s));
        // No override cursor may remain after a save; save_rgba_as_jpeg_fails() checks the same
        // for one that fails.
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        const QImage grid(path(u"out.png"_s));
        // A row of n copies has n + 1 bands: 4 copies of 30 with 5 bands of 3 make 135 wide, and 1
        // copy of 20 with 2 bands of 3 makes 26 high.
        QCOMPARE(grid.size(), QSize(4 * 30 + 5 * 3, 20 + 2 * 3));
        // A point in the top left band, which is transparent as no background colour was picked.
        QCOMPARE(grid.pixelColor(1, 1).alpha(), 0);
        // The middle of the second copy, at (51, 13): a band, a copy, another band and half a copy
        // across. PNG keeps the colour exactly, so no tolerance is needed.
        QCOMPARE(grid.pixelColor(3 + 30 + 3 + 15, 3 + 10), TILE_COLOR);
    }

    void save_appends_input_extension_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("upper-case PNG kept") << u"cat.PNG"_s << u"grid"_s << u"grid.PNG"_s << "png"_ba;
        QTest::newRow("jpg") << u"cat.jpg"_s << u"grid"_s << u"grid.jpg"_s << "jpeg"_ba;
        QTest::newRow("own extension wins") << u"cat.png"_s << u"grid.jpeg"_s << u"grid.jpeg"_s << "jpeg"_ba;
        QTest::newRow("bmp kept") << u"cat.bmp"_s << u"grid"_s << u"grid.bmp"_s << "bmp"_ba;
        // Read, never written: the name takes PNG's extension instead.
        QTest::newRow("heic") << u"cat.heic"_s << u"grid"_s << u"grid.png"_s << "png"_ba;
        QTest::newRow("avif") << u"cat.AVIF"_s << u"grid"_s << u"grid.png"_s << "png"_ba;
        QTest::newRow("no extension") << u"cat"_s << u"grid"_s << u"grid.png"_s << "png"_ba;
    }

    void save_appends_input_extension()
    {
        QFETCH(QString, input);
        QFETCH(QString, answer);
        QFETCH(QString, written);
        QFETCH(QByteArray, format);
        // The picture is PNG data under each of these names, so the output format follows from the
        // names and not from what the input holds.
        _app->_load_image(write_picture(input, false));
        save_as(path(answer));

        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Image saved"_s);
        QCOMPARE(probe().output_path(), path(written));
        QImageReader reader(path(written));
        QCOMPARE(reader.format(), format);
        // The default grid of 3 by 2 with bands of 5 gives 110x55.
        QCOMPARE(reader.read().size(), QSize(3 * 30 + 4 * 5, 2 * 20 + 3 * 5));
        // Where an extension was added, nothing may be left under the bare name that the dialog
        // returned.
        if (written != answer)
            QVERIFY(!QFileInfo::exists(path(answer)));
    }

    // The quality and sampling asked in the window are those of the file,
    // as its own tables say: the first luma quantiser is libjpeg's 16
    // scaled by the quality, the luma's sampling factors 2x2 at 4:2:0, 2x1
    // at 4:2:2, 1x1 at 4:4:4.
    void jpeg_options_reach_the_file_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("sampling");  // the combo box's row
        QTest::addColumn<int>("quantiser");
        QTest::addColumn<int>("factors");  // h << 4 | v, as SOF stores them
        // -1 leaves a control as the window opened it. At the default quality of 75 libjpeg scales
        // by 50 percent: (16 * 50 + 50) / 100 is 8 in whole numbers. At 90 the scale is 20 and
        // gives 3, at 60 it is 80 and gives 13.
        QTest::newRow("as it opens") << -1 << -1 << 8 << 0x22;
        QTest::newRow("90, 4:4:4") << 90 << 2 << 3 << 0x11;
        QTest::newRow("60, 4:2:2") << 60 << 1 << 13 << 0x21;
    }

    void jpeg_options_reach_the_file()
    {
        QFETCH(int, quality);
        QFETCH(int, sampling);
        QFETCH(int, quantiser);
        QFETCH(int, factors);
        if (quality > 0)
            w<QSpinBox>("_spin_quality")->setValue(quality);
        // Unlike the quality, 0 is a usable value here, the first row of the box, so the test is
        // for "not negative".
        if (sampling >= 0)
            w<QComboBox>("_combo_subsampling")->setCurrentIndex(sampling);
        _app->_load_image(write_picture(u"cat.png"_s, false));
        save_as(path(u"grid.jpg"_s));
        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Image saved"_s);

        const QByteArray bytes = read_all(path(u"grid.jpg"_s));
        // The first quantisation table in the file is taken as the luma one. Its first value lies
        // 5 bytes on: 2 for the marker, 2 for the length and 1 for the table's id.
        const qsizetype dqt = bytes.indexOf("\xff\xdb");
        const qsizetype sof = bytes.indexOf("\xff\xc0");
        // indexOf() gives -1 when a marker is absent, which must be caught before the offsets
        // below are used as indexes.
        QVERIFY(dqt > 0 && sof > 0);
        // DQT: length, table id, then 64 quantisers in zigzag order.
        QCOMPARE(int(uchar(bytes[dqt + 5])), quantiser);
        // SOF0: length, precision, height, width, components, then id and factors.
        QCOMPARE(int(uchar(bytes[sof + 9])), 3);
        // Counted from the marker: 2 bytes of marker, 2 of length, 1 of precision and 2 each of
        // height and width put the component count at 9, the first component's id at 10 and its
        // factors at 11. The uchar cast keeps bytes above 127 from turning negative.
        QCOMPARE(int(uchar(bytes[sof + 11])), factors);
        QVERIFY(!QImage(path(u"grid.jpg"_s)).isNull());
    }

    // Chosen once, kept for the next window and the next run; a fresh
    // settings file gives libjpeg's own defaults.
    void jpeg_options_remembered()
    {
        QCOMPARE(w<QSpinBox>("_spin_quality")->value(), 75);
        QCOMPARE(w<QComboBox>("_combo_subsampling")->currentText(), u"4:2:0"_s);
        w<QSpinBox>("_spin_quality")->setValue(93);
        w<QComboBox>("_combo_subsampling")->setCurrentIndex(2);
        // The second window is a new object, so the values it shows can only have come through the
        // stored settings.
        close_window();
        open_window();
        QCOMPARE(w<QSpinBox>("_spin_quality")->value(), 93);
        QCOMPARE(w<QComboBox>("_combo_subsampling")->currentText(), u"4:4:4"_s);
        // Where the settings live, as another run would read them.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, u"tessio"_s, u"tessio"_s);
        // Shows that the redirection in initTestCase() is in effect, and that the value read below
        // comes from the test's own folder.
        QVERIFY2(settings.fileName().startsWith(_settings_dir.path()), qPrintable(settings.fileName()));
        QCOMPARE(settings.value(u"jpeg/quality"_s).toInt(), 93);
    }

    void save_rgb_as_jpeg_has_white_bands()
    {
        // Copies of 32 and bands of 16 put every edge on a multiple of 16, the size of JPEG's
        // coding blocks at 4:2:0, so flat areas stay close to their colour.
        _app->_load_image(write_picture(u"cat.png"_s, false, {32, 32}));
        w<QSpinBox>("_spin_gap")->setValue(16);
        save_as(path(u"out.jpg"_s));

        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Image saved"_s);
        QImageReader reader(path(u"out.jpg"_s));
        QCOMPARE(reader.format(), "jpeg"_ba);
        const QImage grid = reader.read();
        // 3 copies of 32 with 4 bands of 16 make 160, and 2 copies with 3 bands make 112.
        QCOMPARE(grid.size(), QSize(3 * 32 + 4 * 16, 2 * 32 + 3 * 16));
        QVERIFY(!grid.hasAlphaChannel());
        // Points well inside the bands and a tile, away from JPEG's smearing at edges.
        QVERIFY(near(grid.pixelColor(4, 4), Qt::white, 3));
        QVERIFY(near(grid.pixelColor(grid.width() - 4, grid.height() - 4), Qt::white, 3));
        // The point (56, 20) lies in the band between the first two copies, which covers columns
        // 48 to 63. The next check takes the middle of the first copy.
        QVERIFY(near(grid.pixelColor(16 + 32 + 8, 20), Qt::white, 3));
        QVERIFY(near(grid.pixelColor(16 + 16, 16 + 16), TILE_COLOR, 6));
    }

    void save_rgba_as_jpeg_fails()
    {
        const QString cat = write_picture(u"cat.png"_s, true);
        _app->_load_image(cat);
        // No background colour is picked, so the picture's transparent half has nothing to be laid
        // on. The same save of an opaque picture succeeds with white bands.
        save_as(path(u"out.jpg"_s));

        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"JPEG cannot store transparency: save as PNG"_s);
        QCOMPARE(w<QLabel>("_lbl_status")->styleSheet(), u"color: #c62828; font-weight: bold;"_s);
        QVERIFY(actions_hidden());
        QVERIFY(probe().output_path().isEmpty());
        // A refused save must not leave an empty or partial file under the name that was chosen.
        QVERIFY(!QFileInfo::exists(path(u"out.jpg"_s)));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void failure_after_success_keeps_output_path()
    {
        const QString cat = write_picture(u"cat.png"_s, true);
        _app->_load_image(cat);
        save_as(path(u"good.png"_s));
        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Image saved"_s);
        QVERIFY(actions_shown());

        save_as(path(u"bad.jpg"_s));
        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"JPEG cannot store transparency: save as PNG"_s);
        QVERIFY(actions_hidden());
        // The path still names the last file that was really written, though the buttons for it
        // are hidden while the error is shown.
        QCOMPARE(probe().output_path(), path(u"good.png"_s));
    }

    void save_missing_input_reports_it()
    {
        const QString missing = path(u"missing.png"_s);
        // Loading accepts a path with no file behind it, so the error comes from the save, after
        // its dialog has been answered.
        _app->_load_image(missing);
        save_as(path(u"out.png"_s));
        QCOMPARE(w<QLabel>("_lbl_status")->text(),
                 u"cannot open '%1': "_s.arg(missing) + english_reason(ENOENT));
        QVERIFY(!QFileInfo::exists(path(u"out.png"_s)));
    }

    // Saved over the picture it was made from: refused, the library's
    // sentence in the status row, the picture as it was.
    void save_onto_the_input_refused()
    {
        const QString cat = write_picture(u"cat.png"_s, false);
        QFile file(cat);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes are kept, not just the decoded picture, so that rewriting the file with the
        // same pixels would show up as well.
        const QByteArray picture = file.readAll();
        file.close();
        _app->_load_image(cat);
        save_as(cat);
        QCOMPARE(w<QLabel>("_lbl_status")->text(),
                 u"'%1' is the source picture itself: write to another file, so that the picture is kept"_s.arg(cat));
        QCOMPARE(w<QLabel>("_lbl_status")->styleSheet(), u"color: #c62828; font-weight: bold;"_s);
        QVERIFY(actions_hidden());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), picture);
        // The source is the one file left, so the refused save left no temporary file beside it.
        QCOMPARE(QDir(_dir->path()).entryList(QDir::Files), QStringList{u"cat.png"_s});
    }

    void save_uses_background_colour()
    {
        _app->_load_image(write_picture(u"cat.png"_s, false));
        _dialogs->color_answer = QColor(255, 0, 0);
        QTest::mouseClick(w<QPushButton>("_btn_bg"), Qt::LeftButton);
        // The colour is stored as text in the form "#rrggbb", and is empty until one is picked.
        QCOMPARE(probe().bg_color(), std::optional<QString>(u"#ff0000"_s));
        save_as(path(u"red.png"_s));

        const QImage grid(path(u"red.png"_s));
        // An opaque picture on an opaque colour needs no alpha channel, and the file must not have
        // one.
        QVERIFY(!grid.hasAlphaChannel());
        QCOMPARE(grid.pixelColor(1, 1), QColor(255, 0, 0));
        QCOMPARE(grid.pixelColor(5 + 15, 5 + 10), TILE_COLOR);
    }

    void spanish_window()
    {
        set_lang(u"es"_s);
        const auto restore = qScopeGuard([] { set_lang(u"en"_s); });
        // A window of its own, built after the language change; the fixture's window stays in
        // English beside it. Its dialogs record into a list of their own, so `_asked` is not
        // involved.
        App app;
        QList<ScriptedDialogs::Asked> asked;
        auto dialogs = std::make_unique<ScriptedDialogs>();
        dialogs->asked = &asked;
        app.set_dialogs(std::move(dialogs));
        AppProbe p(app);

        QCOMPARE(app.windowTitle(), u"Imagen a cuadrícula"_s);
        QCOMPARE(p.widget<QPushButton>("_btn_open")->text(), u"CARGAR IMAGEN"_s);
        QCOMPARE(p.widget<QLabel>("_lbl_color")->text(), u"Transparente"_s);
        QCOMPARE(p.widget<QPushButton>("_btn_gen")->text(), u"GUARDAR IMAGEN"_s);

        QTest::mouseClick(p.widget<QPushButton>("_btn_gen"), Qt::LeftButton);
        QCOMPARE(p.widget<QLabel>("_lbl_status")->text(), u"Seleccioná una imagen de entrada."_s);

        QTest::mouseClick(p.widget<QPushButton>("_btn_open"), Qt::LeftButton);
        // The open dialog above had no scripted answer, so the path is given directly. Without an
        // input the next click would stop at the error and ask nothing.
        app._load_image(u"/fotos/gato.jpg"_s);
        QTest::mouseClick(p.widget<QPushButton>("_btn_gen"), Qt::LeftButton);
        // One question from the open button and one from the second click on save. The first click
        // on save, made without a picture, must not have asked.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0].title, u"Seleccionar imagen"_s);
        QVERIFY2(asked[0].filter.startsWith(u"Imágenes (*.png *.jpg "_s), qPrintable(asked[0].filter));
        QVERIFY2(asked[0].filter.endsWith(u");;Todos los archivos (*)"_s), qPrintable(asked[0].filter));
        QCOMPARE(asked[1].title, u"Guardar imagen generada"_s);
        QCOMPARE(asked[1].filter, save_filter(u"JPEG"_s, u"Todos los archivos"_s));
        app.close();
    }
};

// Supplies main() with a QApplication, which the widgets need. Because the class is defined in a
// .cpp file, the code that moc generates for it has to be included after it.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
