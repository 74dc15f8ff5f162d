// The WebP writer on its own: lossless grids read back by dwebp equal to a
// naive grid; lossy ones decode as cwebp's file of that naive grid at the
// same quality does; the profile in an ICCP chunk and nothing else beside
// the image; the 16383-pixel limit named before any work; a cancel.
#include "grid_fixture.h"
#include "support/files.h"
#include "support/profiles.h"

#include "grid/grid.h"
#include "job/progress.h"
#include "metadata/exif.h"
#include "output/sink.h"
#include "webp/webp_writer.h"
#include <tesslib/tesslib.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace tessio::test;

namespace {

// The samples of a PAM that dwebp wrote: RGBA, 8 bits.
struct Pam {
    // Both sizes stay zero when decoding fails, so a later comparison with the expected size fails
    // as well.
    int width = 0;
    int height = 0;
    QByteArray rgba;
};

// Runs the dwebp tool and parses the PAM it leaves beside the input, so the folder must be
// writable and still exist. A tool that does not start, takes over two minutes or exits with an
// error records a test failure and gives an empty Pam.
Pam decode_with_dwebp(const QString& webp)
{
    const QString pam = webp + ".pam";
    QProcess dwebp;
    dwebp.start("dwebp", {webp, "-pam", "-o", pam});
    if (!dwebp.waitForFinished(120000) || dwebp.exitCode() != 0) {
        // QFAIL holds a bare return, which does not fit a function that returns a value. qFail
        // just records the failure, so the calling test goes on with the empty result.
        QTest::qFail(qPrintable("dwebp refuses " + webp + ": " + dwebp.readAllStandardError()), __FILE__, __LINE__);
        return {};
    }
    const QByteArray bytes = read_all(pam);
    const qsizetype end = bytes.indexOf("ENDHDR\n");
    Pam out;
    for (const QByteArray& line : bytes.left(end).split('\n')) {
        if (line.startsWith("WIDTH ")) out.width = line.mid(6).toInt();
        if (line.startsWith("HEIGHT ")) out.height = line.mid(7).toInt();
    }
    // The samples begin right after the end marker of the text header, which is 7 bytes long with
    // its newline.
    out.rgba = bytes.mid(end + 7);
    return out;
}

// The grid's samples as RGBA, as dwebp gives every picture.
QByteArray as_rgba(const Samples& s)
{
    QByteArray out;
    out.reserve(qsizetype(s.width * s.height * 4));
    for (std::int64_t y = 0; y < s.height; ++y)
        for (std::int64_t x = 0; x < s.width; ++x) {
            // With one or two channels the first sample is repeated for red, green and blue. An
            // even channel count means that the last one is alpha; otherwise alpha becomes 255.
            // Grey 90 with alpha 128 gives 90, 90, 90, 128.
            const bool grey = s.channels <= 2;
            const bool alpha = s.channels == 2 || s.channels == 4;
            for (int c = 0; c < 3; ++c) out.append(char(s.at(x, y, grey ? 0 : c)));
            out.append(char(alpha ? s.at(x, y, s.channels - 1) : 255));
        }
    return out;
}

// Turns "#rrggbb" into the 8-bit fill that naive_grid takes, one value per channel, with opaque
// alpha: "#cc0000" gives 204, 0, 0 for RGB.
std::vector<std::uint16_t> fill_for(int channels, const std::string& bg)
{
    const unsigned rgb = unsigned(std::stoul(bg.substr(1), nullptr, 16));
    const auto r = std::uint16_t(rgb >> 16 & 0xff), g = std::uint16_t(rgb >> 8 & 0xff), b = std::uint16_t(rgb & 0xff);
    switch (channels) {
    // Grey takes the red component alone, so rows with one or two channels need a background whose
    // three components are equal, as "#777777" gives 119.
    case 1: return {r};
    case 2: return {r, 255};
    case 3: return {r, g, b};
    default: return {r, g, b, 255};
    }
}

// The grid of `tile` written to `path`; the layout is 8-bit, as WebP's.
void write_grid(const QString& path, const tesslib::Image& tile, int cols, int rows, int gap, const std::string& bg,
                int quality, bool lossless, const tesslib::Metadata& metadata = {},
                tesslib::Progress* progress = nullptr)
{
    const tesslib::GridLayout l = tesslib::plan_grid(tile.width, tile.height, tile.channels, cols, rows, gap, bg, false, 8);
    tesslib::RowSource rows_of(tile, l);
    tesslib::MemorySink sink;
    tesslib::Progress quiet;
    // The whole file is built in memory first. If the writer throws, as in the cancel test,
    // nothing is written to the path.
    tesslib::write_webp(rows_of, sink, progress ? *progress : quiet, metadata, quality, lossless);
    QVERIFY(write_all(path, QByteArray(reinterpret_cast<const char*>(sink.bytes.data()), qsizetype(sink.bytes.size()))));
}

// The RIFF chunks of a WebP file: their four-letter names and contents.
std::vector<std::pair<QByteArray, QByteArray>> chunks_of(const QByteArray& file)
{
    std::vector<std::pair<QByteArray, QByteArray>> chunks;
    // The file header takes 12 bytes: "RIFF", a 4-byte size and "WEBP". Anything else gives an
    // empty list.
    if (!file.startsWith("RIFF") || file.mid(8, 4) != "WEBP") return chunks;
    for (qsizetype at = 12; at + 8 <= file.size();) {
        // Sizes are little-endian: bytes 10 02 00 00 in hex are 16 + 512 = 528. The top byte is
        // widened to unsigned before its shift, so that a set high bit does not land in the sign
        // of an int.
        const auto size = qsizetype(std::uint8_t(file[at + 4]) | std::uint8_t(file[at + 5]) << 8
                                    | std::uint8_t(file[at + 6]) << 16 | std::uint32_t(std::uint8_t(file[at + 7])) << 24);
        chunks.emplace_back(file.mid(at, 4), file.mid(at + 8, size));
        // A chunk of odd size is followed by a padding byte that its size leaves out: 5 bytes of
        // content move the position by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

QImage as_qimage(const Samples& s)
{
    const QByteArray rgba = as_rgba(s);
    QImage image(int(s.width), int(s.height), QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), rgba.constData() + qsizetype(y) * image.width() * 4, std::size_t(image.width()) * 4);
    // Without alpha in the grid the picture drops to RGB888, so the PNG that cwebp reads has no
    // alpha channel either.
    return s.channels == 2 || s.channels == 4 ? image : image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

// Qt Test calls each test slot once per row of its _data slot, or just once where there is none.
// The tests that decode need dwebp on the PATH, and the lossy comparison needs cwebp too.
class TestWebp : public QObject {
    Q_OBJECT

private slots:
    void lossless_data();
    void lossless();
    void lossy_as_cwebp_data();
    void lossy_as_cwebp();
    void profile_data();
    void profile();
    void over_the_limit_data();
    void over_the_limit();
    void cancel();
};

void TestWebp::lossless_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("bg");
    QTest::newRow("grey") << 1 << 8 << 5 << "#777777";
    QTest::newRow("grey + alpha") << 2 << 8 << 5 << "#ffffff";
    QTest::newRow("RGB") << 3 << 8 << 5 << "#cc0000";
    QTest::newRow("RGBA") << 4 << 8 << 3 << "#336699";
    QTest::newRow("RGB, no bands") << 3 << 8 << 0 << "#336699";
    QTest::newRow("RGB 16, rounded to 8") << 3 << 16 << 4 << "#336699";
    QTest::newRow("RGBA 16, rounded to 8") << 4 << 16 << 4 << "#336699";
}

void TestWebp::lossless()
{
    QFETCH(int, channels);
    QFETCH(int, depth);
    QFETCH(int, gap);
    QFETCH(QString, bg);
    const tesslib::Image tile = make_picture(61, 37, channels, depth, true);
    QTemporaryDir dir;
    const QString path = dir.filePath("grid.webp");
    write_grid(path, tile, 4, 3, gap, bg.toStdString(), 75, true);
    // The expected size counts a gap on both outer edges: with a gap of 5 it is 4 * 61 + 5 * 5 =
    // 269 wide and 3 * 37 + 4 * 5 = 131 high.
    const Samples expected = naive_grid(tile, 4, 3, gap, fill_for(channels, bg.toStdString()), 8);
    const Pam pam = decode_with_dwebp(path);
    QCOMPARE(pam.width, int(expected.width));
    QCOMPARE(pam.height, int(expected.height));
    QVERIFY(pam.rgba == as_rgba(expected));
    // No metadata was passed, so the image chunk comes last. VP8L is the lossless bitstream.
    QCOMPARE(chunks_of(read_all(path)).back().first, QByteArray("VP8L"));
}

void TestWebp::lossy_as_cwebp_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("bg");
    QTest::newRow("RGB, 75") << 3 << 75 << "#cc0000";
    QTest::newRow("RGB, 90") << 3 << 90 << "#cc0000";
    QTest::newRow("RGBA, 75, alpha kept") << 4 << 75 << "#cc0000";
    QTest::newRow("grey, 40") << 1 << 40 << "#404040";
}

void TestWebp::lossy_as_cwebp()
{
    QFETCH(int, channels);
    QFETCH(int, quality);
    QFETCH(QString, bg);
    const tesslib::Image tile = make_picture(80, 50, channels, 8, false);
    QTemporaryDir dir;
    const QString ours = dir.filePath("grid.webp");
    write_grid(ours, tile, 3, 2, 6, bg.toStdString(), quality, false);
    const Samples expected = naive_grid(tile, 3, 2, 6, fill_for(channels, bg.toStdString()), 8);

    const QString naive_png = dir.filePath("naive.png");
    const QString theirs = dir.filePath("cwebp.webp");
    QVERIFY(as_qimage(expected).save(naive_png));
    QProcess cwebp;
    // Quality is the one encoding option given, the rest being cwebp's defaults. The decoded
    // pixels must match byte for byte, so a writer setting that departs from those defaults and
    // changes the picture fails here.
    cwebp.start("cwebp", {"-quiet", "-q", QString::number(quality), naive_png, "-o", theirs});
    QVERIFY(cwebp.waitForFinished(120000));
    QCOMPARE(cwebp.exitCode(), 0);

    const Pam a = decode_with_dwebp(ours);
    const Pam b = decode_with_dwebp(theirs);
    QCOMPARE(a.width, int(expected.width));
    QCOMPARE(a.height, int(expected.height));
    QVERIFY(a.rgba == b.rgba);
    // Lossy colour, but the alpha exact.
    const QByteArray want = as_rgba(expected);
    // Alpha sits at bytes 3, 7, 11 and so on. Comparing it with the grid itself catches a loss
    // that both encoders might share.
    for (qsizetype i = 3; i < want.size(); i += 4)
        if (a.rgba[i] != want[i]) QFAIL(qPrintable(QString("alpha differs at byte %1").arg(i)));
    QCOMPARE(chunks_of(read_all(ours)).back().first, QByteArray("VP8 "));
}

void TestWebp::profile_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("density");  // 300 dpi, or none
    QTest::addColumn<QByteArrayList>("names");
    QTest::newRow("RGB, Adobe RGB") << 3 << false << "a98.icc" << true
                                    << QByteArrayList{"VP8X", "ICCP", "VP8 ", "EXIF"};
    QTest::newRow("RGBA, sRGB, lossless") << 4 << true << "srgb.icc" << true
                                          << QByteArrayList{"VP8X", "ICCP", "VP8L", "EXIF"};
    // The lossy bitstream has no room for alpha, which goes into an ALPH chunk before it; VP8L
    // carries its own.
    QTest::newRow("RGBA, lossy") << 4 << false << "a98.icc" << true
                                 << QByteArrayList{"VP8X", "ICCP", "ALPH", "VP8 ", "EXIF"};
    // WebP's pixels are RGB: a grey profile does not fit them.
    QTest::newRow("grey, grey profile: none") << 1 << false << "default_gray.icc" << true
                                              << QByteArrayList{"VP8X", "VP8 ", "EXIF"};
    QTest::newRow("no profile") << 3 << true << "" << true << QByteArrayList{"VP8X", "VP8L", "EXIF"};
    QTest::newRow("profile, no resolution") << 3 << false << "a98.icc" << false
                                            << QByteArrayList{"VP8X", "ICCP", "VP8 "};
    // With nothing to store beside the image, the file is the simple form, without the VP8X
    // header.
    QTest::newRow("neither") << 3 << true << "" << false << QByteArrayList{"VP8L"};
}

// The profile in an ICCP chunk, the resolution in an EXIF block that holds
// it alone: its three entries, 300 dpi in inches.
void TestWebp::profile()
{
    QFETCH(int, channels);
    QFETCH(bool, lossless);
    QFETCH(QString, profile);
    QFETCH(bool, density);
    QFETCH(QByteArrayList, names);
    tesslib::Metadata m;
    m.icc = ghostscript_profile(profile);
    // Density is held in pixels per metre: 300 / 0.0254 is about 11811.
    if (density) m.density = {300 / 0.0254, 300 / 0.0254};
    tesslib::Image tile = make_picture(40, 30, channels, 8, true);
    // Steps of 8 bytes from byte 3 reach the alpha of every second pixel.
    if (channels == 4)  // some transparency, else the encoder drops alpha
        for (std::size_t i = 3; i < tile.pixels.size(); i += 8) tile.pixels[i] = 0x40;
    QTemporaryDir dir;
    const QString path = dir.filePath("grid.webp");
    write_grid(path, tile, 2, 2, 3, "#ffffff", 75, lossless, m);
    const auto chunks = chunks_of(read_all(path));
    QByteArrayList got;
    for (const auto& c : chunks) got.append(c.first);
    // Comparing the full list catches a missing chunk, an extra one and a wrong order.
    QCOMPARE(got, names);
    for (const auto& c : chunks) {
        if (c.first == "ICCP")
            QVERIFY(c.second == QByteArray(reinterpret_cast<const char*>(m.icc.data()), qsizetype(m.icc.size())));
        if (c.first == "EXIF") {
            const QByteArray& e = c.second;
            // A little-endian TIFF header whose first directory starts at offset 8, where the
            // entry count is read next. The explicit length keeps the zero bytes in the literal.
            QVERIFY(e.startsWith(QByteArray("II*\0\x08\0\0\0", 8)));
            QCOMPARE(quint8(e[8]) | quint8(e[9]) << 8, 3);
            const tesslib::ExifFields f = tesslib::read_exif(reinterpret_cast<const std::uint8_t*>(e.constData()),
                                                             std::size_t(e.size()));
            QVERIFY2(std::abs(f.density.x * 0.0254 - 300) < 1e-6 && std::abs(f.density.y * 0.0254 - 300) < 1e-6,
                     qPrintable(QString::number(f.density.x)));
        }
    }
    QVERIFY(decode_with_dwebp(path).width == 2 * 40 + 3 * 3);
}

void TestWebp::over_the_limit_data()
{
    QTest::addColumn<int>("tile_width");
    QTest::addColumn<int>("tile_height");
    QTest::addColumn<QString>("message");
    // Two tiles and three gaps of 2 give 2 * 8189 + 3 * 2 = 16384, one pixel over the limit.
    QTest::newRow("too wide") << 8189 << 10 << "WEBP cannot store an image of 16384 x 14 pixels (at most 16,383 per side): save as PNG";
    QTest::newRow("too tall") << 10 << 9000 << "WEBP cannot store an image of 14 x 18006 pixels (at most 16,383 per side): save as PNG";
}

void TestWebp::over_the_limit()
{
    QFETCH(int, tile_width);
    QFETCH(int, tile_height);
    QFETCH(QString, message);
    // A side of 10 gets a single tile, so it comes to 10 + 2 * 2 = 14; the other side gets two.
    // Just the plan is made, with no pixels behind it.
    const tesslib::GridLayout l =
        tesslib::plan_grid(tile_width, tile_height, 3, tile_width == 10 ? 1 : 2, tile_height == 10 ? 1 : 2, 2,
                           std::string("#ffffff"), false, 8);
    try {
        tesslib::check_webp(l);
        QFAIL("taken");
    } catch (const tesslib::Error& e) {
        QCOMPARE(QString(e.what()), message);
    }
}

void TestWebp::cancel()
{
    std::atomic<bool> cancel{false};
    tesslib::Options options;
    options.cancel = &cancel;
    bool past_half = false;
    // The callback captures locals by reference, so they are declared before the Progress that
    // uses them and outlive it.
    options.progress = [&](double f) {
        if (f > 0.5) {
            past_half = true;
            cancel = true;
        }
    };
    tesslib::Progress progress(options, "grid.webp");
    const tesslib::Image tile = make_picture(300, 200, 3, 8, true);
    QTemporaryDir dir;
    try {
        write_grid(dir.filePath("grid.webp"), tile, 4, 4, 5, "#ffffff", 75, false, {}, &progress);
        QFAIL("not cancelled");
    } catch (const tesslib::Cancelled& e) {
        QCOMPARE(QString(e.what()), QStringLiteral("cancelled: 'grid.webp' was left as it was"));
    }
    // Shows that the cancel came from the callback midway, and not from a stop before half the
    // work was reported.
    QVERIFY(past_half);
}

QTEST_GUILESS_MAIN(TestWebp)
#include "test_webp.moc"
