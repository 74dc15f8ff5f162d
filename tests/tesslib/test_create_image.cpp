// create_image against a naive grid built here: new canvas, fill, paste each
// tile without blending. Outputs are read back with Qt's decoders, sources
// are written with libpng, so neither side trusts tesslib's own codecs.
#include "sources/sources.h"
#include "jpeg/jpeg_writer.h"
#include "png/png_writer.h"
#include "support/reasons.h"
#include <tesslib/tesslib.h>

#include <QBuffer>
#include <QColor>
#include <QColorSpace>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <png.h>
#include <zlib.h>
#include <sys/resource.h>
#include <unistd.h>

using tessio::test::file_reason;
using tessio::test::system_reason;

namespace {

// The kinds of source the tests write, by their PNG colour type.
enum class Source { Grey, GreyAlpha, Rgb, Rgba, Palette, NoisyGrey, NoisyRgb };

// Bits that no filter predicts: MurmurHash3's finaliser of the position.
quint32 noise(int x, int y)
{
    quint32 h = quint32(x) * 0x9e3779b1u + quint32(y) * 0x85ebca77u;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    return h ^ (h >> 16);
}

// Smooth enough for JPEG, with a small texture so that a tile shifted by one
// pixel shows, and alpha with fully transparent, partial and opaque areas.
std::vector<png_byte> sample_pixel(Source kind, int x, int y, int w, int h)
{
    const auto r = png_byte(x * 255 / std::max(1, w - 1));
    const auto g = png_byte(y * 255 / std::max(1, h - 1));
    const auto b = png_byte(((x + y) & 3) * 4 + 100);
    const png_byte a = x < w / 4 ? 0 : x < w / 2 ? png_byte(64 + (y & 63)) : 255;
    switch (kind) {
    case Source::Grey: return {png_byte((r + g) / 2 + (x & 3))};
    case Source::GreyAlpha: return {png_byte((r + g) / 2 + (x & 3)), a};
    case Source::Rgb: return {r, g, b};
    case Source::Rgba: return {r, g, b, a};
    case Source::Palette: return {png_byte((x / 4 + y / 4) % 64)};
    case Source::NoisyGrey: return {png_byte(noise(x, y))};
    case Source::NoisyRgb: {
        const quint32 n = noise(x, y);
        return {png_byte(n), png_byte(n >> 8), png_byte(n >> 16)};
    }
    }
    return {};
}

// Writes a source PNG with libpng, in exactly the colour type asked for; at
// 16 bits (not for a palette) each sample's low byte varies on its own, so
// that a grid rounded to 8 bits shows.
void write_source(const QString& path, Source kind, int w, int h, int depth = 8)
{
    static const int types[] = {PNG_COLOR_TYPE_GRAY,      PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_PALETTE,    PNG_COLOR_TYPE_GRAY,
                                PNG_COLOR_TYPE_RGB};
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    QVERIFY(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, types[int(kind)], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (kind == Source::Palette) {
        png_color palette[64];
        for (int i = 0; i < 64; ++i)
            palette[i] = {png_byte(i * 4), png_byte(255 - i * 4), png_byte(128 + i)};
        png_set_PLTE(png, info, palette, 64);
    }
    png_write_info(png, info);
    std::vector<png_byte> row;
    for (int y = 0; y < h; ++y) {
        row.clear();
        for (int x = 0; x < w; ++x) {
            int c = 0;
            for (png_byte v : sample_pixel(kind, x, y, w, h)) {
                row.push_back(v);
                if (depth == 16) row.push_back(png_byte(x * 37 + y * 11 + c++ * 5));
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

QImage rgba(const QImage& image) { return image.convertToFormat(QImage::Format_RGBA8888); }

// Whether Qt read a picture at 16 bits a sample.
bool deep(const QImage& image) { return image.depth() == 64 || image.format() == QImage::Format_Grayscale16; }

// The grid the straightforward way, in RGBA, at 16 bits a sample for a
// 16-bit tile (the background's 8-bit levels times 257).
QImage naive_grid(const QImage& tile, int cols, int rows, int gap, QRgb bg)
{
    const bool wide = deep(tile);
    const QImage t = tile.convertToFormat(wide ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    const std::size_t pixel = wide ? 8 : 4;
    QImage canvas(t.width() * cols + gap * (cols + 1), t.height() * rows + gap * (rows + 1), t.format());
    const std::array<int, 4> levels{qRed(bg), qGreen(bg), qBlue(bg), qAlpha(bg)};
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            uchar* p = canvas.scanLine(y) + pixel * std::size_t(x);
            for (std::size_t c = 0; c < 4; ++c) {
                if (wide) {
                    const auto v = quint16(levels[c] * 257);
                    std::memcpy(p + 2 * c, &v, 2);
                } else {
                    p[c] = uchar(levels[c]);
                }
            }
        }
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            const int x0 = gap + col * (t.width() + gap);
            const int y0 = gap + row * (t.height() + gap);
            for (int y = 0; y < t.height(); ++y)
                std::memcpy(canvas.scanLine(y0 + y) + pixel * std::size_t(x0), t.constScanLine(y),
                            pixel * std::size_t(t.width()));
        }
    return canvas;
}

// Empty when equal, else where and how they first differ. With
// `hidden_colour_counts` false, two fully transparent pixels are equal
// whatever their colour, for readers that premultiply.
QString first_difference(const QImage& actual, const QImage& expected, bool hidden_colour_counts = true)
{
    if (actual.size() != expected.size())
        return QString("size %1x%2, expected %3x%4")
            .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    const QImage a = rgba(actual);
    const QImage e = rgba(expected);
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), e.constScanLine(y), std::size_t(4 * a.width())) == 0) continue;
        for (int x = 0; x < a.width(); ++x) {
            const uchar* p = a.constScanLine(y) + 4 * x;
            const uchar* q = e.constScanLine(y) + 4 * x;
            if (std::memcmp(p, q, 4) != 0 && (hidden_colour_counts || p[3] != 0 || q[3] != 0))
                return QString("pixel (%1,%2) is %3,%4,%5,%6, expected %7,%8,%9,%10")
                    .arg(x).arg(y).arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]).arg(q[0]).arg(q[1]).arg(q[2]).arg(q[3]);
        }
    }
    return {};
}

// The first pixel that differs at 16 bits a sample (an 8-bit picture's
// levels times 257), or an empty string.
QString first_difference_16(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return QString("size %1x%2, expected %3x%4")
            .arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    const QImage a = actual.convertToFormat(QImage::Format_RGBA64);
    const QImage e = expected.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgba64*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgba64*>(e.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (p[x] != q[x])
                return QString("pixel (%1,%2) is %3,%4,%5,%6, expected %7,%8,%9,%10")
                    .arg(x).arg(y).arg(p[x].red()).arg(p[x].green()).arg(p[x].blue()).arg(p[x].alpha())
                    .arg(q[x].red()).arg(q[x].green()).arg(q[x].blue()).arg(q[x].alpha());
    }
    return {};
}

// What a reader of the file's own format says of its pixels: pngcheck's
// words ("24-bit RGB"), tiffinfo's samples ("3 x 8 bits", "4 x 16 bits,
// extra 1<unassoc-alpha>"), webpinfo's alpha ("alpha", "no alpha"); a
// sentence beginning "cannot" where the reader fails.
QString colour_type(const QString& path)
{
    const QString tool = path.endsWith(".png") ? "pngcheck" : path.endsWith(".tif") ? "tiffinfo" : "webpinfo";
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) return "cannot find " + tool + " (scripts/install-deps brings it)";
    QProcess reader;
    reader.start(program, {path});
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return "cannot read " + path + " with " + tool + ": " + reader.readAllStandardOutput()
               + reader.readAllStandardError();
    const QString said = QString::fromUtf8(reader.readAllStandardOutput());
    const auto field = [&said](const QString& pattern) {
        return QRegularExpression(pattern).match(said).captured(1);
    };
    if (tool == "pngcheck") return field(R"(\(\d+x\d+, ([^,]+),)");
    if (tool == "tiffinfo") {
        QString type = field(R"(Samples/Pixel: (\d+))") + " x " + field(R"(Bits/Sample: (\d+))") + " bits";
        const QString extra = field(R"(Extra Samples: (\S+))");
        return extra.isEmpty() ? type : type + ", extra " + extra;
    }
    const QString alpha = field(R"(Alpha: (\d))");
    return alpha == "1" ? "alpha" : alpha == "0" ? "no alpha" : "cannot tell the alpha from: " + said;
}

// Takes the tRNS chunk out of a 16-bit RGB PNG and returns its colour.
std::optional<QRgba64> take_rgb16_trns(QByteArray& png)
{
    if (png.size() < 33 || png[24] != 16 || png[25] != 2) return std::nullopt;
    auto u16 = [&](qsizetype at) { return quint16((uchar(png[at]) << 8) | uchar(png[at + 1])); };
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = (qsizetype(u16(at)) << 16) | u16(at + 2);
        if (png.mid(at + 4, 4) == "tRNS" && length == 6 && at + 18 <= png.size()) {
            const auto key = QRgba64::fromRgba64(u16(at + 8), u16(at + 10), u16(at + 12), 65535);
            png.remove(at, 18);
            return key;
        }
        at += 12 + length;
    }
    return std::nullopt;
}

// A PngSuite file as Qt reads it, with its samples rounded to 8 bits here.
// Qt 6.4 misreads 16-bit RGB with a tRNS colour, so such a file is read
// without the chunk and the transparency applied from the raw samples.
QImage read_with_qt(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray png = f.readAll();
    const auto key = take_rgb16_trns(png);
    QImage wide = QImage::fromData(png, "png");
    wide.setColorSpace(QColorSpace());
    wide = wide.convertToFormat(QImage::Format_RGBA64);  // 8-bit samples widen exactly
    QImage image(wide.size(), QImage::Format_RGBA8888);
    for (int y = 0; y < wide.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgba64*>(wide.constScanLine(y));
        uchar* out = image.scanLine(y);
        for (int x = 0; x < wide.width(); ++x, out += 4) {
            QRgba64 p = in[x];
            if (key && p == *key) p.setAlpha(0);
            const quint16 v[4] = {p.red(), p.green(), p.blue(), p.alpha()};
            for (int c = 0; c < 4; ++c) out[c] = uchar((v[c] * 255u + 32767u) / 65535u);
        }
    }
    return image;
}

// A reference for formats other than PNG: the naive grid, in the QImage
// format that holds the canvas's channels, through Qt's own writer (for JPEG
// the same libjpeg with the same defaults) and read back.
QImage through_qt(const QImage& canvas, const QByteArray& format, int channels)
{
    const QImage::Format layout = channels == 1   ? QImage::Format_Grayscale8
                                  : channels == 3 ? QImage::Format_RGB888
                                                  : QImage::Format_RGBA8888;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(canvas.convertToFormat(layout))) return {};
    return QImage::fromData(buffer.data(), format.constData());
}

// Channels of an 8-bit PNG, from its header; -1 for anything else.
int png_channels(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray head = f.read(26);
    if (head.size() < 26 || !head.startsWith("\x89PNG\r\n\x1a\n") || head[24] != 8) return -1;
    switch (head[25]) {
    case 0: return 1;
    case 4: return 2;
    case 2: return 3;
    case 6: return 4;
    default: return -1;
    }
}

// Every file and folder under `dir` with its content.
QMap<QString, QByteArray> snapshot(const QString& dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files[path] = it.fileInfo().isFile() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<dir>");
    }
    return files;
}

std::optional<std::string> colour_arg(const QString& bg)
{
    if (bg.isEmpty()) return std::nullopt;
    return bg.toStdString();
}


// The values of an Error's details that a kind fills, in one line: "path
// /tmp/x.png errno 2", "format JPEG numbers 91505 415 65500"; a decoder's
// detail only up to its first line.
QString details_text(const tesslib::ErrorDetails& d)
{
    QStringList parts;
    const auto add = [&parts](const char* label, const std::string& value) {
        if (!value.empty()) parts << QString(label) + " " + QString::fromStdString(value);
    };
    add("path", d.path);
    add("other", d.other_path);
    add("name", d.name);
    add("format", d.format);
    add("detail", d.detail.substr(0, d.detail.find('\n')));
    if (!d.numbers.empty()) {
        QStringList numbers;
        for (std::int64_t n : d.numbers) numbers << QString::number(n);
        parts << "numbers " + numbers.join(' ');
    }
    if (d.system_error != 0) parts << "errno " + QString::number(d.system_error);
    return parts.join(' ');
}

// Keeps what a writer gives it; refuses anything past `limit` bytes.
class MemorySink : public tesslib::Sink {
public:
    explicit MemorySink(std::size_t limit = SIZE_MAX) : limit_(limit) {}
    bool write(const std::uint8_t* data, std::size_t size) override
    {
        if (bytes.size() + size > limit_) return false;
        bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
        return true;
    }
    tesslib::Error failure() const override { return tesslib::Error("the sink is full"); }
    QByteArray bytes;

private:
    std::size_t limit_;
};

quint32 next_random(quint32& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
}

// Synthetic images, each made for one of PNG's row filters to win on.
tesslib::Image synthetic(const QString& name)
{
    tesslib::Image im;
    quint32 seed = 99;
    auto make = [&](int w, int h, int c) {
        im.width = w;
        im.height = h;
        im.channels = c;
        im.pixels.assign(std::size_t(w * h * c), 0);
    };
    if (name == "sparse") {  // mostly zero: no prediction beats the raw bytes
        make(100, 6, 1);
        for (auto& v : im.pixels) v = next_random(seed) % 11 == 0 ? 1 : 0;
    } else if (name == "ramps") {  // steady slope along each row, rows far apart
        make(80, 10, 1);
        for (int y = 0; y < im.height; ++y) {
            const int offset = int(next_random(seed));
            for (int x = 0; x < im.width; ++x) im.row(y)[x] = std::uint8_t(3 * x + offset);
        }
    } else if (name == "stripes") {  // every row the same
        make(50, 10, 3);
        for (int x = 0; x < 150; ++x) im.row(0)[x] = std::uint8_t(next_random(seed));
        for (int y = 1; y < im.height; ++y) std::memcpy(im.row(y), im.row(0), 150);
    } else if (name == "averages") {  // each byte the mean of its left and upper ones
        make(64, 12, 2);
        for (int x = 0; x < 128; ++x) im.row(0)[x] = std::uint8_t(next_random(seed));
        for (int y = 1; y < im.height; ++y)
            for (int i = 0; i < 128; ++i)
                im.row(y)[i] = std::uint8_t(((i >= 2 ? im.row(y)[i - 2] : 0) + im.row(y - 1)[i]) >> 1);
    } else {  // a photograph
        const QImage photo = QImage(TESSIO_TEST_DATA "/jpeg/testorig.jpg").convertToFormat(QImage::Format_RGBA8888);
        make(photo.width(), photo.height(), 4);
        for (int y = 0; y < im.height; ++y) std::memcpy(im.row(y), photo.constScanLine(y), im.stride());
    }
    return im;
}

QImage as_rgba(const tesslib::Image& im)
{
    QImage out(im.width, im.height, QImage::Format_RGBA8888);
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const std::uint8_t* p = im.row(y) + std::size_t(x * im.channels);
            uchar* q = out.scanLine(y) + 4 * x;
            const bool colour = im.channels >= 3;
            q[0] = p[0];
            q[1] = colour ? p[1] : p[0];
            q[2] = colour ? p[2] : p[0];
            q[3] = im.channels == 2 || im.channels == 4 ? p[im.channels - 1] : 255;
        }
    return out;
}

// The filtered rows of a PNG: every IDAT joined and inflated.
QByteArray inflated_idat(const QByteArray& png)
{
    QByteArray z;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == "IDAT") z += png.mid(at + 8, length);
        at += 12 + qsizetype(length);
    }
    QByteArray out;
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = reinterpret_cast<Bytef*>(z.data());
    zs.avail_in = uInt(z.size());
    char buffer[1 << 14];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// What each filter's output of a raw row would cost, libpng's measure.
std::array<quint64, 5> filter_costs(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp)
{
    std::array<quint64, 5> sums{};
    auto cost = [](int v) { v &= 0xff; return quint64(v < 128 ? v : 256 - v); };
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        sums[0] += cost(cur[i]);
        sums[1] += cost(cur[i] - a);
        sums[2] += cost(cur[i] - b);
        sums[3] += cost(cur[i] - ((a + b) >> 1));
        sums[4] += cost(cur[i] - paeth);
    }
    return sums;
}

// Where a strict libpng read stopped, or its first warning.
struct StrictRead {
    bool warned = false;
    char message[256] = {};
};

void on_strict_error(png_structp png, png_const_charp message)
{
    auto* r = static_cast<StrictRead*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message);
    png_longjmp(png, 1);
}

void on_strict_warning(png_structp png, png_const_charp message)
{
    auto* r = static_cast<StrictRead*>(png_get_error_ptr(png));
    if (!r->warned) std::snprintf(r->message, sizeof r->message, "warning: %s", message);
    r->warned = true;
}

// Only trivially destructible locals between setjmp and the jump.
bool read_rgba_rows(png_structp png, png_infop info, std::FILE* f, QImage& image)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_benign_errors(png, 0);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const auto width = int(png_get_image_width(png, info));
    const auto height = int(png_get_image_height(png, info));
    image = QImage(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) png_read_row(png, image.scanLine(y), nullptr);
    png_read_end(png, nullptr);
    return true;
}

// A PNG as libpng reads it with every check an error: chunk CRCs, the zlib
// stream and its Adler-32, data after it, and benign errors. Empty when the
// file passes; `image` then holds its pixels in RGBA.
QString read_strictly(const QString& path, QImage& image)
{
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f) return "cannot open " + path;
    StrictRead r;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_strict_error, on_strict_warning);
    png_infop info = png_create_info_struct(png);
    const bool ok = read_rgba_rows(png, info, f, image);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    if (!ok || r.warned) return QString("libpng: ") + r.message;
    return {};
}

const QByteArray kOldContent = "the file that was here before";

}  // namespace

class TestCreateImage : public QObject {
    Q_OBJECT

private slots:
    void init();

    void matches_naive_grid_data();
    void matches_naive_grid();
    void other_formats_data();
    void other_formats();
    void channels_only_as_needed_data();
    void channels_only_as_needed();
    void repeated_rows_data();
    void repeated_rows();
    void refuses_its_own_source_data();
    void refuses_its_own_source();
    void png_compression_levels_data();
    void png_compression_levels();
    void png_compression_level_refused_data();
    void png_compression_level_refused();
    void smooth_grid_near_zlib_data();
    void smooth_grid_near_zlib();
    void format_options_refused_data();
    void format_options_refused();
    void format_options_declared_once();
    void jpeg_sources_data();
    void jpeg_sources();
    void jpeg_stripes_data();
    void jpeg_stripes();

    void pngsuite_valid_data();
    void pngsuite_valid();
    void pngsuite_broken_data();
    void pngsuite_broken();

    void failures_data();
    void failures();
    void grid_as_counts_data();
    void grid_as_counts();
    void read_only_folder();
    void failure_while_writing_data();
    void failure_while_writing();

    void png_writer_filters_data();
    void png_writer_filters();
    void writers_fail_and_stay_failed_data();
    void writers_fail_and_stay_failed();
    void writers_check_their_use();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    QString source(Source kind, int w, int h, int depth = 8);
    QString jpeg_source(const QString& name, bool progressive, bool grey, int w, int h);
    void check_png_grid(const QString& src, int cols, int rows, int gap, const QString& bg, int channels);

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestCreateImage::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

QString TestCreateImage::source(Source kind, int w, int h, int depth)
{
    const QString p = path(QString("source_%1_%2.png").arg(int(kind)).arg(depth));
    write_source(p, kind, w, h, depth);
    return p;
}

// Written by Qt's JPEG writer, so that tesslib reads a file it did not make.
QString TestCreateImage::jpeg_source(const QString& name, bool progressive, bool grey, int w, int h)
{
    QImage image(w, h, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto p = sample_pixel(grey ? Source::Grey : Source::Rgb, x, y, w, h);
            std::memcpy(image.scanLine(y) + std::size_t(x) * p.size(), p.data(), p.size());
        }
    const QString p = path(name);
    QImageWriter writer(p, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) return {};
    return p;
}

void TestCreateImage::matches_naive_grid_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QString>("bg");
    QTest::addColumn<QRgb>("fill");  // what the bands must hold
    QTest::addColumn<int>("channels");  // of the written file

    struct Shape { const char* name; int w, h, cols, rows, gap; };
    const Shape shapes[] = {
        {"300x200 3x2 gap 5", 300, 200, 3, 2, 5},
        {"gap 0", 37, 23, 4, 3, 0},
        {"1x1", 50, 30, 1, 1, 7},
        {"1x40", 20, 6, 1, 40, 2},
    };
    struct Background { const char* name; const char* dst; const char* bg; QRgb fill; };
    const Background backgrounds[] = {
        {"none png", "out.png", "", qRgba(0, 0, 0, 0)},
        {"none PNG", "OUT.PNG", "", qRgba(0, 0, 0, 0)},
        {"none jpg", "out.jpg", "", qRgba(255, 255, 255, 255)},
        {"red png", "out.png", "#ff0000", qRgba(255, 0, 0, 255)},
        {"grey png", "out.png", "#808080", qRgba(128, 128, 128, 255)},
    };
    // Per background above, 0 = refused; without bands, the source's own
    // (`gap_0`) whatever the background.
    struct Kind { const char* name; Source kind; int channels[5]; int gap_0; };
    const Kind kinds[] = {
        {"grey", Source::Grey, {2, 2, 1, 3, 1}, 1},
        {"grey+alpha", Source::GreyAlpha, {2, 2, 0, 4, 2}, 2},
        {"rgb", Source::Rgb, {4, 4, 3, 3, 3}, 3},
        {"rgba", Source::Rgba, {4, 4, 0, 4, 4}, 4},
        {"palette", Source::Palette, {4, 4, 3, 3, 3}, 3},
    };
    for (const Shape& s : shapes)
        for (const Kind& k : kinds)
            for (int b = 0; b < 5; ++b) {
                if (k.channels[b] == 0) continue;  // alpha into JPEG: see failures
                QTest::addRow("%s, %s, %s", s.name, k.name, backgrounds[b].name)
                    << int(k.kind) << s.w << s.h << s.cols << s.rows << s.gap << QString(backgrounds[b].dst)
                    << QString(backgrounds[b].bg) << backgrounds[b].fill << (s.gap == 0 ? k.gap_0 : k.channels[b]);
            }
}

void TestCreateImage::matches_naive_grid()
{
    QFETCH(int, kind);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);
    QFETCH(QString, dst);
    QFETCH(QString, bg);
    QFETCH(QRgb, fill);
    QFETCH(int, channels);

    const QString src = source(Source(kind), w, h);
    const QString out = path(dst);
    tesslib::create_image(src.toStdString(), out.toStdString(), cols, rows, gap, colour_arg(bg));

    const QImage tile(src);
    QVERIFY(!tile.isNull());
    const QImage expected = naive_grid(tile, cols, rows, gap, fill);
    const QImage written(out);
    QVERIFY2(!written.isNull(), "the output does not decode");
    QCOMPARE(written.size(), expected.size());

    if (!dst.endsWith(".jpg")) {
        QCOMPARE(png_channels(out), channels);
        const QString diff = first_difference(written, expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        return;
    }

    QCOMPARE(written.format(), channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    const QImage reference = through_qt(expected, "jpeg", channels);
    QVERIFY(!reference.isNull());
    const QString diff = first_difference(written, reference);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestCreateImage::other_formats_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QString>("bg");
    QTest::addColumn<QRgb>("fill");
    QTest::addColumn<QByteArray>("format");  // as Qt's reader names it
    QTest::addColumn<int>("channels");  // of the canvas

    QTest::newRow("bmp, rgb, red") << int(Source::Rgb) << "out.bmp" << "#ff0000" << qRgba(255, 0, 0, 255)
                                   << QByteArray("bmp") << 3;
    QTest::newRow("BMP, grey, none") << int(Source::Grey) << "out.BMP" << "" << qRgba(255, 255, 255, 255)
                                     << QByteArray("bmp") << 1;
    QTest::newRow("tif, rgba, none") << int(Source::Rgba) << "out.tif" << "" << qRgba(255, 255, 255, 255)
                                     << QByteArray("tiff") << 4;
    QTest::newRow("tiff, grey+alpha, blue") << int(Source::GreyAlpha) << "out.tiff" << "#0000ff"
                                            << qRgba(0, 0, 255, 255) << QByteArray("tiff") << 4;
    QTest::newRow("ppm, rgb, grey") << int(Source::Rgb) << "out.ppm" << "#404040" << qRgba(64, 64, 64, 255)
                                    << QByteArray("ppm") << 3;
    QTest::newRow("webp, palette, none") << int(Source::Palette) << "out.webp" << "" << qRgba(255, 255, 255, 255)
                                         << QByteArray("webp") << 3;
}

void TestCreateImage::other_formats()
{
    QFETCH(int, kind);
    QFETCH(QString, dst);
    QFETCH(QString, bg);
    QFETCH(QRgb, fill);
    QFETCH(QByteArray, format);
    QFETCH(int, channels);
    if (!QImageWriter::supportedImageFormats().contains(format))
        QSKIP("Qt has no writer for this format here");

    const QString src = source(Source(kind), 41, 27);
    const QString out = path(dst);
    tesslib::create_image(src.toStdString(), out.toStdString(), 3, 2, 4, colour_arg(bg));
    QCOMPARE(QImageReader(out).format(), format);
    const QImage written(out);
    QVERIFY(!written.isNull());
    const QImage reference = through_qt(naive_grid(QImage(src), 3, 2, 4, fill), format, channels);
    QVERIFY(!reference.isNull());
    const QString diff = first_difference(written, reference);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestCreateImage::channels_only_as_needed_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("depth");  // of the source
    QTest::addColumn<QString>("dst");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("bg");
    QTest::addColumn<QRgb>("fill");  // what the bands must hold
    QTest::addColumn<QString>("type");  // as colour_type() reads the file

    const QRgb clear = qRgba(0, 0, 0, 0);
    const QRgb white = qRgba(255, 255, 255, 255);
    const QRgb red = qRgba(255, 0, 0, 255);
    const auto rgb = int(Source::Rgb);
    const auto rgba = int(Source::Rgba);
    const auto grey = int(Source::Grey);
    // No band, no transparency: as opaque as the source.
    QTest::newRow("png, rgb, gap 0") << rgb << 8 << "out.png" << 0 << "" << clear << "24-bit RGB";
    QTest::newRow("png, palette, gap 0") << int(Source::Palette) << 8 << "out.png" << 0 << "" << clear
                                         << "24-bit RGB";
    QTest::newRow("png, grey, gap 0") << grey << 8 << "out.png" << 0 << "" << clear << "8-bit grayscale";
    QTest::newRow("png, grey, gap 0, red") << grey << 8 << "out.png" << 0 << "#ff0000" << red << "8-bit grayscale";
    QTest::newRow("png, rgb 16-bit, gap 0") << rgb << 16 << "out.png" << 0 << "" << clear << "48-bit RGB";
    QTest::newRow("png, grey 16-bit, gap 0") << grey << 16 << "out.png" << 0 << "" << clear << "16-bit grayscale";
    // Opaque bands.
    QTest::newRow("png, rgb, red bands") << rgb << 8 << "out.png" << 5 << "#ff0000" << red << "24-bit RGB";
    QTest::newRow("png, rgb 16-bit, red bands") << rgb << 16 << "out.png" << 3 << "#ff0000" << red << "48-bit RGB";
    QTest::newRow("png, grey, grey bands") << grey << 8 << "out.png" << 2 << "#808080" << qRgba(128, 128, 128, 255)
                                           << "8-bit grayscale";
    QTest::newRow("png, grey, red bands") << grey << 8 << "out.png" << 2 << "#ff0000" << red << "24-bit RGB";
    // Transparent bands, and a source's own transparency, keep alpha.
    QTest::newRow("png, rgb, clear bands") << rgb << 8 << "out.png" << 5 << "" << clear << "32-bit RGB+alpha";
    QTest::newRow("png, grey, clear bands") << grey << 8 << "out.png" << 1 << "" << clear
                                            << "16-bit grayscale+alpha";
    QTest::newRow("png, rgb 16-bit, clear bands") << rgb << 16 << "out.png" << 4 << "" << clear
                                                  << "64-bit RGB+alpha";
    QTest::newRow("png, rgba, gap 0") << rgba << 8 << "out.png" << 0 << "" << clear << "32-bit RGB+alpha";
    QTest::newRow("png, rgba, red bands") << rgba << 8 << "out.png" << 5 << "#ff0000" << red << "32-bit RGB+alpha";
    QTest::newRow("png, rgba 16-bit, gap 0") << rgba << 16 << "out.png" << 0 << "" << clear << "64-bit RGB+alpha";
    QTest::newRow("png, grey+alpha, gap 0") << int(Source::GreyAlpha) << 8 << "out.png" << 0 << "" << clear
                                            << "16-bit grayscale+alpha";
    // The formats whose bands are white: the same rule.
    QTest::newRow("tif, rgb, gap 0") << rgb << 8 << "out.tif" << 0 << "" << white << "3 x 8 bits";
    QTest::newRow("tif, rgb, white bands") << rgb << 8 << "out.tif" << 5 << "" << white << "3 x 8 bits";
    QTest::newRow("tif, grey, gap 0, red") << grey << 8 << "out.tif" << 0 << "#ff0000" << red << "1 x 8 bits";
    QTest::newRow("tif, rgb 16-bit, gap 0") << rgb << 16 << "out.tif" << 0 << "" << white << "3 x 16 bits";
    QTest::newRow("tif, rgba, gap 0") << rgba << 8 << "out.tif" << 0 << "" << white
                                      << "4 x 8 bits, extra 1<unassoc-alpha>";
    QTest::newRow("webp, rgb, gap 0") << rgb << 8 << "out.webp" << 0 << "" << white << "no alpha";
    QTest::newRow("webp, rgb, white bands") << rgb << 8 << "out.webp" << 5 << "" << white << "no alpha";
    QTest::newRow("webp, rgba, gap 0") << rgba << 8 << "out.webp" << 0 << "" << white << "alpha";
}

// A channel goes into the file only where some pixel needs it: alpha for a
// transparent band or a source's own transparency, colour for a coloured
// band about a grey picture; the depth stays. The pixels are the naive
// grid's, as Qt reads them back.
void TestCreateImage::channels_only_as_needed()
{
    QFETCH(int, kind);
    QFETCH(int, depth);
    QFETCH(QString, dst);
    QFETCH(int, gap);
    QFETCH(QString, bg);
    QFETCH(QRgb, fill);
    QFETCH(QString, type);

    const QString src = source(Source(kind), 23, 17, depth);
    const QString out = path(dst);
    tesslib::Options options;
    options.lossless = true;  // WebP's, so that its pixels compare
    tesslib::create_image(src.toStdString(), out.toStdString(), 3, 2, gap, colour_arg(bg), options);
    QCOMPARE(colour_type(out), type);

    const QImage tile(src);
    QVERIFY(!tile.isNull());
    QCOMPARE(deep(tile), depth == 16);
    const QImage written(out);
    QVERIFY2(!written.isNull(), "the output does not decode");
    QImage expected = naive_grid(tile, 3, 2, gap, fill);
    // Qt reads a TIFF's alpha premultiplied: the naive grid goes the same way.
    if (dst.endsWith(".tif") && type.contains("alpha")) expected = through_qt(expected, "tiff", 4);
    QVERIFY(!expected.isNull());
    const QString diff = first_difference_16(written, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestCreateImage::repeated_rows_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("bg");
    QTest::addColumn<int>("channels");  // of the written file

    // Tile rows of several compressor stripes (4 MiB of the canvas's rows or
    // 512 KiB of the source's each), each compressed on its own, repeated
    // below.
    QTest::newRow("rgba, gap 5, stripes")
        << int(Source::Rgb) << 1200 << 600 << 3 << 3 << 5 << "" << 4;
    QTest::newRow("a frame, stripes")
        << int(Source::NoisyRgb) << 1500 << 900 << 1 << 1 << 5 << "" << 4;
    QTest::newRow("rgb, gap 0, stripes")
        << int(Source::Rgb) << 1200 << 600 << 3 << 3 << 0 << "#ff0000" << 3;
    QTest::newRow("grey+alpha, gap 2, stripes")
        << int(Source::GreyAlpha) << 1500 << 900 << 2 << 2 << 2 << "" << 2;
    // Rows shorter than deflate's window: many rows a stripe.
    QTest::newRow("grey, narrow rows")
        << int(Source::Grey) << 300 << 7000 << 2 << 2 << 3 << "#808080" << 1;
    QTest::newRow("one tile row, gap 0")
        << int(Source::Rgba) << 700 << 300 << 4 << 1 << 0 << "" << 4;
    QTest::newRow("one tile row, gap 4")
        << int(Source::Palette) << 700 << 300 << 4 << 1 << 4 << "#0000ff" << 3;
    QTest::newRow("one pixel tall tiles, gap 0")
        << int(Source::Rgba) << 31 << 1 << 3 << 9 << 0 << "" << 4;
    QTest::newRow("one pixel tall tiles, gap 1")
        << int(Source::Grey) << 31 << 1 << 3 << 9 << 1 << "" << 2;
    QTest::newRow("one pixel, gap 2, many rows")
        << int(Source::Rgb) << 1 << 1 << 50 << 700 << 2 << "" << 4;
    // Detailed tiles: their copies across a row go out as one block of
    // matches, whose lengths leave a rest of 62, 3, 2, 1 and 0 bytes after
    // those of 258. Smooth tiles leave the copies to the compressor.
    QTest::newRow("copies, rgba")
        << int(Source::NoisyRgb) << 3000 << 40 << 3 << 3 << 5 << "" << 4;
    QTest::newRow("copies, rgb, gap 0")
        << int(Source::NoisyRgb) << 4000 << 30 << 3 << 3 << 0 << "#ff0000" << 3;
    QTest::newRow("copies, grey, rest 2")
        << int(Source::NoisyGrey) << 10962 << 20 << 3 << 2 << 3 << "#808080" << 1;
    QTest::newRow("copies, grey, rest 1")
        << int(Source::NoisyGrey) << 16510 << 20 << 2 << 2 << 2 << "#808080" << 1;
    QTest::newRow("copies, grey+alpha, no rest")
        << int(Source::NoisyGrey) << 8249 << 20 << 2 << 2 << 4 << "" << 2;
    QTest::newRow("copies, stripes")
        << int(Source::NoisyRgb) << 1000 << 1500 << 4 << 2 << 5 << "#00ff00" << 3;
    // A period too short to be worth compressing, stored, then its copies.
    QTest::newRow("tiny period, stored before the copies")
        << int(Source::NoisyGrey) << 10 << 20 << 900 << 2 << 1 << "" << 2;
    QTest::newRow("short period, many small tiles")
        << int(Source::NoisyRgb) << 100 << 20 << 90 << 3 << 1 << "" << 4;
    QTest::newRow("smooth copies, rgba")
        << int(Source::Rgb) << 3000 << 40 << 3 << 3 << 5 << "" << 4;
    QTest::newRow("smooth copies, grey, rest 2")
        << int(Source::Grey) << 10962 << 20 << 3 << 2 << 3 << "#808080" << 1;
    // A period beyond deflate's 32 KiB reach: compressed once a row, its
    // copies the same bytes again; a row that ends on a whole period; and
    // stripes of such rows.
    QTest::newRow("copies out of reach, rgba")
        << int(Source::NoisyRgb) << 8200 << 4 << 3 << 2 << 5 << "" << 4;
    QTest::newRow("copies out of reach, grey, whole periods")
        << int(Source::NoisyGrey) << 32800 << 3 << 2 << 2 << 1 << "#808080" << 1;
    QTest::newRow("copies out of reach, stripes")
        << int(Source::NoisyRgb) << 11000 << 60 << 3 << 2 << 5 << "#00ff00" << 3;
    QTest::newRow("wide rows, a copy of one byte")
        << int(Source::NoisyGrey) << 33000 << 5 << 1 << 3 << 2 << "#808080" << 1;
    // Bands taller than one compressed run of identical rows, and the last
    // band at the bottom.
    QTest::newRow("tall bands")
        << int(Source::Grey) << 10 << 10 << 1 << 2 << 1500 << "#808080" << 1;
    QTest::newRow("tall transparent bands")
        << int(Source::Rgba) << 40 << 20 << 2 << 3 << 700 << "" << 4;
}

// Large grids through every path of the repeating PNG writer.
void TestCreateImage::repeated_rows()
{
    QFETCH(int, kind);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);
    QFETCH(QString, bg);
    QFETCH(int, channels);

    check_png_grid(source(Source(kind), w, h), cols, rows, gap, bg, channels);
}

// The PNG grid of `src`, read back by a strict libpng and by pngcheck, and
// compared with the naive grid of `src` as Qt's reader decodes it.
void TestCreateImage::check_png_grid(const QString& src, int cols, int rows, int gap, const QString& bg,
                                     int channels)
{
    QVERIFY(!src.isEmpty());
    const QString out = path("out.png");
    tesslib::create_image(src.toStdString(), out.toStdString(), cols, rows, gap, colour_arg(bg));
    QCOMPARE(png_channels(out), channels);

    QImage written;
    const QString problem = read_strictly(out, written);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QRgb fill = bg.isEmpty() ? qRgba(0, 0, 0, 0) : QColor(bg).rgba();
    const QString diff = first_difference(written, naive_grid(QImage(src), cols, rows, gap, fill));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    const QString pngcheck = QStandardPaths::findExecutable("pngcheck");
    if (pngcheck.isEmpty()) return;  // scripts/install-deps brings it; libpng has checked the same
    QProcess check;
    check.start(pngcheck, {"-q", out});
    QVERIFY(check.waitForFinished(60000));
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0,
             check.readAllStandardOutput().constData());
}

void TestCreateImage::refuses_its_own_source_data()
{
    QTest::addColumn<QString>("dst");   // in the test's folder, which holds photo.png
    QTest::addColumn<QString>("link");  // "symbolic" or "hard": dst made a link to photo.png first
    QTest::newRow("the same path") << "photo.png" << "";
    QTest::newRow("./ in the path") << "./photo.png" << "";
    QTest::newRow("through a folder and ..") << "sub/../photo.png" << "";
    QTest::newRow("a symbolic link") << "link.png" << "symbolic";
    QTest::newRow("a hard link") << "other.png" << "hard";
}

// A destination that is the source, by whatever path, is refused before
// anything is read, by a grid and a sheet alike, and by check_destination
// with the same message: the picture stays, and nothing is added.
void TestCreateImage::refuses_its_own_source()
{
    QFETCH(QString, dst);
    QFETCH(QString, link);
    const QString src = path("photo.png");
    write_source(src, Source::Rgb, 64, 48);
    QVERIFY(QDir(dir_->path()).mkdir("sub"));
    if (link == "symbolic") QVERIFY(QFile::link("photo.png", path(dst)));
    if (link == "hard") QCOMPARE(::link(qPrintable(src), qPrintable(path(dst))), 0);
    const auto before = snapshot(dir_->path());
    const QByteArray picture = before.value(src);
    QVERIFY(!picture.isEmpty());

    const std::string from = src.toStdString();
    const std::string to = path(dst).toStdString();
    const QString expected = dst == "photo.png"
                                 ? QString("'%1' is the source picture itself: write to another file, so that the "
                                           "picture is kept")
                                       .arg(src)
                                 : QString("'%1' is the source picture '%2' itself: write to another file, so that "
                                           "the picture is kept")
                                       .arg(path(dst), src);
    tesslib::Sheet sheet;
    sheet.tile_width_pt = sheet.tile_height_pt = 72;
    const std::function<void()> calls[] = {
        [&] { tesslib::check_destination(from, to); },
        [&] { tesslib::create_image(from, to, 2, 3, 6, std::nullopt); },
        [&] { tesslib::create_sheet(from, to, sheet); },
        [&] { tesslib::plan_sheet(from, to, sheet); },
    };
    for (const auto& call : calls) {
        try {
            call();
            QFAIL("no error");
        } catch (const tesslib::Error& e) {
            QCOMPARE(QString::fromStdString(e.what()), expected);
        }
        QCOMPARE(snapshot(dir_->path()), before);
    }
    // Another file beside it is written as ever.
    tesslib::check_destination(from, path("grid.png").toStdString());
    tesslib::create_image(from, path("grid.png").toStdString(), 2, 3, 6, std::nullopt);
    const QString diff = first_difference(QImage(path("grid.png")),
                                          naive_grid(QImage(src), 2, 3, 6, qRgba(0, 0, 0, 0)));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestCreateImage::png_compression_levels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("larger");  // than the default on a photograph

    QTest::newRow("default") << -1 << false;
    QTest::newRow("stored") << 0 << true;
    QTest::newRow("fastest") << 1 << true;
    QTest::newRow("5") << 5 << false;
    QTest::newRow("6, the default") << 6 << false;
    QTest::newRow("best") << 9 << false;
}

// Every level writes the default's pixels, as a strict libpng reads them,
// with rows wide enough for a block of copies and transparent bands, and
// with one tile alone; the fast levels take more bytes, so the level does
// reach zlib.
void TestCreateImage::png_compression_levels()
{
    QFETCH(int, level);
    QFETCH(bool, larger);

    const std::string photo = TESSIO_TEST_DATA "/jpeg/testorig.jpg";
    const QString reference = path("default.png");
    tesslib::create_image(photo, reference.toStdString(), 12, 3, 5, std::nullopt);
    QImage expected;
    QString problem = read_strictly(reference, expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    tesslib::Options options;
    options.png_compression_level = level;
    const QString out = path("out.png");
    tesslib::create_image(photo, out.toStdString(), 12, 3, 5, std::nullopt, options);
    QImage written;
    problem = read_strictly(out, written);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString diff = first_difference(written, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    if (larger)
        QVERIFY2(QFileInfo(out).size() > QFileInfo(reference).size(),
                 qPrintable(QString("%1 bytes at level %2, %3 by default")
                                .arg(QFileInfo(out).size())
                                .arg(level)
                                .arg(QFileInfo(reference).size())));
    else if (level == -1 || level == 6)
        QCOMPARE(QFileInfo(out).size(), QFileInfo(reference).size());

    // One tile, no bands: rows too short for copies, all through zlib.
    const QString single_reference = path("single_default.png");
    const QString single = path("single.png");
    tesslib::create_image(photo, single_reference.toStdString(), 1, 1, 0, std::nullopt);
    tesslib::create_image(photo, single.toStdString(), 1, 1, 0, std::nullopt, options);
    QImage single_expected;
    QImage single_written;
    problem = read_strictly(single_reference, single_expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = read_strictly(single, single_written);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString single_diff = first_difference(single_written, single_expected);
    QVERIFY2(single_diff.isEmpty(), qPrintable(single_diff));
    if (larger) QVERIFY(QFileInfo(single).size() > QFileInfo(single_reference).size());
}

void TestCreateImage::smooth_grid_near_zlib_data()
{
    QTest::addColumn<int>("quality");
    QTest::newRow("JPEG quality 92") << 92;
    QTest::newRow("JPEG quality 75") << 75;
}

// A smooth photograph's grid whose period is short (1105 pixels): each
// row's copies cost libdeflate, which searches less than zlib, more than a
// block of matches, even on rows that cost little. The file's rows, as zlib
// inflates them, deflated again by zlib at the same level (6, the default)
// in one stream, bound the file's: at most 3 % more.
void TestCreateImage::smooth_grid_near_zlib()
{
    QFETCH(int, quality);
    // Ramps and waves, as a sky or a wall, with the grain of a JPEG.
    QImage picture(1100, 300, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const auto band = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const double fy = double(y) / picture.height(), fx = double(x) / picture.width();
            picture.setPixel(x, y, qRgb(band(60 + 120 * fy + 20 * std::sin(x / 97.0)),
                                        band(90 + 80 * fx + 15 * std::sin(y / 53.0 + x / 211.0)),
                                        band(200 - 100 * fy + 10 * std::cos(x / 33.0))));
        }
    const QString src = path("smooth.jpg");
    QVERIFY(picture.save(src, "JPEG", quality));

    check_png_grid(src, 3, 2, 5, "", 4);
    if (QTest::currentTestFailed()) return;
    QFile file(path("out.png"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray png = file.readAll();
    qint64 idat = 0;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == "IDAT") idat += length;
        at += 12 + qsizetype(length);
    }
    const QByteArray rows = inflated_idat(png);
    QVERIFY(!rows.isEmpty());
    uLongf zlib_size = compressBound(uLong(rows.size()));
    std::vector<Bytef> zlib_out(zlib_size);
    QCOMPARE(compress2(zlib_out.data(), &zlib_size, reinterpret_cast<const Bytef*>(rows.constData()),
                       uLong(rows.size()), 6),
             Z_OK);
    QVERIFY2(double(idat) <= 1.03 * double(zlib_size),
             qPrintable(QString("%1 bytes of rows, zlib's %2").arg(idat).arg(zlib_size)));
}

void TestCreateImage::png_compression_level_refused_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("dst");

    QTest::newRow("below -1") << -2 << "out.png";
    QTest::newRow("above 9") << 10 << "out.png";
    QTest::newRow("lowest int") << INT_MIN << "out.png";
    QTest::newRow("for a JPEG too") << 10 << "out.jpg";
}

// A level zlib does not have is refused before anything is read or written.
void TestCreateImage::png_compression_level_refused()
{
    QFETCH(int, level);
    QFETCH(QString, dst);

    QFile old(path(dst));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(kOldContent);
    old.close();
    const auto before = snapshot(dir_->path());
    tesslib::Options options;
    options.png_compression_level = level;
    try {
        tesslib::create_image(path("missing.png").toStdString(), path(dst).toStdString(), 2, 2, 1, std::nullopt,
                              options);
        QFAIL("no error");
    } catch (const tesslib::Error& e) {
        QCOMPARE(QString::fromStdString(e.what()),
                 QString("PNG compression level %1 is not between -1 and 9").arg(level));
    }
    QCOMPARE(snapshot(dir_->path()), before);
}

void TestCreateImage::format_options_refused_data()
{
    QTest::addColumn<QString>("member");  // as output_options() names it
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QString>("message");
    QTest::newRow("quality 0, to a JPEG") << "quality" << 0 << "out.jpg" << "quality 0 is not between 1 and 100";
    QTest::newRow("quality 101, to a TIFF") << "quality" << 101 << "out.tif"
                                            << "quality 101 is not between 1 and 100";
    QTest::newRow("subsampling 3, to a PNG") << "subsampling" << 3 << "out.png" << "unknown chroma subsampling";
    QTest::newRow("subsampling -1, to a JPEG") << "subsampling" << -1 << "out.jpg" << "unknown chroma subsampling";
    QTest::newRow("TIFF compression 3, to a TIFF") << "tiff_compression" << 3 << "out.tiff"
                                                   << "unknown TIFF compression";
    QTest::newRow("TIFF compression 7, to a WebP") << "tiff_compression" << 7 << "out.webp"
                                                   << "unknown TIFF compression";
    QTest::newRow("PNG level 10, to Qt's BMP") << "png_compression_level" << 10 << "out.bmp"
                                               << "PNG compression level 10 is not between -1 and 9";
}

// A value outside its declared range is refused by every call, whatever
// the format, before anything is read (the source here is missing): a run
// and grid_info() give the same message.
void TestCreateImage::format_options_refused()
{
    QFETCH(QString, member);
    QFETCH(int, value);
    QFETCH(QString, dst);
    QFETCH(QString, message);
    tesslib::Options options;
    if (member == "quality") options.quality = value;
    if (member == "subsampling") options.subsampling = static_cast<tesslib::Subsampling>(value);
    if (member == "tiff_compression") options.tiff_compression = static_cast<tesslib::TiffCompression>(value);
    if (member == "png_compression_level") options.png_compression_level = value;
    // The row's value is one the library's declaration refuses.
    bool declared = false;
    for (const tesslib::OutputOption& o : tesslib::output_options())
        if (QString::fromStdString(o.name) == member) {
            declared = true;
            QVERIFY(value < o.low || value > o.high);
        }
    QVERIFY(declared);

    QFile old(path(dst));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(kOldContent);
    old.close();
    const auto before = snapshot(dir_->path());
    try {
        tesslib::create_image(path("missing.png").toStdString(), path(dst).toStdString(), 2, 2, 1, std::nullopt,
                              options);
        QFAIL("no error");
    } catch (const tesslib::Error& e) {
        QCOMPARE(QString::fromStdString(e.what()), message);
    }
    QCOMPARE(snapshot(dir_->path()), before);
    const tesslib::GridInfo info =
        tesslib::grid_info({300, 200, 3, 8, 1}, path(dst).toStdString(), 2, 2, 1, std::nullopt, options);
    QCOMPARE(QString::fromStdString(info.refusal), message);
}

// Each option's default is what a default Options holds and lies in its
// range, every declared range's ends are taken by every format, and the
// formats that take it are those output_formats() says take it.
void TestCreateImage::format_options_declared_once()
{
    const tesslib::Options defaults;
    const std::vector<tesslib::OutputOption> options = tesslib::output_options();
    QStringList names;
    for (const tesslib::OutputOption& o : options) names << QString::fromStdString(o.name);
    QCOMPARE(names, (QStringList{"png_compression_level", "tiff_compression", "lossless", "quality", "subsampling",
                                 "optimize"}));
    const std::vector<tesslib::OutputFormatInfo> formats = tesslib::output_formats();
    const QString src = source(Source::Rgb, 20, 10);
    for (const tesslib::OutputOption& o : options) {
        const QString name = QString::fromStdString(o.name);
        const int held = name == "quality"                 ? defaults.quality
                         : name == "subsampling"           ? int(defaults.subsampling)
                         : name == "lossless"              ? int(defaults.lossless)
                         : name == "optimize"              ? int(defaults.optimize)
                         : name == "tiff_compression"      ? int(defaults.tiff_compression)
                                                           : defaults.png_compression_level;
        QCOMPARE(o.default_value, held);
        QVERIFY(o.low <= o.default_value && o.default_value <= o.high);
        QStringList takers;
        for (const tesslib::OutputFormatInfo& f : formats) {
            const bool takes = name == "quality"            ? f.quality
                               : name == "subsampling"      ? f.subsampling
                               : name == "lossless"         ? f.lossless
                               : name == "optimize"         ? f.optimize
                               : name == "tiff_compression" ? f.tiff_compression
                                                            : f.png_compression;
            if (takes) takers << QString::fromStdString(f.name);
        }
        QStringList declared;
        for (const std::string& f : o.formats) declared << QString::fromStdString(f);
        QCOMPARE(declared, takers);
        QVERIFY2(!declared.isEmpty(), qPrintable(name));
        // Both ends of the range are written, to a format that takes it and
        // to one that ignores it.
        for (const int value : {o.low, o.high}) {
            tesslib::Options given;
            if (name == "quality") given.quality = value;
            if (name == "subsampling") given.subsampling = static_cast<tesslib::Subsampling>(value);
            if (name == "lossless") given.lossless = value != 0;
            if (name == "optimize") given.optimize = value != 0;
            if (name == "tiff_compression") given.tiff_compression = static_cast<tesslib::TiffCompression>(value);
            if (name == "png_compression_level") given.png_compression_level = value;
            const QString taker = declared.front() == "WEBP" ? "out.webp" : "out." + declared.front().toLower();
            for (const QString& dst : {taker, QString("out.bmp")}) {
                tesslib::create_image(src.toStdString(), path(dst).toStdString(), 2, 1, 1, std::nullopt, given);
                QVERIFY2(QImage(path(dst)).size() == QSize(43, 12), qPrintable(name + " " + dst));
            }
        }
    }
}

void TestCreateImage::jpeg_sources_data()
{
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("bg");
    QTest::addColumn<int>("channels");  // of the written file

    // A PNG is made from the decoder's rows as they come, kept only while a
    // compressor needs them. Rows about 15 KiB wide on the canvas make
    // stripes of some 270 rows, so on a machine of up to 3 cores the rows
    // kept wrap around their store several times down a 1200-row tile.
    QTest::newRow("baseline, gap 1, rows wrap")
        << false << false << 48 << 1200 << 80 << 2 << 1 << "" << 4;
    // Without a gap, every later tile row starts with source row 0 again,
    // long after the decoder has gone past it.
    QTest::newRow("progressive, gap 0, rows wrap")
        << true << false << 48 << 1200 << 80 << 3 << 0 << "" << 3;
    QTest::newRow("progressive grey, gap 3")
        << true << true << 301 << 203 << 3 << 2 << 3 << "#808080" << 1;
    QTest::newRow("baseline grey, transparent gap 2")
        << false << true << 301 << 203 << 2 << 3 << 2 << "" << 2;
    QTest::newRow("baseline, one tile row, gap 0, orange")
        << false << false << 640 << 480 << 3 << 1 << 0 << "#ff8000" << 3;
    QTest::newRow("progressive, one pixel tall")
        << true << false << 200 << 1 << 2 << 5 << 0 << "" << 3;
}

// The grid of a JPEG compared with the naive grid of the same JPEG as Qt's
// reader decodes it.
void TestCreateImage::jpeg_sources()
{
    QFETCH(bool, progressive);
    QFETCH(bool, grey);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);
    QFETCH(QString, bg);
    QFETCH(int, channels);

    check_png_grid(jpeg_source("source.jpg", progressive, grey, w, h), cols, rows, gap, bg, channels);
}

void TestCreateImage::jpeg_stripes_data()
{
    QTest::addColumn<bool>("jpeg_source");  // else a PNG
    QTest::addColumn<bool>("grey");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("stripes");

    // A JPEG canvas is cut into stripes of whole MCU rows, some 4 MiB each,
    // encoded apart and joined by restart markers RST0 to RST7 in turn.
    // 20164 x 730 RGB: 12 stripes of 64 rows, the last one shorter.
    QTest::newRow("rgb, markers wrap, last stripe short")
        << false << false << 500 << 62 << 40 << 11 << 4 << 12;
    // 8009 x 1518 grey, in MCUs of 8 rows: 520 rows a stripe.
    QTest::newRow("grey, three stripes")
        << false << true << 4000 << 300 << 2 << 5 << 3 << 3;
    // As wide as JPEG goes: one MCU row a stripe.
    QTest::newRow("rgb, widest, one MCU row a stripe")
        << false << false << 65500 << 20 << 1 << 2 << 0 << 3;
    // 5609 x 2003, stripes of 240 rows encoded while the JPEG source is
    // still being decoded.
    QTest::newRow("from a progressive JPEG")
        << true << false << 700 << 1000 << 8 << 2 << 1 << 9;
    QTest::newRow("one stripe, no markers")
        << false << false << 300 << 200 << 3 << 2 << 5 << 1;
}

// The striped JPEG decodes to exactly the pixels of the naive grid encoded
// in one piece by Qt's writer, with the same libjpeg settings.
void TestCreateImage::jpeg_stripes()
{
    QFETCH(bool, jpeg_source);
    QFETCH(bool, grey);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);
    QFETCH(int, stripes);

    const QString src = jpeg_source ? this->jpeg_source("source.jpg", true, grey, w, h)
                                    : source(grey ? Source::Grey : Source::Rgb, w, h);
    QVERIFY(!src.isEmpty());
    const QString out = path("out.jpg");
    // A grey background keeps a grey canvas grey.
    tesslib::create_image(src.toStdString(), out.toStdString(), cols, rows, gap, std::string("#808080"));

    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const qsizetype scan = bytes.indexOf("\xff\xda");
    QVERIFY(scan > 0);
    int markers = 0;
    for (qsizetype at = bytes.indexOf('\xff', scan + 2); at >= 0 && at + 1 < bytes.size();
         at = bytes.indexOf('\xff', at + 2)) {
        const auto next = uchar(bytes[at + 1]);
        if (next >= 0xd0 && next <= 0xd7) {
            QCOMPARE(int(next - 0xd0), markers % 8);
            ++markers;
        }
    }
    QCOMPARE(markers, stripes - 1);
    QCOMPARE(bytes.left(scan).contains("\xff\xdd"), stripes > 1);

    const QImage written = QImage::fromData(bytes, "jpeg");
    QVERIFY(!written.isNull());
    const int channels = grey ? 1 : 3;
    const QImage expected = naive_grid(QImage(src), cols, rows, gap, qRgba(128, 128, 128, 255));
    const QImage reference = through_qt(expected, "jpeg", channels);
    QVERIFY(!reference.isNull());
    const QString diff = first_difference(written, reference);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestCreateImage::pngsuite_valid_data()
{
    QTest::addColumn<QString>("file");
    const QStringList files = QDir(TESSIO_TEST_DATA "/pngsuite").entryList({"[^x]*.png"}, QDir::Files);
    QVERIFY(files.size() > 150);
    for (const QString& f : files)
        QTest::newRow(qPrintable(f)) << QString(TESSIO_TEST_DATA "/pngsuite/" + f);
}

void TestCreateImage::pngsuite_valid()
{
    QFETCH(QString, file);
    const QString out = path("out.png");
    tesslib::create_image(file.toStdString(), out.toStdString(), 2, 2, 3, std::nullopt);
    const QString diff = first_difference(QImage(out), naive_grid(read_with_qt(file), 2, 2, 3, qRgba(0, 0, 0, 0)),
                                          false);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestCreateImage::pngsuite_broken_data()
{
    QTest::addColumn<QString>("file");
    const QStringList files = QDir(TESSIO_TEST_DATA "/pngsuite").entryList({"x*.png"}, QDir::Files);
    QVERIFY(files.size() >= 14);
    for (const QString& f : files)
        QTest::newRow(qPrintable(f)) << QString(TESSIO_TEST_DATA "/pngsuite/" + f);
}

void TestCreateImage::pngsuite_broken()
{
    QFETCH(QString, file);
    const QString out = path("out.png");
    QVERIFY_THROWS_EXCEPTION(tesslib::Error,
                             tesslib::create_image(file.toStdString(), out.toStdString(), 2, 2, 3, std::nullopt));
    QVERIFY(snapshot(dir_->path()).isEmpty());
}

void TestCreateImage::failures_data()
{
    QTest::addColumn<QString>("src");  // a file this test writes, or a name that is not there
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QString>("bg");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("message");  // "{src}" and "{dst}" stand for the full paths
    QTest::addColumn<bool>("exact");  // else the message must contain it
    QTest::addColumn<tesslib::ErrorKind>("kind");
    QTest::addColumn<QString>("values");  // Error::details() as details_text() writes them

    using K = tesslib::ErrorKind;
    auto row = [](const char* name, const char* src, const char* dst, const char* bg, int cols, int rows, int gap,
                  const QString& message, K kind, const QString& values, bool exact = true) {
        QTest::newRow(name) << QString(src) << QString(dst) << QString(bg) << cols << rows << gap << message << exact
                            << kind << values;
    };
    const char* alpha = "JPEG cannot store transparency: save as PNG";
    row("rgba to jpg", "rgba.png", "out.jpg", "", 3, 2, 5, alpha, K::NoTransparency, "format JPEG");
    row("grey+alpha to JPEG", "grey_alpha.png", "out.JPEG", "", 3, 2, 5, alpha, K::NoTransparency, "format JPEG");
    row("unknown extension", "rgb.png", "out.xyz", "", 3, 2, 5, "unknown image file extension '.xyz'",
        K::UnknownExtension, "name .xyz");
    row("unknown extension, missing source", "missing.png", "out.xyz", "", 3, 2, 5,
        "unknown image file extension '.xyz'", K::UnknownExtension, "name .xyz");
    row("no extension", "rgb.png", "out", "", 3, 2, 5, "'{dst}' has no file extension: use .png or .jpg",
        K::NoExtension, "path {dst}");
    row("dot only in a folder name", "rgb.png", "sub.d/out", "", 3, 2, 5,
        "'{dst}' has no file extension: use .png or .jpg", K::NoExtension, "path {dst}");
    row("bad colour", "rgb.png", "out.png", "red", 3, 2, 5, "background colour 'red' is not of the form #rrggbb",
        K::BadColour, "name red");
    row("short colour", "rgb.png", "out.png", "#fff", 3, 2, 5,
        "background colour '#fff' is not of the form #rrggbb", K::BadColour, "name #fff");
    row("not an image", "notes.txt", "out.png", "", 3, 2, 5, "'{src}' is not an image", K::NotAnImage,
        "path {src}", false);
    // The source is opened by the C library, the destination by Qt, and
    // each gives its own words; the error number behind both is kept.
    row("missing source", "missing.png", "out.png", "", 3, 2, 5, "'{src}': " + system_reason(ENOENT),
        K::OpenFailed, "path {src} errno " + QString::number(ENOENT), false);
    row("folder missing", "rgb.png", "missing/out.png", "", 3, 2, 5, "cannot write '{dst}': " + file_reason(ENOENT),
        K::WriteFailed, "path {dst} errno " + QString::number(ENOENT));
    row("file in place of a folder", "rgb.png", "blocker/out.png", "", 3, 2, 5, "cannot write '{dst}'",
        K::WriteFailed, "path {dst} errno " + QString::number(ENOTDIR), false);
    row("folder-like extension", "rgb.png", "sub.d", "", 3, 2, 5, "unknown image file extension '.d'",
        K::UnknownExtension, "name .d");
    row("folder named like an image", "rgb.png", "folder.png", "", 3, 2, 5, "cannot write '{dst}'", K::WriteFailed,
        "path {dst} errno " + QString::number(EISDIR), false);
    row("no columns", "rgb.png", "out.png", "", 0, 2, 5,
        "a grid needs at least one column and one row, and a gap of 0 or more pixels (got 0 columns, 2 rows, gap 5)",
        K::BadCounts, "numbers 0 2 5");
    row("negative gap", "rgb.png", "out.png", "", 3, 2, -1,
        "a grid needs at least one column and one row, and a gap of 0 or more pixels (got 3 columns, 2 rows, gap -1)",
        K::BadCounts, "numbers 3 2 -1");
    row("too wide for JPEG", "rgb.png", "out.jpg", "", 300, 2, 5,
        "JPEG cannot store an image of 91505 x 415 pixels (at most 65,500 per side): save as PNG", K::SideTooLong,
        "format JPEG numbers 91505 415 65500");
    row("too many pixels for any file", "dot.png", "out.png", "", 1, INT_MAX, 1,
        "cannot make a grid of 1 x 2147483647 tiles of 1 x 1 pixels with a 1 pixel gap: it would be 3 x "
        "4294967295 pixels, over the limit of 4294967296 pixels (65536 x 65536)",
        K::GridTooManyPixels, "numbers 1 2147483647 1 1 1 3 4294967295 4294967296");
    row("row too long to hold", "dot.png", "out.png", "", INT_MAX, 1, 0,
        "cannot make a grid of 2147483647 x 1 tiles of 1 x 1 pixels with a 0 pixel gap: it would be 2147483647 "
        "pixels wide, too wide to hold one row in memory",
        K::GridTooWide, "numbers 2147483647 1 1 1 0 2147483647");
    // Damage the decoder finds while the compressors work, or after them.
    row("JPEG cut short, to png", "cut.jpg", "out.png", "", 3, 2, 5, "'{src}' is truncated or damaged",
        K::TruncatedOrDamaged, "path {src} detail Premature end of JPEG file", false);
    row("JPEG without its end marker, to png", "no_end.jpg", "out.png", "", 3, 2, 5,
        "'{src}' is truncated or damaged", K::TruncatedOrDamaged, "path {src} detail Premature end of JPEG file",
        false);
    row("too large to build for bmp", "rgb.png", "out.bmp", "", 100, 100, 5,
        "a grid of 30505 x 20505 pixels is too large to build in memory (at most 1024 MiB) for this format: "
        "save as PNG or JPEG",
        K::CanvasTooLarge, "numbers 30505 20505 1024");
}

// A grid asked for by its counts (and Options' crop and turn) and by a
// Grid: the same file, or the same refusal, from create_image() and the
// same answer from grid_info().
void TestCreateImage::grid_as_counts_data()
{
    QTest::addColumn<QString>("dst");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("bg");
    QTest::addColumn<QRect>("crop");  // null for none
    QTest::addColumn<int>("turn");
    QTest::addColumn<int>("quality");
    QTest::addColumn<tesslib::ErrorKind>("refused");  // Other: written

    using K = tesslib::ErrorKind;
    const QRect whole;
    QTest::newRow("png, coloured bands") << "out.png" << 3 << 2 << 5 << "#336699" << whole << 0 << 75 << K::Other;
    QTest::newRow("png, transparent bands") << "out.png" << 2 << 3 << 4 << "" << whole << 0 << 75 << K::Other;
    QTest::newRow("jpeg, crop turned") << "out.jpg" << 2 << 2 << 3 << "#ffffff" << QRect(10, 20, 90, 40) << 90
                                       << 90 << K::Other;
    QTest::newRow("tiff, crop") << "out.tif" << 4 << 1 << 0 << "" << QRect(0, 0, 7, 200) << 0 << 75 << K::Other;
    QTest::newRow("webp, turned") << "out.webp" << 1 << 2 << 2 << "#102030" << whole << 270 << 60 << K::Other;
    QTest::newRow("bmp") << "out.bmp" << 2 << 2 << 1 << "#00ff00" << whole << 0 << 75 << K::Other;
    QTest::newRow("no rows") << "out.png" << 3 << 0 << 5 << "" << whole << 0 << 75 << K::BadCounts;
    QTest::newRow("negative gap") << "out.jpg" << 1 << 1 << -2 << "" << whole << 0 << 75 << K::BadCounts;
    QTest::newRow("bad colour") << "out.png" << 3 << 2 << 5 << "#12345g" << whole << 0 << 75 << K::BadColour;
    QTest::newRow("unknown extension") << "out.xyz" << 3 << 2 << 5 << "" << whole << 0 << 75
                                       << K::UnknownExtension;
    QTest::newRow("quality out of range") << "out.jpg" << 3 << 2 << 5 << "" << whole << 0 << 101
                                          << K::OptionOutOfRange;
    QTest::newRow("crop past the picture") << "out.png" << 3 << 2 << 5 << "" << QRect(250, 0, 51, 10) << 0 << 75
                                           << K::CropOutsidePicture;
    QTest::newRow("empty crop") << "out.png" << 3 << 2 << 5 << "" << QRect(5, 5, 0, 10) << 0 << 75 << K::EmptyCrop;
    QTest::newRow("half turn") << "out.png" << 3 << 2 << 5 << "" << whole << 180 << 75 << K::BadTurn;
    QTest::newRow("transparency for jpeg") << "out.jpg" << 3 << 2 << 5 << "" << whole << 0 << 75
                                           << K::NoTransparency;
}

void TestCreateImage::grid_as_counts()
{
    QFETCH(QString, dst);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);
    QFETCH(QString, bg);
    QFETCH(QRect, crop);
    QFETCH(int, turn);
    QFETCH(int, quality);
    QFETCH(tesslib::ErrorKind, refused);

    // Opaque but where transparency is the point.
    const QString src =
        source(refused == tesslib::ErrorKind::NoTransparency || bg.isEmpty() ? Source::Rgba : Source::Rgb, 300, 200);
    std::optional<tesslib::PixelRect> rect;
    if (crop != QRect()) rect = tesslib::PixelRect{crop.x(), crop.y(), crop.width(), crop.height()};

    tesslib::Options counted;
    counted.quality = quality;
    counted.crop = rect;
    counted.turn = turn;
    tesslib::Grid grid;
    grid.cols = cols;
    grid.rows = rows;
    grid.gap = gap;
    grid.bg = colour_arg(bg);
    grid.crop = rect;
    grid.turn = turn;
    // The Grid's form reads the Grid's crop and turn alone: the Options'
    // are set to one every picture refuses.
    tesslib::Options with_grid;
    with_grid.quality = quality;
    with_grid.crop = tesslib::PixelRect{-1, -1, 0, 0};
    with_grid.turn = 45;

    const tesslib::ImageInfo info = tesslib::read_image_info(src.toStdString());
    const tesslib::GridInfo by_counts =
        tesslib::grid_info(info, dst.toStdString(), cols, rows, gap, colour_arg(bg), counted);
    const tesslib::GridInfo by_grid = tesslib::grid_info(info, dst.toStdString(), grid, with_grid);
    QCOMPARE(by_grid.width, by_counts.width);
    QCOMPARE(by_grid.height, by_counts.height);
    QCOMPARE(by_grid.format, by_counts.format);
    QCOMPARE(by_grid.depth, by_counts.depth);
    QCOMPARE(QString::fromStdString(by_grid.refusal), QString::fromStdString(by_counts.refusal));
    QCOMPARE(details_text(by_grid.refusal_details), details_text(by_counts.refusal_details));
    QCOMPARE(by_grid.refusal_details.kind, refused);

    // Each form writes its own file, or is refused with its own Error.
    using Outcome = std::pair<QByteArray, tesslib::Error>;
    const auto outcome = [&](const QString& name, const std::function<void(const std::string&)>& make) -> Outcome {
        const QString out = path(name + dst);
        try {
            make(out.toStdString());
        } catch (const tesslib::Error& e) {
            return {QFile::exists(out) ? QByteArray("left behind") : QByteArray(), e};
        }
        QFile file(out);
        if (!file.open(QIODevice::ReadOnly)) return {QByteArray(), tesslib::Error("not written")};
        return {file.readAll(), tesslib::Error("")};
    };
    const auto [counts_file, counts_error] = outcome("counts_", [&](const std::string& out) {
        tesslib::create_image(src.toStdString(), out, cols, rows, gap, colour_arg(bg), counted);
    });
    const auto [grid_file, grid_error] =
        outcome("grid_", [&](const std::string& out) { tesslib::create_image(src.toStdString(), out, grid, with_grid); });
    QCOMPARE(grid_error.kind(), refused);
    QCOMPARE(counts_error.kind(), refused);
    // The messages name their own destinations.
    QCOMPARE(QString(grid_error.what()).replace("grid_", ""), QString(counts_error.what()).replace("counts_", ""));
    QCOMPARE(details_text(grid_error.details()).replace("grid_", ""),
             details_text(counts_error.details()).replace("counts_", ""));
    if (refused != tesslib::ErrorKind::Other) {
        QVERIFY(grid_file.isEmpty());
        QVERIFY(counts_file.isEmpty());
    } else {
        QVERIFY(!grid_file.isEmpty());
        QVERIFY(grid_file == counts_file);
        // What grid_info() told is what was written.
        QImage written;
        QVERIFY(written.loadFromData(grid_file));
        QCOMPARE(written.width(), by_grid.width);
        QCOMPARE(written.height(), by_grid.height);
    }
}

// Each failure throws, leaves the file that was at dst as it was, and leaves
// nothing else behind.
void TestCreateImage::failures()
{
    QFETCH(QString, src);
    QFETCH(QString, dst);
    QFETCH(QString, bg);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);
    QFETCH(QString, message);
    QFETCH(bool, exact);

    write_source(path("rgba.png"), Source::Rgba, 300, 200);
    write_source(path("grey_alpha.png"), Source::GreyAlpha, 30, 20);
    write_source(path("rgb.png"), Source::Rgb, 300, 200);
    write_source(path("dot.png"), Source::Grey, 1, 1);
    QFile photo(jpeg_source("photo.jpg", false, false, 300, 200));
    QVERIFY(photo.open(QIODevice::ReadOnly));
    const QByteArray jpeg = photo.readAll();
    QVERIFY(jpeg.endsWith("\xff\xd9"));
    for (const auto& [name, bytes] : {std::pair{"cut.jpg", jpeg.left(jpeg.size() * 2 / 3)},
                                      std::pair{"no_end.jpg", jpeg.chopped(2)}}) {
        QFile damaged(path(name));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(bytes);
    }
    QFile notes(path("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("shopping: bread, milk\n");
    notes.close();
    QFile blocker(path("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write(kOldContent);
    blocker.close();
    QVERIFY(QDir(dir_->path()).mkdir("sub.d"));
    QVERIFY(QDir(dir_->path()).mkdir("folder.png"));
    QFile old(path(dst));
    if (QFileInfo(path(dst)).absoluteDir().exists() && !QFileInfo(path(dst)).isDir()) {
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(kOldContent);
        old.close();
    }
    const auto before = snapshot(dir_->path());

    const QString expected = QString(message).replace("{src}", path(src)).replace("{dst}", path(dst));
    try {
        tesslib::create_image(path(src).toStdString(), path(dst).toStdString(), cols, rows, gap, colour_arg(bg));
        QFAIL("no error");
    } catch (const tesslib::Error& e) {
        const QString what = QString::fromStdString(e.what());
        if (exact)
            QCOMPARE(what, expected);
        else
            QVERIFY2(what.contains(expected), qPrintable(what));
        QFETCH(tesslib::ErrorKind, kind);
        QFETCH(QString, values);
        QCOMPARE(e.kind(), kind);
        QCOMPARE(details_text(e.details()), QString(values).replace("{src}", path(src)).replace("{dst}", path(dst)));
        // The system's words are what() gives after the path.
        if (!e.details().system_text.empty())
            QVERIFY2(what.endsWith(QString::fromStdString(": " + e.details().system_text)), qPrintable(what));
    }
    QCOMPARE(snapshot(dir_->path()), before);
}

void TestCreateImage::read_only_folder()
{
    if (geteuid() == 0) QSKIP("running as root, which may write into a read-only folder");
    const QString src = source(Source::Rgb, 20, 10);
    QVERIFY(QDir(dir_->path()).mkdir("locked"));
    const QString dst = path("locked/out.png");
    QFile old(dst);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(kOldContent);
    old.close();
    QVERIFY(QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner));
    const auto before = snapshot(dir_->path());
    try {
        tesslib::create_image(src.toStdString(), dst.toStdString(), 3, 2, 5, std::nullopt);
        QFAIL("no error");
    } catch (const tesslib::Error& e) {
        QCOMPARE(QString(e.what()), "cannot write '" + dst + "': " + file_reason(EACCES));
    }
    QCOMPARE(snapshot(dir_->path()), before);
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestCreateImage::failure_while_writing_data()
{
    QTest::addColumn<QString>("dst");
    QTest::addColumn<int>("cols");
    QTest::newRow("png") << "out.png" << 3;
    QTest::newRow("jpg") << "out.jpg" << 3;
    // 6 stripes, the writing failing while later ones are being encoded.
    QTest::newRow("jpg, stripes") << "out.jpg" << 30;
    QTest::newRow("bmp") << "out.bmp" << 3;
    QTest::newRow("tif") << "out.tif" << 3;  // seeks back while writing
    QTest::newRow("webp") << "out.webp" << 3;
}

// The file system refuses the output half way through (a file size limit
// stands in for a full disk).
void TestCreateImage::failure_while_writing()
{
    QFETCH(QString, dst);
    QFETCH(int, cols);
    // Noise does not compress, so every format passes the limit.
    const QString src = path("noise.png");
    QImage noise(400, 300, QImage::Format_RGB888);
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < 3 * noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            noise.scanLine(y)[x] = uchar(seed >> 24);
        }
    QVERIFY(noise.save(src));
    QFile old(path(dst));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(kOldContent);
    old.close();
    const auto before = snapshot(dir_->path());

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 200000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString what;
    try {
        tesslib::create_image(src.toStdString(), path(dst).toStdString(), cols, 2, 5, std::nullopt);
    } catch (const tesslib::Error& e) {
        what = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);

    QCOMPARE(what, "cannot write '" + path(dst) + "': " + file_reason(EFBIG));
    QCOMPARE(snapshot(dir_->path()), before);
}

void TestCreateImage::png_writer_filters_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("filter");  // one that must win on some row
    QTest::newRow("sparse") << "sparse" << 0;
    QTest::newRow("ramps") << "ramps" << 1;
    QTest::newRow("stripes") << "stripes" << 2;
    QTest::newRow("averages") << "averages" << 4;  // Average would win here, but is never a candidate
    QTest::newRow("photo") << "photo" << 4;
}

// Each filter, once chosen, must decode to the very pixels; and every row's
// filter is the one whose output costs least among None, Sub, Up and Paeth,
// ties going to the first in the order None, Up, Sub, Paeth.
void TestCreateImage::png_writer_filters()
{
    QFETCH(QString, image);
    QFETCH(int, filter);
    const tesslib::Image im = synthetic(image);
    MemorySink sink;
    tesslib::PngWriter writer(sink, im.width, im.height, im.channels);
    writer.begin();
    for (int y = 0; y < im.height; ++y) writer.row(im.row(y));
    writer.finish();

    const QString diff = first_difference(QImage::fromData(sink.bytes, "png"), as_rgba(im));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    const QByteArray rows = inflated_idat(sink.bytes);
    QCOMPARE(rows.size(), qsizetype(im.height) * qsizetype(im.stride() + 1));
    std::vector<std::uint8_t> zeros(im.stride(), 0);
    bool used = false;
    for (int y = 0; y < im.height; ++y) {
        const int chosen = uchar(rows[qsizetype(y) * qsizetype(im.stride() + 1)]);
        QVERIFY(chosen <= 4 && chosen != 3);
        const auto costs = filter_costs(im.row(y), y ? im.row(y - 1) : zeros.data(), im.stride(),
                                        std::size_t(im.channels));
        // The filters before the chosen one in the tie order cost more, those after it no less.
        const quint64 best = costs[std::size_t(chosen)];
        bool before = true;
        for (int f : {0, 2, 1, 4}) {
            before = before && f != chosen;
            const quint64 c = costs[std::size_t(f)];
            if (f != chosen) QVERIFY2(before ? c > best : c >= best, qPrintable(QString("row %1").arg(y)));
        }
        used = used || chosen == filter;
    }
    QVERIFY2(used, "the filter this image is made for never won");
}

void TestCreateImage::writers_fail_and_stay_failed_data()
{
    QTest::addColumn<bool>("jpeg");
    QTest::addColumn<int>("limit");  // bytes the sink takes before refusing
    QTest::newRow("png, at the signature") << false << 0;
    QTest::newRow("png, in the data") << false << 5000;
    QTest::newRow("jpeg, in the data") << true << 5000;
}

void TestCreateImage::writers_fail_and_stay_failed()
{
    QFETCH(bool, jpeg);
    QFETCH(int, limit);
    tesslib::Image im = synthetic("photo");
    const int channels = jpeg ? 3 : 4;
    std::vector<std::uint8_t> row(std::size_t(im.width * channels));
    MemorySink sink{std::size_t(limit)};
    auto run = [&](auto& writer) {
        bool threw = false;
        try {
            writer.begin();
            for (int y = 0; y < im.height; ++y) {
                for (int x = 0; x < im.width; ++x)
                    std::memcpy(row.data() + x * channels, im.row(y) + 4 * x, std::size_t(channels));
                writer.row(row.data());
            }
            writer.finish();
        } catch (const tesslib::Error& e) {
            threw = true;
            QCOMPARE(QString(e.what()), "the sink is full");
        }
        QVERIFY(threw);
        QVERIFY(writer.failed());
        QVERIFY_THROWS_EXCEPTION(tesslib::Error, writer.row(row.data()));
        QVERIFY_THROWS_EXCEPTION(tesslib::Error, writer.finish());
    };
    if (jpeg) {
        tesslib::JpegWriter writer(sink, im.width, im.height, channels);
        run(writer);
    } else {
        tesslib::PngWriter writer(sink, im.width, im.height, channels);
        run(writer);
    }
    QVERIFY(sink.bytes.size() <= limit);
}

void TestCreateImage::writers_check_their_use()
{
    MemorySink sink;
    const std::uint8_t grey[4] = {1, 2, 3, 4};
    tesslib::PngWriter png(sink, 4, 1, 1);
    QVERIFY_THROWS_EXCEPTION(tesslib::Error, png.row(grey));  // before begin
    QVERIFY(png.failed());

    tesslib::PngWriter short_png(sink, 4, 2, 1);
    short_png.begin();
    short_png.row(grey);
    QVERIFY_THROWS_EXCEPTION(tesslib::Error, short_png.finish());  // a row missing

    // A stored block holding one filtered row: type None, then the pixels.
    tesslib::DeflatedRows one_row;
    one_row.data = {0x00, 0x05, 0x00, 0xfa, 0xff, 0x00, 1, 2, 3, 4};
    one_row.size = 5;
    one_row.rows = 1;
    one_row.adler = std::uint32_t(adler32(1, one_row.data.data() + 5, 5));
    MemorySink mixed_sink;
    tesslib::PngWriter mixed(mixed_sink, 4, 3, 1);
    mixed.begin();
    mixed.row(grey);
    mixed.deflated(one_row, 2);
    mixed.finish();
    const QImage decoded = QImage::fromData(mixed_sink.bytes, "png");
    QCOMPARE(decoded.size(), QSize(4, 3));
    for (int y = 0; y < 3; ++y) QCOMPARE(std::memcmp(decoded.constScanLine(y), grey, 4), 0);

    tesslib::PngWriter row_after(sink, 4, 3, 1);
    row_after.begin();
    row_after.deflated(one_row);
    QVERIFY_THROWS_EXCEPTION(tesslib::Error, row_after.row(grey));  // rows may not follow compressed ones
    tesslib::PngWriter overfull(sink, 4, 3, 1);
    overfull.begin();
    QVERIFY_THROWS_EXCEPTION(tesslib::Error, overfull.deflated(one_row, 4));
    tesslib::PngWriter mislabelled(sink, 4, 3, 1);
    mislabelled.begin();
    one_row.size = 6;
    QVERIFY_THROWS_EXCEPTION(tesslib::Error, mislabelled.deflated(one_row));

    tesslib::JpegWriter jpeg(sink, 4, 1, 1);
    jpeg.begin();
    jpeg.row(grey);
    QVERIFY_THROWS_EXCEPTION(tesslib::Error, jpeg.row(grey));  // one too many
    QVERIFY(jpeg.failed());

    QVERIFY_THROWS_EXCEPTION(tesslib::Error, tesslib::JpegWriter(sink, 4, 1, 4));  // alpha
    QVERIFY_THROWS_EXCEPTION(tesslib::Error, tesslib::JpegWriter(sink, 65501, 1, 1));
    QVERIFY_THROWS_EXCEPTION(tesslib::Error, tesslib::PngWriter(sink, 1, 0x80000000LL, 1));
}

QTEST_GUILESS_MAIN(TestCreateImage)
#include "test_create_image.moc"
