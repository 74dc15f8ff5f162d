// The picture placed by hand in the sheet dialog, in the real window on Qt's
// offscreen platform: dragged in a copy of the preview, zoomed by the wheel
// over it and by the slider, turned a quarter either way and reset. The
// sheet's crop is what the tile's size, the picture's and the preview's
// geometry make of each gesture; the preview draws it in every copy, and
// the printed page and the saved PDF, read back by poppler, show it.
#include "app.h"
#include "app_probe.h"
#include "dialogs.h"
#include "preview_controller.h"
#include "sheet/sheet_dialog.h"
#include "sheet/sheet_view.h"
#include "tessio.h"
#include "test_support.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

namespace {

constexpr double kPointsPerMm = 72 / 25.4;

// The tile every row uses, the dialog's 35 × 45 mm preset.
constexpr double kTileWidthMm = 35;
constexpr double kTileHeightMm = 45;
constexpr double kTileAspect = kTileWidthMm / kTileHeightMm;

// A picture whose every part differs from its neighbours': red across,
// green down, and blue in a checkerboard of 25-pixel squares.
QImage patterned(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgb(255 * x / size.width(), 255 * y / size.height(), (x / 25 + y / 25) % 2 ? 230 : 20));
    return image;
}

// The largest crop of the tile's shape inside a picture of `size` (turned
// as it is placed).
QSizeF whole_crop(QSizeF size)
{
    return size.width() / size.height() > kTileAspect ? QSizeF(size.height() * kTileAspect, size.height())
                                                       : QSizeF(size.width(), size.width() / kTileAspect);
}

QString rect_text(const std::optional<tesslib::PixelRect>& r)
{
    if (!r)
        return u"none"_s;
    return u"%1,%2 %3x%4"_s.arg(r->x).arg(r->y).arg(r->width).arg(r->height);
}

// Within a pixel of `want` (the dialog rounds the crop to whole pixels).
bool near(const std::optional<tesslib::PixelRect>& got, const QRectF& want)
{
    return got && std::abs(got->x - want.x()) <= 1 && std::abs(got->y - want.y()) <= 1
           && std::abs(got->width - want.width()) <= 1 && std::abs(got->height - want.height()) <= 1;
}

QString want_text(const QRectF& r)
{
    return u" want %1,%2 %3x%4"_s.arg(r.x(), 0, 'f', 1).arg(r.y(), 0, 'f', 1).arg(r.width(), 0, 'f', 1).arg(
        r.height(), 0, 'f', 1);
}

bool run_tool(const QString& program, const QStringList& args, QString* output)
{
    QProcess process;
    process.start(program, args);
    const bool ok =
        process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return ok;
}

// The mean difference of two pictures of one size, a sample at a time, over
// all but `inset` pixels at each edge (where resampling differs most).
double mean_difference(const QImage& a, const QImage& b, int inset)
{
    double sum = 0;
    qint64 count = 0;
    for (int y = inset; y < a.height() - inset; ++y)
        for (int x = inset; x < a.width() - inset; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            count += 3;
        }
    return count ? sum / double(count) : 1e9;
}

// What a copy shows of `picture` for a crop and a turn, made the plain way:
// cut, turned by Qt, scaled to `size`.
QImage naive_copy(const QImage& picture, const QRect& crop, int turn, QSize size)
{
    QImage part = picture.copy(crop);
    if (turn)
        part = part.transformed(QTransform().rotate(turn));
    return part.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

// What a copy shows of a landscape `picture` filled, not moved: its middle
// of the tile's shape, the plain way.
QImage whole_filled(const QImage& picture, QSize size)
{
    const int width = int(picture.height() * kTileAspect);
    return naive_copy(picture, QRect((picture.width() - width) / 2, 0, width, picture.height()), 0, size);
}

}  // namespace

class TestSheetPlacing : public QObject, public WindowFixture {
    Q_OBJECT

private:
    QTemporaryDir _settings_dir;
    QImage _picture;

    // Loads the patterned picture and opens the dialog on the 35 × 45 mm
    // tile, the picture fitted (as a first run has it), the preview large.
    SheetDialog* open_dialog(QSize size, const QColor& plain = QColor())
    {
        _picture = plain.isValid() ? filled_picture(size, plain) : patterned(size);
        const QString file = path(u"picture.png"_s);
        if (!_picture.save(file, "PNG"))
            qFatal("cannot write the picture");
        return open_dialog_on(file);
    }

    SheetDialog* open_dialog_on(const QString& file)
    {
        _app->_load_image(file);
        if (!QTest::qWaitFor([this] { return w<QPushButton>("_btn_print_sheet")->isEnabled(); })
            || !QTest::qWaitFor([this] { return probe().preview().preview_src_ready(); }))
            return nullptr;
        QTest::mouseClick(w<QPushButton>("_btn_print_sheet"), Qt::LeftButton);
        auto* dialog = _app->findChild<SheetDialog*>(u"_sheet_dialog"_s);
        if (!dialog || !QTest::qWaitFor([dialog] { return !dialog->reading(); }))
            return nullptr;
        auto* tile = field<QComboBox>(dialog, "_combo_tile");
        tile->setCurrentIndex(tile->findData(u"35x45mm"_s));
        field<QComboBox>(dialog, "_combo_placement")->setCurrentIndex(0);
        dialog->resize(1000, 800);
        auto* view = field<SheetView>(dialog, "_view");
        if (!QTest::qWaitFor([view] { return view->height() > 400; }))
            return nullptr;
        return dialog;
    }

    template <typename T>
    static T* field(QWidget* dialog, const char* name)
    {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no field named %s", name);
        return found;
    }

    // Where the first copy of the first page is drawn in the preview.
    static QRectF first_copy(SheetDialog* dialog)
    {
        const auto& plan = dialog->plan();
        if (!plan || plan->page_cells.empty() || plan->page_cells[0].empty())
            return {};
        return field<SheetView>(dialog, "_view")->cell_rect(plan->page_cells[0][0]);
    }

    // Drags by `by` pixels from `from` in copy `cell`, in steps as a hand
    // moves; returns how far that went as fractions of the copy, each step
    // against the copy as drawn then (the preview may be given less room as
    // the plan's words under it change).
    static QPointF drag(SheetView* view, int cell, QPointF from, QPointF by)
    {
        const QPoint start = from.toPoint();
        QTest::mousePress(view, Qt::LeftButton, {}, start);
        QPoint at = start;
        QPointF went;
        for (int step = 1; step <= 4; ++step) {
            const QPoint next = start + (by * step / 4).toPoint();
            const QRectF copy = view->cell_rect(cell);
            went += QPointF((next - at).x() / copy.width(), (next - at).y() / copy.height());
            QTest::mouseMove(view, next);
            at = next;
        }
        QTest::mouseRelease(view, Qt::LeftButton, {}, at);
        return went;
    }

    static QPointF drag_first(SheetDialog* dialog, QPointF by)
    {
        auto* view = field<SheetView>(dialog, "_view");
        const int cell = dialog->plan()->page_cells[0][0];
        return drag(view, cell, view->cell_rect(cell).center(), by);
    }

    static void wheel(QWidget* view, QPointF at, int notches)
    {
        const QPointF global = view->mapToGlobal(at);
        QWheelEvent event(at, global, QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }

private slots:
    void initTestCase()
    {
        set_lang(u"en"_s);
        // No printer of this machine's is part of these tests.
        qputenv("CUPS_SERVER", QFile::encodeName(QDir::temp().filePath(u"tessio-test-no-cups"_s)));
        QVERIFY(_settings_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _settings_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _settings_dir.path());
    }

    void init()
    {
        QSettings(u"tessio"_s, u"tessio"_s).clear();
        open_window();
    }

    void cleanup()
    {
        close_window();
        _dir.reset();
    }

    // A drag moves the picture with the hand: the crop goes the other way
    // by as much of itself as the mouse went of the copy drawn, and no
    // further than the picture's edge. A fitted picture is then filled.
    void drag_moves_the_picture_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("slider");  // the zoom in hundredths, first
        QTest::addColumn<QPointF>("by");  // the drag, as fractions of the copy drawn
        QTest::newRow("wide picture, right") << QSize(400, 300) << 100 << QPointF(0.3, 0);
        QTest::newRow("wide picture, left past the edge") << QSize(400, 300) << 100 << QPointF(-3, 0);
        QTest::newRow("tall picture, up") << QSize(300, 600) << 100 << QPointF(0, -0.25);
        QTest::newRow("zoomed twice, down and right") << QSize(400, 300) << 200 << QPointF(0.2, 0.3);
        QTest::newRow("zoomed 5 times, up and left") << QSize(400, 300) << 500 << QPointF(-0.4, -0.5);
    }

    void drag_moves_the_picture()
    {
        QFETCH(QSize, picture);
        QFETCH(int, slider);
        QFETCH(QPointF, by);
        SheetDialog* dialog = open_dialog(picture);
        QVERIFY(dialog);
        QVERIFY(!dialog->sheet().crop);
        field<QSlider>(dialog, "_slider_zoom")->setValue(slider);
        const double zoom = slider / 100.0;
        const QRectF copy = first_copy(dialog);
        QVERIFY(copy.width() > 40);
        const QPointF went = drag_first(dialog, QPointF(by.x() * copy.width(), by.y() * copy.height()));

        const QSizeF size = whole_crop(QSizeF(picture)) / zoom;
        const QPointF centre = QPointF(picture.width() / 2.0, picture.height() / 2.0)
                               - QPointF(went.x() * size.width(), went.y() * size.height());
        const QPointF top_left(std::clamp(centre.x() - size.width() / 2, 0.0, picture.width() - size.width()),
                               std::clamp(centre.y() - size.height() / 2, 0.0, picture.height() - size.height()));
        const QRectF want(top_left, size);
        const tesslib::Sheet sheet = dialog->sheet();
        QVERIFY2(near(sheet.crop, want), qPrintable(rect_text(sheet.crop) + want_text(want)));
        QCOMPARE(sheet.turn, 0);
        QCOMPARE(sheet.placement, tesslib::Placement::Fill);
        QCOMPARE(field<QComboBox>(dialog, "_combo_placement")->currentIndex(), 1);
        // The plan is of that sheet, and the tile's size has not changed.
        QVERIFY(dialog->plan());
        QCOMPARE(dialog->plan()->tile_width_pt, kTileWidthMm * kPointsPerMm);
        QCOMPARE(dialog->plan()->tile_height_pt, kTileHeightMm * kPointsPerMm);
    }

    // A copy turned to fill the strip the grid leaves holds the tile turned
    // a quarter clockwise: a drag across the page there is a drag down its
    // tile, and it shows the same crop, turned with it.
    void drag_in_a_turned_copy()
    {
        const QSize picture(400, 300);
        SheetDialog* dialog = open_dialog(picture);
        QVERIFY(dialog);
        // 10 × 15 cm with 10 mm margins and no gap: 2 × 2 tiles of 35 × 45
        // mm and one turned below them.
        auto* paper = field<QComboBox>(dialog, "_combo_paper");
        paper->setCurrentIndex(paper->findData(u"10 × 15 cm"_s));
        field<QDoubleSpinBox>(dialog, "_spin_margin")->setValue(10);
        field<QDoubleSpinBox>(dialog, "_spin_gap")->setValue(0);
        field<QDoubleSpinBox>(dialog, "_spin_bleed")->setValue(0);
        QVERIFY(dialog->sheet().turn_to_fill);
        QVERIFY(dialog->plan());
        QCOMPARE(dialog->plan()->turned, 1);
        field<QSlider>(dialog, "_slider_zoom")->setValue(200);
        auto* view = field<SheetView>(dialog, "_view");
        const int turned = int(dialog->plan()->cells.size()) - 1;
        QCOMPARE(dialog->plan()->page_cells[0].back(), turned);
        const QRectF cell = view->cell_rect(turned);
        // The turned position is the tile's height wide.
        QVERIFY(cell.width() > cell.height());
        const QPointF went = drag(view, turned, cell.center(), QPointF(0.2 * cell.width(), 0));
        // Right across the page is up the turned tile.
        QCOMPARE(went.y(), 0.0);
        const QSizeF size = whole_crop(QSizeF(picture)) / 2;
        QRectF want(QPointF(), size);
        want.moveCenter(QPointF(picture.width() / 2.0, picture.height() / 2.0 + went.x() * size.height()));
        const tesslib::Sheet sheet = dialog->sheet();
        QVERIFY2(near(sheet.crop, want), qPrintable(rect_text(sheet.crop) + want_text(want)));

        // Drawn there turned a quarter clockwise, as in the upright copies
        // unturned.
        const QRect crop(sheet.crop->x, sheet.crop->y, sheet.crop->width, sheet.crop->height);
        const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto inside = [](const QRectF& r) {
            return QRect(int(std::ceil(r.left())), int(std::ceil(r.top())), int(std::floor(r.width())) - 1,
                         int(std::floor(r.height())) - 1);
        };
        const QRect in_turned = inside(cell);
        const QRect in_upright = inside(view->cell_rect(dialog->plan()->page_cells[0].front()));
        const double upright = mean_difference(shot.copy(in_upright), naive_copy(_picture, crop, 0, in_upright.size()), 2);
        const double turned_right = mean_difference(shot.copy(in_turned), naive_copy(_picture, crop, 90, in_turned.size()), 2);
        const double turned_wrong = mean_difference(shot.copy(in_turned), naive_copy(_picture, crop, 270, in_turned.size()), 2);
        QVERIFY2(upright < 12 && turned_right < 12 && turned_wrong > 3 * turned_right,
                 qPrintable(u"upright %1, turned %2, turned the other way %3"_s.arg(upright).arg(turned_right).arg(
                     turned_wrong)));
    }

    // The wheel over a copy zooms by a fourth of a doubling a notch,
    // keeping the point under the mouse where it is, from the whole crop to
    // eight times closer; over no copy, about the tile's centre.
    void wheel_zooms_about_the_pointer_data()
    {
        QTest::addColumn<QPointF>("at");   // in the copy, as fractions of it; none: the paper's corner
        QTest::addColumn<QList<int>>("notches");
        QTest::newRow("one notch at the centre") << QPointF(0.5, 0.5) << QList<int>{1};
        QTest::newRow("three at the top left") << QPointF(0.2, 0.15) << QList<int>{3};
        QTest::newRow("four in, one out, at the bottom right") << QPointF(0.8, 0.9) << QList<int>{4, -1};
        QTest::newRow("past eight times") << QPointF(0.7, 0.3) << QList<int>{20};
        QTest::newRow("out past the whole") << QPointF(0.3, 0.6) << QList<int>{2, -5};
        QTest::newRow("over the margin") << QPointF(-1, -1) << QList<int>{4};
    }

    void wheel_zooms_about_the_pointer()
    {
        QFETCH(QPointF, at);
        QFETCH(QList<int>, notches);
        const QSize picture(400, 300);
        SheetDialog* dialog = open_dialog(picture);
        QVERIFY(dialog);
        auto* view = field<SheetView>(dialog, "_view");
        const bool over_copy = at.x() >= 0;
        // Followed a notch at a time, as the hand turns it.
        double zoom = 1;
        QRectF crop(QPointF(), whole_crop(QSizeF(picture)));
        crop.moveCenter(QPointF(picture.width() / 2.0, picture.height() / 2.0));
        for (const int n : notches) {
            // Where the copy is drawn now: the plan's words under the
            // preview may take another line, and the preview less room.
            const QRectF copy = first_copy(dialog);
            QVERIFY(copy.width() > 40);
            // Over no copy: the paper's corner, inside its margin.
            const QPointF mouse = over_copy ? copy.topLeft() + QPointF(at.x() * copy.width(), at.y() * copy.height())
                                            : view->paper_rect().topLeft() + QPointF(2, 2);
            const QPointF in_copy = over_copy ? QPointF((mouse.x() - copy.left()) / copy.width(),
                                                        (mouse.y() - copy.top()) / copy.height())
                                              : QPointF(0.5, 0.5);
            wheel(view, mouse, n);
            const double next = std::clamp(zoom * std::pow(2.0, n / 4.0), 1.0, 8.0);
            const QPointF fixed = crop.topLeft() + QPointF(in_copy.x() * crop.width(), in_copy.y() * crop.height());
            const QSizeF size = whole_crop(QSizeF(picture)) / next;
            const QPointF top_left = fixed - QPointF(in_copy.x() * size.width(), in_copy.y() * size.height());
            crop = QRectF(QPointF(std::clamp(top_left.x(), 0.0, picture.width() - size.width()),
                                  std::clamp(top_left.y(), 0.0, picture.height() - size.height())),
                          size);
            zoom = next;
        }
        const tesslib::Sheet sheet = dialog->sheet();
        if (zoom == 1 && crop.center() == QPointF(picture.width() / 2.0, picture.height() / 2.0)) {
            // Back to the whole crop, centred: Fill's own.
            QVERIFY2(!sheet.crop, qPrintable(rect_text(sheet.crop)));
        } else {
            QVERIFY2(near(sheet.crop, crop), qPrintable(rect_text(sheet.crop) + want_text(crop)));
        }
        QCOMPARE(field<QSlider>(dialog, "_slider_zoom")->value(), int(std::lround(zoom * 100)));
        QCOMPARE(field<QLabel>(dialog, "_lbl_zoom")->text(), QString::number(std::round(zoom * 100) / 100) + u"×"_s);
        QCOMPARE(sheet.placement, tesslib::Placement::Fill);
    }

    // The slider zooms about the crop's centre; Reset gives the picture
    // back whole, centred and upright, and is off until there is something
    // to reset.
    void slider_zooms_and_reset_undoes()
    {
        const QSize picture(300, 600);
        SheetDialog* dialog = open_dialog(picture);
        QVERIFY(dialog);
        auto* reset = field<QPushButton>(dialog, "_btn_crop_reset");
        QVERIFY(!reset->isEnabled());
        auto* slider = field<QSlider>(dialog, "_slider_zoom");
        QCOMPARE(slider->minimum(), 100);
        QCOMPARE(slider->maximum(), 800);
        slider->setValue(300);
        QRectF want(QPointF(), whole_crop(QSizeF(picture)) / 3);
        want.moveCenter(QPointF(picture.width() / 2.0, picture.height() / 2.0));
        QVERIFY2(near(dialog->sheet().crop, want), qPrintable(rect_text(dialog->sheet().crop) + want_text(want)));
        QVERIFY(reset->isEnabled());

        // Turned, and moved, then all of it undone.
        QTest::mouseClick(field<QToolButton>(dialog, "_btn_turn_left"), Qt::LeftButton);
        QCOMPARE(dialog->sheet().turn, 270);
        drag_first(dialog, QPointF(15, 10));
        QTest::mouseClick(reset, Qt::LeftButton);
        const tesslib::Sheet sheet = dialog->sheet();
        QVERIFY2(!sheet.crop, qPrintable(rect_text(sheet.crop)));
        QCOMPARE(sheet.turn, 0);
        QCOMPARE(slider->value(), 100);
        QVERIFY(!reset->isEnabled());
        // Still filled: Reset places the picture, it does not choose Fit.
        QCOMPARE(sheet.placement, tesslib::Placement::Fill);
    }

    // A quarter turn either way, no further: the turned picture's crop is
    // of the tile's shape once turned, so its upright width and height are
    // the tile's height and width in proportion.
    void turns_a_quarter_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<int>("turn");
        QTest::newRow("right") << QStringList{u"right"_s} << 90;
        QTest::newRow("left") << QStringList{u"left"_s} << 270;
        QTest::newRow("right twice") << QStringList{u"right"_s, u"right"_s} << 90;
        QTest::newRow("left twice") << QStringList{u"left"_s, u"left"_s} << 270;
        QTest::newRow("right then left") << QStringList{u"right"_s, u"left"_s} << 0;
        QTest::newRow("left then right twice") << QStringList{u"left"_s, u"right"_s, u"right"_s} << 90;
    }

    void turns_a_quarter()
    {
        QFETCH(QStringList, clicks);
        QFETCH(int, turn);
        const QSize picture(400, 300);
        SheetDialog* dialog = open_dialog(picture);
        QVERIFY(dialog);
        // Zoomed, so that the crop is the dialog's and not Fill's own.
        field<QComboBox>(dialog, "_combo_placement")->setCurrentIndex(1);
        field<QSlider>(dialog, "_slider_zoom")->setValue(200);
        auto* left = field<QToolButton>(dialog, "_btn_turn_left");
        auto* right = field<QToolButton>(dialog, "_btn_turn_right");
        for (const QString& click : clicks)
            QTest::mouseClick(click == u"left" ? left : right, Qt::LeftButton);
        const tesslib::Sheet sheet = dialog->sheet();
        QCOMPARE(sheet.turn, turn);
        QCOMPARE(right->isEnabled(), turn != 90);
        QCOMPARE(left->isEnabled(), turn != 270);
        const QSizeF turned = turn ? QSizeF(picture).transposed() : QSizeF(picture);
        const QSizeF size = whole_crop(turned) / 2;
        QRectF want(QPointF(), turn ? size.transposed() : size);
        want.moveCenter(QPointF(picture.width() / 2.0, picture.height() / 2.0));
        QVERIFY2(near(sheet.crop, want), qPrintable(rect_text(sheet.crop) + want_text(want)));
        QVERIFY(dialog->plan());
        QCOMPARE(dialog->plan()->turn, turn);
    }

    // The preview draws the crop, turned, in every copy of its page, where
    // a drag in any of them moved it.
    void preview_draws_the_crop_in_every_copy_data()
    {
        QTest::addColumn<QString>("turn");
        QTest::newRow("upright") << QString();
        QTest::newRow("turned right") << u"right"_s;
        QTest::newRow("turned left") << u"left"_s;
    }

    void preview_draws_the_crop_in_every_copy()
    {
        QFETCH(QString, turn);
        const QSize picture(400, 300);
        SheetDialog* dialog = open_dialog(picture);
        QVERIFY(dialog);
        field<QDoubleSpinBox>(dialog, "_spin_bleed")->setValue(0);
        if (!turn.isEmpty())
            QTest::mouseClick(field<QToolButton>(dialog, turn == u"left" ? "_btn_turn_left" : "_btn_turn_right"),
                              Qt::LeftButton);
        field<QSlider>(dialog, "_slider_zoom")->setValue(300);
        auto* view = field<SheetView>(dialog, "_view");
        const std::vector<int> copies = dialog->plan()->page_cells[0];
        // Dragged in the last copy.
        const QRectF last = view->cell_rect(copies.back());
        drag(view, copies.back(), last.center(), QPointF(0.3 * last.width(), 0.2 * last.height()));
        const tesslib::Sheet sheet = dialog->sheet();
        QVERIFY(sheet.crop);
        const QRect crop(sheet.crop->x, sheet.crop->y, sheet.crop->width, sheet.crop->height);
        const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.size(), view->size());
        for (const int index : copies) {
            const QRectF r = view->cell_rect(index);
            // Whole pixels inside the copy.
            const QRect inside(int(std::ceil(r.left())), int(std::ceil(r.top())), int(std::floor(r.width())) - 1,
                               int(std::floor(r.height())) - 1);
            const QImage shown = shot.copy(inside);
            const double right = mean_difference(shown, naive_copy(_picture, crop, sheet.turn, inside.size()), 2);
            const double unmoved = mean_difference(shown, whole_filled(_picture, inside.size()), 2);
            QVERIFY2(right < 12 && unmoved > 3 * right,
                     qPrintable(u"copy %1: %2 from its crop, %3 from the whole picture filled"_s.arg(index).arg(right).arg(
                         unmoved)));
        }
    }

    // What the dialog shows is what is written: the saved PDF and the
    // printed page, rendered by poppler, hold in their first and last
    // copies the sheet's crop turned as it says, against a plain cut of the
    // picture; the whole picture filled would not pass.
    void outputs_follow_the_crop_data()
    {
        QTest::addColumn<bool>("printed");  // else saved as PDF
        QTest::addColumn<int>("slider");
        QTest::addColumn<QString>("turn");  // "", "left" or "right"
        QTest::addColumn<QPointF>("by");    // a drag, as fractions of a copy
        for (const bool printed : {false, true}) {
            const char* how = printed ? "printed" : "saved";
            QTest::addRow("zoomed and moved, %s", how) << printed << 250 << QString() << QPointF(0.3, -0.2);
            QTest::addRow("turned right and zoomed, %s", how) << printed << 180 << u"right"_s << QPointF();
            QTest::addRow("turned left, zoomed and moved, %s", how)
                << printed << 300 << u"left"_s << QPointF(-0.25, 0.4);
        }
    }

    void outputs_follow_the_crop()
    {
        QFETCH(bool, printed);
        QFETCH(int, slider);
        QFETCH(QString, turn);
        QFETCH(QPointF, by);
        const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
        if (pdftoppm.isEmpty())
            QSKIP("poppler-utils (pdftoppm) is not installed");
        const QSize picture(400, 300);
        SheetDialog* dialog = open_dialog(picture);
        QVERIFY(dialog);
        field<QDoubleSpinBox>(dialog, "_spin_bleed")->setValue(0);
        if (!turn.isEmpty())
            QTest::mouseClick(field<QToolButton>(dialog, turn == u"left" ? "_btn_turn_left" : "_btn_turn_right"),
                              Qt::LeftButton);
        field<QSlider>(dialog, "_slider_zoom")->setValue(slider);
        if (!by.isNull()) {
            const QRectF copy = first_copy(dialog);
            drag_first(dialog, QPointF(by.x() * copy.width(), by.y() * copy.height()));
        }
        const tesslib::Sheet sheet = dialog->sheet();
        QVERIFY(sheet.crop);
        QVERIFY(dialog->plan());
        const tesslib::SheetPlan plan = *dialog->plan();
        QCOMPARE(plan.pages, 1);

        const QString pdf = path(printed ? u"printed.pdf"_s : u"saved.pdf"_s);
        if (printed) {
            _dialogs->print_answer = pdf;
            QTest::mouseClick(field<QPushButton>(dialog, "_btn_print"), Qt::LeftButton);
        } else {
            _dialogs->save_answer = pdf;
            QTest::mouseClick(field<QPushButton>(dialog, "_btn_save_pdf"), Qt::LeftButton);
        }
        QVERIFY(probe().job_ends());
        QVERIFY2(QFileInfo::exists(pdf), qPrintable(w<QLabel>("_lbl_status")->text()));

        constexpr int dpi = 150;
        QString out;
        const QString stem = path(u"render"_s);
        QVERIFY2(run_tool(pdftoppm, {u"-r"_s, QString::number(dpi), u"-png"_s, u"-singlefile"_s, pdf, stem}, &out),
                 qPrintable(out));
        const QImage page = QImage(stem + u".png"_s).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!page.isNull());
        const QRect crop(sheet.crop->x, sheet.crop->y, sheet.crop->width, sheet.crop->height);
        const std::vector<int>& copies = plan.page_cells[0];
        QVERIFY(copies.size() > 1);
        for (const int index : {copies.front(), copies.back()}) {
            const tesslib::RectPt& c = plan.cells[std::size_t(index)];
            const double px = dpi / 72.0;
            const QRect cell(int(std::ceil(c.x * px)), int(std::ceil(c.y * px)), int(std::floor(c.width * px)) - 1,
                             int(std::floor(c.height * px)) - 1);
            const QImage shown = page.copy(cell);
            const double right = mean_difference(shown, naive_copy(_picture, crop, sheet.turn, cell.size()), 4);
            const double filled = mean_difference(shown, whole_filled(_picture, cell.size()), 4);
            QVERIFY2(right < 8 && filled > 4 * right,
                     qPrintable(u"copy %1: %2 from its crop, %3 from the whole picture filled"_s.arg(index).arg(right).arg(
                         filled)));
        }
    }

    // A document chosen makes the tile its photo's size, filled, names it
    // in the plan's words, and draws its rule's bands over every copy: the
    // crown's and the chin's for the head's least to greatest height around
    // the eye band's middle (or the photo's, where the rule states no eye
    // line), and a line down the middle. The crop is then of its shape.
    void document_sets_the_tile_and_its_guides_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("item");     // as the list shows it
        QTest::addColumn<QString>("summary");  // in the plan's words
        QTest::addColumn<QSizeF>("size_pt");
        QTest::addColumn<double>("per_unit");  // points in the rule's unit
        QTest::addColumn<QPointF>("head");     // chin to crown, least and greatest, in the rule's unit
        QTest::addColumn<QPointF>("eyes");     // above the bottom edge; 0, 0 where not stated
        QTest::newRow("US passport") << u"en"_s << u"us-passport"_s << u"United States, passport (2 × 2 in)"_s
                                     << u"copies of US passport 2 × 2 in on A4"_s << QSizeF(144, 144) << 72.0
                                     << QPointF(1, 1.375) << QPointF(1.125, 1.375);
        QTest::newRow("EU passport") << u"en"_s << u"eu-passport"_s << u"European Union, passport (35 × 45 mm)"_s
                                     << u"copies of EU passport 35 × 45 mm on A4"_s
                                     << QSizeF(35 * kPointsPerMm, 45 * kPointsPerMm) << kPointsPerMm
                                     << QPointF(32, 36) << QPointF();
        QTest::newRow("Chinese visa, Spanish")
            << u"es"_s << u"cn-visa"_s << u"China, visado (33 × 48 mm)"_s
            << u"copias de visado chino 33 × 48 mm en A4"_s << QSizeF(33 * kPointsPerMm, 48 * kPointsPerMm)
            << kPointsPerMm << QPointF(28, 33) << QPointF();
        QTest::newRow("US passport, Spanish")
            << u"es"_s << u"us-passport"_s << u"Estados Unidos, pasaporte (2 × 2 pulg.)"_s
            << u"copias de pasaporte de EE. UU. 2 × 2 pulg. en A4"_s << QSizeF(144, 144) << 72.0
            << QPointF(1, 1.375) << QPointF(1.125, 1.375);
        // No head stated: 70 to 80 % of the photo's height, as ICAO's
        // guidance puts a face from chin to crown.
        QTest::newRow("Spanish DNI, no head stated") << u"en"_s << u"es-dni"_s << u"Spain, identity card (DNI) (26 × 32 mm)"_s
                                                     << u"copies of Spanish DNI 26 × 32 mm on A4"_s
                                                     << QSizeF(26 * kPointsPerMm, 32 * kPointsPerMm) << kPointsPerMm
                                                     << QPointF(22.4, 25.6) << QPointF();
    }

    void document_sets_the_tile_and_its_guides()
    {
        QFETCH(QString, lang);
        QFETCH(QString, name);
        QFETCH(QString, item);
        QFETCH(QString, summary);
        QFETCH(QSizeF, size_pt);
        QFETCH(double, per_unit);
        QFETCH(QPointF, head);
        QFETCH(QPointF, eyes);
        close_window();
        set_lang(lang);
        const auto english = qScopeGuard([] { set_lang(u"en"_s); });
        open_window();
        SheetDialog* dialog = open_dialog(QSize(600, 800), Qt::gray);
        QVERIFY(dialog);
        auto* documents = field<QComboBox>(dialog, "_combo_document");
        const int index = documents->findData(name);
        QVERIFY(index > 0);
        QCOMPARE(documents->itemText(index).replace(QChar(0xa0), u' '), item);
        auto* tile = field<QComboBox>(dialog, "_combo_tile");
        const QString preset = tile->currentData().toString();
        QVERIFY(!preset.isEmpty());
        documents->setCurrentIndex(index);

        const tesslib::Sheet sheet = dialog->sheet();
        QVERIFY(sheet.document);
        QCOMPARE(QString::fromStdString(sheet.document->name), name);
        QVERIFY(dialog->plan());
        QCOMPARE(dialog->plan()->tile_width_pt, size_pt.width());
        QCOMPARE(dialog->plan()->tile_height_pt, size_pt.height());
        QVERIFY2(field<QLabel>(dialog, "_lbl_summary")->text().replace(QChar(0xa0), u' ').contains(summary),
                 qPrintable(field<QLabel>(dialog, "_lbl_summary")->text()));
        // The fields it fixes show its values, greyed.
        auto* placement = field<QComboBox>(dialog, "_combo_placement");
        QCOMPARE(placement->currentIndex(), 1);
        QVERIFY(!placement->isEnabled());
        QVERIFY(!tile->isEnabled());
        // The list names the size used, as the item names it, not the preset
        // chosen before.
        QCOMPARE(tile->currentIndex(), -1);
        QCOMPARE(tile->placeholderText().replace(QChar(0xa0), u' '), item.section(u'(', -1).chopped(1));
        QCOMPARE(field<QDoubleSpinBox>(dialog, "_spin_tile_w")->value(), size_pt.width() / per_unit);
        QCOMPARE(field<QDoubleSpinBox>(dialog, "_spin_tile_h")->value(), size_pt.height() / per_unit);
        QVERIFY(!field<QLabel>(dialog, "_lbl_document")->text().isEmpty());

        // The guides, as fractions of the photo's height from its top.
        const double high = size_pt.height() / per_unit;
        const double middle = eyes.isNull() ? high / 2 : high - (eyes.x() + eyes.y()) / 2;
        auto* view = field<SheetView>(dialog, "_view");
        QVERIFY(view->guides());
        const TileGuides& guides = *view->guides();
        const auto same = [](const std::optional<TileGuides::Band>& band, double from, double to) {
            return band && std::abs(band->from - from) < 1e-9 && std::abs(band->to - to) < 1e-9;
        };
        QVERIFY(same(guides.crown, (middle - head.y() / 2) / high, (middle - head.x() / 2) / high));
        QVERIFY(same(guides.chin, (middle + head.x() / 2) / high, (middle + head.y() / 2) / high));
        if (eyes.isNull())
            QVERIFY(!guides.eyes);
        else
            QVERIFY(same(guides.eyes, (high - eyes.y()) / high, (high - eyes.x()) / high));

        // Drawn over every copy: a band's rows tinted, the picture's grey
        // between the bands, the centre line down the middle.
        const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto grey = [](QRgb p) { return std::abs(qRed(p) - qBlue(p)) < 8 && std::abs(qGreen(p) - qBlue(p)) < 8; };
        for (const int cell : dialog->plan()->page_cells[0]) {
            const QRectF r = view->cell_rect(cell);
            const auto at = [&](double across, double down) {
                return shot.pixel(QPointF(r.left() + across * r.width(), r.top() + down * r.height()).toPoint());
            };
            // A line a pixel wide: one of the pixels about the middle, at
            // a height clear of every band.
            const double down = (guides.crown->to + (guides.eyes ? guides.eyes->from : guides.chin->from)) / 2;
            const QPoint middle = QPointF(r.center().x(), r.top() + down * r.height()).toPoint();
            QVERIFY2(!grey(shot.pixel(middle)) || !grey(shot.pixel(middle + QPoint(1, 0)))
                         || !grey(shot.pixel(middle - QPoint(1, 0))),
                     qPrintable(u"copy %1: no centre line"_s.arg(cell)));
            {
                const QRgb crown = at(0.25, (guides.crown->from + guides.crown->to) / 2);
                const QRgb chin = at(0.25, (guides.chin->from + guides.chin->to) / 2);
                QVERIFY2(qBlue(crown) > qRed(crown) + 20 && qBlue(chin) > qRed(chin) + 20,
                         qPrintable(u"copy %1: crown %2, chin %3"_s.arg(cell).arg(crown, 0, 16).arg(chin, 0, 16)));
                // Between the crown's band and the chin's, clear of the eyes'.
                const double clear = guides.eyes ? (guides.crown->to + guides.eyes->from) / 2
                                                 : (guides.crown->to + guides.chin->from) / 2;
                QVERIFY2(grey(at(0.25, clear)), qPrintable(u"copy %1: %2"_s.arg(cell).arg(at(0.25, clear), 0, 16)));
            }
            if (guides.eyes) {
                const QRgb eye = at(0.25, (guides.eyes->from + guides.eyes->to) / 2);
                QVERIFY2(qGreen(eye) > qRed(eye) + 20, qPrintable(u"copy %1: eyes %2"_s.arg(cell).arg(eye, 0, 16)));
            }
        }

        // Zoomed, the crop is of the photo's shape.
        field<QSlider>(dialog, "_slider_zoom")->setValue(200);
        const std::optional<tesslib::PixelRect> crop = dialog->sheet().crop;
        QVERIFY(crop);
        QVERIFY2(std::abs(double(crop->width) / crop->height - size_pt.width() / size_pt.height()) < 0.01,
                 qPrintable(rect_text(crop)));

        // None gives the tile back; the picture stays filled.
        documents->setCurrentIndex(0);
        QVERIFY(!dialog->sheet().document);
        QVERIFY(!view->guides());
        QVERIFY(tile->isEnabled());
        QCOMPARE(tile->currentData().toString(), preset);
        QVERIFY(placement->isEnabled());
        QCOMPARE(placement->currentIndex(), 1);
        QVERIFY(field<QLabel>(dialog, "_lbl_document")->isHidden());
    }

    // The document chosen is remembered as the other choices are; while it
    // shows its size in the tile's fields, a custom tile keeps its own,
    // which comes back once none is chosen, in that run or the next.
    void document_remembered()
    {
        SheetDialog* dialog = open_dialog(QSize(300, 400));
        QVERIFY(dialog);
        auto* tile = field<QComboBox>(dialog, "_combo_tile");
        tile->setCurrentIndex(tile->findData(u"custom"_s));
        field<QDoubleSpinBox>(dialog, "_spin_tile_w")->setValue(40);
        field<QDoubleSpinBox>(dialog, "_spin_tile_h")->setValue(50);
        QCOMPARE(dialog->sheet().tile_width_pt, 40 * kPointsPerMm);
        auto* documents = field<QComboBox>(dialog, "_combo_document");
        documents->setCurrentIndex(documents->findData(u"us-passport"_s));
        QCOMPARE(field<QDoubleSpinBox>(dialog, "_spin_tile_w")->value(), 2.0);
        const QPointer<SheetDialog> first = dialog;
        QTest::mouseClick(field<QPushButton>(dialog, "_btn_close"), Qt::LeftButton);
        QTRY_VERIFY(first.isNull());

        QTest::mouseClick(w<QPushButton>("_btn_print_sheet"), Qt::LeftButton);
        dialog = _app->findChild<SheetDialog*>(u"_sheet_dialog"_s);
        QVERIFY(dialog);
        QTRY_VERIFY(!dialog->reading());
        documents = field<QComboBox>(dialog, "_combo_document");
        QCOMPARE(documents->currentData().toString(), u"us-passport"_s);
        QVERIFY(dialog->sheet().document);
        QCOMPARE(dialog->plan()->tile_width_pt, 144.0);
        QVERIFY(field<SheetView>(dialog, "_view")->guides());
        documents->setCurrentIndex(0);
        QCOMPARE(field<QComboBox>(dialog, "_combo_tile")->currentData().toString(), u"custom"_s);
        QCOMPARE(field<QDoubleSpinBox>(dialog, "_spin_tile_w")->value(), 40.0);
        QCOMPARE(field<QDoubleSpinBox>(dialog, "_spin_tile_h")->value(), 50.0);
        QCOMPARE(field<QComboBox>(dialog, "_combo_tile_unit")->currentData().toString(), u"mm"_s);
        QCOMPARE(dialog->sheet().tile_width_pt, 40 * kPointsPerMm);
        QCOMPARE(dialog->sheet().tile_height_pt, 50 * kPointsPerMm);
        QVERIFY(!dialog->sheet().document);
    }

    // Find the face: one face found is placed as the document's rule asks,
    // the crop it proposes then the hand's; the heads measured by hand in
    // the test's photos land on the tile through the dialog's crop within a
    // millimetre of the middle of the rule's ranges, on the centre line.
    // None, or several, is told, and the crop left as it was.
    void find_the_face_data()
    {
        QTest::addColumn<QString>("file");  // in the test data's faces, or "two" for two side by side
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("faces");
        QTest::addColumn<double>("crown");  // measured, in the picture's pixels; 0: not known
        QTest::addColumn<double>("chin");
        QTest::addColumn<QPointF>("left_eye");
        QTest::addColumn<QPointF>("right_eye");
        // The crop lies inside the picture: where the rule wants more of it
        // above the head than the picture holds, the crop is moved down and
        // the dialog says the face is not quite where the rule wants it.
        QTest::addColumn<bool>("exact");
        const QPointF astronaut_left(203.0, 100.5), astronaut_right(247.0, 103.0);
        QTest::newRow("astronaut, US passport") << u"astronaut.png"_s << u"us-passport"_s << 1 << 15.6 << 177.0
                                                << astronaut_left << astronaut_right << true;
        QTest::newRow("astronaut, EU passport") << u"astronaut.png"_s << u"eu-passport"_s << 1 << 15.6 << 177.0
                                                << astronaut_left << astronaut_right << false;
        QTest::newRow("astronaut, Spanish DNI") << u"astronaut.png"_s << u"es-dni"_s << 1 << 15.6 << 177.0
                                                << astronaut_left << astronaut_right << false;
        QTest::newRow("Grace Hopper, US passport") << u"grace_hopper.jpg"_s << u"us-passport"_s << 1 << 0.0 << 326.5
                                                   << QPointF(223.0, 190.3) << QPointF(304.1, 187.4) << false;
        QTest::newRow("a cat") << u"chelsea.png"_s << u"us-passport"_s << 0 << 0.0 << 0.0 << QPointF() << QPointF() << false;
        QTest::newRow("two faces") << u"two"_s << u"eu-passport"_s << 2 << 0.0 << 0.0 << QPointF() << QPointF() << false;
    }

    void find_the_face()
    {
        QFETCH(QString, file);
        QFETCH(QString, document);
        QFETCH(int, faces);
        QFETCH(double, crown);
        QFETCH(double, chin);
        QFETCH(QPointF, left_eye);
        QFETCH(QPointF, right_eye);
        QFETCH(bool, exact);
        const QString data = QStringLiteral(TESSIO_TEST_DATA "/faces/");
        QString picture = data + file;
        if (file == u"two") {
            const QImage one(data + u"astronaut.png"_s), other(data + u"grace_hopper.jpg"_s);
            QImage both(one.width() + other.width(), std::max(one.height(), other.height()), QImage::Format_RGB32);
            both.fill(Qt::white);
            QPainter painter(&both);
            painter.drawImage(0, 0, one);
            painter.drawImage(one.width(), 0, other);
            painter.end();
            picture = path(u"two.png"_s);
            QVERIFY(both.save(picture, "PNG"));
        }
        SheetDialog* dialog = open_dialog_on(picture);
        QVERIFY(dialog);
        auto* documents = field<QComboBox>(dialog, "_combo_document");
        documents->setCurrentIndex(documents->findData(document));
        auto* find = field<QPushButton>(dialog, "_btn_find_face");
        QVERIFY(find->isEnabled());
        QTest::mouseClick(find, Qt::LeftButton);
        auto* told = field<QLabel>(dialog, "_lbl_face");
        QTRY_VERIFY_WITH_TIMEOUT(find->isEnabled(), 60000);
        const tesslib::Sheet sheet = dialog->sheet();
        if (faces == 0) {
            QCOMPARE(told->text(), u"No face found: place the picture by hand."_s);
            QVERIFY(!sheet.crop);
            return;
        }
        if (faces > 1) {
            QCOMPARE(told->text(), u"%1 faces found: place the picture by hand."_s.arg(faces));
            QVERIFY(!sheet.crop);
            return;
        }
        QCOMPARE(told->text(), exact ? u"Face found and placed as the document asks; drag it to adjust."_s
                                     : u"Face found, but too near the picture's edge or too small in it to be placed "
                                       u"just as the document asks: check the guides."_s);
        QVERIFY(sheet.crop);
        QCOMPARE(sheet.turn, 0);
        const tesslib::Document d = *sheet.document;
        const tesslib::HeadRule rule = tesslib::head_rule(d);
        // The picture's pixels on the tile, in points.
        const double scale = d.height_pt / sheet.crop->height;
        const auto down = [&](double y) { return (y - sheet.crop->y) * scale; };
        const double mm = kPointsPerMm;
        const QPointF eyes = (left_eye + right_eye) / 2;
        const double off_centre = ((eyes.x() - sheet.crop->x) * scale - d.width_pt / 2) / mm;
        QVERIFY2(std::abs(off_centre) <= 1, qPrintable(u"%1 mm off the centre line"_s.arg(off_centre)));
        if (crown > 0) {
            const double head = (down(chin) - down(crown)) / mm;
            const double middle = (rule.head_min_pt + rule.head_max_pt) / 2 / mm;
            QVERIFY2(std::abs(head - middle) <= 1, qPrintable(u"a head of %1 mm, the rule's middle %2"_s.arg(head).arg(middle)));
        }
        if (!exact) {
            // Moved to lie inside the picture, the head keeps its size.
        } else if (rule.eyes_max_pt > 0) {
            const double above = (d.height_pt - down(eyes.y())) / mm;
            const double middle = (rule.eyes_min_pt + rule.eyes_max_pt) / 2 / mm;
            QVERIFY2(std::abs(above - middle) <= 1,
                     qPrintable(u"the eyes %1 mm above the bottom, the rule's middle %2"_s.arg(above).arg(middle)));
        } else if (crown > 0) {
            // The head midway between the photo's top and bottom.
            const double top = down(crown) / mm, bottom = (d.height_pt - down(chin)) / mm;
            QVERIFY2(std::abs(top - bottom) <= 1, qPrintable(u"%1 mm above the head, %2 below"_s.arg(top).arg(bottom)));
        }
        // The hand may move it on from there.
        const std::optional<tesslib::PixelRect> placed = sheet.crop;
        // Up: the crop goes down, each of these faces having room below.
        drag_first(dialog, QPointF(0, -6));
        QVERIFY(dialog->sheet().crop);
        QVERIFY2(dialog->sheet().crop->y > placed->y, qPrintable(rect_text(dialog->sheet().crop)));
    }

    // With a bleed the picture fills the photo and the bleed around it: the
    // face is placed on the photo inside, its head as high as the rule asks
    // (where the crop was made for the photo alone, the head came out
    // 3.5 mm taller than the middle of the rule's range). A crop by hand is
    // of the bled photo's shape, which Fill then cuts no further.
    void face_placed_inside_a_bleed()
    {
        SheetDialog* dialog = open_dialog_on(QStringLiteral(TESSIO_TEST_DATA "/faces/astronaut.png"));
        QVERIFY(dialog);
        field<QDoubleSpinBox>(dialog, "_spin_bleed")->setValue(3);
        auto* documents = field<QComboBox>(dialog, "_combo_document");
        documents->setCurrentIndex(documents->findData(u"us-passport"_s));
        auto* find = field<QPushButton>(dialog, "_btn_find_face");
        QVERIFY(find->isEnabled());
        QTest::mouseClick(find, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(find->isEnabled(), 60000);
        // The bleed above the photo wants more of the picture than it holds
        // over the head: moved down, the head keeps its height.
        QCOMPARE(field<QLabel>(dialog, "_lbl_face")->text(),
                 u"Face found, but too near the picture's edge or too small in it to be placed just as the document "
                 u"asks: check the guides."_s);
        const tesslib::Sheet sheet = dialog->sheet();
        QVERIFY(sheet.crop);
        QVERIFY(dialog->plan());
        const double bleed = dialog->plan()->bleed_x_pt;
        QCOMPARE(bleed, 3 * kPointsPerMm);
        // As Fill covers the photo and its bleed with the crop.
        const double scale = std::max((144 + 2 * bleed) / sheet.crop->width, (144 + 2 * bleed) / sheet.crop->height);
        const double head = (177.0 - 15.6) * scale / 72;
        QVERIFY2(std::abs(head - (1 + 1.375) / 2) <= 1 / 25.4, qPrintable(u"a head of %1 in"_s.arg(head)));

        documents->setCurrentIndex(documents->findData(u"eu-passport"_s));
        field<QSlider>(dialog, "_slider_zoom")->setValue(200);
        const std::optional<tesslib::PixelRect> crop = dialog->sheet().crop;
        QVERIFY(crop);
        const double bled = (35 * kPointsPerMm + 2 * bleed) / (45 * kPointsPerMm + 2 * bleed);
        QVERIFY2(std::abs(double(crop->width) / crop->height - bled) < 0.005, qPrintable(rect_text(crop)));
    }

    // No document left to place it for when the face is found: the search
    // is not told as still going, and no crop is made. The answer comes
    // through the event loop, which the test does not enter before the
    // document is set aside.
    void face_found_after_the_document_is_set_aside()
    {
        SheetDialog* dialog = open_dialog_on(QStringLiteral(TESSIO_TEST_DATA "/faces/astronaut.png"));
        QVERIFY(dialog);
        auto* documents = field<QComboBox>(dialog, "_combo_document");
        documents->setCurrentIndex(documents->findData(u"eu-passport"_s));
        auto* find = field<QPushButton>(dialog, "_btn_find_face");
        QVERIFY(find->isEnabled());
        find->click();
        auto* told = field<QLabel>(dialog, "_lbl_face");
        QCOMPARE(told->text(), u"Looking for a face…"_s);
        documents->setCurrentIndex(0);
        QTRY_VERIFY_WITH_TIMEOUT(told->isHidden(), 60000);
        QVERIFY(!dialog->sheet().crop);
        // Chosen again, it may be looked for again.
        documents->setCurrentIndex(documents->findData(u"eu-passport"_s));
        QVERIFY(find->isEnabled());
    }
};

QTEST_MAIN(TestSheetPlacing)
#include "test_sheet_placing.moc"
