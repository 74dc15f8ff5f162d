// The live preview on Qt's offscreen platform: the reduced source, the
// debounced render through the real composer, the scaling into the preview
// area, and the bound that keeps any grid cheap to preview.
#include "app.h"
#include "app_probe.h"
#include "dialogs.h"
#include "preview_controller.h"
#include "preview_plan.h"
#include "tessio.h"
#include "test_support.h"

#include "support/exif_pictures.h"
#include "support/files.h"
#include "support/png_bytes.h"
#include "support/reasons.h"

#include <QBuffer>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QSet>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <atomic>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

namespace {

// The saved grid's side for tiles of `tile` pixels, per the grid rule.
double grid_side(int tile, int count, int gap)
{
    // The bands frame the grid as well as part the tiles, so there is one more band than tiles:
    // three 400-pixel tiles with a separator of 5 give 400 * 3 + 5 * 4 = 1220.
    return double(tile) * count + double(gap) * (count + 1);
}

// Opaque runs along one line of `image`: the tiles crossed by that line.
int opaque_runs(const QImage& image, bool horizontal, int at)
{
    // Each step from transparent to opaque adds one, so tiles that touch, as they do with no
    // separator, count as a single run. Alpha above 128 counts as opaque, which gives a blended
    // edge pixel to one side or the other.
    const int length = horizontal ? image.width() : image.height();
    int runs = 0;
    bool inside = false;
    for (int i = 0; i < length; ++i) {
        const QPoint p = horizontal ? QPoint(i, at) : QPoint(at, i);
        const bool opaque = image.pixelColor(p).alpha() > 128;
        if (opaque && !inside)
            ++runs;
        inside = opaque;
    }
    return runs;
}

// Where the first opaque pixel lies along one line, and how long its run is.
std::pair<int, int> first_run(const QImage& image, bool horizontal, int at)
{
    // Gives {-1, 0} for a line with no opaque pixel. A run that reaches the end of the line is
    // measured by the last return, as no transparent pixel follows to end it in the loop.
    const int length = horizontal ? image.width() : image.height();
    int start = -1;
    for (int i = 0; i < length; ++i) {
        const QPoint p = horizontal ? QPoint(i, at) : QPoint(at, i);
        const bool opaque = image.pixelColor(p).alpha() > 128;
        if (opaque && start < 0)
            start = i;
        if (!opaque && start >= 0)
            return {start, i - start};
    }
    return {start, start < 0 ? 0 : length - start};
}

}  // namespace

// Drives the whole application window to check its live preview: a test sets spin boxes or
// scripted dialog answers, loads a picture, and then inspects the reduced copy, the preview file,
// the pixmap and the label. The window, its scripted dialogs, the render counter and the temporary
// directory come from WindowFixture and are renewed around every test row. Some tests also hook
// the start of the background reading job to hold it in place. Grid settings are mostly made
// before the picture is loaded, since without an input they schedule no render that would upset
// the counts.
class TestPreview : public QObject, public WindowFixture {
    Q_OBJECT

private:
    QString write_picture(const QString& name, QSize size, const char* format,
                          const QColor& color = TILE_COLOR) const
    {
        return write_image(name, filled_picture(size, color), format);
    }
    // "JPEG-progressive" writes a progressive JPEG.
    QString write_image(const QString& name, const QImage& image, QByteArray format) const
    {
        const QString file = path(name);
        // This name is known to these tests only, so it is turned into Qt's "JPEG" plus the
        // progressive flag before the writer sees it. Quality 95 keeps JPEG losses small enough
        // for the colour checks to allow only a few levels.
        const bool progressive = format == "JPEG-progressive";
        QImageWriter writer(file, progressive ? QByteArray("JPEG") : format);
        writer.setQuality(95);
        writer.setProgressiveScanWrite(progressive);
        // A fixture that cannot be written stops the whole run. The helper returns a string, so it
        // cannot fail through QVERIFY, which leaves a function without a value.
        if (!writer.write(image))
            qFatal("cannot write fixture %s", qPrintable(file));
        return file;
    }
    // Loads `file` and waits for the render that loading schedules, which
    // waits in turn for the reduced copy.
    void load_and_render(const QString& file)
    {
        // The count is taken before loading and compared as a difference, so the helper can be
        // called several times in one test. A failing check leaves only this helper, and the
        // calling test goes on to its own checks.
        const qsizetype before = _renders->count();
        _app->_load_image(file);
        QTRY_COMPARE(_renders->count(), before + 1);
        // The render count can go up while the reduced copy is still being made, so the count
        // alone does not mean that there is a picture to inspect.
        QTRY_VERIFY(!probe().preview().reducing());
    }
    QImage preview_file() const { return QImage(probe().preview().preview_path()); }

private slots:
    // The failure texts are compared word for word in English, so the language must not depend on
    // the machine's locale.
    void initTestCase() { set_lang(u"en"_s); }

    void init() { open_window(); }

    void cleanup()
    {
        // The pointer is already null after the test that deletes the window itself.
        if (_app)
            close_window();
        // The hook captures locals of the test that set it, so it must not stay for the next one.
        // It is cleared only after the window is closed, because closing waits for a running job.
        // The directory with the pictures goes last.
        preview_job_started = nullptr;
        _dir.reset();
    }

    void changes_close_together_render_once_after_the_last()
    {
        load_and_render(write_picture(u"tile.png"_s, {40, 30}, "PNG"));
        // The cache key stands for the pixmap's contents, so an unchanged key shows later that
        // nothing was drawn again.
        const qint64 first_key = probe().preview().preview_pixmap()->cacheKey();
        _renders->clear();

        QElapsedTimer clock;
        // Stays -1 if the timer never fires, which also fails the lower bound checked below.
        qint64 fired_at = -1;
        connect(probe().preview().preview_timer(), &QTimer::timeout, this,
                [&] { fired_at = clock.elapsed(); });

        w<QSpinBox>("_spin_cols")->setValue(4);
        // Shorter than the debounce delay, so the second change arrives while the first one's
        // timer is still running and has to start it afresh.
        QTest::qWait(100);
        w<QSpinBox>("_spin_cols")->setValue(5);
        // Started just after the second change, so the measured time is the delay from the last
        // change. The bound of 250 ms lies between the 200 ms that a timer left from the first
        // change would show and the full 300 ms.
        clock.start();
        QCOMPARE(probe().preview().preview_pixmap()->cacheKey(), first_key);

        QTRY_COMPARE(_renders->count(), 1);
        // A timer left running from the first change would have fired 200 ms
        // after the second one.
        QVERIFY2(fired_at >= 250, qPrintable(u"rendered %1 ms after the last change"_s.arg(fired_at)));
        QVERIFY(!probe().preview().preview_timer()->isActive());
        QVERIFY(probe().preview().preview_pixmap()->cacheKey() != first_key);
        // A 40 x 30 input is not reduced, so the preview has the saved grid's own width: five
        // tiles and six bands of the default 5 give 230 pixels.
        QCOMPARE(probe().preview().preview_pixmap()->width(), 40 * 5 + 5 * 6);
    }

    void no_input_schedules_nothing()
    {
        // The checks follow at once, without a wait: an idle timer straight after the changes
        // means that no render of theirs is still to come.
        w<QSpinBox>("_spin_cols")->setValue(7);
        w<QSpinBox>("_spin_gap")->setValue(1);
        QVERIFY(!probe().preview().preview_timer()->isActive());
        QVERIFY(!probe().preview().preview_pixmap().has_value());
        QCOMPARE(_renders->count(), 0);
    }

    void reduced_source_data()
    {
        // The longer side is brought down to 200 and a smaller picture is left alone. The default
        // separator of 5 shrinks by the same factor, rounded, but never below one pixel: 400 x 300
        // halves it to 2.5, drawn as 3, and 300 x 600 gives 1.67, drawn as 2.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("input");
        QTest::addColumn<QSize>("reduced");
        QTest::addColumn<int>("gap");  // the separator in the reduced copy's pixels

        QTest::newRow("100x60 not enlarged") << u"small.png"_s << QByteArray("PNG") << QSize(100, 60)
                                             << QSize(100, 60) << 5;
        QTest::newRow("400x300 halved") << u"photo.jpg"_s << QByteArray("JPEG") << QSize(400, 300)
                                        << QSize(200, 150) << 3;
        QTest::newRow("portrait") << u"tall.png"_s << QByteArray("PNG") << QSize(300, 600)
                                  << QSize(100, 200) << 2;
        QTest::newRow("exactly the bound") << u"square.jpeg"_s << QByteArray("JPEG") << QSize(200, 200)
                                           << QSize(200, 200) << 5;
        // 2250 * 200 / 4000 is 112.5, which rounds up to 113. The separator would be 0.25 of a
        // pixel and is kept at 1.
        QTest::newRow("big JPEG") << u"big.JPG"_s << QByteArray("JPEG") << QSize(4000, 2250)
                                  << QSize(200, 113) << 1;
        QTest::newRow("big progressive JPEG") << u"big.jpg"_s << QByteArray("JPEG-progressive")
                                              << QSize(4000, 2250) << QSize(200, 113) << 1;
        QTest::newRow("progressive JPEG, 1/2 scale") << u"mid.jpg"_s << QByteArray("JPEG-progressive")
                                                     << QSize(400, 300) << QSize(200, 150) << 3;
    }

    void reduced_source()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(QSize, input);
        QFETCH(QSize, reduced);
        QFETCH(int, gap);

        load_and_render(write_picture(name, input, format.constData()));

        QVERIFY(probe().preview().preview_src_ready());
        QImageReader src(probe().preview().preview_src_path());
        // The copy is a PNG whatever the input's format, and its size is read from the file before
        // the pixels are decoded.
        QCOMPARE(src.format(), QByteArray("png"));
        QCOMPARE(src.size(), reduced);
        // The input has one colour, so the middle pixel must still have it. Six levels per channel
        // leave room for JPEG losses.
        const QColor middle = src.read().pixelColor(reduced.width() / 2, reduced.height() / 2);
        QVERIFY2(qAbs(middle.red() - TILE_COLOR.red()) <= 6 && qAbs(middle.green() - TILE_COLOR.green()) <= 6
                     && qAbs(middle.blue() - TILE_COLOR.blue()) <= 6,
                 qPrintable(middle.name()));
        // The size reported for the input stays that of the full picture, as the saved grid is
        // computed from it and not from the reduced copy.
        QCOMPARE(probe().preview().input_size(), input);

        // The default 3 x 2 grid, drawn from the reduced copy.
        const QSize grid(reduced.width() * 3 + gap * 4, reduced.height() * 2 + gap * 3);
        // The pixmap held in memory and the file on disk must agree. For 400 x 300 that is 200 * 3
        // + 3 * 4 = 612 by 150 * 2 + 3 * 3 = 309.
        QCOMPARE(probe().preview().preview_pixmap()->size(), grid);
        QCOMPARE(preview_file().size(), grid);
    }

    // A phone's portrait photo: stored sideways, EXIF orientation 6. The
    // preview and the size label are of the picture as it is seen.
    void orientation_6_previews_upright()
    {
        // Red above and blue below, and twice as wide as high: a preview that ignored the
        // orientation would fail on its size, and one turned the wrong way would fail on its
        // colours.
        QImage upright(240, 120, QImage::Format_RGB888);
        upright.fill(Qt::red);
        for (int y = 60; y < 120; ++y)
            for (int x = 0; x < 240; ++x)
                upright.setPixelColor(x, y, Qt::blue);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(stored_for(upright, 6).save(&buffer, "JPEG", 95));
        const std::vector<std::uint8_t> exif = exif_block(true, {orientation_entry(6)}, true);
        // A JPEG application segment starts with the marker FF E1, followed by a big-endian length
        // that counts its own two bytes, hence the 2 added to the size of the EXIF data.
        QByteArray app1("\xff\xe1", 2);
        app1.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xff));
        app1.append(reinterpret_cast<const char*>(exif.data()), qsizetype(exif.size()));
        // Offset 2 is right behind the start-of-image marker, where the EXIF segment is expected,
        // ahead of the picture's own tables and data.
        jpeg.insert(2, app1);
        const QString file = path(u"portrait.jpg"_s);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(jpeg) == jpeg.size());
        // Closed before loading, so that everything written has reached the file when the window
        // reads it.
        out.close();

        load_and_render(file);
        QCOMPARE(probe().preview().input_size(), QSize(240, 120));
        const QImage src(probe().preview().preview_src_path());
        // The 240 x 120 upright picture is reduced by 1.2 to 200 x 100. Row 20 then lies in the
        // red half and row 80 in the blue one, both well away from the blurred border at row 50.
        QCOMPARE(src.size(), QSize(200, 100));
        QVERIFY2(src.pixelColor(100, 20).red() > 200 && src.pixelColor(100, 20).blue() < 60,
                 qPrintable(src.pixelColor(100, 20).name()));
        QVERIFY2(src.pixelColor(100, 80).blue() > 200 && src.pixelColor(100, 80).red() < 60,
                 qPrintable(src.pixelColor(100, 80).name()));
        // 3 x 2 tiles of 240 x 120 with the default separator of 5.
        QCOMPARE(_app->findChild<QLabel*>(u"_lbl_size"_s)->text(), u"740 × 255 px"_s);
    }

    // A picture in Adobe RGB is shown as a colour-managed viewer shows it:
    // its pixels converted to sRGB.
    void profiled_picture_previews_in_srgb()
    {
        // Needs the Ghostscript colour profiles installed at this path; the test fails here
        // without them.
        QFile a98(u"/usr/share/color/icc/ghostscript/a98.icc"_s);
        QVERIFY(a98.open(QIODevice::ReadOnly));
        const QColorSpace adobe = QColorSpace::fromIccProfile(a98.readAll());
        QVERIFY(adobe.isValid());
        QImage picture(60, 40, QImage::Format_RGB888);
        picture.fill(QColor(51, 102, 153));
        // This only attaches the profile. The stored numbers stay 51, 102, 153, and it is their
        // meaning that changes.
        picture.setColorSpace(adobe);
        const QString file = path(u"adobe.png"_s);
        QVERIFY(picture.save(file, "PNG"));
        // Qt's own conversion gives the reference, so the test holds no numbers worked out by
        // hand.
        const QColor expected = picture.convertedToColorSpace(QColorSpace::SRgb).pixelColor(0, 0);
        // If the conversion left the colour as it was, the test would pass even for a preview that
        // ignores the profile.
        QVERIFY(expected != QColor(51, 102, 153));

        load_and_render(file);
        const QColor shown = QImage(probe().preview().preview_src_path()).pixelColor(30, 20);
        QVERIFY2(qAbs(shown.red() - expected.red()) <= 1 && qAbs(shown.green() - expected.green()) <= 1
                     && qAbs(shown.blue() - expected.blue()) <= 1,
                 qPrintable(shown.name() + u" against "_s + expected.name()));
    }

    void reduced_source_is_averaged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<int>("side");
        // A side of 400 is reduced by two and one of 1600 by eight, so the larger rows give a JPEG
        // decoder room to scale down while it decodes.
        QTest::newRow("PNG") << u"checks.png"_s << QByteArray("PNG") << 400;
        QTest::newRow("JPEG decoded at a reduced scale") << u"checks.jpg"_s << QByteArray("JPEG") << 1600;
        QTest::newRow("progressive JPEG") << u"checks.jpeg"_s << QByteArray("JPEG-progressive") << 1600;
    }

    void reduced_source_is_averaged()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(int, side);

        // One-pixel black and white checks: dropping pixels gives black or
        // white, averaging them gives grey.
        QImage checks(side, side, QImage::Format_RGB32);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                checks.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        const QString file = write_image(name, checks, format);

        // Only the reduced copy matters here, so the test waits for that and not for a render.
        _app->_load_image(file);
        QTRY_VERIFY(probe().preview().preview_src_ready());
        const QImage src(probe().preview().preview_src_path());
        QCOMPARE(src.size(), QSize(200, 200));
        // Sixteen samples, at 20, 65, 110 and 155 in both directions. Grey from 88 to 168 passes,
        // which leaves room for JPEG losses but is far from the 0 or 255 of a picked pixel.
        for (int y = 20; y < 200; y += 45)
            for (int x = 20; x < 200; x += 45)
                QVERIFY2(qAbs(qGray(src.pixel(x, y)) - 128) <= 40,
                         qPrintable(u"grey %1 at %2,%3"_s.arg(qGray(src.pixel(x, y))).arg(x).arg(y)));
    }

    void separator_keeps_its_proportion_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("scaled");
        // A 2000-pixel input is reduced ten times.
        QTest::newRow("none") << 0 << 0;
        // A separator of 3 would come to 0.3 of a pixel and vanish, so one that is not zero keeps
        // at least one pixel. 55 gives 5.5 and rounds to 6, while zero stays zero.
        QTest::newRow("rounds up to one pixel") << 3 << 1;
        QTest::newRow("50") << 50 << 5;
        QTest::newRow("55 rounds") << 55 << 6;
    }

    void separator_keeps_its_proportion()
    {
        QFETCH(int, gap);
        QFETCH(int, scaled);
        // Set while there is no input, so that it schedules nothing and the load causes the one
        // render waited for.
        w<QSpinBox>("_spin_gap")->setValue(gap);
        load_and_render(write_picture(u"wide.png"_s, {2000, 1000}, "PNG"));

        const QImage grid = preview_file();
        QCOMPARE(grid.size(), QSize(200 * 3 + scaled * 4, 100 * 2 + scaled * 3));
        // Along the middle of the first tile row: band, tile, band, ...
        const int y = scaled + 50;
        // With a separator the first tile begins after one band and is 200 wide. Without one the
        // three tiles touch and form a single run of 600 from the left edge.
        QCOMPARE(first_run(grid, true, y), std::make_pair(scaled, scaled > 0 ? 200 : 600));
        QCOMPARE(opaque_runs(grid, true, y), scaled > 0 ? 3 : 1);
    }

    void transparent_bands_without_colour_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << u"a.png"_s << QByteArray("PNG");
        QTest::newRow("jpg") << u"a.jpg"_s << QByteArray("JPEG");
        QTest::newRow("JPEG upper case") << u"A.JPEG"_s << QByteArray("JPEG");
        // The name and the content disagree here, so this row works only if the format is found
        // from the content.
        QTest::newRow("PNG content named .jpg") << u"b.jpg"_s << QByteArray("PNG");
    }

    void transparent_bands_without_colour()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        load_and_render(write_picture(name, {60, 40}, format.constData()));

        const QImage grid = preview_file();
        // The grid is 200 x 95. The first tile covers x 5 to 64 and y 5 to 44, so the samples at x
        // 67 and y 47 fall inside the five-pixel bands that follow it.
        QCOMPARE(grid.size(), QSize(60 * 3 + 5 * 4, 40 * 2 + 5 * 3));
        // A JPEG input has no transparency of its own, yet its grid needs an alpha channel for the
        // bands.
        QVERIFY(grid.hasAlphaChannel());
        QCOMPARE(grid.pixelColor(0, 0).alpha(), 0);              // outer margin
        QCOMPARE(grid.pixelColor(5 + 60 + 2, 20).alpha(), 0);    // between two tiles
        QCOMPARE(grid.pixelColor(30, 5 + 40 + 2).alpha(), 0);    // between two rows
        QCOMPARE(grid.pixelColor(5 + 30, 5 + 20).alpha(), 255);  // inside a tile
        QVERIFY(probe().preview().preview_pixmap()->hasAlphaChannel());
    }

    // As shown, the bands without a colour lie over a checkerboard of two
    // greys, so that they do not pass for the window's own; a colour shows
    // as itself.
    void bands_shown_over_a_checkerboard_data()
    {
        QTest::addColumn<QColor>("background");  // invalid: none
        QTest::newRow("transparent") << QColor();
        QTest::newRow("red") << QColor(255, 0, 0);
    }

    void bands_shown_over_a_checkerboard()
    {
        QFETCH(QColor, background);
        // The colour is chosen as a user would, by the button and the dialog, with the answer laid
        // ready before the click.
        if (background.isValid()) {
            _dialogs->color_answer = background;
            QTest::mouseClick(w<QPushButton>("_btn_bg"), Qt::LeftButton);
        }
        // A wide band leaves room for more than one checkerboard square in height, which the
        // samples at rows 3 and 11 need.
        w<QSpinBox>("_spin_gap")->setValue(24);
        load_and_render(write_picture(u"tile.png"_s, {60, 40}, "PNG"));
        QTRY_VERIFY(!w<QLabel>("_lbl_preview")->pixmap().isNull());

        // Taken from the label and not from the controller's pixmap: the checkerboard belongs to
        // what is shown, while the preview itself keeps its transparency.
        const QImage shown = w<QLabel>("_lbl_preview")->pixmap().toImage();
        // The grid 276 x 152, enlarged to the area: its top band is over
        // 24 pixels high.
        QVERIFY2(shown.width() >= 276 && shown.height() >= 152, qPrintable(u"%1 x %2"_s.arg(shown.width()).arg(shown.height())));
        // Gathers every colour along a row inside the top band. Comparing the whole set also rules
        // out mixed shades where two squares meet.
        QSet<QRgb> band;
        for (int x = 0; x < shown.width(); ++x)
            band.insert(shown.pixel(x, 3));
        const QSet<QRgb> expected = background.isValid() ? QSet<QRgb>{background.rgb()}
                                                          : QSet<QRgb>{qRgb(255, 255, 255), qRgb(204, 204, 204)};
        QCOMPARE(band, expected);
        if (!background.isValid()) {
            // The samples are 8 pixels apart, and a step to the right or down changes the shade,
            // so the squares alternate in both directions from a white one at the corner.
            QCOMPARE(shown.pixel(3, 3), qRgb(255, 255, 255));
            QCOMPARE(shown.pixel(11, 3), qRgb(204, 204, 204));
            QCOMPARE(shown.pixel(3, 11), qRgb(204, 204, 204));
        }
        // A tile's middle is the picture.
        const QColor tile = shown.pixelColor(shown.width() * (24 + 30) / 276, shown.height() * (24 + 20) / 152);
        // The sample is the middle of the first tile, (24 + 30, 24 + 20) in the 276 x 152 grid,
        // carried over to the enlarged picture. Two levels allow for the scaling, and the alpha
        // must be full.
        QVERIFY2(qAbs(tile.red() - TILE_COLOR.red()) <= 2 && qAbs(tile.green() - TILE_COLOR.green()) <= 2
                     && qAbs(tile.blue() - TILE_COLOR.blue()) <= 2 && tile.alpha() == 255,
                 qPrintable(tile.name(QColor::HexArgb)));
    }

    void new_input_replaces_reduced_source()
    {
        // The two inputs differ in colour, size and format, so anything left over from the first
        // would show in one of the checks.
        load_and_render(write_picture(u"first.png"_s, {400, 300}, "PNG", Qt::red));
        load_and_render(write_picture(u"second.jpg"_s, {100, 60}, "JPEG", Qt::blue));
        QCOMPARE(QImageReader(probe().preview().preview_src_path()).size(), QSize(100, 60));
        // The middle of the first 100 x 60 tile, behind one band of 5. The limits are loose
        // because the second picture is a JPEG.
        const QColor tile = preview_file().pixelColor(5 + 50, 5 + 30);
        QVERIFY2(tile.blue() > 200 && tile.red() < 50, qPrintable(tile.name()));
    }

    void new_input_abandons_a_running_reduction()
    {
        const QString first = write_picture(u"first.png"_s, {400, 300}, "PNG", Qt::red);
        const QString second = write_picture(u"second.jpg"_s, {100, 60}, "JPEG", Qt::blue);
        // The hook runs on the reading threads, and two of them may be in it at once, so the list
        // needs a lock. The flags are atomic for the same reason.
        QMutex mutex;
        QStringList started;
        std::atomic<bool> held{false};
        std::atomic<bool> cancelled{false};
        // The first input's job stays where it starts until it is cancelled.
        preview_job_started = [&](const QString& path, const std::atomic<bool>& cancel) {
            {
                const QMutexLocker lock(&mutex);
                started.append(path);
            }
            // Only the first input is held; the second one's job goes straight on.
            if (path != first)
                return;
            held = true;
            // The job ends only because loading the second input sets its cancel flag. Without
            // that it would stay here and the test would not get past its checks.
            while (!cancel.load())
                QThread::msleep(1);
            cancelled = true;
        };

        _app->_load_image(first);
        QTRY_VERIFY(held.load());
        // The timer fires while the copy is being made: the render waits,
        // and draws nothing from the full input meanwhile.
        QTRY_COMPARE(_renders->count(), 1);
        // The render has been asked for, but it has no reduced copy to draw from. No pixmap
        // exists, and the preview file has no content yet.
        QVERIFY(probe().preview().reducing());
        QVERIFY(!probe().preview().preview_src_ready());
        QVERIFY(!probe().preview().preview_pixmap().has_value());
        QCOMPARE(QFileInfo(probe().preview().preview_path()).size(), 0);

        // Counts one render more than the one already seen, so it returns after the second input's
        // own render.
        load_and_render(second);
        QVERIFY(cancelled.load());
        {
            const QMutexLocker lock(&mutex);
            QCOMPARE(started, QStringList({first, second}));
        }
        QVERIFY(probe().preview().preview_src_ready());
        QCOMPARE(QImageReader(probe().preview().preview_src_path()).size(), QSize(100, 60));
        QCOMPARE(probe().preview().input_size(), QSize(100, 60));
        const QImage grid = preview_file();
        QCOMPARE(grid.size(), QSize(100 * 3 + 5 * 4, 60 * 2 + 5 * 3));
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 3; ++col) {
                // Tiles repeat every 105 pixels across and 65 down, a tile and a band each. The
                // last one's middle is at 5 + 210 + 50 = 265 and 5 + 65 + 30 = 100. All six are
                // sampled, so that no red tile can hide among blue ones.
                const QColor tile = grid.pixelColor(5 + col * 105 + 50, 5 + row * 65 + 30);
                QVERIFY2(tile.blue() > 200 && tile.red() < 50, qPrintable(tile.name()));
            }
        }
        // One render for each input: the wait for a reduced copy and its end add none to the
        // count.
        QCOMPARE(_renders->count(), 2);
    }

    // A read that never looks at its cancel flag (a plug-in of Qt's reading a
    // picture whole) must not hold up the next input's preview: the next
    // input's read starts beside it, its preview shows while the old read
    // still runs, and what the old read brings at last is dropped.
    void next_preview_does_not_wait_for_an_abandoned_read_data()
    {
        QTest::addColumn<QString>("first");
        // One readable picture and two inputs that fail, because both a late picture and a late
        // failure have to be dropped.
        QTest::newRow("a TIFF, read by Qt") << u"slow.tif"_s;
        QTest::newRow("not a picture") << u"notes.png"_s;
        QTest::newRow("missing") << u"missing.png"_s;
    }

    void next_preview_does_not_wait_for_an_abandoned_read()
    {
        QFETCH(QString, first);
        // For the missing row this path is used as it is and no file is written there.
        QString slow = path(first);
        if (first.endsWith(u".tif"_s))
            slow = write_picture(first, {600, 400}, "TIFF", Qt::red);
        else if (first.startsWith(u"notes"_s))
            QVERIFY(write_all(slow, QByteArrayLiteral("just some notes\n")));
        const QString next = write_picture(u"next.png"_s, {100, 60}, "PNG", Qt::blue);
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        // The cancel flag is left unnamed because this job does not look at it; it ends only when
        // the test lets it go.
        preview_job_started = [&](const QString& path, const std::atomic<bool>&) {
            if (path != slow)
                return;
            held = true;
            while (!release.load())
                QThread::msleep(1);
        };
        // Lets the held job end even when a check fails and leaves the test early. Otherwise it
        // would loop on, and closing the window would wait for it.
        const auto released = qScopeGuard([&] { release = true; });

        _app->_load_image(slow);
        QTRY_VERIFY(held.load());
        load_and_render(next);
        // Shown while the first read has not ended.
        QCOMPARE(probe().preview().reads_running(), 1);
        QCOMPARE(probe().preview().input_size(), QSize(100, 60));
        auto* area = w<QLabel>("_lbl_preview");
        QVERIFY(!area->pixmap().isNull());
        // Remembered so that the end of the old read can be shown to leave this very pixmap in
        // place.
        const qint64 shown = probe().preview().preview_pixmap()->cacheKey();

        release = true;
        QTRY_COMPARE(probe().preview().reads_running(), 0);
        // Gives anything that the ended read left queued for this thread a chance to run before
        // the checks, so that a late result would be seen.
        QCoreApplication::processEvents();
        QCOMPARE(probe().preview().input_size(), QSize(100, 60));
        QCOMPARE(probe().preview().preview_pixmap()->cacheKey(), shown);
        // A failed read puts its reason in the tooltip, so an empty one shows that the old input's
        // failure was dropped too.
        QVERIFY(area->toolTip().isEmpty());
        QCOMPARE(QImageReader(probe().preview().preview_src_path()).size(), QSize(100, 60));
    }

    // Reads stuck beyond reach are bounded: past MAX_READS at once, a newer
    // input waits for one of them to end, and its preview then comes.
    void abandoned_reads_are_bounded()
    {
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        std::atomic<bool> release{false};
        preview_job_started = [&](const QString&, const std::atomic<bool>&) {
            // Keeps the highest number of jobs seen at once. A failed exchange loads the current
            // value into `seen`, so the loop ends when this thread has stored its number or
            // another has stored one at least as high.
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            while (!release.load())
                QThread::msleep(1);
            --running;
        };
        const auto released = qScopeGuard([&] { release = true; });
        QStringList inputs;
        // Two more inputs than reads allowed, each with its own width, so that the size alone
        // tells which one was shown in the end.
        for (int i = 0; i < PreviewController::MAX_READS + 2; ++i)
            inputs.append(write_picture(u"held%1.png"_s.arg(i), {40 + i, 30}, "PNG"));
        for (const QString& input : inputs)
            _app->_load_image(input);
        // Shows that the limit is reached. That it is never passed is checked by the recorded
        // maximum, once all reads have ended.
        QTRY_COMPARE(running.load(), PreviewController::MAX_READS);
        QCOMPARE(probe().preview().reads_running(), PreviewController::MAX_READS);
        QVERIFY(!probe().preview().preview_pixmap().has_value());

        release = true;
        QTRY_VERIFY(probe().preview().preview_pixmap().has_value());
        QTRY_COMPARE(probe().preview().reads_running(), 0);
        QCOMPARE(most.load(), PreviewController::MAX_READS);
        // The last input has index MAX_READS + 1 and is therefore 40 + MAX_READS + 1 pixels wide.
        // It is the one that counts, not the input before it, which had to wait as well.
        QCOMPARE(probe().preview().input_size(), QSize(40 + PreviewController::MAX_READS + 1, 30));
    }

    void closing_waits_for_a_running_reduction_data()
    {
        QTest::addColumn<bool>("destroyed");  // without being closed first
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed") << true;
    }

    void closing_waits_for_a_running_reduction()
    {
        QFETCH(bool, destroyed);
        // Both paths are fetched now, because the controller that knows them may be gone by the
        // time they are checked.
        const QString src = probe().preview().preview_src_path();
        const QString preview = probe().preview().preview_path();
        std::atomic<bool> held{false};
        std::atomic<bool> src_there_at_the_end{false};
        preview_job_started = [&](const QString&, const std::atomic<bool>& cancel) {
            held = true;
            while (!cancel.load())
                QThread::msleep(1);
            // Looked up by the job itself after it has been cancelled: if the window removed its
            // files without waiting for the job, the copy could already be gone at this moment.
            src_there_at_the_end = QFile::exists(src);
        };
        _app->_load_image(write_picture(u"photo.png"_s, {400, 300}, "PNG"));
        QTRY_VERIFY(held.load());
        QVERIFY(QFile::exists(src));

        if (destroyed) {
            // The render counter watches an object of the window, so it is let go before the
            // window is deleted. Setting the pointer to null then keeps cleanup() from closing it
            // again.
            _renders.reset();
            delete _app;
            _app = nullptr;
        } else {
            _app->close();
        }
        // The job ended before the work files went, and they did go.
        QVERIFY(src_there_at_the_end.load());
        QVERIFY(!QFile::exists(src));
        QVERIFY(!QFile::exists(preview));
    }

    void resizing_rescales_without_rendering()
    {
        load_and_render(write_picture(u"tile.png"_s, {100, 60}, "PNG"));
        auto* label = w<QLabel>("_lbl_preview");
        const QSize before = label->pixmap().size();
        QVERIFY(!before.isEmpty());
        const qint64 key = probe().preview().preview_pixmap()->cacheKey();
        const QDateTime written = QFileInfo(probe().preview().preview_path()).lastModified();
        _renders->clear();

        // The expected size is worked out from the unscaled preview and the label's present size,
        // so the same check serves for a larger and a smaller window.
        auto fits_label = [&] {
            const QSize shown = label->pixmap().size();
            const QSize expected = probe().preview().preview_pixmap()->size().scaled(label->size(), Qt::KeepAspectRatio);
            return shown == expected;
        };

        _app->resize(900, 800);
        QTRY_VERIFY(label->pixmap().width() > before.width());
        QVERIFY(fits_label());

        // This is the size the window starts with, so the picture must return to exactly the size
        // it had at first.
        _app->resize(520, 460);
        QTRY_COMPARE(label->pixmap().size(), before);
        QVERIFY(fits_label());

        // Four separate signs that nothing was drawn again: no render counted, no timer waiting,
        // the same pixmap, and a preview file that was not written since.
        QCOMPARE(_renders->count(), 0);
        QVERIFY(!probe().preview().preview_timer()->isActive());
        QCOMPARE(probe().preview().preview_pixmap()->cacheKey(), key);
        QCOMPARE(QFileInfo(probe().preview().preview_path()).lastModified(), written);
    }

    void no_image_shows_failure_text_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<QString>("reason");      // {file}: the input's path
        const QString unknown = u"'{file}' is not an image in a known format"_s;
        const QString truncated = u"'{file}' is truncated: the file ends before the image is complete"_s;
        QTest::newRow("missing") << u"missing.png"_s << QByteArray()
                                 << u"cannot open '{file}': "_s + english_reason(ENOENT);
        // The name repeats 37 characters five times, which gives a reason long enough to need
        // several lines in the preview area.
        QTest::newRow("missing, a long name") << u"a holiday picture from a long summer "_s.repeated(5) + u".png"_s
                                              << QByteArray() << u"cannot open '{file}': "_s + english_reason(ENOENT);
        QTest::newRow("text named .png") << u"notes.png"_s << QByteArray("just some notes\n") << unknown;
        // An empty byte array means "no file" in this table, so the file with nothing useful in it
        // holds a single zero byte.
        QTest::newRow("empty .jpg") << u"empty.jpg"_s << QByteArray("\0", 1) << unknown;
        // Qt's MNG plug-in would hold the read for over a minute.
        QTest::newRow("looping MNG") << u"loop.mng"_s << looping_mng() << unknown;
        // A header that names a size, then nothing: the reduced copy fails and
        // so does the full input.
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(TILE_COLOR);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        QTest::newRow("truncated PNG") << u"cut.png"_s << png.left(png.size() / 2) << truncated;
        // Qt's reader would draw the missing part grey.
        QImage photo(800, 600, QImage::Format_RGB32);
        // A busy pattern compresses badly, so most of the file is picture data and a cut at three
        // quarters falls within it, behind a complete header.
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        for (const bool progressive : {false, true}) {
            QByteArray jpeg;
            QBuffer out(&jpeg);
            out.open(QIODevice::WriteOnly);
            QImageWriter writer(&out, "JPEG");
            writer.setProgressiveScanWrite(progressive);
            writer.write(photo);
            QTest::newRow(progressive ? "truncated progressive JPEG" : "truncated JPEG")
                << (progressive ? u"cut_p.jpg"_s : u"cut.jpg"_s) << jpeg.left(jpeg.size() * 3 / 4)
                << u"'{file}' is truncated or damaged: Premature end of JPEG file"_s;
        }
    }

    void no_image_shows_failure_text()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        // A good preview first: the failure must replace it.
        load_and_render(write_picture(u"good.png"_s, {40, 30}, "PNG"));

        const QString file = _dir->filePath(name);
        // Rows without content leave the path without a file, which is the failure they are about.
        if (!content.isEmpty()) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        load_and_render(file);

        auto* label = w<QLabel>("_lbl_preview");
        // The fixed words, and under them why, as the save says it: seen
        // without a hover.
        reason.replace(u"{file}"_s, file);
        // The first comparison fixes the English words and the second ties them to the message
        // table, so a change to either one alone is noticed.
        QCOMPARE(label->text(), u"Could not generate preview.\n"_s + reason);
        QCOMPARE(label->text(), tk_msg(u"preview_err"_s) + u'\n' + reason);
        QVERIFY(label->pixmap().isNull());
        QVERIFY(!probe().preview().preview_pixmap().has_value());
        QVERIFY(w<QLabel>("_lbl_status")->text().isEmpty());
        QCOMPARE(label->toolTip(), reason);
        QCOMPARE(label->accessibleDescription(), reason);
        // However long the reason, it is read whole in the area, wrapped to
        // its width, and the window keeps its size.
        QVERIFY(label->wordWrap());
        // The height that the wrapped text needs at the label's width must fit into the label, or
        // its last lines would be cut off.
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                 qPrintable(QString::number(label->heightForWidth(label->width()))));
        // A long reason must not push the window beyond its starting size through the label's size
        // hint.
        QCOMPARE(_app->size(), QSize(520, 460));

        // The next change tries again, and fails again.
        w<QSpinBox>("_spin_rows")->setValue(3);
        // The third render: the good picture, the failing one, and this retry. The failure is not
        // remembered as final, so a change of the grid tries the input again.
        QTRY_COMPARE(_renders->count(), 3);
        QCOMPARE(label->text(), tk_msg(u"preview_err"_s) + u'\n' + reason);
        QCOMPARE(label->toolTip(), reason);

        // A picture that can be shown takes the reason away.
        load_and_render(write_picture(u"good_again.png"_s, {40, 30}, "PNG"));
        // The picture is back and the tooltip is empty, so no trace of the failure stays on the
        // label.
        QVERIFY(!label->pixmap().isNull());
        QVERIFY(label->toolTip().isEmpty());
    }

    void preview_has_the_saved_grid_proportions_data()
    {
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("gap");
        // The input is 400 x 300, reduced to 200 x 150.
        QTest::newRow("3x2 gap 5") << 3 << 2 << 5;
        QTest::newRow("3x2 no gap") << 3 << 2 << 0;
        QTest::newRow("20x20 gap 10") << 20 << 20 << 10;
        // The frame is three times as wide as the tile and takes up most of a grid of 2800 x 2700.
        QTest::newRow("1x1 wide frame") << 1 << 1 << 1200;
        QTest::newRow("50x3 gap 40") << 50 << 3 << 40;
        // The saved grid would be 300 * 400 + 301 * 3 = 120903 pixels wide, so in the preview its
        // separator falls far below one pixel.
        QTest::newRow("300x2 gap 3") << 300 << 2 << 3;
    }

    void preview_has_the_saved_grid_proportions()
    {
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, gap);
        w<QSpinBox>("_spin_cols")->setValue(cols);
        w<QSpinBox>("_spin_rows")->setValue(rows);
        w<QSpinBox>("_spin_gap")->setValue(gap);
        load_and_render(write_picture(u"photo.png"_s, {400, 300}, "PNG"));

        const QImage grid = preview_file();
        QVERIFY(grid.width() <= PREVIEW_FIT && grid.height() <= PREVIEW_FIT);
        // Worked out from the full 400 x 300 input and not from its reduced copy, because the
        // saved grid is the measure: 3 x 2 with a separator of 5 gives 1220 x 615.
        const double full_w = grid_side(400, cols, gap);
        const double full_h = grid_side(300, rows, gap);
        // Preview pixels per pixel of the saved grid, taken separately for each direction. Equal
        // factors mean that the shape was kept.
        const double kx = grid.width() / full_w;
        const double ky = grid.height() / full_h;
        // A separator far under a pixel is still drawn one pixel wide, which
        // widens the grid; otherwise only rounding to whole pixels may.
        const bool widened = gap > 0 && gap * qMin(kx, ky) < 0.5;
        if (!widened)
            QVERIFY2(qAbs(kx / ky - 1.0) < 0.1, qPrintable(u"%1 vs %2"_s.arg(kx).arg(ky)));

        // Every tile is there, in the first row and in the first column.
        const int row_y = qMin(grid.height() - 1, qRound((gap + 150) * ky));
        // The middle of the first tile lies one band and half a tile in, 200 of its 400 pixels.
        // The minimum keeps the rounded position inside a very small preview.
        const int col_x = qMin(grid.width() - 1, qRound((gap + 200) * kx));
        // Without a separator the tiles touch and are seen as one run, so they can be counted only
        // when there is a band between them.
        QCOMPARE(opaque_runs(grid, true, row_y), gap > 0 ? cols : 1);
        QCOMPARE(opaque_runs(grid, false, col_x), gap > 0 ? rows : 1);

        // The first band and tile where the saved grid has them, to a pixel.
        const auto [x0, tile_w] = first_run(grid, true, row_y);
        if (widened) {
            QCOMPARE(x0, 1);
        } else {
            QVERIFY2(qAbs(x0 - gap * kx) <= 1.0,
                     qPrintable(u"band %1, expected %2"_s.arg(x0).arg(gap * kx)));
        }
        // With no separator the first run covers the whole row and says nothing about the width of
        // one tile.
        if (gap > 0)
            QVERIFY2(qAbs(tile_w - 400 * kx) <= 1.0,
                     qPrintable(u"tile %1, expected %2"_s.arg(tile_w).arg(400 * kx)));
    }

    void any_grid_renders_bounded_data()
    {
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("gap");
        QTest::newRow("9999x9999 gap 5") << 9999 << 9999 << 5;
        // The extreme case: 9999 * 2560 + 10000 * 9999 is a saved grid more than 125 million
        // pixels wide, which must still preview within the same bound.
        QTest::newRow("9999x9999 gap 9999") << 9999 << 9999 << 9999;
        QTest::newRow("9999x1 no gap") << 9999 << 1 << 0;
        QTest::newRow("1x9999 gap 9999") << 1 << 9999 << 9999;
        QTest::newRow("1x1 gap 9999") << 1 << 1 << 9999;
        QTest::newRow("1000x560 gap 1") << 1000 << 560 << 1;
    }

    void any_grid_renders_bounded()
    {
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, gap);
        w<QSpinBox>("_spin_cols")->setValue(cols);
        w<QSpinBox>("_spin_rows")->setValue(rows);
        w<QSpinBox>("_spin_gap")->setValue(gap);
        load_and_render(write_picture(u"photo.jpg"_s, {2560, 1440}, "JPEG"));

        QVERIFY(probe().preview().preview_pixmap().has_value());
        // The bound holds for each side by itself, whatever the grid's shape.
        const QSize size = probe().preview().preview_pixmap()->size();
        QVERIFY2(size.width() <= PREVIEW_FIT && size.height() <= PREVIEW_FIT,
                 qPrintable(u"%1 x %2"_s.arg(size.width()).arg(size.height())));
        // The longer side uses the room it has.
        QVERIFY(qMax(size.width(), size.height()) > PREVIEW_FIT / 2);
        QVERIFY(!w<QLabel>("_lbl_preview")->pixmap().isNull());

        // Same shape as the saved grid, where both sides are long enough to tell.
        const double full_w = grid_side(2560, cols, gap);
        const double full_h = grid_side(1440, rows, gap);
        // On a side shorter than 50 pixels, rounding to whole pixels, or a band kept at one pixel,
        // shifts the ratio too far to compare. For 9999 x 1 the saved shape is over 17000 to 1, so
        // there only the longer side is checked.
        if (qMin(size.width(), size.height()) >= 50) {
            const double ratio = (double(size.width()) / size.height()) / (full_w / full_h);
            QVERIFY2(qAbs(ratio - 1.0) < 0.2, qPrintable(QString::number(ratio)));
        } else {
            QCOMPARE(size.width() >= size.height(), full_w >= full_h);
        }
    }

    void dense_grid_has_the_saved_grid_mean_colour_data()
    {
        QTest::addColumn<QSize>("input");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("gap");
        QTest::addColumn<QString>("bg");  // empty: none
        // 600 one-pixel tiles and 601 bands make a side of 1201. The tiles cover 360000 of 1442401
        // pixels, about a quarter, so the mean alpha is near 64.
        QTest::newRow("1x1 no colour") << QSize(1, 1) << 600 << 1 << QString();
        QTest::newRow("2x1 half transparent") << QSize(2, 1) << 600 << 1 << QString();
        QTest::newRow("2x1 on red") << QSize(2, 1) << 600 << 1 << u"#ff0000"_s;
        QTest::newRow("1x1 wide bands on green") << QSize(1, 1) << 600 << 2 << u"#00ff00"_s;
    }

    void dense_grid_has_the_saved_grid_mean_colour()
    {
        QFETCH(QSize, input);
        QFETCH(int, count);
        QFETCH(int, gap);
        QFETCH(QString, bg);

        // Left pixel opaque, the second one (if any) fully transparent.
        QImage tile(input, QImage::Format_ARGB32);
        // Filled as fully transparent first, so the second pixel of a 2 x 1 input adds neither
        // colour nor alpha.
        tile.fill(QColor(0, 0, 0, 0));
        tile.setPixelColor(0, 0, TILE_COLOR);
        const QString file = _dir->filePath(u"dot.png"_s);
        QVERIFY(tile.save(file, "PNG"));

        // The saved grid, made by the composer through the same window.
        if (!bg.isEmpty()) {
            // These scripted answers serve only the colour button. They are replaced further down
            // by a set that answers the save dialog, after the colour has been taken over.
            auto dialogs = std::make_unique<ScriptedDialogs>();
            dialogs->color_answer = QColor(bg);
            _app->set_dialogs(std::move(dialogs));
            QTest::mouseClick(w<QPushButton>("_btn_bg"), Qt::LeftButton);
        }
        w<QSpinBox>("_spin_cols")->setValue(count);
        w<QSpinBox>("_spin_rows")->setValue(count);
        w<QSpinBox>("_spin_gap")->setValue(gap);
        auto dialogs = std::make_unique<ScriptedDialogs>();
        const QString saved_path = _dir->filePath(u"saved.png"_s);
        dialogs->save_answer = saved_path;
        _app->set_dialogs(std::move(dialogs));
        load_and_render(file);
        // Saving uses the same settings that the preview has just been drawn from. The file is
        // read only after the job has ended.
        QTest::mouseClick(w<QPushButton>("_btn_gen"), Qt::LeftButton);
        QVERIFY(AppProbe(*_app).job_ends());

        QImage saved(saved_path);
        QVERIFY(!saved.isNull());
        // With premultiplied colours a transparent pixel counts as zero in every channel, so a
        // plain mean is the colour that the area really has. Averaging the unmultiplied values
        // would let invisible colours weigh in.
        saved = saved.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        double mean[4] = {};
        for (int y = 0; y < saved.height(); ++y) {
            // The format converted to above has 32 bits per pixel, so a line can be read as an
            // array of QRgb.
            const auto* line = reinterpret_cast<const QRgb*>(saved.constScanLine(y));
            for (int x = 0; x < saved.width(); ++x) {
                mean[0] += qRed(line[x]);
                mean[1] += qGreen(line[x]);
                mean[2] += qBlue(line[x]);
                mean[3] += qAlpha(line[x]);
            }
        }
        for (double& m : mean)
            m /= double(saved.width()) * saved.height();

        const QImage preview =
            preview_file().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(preview.width() <= PREVIEW_FIT && preview.height() <= PREVIEW_FIT);
        // Tiles far under a pixel: one even colour, as the saved grid seen from afar.
        const QRgb p = preview.pixel(preview.width() / 2, preview.height() / 2);
        // Two opposite corners equal to the centre show that neither tiles nor an outer margin
        // stand out from the even colour.
        QCOMPARE(preview.pixel(0, 0), p);
        QCOMPARE(preview.pixel(preview.width() - 1, preview.height() - 1), p);
        const double got[4] = {double(qRed(p)), double(qGreen(p)), double(qBlue(p)),
                               double(qAlpha(p))};
        // Two levels per channel allow for the rounding of premultiplied values on both sides of
        // the comparison.
        for (int i = 0; i < 4; ++i)
            QVERIFY2(qAbs(got[i] - mean[i]) <= 2.0,
                     qPrintable(u"channel %1: preview %2, saved grid %3"_s.arg(i).arg(got[i]).arg(mean[i])));
    }

    // The render is read back at once, so it is deflated at zlib's fastest
    // level, as its zlib header says (FLEVEL 0); a saved grid keeps the
    // default (FLEVEL 2).
    void render_is_deflated_fast_and_save_is_not()
    {
        // The compression level class in the zlib header of a PNG's first IDAT.
        const auto flevel = [](const QString& file) -> int {
            // Gives -1 when the file cannot be opened or holds no IDAT chunk, which matches
            // neither of the levels expected below.
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                return -1;
            const QByteArray png = f.readAll();
            // The chunks start behind the eight-byte PNG signature. Asking for ten bytes from `at`
            // keeps the read at offset 9 inside the data, even in a file cut short.
            for (qsizetype at = 8; at + 10 <= png.size();) {
                const auto length = qFromBigEndian<quint32>(png.constData() + at);
                // Length and type take eight bytes, so the zlib header begins at offset 8. Its
                // second byte, at offset 9, carries the level in its top two bits.
                if (png.mid(at + 4, 4) == "IDAT")
                    return (quint8(png[at + 9]) >> 6) & 3;
                // Length, type and checksum add 12 bytes to the data. The IHDR chunk at 8 holds 13
                // bytes, so the next chunk starts at 8 + 12 + 13 = 33.
                at += 12 + qsizetype(length);
            }
            return -1;
        };
        auto dialogs = std::make_unique<ScriptedDialogs>();
        const QString saved = _dir->filePath(u"saved.png"_s);
        dialogs->save_answer = saved;
        _app->set_dialogs(std::move(dialogs));
        load_and_render(write_picture(u"tile.png"_s, {300, 200}, "PNG"));
        QCOMPARE(flevel(probe().preview().preview_path()), 0);

        QTest::mouseClick(w<QPushButton>("_btn_gen"), Qt::LeftButton);
        QVERIFY(AppProbe(*_app).job_ends());
        // Makes sure that the saved file is a whole, readable picture before its header is judged.
        QVERIFY(!QImage(saved).isNull());
        QCOMPARE(flevel(saved), 2);
    }
};

// Supplies main() and runs the private slots in the order they are declared, with init() and
// cleanup() around each data row. The .moc file must be included below because the class with
// Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestPreview)
#include "test_preview.moc"
