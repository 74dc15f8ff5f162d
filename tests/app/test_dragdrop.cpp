// Files dragged onto the preview area: which are taken, and what a drop does.
#include "app.h"
#include "app_probe.h"
#include "preview_label.h"
#include "test_support.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QUrl>
#include <memory>

using namespace tessio;

// Most tests drop onto the preview label of a real window; one uses a label by itself. The files
// are written to a folder made anew for each test and each data row.
class TestDragDrop : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void drag_and_drop_data();
    void drag_and_drop();
    void label_forwards_its_arguments_and_calls_back_once();
    void plugin_formats_dropped_open_data();
    void plugin_formats_dropped_open();

private:
    // "file:NAME" names a file made in the test's folder; anything else is a URL.
    QList<QUrl> make_urls(const QStringList& specs);

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<App> _app;
};

void TestDragDrop::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _app = std::make_unique<App>();
    // Scripted dialogs replace the real ones, so no dialog can open and wait for a person.
    _app->set_dialogs(std::make_unique<ScriptedDialogs>());
    _app->show();
}

void TestDragDrop::cleanup()
{
    _app->close();
    _app.reset();
    _dir.reset();
}

QList<QUrl> TestDragDrop::make_urls(const QStringList& specs)
{
    QList<QUrl> urls;
    for (const QString& spec : specs) {
        // Specs without the prefix are used as they stand, and no file is made for them.
        if (!spec.startsWith("file:")) {
            urls << QUrl(spec);
            continue;
        }
        // Cuts off the five characters of "file:", so "file:a.png" becomes a.png in the test's
        // folder.
        const QString path = _dir->filePath(spec.mid(5));
        QImage image(12, 9, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 90));
        // Real images under every name: the name alone must decide.
        if (!image.save(path, "PNG"))
            qFatal("cannot write %s", qPrintable(path));
        urls << QUrl::fromLocalFile(path);
    }
    return urls;
}

void TestDragDrop::drag_and_drop_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("loaded");  // empty: refused

    QTest::newRow("PHOTO.PNG") << QStringList{"file:PHOTO.PNG"} << "PHOTO.PNG";
    QTest::newRow("cat.jpeg") << QStringList{"file:cat.jpeg"} << "cat.jpeg";
    QTest::newRow("Cat.Jpg") << QStringList{"file:Cat.Jpg"} << "Cat.Jpg";
    QTest::newRow("photo.heic") << QStringList{"file:photo.heic"} << "photo.heic";
    QTest::newRow("PHOTO.HEIF") << QStringList{"file:PHOTO.HEIF"} << "PHOTO.HEIF";
    QTest::newRow("web.avif") << QStringList{"file:web.avif"} << "web.avif";
    QTest::newRow("web.webp") << QStringList{"file:web.webp"} << "web.webp";
    // The first URL decides: with a PNG in front, the refused format behind it does no harm.
    QTest::newRow("png then mng") << QStringList{"file:a.png", "file:b.mng"} << "a.png";
    // Every name the library reads a format by: they all hold PNG here.
    QTest::newRow("small.tif") << QStringList{"file:small.tif"} << "small.tif";
    QTest::newRow("SCAN.TIFF") << QStringList{"file:SCAN.TIFF"} << "SCAN.TIFF";
    QTest::newRow("anim.GIF") << QStringList{"file:anim.GIF"} << "anim.GIF";
    QTest::newRow("old.bmp") << QStringList{"file:old.bmp"} << "old.bmp";
    QTest::newRow("saved.jfif") << QStringList{"file:saved.jfif"} << "saved.jfif";
    QTest::newRow("portable.pgm") << QStringList{"file:portable.pgm"} << "portable.pgm";
    QTest::newRow("icon.ico") << QStringList{"file:icon.ico"} << "icon.ico";
    QTest::newRow("loop.mng") << QStringList{"file:loop.mng"} << "";
    QTest::newRow("drawing.svg") << QStringList{"file:drawing.svg"} << "";
    QTest::newRow("notes.txt") << QStringList{"file:notes.txt"} << "";
    QTest::newRow("web image") << QStringList{"https://example.com/cat.png"} << "";
    // The same rule the other way round: the PNG in second place doesn't rescue the drop.
    QTest::newRow("mng then png") << QStringList{"file:anim.mng", "file:still.png"} << "";
    // Only the last suffix counts, and here that is .zip.
    QTest::newRow("png inside the name") << QStringList{"file:cat.png.zip"} << "";
    QTest::newRow("no urls") << QStringList{} << "";
}

void TestDragDrop::drag_and_drop()
{
    QFETCH(QStringList, urls);
    QFETCH(QString, loaded);
    const bool accepted = !loaded.isEmpty();

    // Lives on the stack for the whole test, because the events only point to it and don't own it.
    QMimeData data;
    // The row without URLs carries plain text that looks like an image name, which must be refused
    // as well.
    if (urls.isEmpty())
        data.setText("cat.png");
    else
        data.setUrls(make_urls(urls));

    AppProbe probe(*_app);
    auto* label = probe.widget<PreviewLabel>("_lbl_preview");
    QVERIFY(label);
    const tessio::test::Dropped dropped = tessio::test::drop_on(label, &data);
    // The answer has to be the same at both stages: what is refused on entering must not be taken
    // on the drop.
    QCOMPARE(dropped.entered, accepted);
    QCOMPARE(dropped.taken, accepted);

    if (!accepted) {
        QVERIFY(probe.image_path().isEmpty());
        // A refused drop must not even schedule a preview; an idle timer shows that at once,
        // without waiting.
        QVERIFY(!probe.preview().preview_timer()->isActive());
        return;
    }
    // The input is set while the drop is handled; only the preview arrives later and needs the
    // wait below.
    QCOMPARE(probe.image_path(), _dir->filePath(loaded));
    QCOMPARE(probe.widget<QPushButton>("_btn_open")->text(), loaded);
    QTRY_VERIFY(probe.preview().preview_pixmap().has_value());
    // Three columns and two rows of the 12 x 9 image with 5-pixel bands.
    QCOMPARE(probe.preview().preview_pixmap()->size(), QSize(3 * 12 + 4 * 5, 2 * 9 + 3 * 5));
}

void TestDragDrop::label_forwards_its_arguments_and_calls_back_once()
{
    // Declared before the label, whose callback holds a reference to it, so it is destroyed after
    // the label.
    QStringList dropped;
    PreviewLabel label([&dropped](const QString& path) { dropped << path; }, QStringLiteral("drop here"));
    QCOMPARE(label.text(), QStringLiteral("drop here"));
    QVERIFY(label.acceptDrops());

    QMimeData data;
    data.setUrls(make_urls({"file:one.png", "file:two.png"}));
    // Sent by hand, without a window or a real drag, so each event can be checked separately.
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &enter);
    QVERIFY(enter.isAccepted());
    // Entering only announces that the files would be taken; the callback has to wait for the
    // drop.
    QVERIFY(dropped.isEmpty());

    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &drop);
    // Two files were dropped, but there is one call, with the first path.
    QCOMPARE(dropped, QStringList{_dir->filePath("one.png")});
}

// A real TIFF, BMP or GIF dropped is opened: the preview's reduced copy is
// the picture.
void TestDragDrop::plugin_formats_dropped_open_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("TIFF") << QStringLiteral("small.tif");
    // The upper-case suffix checks that case doesn't matter for these formats either.
    QTest::newRow("BMP") << QStringLiteral("scan.BMP");
    QTest::newRow("GIF") << QStringLiteral("palette.gif");
}

void TestDragDrop::plugin_formats_dropped_open()
{
    QFETCH(QString, name);
    const QString path = _dir->filePath(name);
    // Unlike the files from make_urls(), which hold PNG whatever their name, this one is written
    // by the shared helper, which returns the picture to compare with.
    const QImage picture = tessio::test::write_plugin_picture(path);
    QVERIFY(!picture.isNull());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    AppProbe probe(*_app);
    const tessio::test::Dropped dropped = tessio::test::drop_on(probe.widget<PreviewLabel>("_lbl_preview"), &data);
    QVERIFY(dropped.entered);
    QVERIFY(dropped.taken);
    QCOMPARE(probe.image_path(), path);
    QTRY_VERIFY(probe.preview().preview_pixmap().has_value());
    // Comparing pixels shows that the file was really decoded; a matching path would only prove
    // that its name was accepted.
    QVERIFY(tessio::test::same_pixels(probe.preview().reduced_source(), picture));
    // The size follows the default grid of 3 columns, 2 rows and gap 5, worked out from the
    // picture because the helper chooses its size.
    QCOMPARE(probe.preview().preview_pixmap()->size(),
             QSize(3 * picture.width() + 4 * 5, 2 * picture.height() + 3 * 5));
}

QTEST_MAIN(TestDragDrop)
#include "test_dragdrop.moc"
