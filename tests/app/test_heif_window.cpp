// A HEIC photo brought into the window every way a person can: the open
// dialog, a drop, a paste of the file's bytes and a paste of a copied file.
// The file is made by heif-enc from a test picture.
#include "app.h"
#include "app_probe.h"
#include "preview_label.h"
#include "test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace tessio;

// Encodes one HEIC file for the whole run, then brings it into a new window once per row of the
// data function. The branches of heic_previews differ in how the file arrives and meet again in
// shared checks: the path taken, an empty status line, and a preview that knows the picture's full
// size. Pasted bytes have no file behind them, so that row expects the window's own clipboard file
// as the path.
class TestHeifWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void heic_previews_data();
    void heic_previews();

private:
    QTemporaryDir _dir;
    QString _heic;
    std::unique_ptr<App> _app;
    ScriptedDialogs* _dialogs = nullptr;
};

// A skip or failure here keeps the rows from running, since they all need `_heic`.
void TestHeifWindow::initTestCase()
{
    QVERIFY(_dir.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("heif-enc")).isEmpty())
        QSKIP("heif-enc is not installed (Debian's libheif-examples)");
    _heic = _dir.filePath(QStringLiteral("photo.heic"));
    QProcess enc;
    // Merging the channels lets the failure message below include what heif-enc wrote to standard
    // error.
    enc.setProcessChannelMode(QProcess::MergedChannels);
    enc.start(QStringLiteral("heif-enc"),
              {QStringLiteral("-o"), _heic, QStringLiteral(TESSIO_TEST_DATA "/jpeg/testorig.jpg")});
    QVERIFY(enc.waitForFinished(120000));
    QVERIFY2(enc.exitCode() == 0, enc.readAll().constData());
}

void TestHeifWindow::init()
{
    // The clipboard outlives the window, so a picture pasted in one row would otherwise still be
    // there in the next.
    QApplication::clipboard()->clear();
    _app = std::make_unique<App>();
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // The raw pointer is taken before the move empties `dialogs`; it lets a test script the
    // answers while the window is open.
    _dialogs = dialogs.get();
    _app->set_dialogs(std::move(dialogs));
    _app->show();
    _app->activateWindow();
    // The key sequences for open and paste are sent to this window, so it has to be active first.
    QVERIFY(QTest::qWaitForWindowActive(_app.get()));
}

void TestHeifWindow::cleanup()
{
    _app->close();
    _app.reset();
}

void TestHeifWindow::heic_previews_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("opened") << "open";
    QTest::newRow("dropped") << "drop";
    QTest::newRow("pasted as image/heic") << "paste bytes";
    QTest::newRow("pasted as a copied file") << "paste file";
}

void TestHeifWindow::heic_previews()
{
    QFETCH(QString, way);
    AppProbe probe(*_app);
    QString expected_path = _heic;
    if (way == u"open") {
        // The answer has to be in place before the shortcut, which asks for it straight away.
        _dialogs->open_answer = _heic;
        QTest::keySequence(_app.get(), QKeySequence(QKeySequence::Open));
    } else if (way == u"drop") {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(_heic)});
        auto* label = probe.widget<PreviewLabel>("_lbl_preview");
        QVERIFY(label);
        const tessio::test::Dropped dropped = tessio::test::drop_on(label, &data);
        QVERIFY(dropped.entered);
        QVERIFY(dropped.taken);
    } else {
        // Made with new because the clipboard takes ownership in setMimeData; the drop above keeps
        // its data on the stack.
        auto* data = new QMimeData;
        if (way == u"paste bytes") {
            QFile f(_heic);
            QVERIFY(f.open(QIODevice::ReadOnly));
            data->setData(QStringLiteral("image/heic"), f.readAll());
            expected_path = probe.clipboard_img_path();
        } else {
            data->setUrls({QUrl::fromLocalFile(_heic)});
        }
        QApplication::clipboard()->setMimeData(data);
        QTest::keySequence(_app.get(), QKeySequence(QKeySequence::Paste));
    }

    QCOMPARE(probe.image_path(), expected_path);
    // An error would appear in the status line, so its text doubles as the failure message.
    QVERIFY2(probe.widget<QLabel>("_lbl_status")->text().isEmpty(),
             qPrintable(probe.widget<QLabel>("_lbl_status")->text()));
    if (way == u"paste bytes") {
        // The work file holds the picture as PNG.
        QImage written;
        QVERIFY(written.load(expected_path, "PNG"));
        QCOMPARE(written.size(), QSize(227, 149));
    }
    // The path is set at once, but the pixmap comes later and has to be waited for.
    QTRY_VERIFY(probe.preview_pixmap().has_value());
    QVERIFY(!probe.preview_pixmap()->isNull());
    // The reduced read told the picture's own size.
    QCOMPARE(probe.preview().input_size(), QSize(227, 149));
}

QTEST_MAIN(TestHeifWindow)
#include "test_heif_window.moc"
