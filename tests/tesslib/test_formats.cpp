// WebP through libwebp and the HEIF family through libheif: files made at
// test time from the test pictures by the formats' own tools (cwebp,
// img2webp, heif-enc), grids compared with the naive grid of the same tools'
// decodes (dwebp, heif-convert) read back by Qt's PNG reader; header-only
// reads, orientation, and damaged, cut and oversized files.
#include "base/image.h"
#include "reduce/area_reducer.h"
#include "sources/heif.h"
#include "sources/sources.h"
#include "support/files.h"
#include <tesslib/tesslib.h>

#include <libheif/heif.h>

#include <QByteArray>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using tessio::test::read_all;
using tessio::test::write_all;

namespace {

// The build passes the test data's folder in as a macro. Pictures are named by appending a path
// that begins with a slash, such as "/jpeg/testorig.jpg".
const QString kData = QStringLiteral(TESSIO_TEST_DATA);

// tesslib takes paths as std::string, and toStdString encodes them as UTF-8, so this is the step
// between a QString path and a library call.
std::string utf8(const QString& s) { return s.toStdString(); }

// Runs a tool; empty when it did its work, else what it said.
QString run(const QString& program, const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    // Standard error is merged into standard output, so that readAll below returns the tool's
    // complaint whichever stream it chose.
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // False both when the program could not be started and when two minutes were not enough. A
    // process still running is killed as `p` goes out of scope.
    if (!p.waitForFinished(120000))
        return program + QStringLiteral(" did not finish");
    // The exit status is checked first, because the exit code means nothing for a process that
    // crashed.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
    // A null string counts as empty, which callers take as success through isEmpty().
    return QString();
}

// Looks the tool up on the PATH, so that a test can skip with a reason instead of failing where
// the tool is not installed.
bool have(const char* tool) { return !QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(); }

// A PNG written by the format's own decoder, as 8-bit RGBA: Qt rounds 16-bit
// samples to the nearest 8-bit level.
QImage reference(const QString& png)
{
    // Naming the format makes Qt use its PNG reader whatever the file's name says. An unreadable
    // file gives a null image, which callers look for after the call.
    QImage image(png, "PNG");
    // Clears the colour space tag and leaves the samples as they are, so that the comparison is
    // one of stored values alone.
    image.setColorSpace(QColorSpace());
    return image.convertToFormat(QImage::Format_RGBA8888);
}

// Builds the expected grid in the plainest way. `tile` must already be RGBA8888, as reference()
// returns it, because rows are copied as raw bytes of four per pixel.
QImage naive_grid(const QImage& tile, int cols, int rows, int gap, QRgb bg)
{
    // The gap also runs round the outside, hence one more gap than there are tiles: 3 columns of
    // 227 pixels with a gap of 4 make 3 * 227 + 4 * 4 = 697 pixels.
    QImage canvas(cols * tile.width() + (cols + 1) * gap, rows * tile.height() + (rows + 1) * gap,
                  QImage::Format_RGBA8888);
    // Gaps keep this colour, and tiles replace it without blending, so a transparent tile stays
    // transparent in the expected grid.
    canvas.fill(QColor::fromRgba(bg));
    // Tile column c starts at gap + c * (width + gap): with a gap of 4 and a width of 227, column
    // 2 starts at pixel 4 + 2 * 231 = 466. Rows work the same way.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int y = 0; y < tile.height(); ++y)
                memcpy(canvas.scanLine(gap + r * (tile.height() + gap) + y) + (gap + c * (tile.width() + gap)) * 4,
                       tile.constScanLine(y), std::size_t(tile.width()) * 4);
    return canvas;
}

bool same_bytes(const std::vector<std::uint8_t>& a, const tesslib::Pixels& b)
{
    // The sizes are compared first, because std::equal takes its length from `a` and would read
    // past the end of a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The first sample that differs by more than `tolerance`, or empty.
QString difference(const QImage& actual, const QImage& expected, int tolerance)
{
    // Must come first: the loops below take their bounds from `actual` and index `expected` with
    // them.
    if (actual.size() != expected.size())
        return QStringLiteral("size %1 x %2, expected %3 x %4")
            .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    // Both images must hold four bytes per pixel. Byte i of a row belongs to pixel i / 4 and
    // sample i % 4, so byte 14 is the blue of pixel 3.
    for (int y = 0; y < actual.height(); ++y) {
        const uchar* a = actual.constScanLine(y);
        const uchar* e = expected.constScanLine(y);
        for (int i = 0; i < actual.width() * 4; ++i)
            if (std::abs(int(a[i]) - int(e[i])) > tolerance)
                return QStringLiteral("pixel %1,%2 sample %3: %4, expected %5")
                    .arg(i / 4).arg(y).arg(i % 4).arg(a[i]).arg(e[i]);
    }
    return QString();
}

// Spreads 8-bit samples of one to four channels over RGBA, so that images of different channel
// counts can be compared by one loop. One channel is grey, two are grey with alpha, three are RGB
// and four RGBA.
QImage as_rgba(const tesslib::Image& im)
{
    QImage out(im.width, im.height, QImage::Format_RGBA8888);
    for (int y = 0; y < im.height; ++y) {
        const std::uint8_t* p = im.row(y);
        uchar* q = out.scanLine(y);
        for (int x = 0; x < im.width; ++x, p += im.channels, q += 4) {
            // With fewer than three channels the single grey sample is repeated in red, green and
            // blue.
            const bool grey = im.channels < 3;
            q[0] = p[0];
            q[1] = grey ? p[0] : p[1];
            q[2] = grey ? p[0] : p[2];
            // Alpha is the second sample of two or the fourth of four; a picture without alpha
            // becomes opaque.
            q[3] = im.channels == 2 ? p[1] : im.channels == 4 ? p[3] : 255;
        }
    }
    return out;
}

// Returns the message of the tesslib::Error that a full decode throws, or an empty string when the
// decode succeeds. Callers that require a message therefore also require the refusal.
QString error_of_decode(const QString& path)
{
    try {
        tesslib::decode_image(utf8(path));
    } catch (const tesslib::Error& e) {
        return QString::fromStdString(e.what());
    }
    return QString();
}

// The position of a box's size field, found by its type.
int box_at(const QByteArray& file, const char* type)
{
    // A box begins with a four-byte size followed by its four-character type, so the size lies 4
    // bytes before the match. This is a plain text search for the first occurrence, not a walk
    // through the boxes.
    const int at = file.indexOf(type);
    // Covers both a type that is not found (-1) and a match too near the start to have a size
    // field before it.
    return at < 4 ? -1 : at - 4;
}

// Asks libheif itself for the primary picture's luma depth, independently of tesslib. Any failure
// leaves -1, which no expected depth equals.
int luma_bits(const QString& path)
{
    heif_context* ctx = heif_context_alloc();
    int bits = -1;
    if (heif_context_read_from_file(ctx, qPrintable(path), nullptr).code == heif_error_Ok) {
        heif_image_handle* handle = nullptr;
        if (heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
            bits = heif_image_handle_get_luma_bits_per_pixel(handle);
            // Released before the context it was obtained from.
            heif_image_handle_release(handle);
        }
    }
    heif_context_free(ctx);
    return bits;
}

// The file's first thumbnail decoded by libheif, reduced by area as if it
// were the full picture of `full_width` x `full_height`.
tesslib::Image thumbnail_reduced(const QString& path, int bound, int full_width, int full_height)
{
    // The same reducer and bound as the comparison with the full picture uses, so that the two
    // results differ only by the picture fed in.
    tesslib::detail::AreaReducer area(bound, nullptr);
    area.set_full_size(full_width, full_height);
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* primary = nullptr;
    heif_image_handle* thumb = nullptr;
    heif_image* image = nullptr;
    heif_item_id id = 0;
    // Each step needs the one before, and && stops at the first failure. One ID is asked for, so a
    // result of 1 means that the file has at least one thumbnail.
    if (heif_context_read_from_file(ctx, qPrintable(path), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(ctx, &primary).code == heif_error_Ok
        && heif_image_handle_get_list_of_thumbnail_IDs(primary, &id, 1) == 1
        && heif_image_handle_get_thumbnail(primary, id, &thumb).code == heif_error_Ok
        && heif_decode_image(thumb, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
               == heif_error_Ok) {
        int stride = 0;
        // One interleaved plane of 8-bit RGB. Its rows lie `stride` bytes apart, which may be more
        // than 3 * w, so a row's address must come from the stride.
        const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int w = heif_image_get_primary_width(image);
        const int h = heif_image_get_primary_height(image);
        // The sides are those of the decoded thumbnail, while the reducer was told the full
        // picture's sides above. Rows are then fed from top to bottom.
        area.begin(w, h, 3);
        for (int y = 0; y < h; ++y)
            area.pixels(y, plane + std::size_t(y) * std::size_t(stride), 0, 1, w);
    }
    heif_image_release(image);
    heif_image_handle_release(thumb);
    heif_image_handle_release(primary);
    heif_context_free(ctx);
    return area.finish();
}

// Opaque, as alpha, red, green and blue: the same colour as the "#204080" that grid_of gives to
// create_image. The two must be changed together, or the gaps of every compared grid will differ.
constexpr QRgb kBackground = 0xff204080;

}  // namespace

// Qt Test runs the private slots in order, and runs a test once for each row of the `_data` slot
// of the same name. The tests share one temporary folder, so a file left by one can be met by
// another; heif_file relies on that, and tests remove an old output where its presence would
// mislead them.
class TestFormats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void webp_grid_equals_dwebp_data();
    void webp_grid_equals_dwebp();
    void webp_info_from_the_header_alone_data();
    void webp_info_from_the_header_alone();
    void webp_reduced_read_data();
    void webp_reduced_read();

    void heif_grid_equals_heif_convert_data();
    void heif_grid_equals_heif_convert();
    void heif_rotated_is_upright();
    void profile_carried_data();
    void profile_carried();
    void heif_info_from_the_header_alone();
    void heif_reduced_read_data();
    void heif_reduced_read();
    void damaged_files_refused_data();
    void damaged_files_refused();
    void heif_destinations_refused_data();
    void heif_destinations_refused();
    void judged_before_decoded_data();
    void judged_before_decoded();
    void source_opened_once_data();
    void source_opened_once();

private:
    // Gives a name inside the temporary folder without creating anything there.
    QString path(const QString& name) const { return dir_.filePath(name); }
    // The grid of `src` written by create_image, read back by Qt.
    QImage grid_of(const QString& src, int cols, int rows, int gap);
    // `name` made by heif-enc from a test picture; empty with a skip reason
    // in `why` when the tool or its codec is missing here.
    QString heif_file(const QString& name, const QString& picture, const QStringList& options, QString* why);
    // `kind` picks the picture and the encoder's options. Unlike heif_file it makes the file anew
    // at each call, so a test may overwrite the result in place. Empty with a reason in `why` on
    // failure.
    QString webp_file(const QString& name, const QString& kind, QString* why);
    // A sound file named `base`: a WebP of the kind its stem names
    // ("alpha.webp"), else a HEIF of the JPEG test picture; empty as above.
    QString sound_file(const QString& base, QString* why);

    // Made once for the whole run and removed with its contents when the test object is destroyed.
    QTemporaryDir dir_;
};

// A failure here stops Qt Test from running the tests, which could not write their files.
void TestFormats::initTestCase() { QVERIFY(dir_.isValid()); }

// Writes to "grid.png" in the shared folder and returns it in 8 bits, or a null image if
// create_image throws. The file stays on disk until the next call, and the 10-bit comparison opens
// it again at its full depth.
QImage TestFormats::grid_of(const QString& src, int cols, int rows, int gap)
{
    const QString out = path(QStringLiteral("grid.png"));
    // Without this, a grid left by an earlier test could be read as the result of this one.
    QFile::remove(out);
    try {
        tesslib::create_image(utf8(src), utf8(out), cols, rows, gap, std::string("#204080"));
    } catch (const tesslib::Error& e) {
        // The message goes to the test log, because the caller only sees a null image.
        qWarning("create_image: %s", e.what());
        return QImage();
    }
    return reference(out);
}

QString TestFormats::heif_file(const QString& name, const QString& picture, const QStringList& options, QString* why)
{
    // Only heif-enc is run here; heif-convert is asked for as well because the tests that compare
    // grids decode the same file with it.
    if (!have("heif-enc") || !have("heif-convert")) {
        *why = QStringLiteral("heif-enc or heif-convert is not installed (Debian's libheif-examples)");
        return QString();
    }
    const QString out = path(name);
    // Encoded once and then reused by name, whatever the other arguments. So each combination of
    // picture and options needs a name of its own, and a test that damages the file must write the
    // damaged bytes under another name.
    if (QFile::exists(out))
        return out;
    // The output's suffix is what tells HEIC from AVIF here, since "photo.heic" and "photo.avif"
    // are made with the same empty options.
    const QString failed = run(QStringLiteral("heif-enc"), options + QStringList{QStringLiteral("-o"), out, kData + picture});
    // A failure becomes a reason to skip, not a test failure, because heif-enc may have been built
    // without the codec. The tool's output is cut to 300 characters.
    if (!failed.isEmpty()) {
        *why = QStringLiteral("this machine's heif-enc cannot make %1: %2").arg(name, failed.left(300));
        return QString();
    }
    return out;
}

QString TestFormats::sound_file(const QString& base, QString* why)
{
    // The text before the first dot is the kind, so "alpha.webp" is made as kind "alpha".
    if (base.endsWith(u".webp"))
        return webp_file(base, base.section(u'.', 0, 0), why);
    return heif_file(base, QStringLiteral("/jpeg/testorig.jpg"), {}, why);
}

QString TestFormats::webp_file(const QString& name, const QString& kind, QString* why)
{
    // All four tools are required together, although only cwebp and img2webp run here: the grid
    // comparison needs webpmux and dwebp for the same file.
    if (!have("cwebp") || !have("dwebp") || !have("img2webp") || !have("webpmux")) {
        *why = QStringLiteral("the webp tools are not installed (Debian's webp)");
        return QString();
    }
    const QString out = path(name);
    const QString photo = kData + QStringLiteral("/jpeg/testorig.jpg");
    const QString drawing = kData + QStringLiteral("/jpeg/vgl_5674_0098.png");
    const QString alpha = kData + QStringLiteral("/pngsuite/basn6a08.png");
    QString failed;
    // Each kind fixes both the coding and the picture, and the tests' expected sizes follow from
    // it: the photo is 227 x 149, the drawing 120 x 96 and the alpha picture 32 x 32. A kind that
    // matches none of the four names gets the animation.
    if (kind == u"lossy") {
        failed = run(QStringLiteral("cwebp"), {QStringLiteral("-quiet"), photo, QStringLiteral("-o"), out});
    } else if (kind == u"lossless") {
        failed = run(QStringLiteral("cwebp"), {QStringLiteral("-quiet"), QStringLiteral("-lossless"), drawing,
                                               QStringLiteral("-o"), out});
    } else if (kind == u"alpha") {
        failed = run(QStringLiteral("cwebp"), {QStringLiteral("-quiet"), alpha, QStringLiteral("-o"), out});
    } else if (kind == u"lossless alpha") {
        failed = run(QStringLiteral("cwebp"),
                     {QStringLiteral("-quiet"), QStringLiteral("-lossless"), alpha, QStringLiteral("-o"), out});
    } else {
        // Two frames of one size, the first lossless and the whole canvas.
        const QString second = path(QStringLiteral("second.webp"));
        // Stretches the photo from 227 x 149 to the drawing's 120 x 96, because the frames of an
        // animation made by img2webp must have one size.
        failed = run(QStringLiteral("cwebp"), {QStringLiteral("-quiet"), QStringLiteral("-resize"), QStringLiteral("120"),
                                               QStringLiteral("96"), photo, QStringLiteral("-o"), second});
        // `-lossy` applies to the frames after it, so the drawing before it keeps img2webp's
        // lossless default. The second frame is only encoded if its own file was made.
        if (failed.isEmpty())
            failed = run(QStringLiteral("img2webp"), {drawing, QStringLiteral("-lossy"), second, QStringLiteral("-o"), out});
    }
    if (!failed.isEmpty())
        *why = failed;
    return failed.isEmpty() ? out : QString();
}

// `channels` is what read_image_info must report for the kind. "animated" is not a name webp_file
// tests for, so it falls to its last branch.
void TestFormats::webp_grid_equals_dwebp_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("channels");
    QTest::newRow("lossy") << "lossy" << 3;
    QTest::newRow("lossless") << "lossless" << 3;
    QTest::newRow("lossy with alpha") << "alpha" << 4;
    QTest::newRow("lossless with alpha") << "lossless alpha" << 4;
    QTest::newRow("animated") << "animated" << 3;
}

void TestFormats::webp_grid_equals_dwebp()
{
    QFETCH(QString, kind);
    QFETCH(int, channels);
    QString why;
    const QString src = webp_file(kind + QStringLiteral(".webp"), kind, &why);
    if (src.isEmpty())
        QSKIP(qPrintable(why));

    // dwebp decodes a still picture only: an animation's first frame is
    // taken out of it first.
    QString still = src;
    if (kind == u"animated") {
        // Only the decoder's input is replaced; tesslib still gets the whole animation, and so
        // must pick the first frame itself.
        still = path(QStringLiteral("frame1.webp"));
        const QString failed = run(QStringLiteral("webpmux"),
                                   {QStringLiteral("-get"), QStringLiteral("frame"), QStringLiteral("1"), src,
                                    QStringLiteral("-o"), still});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    const QString decoded = path(kind + QStringLiteral(".png"));
    const QString failed = run(QStringLiteral("dwebp"), {QStringLiteral("-quiet"), still, QStringLiteral("-o"), decoded});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QImage tile = reference(decoded);
    QVERIFY(!tile.isNull());

    // The header's size must be that of the picture dwebp decodes.
    const tesslib::ImageInfo info = tesslib::read_image_info(utf8(src));
    QCOMPARE(info.width, tile.width());
    QCOMPARE(info.height, tile.height());
    QCOMPARE(info.channels, channels);
    const QImage grid = grid_of(src, 3, 2, 4);
    QVERIFY(!grid.isNull());
    // No tolerance: the samples must equal dwebp's exactly, alpha included, and so must the gaps.
    // With 3 columns, 2 rows and a gap of 4, a tile put one pixel off would show.
    const QString diff = difference(grid, naive_grid(tile, 3, 2, 4, kBackground), 0);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// The pixel data are garbage, the header sound: the size still comes out,
// while the full decode refuses the file.
void TestFormats::webp_info_from_the_header_alone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("channels");
    QTest::newRow("simple (VP8)") << "lossy" << 3;
    QTest::newRow("lossless (VP8L)") << "lossless" << 3;
    QTest::newRow("extended (VP8X)") << "alpha" << 4;
}

void TestFormats::webp_info_from_the_header_alone()
{
    QFETCH(QString, kind);
    QFETCH(int, channels);
    QString why;
    const QString src = webp_file(QStringLiteral("garbled-") + kind + QStringLiteral(".webp"), kind, &why);
    if (src.isEmpty())
        QSKIP(qPrintable(why));
    // Read while the file is still sound, because the garbled bytes are written over the same path
    // below. The next row gets a fresh file from webp_file.
    const tesslib::ImageInfo sound = tesslib::read_image_info(utf8(src));
    QByteArray bytes = read_all(src);
    // The first 30 bytes are kept: 12 of RIFF header, 8 of chunk header and 10 that hold the size
    // in a VP8 or VP8X chunk. The rest gets a fixed pattern, so each run sees the same damage;
    // byte 30 becomes 0x5a ^ 0xd2 = 0x88. The file's length does not change, so it is not a
    // truncated file.
    for (int i = 30; i < bytes.size(); ++i)
        bytes[i] = char(0x5a ^ (i * 7));
    QVERIFY(write_all(src, bytes));

    const tesslib::ImageInfo info = tesslib::read_image_info(utf8(src));
    QCOMPARE(info.width, sound.width);
    QCOMPARE(info.height, sound.height);
    QCOMPARE(info.channels, channels);
    QVERIFY(info.width > 0 && info.height > 0);
    // An empty string, meaning that the decode succeeded, fails this check too. The message must
    // open with the quoted path.
    const QString error = error_of_decode(src);
    QVERIFY2(error.startsWith(QLatin1Char('\'') + src + QLatin1Char('\'')), qPrintable(error));
}

// libwebp's scaled decode: the picture fitted to the bound, the full size
// told, and close to the full decode reduced by area.
void TestFormats::webp_reduced_read_data()
{
    // The longer side is brought to the bound and the other follows: for 64, the photo's height is
    // 149 * 64 / 227 = 42.0; for 50, the drawing's is 96 * 50 / 120 = 40. A bound of 400 exceeds
    // both sides of the photo, which is then left at its size and not enlarged.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("fit_w");
    QTest::addColumn<int>("fit_h");
    // The photo is 227 x 149, the drawing (and the animation's canvas) 120 x 96, the alpha picture 32 x 32.
    QTest::newRow("lossy, 64") << "lossy" << 64 << 64 << 42;
    QTest::newRow("lossless, 50") << "lossless" << 50 << 50 << 40;
    QTest::newRow("alpha, 16") << "alpha" << 16 << 16 << 16;
    QTest::newRow("animated, 40") << "animated" << 40 << 40 << 32;
    QTest::newRow("lossy, within the bound") << "lossy" << 400 << 227 << 149;
}

void TestFormats::webp_reduced_read()
{
    QFETCH(QString, kind);
    QFETCH(int, bound);
    QFETCH(int, fit_w);
    QFETCH(int, fit_h);
    QString why;
    const QString src = webp_file(QStringLiteral("reduced-") + kind + QStringLiteral(".webp"), kind, &why);
    if (src.isEmpty())
        QSKIP(qPrintable(why));
    const tesslib::Image full = tesslib::decode_image(utf8(src));
    const tesslib::ReducedImage reduced = tesslib::read_reduced(utf8(src), bound);
    // The reduced copy must still tell the size of the whole picture, not its own.
    QCOMPARE(reduced.full_width, full.width);
    QCOMPARE(reduced.full_height, full.height);
    QCOMPARE(reduced.channels, full.channels);
    QCOMPARE(reduced.width, fit_w);
    QCOMPARE(reduced.height, fit_h);

    // The yardstick: the full decode put through tesslib's own reducer with the same bound, row by
    // row from the top.
    tesslib::detail::AreaReducer area(bound, nullptr);
    area.begin(full.width, full.height, full.channels);
    for (int y = 0; y < full.height; ++y)
        area.pixels(y, full.row(y), 0, 1, full.width);
    const tesslib::Image expected = area.finish();
    tesslib::Image got = tesslib::allocate_image(reduced.width, reduced.height, reduced.channels);
    // Checked before the copy below, which would otherwise write past the end of `got` if
    // read_reduced returned more bytes than its size and channels call for.
    QCOMPARE(std::size_t(got.pixels.size()), reduced.pixels.size());
    std::copy(reduced.pixels.begin(), reduced.pixels.end(), got.pixels.begin());
    // Within the bound nothing is scaled, so the pixels must be those of the full decode exactly.
    if (fit_w == full.width) {
        QVERIFY(got.pixels == full.pixels);
        return;
    }
    // libwebp's own filter is not an area average: the mean difference is
    // small, not nil.
    const QImage a = as_rgba(got);
    const QImage b = as_rgba(expected);
    // The mean is taken over four samples a pixel. For a picture without alpha the fourth is 255
    // on both sides and adds nothing, so three colours off by 4 each give a mean of 3, not 4.
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < a.width() * 4; ++i)
            total += std::abs(int(a.constScanLine(y)[i]) - int(b.constScanLine(y)[i]));
    const double mean = total / (double(a.width()) * a.height() * 4);
    QVERIFY2(mean < 4.0, qPrintable(QStringLiteral("mean difference %1").arg(mean)));
}

void TestFormats::heif_grid_equals_heif_convert_data()
{
    // The name is also the key under which heif_file keeps the file, which is why the 4:4:4 row is
    // "photo444.avif" and not "photo.avif". `bits` is the coded depth that the file must turn out
    // to have.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("channels");
    const QString photo = QStringLiteral("/jpeg/testorig.jpg");  // 227 x 149: odd sides
    const QString alpha = QStringLiteral("/pngsuite/basn6a08.png");
    const QString deep = QStringLiteral("/jpeg/monkey16.png");  // 16-bit: heif-enc makes 10
    const QString deep_alpha = QStringLiteral("/pngsuite/basn6a16.png");
    QTest::newRow("HEIC") << "photo.heic" << photo << QStringList() << 8 << 3;
    QTest::newRow("HEIC with alpha") << "alpha.heic" << alpha << QStringList() << 8 << 4;
    QTest::newRow("HEIC, 10 bits") << "deep.heic" << deep << QStringList() << 10 << 3;
    QTest::newRow("HEIC, 10 bits with alpha") << "deep-alpha.heic" << deep_alpha << QStringList() << 10 << 4;
    QTest::newRow("AVIF") << "photo.avif" << photo << QStringList() << 8 << 3;
    QTest::newRow("AVIF with alpha") << "alpha.avif" << alpha << QStringList() << 8 << 4;
    QTest::newRow("AVIF 4:4:4") << "photo444.avif" << photo << QStringList{"-p", "chroma=444"} << 8 << 3;
    // Debian 12's libaom encodes 10 bits in 4:2:2 only.
    QTest::newRow("AVIF, 10 bits") << "deep.avif" << deep << QStringList{"-p", "chroma=422"} << 10 << 3;
    QTest::newRow("AVIF, 10 bits with alpha") << "deep-alpha.avif" << deep_alpha << QStringList{"-p", "chroma=422"}
                                              << 10 << 4;
}

void TestFormats::heif_grid_equals_heif_convert()
{
    QFETCH(QString, name);
    QFETCH(QString, picture);
    QFETCH(QStringList, options);
    QFETCH(int, bits);
    QFETCH(int, channels);
    QString why;
    const QString src = heif_file(name, picture, options, &why);
    if (src.isEmpty())
        QSKIP(qPrintable(why));
    // Checks the made file before the library: if heif-enc chose another depth, the row would not
    // test what its name says.
    QCOMPARE(luma_bits(src), bits);

    const QString decoded = path(name + QStringLiteral(".png"));
    const QString failed = run(QStringLiteral("heif-convert"), {src, decoded});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QImage tile = reference(decoded);
    QVERIFY(!tile.isNull());

    const tesslib::ImageInfo info = tesslib::read_image_info(utf8(src));
    QCOMPARE(info.width, tile.width());
    QCOMPARE(info.height, tile.height());
    QCOMPARE(info.channels, channels);
    // Anything deeper than 8 bits is reported as 16, since that is the depth the samples are
    // scaled to.
    QCOMPARE(info.depth, bits > 8 ? 16 : 8);
    const QImage grid = grid_of(src, 3, 2, 3);
    QVERIFY(!grid.isNull());
    // One level is allowed because the two 16-bit scalings of a 10-bit sample differ by at most 63
    // of 65535 (65535 against 1023 << 6 = 65472). That is a quarter of an 8-bit level, enough to
    // tip the rounding by one.
    const QString diff = difference(grid, naive_grid(tile, 3, 2, 3, kBackground), 1);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    if (bits == 8)
        return;
    // Deeper samples are scaled to the full 16 bits (the top level is
    // 65535); heif-convert shifts them (v << 6 for 10 bits). At the file's
    // own `bits`, the two agree within a level.
    const QImage deep(path(QStringLiteral("grid.png")), "PNG");
    const QImage theirs(decoded, "PNG");
    // Four samples of 16 bits. A grid that had been written in 8 bits would pass the comparison
    // above and fail here.
    QCOMPARE(deep.depth(), 64);
    QCOMPARE(theirs.depth(), 64);
    // Both are brought to one layout of four 16-bit samples per pixel, so that one index serves
    // both rows.
    const QImage ours64 = deep.convertToFormat(QImage::Format_RGBA64);
    const QImage theirs64 = theirs.convertToFormat(QImage::Format_RGBA64);
    // The highest level at the file's depth: 1023 for 10 bits.
    const int top = (1 << bits) - 1;
    for (int y = 0; y < theirs64.height(); ++y) {
        // Only the first tile is compared. It begins after the gap of 3, so 3 rows down and 3
        // pixels of four samples in.
        const auto* o = reinterpret_cast<const quint16*>(ours64.constScanLine(3 + y)) + 4 * 3;
        const auto* t = reinterpret_cast<const quint16*>(theirs64.constScanLine(y));
        for (int i = 0; i < 4 * theirs64.width(); ++i) {
            // Scales back to the file's levels, with half the divisor added to round to the
            // nearest. Level 512 of 10 bits is stored as 32800 and gives (32800 * 1023 + 32767) /
            // 65535 = 512; heif-convert stores 512 << 6 = 32768, which shifts back to 512. The
            // product fits an int at these depths.
            const int mine = (o[i] * top + 32767) / 65535;
            const int heif_convert = t[i] >> (16 - bits);
            if (std::abs(mine - heif_convert) > 1)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 sample %3: %4 of %5 levels, heif-convert %6")
                                     .arg(i / 4).arg(y).arg(i % 4).arg(mine).arg(top + 1).arg(heif_convert)));
        }
    }
}

void TestFormats::profile_carried_data()
{
    QTest::addColumn<QString>("made");  // the file's name, which says how it is made

    QTest::newRow("HEIC, heif-enc") << "profiled.heic";
    QTest::newRow("WebP, cwebp") << "profiled.webp";
    QTest::newRow("TIFF, Qt") << "profiled.tif";
}

// Each maker keeps a PNG's iCCP as its format holds a profile (HEIF 'prof',
// WebP ICCP, a TIFF tag): the grid carries the same bytes, as it would from
// the PNG itself, and the preview's reduced copy says so, so that the window
// shows it converted.
void TestFormats::profile_carried()
{
    QFETCH(QString, made);
    QFile profile(QStringLiteral("/usr/share/color/icc/ghostscript/a98.icc"));
    // The profile comes from the system's Ghostscript package, so its absence skips the test.
    if (!profile.open(QIODevice::ReadOnly))
        QSKIP("Ghostscript's Adobe RGB profile is not installed");
    const QByteArray icc = profile.readAll();
    QImage picture(48, 32, QImage::Format_RGB888);
    picture.fill(QColor(200, 100, 50));
    // Tags the picture without changing its samples. Qt then writes the profile into the PNG and
    // the TIFF it saves.
    picture.setColorSpace(QColorSpace::fromIccProfile(icc));
    const QString png = path(QStringLiteral("profiled.png"));
    QVERIFY(picture.save(png));
    const QString source = path(made);
    // The suffix picks the maker. heif_file is not used, because it looks for its picture in the
    // test data and this one was just made in the temporary folder.
    if (made.endsWith(QStringLiteral(".heic"))) {
        if (!have("heif-enc"))
            QSKIP("heif-enc is not installed (Debian's libheif-examples)");
        const QString failed = run(QStringLiteral("heif-enc"), {QStringLiteral("-o"), source, png});
        if (!failed.isEmpty())
            QSKIP(qPrintable(QStringLiteral("this machine's heif-enc cannot make a HEIC: ") + failed.left(300)));
    } else if (made.endsWith(QStringLiteral(".webp"))) {
        if (!have("cwebp"))
            QSKIP("cwebp is not installed (Debian's webp)");
        // cwebp copies no metadata unless told to, so without `-metadata icc` the WebP would have
        // no profile to carry.
        const QString failed = run(QStringLiteral("cwebp"), {QStringLiteral("-quiet"), QStringLiteral("-metadata"),
                                                             QStringLiteral("icc"), png, QStringLiteral("-o"), source});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    } else {
        // The TIFF is saved straight from the picture, not by way of the PNG.
        QVERIFY(picture.save(source));
    }

    // Both a PNG and a JPEG grid must hold the profile byte for byte, since the two formats store
    // it in different ways.
    for (const QString& name : {QStringLiteral("grid.png"), QStringLiteral("grid.jpg")}) {
        const QString out = path(name);
        tesslib::create_image(utf8(source), utf8(out), 2, 2, 3, std::string("#336699"));
        QCOMPARE(QImage(out).colorSpace().iccProfile(), icc);
    }
    // The opposite case: with the option off the same source must give a grid with no profile at
    // all.
    tesslib::Options strip;
    strip.keep_profile_and_resolution = false;
    const QString out = path(QStringLiteral("stripped.png"));
    tesslib::create_image(utf8(source), utf8(out), 2, 2, 3, std::string("#336699"), strip);
    QVERIFY(QImage(out).colorSpace().iccProfile().isEmpty());

    // A bound of 16 is below the 48 x 32 picture, so this is a copy that was really reduced, and
    // the profile must come with it.
    const tesslib::ReducedImage reduced = tesslib::read_reduced(utf8(source), 16);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(reduced.icc.data()), qsizetype(reduced.icc.size())), icc);
}

// heif-enc writes no rotation: the file's 'pixi' property (16 bytes) is
// replaced by an 'irot' of the same length, a quarter turn anticlockwise,
// which the picture's properties then include.
void TestFormats::heif_rotated_is_upright()
{
    QString why;
    const QString plain = heif_file(QStringLiteral("photo.heic"), QStringLiteral("/jpeg/testorig.jpg"), {}, &why);
    if (plain.isEmpty())
        QSKIP(qPrintable(why));
    QByteArray bytes = read_all(plain);
    const int pixi = box_at(bytes, "pixi");
    QVERIFY(pixi > 0);
    // The replacement must have the same length, because the file stores the position of its coded
    // data as offsets. A shift of even one byte would make them point elsewhere.
    QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + pixi), 16u);
    // Four bytes of size (0x10 = 16), four of type and one of angle make 9; seven zero bytes fill
    // up the 16. The length is given explicitly because the literal starts with a null byte. The
    // picture refers to its properties by their place in the list, so the new one is found where
    // the old one was.
    bytes.replace(pixi, 16, QByteArray("\0\0\0\x10irot\x01", 9) + QByteArray(7, '\0'));
    const QString src = path(QStringLiteral("turned.heic"));
    QVERIFY(write_all(src, bytes));

    const QString decoded = path(QStringLiteral("photo.heic.png"));
    // The unturned file is decoded and Qt does the turning, so the expected picture does not
    // depend on how heif-convert treats a rotation.
    const QString failed = run(QStringLiteral("heif-convert"), {plain, decoded});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Turned a quarter anticlockwise: the upright picture's right column is
    // the top row.
    const QImage upright = reference(decoded).transformed(QTransform().rotate(-90));
    QCOMPARE(upright.size(), QSize(149, 227));

    // The header-only read must already swap the sides: 227 x 149 is told as 149 x 227.
    const tesslib::ImageInfo info = tesslib::read_image_info(utf8(src));
    QCOMPARE(info.width, 149);
    QCOMPARE(info.height, 227);
    const QImage grid = grid_of(src, 2, 1, 0);
    const QString diff = difference(grid, naive_grid(upright, 2, 1, 0, kBackground), 1);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    // The dry run of the program must use the upright size as well: two tiles of 149 without a gap
    // are 298 wide.
    QProcess dry;
    dry.start(QStringLiteral(TESSGRID), {QStringLiteral("--dry-run"), QStringLiteral("--cols"), QStringLiteral("2"),
                                        QStringLiteral("--rows"), QStringLiteral("1"), QStringLiteral("--gap"),
                                        QStringLiteral("0"), src, path(QStringLiteral("dry.png"))});
    QVERIFY(dry.waitForFinished(30000));
    QCOMPARE(dry.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(dry.readAllStandardOutput()).trimmed(), QStringLiteral("298 x 227 PNG"));
}

// The coded data garbled, the boxes sound: the size still comes out.
void TestFormats::heif_info_from_the_header_alone()
{
    QString why;
    const QString plain = heif_file(QStringLiteral("photo.heic"), QStringLiteral("/jpeg/testorig.jpg"), {}, &why);
    if (plain.isEmpty())
        QSKIP(qPrintable(why));
    QByteArray bytes = read_all(plain);
    const int mdat = box_at(bytes, "mdat");
    QVERIFY(mdat > 0);
    // Skips the box's size and type, so that the box structure stays readable. Everything up to
    // the end of the file is overwritten, which suits a file whose coded data come last.
    for (int i = mdat + 8; i < bytes.size(); ++i)
        bytes[i] = char(0x5a ^ (i * 7));
    const QString src = path(QStringLiteral("garbled.heic"));
    QVERIFY(write_all(src, bytes));
    const tesslib::ImageInfo info = tesslib::read_image_info(utf8(src));
    QCOMPARE(info.width, 227);
    QCOMPARE(info.height, 149);
    QCOMPARE(info.channels, 3);
    // The decode must fail, and call the file damaged, not truncated: its length is unchanged.
    const QString error = error_of_decode(src);
    QVERIFY2(error.startsWith(QLatin1Char('\'') + src + QLatin1String("' is damaged")), qPrintable(error));
}

// The file's own thumbnail where it covers the bound, else the picture
// decoded and reduced by area.
void TestFormats::heif_reduced_read_data()
{
    QTest::addColumn<int>("bound");
    QTest::addColumn<bool>("thumbnail");
    QTest::addColumn<int>("fit_w");
    QTest::addColumn<int>("fit_h");
    // The picture is 227 x 149, its thumbnail 64 pixels wide.
    QTest::newRow("thumbnail big enough") << 64 << true << 64 << 42;
    QTest::newRow("thumbnail bigger than needed") << 40 << true << 40 << 26;
    QTest::newRow("thumbnail too small") << 100 << false << 100 << 66;
}

void TestFormats::heif_reduced_read()
{
    QFETCH(int, bound);
    QFETCH(bool, thumbnail);
    QFETCH(int, fit_w);
    QFETCH(int, fit_h);
    QString why;
    const QString src = heif_file(QStringLiteral("thumbnailed.heic"), QStringLiteral("/jpeg/testorig.jpg"),
                                  {QStringLiteral("-t"), QStringLiteral("64")}, &why);
    if (src.isEmpty())
        QSKIP(qPrintable(why));
    // Asks for the choice directly, since the size of the result alone does not tell which picture
    // it was made from.
    QCOMPARE(tesslib::detail::heif_thumbnail_serves(utf8(src), bound), thumbnail);
    const tesslib::Image full = tesslib::decode_image(utf8(src));
    const tesslib::ReducedImage reduced = tesslib::read_reduced(utf8(src), bound);
    // The full size is that of the picture even when the thumbnail supplied the pixels.
    QCOMPARE(reduced.full_width, 227);
    QCOMPARE(reduced.full_height, 149);
    QCOMPARE(reduced.width, fit_w);
    QCOMPARE(reduced.height, fit_h);
    QCOMPARE(reduced.channels, 3);

    tesslib::detail::AreaReducer area(bound, nullptr);
    area.begin(full.width, full.height, full.channels);
    for (int y = 0; y < full.height; ++y)
        area.pixels(y, full.row(y), 0, 1, full.width);
    // The full picture reduced: what the result must equal without the thumbnail, and must not
    // equal with it.
    const tesslib::Image expected = area.finish();
    if (!thumbnail) {
        QVERIFY(same_bytes(reduced.pixels, expected.pixels));
        return;
    }
    // The thumbnail is a picture of its own, made by the encoder: the
    // result is that picture reduced, not the full one.
    QVERIFY(!same_bytes(reduced.pixels, expected.pixels));
    // The thumbnail is decoded by libheif here and reduced for the full sides, so that the fit
    // matches the one read_reduced reports.
    const tesslib::Image from_thumbnail = thumbnail_reduced(src, bound, 227, 149);
    QCOMPARE(from_thumbnail.width, fit_w);
    QVERIFY(same_bytes(reduced.pixels, from_thumbnail.pixels));
}

// Refused by tessgrid with a message naming the file and exit status 1, the
// destination as it was and nothing left beside it; read_reduced refuses
// them too.
void TestFormats::damaged_files_refused_data()
{
    // `damage` is a small command. "cut N" keeps the first N bytes, "cut N%" that share of them
    // and "cut -N" all but the last N; "brands" rewrites the ftyp box; "size N" writes N as both
    // sides. `cause` is text that the message must contain.
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("cause");
    for (const char* base : {"photo.heic", "photo.avif"}) {
        const QString b = QLatin1String(base);
        QTest::addRow("%s cut in its ftyp box", base) << b << "cut 20" << "is truncated";
        QTest::addRow("%s cut in its boxes", base) << b << "cut 200" << "is truncated";
        QTest::addRow("%s cut halfway", base) << b << "cut 50%" << "is truncated";
        QTest::addRow("%s without its last byte", base) << b << "cut -1" << "is truncated";
        QTest::addRow("%s with an MP4 video's ftyp", base) << b << "brands" << "is not an image in a known format";
        QTest::addRow("%s announcing 30000 x 30000", base) << b << "size 30000" << "too large to open";
        QTest::addRow("%s announcing 1000000 x 1000000", base) << b << "size 1000000" << "too large to open";
    }
    QTest::newRow("webp cut halfway") << "lossy.webp" << "cut 50%" << "is truncated";
    QTest::newRow("webp without its last byte") << "lossy.webp" << "cut -1" << "is truncated";
    QTest::newRow("webp cut in its header") << "lossy.webp" << "cut 20" << "is truncated";
    // Uses the alpha picture because the size is patched in the VP8X chunk, which the test
    // requires the file to have.
    QTest::newRow("webp announcing 20000 x 20000 with alpha") << "alpha.webp" << "size 20000"
                                                              << "too large to open";
}

void TestFormats::damaged_files_refused()
{
    QFETCH(QString, base);
    QFETCH(QString, damage);
    QFETCH(QString, cause);
    QString why;
    const bool webp = base.endsWith(u".webp");
    const QString sound = sound_file(base, &why);
    if (sound.isEmpty())
        QSKIP(qPrintable(why));
    QByteArray bytes = read_all(sound);
    const QString how = damage.section(u' ', 0, 0);
    const QString arg = damage.section(u' ', 1);
    if (how == u"cut") {
        // For a file of 1000 bytes, "50%" keeps 500, "-1" keeps 999 and "20" keeps 20. The percent
        // sign is tested first, because toInt() would give 0 for a text that still has it.
        const int keep = arg.endsWith(u'%') ? bytes.size() * arg.chopped(1).toInt() / 100
                         : arg.toInt() < 0   ? bytes.size() + arg.toInt()
                                             : arg.toInt();
        bytes.truncate(keep);
    } else if (how == u"brands") {
        // The ftyp box is the first in the file, so its size is the first four bytes.
        const int size = int(qFromBigEndian<quint32>(bytes.constData()));
        // The major brand follows the size and type, at byte 8. The four bytes at 12 are the
        // version and stay; the compatible brands run from 16 to the end of the box. Each is
        // replaced by one of equal length, so no later offset moves.
        bytes.replace(8, 4, "mp42");
        for (int at = 16; at + 4 <= size; at += 4)
            bytes.replace(at, 4, "isom");
    } else if (webp) {
        // The VP8X canvas: 24-bit sides less one, after the flags.
        const int at = bytes.indexOf("VP8X");
        QVERIFY(at > 0);
        // Stored less one, low byte first: 20000 becomes 19999 = 0x4e1f, written as 1f 4e 00. From
        // the chunk's name, 4 bytes of name, 4 of size and 4 of flags put the width at 12 and the
        // height at 15.
        const quint32 side = arg.toUInt() - 1;
        for (int i = 0; i < 3; ++i) {
            bytes[at + 12 + i] = char(side >> (8 * i));
            bytes[at + 15 + i] = char(side >> (8 * i));
        }
    } else {
        // Every item's 'ispe' (heif-enc writes one for the coded picture
        // and one for the picture cropped to the odd sides).
        int patched = 0;
        // The search goes on behind the type just found. When there is no further match, indexOf
        // gives -1, the position becomes -5 and the loop ends.
        for (int ispe = box_at(bytes, "ispe"); ispe > 0; ispe = bytes.indexOf("ispe", ispe + 8) - 4, ++patched) {
            // After 4 bytes each of size, type, and version with flags come the width at 12 and
            // the height at 16, both big-endian.
            qToBigEndian(arg.toUInt(), bytes.data() + ispe + 12);
            qToBigEndian(arg.toUInt(), bytes.data() + ispe + 16);
        }
        // Guards against a row that would test an unchanged file.
        QVERIFY(patched > 0);
    }
    const QString folder = path(QStringLiteral("damaged"));
    // Emptied for each row, because the files in it are counted at the end.
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString src = folder + QStringLiteral("/") + base;
    QVERIFY(write_all(src, bytes));
    const QString dst = folder + QStringLiteral("/grid.png");
    const QByteArray previous("the grid that was there before");
    QVERIFY(write_all(dst, previous));

    QProcess tessgrid;
    // Run as a separate process, since the exit status and the text on standard error are part of
    // what is tested.
    tessgrid.start(QStringLiteral(TESSGRID), {src, dst});
    QVERIFY(tessgrid.waitForFinished(60000));
    const QString said = QString::fromUtf8(tessgrid.readAllStandardError());
    QCOMPARE(tessgrid.exitCode(), 1);
    // The quoted path and the cause are both required: the user must learn which file is at fault
    // and why.
    QVERIFY2(said.contains(QLatin1Char('\'') + src + QLatin1Char('\'')) && said.contains(cause), qPrintable(said));
    QCOMPARE(read_all(dst), previous);
    // Only the source and the old grid may remain. Hidden files are counted too, so a temporary
    // file under a dotted name would be noticed.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Stays empty if read_reduced accepts the file, and then fails the check below.
    QString reduced_error;
    try {
        tesslib::read_reduced(utf8(src), 64);
    } catch (const tesslib::Error& e) {
        reduced_error = QString::fromStdString(e.what());
    }
    QVERIFY2(reduced_error.contains(cause), qPrintable(reduced_error));
}

// Read, never written, whatever Qt's plug-ins could do.
void TestFormats::heif_destinations_refused_data()
{
    QTest::addColumn<QString>("dst");
    // The suffix in capitals shows that the case of the extension makes no difference to the
    // refusal.
    QTest::newRow(".heic") << "out.heic";
    QTest::newRow(".HEIF") << "out.HEIF";
    QTest::newRow(".avif") << "out.avif";
}

void TestFormats::heif_destinations_refused()
{
    QFETCH(QString, dst);
    const QString src = kData + QStringLiteral("/jpeg/testorig.jpg");
    // The message gives the extension with its dot and in lower case, so "out.HEIF" is reported as
    // '.heif'.
    const QString ext = dst.mid(dst.lastIndexOf(u'.')).toLower();
    try {
        tesslib::create_image(utf8(src), utf8(path(dst)), 2, 2, 1, std::nullopt);
        QFAIL("a HEIF destination was written");
    } catch (const tesslib::Error& e) {
        QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("unknown image file extension '%1'").arg(ext));
    }
    QVERIFY(!QFile::exists(path(dst)));
    // The same judgement without any source file: grid_info is given the photo's width, height and
    // channels and must also call the destination unwritable.
    const tesslib::GridInfo grid = tesslib::grid_info({227, 149, 3}, utf8(path(dst)), 2, 2, 1);
    QVERIFY(!grid.writable());
}

void TestFormats::judged_before_decoded_data()
{
    QTest::addColumn<QString>("base");  // a sound file, garbled past its header
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("WebP with alpha to JPEG") << "alpha.webp" << 3 << 2 << "grid.jpg"
                                             << "JPEG cannot store transparency: save as PNG";
    // With the gap of 5 used below, 300 columns make 300 * 227 + 301 * 5 = 69605 pixels, and one
    // row 149 + 2 * 5 = 159.
    QTest::newRow("HEIC too wide for JPEG") << "photo.heic" << 300 << 1 << "grid.jpg"
                                            << "JPEG cannot store an image of 69605 x 159 pixels (at most 65,500 "
                                               "per side): save as PNG";
    // 120 x 120 photos make a grid of 27845 x 18485 pixels; the 200 x 200 of the next row make
    // 46405 x 30805.
    QTest::newRow("WebP too large to build for BMP") << "lossy.webp" << 120 << 120 << "grid.bmp"
                                                     << "is too large to build in memory";
    QTest::newRow("HEIC too large to build for BMP") << "photo.heic" << 200 << 200 << "grid.bmp"
                                                     << "is too large to build in memory";
}

// WebP and HEIF tell their size from the header and decode their picture
// only when asked: a grid refused by its size or its channels is refused
// from the header, before any of the picture is decoded. The pixels here
// are garbage, so a decode first would say so instead.
void TestFormats::judged_before_decoded()
{
    QFETCH(QString, base);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(QString, dst);
    QFETCH(QString, refusal);
    QString why;
    const bool webp = base.endsWith(u".webp");
    const QString sound = sound_file(base, &why);
    if (sound.isEmpty())
        QSKIP(qPrintable(why));
    QByteArray bytes = read_all(sound);
    // For WebP the first 30 bytes hold the size; for HEIF the boxes before the coded data do, and
    // these begin 8 bytes into mdat.
    const int from = webp ? 30 : box_at(bytes, "mdat") + 8;
    // Catches a missing mdat box: box_at then gives -1, and -1 + 8 = 7 fails the check.
    QVERIFY(from > 8);
    for (int i = from; i < bytes.size(); ++i)
        bytes[i] = char(0x5a ^ (i * 7));
    const QString src = path(QStringLiteral("garbled-") + base);
    QVERIFY(write_all(src, bytes));
    // Other tests write the same names, and the check that no file was written would otherwise
    // find theirs.
    QFile::remove(path(dst));

    // The file is damaged indeed: a grid that would be written says so.
    QString error;
    try {
        tesslib::create_image(utf8(src), utf8(path(QStringLiteral("small.png"))), 1, 1, 0, std::nullopt);
    } catch (const tesslib::Error& e) {
        error = QString::fromStdString(e.what());
    }
    QVERIFY2(error.startsWith(QLatin1Char('\'') + src + QLatin1Char('\'')), qPrintable(error));

    error.clear();
    try {
        // The message must be about the grid and not about the file: the refusal has to come
        // before the garbled data are reached.
        tesslib::create_image(utf8(src), utf8(path(dst)), cols, rows, 5, std::nullopt);
        QFAIL("written");
    } catch (const tesslib::Error& e) {
        error = QString::fromStdString(e.what());
    }
    QVERIFY2(error.contains(refusal), qPrintable(error));
    QVERIFY(!QFile::exists(path(dst)));
    // The refusal of the dry run, which reads the header alone.
    const tesslib::GridInfo grid = tesslib::grid_info(tesslib::read_image_info(utf8(src)), utf8(path(dst)), cols,
                                                      rows, 5);
    // The text must be the same to the letter, so that a dry run foretells exactly what the real
    // run would say.
    QCOMPARE(QString::fromStdString(grid.refusal), error);
}

void TestFormats::source_opened_once_data()
{
    QTest::addColumn<QString>("base");  // under the test data, or made by webp_file / heif_file
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QStringList>("options");
    // Short options with the value attached; the sheet rows below use the long ones.
    const QStringList grid{QStringLiteral("-c3"), QStringLiteral("-r2")};
    QTest::newRow("PNG to PNG") << "/pngsuite/basn2c08.png" << "grid.png" << grid;
    QTest::newRow("PNG to JPEG") << "/pngsuite/basn2c08.png" << "grid.jpg" << grid;
    QTest::newRow("PNG to BMP") << "/pngsuite/basn2c08.png" << "grid.bmp" << grid;
    QTest::newRow("JPEG to PNG") << "/jpeg/testorig.jpg" << "grid.png" << grid;
    QTest::newRow("JPEG to JPEG") << "/jpeg/testorig.jpg" << "grid.jpg" << grid;
    QTest::newRow("JPEG to BMP") << "/jpeg/testorig.jpg" << "grid.bmp" << grid;
    QTest::newRow("WebP to PNG") << "lossy.webp" << "grid.png" << grid;
    QTest::newRow("WebP to JPEG") << "lossy.webp" << "grid.jpg" << grid;
    QTest::newRow("WebP to BMP") << "lossy.webp" << "grid.bmp" << grid;
    QTest::newRow("HEIC to PNG") << "photo.heic" << "grid.png" << grid;
    QTest::newRow("HEIC to JPEG") << "photo.heic" << "grid.jpg" << grid;
    // A sheet's header, metadata, plan (and its warnings) and pixels from
    // the one open file too; a tile of 3 mm (35 pixels) has the 227 x 149
    // JPEG read reduced.
    const QStringList sheet{QStringLiteral("--sheet"), QStringLiteral("A6"), QStringLiteral("--tile"),
                            QStringLiteral("35x45mm"), QStringLiteral("--dpi"), QStringLiteral("100")};
    const QStringList small{QStringLiteral("--sheet"), QStringLiteral("A6"), QStringLiteral("--tile"),
                            QStringLiteral("3x3mm")};
    QTest::newRow("sheet: JPEG to PDF") << "/jpeg/testorig.jpg" << "sheet.pdf" << sheet;
    QTest::newRow("sheet: PNG to PDF") << "/pngsuite/basn2c08.png" << "sheet.pdf" << sheet;
    QTest::newRow("sheet: HEIC to PDF") << "photo.heic" << "sheet.pdf" << sheet;
    QTest::newRow("sheet: JPEG to PNG") << "/jpeg/testorig.jpg" << "sheet.png" << sheet;
    QTest::newRow("sheet: JPEG to PNG, reduced") << "/jpeg/testorig.jpg" << "sheet.png" << small;
    QTest::newRow("sheet: PNG to TIFF") << "/pngsuite/basn2c08.png" << "sheet.tif" << sheet;
    QTest::newRow("sheet: WebP to JPEG") << "lossy.webp" << "sheet.jpg" << sheet;
    QTest::newRow("sheet: WebP to PNG, reduced") << "lossy.webp" << "sheet.png" << small;
    // Here no output may appear, and the source must still be opened exactly once.
    QTest::newRow("sheet: dry run") << "/jpeg/testorig.jpg" << "sheet.png"
                                    << QStringList{QStringLiteral("--dry-run")} + sheet;
}

// Its metadata and its pixels from one open file: the program opens the
// source once, as strace sees it.
void TestFormats::source_opened_once()
{
    QFETCH(QString, base);
    QFETCH(QString, dst);
    QFETCH(QStringList, options);
    if (!have("strace"))
        QSKIP("strace is not installed");
    QString why;
    // A leading slash marks a picture from the test data; other names are files made on the spot.
    const QString src = base.startsWith(u'/') ? kData + base : sound_file(base, &why);
    if (src.isEmpty())
        QSKIP(qPrintable(why));
    const QString trace = path(QStringLiteral("opens.trace"));
    // LeakSanitizer cannot work under ptrace and would fail a sanitized build.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Added after the caller's own options, which are kept: "a=1" becomes "a=1:detect_leaks=0".
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    // So that a file found after the run was written by this run, and a dry run that writes
    // nothing is seen to do so.
    QFile::remove(path(dst));
    // `-f` also follows threads and child processes, whose opens would otherwise go uncounted. The
    // trace goes to its own file, apart from what the program prints.
    const QStringList traced{QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=open,openat,openat2"),
                             QStringLiteral("-o"), trace, QStringLiteral(TESSGRID)};
    const QString failed = run(QStringLiteral("strace"), traced + options + QStringList{src, path(dst)}, env);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // A dry run must leave no destination, any other run must leave one.
    QCOMPARE(QFile::exists(path(dst)), !options.contains(QStringLiteral("--dry-run")));
    int opens = 0;
    // The path is matched with its quotes, so a longer path that merely contains it does not
    // count. An open that failed (= -1) is not an open of the source.
    for (const QByteArray& line : read_all(trace).split('\n'))
        if (line.contains('"' + src.toUtf8() + '"') && !line.contains("= -1"))
            ++opens;
    QCOMPARE(opens, 1);
}

// A main without a GUI: the tests need no display, only an application object.
QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
