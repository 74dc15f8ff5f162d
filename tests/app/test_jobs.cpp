// Saves and copies off the GUI thread, on Qt's offscreen platform with the
// real composer: the window keeps answering, a job can be cancelled or cut
// short by closing, and it uses the settings of the moment it began. Also
// the grid's size under the fields, the shortcuts and what a screen reader
// is told.
#include "app.h"
#include "app_probe.h"
#include "grid_job.h"
#include "preview_controller.h"
#include "tessio.h"
#include "support/files.h"
#include "test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProgressBar>
#include <QScopeGuard>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

namespace {

// A real photo, and a JPEG grid of many copies of it, which a test holds
// midway (hold_the_next_save) for as long as it needs it running.
const QString PHOTO = QStringLiteral(TESSIO_TEST_DATA "/jpeg/testorig.jpg");
// With PHOTO at 227 x 149 and the separator of 5, the grid is 120 * 227 + 121 * 5 = 27,845 by 200
// * 149 + 201 * 5 = 30,805 pixels. Both sides stay under the 65,500 a JPEG allows, so a save of it
// starts instead of being refused. Larger counts must keep to that.
constexpr int BIG_COLS = 120;
constexpr int BIG_ROWS = 200;

// Asks Qt's accessibility interface, which is what a screen reader meets, and not the widget's own
// property: the name may come from a label or from the text. A widget without an interface gives
// an empty name, so a comparison fails rather than crashes.
QString accessible_name(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

}  // namespace

// Each test gets a fresh window from init(), but this object, and so the two flags below, lives on
// from test to test. Tests drive the window by its widgets' names and prepared dialog answers,
// then read the outcome from labels, files and the probe.
class TestJobs : public QObject, public WindowFixture {
    Q_OBJECT

private:
    // Holds the next save where it has told the window a fraction it shows
    // (a thousandth), until the test lets it go or it is cancelled: a save
    // that is still running when the test acts, however fast the machine.
    std::atomic<bool> _held{false};
    // Both flags are atomic because the test's thread and the saving thread share them: the hook
    // sets _held and reads _let_go, and the test does the reverse.
    std::atomic<bool> _let_go{false};
    void hold_the_next_save()
    {
        // The flags are reset before the hook goes in. cleanup() leaves _let_go true, and with
        // that value the next save would run straight through.
        _held = false;
        _let_go = false;
        grid_job_progressed = [this](double fraction, const std::atomic<bool>& cancel) {
            // A fraction of 0.0004 gives int(0.4) = 0 and passes; 0.0012 gives 1 and is held.
            // Holding any earlier would leave the progress bar at 0 for as long as the job waits.
            if (int(fraction * 1000.0) < 1 || _let_go.load())
                return;
            _held = true;
            while (!_let_go.load() && !cancel.load())
                QThread::msleep(1);
        };
    }
    // A JPEG grid of many copies, saved to `dst` and held midway.
    void start_big_save(const QString& dst)
    {
        // The hook must be in place before the click, which starts the job, and the dialog's
        // answer too, since the click asks for the file name.
        hold_the_next_save();
        _app->_load_image(PHOTO);
        w<QSpinBox>("_spin_cols")->setValue(BIG_COLS);
        w<QSpinBox>("_spin_rows")->setValue(BIG_ROWS);
        _dialogs->save_answer = dst;
        QTest::mouseClick(w<QPushButton>("_btn_gen"), Qt::LeftButton);
    }
    bool progress_shown() const
    {
        // isVisible() is true only if the window itself is shown as well, so this can't pass on a
        // bar in a hidden window.
        return w<QProgressBar>("_bar_progress")->isVisible() && w<QPushButton>("_btn_cancel")->isVisible();
    }
    bool window_idle() const
    {
        // isHidden() tells that the widget itself was hidden, whatever its parents are. With
        // !isVisible() a closed window would count as idle too.
        return !probe().jobs().running() && w<QPushButton>("_btn_gen")->isEnabled()
               && w<QPushButton>("_btn_copy")->isEnabled() && w<QProgressBar>("_bar_progress")->isHidden()
               && w<QPushButton>("_btn_cancel")->isHidden();
    }
    QStringList work_files() const
    {
        // The files the window works with outside the user's folder: the preview, its reduced
        // source and the two for the clipboard.
        AppProbe p = probe();
        return {p.preview().preview_path(), p.preview().preview_src_path(), p.clipboard_img_path(), p.copy_out_path()};
    }
    // Hidden files are listed too, so a partial file left under a dotted name would show. Sorting
    // by name lets tests compare with a fixed list.
    QStringList folder() const { return QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

private slots:
    // The texts expected below are English. A test that changes the language has to set it back
    // itself.
    void initTestCase() { set_lang(u"en"_s); }
    void init() { open_window(); }
    void cleanup()
    {
        // A check that fails returns from its test at once, perhaps with a save still held. It is
        // let go first, so that closing the window doesn't meet a job stuck in the hook.
        _let_go = true;
        if (_app)
            close_window();
        // Only after the window is closed, which ends its job: until then the job's thread may
        // still call the hook. The folder goes last, as the window may still be using files in it.
        grid_job_progressed = nullptr;
        _dir.reset();
    }

    void window_answers_during_a_save()
    {
        const QString dst = path(u"grid.jpg"_s);
        // Known old content in the target shows at the end whether a cancelled save touched it.
        write_all(dst, "old grid");
        start_big_save(dst);

        // The click has returned with the job under way and nothing shown yet.
        QVERIFY(probe().jobs().running());
        QVERIFY(!w<QPushButton>("_btn_gen")->isEnabled());
        QVERIFY(!w<QPushButton>("_btn_copy")->isEnabled());
        QVERIFY(w<QProgressBar>("_bar_progress")->isHidden());
        // The bar is put off by this timer, which is still counting here. That is why the bar is
        // hidden now and only waited for further down.
        QVERIFY(w<QTimer>("_job_delay_timer")->isActive());

        bool fired_during_job = false;
        // This timer needs the window's event loop. If the save blocked that thread, the timer
        // would fire only after the job and record false, and since it fires once the wait below
        // would run out.
        QTimer::singleShot(20, this, [&] { fired_during_job = probe().jobs().running(); });
        QTRY_VERIFY(fired_during_job);

        QTRY_VERIFY(probe().preview().preview_pixmap().has_value());
        // At half the columns the grid is 60 * 227 + 61 * 5 = 13,925 pixels wide instead of 27,845
        // and just as high, so a preview of it fitted to the same space must be narrower. The
        // count of renders shows that it was drawn anew.
        const int before = probe().preview().preview_pixmap()->width();
        const qsizetype renders = _renders->count();
        w<QSpinBox>("_spin_cols")->setValue(BIG_COLS / 2);
        QTRY_VERIFY(_renders->count() > renders && probe().preview().preview_pixmap().has_value()
                    && probe().preview().preview_pixmap()->width() < before);
        QVERIFY2(probe().jobs().running(), "the save ended before the preview was drawn again");

        QTRY_VERIFY(progress_shown());
        QTRY_VERIFY(_held.load());
        // _held is set on the job's thread, while the bar changes only once the window has handled
        // the event. So the value is waited for, not read at once.
        QTRY_VERIFY(w<QProgressBar>("_bar_progress")->value() > 0);
        // Saving again or copying waits for this job.
        QTest::keyClick(_app, Qt::Key_S, Qt::ControlModifier);
        // The one question is the file name asked by start_big_save(). A second save let through
        // by Ctrl+S would have asked again.
        QVERIFY(_asked.size() == 1);

        QTest::keyClick(_app, Qt::Key_Escape);
        // Esc sets the cancel flag that the hook's loop watches, so the held job leaves the loop
        // without _let_go.
        QVERIFY(probe().job_ends());
        QCOMPARE(read_all(dst), "old grid"_ba);
    }

    void cancel_restores_the_window_data()
    {
        QTest::addColumn<bool>("by_key");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Esc") << true;
    }

    // A finished save comes first, so that there is an output path and a file to lose. The
    // cancelled one aims at the same file, and both must come out unchanged.
    void cancel_restores_the_window()
    {
        QFETCH(bool, by_key);
        // A save before, whose file the cancelled one would have replaced.
        const QImage tile = filled_picture({30, 20});
        QVERIFY(tile.save(path(u"tile.png"_s)));
        _app->_load_image(path(u"tile.png"_s));
        _dialogs->save_answer = path(u"grid.jpg"_s);
        QTest::mouseClick(w<QPushButton>("_btn_gen"), Qt::LeftButton);
        QVERIFY(probe().job_ends());
        QCOMPARE(probe().output_path(), path(u"grid.jpg"_s));
        // Taken as bytes, so that even a rewrite with an equal picture of other bytes would be
        // noticed. The check that it isn't empty keeps the later comparison from passing on two
        // missing files.
        const QByteArray before = read_all(path(u"grid.jpg"_s));
        QVERIFY(!before.isEmpty());

        start_big_save(path(u"grid.jpg"_s));
        QTRY_VERIFY(progress_shown());
        QTRY_VERIFY(_held.load());
        if (by_key)
            QTest::keyClick(_app, Qt::Key_Escape);
        else
            QTest::mouseClick(w<QPushButton>("_btn_cancel"), Qt::LeftButton);
        QVERIFY(probe().job_ends());

        QVERIFY(window_idle());
        auto* status = w<QLabel>("_lbl_status");
        QCOMPARE(status->text(), u"Cancelled"_s);
        // A cancel is the user's own choice, so its message carries neither the error colour nor
        // the bold style.
        QVERIFY(!status->styleSheet().contains(App::ERROR_COLOR));
        QVERIFY(!status->styleSheet().contains(u"bold"_s));
        QVERIFY(w<QPushButton>("_btn_open_folder")->isHidden());
        // The path of the earlier save survives, although the button that opens its folder is
        // hidden.
        QCOMPARE(probe().output_path(), path(u"grid.jpg"_s));
        QCOMPARE(read_all(path(u"grid.jpg"_s)), before);
        // Nothing but the two finished files: the cancelled save left no partial file beside its
        // target.
        QCOMPARE(folder(), QStringList({u"grid.jpg"_s, u"tile.png"_s}));

        // And the next save works, held by nothing.
        _let_go = true;
        // The hook is still installed, and _let_go makes it return at once. Photo and columns stay
        // from the big save; one row keeps this one short.
        w<QSpinBox>("_spin_rows")->setValue(1);
        _dialogs->save_answer = path(u"small.jpg"_s);
        QTest::keyClick(_app, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(probe().job_ends());
        QCOMPARE(status->text(), u"Image saved"_s);
        // 120 * 227 + 121 * 5 = 27,845 wide; one row of 149 with a separator above and below is
        // 159 high.
        QCOMPARE(QImageReader(path(u"small.jpg"_s)).size(), QSize(BIG_COLS * 227 + (BIG_COLS + 1) * 5, 149 + 10));
    }

    void close_during_a_save()
    {
        const QString dst = path(u"grid.jpg"_s);
        write_all(dst, "old grid");
        start_big_save(dst);
        QTRY_VERIFY(progress_shown());
        QTRY_VERIFY(_held.load());
        // The paths are read while the window is open and compared after it has closed.
        const QStringList files = work_files();

        QVERIFY(_app->close());
        // Checked without waiting: close() must return with the job already stopped. No event loop
        // runs between the two lines to finish it later.
        QVERIFY(!probe().jobs().running());
        for (const QString& file : files)
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
        QCOMPARE(read_all(dst), "old grid"_ba);
        QCOMPARE(folder(), QStringList{u"grid.jpg"_s});
    }

    // The save starts with the window's defaults, 3 x 2 tiles and a separator of 5, and every
    // setting is then changed behind it. A job that read the fields late would write 1 x 2 tiles
    // of 7 x 7 with no separator, 7 x 14 pixels, in place of 110 x 55.
    void job_keeps_the_settings_it_began_with()
    {
        const QImage tile = filled_picture({30, 20});
        QVERIFY(tile.save(path(u"tile.png"_s)));
        QVERIFY(filled_picture({7, 7}, Qt::green).save(path(u"other.png"_s)));
        _app->_load_image(path(u"tile.png"_s));
        _dialogs->save_answer = path(u"grid.png"_s);
        QTest::mouseClick(w<QPushButton>("_btn_gen"), Qt::LeftButton);

        // All of it before the job's end can reach the window.
        w<QSpinBox>("_spin_cols")->setValue(1);
        w<QSpinBox>("_spin_gap")->setValue(0);
        _dialogs->color_answer = QColor(255, 0, 0);
        QTest::mouseClick(w<QPushButton>("_btn_bg"), Qt::LeftButton);
        _app->_load_image(path(u"other.png"_s));
        QVERIFY(probe().job_ends());

        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Image saved"_s);
        const QImage grid(path(u"grid.png"_s));
        QCOMPARE(grid.size(), QSize(3 * 30 + 4 * 5, 2 * 20 + 3 * 5));
        // Pixel (1, 1) lies in the separator. It is transparent because no background was chosen
        // when the job began; the red picked later would make it opaque. PNG is used since it can
        // hold that transparency.
        QCOMPARE(grid.pixelColor(1, 1).alpha(), 0);
        // (20, 15) is the middle of the first tile: separator 5 plus half of 30, and 5 plus half
        // of 20.
        QCOMPARE(grid.pixelColor(5 + 15, 5 + 10), TILE_COLOR);
    }

    // A side is n tiles plus n + 1 separators. 250 columns give 250 * 300 + 251 * 5 = 76,255, over
    // a JPEG's 65,500. The BMP row's 30,505 x 12,305 pixels fit a JPEG's sides, but even at 3
    // bytes each they take 1,126,092,075 bytes, over the 1,073,741,824 in 1,024 MiB.
    void size_label_data()
    {
        QTest::addColumn<QString>("name");  // a 300 x 200 picture, written as the extension says
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("gap");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("lang");  // the window's
        QTest::newRow("3 x 2, separator 5") << u"in.png"_s << 3 << 2 << 5 << u"920 × 415 px"_s << false << u"en"_s;
        QTest::newRow("1 x 1, no separator") << u"in.png"_s << 1 << 1 << 0 << u"300 × 200 px"_s << false << u"en"_s;
        QTest::newRow("wider than a JPEG, PNG input")
            << u"in.png"_s << 250 << 1 << 5 << u"76,255 × 210 px"_s << false << u"en"_s;
        // A refusal's numbers are grouped as the window's language groups them.
        QTest::newRow("wider than a JPEG, JPEG input")
            << u"in.jpg"_s << 250 << 1 << 5
            << u"JPEG cannot store an image of 76,255 x 210 pixels (at most 65,500 per side): save as PNG"_s << true
            << u"en"_s;
        QTest::newRow("wider than a JPEG, JPEG input, in Spanish")
            << u"in.jpg"_s << 250 << 1 << 5
            << u"JPEG no puede guardar una imagen de 76.255 × 210 píxeles (como mucho 65.500 por lado): guardá como PNG"_s
            << true << u"es"_s;
        // The input's own format, where one of Qt's writers makes it.
        QTest::newRow("too large to build, BMP input")
            << u"in.bmp"_s << 100 << 60 << 5
            << u"a grid of 30,505 x 12,305 pixels is too large to build in memory (at most 1,024 MiB) for this format: "
               "save as PNG or JPEG"_s
            << true << u"en"_s;
        // Read, never written: judged as the PNG a save would make.
        QTest::newRow("wider than a JPEG, HEIC input")
            << u"in.heic"_s << 250 << 1 << 5 << u"76,255 × 210 px"_s << false << u"en"_s;
        // 9,999 * 300 + 10,000 * 5 = 3,049,700 and 9,999 * 200 + 10,000 * 5 = 2,049,800. Each
        // number in the text is grouped, the tile counts as well.
        QTest::newRow("over the pixel limit")
            << u"in.png"_s << 9999 << 9999 << 5
            << u"cannot make a grid of 9,999 x 9,999 tiles of 300 x 200 pixels with a 5 pixel gap: it would be "
               "3,049,700 x 2,049,800 pixels, over the limit of 4,294,967,296 pixels (65,536 x 65,536)"_s
            << true << u"en"_s;
        // Here the counts read 9999 without a dot, as Spanish leaves four digits ungrouped, while
        // the longer numbers get theirs.
        QTest::newRow("over the pixel limit, in Spanish")
            << u"in.png"_s << 9999 << 9999 << 5
            << u"no se puede hacer una cuadrícula de 9999 × 9999 copias de 300 × 200 píxeles con un separador de 5 "
               "píxeles: tendría 3.049.700 × 2.049.800 píxeles, más que el límite de 4.294.967.296 píxeles "
               "(65.536 × 65.536)"_s
            << true << u"es"_s;
    }

    void size_label()
    {
        QFETCH(QString, name);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, gap);
        QFETCH(QString, shown);
        QFETCH(bool, refused);
        QFETCH(QString, lang);
        set_lang(lang);
        // A failing check leaves the function early. The guard sets English again on that way out
        // too, or the tests after this one would compare with Spanish texts.
        const auto restore = qScopeGuard([] { set_lang(u"en"_s); });
        auto* label = w<QLabel>("_lbl_size");
        QCOMPARE(label->text(), QString());

        const QString file = path(name);
        // A name Qt writes no format for holds a PNG: tesslib reads by content.
        QVERIFY(filled_picture({300, 200}).save(file, name.endsWith(u".heic"_s) ? "PNG" : nullptr));
        _app->_load_image(file);
        // The size arrives with the header, read on another thread, so the first value is waited
        // for. From then on it is known, and the changes below are compared without waiting.
        QTRY_COMPARE(label->text(), u"920 × 415 px"_s);
        // Every change shows at once.
        w<QSpinBox>("_spin_cols")->setValue(cols);
        w<QSpinBox>("_spin_rows")->setValue(rows);
        w<QSpinBox>("_spin_gap")->setValue(gap);
        QCOMPARE(label->text(), shown);
        QCOMPARE(label->styleSheet().contains(App::ERROR_COLOR), refused);
        if (!refused)
            return;

        // The same refusal as a save would meet.
        _dialogs->save_answer = path(u"out"_s + name.mid(name.lastIndexOf(u'.')));
        // The target takes the input's extension, in.bmp giving out.bmp, so that the save is
        // judged for the same format as the label was. The status must then repeat the label's
        // text word for word.
        QTest::mouseClick(w<QPushButton>("_btn_gen"), Qt::LeftButton);
        QVERIFY(probe().job_ends());
        QCOMPARE(w<QLabel>("_lbl_status")->text(), shown);
    }

    // The size is grouped as the window's language groups digits.
    void size_label_in_spanish()
    {
        set_lang(u"es"_s);
        const auto restore = qScopeGuard([] { set_lang(u"en"_s); });
        QVERIFY(filled_picture({300, 200}).save(path(u"in.png"_s)));
        _app->_load_image(path(u"in.png"_s));
        QTRY_COMPARE(w<QLabel>("_lbl_size")->text(), u"920 × 415 px"_s);
        w<QSpinBox>("_spin_cols")->setValue(250);
        w<QSpinBox>("_spin_rows")->setValue(60);
        // 250 * 300 + 251 * 5 = 76,255 and 60 * 200 + 61 * 5 = 12,305. With 40 rows the height
        // falls to 8,000 + 205 = 8,205, the four-digit case.
        QCOMPARE(w<QLabel>("_lbl_size")->text(), u"76.255 × 12.305 px"_s);
        // Spanish groups no number of four digits.
        w<QSpinBox>("_spin_rows")->setValue(40);
        QCOMPARE(w<QLabel>("_lbl_size")->text(), u"76.255 × 8205 px"_s);
    }

    // A good input goes first, so that the label has a size (3 * 30 + 4 * 5 = 110 by 2 * 20 + 3 *
    // 5 = 55) that the unreadable one must clear. A change of columns must not bring it back.
    void size_label_empty_without_a_readable_input()
    {
        QVERIFY(filled_picture({30, 20}).save(path(u"good.png"_s)));
        write_all(path(u"bad.png"_s), "not a picture");
        _app->_load_image(path(u"good.png"_s));
        QTRY_COMPARE(w<QLabel>("_lbl_size")->text(), u"110 × 55 px"_s);
        _app->_load_image(path(u"bad.png"_s));
        // Waits until the bad input has been dealt with; an empty label before that could merely
        // mean that its header is still awaited.
        QTRY_VERIFY(!probe().preview().reducing());
        QCOMPARE(w<QLabel>("_lbl_size")->text(), QString());
        w<QSpinBox>("_spin_cols")->setValue(7);
        QCOMPARE(w<QLabel>("_lbl_size")->text(), QString());
    }

    void size_label_waits_for_the_header_read_off_the_window_thread()
    {
        QVERIFY(filled_picture({30, 20}).save(path(u"first.png"_s)));
        QVERIFY(filled_picture({300, 200}).save(path(u"second.png"_s)));
        auto* label = w<QLabel>("_lbl_size");
        _app->_load_image(path(u"first.png"_s));
        QTRY_COMPARE(label->text(), u"110 × 55 px"_s);

        // The second input's job is held where it starts, before its header.
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        std::atomic<QThread*> held_on{nullptr};
        // The hook runs on the thread of the preview's job and tells which one that is. It holds
        // the job until release is set, so the label can be looked at while the header is still
        // unread.
        preview_job_started = [&](const QString&, const std::atomic<bool>&) {
            held_on = QThread::currentThread();
            held = true;
            while (!release.load())
                QThread::msleep(1);
        };
        // Without this guard a failing check would leave the job spinning in the hook, and the
        // hook, which refers to this function's locals, installed for later tests.
        const auto let_go = qScopeGuard([&] {
            release = true;
            preview_job_started = nullptr;
        });
        _app->_load_image(path(u"second.png"_s));
        QTRY_VERIFY(held.load());
        QVERIFY(held_on.load() != QThread::currentThread());
        // Neither the first input's size nor one read on this thread.
        QTest::qWait(50);
        // After 50 ms of events the label is still empty: the first input's 110 × 55 was cleared
        // when the second was chosen, not when its size arrived.
        QCOMPARE(label->text(), QString());

        release = true;
        QTRY_COMPARE(label->text(), u"920 × 415 px"_s);
    }

    void size_label_sits_under_the_fields()
    {
        _app->_load_image(PHOTO);
        // Heights are mapped to the window, since y() alone is relative to each widget's own
        // parent and these may differ.
        const auto top = [this](const char* name) { return w<QWidget>(name)->mapTo(_app, QPoint()).y(); };
        QVERIFY(top("_spin_cols") < top("_lbl_size"));
        QVERIFY(top("_lbl_size") < top("_btn_bg"));
    }

    void copy_shows_its_bytes_as_written()
    {
        QVERIFY(filled_picture({30, 20}).save(path(u"tile.png"_s)));
        _app->_load_image(path(u"tile.png"_s));
        QTest::keyClick(_app, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(probe().job_ends());
        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Image copied to clipboard"_s);

        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QVERIFY(data->formats().contains(u"image/png"_s));
        const QByteArray png = data->data(u"image/png"_s);
        // The clipboard holds the very bytes of the file the job wrote, with no second encoding in
        // between. The decoded picture is then checked by itself, for the file alone could be
        // wrong in the same way.
        QCOMPARE(png, read_all(probe().copy_out_path()));
        QImage decoded;
        QVERIFY(decoded.loadFromData(png, "PNG"));
        QCOMPARE(decoded.size(), QSize(3 * 30 + 4 * 5, 2 * 20 + 3 * 5));
        // (0, 0) is separator and must stay transparent; (20, 15) is the middle of the first tile.
        QCOMPARE(decoded.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(decoded.pixelColor(5 + 15, 5 + 10), TILE_COLOR);
        // A program that asks for a picture gets the same one.
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32),
                 decoded.convertToFormat(QImage::Format_ARGB32));
    }

    void shortcuts_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("tip");
        QTest::newRow("open") << u"_btn_open"_s << QKeySequence(Qt::CTRL | Qt::Key_O) << u"Open an image (Ctrl+O)"_s;
        QTest::newRow("save") << u"_btn_gen"_s << QKeySequence(Qt::CTRL | Qt::Key_S)
                              << u"Save the grid to a file (Ctrl+S)"_s;
        QTest::newRow("copy") << u"_btn_copy"_s << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)
                              << u"Copy the grid to the clipboard (Ctrl+Shift+C)"_s;
    }

    // Both dialogs have an answer ready whichever keys are pressed, so a shortcut that set off the
    // wrong action would go through and show in the checks below.
    void shortcuts()
    {
        QFETCH(QString, button);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, tip);
        QCOMPARE(w<QPushButton>(button.toLatin1().constData())->toolTip(), tip);

        QVERIFY(filled_picture({30, 20}).save(path(u"tile.png"_s)));
        _app->_load_image(path(u"tile.png"_s));
        _dialogs->open_answer = path(u"tile.png"_s);
        _dialogs->save_answer = path(u"grid.png"_s);
        // Plain text on the clipboard clears any picture from an earlier test. A PNG found there
        // afterwards can only come from this row's keys.
        QGuiApplication::clipboard()->setText(u"keep me"_s);
        // From inside a field, as a person would have it.
        w<QSpinBox>("_spin_rows")->setFocus();
        QTest::keySequence(QApplication::focusWidget(), keys);
        QVERIFY(probe().job_ends());

        // The kind of dialog each button asks with. Copying asks nothing, so its kind is empty and
        // no question may have been recorded.
        const QString kind = button == u"_btn_open" ? u"open"_s : button == u"_btn_gen" ? u"save"_s : QString();
        QCOMPARE(_asked.size(), kind.isEmpty() ? 0 : 1);
        if (!kind.isEmpty())
            QCOMPARE(_asked[0].kind, kind);
        QCOMPARE(QFileInfo::exists(path(u"grid.png"_s)), kind == u"save");
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->hasFormat(u"image/png"_s), button == u"_btn_copy");
        // Paste keys stay what they were.
        QCOMPARE(probe().widget<QShortcut>("_paste_shortcut")->key(), QKeySequence(QKeySequence::Paste));
    }

    // The counterpart of the shortcut with Shift: plain copy stays with the field. It yields the
    // default column count, 3, and the empty status shows that no grid was copied.
    void copy_keys_in_a_field_copy_its_text()
    {
        auto* spin = w<QSpinBox>("_spin_cols");
        spin->setFocus();
        spin->selectAll();
        QGuiApplication::clipboard()->setText(u"keep me"_s);
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"3"_s);
        QCOMPARE(w<QLabel>("_lbl_status")->text(), QString());
    }

    void accessible_names_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("cols");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("gap");
        QTest::addColumn<QString>("reset");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("subsampling");
        QTest::newRow("en") << u"en"_s << u"COLUMNS"_s << u"ROWS"_s << u"SEPARATOR"_s << u"Remove background color"_s
                            << u"Progress of the grid"_s << u"JPEG/WEBP QUALITY"_s << u"JPEG COLOR"_s;
        QTest::newRow("es") << u"es"_s << u"COLUMNAS"_s << u"FILAS"_s << u"SEPARADOR"_s << u"Quitar color de fondo"_s
                            << u"Progreso de la cuadrícula"_s << u"CALIDAD JPEG/WEBP"_s << u"COLOR JPEG"_s;
    }

    void accessible_names()
    {
        QFETCH(QString, lang);
        QFETCH(QString, cols);
        QFETCH(QString, rows);
        QFETCH(QString, gap);
        QFETCH(QString, reset);
        QFETCH(QString, progress);
        QFETCH(QString, quality);
        QFETCH(QString, subsampling);
        set_lang(lang);
        // Declared before the window, so it runs after the window is gone and the language never
        // changes under it.
        const auto restore = qScopeGuard([] { set_lang(u"en"_s); });
        // A second window, made after the language was set, so that its captions and names are
        // those it is built with.
        App app;
        AppProbe p(app);

        const QList<std::pair<const char*, QString>> fields = {{"_spin_cols", cols},       {"_spin_rows", rows},
                                                               {"_spin_gap", gap},         {"_spin_quality", quality},
                                                               {"_combo_subsampling", subsampling}};
        for (const auto& [name, caption] : fields) {
            auto* spin = p.widget<QWidget>(name);
            QLabel* buddy_of = nullptr;
            // The caption is found through the buddy link, from label to field. A field that no
            // label points to fails with its name as the message.
            for (QLabel* label : app.findChildren<QLabel*>()) {
                if (label->buddy() == spin)
                    buddy_of = label;
            }
            QVERIFY2(buddy_of, name);
            QCOMPARE(buddy_of->text(), caption);
            // On Linux Qt names a combo box by its current text and tells its
            // label as a relation, which a screen reader reads with it.
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(spin);
            QVERIFY(face);
            if (qobject_cast<QComboBox*>(spin)) {
                QStringList labels;
                for (const auto& [other, relation] : face->relations(QAccessible::Label))
                    labels << other->text(QAccessible::Name);
                QCOMPARE(labels, QStringList{caption});
                // The name set on the combo box itself is checked too, as the interface may answer
                // with the current choice instead. The plain comparison below is skipped for the
                // same reason.
                QCOMPARE(spin->accessibleName(), caption);
                continue;
            }
            QCOMPARE(accessible_name(spin), caption);
        }
        QCOMPARE(accessible_name(p.widget<QPushButton>("_btn_reset_bg")), reset);
        QCOMPARE(accessible_name(p.widget<QProgressBar>("_bar_progress")), progress);
        QCOMPARE(p.widget<QPushButton>("_btn_cancel")->text(), tk_msg(u"cancel"_s));
    }

    void tab_follows_the_layout()
    {
        // With a save done, so that the status row's buttons are in the chain too.
        QVERIFY(filled_picture({30, 20}).save(path(u"tile.png"_s)));
        _app->_load_image(path(u"tile.png"_s));
        _dialogs->save_answer = path(u"grid.png"_s);
        QTest::mouseClick(w<QPushButton>("_btn_gen"), Qt::LeftButton);
        QVERIFY(probe().job_ends());
        // Print sheet waits for the input's header, read off this thread.
        QTRY_VERIFY(w<QPushButton>("_btn_print_sheet")->isEnabled());
        // Key focus and Tab work only in the active window, and becoming active takes a few
        // events.
        _app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_app));

        // _btn_open stands at both ends: 15 names take 14 presses of Tab, and the last one must
        // wrap round to the start.
        const QStringList expected = {u"_btn_open"_s, u"_spin_cols"_s, u"_spin_rows"_s,
                                      u"_spin_gap"_s, u"_spin_quality"_s, u"_check_lossless"_s, u"_combo_subsampling"_s,
                                      u"_btn_bg"_s,    u"_btn_reset_bg"_s,
                                      u"_btn_gen"_s,  u"_btn_copy"_s,  u"_btn_print_sheet"_s,
                                      u"_btn_open_folder"_s,
                                      u"_btn_view_image"_s, u"_btn_open"_s};
        w<QPushButton>("_btn_open")->setFocus();
        QStringList seen = {QApplication::focusWidget()->objectName()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            // Sent to whatever has the focus now, as a real key would be, so each step goes on
            // from where the last one landed.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            // A spin box's focus lies in its line edit.
            while (focus && focus->objectName().isEmpty())
                focus = focus->parentWidget();
            seen << (focus ? focus->objectName() : QString());
        }
        // The whole chain is compared at once, so a failure comes from the first place where the
        // order differs.
        QCOMPARE(seen, expected);
    }
};

// Starts the application object and runs the private slots, with init() and cleanup() around each
// data row. The moc include has to stay below the class, because Q_OBJECT is used in a .cpp file
// here.
QTEST_MAIN(TestJobs)
#include "test_jobs.moc"
