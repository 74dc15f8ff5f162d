// The live preview on screens of more than one device pixel per logical
// pixel: Qt's offscreen platform with two screens side by side, the second
// of twice the first's pixel density; CTest runs it once as it is and once
// under QT_SCALE_FACTOR=2. The reduced copy, the rendered grid and the
// pixmap shown all follow the window's ratio, and follow it again when the
// window moves to the other screen.
#include "app.h"
#include "app_probe.h"
#include "preview_controller.h"
#include "tessio.h"
#include "test_support.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <cmath>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

namespace {

int at_ratio(int logical, qreal ratio)
{
    return int(std::lround(logical * ratio));
}

}  // namespace

class TestPreviewHidpi : public QObject, public WindowFixture {
    Q_OBJECT

    qreal ratio() const { return w<QLabel>("_lbl_preview")->devicePixelRatioF(); }

    QScreen* other_screen() const
    {
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen != _app->screen())
                return screen;
        }
        return nullptr;
    }

    // The window's ratio followed by the reduced copy, the render and the
    // pixmap shown, for an input of `input` pixels whose copy at ratio 1 is
    // `reduced_at_1` with separators of `gap_at_1`.
    void check_follows(QSize input, QSize reduced_at_1, int gap_at_1)
    {
        const qreal r = ratio();
        PreviewController& preview = probe().preview();
        QTRY_VERIFY(!preview.reducing() && preview.preview_pixmap().has_value());
        QCOMPARE(preview.source_ratio(), r);
        QCOMPARE(preview.input_size(), input);

        // The copy is reduced to the bound in device pixels, never enlarged.
        const QSize reduced = input.width() <= PreviewController::PREVIEW_MAX_SIZE
                                  ? input
                                  : QSize(at_ratio(reduced_at_1.width(), r), at_ratio(reduced_at_1.height(), r));
        QCOMPARE(QImageReader(preview.preview_src_path()).size(), reduced);

        // The separator grows with the tiles, so that it looks as wide beside
        // them as at ratio 1.
        const int gap = input.width() <= PreviewController::PREVIEW_MAX_SIZE ? gap_at_1 : at_ratio(gap_at_1, r);
        const QSize grid(reduced.width() * 3 + gap * 4, reduced.height() * 2 + gap * 3);
        QCOMPARE(QImage(preview.preview_path()).size(), grid);
        QCOMPARE(preview.preview_pixmap()->size(), grid);
        QCOMPARE(preview.preview_pixmap()->devicePixelRatio(), r);

        // Shown at the label's size in device pixels, and said so.
        auto* label = w<QLabel>("_lbl_preview");
        const QPixmap shown = label->pixmap();
        QCOMPARE(shown.devicePixelRatio(), r);
        const QSize device(at_ratio(label->width(), r), at_ratio(label->height(), r));
        QCOMPARE(shown.size(), grid.scaled(device, Qt::KeepAspectRatio));
    }

    // As a person drags the window onto `screen`.
    void move_to(const QScreen* screen)
    {
        _app->move(screen->geometry().topLeft() + QPoint(40, 40));
        QTRY_COMPARE(_app->screen(), screen);
    }

private slots:
    void initTestCase()
    {
        set_lang(u"en"_s);
        QCOMPARE(QGuiApplication::screens().size(), 2);
    }
    void init() { open_window(); }
    void cleanup()
    {
        close_window();
        _dir.reset();
    }

    void follows_the_screen_data()
    {
        QTest::addColumn<QSize>("input");
        QTest::addColumn<QSize>("reduced");  // at ratio 1
        QTest::addColumn<int>("gap");        // in the reduced copy's pixels, at ratio 1
        QTest::newRow("1000 x 600, reduced five times") << QSize(1000, 600) << QSize(200, 120) << 1;
        QTest::newRow("100 x 60, never enlarged") << QSize(100, 60) << QSize(100, 60) << 5;
    }

    void follows_the_screen()
    {
        QFETCH(QSize, input);
        QFETCH(QSize, reduced);
        QFETCH(int, gap);
        const QString file = path(u"tile.png"_s);
        QVERIFY(filled_picture(input).save(file));
        _app->_load_image(file);
        const qreal first = ratio();
        check_follows(input, reduced, gap);
        if (QTest::currentTestFailed())
            return;

        QScreen* other = other_screen();
        QVERIFY(other);
        const QScreen* home = _app->screen();
        move_to(other);
        QTRY_VERIFY(ratio() != first);
        check_follows(input, reduced, gap);
        if (QTest::currentTestFailed())
            return;

        // And back, without a change of the fields.
        move_to(home);
        QTRY_COMPARE(ratio(), first);
        check_follows(input, reduced, gap);
    }

    void resizing_keeps_the_ratio()
    {
        QVERIFY(filled_picture({1000, 600}).save(path(u"tile.png"_s)));
        _app->_load_image(path(u"tile.png"_s));
        QTRY_VERIFY(probe().preview().preview_pixmap().has_value());
        const qint64 key = probe().preview().preview_pixmap()->cacheKey();
        _renders->clear();

        _app->resize(900, 800);
        auto* label = w<QLabel>("_lbl_preview");
        const qreal r = ratio();
        const QSize device(at_ratio(label->width(), r), at_ratio(label->height(), r));
        QTRY_COMPARE(label->pixmap().size(), probe().preview().preview_pixmap()->size().scaled(device, Qt::KeepAspectRatio));
        QCOMPARE(label->pixmap().devicePixelRatio(), r);
        QCOMPARE(_renders->count(), 0);
        QCOMPARE(probe().preview().preview_pixmap()->cacheKey(), key);
    }
};

// The two screens are the platform's own: the configuration is read when
// the application starts.
int main(int argc, char* argv[])
{
    QTemporaryDir dir;
    const QString config = dir.filePath(u"screens.json"_s);
    QFile out(config);
    if (!dir.isValid() || !out.open(QIODevice::WriteOnly))
        qFatal("cannot write the screens' configuration");
    out.write(R"({"screens": [
        {"name": "single", "x": 0, "y": 0, "width": 1600, "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96},
        {"name": "double", "x": 1600, "y": 0, "width": 1600, "height": 1200, "logicalDpi": 192, "logicalBaseDpi": 96}
    ]})");
    out.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestPreviewHidpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_preview_hidpi.moc"
