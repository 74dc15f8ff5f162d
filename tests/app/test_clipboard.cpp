// Pasting an input from the clipboard and copying the grid onto it, through
// the platform's real clipboard.
#include "app.h"
#include "app_probe.h"
#include "tessio.h"
#include "test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QScopeGuard>
#include <QSpinBox>
#include <QUrl>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tessio;
using namespace Qt::StringLiterals;

namespace {

// Every pixel different, so that a shifted, flipped or resized tile shows.
QImage pattern(int width, int height, int seed)
{
    // RGB32 carries no alpha, so each pixel of the pattern is opaque and reads as alpha 255 once
    // argb() has converted it.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // With seed 1, pixel (0, 0) is (1, 1, 1), (1, 0) is (8, 1, 1) and (0, 1) is (1, 12, 1).
        // Red follows the column and green the row, and neither repeats within 256 pixels, so two
        // pixels of a tile up to 256 x 256 never match.
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed) % 256, (y * 11 + seed) % 256, (x * y + seed) % 256));
    }
    return image;
}

// The grid the plain way: a filled canvas with each tile copied in, no blending.
QImage naive_grid(const QImage& tile, int cols, int rows, int gap, const QColor& bg)
{
    // The gap also runs round the outside: n tiles have n + 1 bands. A 30 x 20 tile as 3 x 2 with
    // gap 5 needs 3 * 30 + 5 * 4 = 110 by 2 * 20 + 5 * 3 = 55 pixels.
    QImage canvas(tile.width() * cols + gap * (cols + 1), tile.height() * rows + gap * (rows + 1),
                  QImage::Format_ARGB32);
    // An invalid colour means none was chosen, and the bands are then fully transparent.
    canvas.fill(bg.isValid() ? bg : QColor(0, 0, 0, 0));
    QPainter painter(&canvas);
    // Source mode replaces canvas pixels, alpha included. The painter's default mode would mix a
    // translucent tile with the background.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Each step is one tile plus one gap. With a 30-pixel tile and gap 5 the columns start at 5,
    // 40 and 75; the last ends at 105, which leaves the closing band of a canvas 110 wide.
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col)
            painter.drawImage(gap + col * (tile.width() + gap), gap + row * (tile.height() + gap), tile);
    }
    return canvas;
}

// QImage compares unequal when the formats differ, even if the pixels look the same. Both sides of
// a comparison go through here, because the clipboard and the PNG reader choose their own formats.
QImage argb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The application owns this object; callers must not delete it.
QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}

}  // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row of a
// data-driven one, so tests share no window, folder or input. What does outlive a test is the
// process-wide state: clipboard, language, environment and override cursor. A test that changes
// the language or the environment must put it back itself.
class TestClipboard : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void paste_loads_the_image();
    void second_paste_replaces_the_first();
    // A slot ending in _data fills the table for the slot of the same name without the suffix,
    // which then runs once per row and reads its values with QFETCH.
    void paste_without_an_image_does_nothing_data();
    void paste_without_an_image_does_nothing();
    void paste_write_failure_keeps_the_input();
    void pasted_picture_saved_in_the_pictures_folder_data();
    void pasted_picture_saved_in_the_pictures_folder();
    void pasted_file_of_a_plugin_format_opens_data();
    void pasted_file_of_a_plugin_format_opens();

    void copy_puts_the_grid_on_the_clipboard_data();
    void copy_puts_the_grid_on_the_clipboard();
    void copy_without_input();
    void copy_failure_leaves_the_clipboard();
    void copy_after_save_keeps_the_output_path();
    void copy_of_a_grid_too_large_to_read_back_data();
    void copy_of_a_grid_too_large_to_read_back();

private:
    // These helpers are kept out of the slots section, since Qt Test would otherwise try to run
    // them as tests.
    void paste();
    QString write_input(const QImage& image, const QString& name);
    void expect_error_containing(const QString& text);

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<App> _app;
    // Borrowed: _app takes over the object in set_dialogs(). Tests write their answers through
    // this pointer before the click that asks for them.
    ScriptedDialogs* _dialogs = nullptr;
};

void TestClipboard::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    // Whatever an earlier test or the desktop left behind must not be pasted by accident.
    clipboard()->clear();
    _app = std::make_unique<App>();
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // The raw pointer has to be taken before the move, which leaves the local unique_ptr empty.
    _dialogs = dialogs.get();
    _app->set_dialogs(std::move(dialogs));
    _app->show();
    _app->activateWindow();
    // Key shortcuts reach only the active window, so paste() would do nothing before this wait
    // succeeds.
    QVERIFY(QTest::qWaitForWindowActive(_app.get()));
}

void TestClipboard::cleanup()
{
    // The window goes before the folder, so that the files it uses exist for as long as it does.
    _app->close();
    _app.reset();
    _dir.reset();
    // The override cursor belongs to the application, not to the window, and would stay on into
    // the next test. Whichever way a test ended, it must be gone.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// As a person would: the platform's Paste keys on the window.
void TestClipboard::paste()
{
    // Tests check the new input path right after this call, so loading has to be finished when the
    // keys have been handled. Only the preview may come later.
    QTest::keySequence(_app.get(), QKeySequence(QKeySequence::Paste));
}

// QImage picks the file format from the suffix of the name. The result is an empty string if the
// file could not be written.
QString TestClipboard::write_input(const QImage& image, const QString& name)
{
    const QString path = _dir->filePath(name);
    return image.save(path) ? path : QString();
}

// A failed check in here returns from this helper only. Qt Test records the failure, but the
// calling test goes on with its next line.
void TestClipboard::expect_error_containing(const QString& text)
{
    AppProbe probe(*_app);
    const QLabel* status = probe.widget<QLabel>("_lbl_status");
    QVERIFY2(status->text().contains(text), qPrintable(status->text()));
    QVERIFY(status->styleSheet().contains(App::ERROR_COLOR));
    // isHidden() asks for the button's own state, so the answer doesn't depend on whether the
    // window around it is showing.
    QVERIFY(probe.widget<QPushButton>("_btn_open_folder")->isHidden());
    QVERIFY(probe.widget<QPushButton>("_btn_view_image")->isHidden());
}

void TestClipboard::paste_loads_the_image()
{
    const QImage pasted = pattern(40, 30, 1);
    clipboard()->setImage(pasted);
    paste();

    AppProbe probe(*_app);
    const QString path = probe.image_path();
    // The picture is first written to the window's clipboard work file, and that file then becomes
    // the input like any other.
    QCOMPARE(path, probe.clipboard_img_path());
    const QString name = QFileInfo(path).fileName();
    QVERIFY2(name.startsWith("tessio_clip_") && name.endsWith(".png"), qPrintable(name));
    // Named as what it is, not by its work file.
    QCOMPARE(probe.widget<QPushButton>("_btn_open")->text(), QStringLiteral("Pasted image"));
    QCOMPARE(probe.widget<QLabel>("_lbl_image")->text(), QStringLiteral("Pasted image"));
    QCOMPARE(_app->windowTitle(), QStringLiteral("Pasted image — Image to grid"));

    QImage written;
    // Naming the format makes the check cover the content as well: a file of another format under
    // a .png name would fail to load.
    QVERIFY(written.load(path, "PNG"));
    QCOMPARE(argb(written), argb(pasted));

    // The preview is built after paste() has returned, so this keeps processing events until it
    // appears.
    QTRY_VERIFY(probe.preview().preview_pixmap().has_value());
    // A fresh window has 3 columns, 2 rows and gap 5, which gives 140 x 75 for this 40 x 30
    // picture.
    QCOMPARE(probe.preview().preview_pixmap()->size(), QSize(3 * 40 + 4 * 5, 2 * 30 + 3 * 5));
}

void TestClipboard::second_paste_replaces_the_first()
{
    AppProbe probe(*_app);
    clipboard()->setImage(pattern(40, 30, 1));
    paste();
    // Waiting for the first preview makes sure that the second paste replaces a finished one.
    QTRY_VERIFY(probe.preview().preview_pixmap().has_value());
    const QString first = probe.image_path();

    const QImage second = pattern(20, 50, 99);
    clipboard()->setImage(second);
    paste();
    // The same work file is used again, so the path alone doesn't show that the input changed. The
    // content and the preview below do.
    QCOMPARE(probe.image_path(), first);
    QImage written;
    QVERIFY(written.load(first, "PNG"));
    QCOMPARE(argb(written), argb(second));
    // The old pixmap is still there at first, so has_value() would pass at once. Waiting for the
    // new size, 80 x 115 instead of 140 x 75, tells the two apart.
    QTRY_COMPARE(probe.preview().preview_pixmap()->size(), QSize(3 * 20 + 4 * 5, 2 * 50 + 3 * 5));
}

void TestClipboard::paste_without_an_image_does_nothing_data()
{
    QTest::addColumn<QString>("text");  // null: an empty clipboard
    QTest::newRow("empty clipboard") << QString();
    // Text that looks like the path of an image is still text: it must not be opened.
    QTest::newRow("text only") << "/tmp/cat.png";
}

void TestClipboard::paste_without_an_image_does_nothing()
{
    QFETCH(QString, text);
    AppProbe probe(*_app);
    const QString input = write_input(pattern(10, 10, 3), "input.png");
    // Gives the window an input that the fruitless paste has to leave alone.
    _app->_load_image(input);
    clipboard()->clear();
    if (!text.isNull())
        clipboard()->setText(text);

    paste();
    QCOMPARE(probe.image_path(), input);
    QVERIFY(probe.widget<QLabel>("_lbl_status")->text().isEmpty());
    // Nothing was written to the work file. QFileInfo reports size 0 for a missing file too, so
    // the check doesn't depend on whether it exists.
    QCOMPARE(QFileInfo(probe.clipboard_img_path()).size(), 0);
}

void TestClipboard::paste_write_failure_keeps_the_input()
{
    AppProbe probe(*_app);
    const QString input = write_input(pattern(10, 10, 3), "input.png");
    _app->_load_image(input);
    // A folder where the work file was: nothing can be written there.
    const QString clip = probe.clipboard_img_path();
    // The removal must succeed, which also shows that the work file exists before anything has
    // been pasted.
    QVERIFY(QFile::remove(clip));
    QVERIFY(QDir().mkdir(clip));

    clipboard()->setImage(pattern(40, 30, 1));
    paste();
    // The message names the path as the platform writes it, hence the conversion of the
    // separators.
    expect_error_containing(QDir::toNativeSeparators(clip));
    QCOMPARE(probe.image_path(), input);
    // rmdir() refuses a folder that isn't empty, so this also proves that the failed paste left
    // nothing inside.
    QVERIFY(QDir().rmdir(clip));
}

// Saved where pictures are kept, under a name of the interface language, not
// beside the work file in the temporary folder, where it would be lost.
void TestClipboard::pasted_picture_saved_in_the_pictures_folder_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("stem");
    // The stem begins the suggested file name and the grid size follows it: "pasted" with 3
    // columns and 2 rows becomes "pasted_3x2".
    QTest::newRow("en") << "en" << "Pasted image" << "Pasted image — Image to grid" << "pasted";
    QTest::newRow("es") << "es" << "Imagen pegada" << "Imagen pegada — Imagen a cuadrícula" << "pegada";
}

void TestClipboard::pasted_picture_saved_in_the_pictures_folder()
{
    QFETCH(QString, lang);
    QFETCH(QString, shown);
    QFETCH(QString, title);
    QFETCH(QString, stem);
    const QByteArray old_home = qgetenv("HOME");
    // Declared before the window, so it runs after the window is destroyed, and also when a failed
    // check leaves the test early. HOME and the language are process-wide and would otherwise
    // reach the tests that follow.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", old_home);
        set_lang(QStringLiteral("en"));
    });
    // Sends the pictures folder into the test's own directory, so the real one is never written
    // to.
    qputenv("HOME", _dir->path().toUtf8());
    QVERIFY(QDir(_dir->path()).mkdir(QStringLiteral("Pictures")));
    set_lang(lang);
    // This test needs its own window, built once HOME and the language are set; the one from
    // init() was made before both changed.
    App app;
    auto dialogs = std::make_unique<ScriptedDialogs>();
    QList<ScriptedDialogs::Asked> asked;
    // The dialogs object will belong to the window, so it records each question in this local
    // list, where the test can read it.
    dialogs->asked = &asked;
    dialogs->save_answer = _dir->filePath(QStringLiteral("Pictures/grid"));
    app.set_dialogs(std::move(dialogs));
    app.show();
    app.activateWindow();
    // Two windows are open now, and the paste keys below need this one to be active.
    QVERIFY(QTest::qWaitForWindowActive(&app));
    AppProbe probe(app);

    const QImage pasted = pattern(40, 30, 5);
    clipboard()->setImage(pasted);
    QTest::keySequence(&app, QKeySequence(QKeySequence::Paste));
    QCOMPARE(probe.image_path(), probe.clipboard_img_path());
    QCOMPARE(probe.widget<QPushButton>("_btn_open")->text(), shown);
    QCOMPARE(probe.widget<QLabel>("_lbl_image")->text(), shown);
    QCOMPARE(app.windowTitle(), title);

    probe.widget<QSpinBox>("_spin_cols")->setValue(3);
    probe.widget<QSpinBox>("_spin_rows")->setValue(2);
    QTest::mouseClick(probe.widget<QPushButton>("_btn_gen"), Qt::LeftButton);
    QVERIFY(probe.job_ends());
    QCOMPARE(asked.size(), 1);
    // The suggestion is checked apart from the answer: the dialog was offered "pasted_3x2" or
    // "pegada_3x2", while the script replied "grid".
    QCOMPARE(asked[0].path, _dir->filePath(QStringLiteral("Pictures/") + stem + QStringLiteral("_3x2")));
    // The work file is PNG: so is a name given without an extension.
    const QString saved = _dir->filePath(QStringLiteral("Pictures/grid.png"));
    QCOMPARE(probe.output_path(), saved);
    // The gap was left at its default of 5 and no colour was chosen, so the expected bands are
    // transparent.
    QCOMPARE(argb(QImage(saved)), argb(naive_grid(pasted, 3, 2, 5, QColor())));
    app.close();
}

// A TIFF, BMP or GIF copied in a file manager comes as its file's URL.
void TestClipboard::pasted_file_of_a_plugin_format_opens_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("TIFF") << "copied.tiff";
    QTest::newRow("BMP") << "copied.bmp";
    // The upper-case suffix checks that the case of the name makes no difference.
    QTest::newRow("GIF") << "copied.GIF";
}

void TestClipboard::pasted_file_of_a_plugin_format_opens()
{
    QFETCH(QString, name);
    const QString path = _dir->filePath(name);
    // The helper writes the file and returns the picture it should read back as; a null image
    // means that it could not.
    const QImage picture = tessio::test::write_plugin_picture(path);
    QVERIFY(!picture.isNull());
    // The clipboard takes ownership in setMimeData(), so this must be on the heap and isn't
    // deleted here.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    clipboard()->setMimeData(data);
    paste();
    AppProbe probe(*_app);
    // The copied file itself is the input, not a work file made from it, and so the button below
    // shows its real name.
    QCOMPARE(probe.image_path(), path);
    QCOMPARE(probe.widget<QPushButton>("_btn_open")->text(), name);
    QTRY_VERIFY(probe.preview().preview_pixmap().has_value());
    QVERIFY(tessio::test::same_pixels(probe.preview().reduced_source(), picture));
}

void TestClipboard::copy_puts_the_grid_on_the_clipboard_data()
{
    QTest::addColumn<QColor>("bg");  // invalid: none chosen
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");

    QTest::newRow("no colour, 3x2, gap 5") << QColor() << 3 << 2 << 5;
    // With gap 0 the tiles touch and there are no bands at all: the 30 x 20 tile gives a 30 x 80
    // grid.
    QTest::newRow("no colour, 1x4, gap 0") << QColor() << 1 << 4 << 0;
    QTest::newRow("red, 2x3, gap 4") << QColor("#ff0000") << 2 << 3 << 4;
}

void TestClipboard::copy_puts_the_grid_on_the_clipboard()
{
    QFETCH(QColor, bg);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);

    AppProbe probe(*_app);
    const QImage tile = pattern(30, 20, 5);
    _app->_load_image(write_input(tile, "tile.png"));
    probe.widget<QSpinBox>("_spin_cols")->setValue(cols);
    probe.widget<QSpinBox>("_spin_rows")->setValue(rows);
    probe.widget<QSpinBox>("_spin_gap")->setValue(gap);
    if (bg.isValid()) {
        // The answer has to be in place before the click, because the button asks for the colour
        // while it handles it.
        _dialogs->color_answer = bg;
        probe.widget<QPushButton>("_btn_bg")->click();
        QCOMPARE(probe.bg_color(), std::optional<QString>(bg.name()));
    }

    QTest::mouseClick(probe.widget<QPushButton>("_btn_copy"), Qt::LeftButton);
    // The grid is made by a job that outlasts the click, so the clipboard can only be read once
    // this returns.
    QVERIFY(probe.job_ends());

    const QImage copied = clipboard()->image();
    QVERIFY(!copied.isNull());
    QCOMPARE(argb(copied), naive_grid(tile, cols, rows, gap, bg));
    // The corner pixel lies in the outer band only if there is a gap; with gap 0 it belongs to the
    // first tile and is opaque.
    if (!bg.isValid() && gap > 0)
        QCOMPARE(qAlpha(argb(copied).pixel(0, 0)), 0);

    const QLabel* status = probe.widget<QLabel>("_lbl_status");
    QCOMPARE(status->text(), tk_msg("copy_ok"));
    // The whole style sheet is compared, so that an error colour left over from before would show.
    QCOMPARE(status->styleSheet(), QStringLiteral("font-weight: bold;"));
    QVERIFY(probe.widget<QPushButton>("_btn_open_folder")->isHidden());
    QVERIFY(probe.widget<QPushButton>("_btn_view_image")->isHidden());
    // A copy isn't a saved file: there is no path to remember and nothing for the two buttons to
    // open.
    QVERIFY(probe.output_path().isEmpty());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestClipboard::copy_without_input()
{
    // A marker on the clipboard: the refused copy must neither replace nor clear it.
    clipboard()->setText("keep me");
    QTest::mouseClick(AppProbe(*_app).widget<QPushButton>("_btn_copy"), Qt::LeftButton);
    expect_error_containing(tk_msg("err_no_img"));
    // The helper only looks for the text somewhere in the status; here nothing else may stand
    // beside it.
    QCOMPARE(AppProbe(*_app).widget<QLabel>("_lbl_status")->text(), tk_msg("err_no_img"));
    QCOMPARE(clipboard()->text(), QStringLiteral("keep me"));
    QVERIFY(clipboard()->image().isNull());
}

void TestClipboard::copy_failure_leaves_the_clipboard()
{
    // The name is that of an image but the content is not, so the failure comes from reading the
    // file and not from its suffix.
    const QString broken = _dir->filePath("broken.png");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not an image at all\n");
    file.close();
    _app->_load_image(broken);
    const QImage before = pattern(7, 7, 42);
    // Put there after the load and just before the copy, so any change to it comes from the failed
    // job.
    clipboard()->setImage(before);

    QTest::mouseClick(AppProbe(*_app).widget<QPushButton>("_btn_copy"), Qt::LeftButton);
    QVERIFY(AppProbe(*_app).job_ends());
    expect_error_containing("broken.png");
    QCOMPARE(argb(clipboard()->image()), argb(before));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestClipboard::copy_after_save_keeps_the_output_path()
{
    AppProbe probe(*_app);
    _app->_load_image(write_input(pattern(16, 16, 9), "tile.png"));
    const QString saved = _dir->filePath("grid.png");
    _dialogs->save_answer = saved;
    probe.widget<QPushButton>("_btn_gen")->click();
    QVERIFY(probe.job_ends());
    QCOMPARE(probe.output_path(), saved);
    // The button shows after a save, which gives the check after the copy something to change
    // from.
    QVERIFY(!probe.widget<QPushButton>("_btn_open_folder")->isHidden());

    QTest::mouseClick(probe.widget<QPushButton>("_btn_copy"), Qt::LeftButton);
    QVERIFY(probe.job_ends());
    QCOMPARE(probe.widget<QLabel>("_lbl_status")->text(), tk_msg("copy_ok"));
    QVERIFY(probe.widget<QPushButton>("_btn_open_folder")->isHidden());
    QVERIFY(probe.widget<QPushButton>("_btn_view_image")->isHidden());
    // Copying hides the buttons but doesn't forget the saved file.
    QCOMPARE(probe.output_path(), saved);
    // The grid is 3 * 16 + 4 * 5 = 68 by 2 * 16 + 3 * 5 = 47 pixels.
    QCOMPARE(clipboard()->image().size(), QSize(3 * 16 + 4 * 5, 2 * 16 + 3 * 5));
}

void TestClipboard::copy_of_a_grid_too_large_to_read_back_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("message");
    QTest::newRow("Spanish") << u"es"_s
                             << u"la cuadrícula es demasiado grande para el portapapeles (29.999 × 29.999 píxeles): "
                                u"guardala en un archivo"_s;
    // French is not in the catalogue: English, its numbers too.
    QTest::newRow("French") << u"fr"_s
                            << u"the grid is too large for the clipboard (29,999 x 29,999 pixels): save it to a file "
                               u"instead"_s;
}

void TestClipboard::copy_of_a_grid_too_large_to_read_back()
{
    QFETCH(QString, lang);
    QFETCH(QString, message);
    AppProbe probe(*_app);
    _app->_load_image(write_input(pattern(1, 1, 4), "dot.png"));
    // 9999 one-pixel tiles and 10000 bands of 2 pixels make 9999 + 20000 = 29999 pixels a side,
    // the number in the expected messages.
    probe.widget<QSpinBox>("_spin_cols")->setValue(9999);
    probe.widget<QSpinBox>("_spin_rows")->setValue(9999);
    probe.widget<QSpinBox>("_spin_gap")->setValue(2);
    const QImage before = pattern(7, 7, 42);
    clipboard()->setImage(before);

    // The grid file is small (every row repeats), but 29999 x 29999 RGBA
    // pixels would take 3.4 GiB to hold: more than the copy will read back.
    set_lang(lang);
    const auto restore = qScopeGuard([] { set_lang(u"en"_s); });
    QTest::mouseClick(probe.widget<QPushButton>("_btn_copy"), Qt::LeftButton);
    QVERIFY(probe.job_ends());

    // The grid file was written, so the refusal comes at the step that reads it back for the
    // clipboard.
    QVERIFY(QFileInfo(probe.copy_out_path()).size() > 0);
    expect_error_containing(message);
    QCOMPARE(probe.widget<QLabel>("_lbl_status")->text(), message);
    QCOMPARE(argb(clipboard()->image()), argb(before));
}

QTEST_MAIN(TestClipboard)
#include "test_clipboard.moc"
