// Faces found in real portrait photos (tests/data/faces, their heads
// measured by hand: see its README), and the crop proposed for a document's
// tile: the measured head's height and eye line, placed as a Fill copy
// places the crop, within 1 mm of the middle of the rule's ranges.
#include <tesslib/tesslib.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr double kMm = tesslib::kPointsPerMm;
constexpr double kIn = tesslib::kPointsPerInch;

const QString kData = QStringLiteral(TESSIO_TEST_DATA "/faces");

// A head as measured by hand, in the picture's pixels (see the README).
struct Head {
    std::optional<double> crown;
    double chin = 0;
    QPointF left_eye, right_eye;
    double eye_line() const { return (left_eye.y() + right_eye.y()) / 2; }
    double centre() const { return (left_eye.x() + right_eye.x()) / 2; }
    double eyes_apart() const { return QLineF(left_eye, right_eye).length(); }
};

}  // namespace

Q_DECLARE_METATYPE(Head)
Q_DECLARE_METATYPE(tesslib::HeadRule)
Q_DECLARE_METATYPE(tesslib::FacesFound)

namespace {

const Head kAstronaut{15.6, 177.0, {203.0, 100.5}, {247.0, 103.0}};
const Head kHopper{std::nullopt, 326.5, {223.0, 190.3}, {304.1, 187.4}};

// The head of a picture scaled by `k` and put at `at` in a larger one.
Head moved(const Head& h, double k, QPointF at)
{
    auto p = [&](QPointF q) { return q * k + at; };
    return {h.crown ? std::optional<double>(*h.crown * k + at.y()) : std::nullopt, h.chin * k + at.y(),
            p(h.left_eye), p(h.right_eye)};
}

QImage photo(const QString& name)
{
    QImage image(kData + "/" + name);
    if (image.isNull()) qFatal("cannot read %s", qPrintable(kData + "/" + name));
    return image.convertToFormat(QImage::Format_RGB888);
}

// The astronaut's picture scaled by `k` on a canvas of `size`, at `at`,
// the rest the grey of her backdrop.
QImage astronaut_at(double k, QPoint at, QSize size)
{
    QImage canvas(size, QImage::Format_RGB888);
    canvas.fill(QColor(196, 188, 190));
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage a = photo("astronaut.png");
    painter.drawImage(QRectF(at, QSizeF(a.size()) * k), a);
    return canvas;
}

// The pixels as read_reduced() gives a picture it did not reduce.
tesslib::ReducedImage reduced_of(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    tesslib::ReducedImage r;
    r.width = r.full_width = rgb.width();
    r.height = r.full_height = rgb.height();
    r.channels = 3;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* line = rgb.constScanLine(y);
        r.pixels.insert(r.pixels.end(), line, line + 3 * rgb.width());
    }
    return r;
}

// Where a crop puts the measured head on a tile: as the sheet's plan
// places the crop in its cell (a document's photo filled, or a tile of the
// rule's size filled).
struct OnTile {
    double head_pt = 0, eyes_from_bottom_pt = 0, eyes_from_top_pt = 0, crown_from_top_pt = 0, off_centre_pt = 0;
};

OnTile on_tile(const Head& h, const tesslib::PixelRect& crop, const tesslib::HeadRule& rule, int width, int height,
               const std::optional<tesslib::Document>& document)
{
    tesslib::Sheet s;
    s.paper = tesslib::paper_named("A4");
    if (document) {
        s.document = document;
    } else {
        s.tile_size = tesslib::TileSize::Physical;
        s.tile_width_pt = rule.tile_width_pt;
        s.tile_height_pt = rule.tile_height_pt;
        s.placement = tesslib::Placement::Fill;
    }
    s.crop = crop;
    const tesslib::SheetPlan plan = tesslib::plan_sheet(s, width, height);
    const tesslib::RectPt& at = plan.picture_in_cell;
    const double sx = at.width / crop.width, sy = at.height / crop.height;
    OnTile t;
    t.head_pt = h.crown ? (h.chin - *h.crown) * sy : 0;
    t.crown_from_top_pt = h.crown ? at.y + (*h.crown - crop.y) * sy : 0;
    t.eyes_from_top_pt = at.y + (h.eye_line() - crop.y) * sy;
    t.eyes_from_bottom_pt = rule.tile_height_pt - t.eyes_from_top_pt;
    t.off_centre_pt = at.x + (h.centre() - crop.x) * sx - rule.tile_width_pt / 2;
    return t;
}

tesslib::HeadRule rule(double w, double h, double head_min, double head_max, double eyes_min = 0,
                       double eyes_max = 0, bool from_top = false)
{
    tesslib::HeadRule r;
    r.tile_width_pt = w;
    r.tile_height_pt = h;
    r.head_min_pt = head_min;
    r.head_max_pt = head_max;
    r.eyes_min_pt = eyes_min;
    r.eyes_max_pt = eyes_max;
    r.eyes_from_top = from_top;
    return r;
}

// A rule that measures the eye line down from the top edge, which no
// document of the table does: 30 x 40 mm, head 25 to 29 mm, eyes 14 to 17
// mm below the top.
const tesslib::HeadRule kFromTop = rule(30 * kMm, 40 * kMm, 25 * kMm, 29 * kMm, 14 * kMm, 17 * kMm, true);

tesslib::HeadRule eu() { return tesslib::head_rule(tesslib::document_named("eu-passport")); }

class TestFaces : public QObject {
    Q_OBJECT

private slots:
    void finds_one_face_data();
    void finds_one_face();
    void places_the_head_data();
    void places_the_head();
    void reduced_picture_in_its_own_pixels();
    void no_face_or_several_data();
    void no_face_or_several();
    void without_detectors_a_clear_error();
    void library_links_no_opencv();
    void crop_kept_inside_the_picture();
    void crop_refusals_data();
    void crop_refusals();
    void document_rules_data();
    void document_rules();
};

void TestFaces::finds_one_face_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<Head>("head");
    QTest::newRow("astronaut") << photo("astronaut.png") << kAstronaut;
    QTest::newRow("Grace Hopper, glasses and a cap") << photo("grace_hopper.jpg") << kHopper;
    QTest::newRow("astronaut mirrored") << photo("astronaut.png").mirrored(true, false)
                                        << Head{kAstronaut.crown, kAstronaut.chin,
                                                {512 - kAstronaut.right_eye.x(), kAstronaut.right_eye.y()},
                                                {512 - kAstronaut.left_eye.x(), kAstronaut.left_eye.y()}};
    QTest::newRow("astronaut twice as large, off centre, looked at reduced")
        << astronaut_at(2, {700, 500}, {1800, 1600}) << moved(kAstronaut, 2, {700, 500});
}

// The eyes within a tenth of their distance, the chin within a twentieth
// of it, the crown within a fortieth of the head's height, where the hand
// measured them.
void TestFaces::finds_one_face()
{
    QFETCH(QImage, image);
    QFETCH(Head, head);
    const tesslib::FaceSearch s = tesslib::find_faces(reduced_of(image));
    QCOMPARE(s.found, tesslib::FacesFound::One);
    QCOMPARE(int(s.faces.size()), 1);
    const tesslib::FoundFace& f = s.faces.front();
    QVERIFY(f.eyes_found);
    const double d = head.eyes_apart();
    QVERIFY2(QLineF(QPointF(f.left_eye_x, f.left_eye_y), head.left_eye).length() < d / 10,
             qPrintable(QString("left eye at %1,%2").arg(f.left_eye_x).arg(f.left_eye_y)));
    QVERIFY2(QLineF(QPointF(f.right_eye_x, f.right_eye_y), head.right_eye).length() < d / 10,
             qPrintable(QString("right eye at %1,%2").arg(f.right_eye_x).arg(f.right_eye_y)));
    QVERIFY(f.chin_found);
    QVERIFY2(std::abs(f.chin_y - head.chin) < d / 20, qPrintable(QString("chin at %1").arg(f.chin_y)));
    // The face's box holds the eyes.
    QVERIFY(f.x < f.left_eye_x && f.right_eye_x < f.x + f.width);
    QVERIFY(f.y < f.eye_line_y() && f.eye_line_y() < f.y + f.height);
    if (head.crown) {
        QVERIFY(f.crown_found);
        QVERIFY2(std::abs(f.crown_y - *head.crown) < (head.chin - *head.crown) / 40,
                 qPrintable(QString("crown at %1").arg(f.crown_y)));
    }
}

void TestFaces::places_the_head_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<Head>("head");
    QTest::addColumn<QString>("document");  // empty: kFromTop
    const QImage astronaut = photo("astronaut.png");
    const QImage large = astronaut_at(2, {700, 500}, {1800, 1600});
    const Head large_head = moved(kAstronaut, 2, {700, 500});
    const QImage small = astronaut_at(1, {40, 300}, {900, 1000});
    const Head small_head = moved(kAstronaut, 1, {40, 300});
    QTest::newRow("astronaut, EU passport") << astronaut << kAstronaut << "eu-passport";
    QTest::newRow("astronaut, US passport, an eye line") << astronaut << kAstronaut << "us-passport";
    QTest::newRow("astronaut, Canadian passport") << astronaut << kAstronaut << "ca-passport";
    QTest::newRow("astronaut, UK passport") << astronaut << kAstronaut << "uk-passport";
    QTest::newRow("astronaut, Spanish DNI, no head range") << astronaut << kAstronaut << "es-dni";
    QTest::newRow("astronaut, eyes from the top") << astronaut << kAstronaut << "";
    QTest::newRow("large, EU passport") << large << large_head << "eu-passport";
    QTest::newRow("large, US passport") << large << large_head << "us-passport";
    QTest::newRow("large, Chinese visa") << large << large_head << "cn-visa";
    QTest::newRow("large, eyes from the top") << large << large_head << "";
    QTest::newRow("off to the left, room above, EU passport") << small << small_head << "eu-passport";
    QTest::newRow("off to the left, room above, US passport") << small << small_head << "us-passport";
}

void TestFaces::places_the_head()
{
    QFETCH(QImage, image);
    QFETCH(Head, head);
    QFETCH(QString, document);
    const std::optional<tesslib::Document> d =
        document.isEmpty() ? std::nullopt : std::optional(tesslib::document_named(document.toStdString()));
    const tesslib::HeadRule rule = d ? tesslib::head_rule(*d) : kFromTop;
    const tesslib::FaceSearch s = tesslib::find_faces(reduced_of(image));
    QCOMPARE(s.found, tesslib::FacesFound::One);
    const tesslib::CropProposal p = tesslib::propose_crop(s.faces.front(), image.width(), image.height(), rule);
    const tesslib::PixelRect& c = p.crop;

    QVERIFY(c.x >= 0 && c.y >= 0 && c.width >= 1 && c.height >= 1);
    QVERIFY(c.x + c.width <= image.width() && c.y + c.height <= image.height());
    // The tile's shape, to the pixel.
    QVERIFY(std::abs(c.width - c.height * rule.tile_width_pt / rule.tile_height_pt) <= 1);

    const OnTile t = on_tile(head, c, rule, image.width(), image.height(), d);
    const double head_middle = (rule.head_min_pt + rule.head_max_pt) / 2;
    QVERIFY2(std::abs(t.head_pt - head_middle) <= 1 * kMm,
             qPrintable(QString("head %1 mm, its band's middle %2 mm").arg(t.head_pt / kMm).arg(head_middle / kMm)));
    if (rule.eyes_max_pt > 0) {
        const double eyes = rule.eyes_from_top ? t.eyes_from_top_pt : t.eyes_from_bottom_pt;
        const double eyes_middle = (rule.eyes_min_pt + rule.eyes_max_pt) / 2;
        QVERIFY2(std::abs(eyes - eyes_middle) <= 1 * kMm,
                 qPrintable(QString("eyes %1 mm, their band's middle %2 mm").arg(eyes / kMm).arg(eyes_middle / kMm)));
    } else if (!p.moved) {
        // The head midway between the tile's top and bottom.
        const double below = rule.tile_height_pt - t.crown_from_top_pt - t.head_pt;
        QVERIFY2(std::abs(t.crown_from_top_pt - below) <= 2 * kMm,
                 qPrintable(QString("%1 mm above the head, %2 mm below").arg(t.crown_from_top_pt / kMm).arg(below / kMm)));
    } else {
        // Too near the picture's top for that: the crop at its top.
        QCOMPARE(c.y, 0);
    }
    QVERIFY2(std::abs(t.off_centre_pt) <= 1 * kMm, qPrintable(QString("%1 mm off centre").arg(t.off_centre_pt / kMm)));
    // What the proposal says of itself agrees with where the head lies.
    QVERIFY(std::abs(p.head_pt - t.head_pt) <= 1 * kMm);
    QVERIFY(std::abs(p.off_centre_pt - t.off_centre_pt) <= 1 * kMm);
    QVERIFY(p.within_rule);
}

// A picture reduced as read_reduced() gives it: the face in the picture's
// own pixels, and the crop proposed from them placing the head as well.
void TestFaces::reduced_picture_in_its_own_pixels()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("large.png");
    QVERIFY(astronaut_at(3, {300, 600}, {2400, 2600}).save(path));
    const Head head = moved(kAstronaut, 3, {300, 600});
    const tesslib::ReducedImage r = tesslib::read_reduced(path.toStdString(), 800);
    QVERIFY(r.width < 2400);
    const tesslib::FaceSearch s = tesslib::find_faces(r);
    QCOMPARE(s.found, tesslib::FacesFound::One);
    const tesslib::FoundFace& f = s.faces.front();
    QVERIFY2(std::abs(f.eye_line_y() - head.eye_line()) < head.eyes_apart() / 20,
             qPrintable(QString("eye line at %1").arg(f.eye_line_y())));
    const tesslib::Document us = tesslib::document_named("us-passport");
    const tesslib::CropProposal c = tesslib::propose_crop(f, r.full_width, r.full_height, tesslib::head_rule(us));
    const OnTile t = on_tile(head, c.crop, tesslib::head_rule(us), r.full_width, r.full_height, us);
    QVERIFY2(std::abs(t.head_pt - 1.1875 * kIn) <= 1 * kMm, qPrintable(QString::number(t.head_pt / kMm)));
    QVERIFY2(std::abs(t.eyes_from_bottom_pt - 1.25 * kIn) <= 1 * kMm, qPrintable(QString::number(t.eyes_from_bottom_pt / kMm)));
}

void TestFaces::no_face_or_several_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<tesslib::FacesFound>("found");
    QTest::addColumn<int>("faces");
    QTest::newRow("a cat") << photo("chelsea.png") << tesslib::FacesFound::None << 0;
    // OpenCV's face detector alone finds a face in it, with no eyes.
    QTest::newRow("a cell under a microscope") << photo("cell.png") << tesslib::FacesFound::None << 0;
    QImage flat(400, 500, QImage::Format_RGB888);
    flat.fill(QColor(230, 230, 235));
    QTest::newRow("a plain backdrop") << flat << tesslib::FacesFound::None << 0;
    const QImage a = photo("astronaut.png");
    const QImage h = photo("grace_hopper.jpg").scaledToHeight(a.height(), Qt::SmoothTransformation);
    QImage both(a.width() + h.width(), a.height(), QImage::Format_RGB888);
    QPainter painter(&both);
    painter.drawImage(0, 0, a);
    painter.drawImage(a.width(), 0, h);
    painter.end();
    QTest::newRow("two people side by side") << both << tesslib::FacesFound::Several << 2;
}

void TestFaces::no_face_or_several()
{
    QFETCH(QImage, image);
    QFETCH(tesslib::FacesFound, found);
    QFETCH(int, faces);
    const tesslib::FaceSearch s = tesslib::find_faces(reduced_of(image));
    QCOMPARE(s.found, found);
    QCOMPARE(int(s.faces.size()), faces);
    if (faces == 2) {
        // The largest first: Grace Hopper's face, on the right.
        QVERIFY(s.faces[0].width > s.faces[1].width);
        QVERIFY(s.faces[0].x > 512 && s.faces[1].x < 512);
    }
}

void TestFaces::without_detectors_a_clear_error()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old = qgetenv("TESSIO_FACE_CASCADES");
    qputenv("TESSIO_FACE_CASCADES", dir.path().toUtf8());
    const tesslib::ReducedImage picture = reduced_of(photo("astronaut.png"));
    bool refused = false;
    try {
        tesslib::find_faces(picture);
    } catch (const tesslib::Error& e) {
        refused = true;
        QCOMPARE(e.kind(), tesslib::ErrorKind::NoFaceDetector);
        QCOMPARE(QString::fromStdString(e.details().path), dir.path());
        QCOMPARE(e.details().name, std::string("haarcascade_frontalface_alt2.xml"));
        QVERIFY2(QString(e.what()).contains("opencv-data"), e.what());
    }
    // A detector's file that is not one: refused as well, by its name.
    QFile bad(dir.filePath("haarcascade_frontalface_alt2.xml"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("<opencv_storage><cascade>nothing</cascade></opencv_storage>");
    bad.close();
    bool refused_bad = false;
    try {
        tesslib::find_faces(picture);
    } catch (const tesslib::Error& e) {
        refused_bad = true;
        QCOMPARE(e.kind(), tesslib::ErrorKind::NoFaceDetector);
        QCOMPARE(e.details().name, std::string("haarcascade_frontalface_alt2.xml"));
    }
    if (old.isEmpty()) qunsetenv("TESSIO_FACE_CASCADES");
    else qputenv("TESSIO_FACE_CASCADES", old);
    QVERIFY(refused);
    QVERIFY(refused_bad);
    // The rest needs no detector.
    QCOMPARE(tesslib::find_faces(picture).found, tesslib::FacesFound::One);
}

namespace {

// What a program's output says, run in the C locale (readelf and ldd
// translate their words).
QString output_of(const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The libraries an ELF file names in its dynamic section.
QStringList needed_by(const QString& file)
{
    static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
    QStringList names;
    for (const QRegularExpressionMatch& m : needed.globalMatch(output_of("readelf", {"-d", file})))
        names << m.captured(1);
    return names;
}

}  // namespace

// OpenCV is the face module's alone: a program that links the library
// loads none of it, nor what it brings, until it looks for a face.
void TestFaces::library_links_no_opencv()
{
    const QString library = QStringLiteral(TESSLIB_SHARED);
    if (!library.contains(".so")) QSKIP("the library is built static");
    static const QRegularExpression opencv(QStringLiteral("opencv|tbb|blas|lapack|protobuf"));
    const QStringList direct = needed_by(library);
    QVERIFY2(direct.contains("libQt6Core.so.6"), qPrintable(direct.join(' ')));
    QVERIFY2(direct.filter(opencv).isEmpty(), qPrintable(direct.join(' ')));
    // Nor through a library it needs: everything the loader would load with it.
    const QString loaded = output_of("ldd", {library});
    QVERIFY2(loaded.contains("libQt6Core.so.6"), qPrintable(loaded));
    QVERIFY2(!loaded.contains(opencv), qPrintable(loaded));
    // The module is what needs OpenCV.
    const QStringList module = needed_by(QStringLiteral(TESSLIB_FACE_MODULE));
    QVERIFY2(!module.filter(QStringLiteral("libopencv_objdetect")).isEmpty(), qPrintable(module.join(' ')));
    QVERIFY2(module.filter(QStringLiteral("tesslib")).isEmpty(), qPrintable(module.join(' ')));
}

// A face whose crop cannot lie where the rule puts it: moved inside the
// picture keeping the head's size; a picture too small for the crop gives
// the largest crop of the tile's shape, and a head larger than asked.
void TestFaces::crop_kept_inside_the_picture()
{
    tesslib::FoundFace f;
    f.left_eye_x = 20;
    f.right_eye_x = 60;
    f.left_eye_y = f.right_eye_y = 100;
    f.crown_y = 20;
    f.chin_y = 170;
    const tesslib::CropProposal near_edge = tesslib::propose_crop(f, 1000, 1000, eu());
    QCOMPARE(near_edge.crop.x, 0);
    QVERIFY(near_edge.moved);
    QVERIFY(near_edge.off_centre_pt < -5 * kMm);  // the face left of the centre line
    QVERIFY(std::abs(near_edge.head_pt - 34 * kMm) < 0.2 * kMm);
    // Away from the edges, the same face is placed exactly.
    tesslib::FoundFace inside = f;
    inside.left_eye_x += 400;
    inside.right_eye_x += 400;
    inside.left_eye_y = inside.right_eye_y = inside.left_eye_y + 400;
    inside.crown_y += 400;
    inside.chin_y += 400;
    const tesslib::CropProposal placed = tesslib::propose_crop(inside, 1000, 1000, eu());
    QVERIFY(!placed.moved);
    QVERIFY(placed.within_rule);
    QVERIFY(std::abs(placed.off_centre_pt) < 0.2 * kMm);

    const tesslib::CropProposal too_small = tesslib::propose_crop(inside, 100, 1000, eu());
    QVERIFY(too_small.moved);
    QCOMPARE(too_small.crop.width, 100);
    QVERIFY(too_small.crop.x == 0 && too_small.crop.y >= 0 && too_small.crop.y + too_small.crop.height <= 1000);
    QVERIFY(too_small.head_pt > 36 * kMm);
    QVERIFY(!too_small.within_rule);
}

void TestFaces::crop_refusals_data()
{
    QTest::addColumn<tesslib::HeadRule>("rule");
    QTest::addColumn<double>("chin");
    QTest::addColumn<int>("kind");
    QTest::newRow("no tile") << rule(0, 45 * kMm, 32 * kMm, 36 * kMm) << 170.0 << int(tesslib::ErrorKind::NoTileSize);
    QTest::newRow("no head range") << rule(35 * kMm, 45 * kMm, 0, 0) << 170.0 << int(tesslib::ErrorKind::Other);
    QTest::newRow("a range upside down") << rule(35 * kMm, 45 * kMm, 36 * kMm, 32 * kMm) << 170.0
                                         << int(tesslib::ErrorKind::Other);
    QTest::newRow("a chin above the crown") << eu() << 10.0 << int(tesslib::ErrorKind::Other);
}

void TestFaces::crop_refusals()
{
    QFETCH(tesslib::HeadRule, rule);
    QFETCH(double, chin);
    QFETCH(int, kind);
    tesslib::FoundFace f;
    f.left_eye_x = 40;
    f.right_eye_x = 80;
    f.left_eye_y = f.right_eye_y = 100;
    f.crown_y = 20;
    f.chin_y = chin;
    try {
        tesslib::propose_crop(f, 500, 500, rule);
        QFAIL("not refused");
    } catch (const tesslib::Error& e) {
        QCOMPARE(int(e.kind()), kind);
        QVERIFY(*e.what());
    }
}

void TestFaces::document_rules_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<tesslib::HeadRule>("rule");
    QTest::newRow("us-passport") << "us-passport"
                                 << rule(2 * kIn, 2 * kIn, 1 * kIn, 1.375 * kIn, 1.125 * kIn, 1.375 * kIn);
    QTest::newRow("eu-passport") << "eu-passport" << rule(35 * kMm, 45 * kMm, 32 * kMm, 36 * kMm);
    QTest::newRow("ca-passport") << "ca-passport" << rule(50 * kMm, 70 * kMm, 31 * kMm, 36 * kMm);
    // No head's range stated: 70 % to 80 % of 32 mm.
    QTest::newRow("es-dni") << "es-dni" << rule(26 * kMm, 32 * kMm, 22.4 * kMm, 25.6 * kMm);
}

void TestFaces::document_rules()
{
    QFETCH(QString, document);
    QFETCH(tesslib::HeadRule, rule);
    const tesslib::HeadRule r = tesslib::head_rule(tesslib::document_named(document.toStdString()));
    auto same = [](double a, double b) { return std::abs(a - b) < 1e-9; };
    QVERIFY(same(r.tile_width_pt, rule.tile_width_pt) && same(r.tile_height_pt, rule.tile_height_pt));
    QVERIFY2(same(r.head_min_pt, rule.head_min_pt) && same(r.head_max_pt, rule.head_max_pt),
             qPrintable(QString("head %1 to %2 mm").arg(r.head_min_pt / kMm).arg(r.head_max_pt / kMm)));
    QVERIFY(same(r.eyes_min_pt, rule.eyes_min_pt) && same(r.eyes_max_pt, rule.eyes_max_pt));
    QCOMPARE(r.eyes_from_top, rule.eyes_from_top);
}

}  // namespace

QTEST_MAIN(TestFaces)
#include "test_faces.moc"
