// JPEG's quality and chroma subsampling, read back by libjpeg-turbo itself:
// the file says what was asked, its bytes are those libjpeg writes of the
// same canvas in one piece, its stripes join into that same picture, and
// full chroma keeps a coloured separator's edges out of the tiles.
#include <tesslib/tesslib.h>

#include "jpeg/jpeg_huffman.h"

#include "support/files.h"
#include "support/png_bytes.h"

#include <QByteArray>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

using namespace tessio::test;

namespace {

struct Failure {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void on_error(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Failure*>(cinfo->err)->jump, 1);
}

struct Decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    int h = 0;  // the first component's sampling factors
    int v = 0;
    std::vector<std::uint8_t> pixels;  // RGB or grey, as the file holds
};

Decoded decode(const QByteArray& bytes)
{
    Decoded d;
    jpeg_decompress_struct cinfo{};
    Failure failure{};
    cinfo.err = jpeg_std_error(&failure.pub);
    failure.pub.error_exit = on_error;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded{};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    d.components = cinfo.num_components;
    d.h = cinfo.comp_info[0].h_samp_factor;
    d.v = cinfo.comp_info[0].v_samp_factor;
    jpeg_start_decompress(&cinfo);
    d.width = int(cinfo.output_width);
    d.height = int(cinfo.output_height);
    const std::size_t stride = std::size_t(d.width) * std::size_t(cinfo.output_components);
    d.pixels.resize(stride * std::size_t(d.height));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = d.pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    d.ok = true;
    return d;
}

// The canvas in one piece, through libjpeg's defaults but the quality, the
// luma's sampling factors (h, v) and, with `optimize`, libjpeg's own two
// passes for the Huffman tables; no density, no profile.
QByteArray encode(const std::vector<std::uint8_t>& canvas, int width, int height, int channels, int quality, int h,
                  int v, bool optimize)
{
    jpeg_compress_struct cinfo{};
    Failure failure{};
    cinfo.err = jpeg_std_error(&failure.pub);
    failure.pub.error_exit = on_error;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (channels == 3) {
        cinfo.comp_info[0].h_samp_factor = h;
        cinfo.comp_info[0].v_samp_factor = v;
    }
    cinfo.optimize_coding = optimize ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t(width) * std::size_t(channels);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(canvas.data() + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// A tile of `channels` (1 or 3) with a little texture, so that the stripes
// code real detail; `plain` makes it white.
std::vector<std::uint8_t> tile_pixels(int width, int height, int channels, bool plain)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * std::size_t(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels) + std::size_t(c)] =
                    plain ? 255 : std::uint8_t((x * (c + 3) + y * 5 + (x / 7) * (y / 5) * 11) & 0xff);
    return pixels;
}

// A PNG of those pixels, with no chunk but the pixels': no density, no
// profile, so that the grid carries neither.
QByteArray png_of(const std::vector<std::uint8_t>& pixels, int width, int height, int channels)
{
    QByteArray raw;
    const std::size_t stride = std::size_t(width) * std::size_t(channels);
    for (int y = 0; y < height; ++y) {
        raw.append('\0');
        raw.append(reinterpret_cast<const char*>(pixels.data() + stride * std::size_t(y)), qsizetype(stride));
    }
    return png_file(png_ihdr(quint32(width), quint32(height), 8, channels == 1 ? 0 : 2), {}, zlib_stream(raw));
}

// The naive grid: background everywhere, each tile pasted.
std::vector<std::uint8_t> naive_grid(const std::vector<std::uint8_t>& tile, int width, int height, int channels,
                                     int cols, int rows, int gap, std::uint8_t bg[3], int* grid_width,
                                     int* grid_height)
{
    const int gw = cols * width + (cols + 1) * gap;
    const int gh = rows * height + (rows + 1) * gap;
    std::vector<std::uint8_t> grid(std::size_t(gw) * std::size_t(gh) * std::size_t(channels));
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = bg[i % std::size_t(channels)];
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int y = 0; y < height; ++y) {
                const int gy = gap + r * (height + gap) + y;
                const int gx = gap + c * (width + gap);
                std::copy_n(tile.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(width) * std::size_t(channels)),
                            width * channels,
                            grid.begin() + std::ptrdiff_t((std::size_t(gy) * std::size_t(gw) + std::size_t(gx)) * std::size_t(channels)));
            }
    *grid_width = gw;
    *grid_height = gh;
    return grid;
}

// The DHT segments before the scan, as they stand.
QList<QByteArray> huffman_tables(const QByteArray& bytes)
{
    QList<QByteArray> out;
    for (qsizetype at = 2; at + 4 <= bytes.size() && uchar(bytes[at]) == 0xff && uchar(bytes[at + 1]) != 0xda;) {
        const qsizetype length = qsizetype(uchar(bytes[at + 2])) << 8 | uchar(bytes[at + 3]);
        if (uchar(bytes[at + 1]) == 0xc4) out << bytes.mid(at, 2 + length);
        at += 2 + length;
    }
    return out;
}

int restart_markers(const QByteArray& bytes)
{
    const qsizetype scan = bytes.indexOf("\xff\xda");
    int markers = 0;
    for (qsizetype at = bytes.indexOf('\xff', scan + 2); scan > 0 && at >= 0 && at + 1 < bytes.size();
         at = bytes.indexOf('\xff', at + 2))
        if (uchar(bytes[at + 1]) >= 0xd0 && uchar(bytes[at + 1]) <= 0xd7) ++markers;
    return markers;
}

// A JPEG decoded by libjpeg-turbo's own program, as a PPM or PGM; empty
// where it fails or warns (a code its tables lack reads as corrupt data).
QByteArray djpeg(const QString& file, QString* complaint)
{
    const QString program = QStandardPaths::findExecutable("djpeg");
    if (program.isEmpty()) {
        *complaint = "djpeg (libjpeg-turbo-progs) is not installed";
        return {};
    }
    QProcess process;
    process.start(program, {"-pnm", file});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *complaint = "djpeg failed: " + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    const QByteArray warnings = process.readAllStandardError();
    if (!warnings.isEmpty()) {
        *complaint = "djpeg warned: " + QString::fromLocal8Bit(warnings);
        return {};
    }
    return process.readAllStandardOutput();
}

// Mid-grey but for one patch of noise, which alone brings coefficients of
// every size: a few blocks whose symbols no other part of the grid has.
std::vector<std::uint8_t> spot_pixels(int width, int height, int channels, int spot_y)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * std::size_t(channels), 128);
    std::uint32_t state = 12345;
    for (int y = spot_y; y < spot_y + 6; ++y)
        for (int x = width / 3; x < width / 3 + 40; ++x)
            for (int c = 0; c < channels; ++c) {
                state = state * 1664525u + 1013904223u;
                pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels) + std::size_t(c)] =
                    std::uint8_t(state >> 24);
            }
    return pixels;
}

}  // namespace

Q_DECLARE_METATYPE(tesslib::Subsampling)

class TestJpegOptions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void as_libjpeg_writes_it_data();
    void as_libjpeg_writes_it();
    void out_of_range_refused_data();
    void out_of_range_refused();
    void full_chroma_keeps_separator_edges();
    void optimized_same_pixels_data();
    void optimized_same_pixels();
    void tables_code_every_symbol();
    void sheet_page_optimized();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestJpegOptions::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestJpegOptions::as_libjpeg_writes_it_data()
{
    QTest::addColumn<bool>("options_given");  // false: the six-argument call
    QTest::addColumn<int>("quality");
    QTest::addColumn<tesslib::Subsampling>("subsampling");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("h");  // the sampling factors the file must say
    QTest::addColumn<int>("v");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("stripes");
    QTest::addColumn<bool>("optimize");

    using S = tesslib::Subsampling;
    // One stripe: the very bytes of libjpeg's one-piece file, its Huffman
    // tables from its own two passes, or its standard ones.
    QTest::newRow("nothing said") << false << 75 << S::s420 << 3 << 2 << 2 << 3 << 2 << 1 << true;
    QTest::newRow("the defaults said") << true << 75 << S::s420 << 3 << 2 << 2 << 3 << 2 << 1 << true;
    QTest::newRow("90, 4:4:4") << true << 90 << S::s444 << 3 << 1 << 1 << 3 << 2 << 1 << true;
    QTest::newRow("40, 4:2:2") << true << 40 << S::s422 << 3 << 2 << 1 << 3 << 2 << 1 << true;
    QTest::newRow("1, 4:2:0") << true << 1 << S::s420 << 3 << 2 << 2 << 3 << 2 << 1 << true;
    QTest::newRow("100, 4:4:4") << true << 100 << S::s444 << 3 << 1 << 1 << 3 << 2 << 1 << true;
    QTest::newRow("grey, 95, no chroma") << true << 95 << S::s444 << 1 << 1 << 1 << 3 << 2 << 1 << true;
    QTest::newRow("standard tables") << true << 75 << S::s420 << 3 << 2 << 2 << 3 << 2 << 1 << false;
    QTest::newRow("standard tables, 90, 4:4:4") << true << 90 << S::s444 << 3 << 1 << 1 << 3 << 2 << 1 << false;
    QTest::newRow("standard tables, grey") << true << 95 << S::s444 << 1 << 1 << 1 << 3 << 2 << 1 << false;
    // Stripes of whole MCU rows (16 rows at 4:2:0, 8 at 4:2:2 and 4:4:4)
    // joined by restart markers: the same picture as in one piece.
    QTest::newRow("stripes, default") << false << 75 << S::s420 << 3 << 2 << 2 << 40 << 11 << 12 << true;
    QTest::newRow("stripes, 90, 4:4:4") << true << 90 << S::s444 << 3 << 1 << 1 << 40 << 11 << 12 << true;
    QTest::newRow("stripes, 60, 4:2:2") << true << 60 << S::s422 << 3 << 2 << 1 << 40 << 11 << 12 << true;
    QTest::newRow("stripes, standard tables") << true << 75 << S::s420 << 3 << 2 << 2 << 40 << 11 << 12 << false;
    QTest::newRow("stripes, standard, grey") << true << 60 << S::s444 << 1 << 1 << 1 << 40 << 11 << 4 << false;
}

void TestJpegOptions::as_libjpeg_writes_it()
{
    QFETCH(bool, options_given);
    QFETCH(int, quality);
    QFETCH(tesslib::Subsampling, subsampling);
    QFETCH(int, channels);
    QFETCH(int, h);
    QFETCH(int, v);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, stripes);
    QFETCH(bool, optimize);

    constexpr int kWidth = 500;
    constexpr int kHeight = 62;
    constexpr int kGap = 4;
    const std::vector<std::uint8_t> tile = tile_pixels(kWidth, kHeight, channels, false);
    const QString src = path("tile.png");
    write_all(src, png_of(tile, kWidth, kHeight, channels));
    const QString out = path("grid.jpg");
    // A grey background keeps a grey canvas grey.
    if (options_given) {
        tesslib::Options options;
        options.quality = quality;
        options.subsampling = subsampling;
        options.optimize = optimize;
        tesslib::create_image(src.toStdString(), out.toStdString(), cols, rows, kGap, std::string("#808080"),
                              options);
    } else {
        tesslib::create_image(src.toStdString(), out.toStdString(), cols, rows, kGap, std::string("#808080"));
    }
    const QByteArray written = read_all(out);

    std::uint8_t bg[3] = {128, 128, 128};
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> canvas = naive_grid(tile, kWidth, kHeight, channels, cols, rows, kGap, bg,
                                                        &width, &height);
    const QByteArray reference = encode(canvas, width, height, channels, quality, h, v, optimize);
    QVERIFY(!reference.isEmpty());

    const Decoded file = decode(written);
    QVERIFY(file.ok);
    QCOMPARE(file.components, channels);
    QCOMPARE(file.h, h);
    QCOMPARE(file.v, v);
    QCOMPARE(restart_markers(written), stripes - 1);
    if (stripes == 1) {
        QCOMPARE(written.size(), reference.size());
        QVERIFY2(written == reference, "not the bytes libjpeg writes of the same canvas");
        return;
    }
    const Decoded one_piece = decode(reference);
    QVERIFY(one_piece.ok);
    QCOMPARE(file.width, one_piece.width);
    QCOMPARE(file.height, one_piece.height);
    QVERIFY2(file.pixels == one_piece.pixels, "the stripes decode otherwise than the one-piece file");
    // Unoptimised, the stripes are coded with libjpeg's standard tables, as
    // the one-piece file is.
    if (!optimize) QCOMPARE(huffman_tables(written), huffman_tables(reference));
}

void TestJpegOptions::out_of_range_refused_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("subsampling");
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QString>("message");
    QTest::newRow("quality 0") << 0 << 0 << "grid.jpg" << "quality 0 is not between 1 and 100";
    QTest::newRow("quality 101") << 101 << 0 << "grid.jpg" << "quality 101 is not between 1 and 100";
    QTest::newRow("quality -5, to PNG") << -5 << 0 << "grid.png" << "quality -5 is not between 1 and 100";
    QTest::newRow("no such subsampling") << 75 << 7 << "grid.jpg" << "unknown chroma subsampling";
}

// Before anything is read: the source here does not exist.
void TestJpegOptions::out_of_range_refused()
{
    QFETCH(int, quality);
    QFETCH(int, subsampling);
    QFETCH(QString, dst);
    QFETCH(QString, message);
    tesslib::Options options;
    options.quality = quality;
    options.subsampling = static_cast<tesslib::Subsampling>(subsampling);
    try {
        tesslib::create_image(path("missing.png").toStdString(), path(dst).toStdString(), 2, 1, 9, std::nullopt,
                              options);
        QFAIL("written");
    } catch (const tesslib::Error& e) {
        QCOMPARE(QString::fromStdString(e.what()), message);
    }
    QVERIFY(!QFile::exists(path(dst)));
}

// A white picture in a 2 x 1 grid with a 9-pixel #cc0000 separator: at
// 4:2:0 the red's chroma, halved, spreads into the white beside it, past
// the first block of 8 pixels; at 4:4:4 it stays within that block.
void TestJpegOptions::full_chroma_keeps_separator_edges()
{
    constexpr int kSide = 100;
    constexpr int kGap = 9;
    const QString src = path("white.png");
    write_all(src, png_of(tile_pixels(kSide, kSide, 3, true), kSide, kSide, 3));
    struct Bleed {
        int worst = -1;  // the most any channel of a tile's pixel falls below white
        int far = -1;    // the same, more than 8 pixels from every band
    };
    const auto bleed = [&](int quality, tesslib::Subsampling subsampling) {
        tesslib::Options options;
        options.quality = quality;
        options.subsampling = subsampling;
        const QString out = path("edges.jpg");
        tesslib::create_image(src.toStdString(), out.toStdString(), 2, 1, kGap, std::string("#cc0000"), options);
        const Decoded d = decode(read_all(out));
        Bleed b;
        if (!d.ok || d.width != 2 * kSide + 3 * kGap || d.height != kSide + 2 * kGap) return b;
        b = {0, 0};
        for (int col = 0; col < 2; ++col) {
            const int left = kGap + col * (kSide + kGap);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const std::uint8_t* p =
                        d.pixels.data() + (std::size_t(kGap + y) * std::size_t(d.width) + std::size_t(left + x)) * 3;
                    const int below = 255 - std::min({p[0], p[1], p[2]});
                    b.worst = std::max(b.worst, below);
                    if (std::min({x, y, kSide - 1 - x, kSide - 1 - y}) >= 8) b.far = std::max(b.far, below);
                }
        }
        return b;
    };
    const Bleed subsampled = bleed(75, tesslib::Subsampling::s420);
    const Bleed full = bleed(90, tesslib::Subsampling::s444);
    QVERIFY(subsampled.worst >= 0 && full.worst >= 0);
    qInfo("red falls below white by up to %d levels in the tiles at 75, 4:2:0 (%d past 8 pixels from a band); "
          "%d at 90, 4:4:4 (%d past 8 pixels)",
          subsampled.worst, subsampled.far, full.worst, full.far);
    QVERIFY2(subsampled.worst >= 40 && subsampled.far >= 5, "the default no longer smears the edge: this test shows nothing");
    QVERIFY2(2 * full.worst <= subsampled.worst, "4:4:4 keeps the edge no cleaner than 4:2:0");
    QVERIFY2(full.far <= 1, "at 4:4:4 the red reaches past the block beside the band");
}

void TestJpegOptions::optimized_same_pixels_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<tesslib::Subsampling>("subsampling");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("width");  // of the tile
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("spot_y");  // -1: the textured tile; else a grey one with noise from this row

    using S = tesslib::Subsampling;
    // Stripes (a canvas row of 20 KB or more) share tables from a sample.
    QTest::newRow("4:2:0, stripes") << 3 << S::s420 << 75 << 500 << 62 << 40 << 11 << 4 << -1;
    // Neither the gap nor the tile's height a multiple of the MCU's 16
    // rows: each tile row meets the MCU grid otherwise.
    QTest::newRow("gap 7, tile 37 high") << 3 << S::s420 << 75 << 500 << 37 << 40 << 13 << 7 << -1;
    QTest::newRow("grey") << 1 << S::s444 << 75 << 700 << 45 << 50 << 9 << 3 << -1;
    QTest::newRow("4:4:4, 95") << 3 << S::s444 << 95 << 500 << 62 << 40 << 11 << 5 << -1;
    QTest::newRow("4:2:2, 100") << 3 << S::s422 << 100 << 333 << 50 << 60 << 7 << 6 << -1;
    // Noise in a few rows of each tall tile, among smooth ones: symbols
    // that rows spread over the canvas need not meet.
    QTest::newRow("noise in one place, 100") << 3 << S::s420 << 100 << 200 << 1500 << 12 << 2 << 5 << 1001;
    QTest::newRow("noise in one place, grey") << 1 << S::s444 << 90 << 200 << 1500 << 30 << 2 << 3 << 517;
    // One stripe: libjpeg's own two passes.
    QTest::newRow("one stripe") << 3 << S::s420 << 75 << 300 << 40 << 3 << 2 << 5 << -1;
}

// The optimised file, decoded by djpeg, has the pixels of the unoptimised
// one, in fewer bytes.
void TestJpegOptions::optimized_same_pixels()
{
    QFETCH(int, channels);
    QFETCH(tesslib::Subsampling, subsampling);
    QFETCH(int, quality);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);
    QFETCH(int, spot_y);

    const std::vector<std::uint8_t> tile =
        spot_y < 0 ? tile_pixels(width, height, channels, false) : spot_pixels(width, height, channels, spot_y);
    const QString src = path("tile.png");
    write_all(src, png_of(tile, width, height, channels));
    const auto write = [&](bool optimize) {
        tesslib::Options options;
        options.quality = quality;
        options.subsampling = subsampling;
        options.optimize = optimize;
        const QString out = path(optimize ? "optimized.jpg" : "standard.jpg");
        tesslib::create_image(src.toStdString(), out.toStdString(), cols, rows, gap, std::string("#808080"), options);
        return out;
    };
    const QString optimized = write(true);
    const QString standard = write(false);
    QString complaint;
    const QByteArray standard_pixels = djpeg(standard, &complaint);
    QVERIFY2(!standard_pixels.isEmpty(), qPrintable(complaint));
    const QByteArray optimized_pixels = djpeg(optimized, &complaint);
    QVERIFY2(!optimized_pixels.isEmpty(), qPrintable(complaint));
    QVERIFY2(optimized_pixels == standard_pixels, "the optimised file decodes to other pixels");
    const qint64 smaller = QFileInfo(optimized).size();
    const qint64 larger = QFileInfo(standard).size();
    qInfo("%lld bytes optimised, %lld standard", smaller, larger);
    QVERIFY(smaller < larger);
    QVERIFY(huffman_tables(read_all(optimized)) != huffman_tables(read_all(standard)));
}

// Tables from a sample that holds few symbols still give every symbol a
// baseline 8-bit JPEG can hold a code, of at most 16 bits, and leave the
// code of all ones unused: a stripe away from the sample can hold any.
void TestJpegOptions::tables_code_every_symbol()
{
    tesslib::JpegSymbolCounts counts;
    counts.dc[0][0] = 1000000;
    counts.dc[0][3] = 20;
    counts.ac[0][0x00] = 1000000;  // end of block
    counts.ac[0][0x01] = 500;
    const tesslib::JpegTables tables = counts.tables();
    for (std::size_t t = 0; t < 2; ++t) {
        for (const bool dc : {true, false}) {
            const tesslib::HuffmanTable& table = dc ? tables.dc[t] : tables.ac[t];
            double kraft = 0;
            int coded = 0;
            for (int length = 1; length <= 16; ++length) {
                kraft += table.bits[std::size_t(length)] / double(1 << length);
                coded += table.bits[std::size_t(length)];
            }
            QCOMPARE(coded, int(table.values.size()));
            QVERIFY(kraft < 1);
            QList<int> symbols;
            for (const std::uint8_t v : table.values) symbols << v;
            QList<int> wanted;
            if (dc) {
                for (int bits = 0; bits <= 11; ++bits) wanted << bits;
            } else {
                wanted << 0x00 << 0xF0;
                for (int run = 0; run < 16; ++run)
                    for (int bits = 1; bits <= 10; ++bits) wanted << (run << 4 | bits);
            }
            std::sort(symbols.begin(), symbols.end());
            std::sort(wanted.begin(), wanted.end());
            QCOMPARE(symbols, wanted);
        }
    }
    // The frequent symbols keep short codes.
    QCOMPARE(tables.dc[0].values.front(), std::uint8_t(0));
    QCOMPARE(tables.ac[0].values.front(), std::uint8_t(0x00));
    QCOMPARE(int(tables.ac[0].bits[1]), 1);
}

// A raster sheet's JPEG page goes through the same writer: fitted tables
// unless told otherwise, the same pixels either way.
void TestJpegOptions::sheet_page_optimized()
{
    constexpr int kWidth = 600;
    constexpr int kHeight = 400;
    const QString src = path("tile.png");
    write_all(src, png_of(tile_pixels(kWidth, kHeight, 3, false), kWidth, kHeight, 3));
    tesslib::Sheet sheet;
    sheet.paper = tesslib::paper_named("A6");
    sheet.tile_width_pt = 40 * 72 / 25.4;
    sheet.tile_height_pt = 27 * 72 / 25.4;
    const auto write = [&](bool optimize) {
        tesslib::Options options;
        options.optimize = optimize;
        const QString out = path(optimize ? "sheet.jpg" : "standard.jpg");
        tesslib::create_sheet(src.toStdString(), out.toStdString(), sheet, options);
        return out;
    };
    const QString optimized = write(true);
    const QString standard = write(false);
    QString complaint;
    const QByteArray standard_pixels = djpeg(standard, &complaint);
    QVERIFY2(!standard_pixels.isEmpty(), qPrintable(complaint));
    const QByteArray optimized_pixels = djpeg(optimized, &complaint);
    QVERIFY2(!optimized_pixels.isEmpty(), qPrintable(complaint));
    QVERIFY2(optimized_pixels == standard_pixels, "the optimised page decodes to other pixels");
    // An A6 page at 300 ppi is two stripes: their tables are the sample's.
    QVERIFY(restart_markers(read_all(optimized)) > 0);
    QVERIFY(QFileInfo(optimized).size() < QFileInfo(standard).size());
    QVERIFY(huffman_tables(read_all(optimized)) != huffman_tables(read_all(standard)));
}

QTEST_GUILESS_MAIN(TestJpegOptions)
#include "test_jpeg_options.moc"
