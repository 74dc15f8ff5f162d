// The TIFF writer on its own: every shape, depth and compression read back
// whole by libtiff and by Pillow and compared with a naive grid; the tags,
// and no others; BigTIFF where the file could pass 4 GiB; a device that
// fails mid-write.
#include "grid_fixture.h"
#include "support/files.h"
#include "support/profiles.h"

#include "grid/grid.h"
#include "job/progress.h"
#include "tiff/tiff_grid.h"
#include "tiff/tiff_writer.h"
#include <tesslib/tesslib.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

#include <cmath>
#include <map>
#include <set>

using namespace tessio::test;
using tesslib::TiffCompression;

// Drives the TIFF grid writer through QtTest and checks either the file it leaves or the error it
// throws. write_grid plans a layout and writes it to disk; read_tiff, tags_in and read_with_pillow
// then take that file apart by three separate routes, while naive_grid and fill_for supply the
// expected samples. The failure tests need no file: FullDevice refuses bytes past a limit, and
// check_tiff is handed a layout wider than 32 bits allow. The metatype declaration lets
// TiffCompression be a column of the data tables that feed the tests.
Q_DECLARE_METATYPE(tesslib::TiffCompression)

namespace {

// What libtiff reads of a file: its tags and its samples.
struct Read {
    bool ok = false;
    std::uint32_t width = 0, height = 0, rows_per_strip = 0;
    // A field whose tag is absent keeps the value given here. The predictor therefore starts at 1,
    // PREDICTOR_NONE, which is what whole_grid expects of an uncompressed file that carries no
    // predictor tag.
    std::uint16_t spp = 0, bps = 0, photometric = 0, compression = 0, predictor = 1, planar = 0;
    std::vector<std::uint16_t> extra;
    std::vector<std::uint8_t> icc;
    float xres = 0, yres = 0;
    std::uint16_t unit = 0;
    bool bigtiff = false;
    Samples samples;
};

// A nonzero return tells libtiff the warning is dealt with, so it does not go on to the global
// handler and print it. Errors are not routed here.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Every row through TIFFReadScanline, or the first `rows`.
Read read_tiff(const QString& path, std::int64_t rows = -1)
{
    Read r;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
    TIFF* tif = TIFFOpenExt(path.toLocal8Bit().constData(), "r", opts);
    // The options are needed only for the open call, and freeing them before the null check covers
    // the failed open too.
    TIFFOpenOptionsFree(opts);
    if (!tif) return r;
    // TIFFGetField leaves its target alone when the tag is missing, so the results need no
    // checking here: a missing tag shows up as the default in Read.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &r.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &r.height);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &r.rows_per_strip);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &r.spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &r.bps);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &r.photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &r.compression);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &r.planar);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &r.predictor);
    std::uint16_t n = 0;
    std::uint16_t* extra = nullptr;
    // The array belongs to libtiff and dies with the handle, so it is copied before TIFFClose. The
    // ICC profile below is copied for the same reason.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &n, &extra)) r.extra.assign(extra, extra + n);
    std::uint32_t icc_size = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_size, &icc))
        r.icc.assign(static_cast<std::uint8_t*>(icc), static_cast<std::uint8_t*>(icc) + icc_size);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &r.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &r.yres);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &r.unit);
    r.bigtiff = TIFFIsBigTIFF(tif);
    Samples& s = r.samples;
    // A negative `rows` means the whole image; a larger count than the image has is cut to its
    // height. Samples then records the rows wanted, while r.height keeps the height in the tag.
    const std::int64_t wanted = rows < 0 ? r.height : std::min<std::int64_t>(rows, r.height);
    s.width = r.width;
    s.height = wanted;
    s.channels = r.spp;
    s.values.assign(std::size_t(s.width) * std::size_t(s.height) * std::size_t(s.channels), 0);
    // One decoded row in bytes, so 16-bit samples take two bytes each here but one element each in
    // `values`.
    std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize64(tif)));
    r.ok = true;
    for (std::int64_t y = 0; y < wanted && r.ok; ++y) {
        // Rows are asked for in ascending order, which lets libtiff decode each strip once from
        // its start. A failed row clears `ok` and ends the loop, so callers must check `ok` before
        // trusting the samples.
        if (TIFFReadScanline(tif, line.data(), std::uint32_t(y)) < 0) r.ok = false;
        std::uint16_t* out = s.values.data() + std::size_t(y) * std::size_t(s.width) * std::size_t(s.channels);
        for (std::size_t i = 0; i < std::size_t(s.width) * std::size_t(s.channels); ++i)
            out[i] = r.bps == 16 ? reinterpret_cast<const std::uint16_t*>(line.data())[i] : line[i];
    }
    TIFFClose(tif);
    return r;
}

// The tag numbers of the first directory of a little-endian classic TIFF,
// read from its bytes.
std::set<int> tags_in(const QByteArray& file)
{
    std::set<int> tags;
    // The cast to uint8_t comes first because char may be signed: a byte of 0xFF would otherwise
    // widen to -1 and swamp the other byte. Bytes 0x00 0x01 give 256.
    const auto u16 = [&](qsizetype at) { return int(std::uint8_t(file[at])) | int(std::uint8_t(file[at + 1])) << 8; };
    // The high half is shifted as unsigned, since moving a set top bit into the sign of an int
    // would go wrong for offsets of 2 GiB and more.
    const auto u32 = [&](qsizetype at) { return qsizetype(std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16); };
    // "II" marks little-endian and '*' is 42, the classic version number. BigTIFF has '+' (43)
    // there, so such a file gives an empty set and fails a comparison with the expected tags.
    if (file.size() < 8 || !file.startsWith("II*")) return tags;
    // A classic header holds the offset of the first directory in bytes 4 to 7.
    const qsizetype ifd = u32(4);
    if (ifd + 2 > file.size()) return tags;
    const int count = u16(ifd);
    // After the two-byte count come entries of 12 bytes, each opening with its tag number; type,
    // count and value are passed over. The bound stops the loop at the last entry that fits whole
    // if the file is cut short.
    for (int i = 0; i < count && ifd + 2 + 12 * (i + 1) <= file.size(); ++i) tags.insert(u16(ifd + 2 + 12 * i));
    return tags;
}

// What Pillow makes of the file: its mode and its samples, for the modes
// it reads whole (8 bits a sample, and 16-bit grey).
struct Pillow {
    QString mode;
    QByteArray bytes;
};

Pillow read_with_pillow(const QString& path)
{
    QProcess python;
    // With -c, sys.argv[1] is the first argument after the script, here the path. The bytes go
    // through stdout.buffer because text output could alter them.
    python.start(TESSIO_PYTHON, {"-c",
                                 "import sys\n"
                                 "from PIL import Image\n"
                                 "im = Image.open(sys.argv[1])\n"
                                 "im.load()\n"
                                 "sys.stdout.buffer.write(im.mode.encode() + b'\\n' + im.tobytes())\n",
                                 path});
    // waitForFinished is also false when the interpreter never started, so a wrong TESSIO_PYTHON
    // ends up here as well as a script that raises or takes over two minutes.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        // qFail marks the running test as failed but does not leave it. The empty result returned
        // next makes the caller's comparison of the mode fail and stop the test there.
        QTest::qFail(qPrintable("Pillow cannot read " + path + ": " + python.readAllStandardError()), __FILE__,
                     __LINE__);
        return {};
    }
    const QByteArray out = python.readAllStandardOutput();
    // Split at the first newline only: a mode name has none, but the sample bytes after it may
    // well contain the value 10.
    const qsizetype nl = out.indexOf('\n');
    return {QString::fromLatin1(out.left(nl)), out.mid(nl + 1)};
}

// Turns a "#rrggbb" colour into one pixel of background for naive_grid. With one or two channels
// the red part alone stands for grey, so test rows for grey pictures must give a colour whose
// three parts are equal. Alpha, where there is one, is opaque.
std::vector<std::uint16_t> fill_for(int channels, int depth, const std::string& bg)
{
    const unsigned rgb = unsigned(std::stoul(bg.substr(1), nullptr, 16));
    // Multiplying by 257 repeats the byte in both halves of 16 bits: 0x33 * 257 = 0x3333, and 255
    // * 257 = 65535, so full scale stays full scale.
    const unsigned m = depth == 16 ? 257 : 1;
    const auto r = std::uint16_t((rgb >> 16 & 0xff) * m), g = std::uint16_t((rgb >> 8 & 0xff) * m),
               b = std::uint16_t((rgb & 0xff) * m), a = std::uint16_t(0xff * m);
    switch (channels) {
    case 1: return {r};
    case 2: return {r, a};
    case 3: return {r, g, b};
    default: return {r, g, b, a};
    }
}

// Writes the grid of `tile` to `path` and returns the layout written.
tesslib::GridLayout write_grid(const QString& path, const tesslib::Image& tile, int cols, int rows, int gap,
                               const std::string& bg, TiffCompression compression, bool lend,
                               const tesslib::Metadata& metadata = {})
{
    const tesslib::GridLayout l =
        tesslib::plan_grid(tile.width, tile.height, tile.channels, cols, rows, gap, bg, false, tile.depth);
    // Unbuffered sends each write straight on to the system instead of leaving it in Qt's buffer.
    // The file closes when this function returns, so callers can open the path again at once.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // As in read_with_pillow, the failure is recorded but the test runs on; reading the path
        // back is what then ends it.
        QTest::qFail(qPrintable("cannot write " + path), __FILE__, __LINE__);
        return l;
    }
    HeldRows source(tile, lend);
    tesslib::Progress progress;
    tesslib::write_tiff_grid(file, path.toStdString(), source, l, metadata, compression, progress, 0.9);
    return l;
}

// A device that takes `room` bytes and then refuses more, as a full disk does.
class FullDevice : public QBuffer {
public:
    explicit FullDevice(qint64 room) : room_(room) {}

protected:
    // The limit is a position in the buffer, not a running total, so rewriting bytes below it uses
    // up no room.
    qint64 writeData(const char* data, qint64 len) override
    {
        // With room for 20000 and the position at 19990, a write of 100 bytes takes 10 and reports
        // 10. The next one finds nothing left and fails. The writer thus meets a short write
        // before the outright error.
        const qint64 n = std::min(len, room_ - pos());
        if (n <= 0) {
            // This text must reach the user: device_full expects it at the end of the thrown
            // message.
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        return QBuffer::writeData(data, n);
    }

private:
    qint64 room_;
};

}  // namespace

// QtTest runs the private slots as tests, and calls a slot with the _data suffix first to fill the
// table for the slot of the same name. The test then runs once for each row.
class TestTiff : public QObject {
    Q_OBJECT

private slots:
    void whole_grid_data();
    void whole_grid();
    void metadata_data();
    void metadata();
    void bigtiff_past_4_gib();
    void device_full_data();
    void device_full();
    void too_large();
};

void TestTiff::whole_grid_data()
{
    // Values are streamed into a row in the order the columns are added here, and QFETCH looks
    // them up by these names with these types. A new column therefore needs a value in every row
    // below.
    QTest::addColumn<int>("tile_width");
    QTest::addColumn<int>("tile_height");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("bg");
    QTest::addColumn<TiffCompression>("compression");
    QTest::addColumn<bool>("noise");
    QTest::addColumn<bool>("lend");

    const auto D = TiffCompression::Deflate;
    const auto L = TiffCompression::Lzw;
    const auto N = TiffCompression::None;
    // Rows over 8 KiB, the tile's copies written as one block of matches.
    QTest::newRow("RGB 8, Deflate, copies") << 300 << 20 << 3 << 8 << 12 << 4 << 7 << "#336699" << D << true << false;
    QTest::newRow("RGBA 8, Deflate, copies") << 300 << 20 << 4 << 8 << 12 << 4 << 7 << "#336699" << D << true << true;
    QTest::newRow("grey 8, Deflate, copies") << 900 << 20 << 1 << 8 << 12 << 3 << 5 << "#808080" << D << true << false;
    // Fourteen tiles of 300 * 2 bytes make 8400 bytes even before the gaps. Twelve, as in the rows
    // around it, would stay under 8 KiB.
    QTest::newRow("grey + alpha 8, Deflate") << 300 << 20 << 2 << 8 << 14 << 3 << 5 << "#ffffff" << D << true << false;
    QTest::newRow("RGB 16, Deflate, copies") << 300 << 20 << 3 << 16 << 12 << 4 << 7 << "#336699" << D << true << false;
    QTest::newRow("RGBA 16, Deflate") << 300 << 20 << 4 << 16 << 12 << 3 << 7 << "#336699" << D << true << true;
    QTest::newRow("grey 16, Deflate") << 700 << 20 << 1 << 16 << 12 << 3 << 5 << "#cccccc" << D << true << false;
    QTest::newRow("grey + alpha 16, Deflate") << 300 << 20 << 2 << 16 << 12 << 3 << 5 << "#000000" << D << true << false;
    // Smooth ramps: zlib's own matches beat the block, which is then left out.
    QTest::newRow("RGB 8, Deflate, ramps") << 300 << 20 << 3 << 8 << 12 << 4 << 7 << "#336699" << D << false << false;
    QTest::newRow("RGB 16, Deflate, ramps") << 300 << 20 << 3 << 16 << 12 << 3 << 7 << "#336699" << D << false << false;
    // Without a gap the tiles touch: the period is the tile itself, 300 * 3 = 900 bytes across and
    // 20 rows down, and the background colour never appears.
    QTest::newRow("no bands") << 300 << 20 << 3 << 8 << 12 << 4 << 0 << "#336699" << D << true << false;
    // A single tile has no copy of itself to match, neither along the row nor further down.
    QTest::newRow("one tile") << 40 << 30 << 4 << 8 << 1 << 1 << 3 << "#336699" << D << true << true;
    // Strips of 8 rows in a period of 48, the bottom band of 6 leaving a
    // shorter last strip.
    QTest::newRow("last strip shorter") << 1000 << 42 << 2 << 8 << 3 << 5 << 6 << "#ffffff" << D << true << false;
    // A period of 67 rows, a prime, and strips of 10: every strip compressed.
    QTest::newRow("strips that do not repeat") << 1000 << 60 << 3 << 8 << 2 << 4 << 7 << "#336699" << D << true << false;
    // A period beyond deflate's 32 KiB reach: compressed once a row, its
    // copies the same bytes again; with a gap of 1 the row ends on a whole
    // period.
    QTest::newRow("RGB 16, copies out of reach") << 5500 << 5 << 3 << 16 << 3 << 3 << 7 << "#336699" << D << true << false;
    // The period is (8200 + 7) * 4 = 32828 bytes, just beyond the 32768 that deflate can look
    // back.
    QTest::newRow("RGBA 8, copies out of reach") << 8200 << 4 << 4 << 8 << 3 << 2 << 7 << "#336699" << D << true << true;
    // Here the period is (16400 + 1) * 2 = 32802 bytes, again only a little out of reach.
    QTest::newRow("grey 16, copies out of reach, whole periods") << 16400 << 3 << 1 << 16 << 3 << 2 << 1 << "#cccccc" << D << true << false;
    // Rows of a few bytes: a strip holds many, compressed as one piece.
    QTest::newRow("tiny rows, one strip") << 1 << 1 << 3 << 8 << 2 << 3 << 1 << "#336699" << D << true << false;
    // Thirteen rows of tile and four of gap repeat every 17 rows, thirty times down the picture.
    QTest::newRow("narrow, a period a strip") << 7 << 13 << 3 << 8 << 2 << 30 << 4 << "#336699" << D << true << false;
    QTest::newRow("RGB 8, LZW") << 300 << 20 << 3 << 8 << 5 << 4 << 7 << "#336699" << L << true << false;
    QTest::newRow("RGBA 16, LZW") << 300 << 20 << 4 << 16 << 5 << 3 << 7 << "#336699" << L << false << true;
    QTest::newRow("grey 8, none") << 300 << 20 << 1 << 8 << 5 << 4 << 7 << "#202020" << N << true << false;
    QTest::newRow("RGB 16, none") << 300 << 20 << 3 << 16 << 5 << 3 << 7 << "#336699" << N << true << true;
    QTest::newRow("grey + alpha 16, none") << 100 << 20 << 2 << 16 << 5 << 3 << 2 << "#ffffff" << N << true << false;
}

// Writes one grid from the table, then checks the shape and the tags before the samples, so that a
// wrong width is reported as such and not as a mass of wrong values.
void TestTiff::whole_grid()
{
    QFETCH(int, tile_width);
    QFETCH(int, tile_height);
    QFETCH(int, channels);
    QFETCH(int, depth);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);
    QFETCH(QString, bg);
    QFETCH(TiffCompression, compression);
    QFETCH(bool, noise);
    QFETCH(bool, lend);

    QTemporaryDir dir;
    const QString path = dir.filePath("grid.tif");
    const tesslib::Image tile = make_picture(tile_width, tile_height, channels, depth, noise);
    write_grid(path, tile, cols, rows, gap, bg.toStdString(), compression, lend);
    const Samples expected = naive_grid(tile, cols, rows, gap, fill_for(channels, depth, bg.toStdString()), depth);

    const Read r = read_tiff(path);
    QVERIFY(r.ok);
    QCOMPARE(std::int64_t(r.width), expected.width);
    QCOMPARE(std::int64_t(r.height), expected.height);
    QCOMPARE(int(r.spp), channels);
    QCOMPARE(int(r.bps), depth);
    QCOMPARE(int(r.planar), PLANARCONFIG_CONTIG);
    QCOMPARE(int(r.photometric), channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    // Two and four channels mean the last one is alpha, which the file must declare as
    // unassociated, that is, not multiplied into the colours. Otherwise the tag must be missing or
    // empty.
    const std::vector<std::uint16_t> extra =
        channels == 2 || channels == 4 ? std::vector<std::uint16_t>{EXTRASAMPLE_UNASSALPHA} : std::vector<std::uint16_t>{};
    QCOMPARE(r.extra, extra);
    const std::map<TiffCompression, int> codes{
        {TiffCompression::Deflate, COMPRESSION_ADOBE_DEFLATE}, {TiffCompression::Lzw, COMPRESSION_LZW},
        {TiffCompression::None, COMPRESSION_NONE}};
    QCOMPARE(int(r.compression), codes.at(compression));
    QCOMPARE(int(r.predictor), compression == TiffCompression::None ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL);
    QVERIFY(!r.bigtiff);
    QVERIFY(r.samples.values == expected.values);

    // Pillow, where it reads every sample: 8 bits, and 16-bit grey.
    if (depth == 16 && channels != 1) return;
    const Pillow pillow = read_with_pillow(path);
    const QStringList modes{"L", "LA", "RGB", "RGBA"};
    // The list is ordered by channel count, hence the index of channels - 1. A 16-bit picture gets
    // this far only with one channel.
    QCOMPARE(pillow.mode, depth == 16 ? QStringLiteral("I;16") : modes[channels - 1]);
    QByteArray want;
    for (std::uint16_t v : expected.values) {
        // Low byte first: a 16-bit sample of 0x1234 is expected as 34 12. At 8 bits the low byte
        // is the whole sample.
        want.append(char(v & 0xff));
        if (depth == 16) want.append(char(v >> 8));  // I;16 is little-endian
    }
    QVERIFY(pillow.bytes == want);
}

void TestTiff::metadata_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("profile");  // Ghostscript's, or none
    QTest::addColumn<double>("dpi");       // 0: none
    QTest::addColumn<TiffCompression>("compression");

    QTest::newRow("RGB, Adobe RGB, 300 dpi") << 3 << "a98.icc" << 300.0 << TiffCompression::Deflate;
    QTest::newRow("RGBA, sRGB, 72 dpi, LZW") << 4 << "srgb.icc" << 72.0 << TiffCompression::Lzw;
    QTest::newRow("grey, grey profile, 600 dpi") << 1 << "default_gray.icc" << 600.0 << TiffCompression::None;
    QTest::newRow("nothing to carry") << 3 << "" << 0.0 << TiffCompression::Deflate;
    QTest::newRow("resolution alone, 254 dpi") << 2 << "" << 254.0 << TiffCompression::Deflate;
}

void TestTiff::metadata()
{
    QFETCH(int, channels);
    QFETCH(QString, profile);
    QFETCH(double, dpi);
    QFETCH(TiffCompression, compression);

    tesslib::Metadata m;
    m.icc = ghostscript_profile(profile);
    // The density is held per metre, so 254 dpi becomes 254 / 0.0254 = 10000. A dpi of 0 gives a
    // density of 0, for which no resolution tags may be written.
    m.density = {dpi / tesslib::kMetresPerInch, dpi / tesslib::kMetresPerInch};
    QTemporaryDir dir;
    const QString path = dir.filePath("grid.tif");
    const tesslib::Image tile = make_picture(50, 30, channels, 8, true);
    write_grid(path, tile, 3, 2, 4, "#ffffff", compression, false, m);

    const Read r = read_tiff(path);
    QVERIFY(r.ok);
    // Holds for rows without a profile too: the tag is then absent and r.icc stays empty.
    QVERIFY(r.icc == m.icc);
    if (dpi > 0) {
        QCOMPARE(int(r.unit), RESUNIT_INCH);
        // TIFF stores a resolution as a fraction and libtiff returns it as a float, after a trip
        // through dots per metre, so an exact match cannot be asked for.
        QVERIFY(std::abs(r.xres - dpi) < 1e-3);
        QVERIFY(std::abs(r.yres - dpi) < 1e-3);
    }
    // The file's own tags and these only: no date, software, host or text.
    std::set<int> allowed{TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_BITSPERSAMPLE, TIFFTAG_COMPRESSION,
                          TIFFTAG_PHOTOMETRIC, TIFFTAG_STRIPOFFSETS, TIFFTAG_SAMPLESPERPIXEL,
                          TIFFTAG_ROWSPERSTRIP, TIFFTAG_STRIPBYTECOUNTS, TIFFTAG_PLANARCONFIG};
    if (compression != TiffCompression::None) allowed.insert(TIFFTAG_PREDICTOR);
    if (channels == 2 || channels == 4) allowed.insert(TIFFTAG_EXTRASAMPLES);
    if (!m.icc.empty()) allowed.insert(TIFFTAG_ICCPROFILE);
    if (dpi > 0) allowed.insert({TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_RESOLUTIONUNIT});
    // The sets must be equal, so a missing tag fails as surely as an extra one. The tags come from
    // the raw directory because read_tiff sees only those it asks for and would miss a stray one.
    QCOMPARE(tags_in(read_all(path)), allowed);
}

// 75000 x 20000 RGB is 4.5 GB of samples: BigTIFF, though a flat picture
// compresses to a few megabytes.
void TestTiff::bigtiff_past_4_gib()
{
    tesslib::Image tile = make_picture(750, 200, 3, 8, false);
    // Every sample becomes 90, so with no gap the whole picture is one value and can be checked
    // without building an expected grid of that size.
    std::fill(tile.pixels.begin(), tile.pixels.end(), std::uint8_t(90));
    QTemporaryDir dir;
    const QString path = dir.filePath("big.tif");
    write_grid(path, tile, 100, 100, 0, "#ffffff", TiffCompression::Deflate, true);
    const QByteArray head = read_all(path).left(4);
    // The length is given because the literal contains a zero byte, at which a plain conversion
    // would stop.
    QCOMPARE(head, QByteArray("II+\0", 4));
    // 300 rows reach past the first row of tiles, which is 200 high, and take 300 * 75000 * 3 =
    // 67.5 million samples. Reading the whole picture would need 4.5 billion, at two bytes each in
    // memory.
    const Read r = read_tiff(path, 300);
    QVERIFY(r.ok);
    QVERIFY(r.bigtiff);
    QCOMPARE(r.width, 75000u);
    QCOMPARE(r.height, 20000u);
    for (std::size_t i = 0; i < std::size_t(300) * 75000 * 3; ++i)
        if (r.samples.values[i] != 90) QFAIL(qPrintable(QString("sample %1 is %2").arg(i).arg(r.samples.values[i])));

    // Just under the bound, the classic format.
    tesslib::TiffShape shape;
    shape.width = 30000;
    shape.height = 30000;
    shape.channels = 4;
    shape.rows_per_strip = 1;
    QVERIFY(!tesslib::TiffWriter::needs_bigtiff(shape, 0));  // 3.6 GB
    shape.channels = 3;
    shape.depth = 16;
    QVERIFY(tesslib::TiffWriter::needs_bigtiff(shape, 0));  // 5.4 GB
    // The depth goes back to 8 as well: 32000 * 32000 * 3 is 3.07 GB, below the limit of
    // 4294967296 bytes, whereas 16 bits would double it.
    shape.width = shape.height = 32000;
    shape.depth = 8;
    QVERIFY(!tesslib::TiffWriter::needs_bigtiff(shape, 0));  // 3.1 GB
    // LZW codes grow to 12 bits, so data that never repeats can swell by about half: 3.07 GB might
    // become 4.6 GB. The choice of format has to be made on that possibility, before the real size
    // is known.
    shape.compression = TiffCompression::Lzw;
    QVERIFY(tesslib::TiffWriter::needs_bigtiff(shape, 0));  // LZW's worst case over 4 GiB
}

void TestTiff::device_full_data()
{
    // A negative room counts back from the end of the finished file; device_full turns it into a
    // position.
    QTest::addColumn<qint64>("room");
    QTest::addColumn<TiffCompression>("compression");
    QTest::newRow("at the header") << qint64(3) << TiffCompression::Deflate;
    QTest::newRow("among the strips") << qint64(20000) << TiffCompression::Deflate;
    // An uncompressed row is (4 * 203 + 3) * 3 = 2445 bytes, so 20000 bytes hold at most eight of
    // the rows.
    QTest::newRow("among the strips, in order") << qint64(20000) << TiffCompression::None;
    QTest::newRow("among the strips, LZW") << qint64(20000) << TiffCompression::Lzw;
    QTest::newRow("at the directory") << qint64(-300) << TiffCompression::Deflate;
}

void TestTiff::device_full()
{
    QFETCH(qint64, room);
    QFETCH(TiffCompression, compression);
    const tesslib::Image tile = make_picture(200, 40, 3, 8, true);
    const tesslib::GridLayout l = tesslib::plan_grid(200, 40, 3, 4, 4, 3, std::string("#ffffff"), false, 8);
    // The size of the compressed file is not known beforehand, so it is written once in full to
    // measure it: -300 plus that size leaves the device 300 bytes short. This relies on the second
    // run producing as many bytes as the first, although its HeldRows is built with the other
    // flag.
    if (room < 0) {
        // The whole file less its last bytes: the directory's.
        QBuffer whole;
        whole.open(QIODevice::WriteOnly);
        HeldRows source(tile, true);
        tesslib::Progress progress;
        tesslib::write_tiff_grid(whole, "whole.tif", source, l, {}, compression, progress, 0.9);
        room += whole.size();
    }
    FullDevice device(room);
    device.open(QIODevice::WriteOnly);
    HeldRows source(tile, false);
    tesslib::Progress progress;
    try {
        tesslib::write_tiff_grid(device, "grid.tif", source, l, {}, compression, progress, 0.9);
        QFAIL("a full device took the whole file");
    } catch (const tesslib::Error& e) {
        // The message joins the name passed to write_tiff_grid with the device's own error text,
        // so this checks that neither is lost between the failed write and the exception.
        QCOMPARE(QString(e.what()), QStringLiteral("cannot write 'grid.tif': No space left on device"));
    }
}

void TestTiff::too_large()
{
    tesslib::GridLayout l;
    // One more than the largest 32-bit value, 4294967295. The cast comes before the shift because
    // an int cannot be shifted by 32. The layout is filled in by hand, so no picture of that width
    // is needed.
    l.width = std::int64_t(1) << 32;
    l.height = 1;
    l.channels = 1;
    try {
        tesslib::check_tiff(l);
        QFAIL("a side over 32 bits was taken");
    } catch (const tesslib::Error& e) {
        QCOMPARE(QString(e.what()),
                 QStringLiteral("TIFF cannot store an image of 4294967296 x 1 pixels (at most 4294967295 per side)"));
    }
}

// A QCoreApplication is enough, so the tests run without a display. The moc output is included
// after it because the Q_OBJECT class lives in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestTiff)
#include "test_tiff.moc"
