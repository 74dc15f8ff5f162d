// The window against bad inputs, through each way an input arrives (the open
// dialog, the command line, a drop, the clipboard), against the largest grids
// its fields allow, and against destinations that cannot be written. It shows
// the preview's failure text or an error in the status line, changes no file,
// and takes the next good input as if nothing had happened.
#include "app.h"
#include "app_probe.h"
#include "dialogs.h"
#include "grid_job.h"
#include "preview_label.h"
#include "support/files.h"
#include "support/png_bytes.h"
#include "support/reasons.h"
#include "tessio.h"
#include "test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <locale.h>
#include <memory>
#include <string.h>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

namespace {

const QString kData = QStringLiteral(TESSIO_TEST_DATA);
const QByteArray kPrevious = "the grid saved last time";

// An RGB PNG whose header claims width x height, with a few bytes of data.
QByteArray claimed_png(quint32 width, quint32 height)
{
    return png_file(png_ihdr(width, height, 8, 2), {}, zlib_stream(QByteArray(64, '\0')));
}

// A JPEG whose frame header claims 65500 x 65500.
QByteArray claimed_jpeg()
{
    QByteArray jpeg = read_all(kData + u"/jpeg/testorig.jpg"_s);
    const qsizetype sof = jpeg.indexOf(QByteArray("\xff\xc0", 2)) + 2;
    if (sof < 2)
        return {};  // not read, and the test has failed on it
    for (qsizetype at : {sof + 3, sof + 5}) {
        jpeg[at] = char(0xff);
        jpeg[at + 1] = char(0xdc);
    }
    return jpeg;
}

// An 800 x 600 photo-like JPEG: large enough that the preview shrinks it
// while decoding.
QByteArray large_jpeg()
{
    QImage image(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG"))
        qFatal("cannot make a JPEG");
    return bytes;
}

enum class Route { Dialog, CommandLine, Drop };

}  // namespace

Q_DECLARE_METATYPE(Route)

class TestHostileWindow : public QObject, public WindowFixture {
    Q_OBJECT

private:
    QString _mount_point;

    QString good_picture(const QString& name, QSize size = {12, 9}) const
    {
        const QString file = path(name);
        if (!filled_picture(size).save(file, "PNG"))
            qFatal("cannot write %s", qPrintable(file));
        return file;
    }

    void load(Route route, const QString& file)
    {
        switch (route) {
        case Route::Dialog:
            _dialogs->open_answer = file;
            QTest::mouseClick(w<QPushButton>("_btn_open"), Qt::LeftButton);
            break;
        case Route::CommandLine:
            // As start-up does with its arguments.
            _app->_load_image(initial_image({file}));
            break;
        case Route::Drop: {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file)});
            const Dropped dropped = drop_on(w<PreviewLabel>("_lbl_preview"), &data);
            QVERIFY(dropped.entered);
            QVERIFY(dropped.taken);
            break;
        }
        }
        QCOMPARE(probe().image_path(), file);
    }

    // Saves to `dst`; the status line's text afterwards.
    QString save_to(const QString& dst)
    {
        _dialogs->save_answer = dst;
        QTest::mouseClick(w<QPushButton>("_btn_gen"), Qt::LeftButton);
        if (!probe().job_ends())
            return u"(the save did not end)"_s;
        return w<QLabel>("_lbl_status")->text();
    }

    bool shows_error() const
    {
        auto* status = w<QLabel>("_lbl_status");
        return !status->text().isEmpty() && status->styleSheet().contains(App::ERROR_COLOR)
               && w<QPushButton>("_btn_open_folder")->isHidden() && w<QPushButton>("_btn_view_image")->isHidden();
    }

    // The preview failed and says so, and why under it, with no picture
    // left from before.
    bool preview_failed() const
    {
        const QLabel* label = w<QLabel>("_lbl_preview");
        return !probe().preview_pixmap().has_value()
               && label->text() == tk_msg(u"preview_err"_s) + u'\n' + label->toolTip() && !label->toolTip().isEmpty()
               && label->pixmap().isNull();
    }

    void expect_good_input_works(Route route)
    {
        const QString good = good_picture(u"good.png"_s);
        load(route, good);
        QTRY_COMPARE(probe().preview_pixmap().value_or(QPixmap()).size(), QSize(3 * 12 + 4 * 5, 2 * 9 + 3 * 5));
        QCOMPARE(save_to(path(u"after.png"_s)), tk_msg(u"ok_msg"_s));
        QCOMPARE(QImage(path(u"after.png"_s)).size(), QSize(3 * 12 + 4 * 5, 2 * 9 + 3 * 5));
        QCOMPARE(probe().output_path(), path(u"after.png"_s));
    }

    bool mount_tmpfs(const QString& options, QString* reason)
    {
        const QString point = path(u"disk"_s);
        QDir().mkpath(point);
        QProcess p;
        p.start(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, options, u"tmpfs"_s, point});
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *reason = u"cannot mount a tmpfs here (needs root in a namespace that allows it): "_s
                      + QString::fromUtf8(p.readAllStandardError()).trimmed();
            return false;
        }
        _mount_point = point;
        return true;
    }

private slots:
    void initTestCase() { set_lang(u"en"_s); }

    void init() { open_window(); }

    void cleanup()
    {
        close_window();
        qunsetenv("TMPDIR");
        if (!_mount_point.isEmpty()) {
            QProcess::execute(u"umount"_s, {_mount_point});
            _mount_point.clear();
        }
        _dir.reset();
    }

    void bad_input_then_good_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Route>("route");
        QTest::addColumn<bool>("preview_fails");

        const QByteArray png = read_all(kData + u"/pngsuite/basn6a08.png"_s);
        const QByteArray jpeg = read_all(kData + u"/jpeg/testorig.jpg"_s);
        const QByteArray large = large_jpeg();
        QByteArray changed = png;
        changed[png.size() / 2] = char(changed[png.size() / 2] ^ 0x55);
        // A JPEG too small to be shrunk while decoding goes through Qt's
        // reader, which draws missing data grey: the preview may show it,
        // and saving and copying report the damage.
        const struct {
            const char* label;
            QString name;
            QByteArray bytes;
            bool preview_fails = true;
        } inputs[] = {
            {"empty", u"empty.png"_s, {}},
            {"text", u"notes.png"_s, "shopping list: eggs, milk\n"},
            {"zeros", u"zeros.jpg"_s, QByteArray(100000, '\0')},
            {"PNG cut in half", u"half.png"_s, png.left(png.size() / 2)},
            {"PNG with a changed byte", u"changed.png"_s, changed},
            {"JPEG cut short", u"cut.jpg"_s, large.left(large.size() * 3 / 5)},
            {"small JPEG cut short", u"small.jpg"_s, jpeg.left(jpeg.size() * 3 / 5), false},
            {"broken suite file", u"xc9n2c08.png"_s, read_all(kData + u"/pngsuite/xc9n2c08.png"_s)},
            {"PNG claiming 2^31-1 square", u"max.png"_s, claimed_png(0x7fffffff, 0x7fffffff)},
            {"PNG claiming 30000 square", u"wide.png"_s, claimed_png(30000, 30000)},
            {"JPEG claiming 65500 square", u"huge.jpg"_s, claimed_jpeg()},
            {"a folder", u"album.png"_s, {}},
            {"missing", u"gone.png"_s, {}},
        };
        const struct {
            const char* label;
            Route route;
        } routes[] = {{"dialog", Route::Dialog}, {"command line", Route::CommandLine}, {"drop", Route::Drop}};
        for (const auto& route : routes) {
            for (const auto& input : inputs)
                QTest::addRow("%s, %s", input.label, route.label)
                    << input.name << input.bytes << route.route << input.preview_fails;
        }
    }

    void bad_input_then_good()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(Route, route);
        QFETCH(bool, preview_fails);
        const QString file = path(name);
        if (name == u"album.png"_s)
            QVERIFY(QDir().mkdir(file));
        else if (name != u"gone.png"_s)
            write_all(file, bytes);
        write_all(path(u"out.png"_s), kPrevious);
        QGuiApplication::clipboard()->setText(u"keep me"_s);

        load(route, file);
        QTRY_VERIFY(!probe().preview_timer()->isActive());
        if (preview_fails)
            QVERIFY2(preview_failed(), qPrintable(w<QLabel>("_lbl_preview")->text()));

        const QString saved = save_to(path(u"out.png"_s));
        QVERIFY2(shows_error(), qPrintable(saved));
        QVERIFY2(saved.contains(file), qPrintable(saved));
        QCOMPARE(read_all(path(u"out.png"_s)), kPrevious);
        QVERIFY(probe().output_path().isEmpty());

        QTest::mouseClick(w<QPushButton>("_btn_copy"), Qt::LeftButton);
        QVERIFY(probe().job_ends());
        QVERIFY2(shows_error(), qPrintable(w<QLabel>("_lbl_status")->text()));
        QCOMPARE(QGuiApplication::clipboard()->text(), u"keep me"_s);

        // Nothing was written beside the input but what the test made.
        QStringList expected{u"out.png"_s};
        if (name != u"gone.png"_s)
            expected << name;
        expected.sort();
        QCOMPARE(QDir(_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected);

        expect_good_input_works(route);
    }

    // The clipboard can offer image data that decodes to nothing: a paste then
    // does nothing at all, and the input loaded before stays.
    void undecodable_clipboard_image_is_ignored()
    {
        const QString good = good_picture(u"good.png"_s);
        _app->_load_image(good);
        QTRY_VERIFY(probe().preview_pixmap().has_value());

        auto* data = new QMimeData;
        data->setData(u"image/png"_s, QByteArray("\x89PNG\r\n\x1a\n but not really", 23));
        QGuiApplication::clipboard()->setMimeData(data);
        QVERIFY(QGuiApplication::clipboard()->image().isNull());
        QTest::keySequence(_app, QKeySequence::Paste);
        QCOMPARE(probe().image_path(), good);
        QVERIFY(w<QLabel>("_lbl_status")->text().isEmpty());

        QImage pasted(20, 10, QImage::Format_RGB32);
        pasted.fill(Qt::darkGreen);
        QGuiApplication::clipboard()->setImage(pasted);
        QTest::keySequence(_app, QKeySequence::Paste);
        QCOMPARE(probe().image_path(), probe().clipboard_img_path());
        QTRY_COMPARE(probe().preview_pixmap().value_or(QPixmap()).size(), QSize(3 * 20 + 4 * 5, 2 * 10 + 3 * 5));
    }

    // 9999 columns, rows and separator: a grid 99,999,999 pixels square that
    // no file can hold. The preview still draws, and saving or copying says
    // why it cannot be done, at once.
    void largest_grid_the_fields_allow()
    {
        _app->_load_image(good_picture(u"dot.png"_s, {1, 1}));
        QTRY_VERIFY(probe().preview_pixmap().has_value());
        write_all(path(u"out.png"_s), kPrevious);
        QGuiApplication::clipboard()->setText(u"keep me"_s);

        for (const char* name : {"_spin_cols", "_spin_rows", "_spin_gap"}) {
            auto* spin = w<QSpinBox>(name);
            spin->setValue(spin->maximum());
            QCOMPARE(spin->value(), 9999);
        }
        QTRY_VERIFY(!probe().preview_timer()->isActive());
        QVERIFY(probe().preview_pixmap().has_value());

        for (const char* ext : {"out.png", "out.jpg"}) {
            const QString saved = save_to(path(QLatin1String(ext)));
            QVERIFY2(shows_error(), qPrintable(saved));
            QVERIFY2(saved.contains(u"99,999,999 x 99,999,999 pixels"_s), qPrintable(saved));
        }
        QCOMPARE(read_all(path(u"out.png"_s)), kPrevious);
        QVERIFY(!QFile::exists(path(u"out.jpg"_s)));

        QTest::mouseClick(w<QPushButton>("_btn_copy"), Qt::LeftButton);
        QVERIFY(probe().job_ends());
        QVERIFY2(shows_error(), qPrintable(w<QLabel>("_lbl_status")->text()));
        QCOMPARE(QGuiApplication::clipboard()->text(), u"keep me"_s);

        // Without the separator the same counts make 100 megapixels, which a
        // JPEG holds.
        w<QSpinBox>("_spin_gap")->setValue(0);
        QCOMPARE(save_to(path(u"dense.jpg"_s)), tk_msg(u"ok_msg"_s));
        QCOMPARE(QImageReader(path(u"dense.jpg"_s)).size(), QSize(9999, 9999));
    }

    void unwritable_destinations_data()
    {
        QTest::addColumn<QString>("dst");
        QTest::newRow("missing folder") << u"no such folder/grid.png"_s;
        QTest::newRow("a file as the folder") << u"good.png/grid.png"_s;
        QTest::newRow("a folder as the file") << u"album.png"_s;
    }

    // A failed save after a good one keeps the earlier file and its actions'
    // target, and the next save to a good place works.
    void unwritable_destinations()
    {
        QFETCH(QString, dst);
        QVERIFY(QDir().mkdir(path(u"album.png"_s)));
        _app->_load_image(good_picture(u"good.png"_s));
        QCOMPARE(save_to(path(u"first.png"_s)), tk_msg(u"ok_msg"_s));

        const QString saved = save_to(path(dst));
        QVERIFY2(shows_error(), qPrintable(saved));
        QVERIFY2(saved.startsWith(u"cannot write '"_s + path(dst)), qPrintable(saved));
        QCOMPARE(probe().output_path(), path(u"first.png"_s));
        QCOMPARE(QDir(path(u"album.png"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

        QCOMPARE(save_to(path(u"second.png"_s)), tk_msg(u"ok_msg"_s));
        QCOMPARE(probe().output_path(), path(u"second.png"_s));
    }

    void file_failure_in_the_window_language_data()
    {
        QTest::addColumn<QString>("lang");    // the window's
        QTest::addColumn<QString>("action");  // "save", "paste" an image, "copy" the grid
        // "read-only": the destination (a paste's: the work files' folder) on a
        // file system mounted so; "long": a name too long; "gone", "text": the
        // copied grid removed, or replaced by a text, before it is read back
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("message"); // %1: the file; %2: the C library's own words, if any
        QTest::addColumn<int>("err");         // whose words %2 stands for
        // The system's part in the catalogue's words, whatever the locale's.
        QTest::newRow("save, read-only, Spanish")
            << u"es"_s << u"save"_s << u"read-only"_s
            << u"no se puede escribir '%1': El sistema de archivos es de solo lectura"_s << 0;
        // French is not in the catalogue: all English, the system's part too.
        QTest::newRow("save, read-only, French") << u"fr"_s << u"save"_s << u"read-only"_s
                                                 << u"cannot write '%1': Read-only file system"_s << 0;
        // A reason the catalogue does not word: the C library's in Spanish.
        QTest::newRow("save, name too long, Spanish")
            << u"es"_s << u"save"_s << u"long"_s << u"no se puede escribir '%1': %2"_s << int(ENAMETOOLONG);
        QTest::newRow("save, name too long, French")
            << u"fr"_s << u"save"_s << u"long"_s << u"cannot write '%1': File name too long"_s << 0;
        // The window's own failures, worded by the catalogue as the library's are.
        QTest::newRow("paste, read-only, Spanish")
            << u"es"_s << u"paste"_s << u"read-only"_s
            << u"no se puede escribir la imagen pegada en '%1': El sistema de archivos es de solo lectura"_s << 0;
        QTest::newRow("paste, read-only, French")
            << u"fr"_s << u"paste"_s << u"read-only"_s
            << u"cannot write the pasted image to '%1': Read-only file system"_s << 0;
        QTest::newRow("copy, grid gone, Spanish")
            << u"es"_s << u"copy"_s << u"gone"_s
            << u"no se puede volver a leer la cuadrícula de '%1': No existe el archivo o la carpeta"_s << 0;
        QTest::newRow("copy, grid gone, French")
            << u"fr"_s << u"copy"_s << u"gone"_s
            << u"cannot read the grid back from '%1': No such file or directory"_s << 0;
        QTest::newRow("copy, grid replaced by a text, Spanish")
            << u"es"_s << u"copy"_s << u"text"_s
            << u"no se puede volver a leer la cuadrícula de '%1': sus datos no son los de una imagen PNG legible"_s << 0;
        QTest::newRow("copy, grid replaced by a text, French")
            << u"fr"_s << u"copy"_s << u"text"_s
            << u"cannot read the grid back from '%1': its data is not a readable PNG image"_s << 0;
    }

    // A failed save, paste or copy says why in the window's language, the
    // system's reason included: neither the library's English nor Qt's is
    // shown, nor the locale's words where the window speaks another language.
    void file_failure_in_the_window_language()
    {
        QFETCH(QString, lang);
        QFETCH(QString, action);
        QFETCH(QString, place);
        QFETCH(QString, message);
        QFETCH(int, err);
        QString expected_reason;
        if (err != 0) {
            // The words glibc has for Spanish, in any Spanish locale.
            const locale_t spanish = newlocale(LC_ALL_MASK, "es_AR.UTF-8", locale_t(nullptr));
            if (!spanish)
                QSKIP("es_AR.UTF-8 is not installed");
            expected_reason = QString::fromUtf8(strerror_l(err, spanish));
            freelocale(spanish);
        }
        if (place == u"read-only") {
            QString reason;
            if (!mount_tmpfs(u"size=1m"_s, &reason))
                QSKIP(qPrintable(reason));
        }
        if (action == u"paste") {
            // A window whose work files live on the disk about to be read-only.
            // Not open_window(): the test's folder, which holds the mount, stays.
            close_window();
            qputenv("TMPDIR", _mount_point.toLocal8Bit());
            _app = new App;
            auto dialogs = std::make_unique<ScriptedDialogs>();
            _dialogs = dialogs.get();
            _app->set_dialogs(std::move(dialogs));
            _app->show();
            QVERIFY(QTest::qWaitForWindowExposed(_app));
            QVERIFY(probe().clipboard_img_path().startsWith(_mount_point));
        }
        QString dst;
        if (action == u"save" && place == u"read-only") {
            dst = _mount_point + u"/grid.png"_s;
            write_all(dst, kPrevious);
        } else if (action == u"save") {
            dst = path(QString(300, u'g') + u".png"_s);
        } else if (action == u"paste") {
            dst = probe().clipboard_img_path();
        } else {
            dst = probe().copy_out_path();
        }
        const QString good = good_picture(u"good.png"_s);
        _app->_load_image(good);
        QTRY_VERIFY(probe().preview_pixmap().has_value());
        if (place == u"read-only")
            QCOMPARE(QProcess::execute(u"mount"_s, {u"-o"_s, u"remount,ro"_s, _mount_point}), 0);
        set_lang(lang);
        const auto restore = qScopeGuard([] {
            set_lang(u"en"_s);
            grid_job_progressed = nullptr;
        });

        QString shown;
        if (action == u"save") {
            shown = save_to(dst);
        } else if (action == u"paste") {
            QGuiApplication::clipboard()->setImage(filled_picture({20, 10}));
            QTest::keySequence(_app, QKeySequence::Paste);
            shown = w<QLabel>("_lbl_status")->text();
            QCOMPARE(probe().image_path(), good);
        } else {
            // Once the grid is written, before the job reads it back.
            grid_job_progressed = [dst, place](double fraction, const std::atomic<bool>&) {
                if (fraction < 1)
                    return;
                QFile::remove(dst);
                if (place == u"text")
                    write_all(dst, "shopping: bread, milk\n");
            };
            QGuiApplication::clipboard()->setText(u"keep me"_s);
            QTest::mouseClick(w<QPushButton>("_btn_copy"), Qt::LeftButton);
            QVERIFY(probe().job_ends());
            shown = w<QLabel>("_lbl_status")->text();
            QCOMPARE(QGuiApplication::clipboard()->text(), u"keep me"_s);
        }
        QVERIFY2(shows_error(), qPrintable(shown));
        const QString native = QDir::toNativeSeparators(dst);
        QCOMPARE(shown, err != 0 ? message.arg(native, expected_reason) : message.arg(native));
        if (action == u"save" && place == u"read-only")
            QCOMPARE(read_all(dst), kPrevious);
    }

    // The temporary folder fills up: the paste cannot be stored, says so, and
    // the input from before stays; saving onto the full disk fails the same
    // way and leaves the old file.
    void full_disk()
    {
        QString reason;
        if (!mount_tmpfs(u"size=256k"_s, &reason))
            QSKIP(qPrintable(reason));
        const QString good = good_picture(u"good.png"_s);

        // A window whose work files live on the small disk.
        _app->close();
        delete _app;
        qputenv("TMPDIR", _mount_point.toLocal8Bit());
        _app = new App;
        auto dialogs = std::make_unique<ScriptedDialogs>();
        _dialogs = dialogs.get();
        _app->set_dialogs(std::move(dialogs));
        _app->show();
        QVERIFY(QTest::qWaitForWindowExposed(_app));
        QVERIFY(probe().clipboard_img_path().startsWith(_mount_point));

        _app->_load_image(good);
        QTRY_VERIFY(probe().preview_pixmap().has_value());
        const QString old = _mount_point + u"/grid.png"_s;
        write_all(old, kPrevious);
        QProcess::execute(u"dd"_s, {u"if=/dev/zero"_s, u"of="_s + _mount_point + u"/filler"_s, u"bs=4k"_s});

        QImage noise(300, 300, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb((x * 73 + y * 151) % 256, (x * y) % 256, (x * 31 ^ y * 17) % 256));
        QGuiApplication::clipboard()->setImage(noise);
        QTest::keySequence(_app, QKeySequence::Paste);
        QVERIFY2(shows_error(), qPrintable(w<QLabel>("_lbl_status")->text()));
        QVERIFY2(w<QLabel>("_lbl_status")->text().contains(file_reason(ENOSPC)),
                 qPrintable(w<QLabel>("_lbl_status")->text()));
        QCOMPARE(probe().image_path(), good);

        const QString saved = save_to(old);
        QVERIFY2(shows_error(), qPrintable(saved));
        QVERIFY2(saved.contains(file_reason(ENOSPC)), qPrintable(saved));
        QCOMPARE(read_all(old), kPrevious);

        QVERIFY(QFile::remove(_mount_point + u"/filler"_s));
        QTest::keySequence(_app, QKeySequence::Paste);
        QCOMPARE(probe().image_path(), probe().clipboard_img_path());
        QTRY_VERIFY(probe().preview_pixmap().has_value());
    }
};

QTEST_MAIN(TestHostileWindow)
#include "test_hostile_window.moc"
