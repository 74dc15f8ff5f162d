// The grid is the picture as viewers show it, and tells nothing private:
// photos upright by their EXIF orientation, the colour profile and the
// density carried where they fit, the background in the profile's terms,
// and no other metadata in any output. Sources are written here by libpng
// and libjpeg-turbo themselves; outputs are read back by libpng,
// libjpeg-turbo, Pillow and Qt.
#include <tesslib/tesslib.h>

#include "support/exif_pictures.h"
#include "support/files.h"
#include "support/jpeg_header.h"
#include "support/profiles.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

using tessio::test::JpegHeader;
using tessio::test::read_jpeg_header;
using tessio::test::ghostscript_profile;
using tessio::test::kIccDir;
using tessio::test::large_profile;

namespace {

// Gives the whole file as a vector. The tests pass it to the JPEG header reader, or turn it back
// with as_qbytes() to search it for text.
Bytes read_bytes(const QString& path)
{
    const QByteArray all = tessio::test::read_all(path);
    return Bytes(all.begin(), all.end());
}

// Copies by length, so zero bytes inside a profile or an image file do not cut it short. The
// QByteArray form is needed for contains() and for QColorSpace::fromIccProfile().
QByteArray as_qbytes(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); }


// Private things a camera or an editor leaves in a file; none may reach a
// grid.
const QList<QByteArray> kSecrets{"SECRETCAMERA", "SECRETMODEL", "2019:05:04 12:34:56", "SECRETCOMMENT",
                                 "SECRETXMP", "SECRETTEXT", "SECRETZTEXT", "SECRETITXT",
                                 "http://ns.adobe.com/xap/1.0/", "Exif", "eXIf", "tEXt", "zTXt", "iTXt"};

std::vector<std::uint8_t> private_exif(int orientation)
{
    // The tags are the camera's make and model, the orientation, the date and the GPS directory.
    // The block comes with the six bytes "Exif\0\0" in front, as a JPEG's APP1 wants it; a caller
    // writing a PNG has to take them off first.
    return exif_block(false,
                      {ascii_entry(0x010f, "SECRETCAMERA"), ascii_entry(0x0110, "SECRETMODEL"),
                       orientation_entry(orientation), ascii_entry(0x0132, "2019:05:04 12:34:56"),
                       {0x8825, 4, 1, 8}},  // a GPS directory's offset
                      true);
}

// What a source file holds besides its pixels.
struct Extras {
    Bytes exif;  // APP1 payload with "Exif\0\0", or a PNG eXIf's TIFF block
    Bytes icc;
    bool srgb = false;
    // Ignored for a CMYK JPEG, which is written without a JFIF header whatever this says, and for
    // a PNG, which has none.
    bool jfif = true;
    int jfif_unit = 0;  // JFIF density; PNG: pHYs per metre when unit is 1
    // With a unit of 0, x and y are an aspect ratio and not a density, so the defaults describe
    // square pixels of no known size.
    int x = 1;
    int y = 1;
    bool progressive = false;
    bool private_blocks = false;  // a comment, XMP and text chunks
    bool cmyk = false;  // a JPEG's pixels as CMYK, made from the RGB given
};

void write_jpeg(const QString& path, const QImage& image, const Extras& e)
{
    // This function has to return void, since QVERIFY leaves it with a plain return. An error
    // inside libjpeg ends the whole process, because jpeg_std_error() installs the library's
    // default handler.
    const bool cmyk = e.cmyk;
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const int components = cmyk ? 4 : grey ? 1 : 3;
    // Grey stays at one byte a pixel and everything else becomes three, dropping any alpha, to
    // agree with the number of components worked out above.
    QImage pixels = grey ? image : image.convertToFormat(QImage::Format_RGB888);
    if (cmyk) {
        // Ink for what each channel lacks, no black.
        QImage inks(pixels.width(), pixels.height(), QImage::Format_RGBA8888);
        // RGBA8888 serves here only as storage of four bytes to a pixel, the layout libjpeg reads
        // for CMYK; the fourth byte is not an alpha. Both images are addressed through their scan
        // lines because a QImage may pad its rows.
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                const std::uint8_t* in = pixels.constScanLine(y) + x * 3;
                std::uint8_t* out = inks.scanLine(y) + x * 4;
                for (int c = 0; c < 3; ++c) out[c] = std::uint8_t(255 - in[c]);
                out[3] = 0;
            }
        pixels = inks;
    }
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    QVERIFY(f);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress(), which may already report
    // an error through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(pixels.width());
    cinfo.image_height = JDIMENSION(pixels.height());
    cinfo.input_components = components;
    // jpeg_set_defaults() picks the colour space of the file from this one, so it must be set
    // first. For CMYK input the file stays CMYK and gets an Adobe marker, which
    // cmyk_through_its_profile() looks for when it reads the samples back.
    cinfo.in_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 98, TRUE);
    // This has to follow jpeg_set_defaults(), which clears the list of scans and would turn the
    // file back into a baseline one.
    if (e.progressive) jpeg_simple_progression(&cinfo);
    // These four fields override the defaults and go into the header that jpeg_start_compress()
    // writes, so they must be set between those two calls.
    cinfo.write_JFIF_header = e.jfif && !cmyk;
    cinfo.density_unit = UINT8(e.jfif_unit);
    cinfo.X_density = UINT16(e.x);
    cinfo.Y_density = UINT16(e.y);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg takes extra markers only after jpeg_start_compress() and before the first scan line.
    // The EXIF goes out as a single marker, while jpeg_write_icc_profile() splits a long profile
    // over as many APP2 markers as it needs.
    if (!e.exif.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, e.exif.data(), unsigned(e.exif.size()));
    if (!e.icc.empty()) jpeg_write_icc_profile(&cinfo, e.icc.data(), unsigned(e.icc.size()));
    if (e.private_blocks) {
        // An XMP marker is an APP1 like the EXIF one, told apart by this namespace string and the
        // zero byte that ends it. The zero is added as a character so that size() counts it.
        const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta>SECRETXMP</x:xmpmeta>";
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(xmp.constData()), unsigned(xmp.size()));
        const QByteArray comment("SECRETCOMMENT");
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.constData()),
                          unsigned(comment.size()));
    }
    // Rows go in one at a time because QImage pads each to a multiple of four bytes: 37 RGB pixels
    // are 111 bytes but take 112. libjpeg only reads the row, though its type is not const.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row[1] = {const_cast<JSAMPROW>(pixels.constScanLine(int(cinfo.next_scanline)))};
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

void write_png(const QString& path, const QImage& image, const Extras& e)
{
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const bool alpha = image.hasAlphaChannel();
    // The format chosen here and the colour type given to png_set_IHDR() must agree, since libpng
    // takes the number of bytes to read from each row from the colour type: one for grey, three
    // for RGB, four for RGBA.
    const QImage pixels = grey ? image : image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    QVERIFY(f);
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_init_io(p, f);
    // The header comes before the other chunks because libpng checks a profile against the colour
    // type when png_set_iCCP() is called.
    png_set_IHDR(p, info, png_uint_32(pixels.width()), png_uint_32(pixels.height()), 8,
                 grey ? PNG_COLOR_TYPE_GRAY : alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng turns a profile down that does not match the colour type; the
    // tests want it written as given.
    png_set_benign_errors(p, 1);
    if (!e.icc.empty()) png_set_iCCP(p, info, "a profile", 0, e.icc.data(), png_uint_32(e.icc.size()));
    if (e.srgb) png_set_sRGB(p, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // The density is taken per metre as it stands, with no conversion: 11811 is 300 dpi, since 300
    // / 0.0254 is 11811.02. Any other unit leaves the chunk out.
    if (e.jfif_unit == 1) png_set_pHYs(p, info, png_uint_32(e.x), png_uint_32(e.y), PNG_RESOLUTION_METER);
    // The eXIf chunk holds the bare TIFF block, so the bytes must not begin with "Exif\0\0" as
    // they do in a JPEG.
    if (!e.exif.empty()) png_set_eXIf_1(p, info, png_uint_32(e.exif.size()), const_cast<png_bytep>(e.exif.data()));
    std::vector<png_text> texts;
    QByteArray xmp = "<x:xmpmeta>SECRETXMP</x:xmpmeta>";
    if (e.private_blocks) {
        // In each entry the first number after the text is its length for tEXt and zTXt, the
        // second its length for iTXt; the one that does not apply is 0. Four entries cover plain
        // text, compressed text, XMP and international text.
        texts.push_back({PNG_TEXT_COMPRESSION_NONE, const_cast<char*>("Comment"), const_cast<char*>("SECRETTEXT"),
                         10, 0, nullptr, nullptr});
        texts.push_back({PNG_TEXT_COMPRESSION_zTXt, const_cast<char*>("Author"), const_cast<char*>("SECRETZTEXT"),
                         11, 0, nullptr, nullptr});
        // XMP sits in an iTXt chunk under this fixed keyword. It is left uncompressed, so
        // nothing_private() can find its text in the source's bytes before it looks for it in the
        // grid.
        texts.push_back({PNG_ITXT_COMPRESSION_NONE, const_cast<char*>("XML:com.adobe.xmp"), xmp.data(),
                         0, std::size_t(xmp.size()), nullptr, nullptr});
        texts.push_back({PNG_ITXT_COMPRESSION_NONE, const_cast<char*>("Title"), const_cast<char*>("SECRETITXT"),
                         0, 10, nullptr, nullptr});
        png_set_text(p, info, texts.data(), int(texts.size()));
    }
    // This writes every chunk set so far, ahead of the pixels, so anything to be placed before the
    // image data must be set above.
    png_write_info(p, info);
    for (int y = 0; y < pixels.height(); ++y) png_write_row(p, pixels.constScanLine(y));
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    std::fclose(f);
}

void write_source(const QString& path, const QImage& image, const Extras& e)
{
    // The name's ending alone decides the format, and whatever does not end in ".png" becomes a
    // JPEG. Extras that the format has no use for are ignored without a word, such as progressive
    // and cmyk for a PNG or srgb for a JPEG.
    if (path.endsWith(".png")) write_png(path, image, e);
    else write_jpeg(path, image, e);
}

// libpng's reading of a PNG's colour chunks, density and chunk types.
struct PngFacts {
    // Becomes true only at the very end of a successful read. A file that cannot be read also
    // shows an empty profile and no density, so a test of their absence needs this checked as
    // well.
    bool ok = false;
    Bytes icc;
    bool srgb = false;
    bool phys = false;
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    // -1 stands for no pHYs chunk read; libpng itself gives 0 for an unknown unit or 1 for the
    // metre.
    int unit = -1;
    int channels = 0;
};

PngFacts read_png_facts(const QString& path)
{
    // Only the chunks before the image data are read, since png_read_info() stops at the first
    // IDAT. That is enough here: the profile, sRGB and pHYs chunks must all come before it.
    PngFacts facts;
    // Kept in memory across libpng's jump.
    std::FILE* volatile f = std::fopen(path.toLocal8Bit().constData(), "rb");
    if (!f) return facts;
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // libpng reports an error by jumping back here with a non-zero value. p and info were set
    // before this point and are not assigned again until they are destroyed, so they still hold
    // their values after the jump.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        std::fclose(f);
        // A fresh object, not facts: that one may have been changed after setjmp(), and a local
        // variable changed in between has no certain value once libpng has jumped back.
        return PngFacts{};
    }
    png_init_io(p, f);
    png_read_info(p, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 icc_size = 0;
    // The profile's bytes belong to info, so they are copied before png_destroy_read_struct()
    // frees them.
    if (png_get_iCCP(p, info, &name, &compression, &icc, &icc_size)) facts.icc.assign(icc, icc + icc_size);
    int intent = 0;
    facts.srgb = png_get_sRGB(p, info, &intent) != 0;
    facts.phys = png_get_pHYs(p, info, &facts.x, &facts.y, &facts.unit) != 0;
    facts.channels = png_get_channels(p, info);
    png_destroy_read_struct(&p, &info, nullptr);
    std::fclose(f);
    facts.ok = true;
    return facts;
}

JpegHeader read_jpeg_facts(const QString& path) { return read_jpeg_header(read_bytes(path)); }

// The profile a grid carries, read by the decoder of its format.
Bytes output_profile(const QString& path)
{
    // Two formats are read by their own libraries and the rest, such as TIFF, through Qt.
    // QColorSpace gives back the very profile it was made from, which is what lets profiles()
    // compare bytes for TIFF too. With no valid colour space the result is empty, as it is for the
    // other formats.
    if (path.endsWith(".png")) return read_png_facts(path).icc;
    if (path.endsWith(".jpg")) return read_jpeg_facts(path).icc;
    const QByteArray qt = QImageReader(path).read().colorSpace().iccProfile();
    return Bytes(qt.begin(), qt.end());
}

QImage read_with_qt(const QString& path, bool upright = false)
{
    QImageReader reader(path);
    // With upright false, the result is the pixels as the file stores them, whatever its
    // orientation says; with true, Qt applies the orientation.
    reader.setAutoTransform(upright);
    const QImage image = reader.read();
    // A failed read is only warned about and the null image is returned, so the caller's own
    // comparison of size or pixels has to fail the test.
    if (image.isNull()) qWarning("cannot read %s: %s", qPrintable(path), qPrintable(reader.errorString()));
    return image;
}

// The grid made the plain way: a canvas, filled, a copy of the tile pasted
// at each place.
QImage naive_grid(const QImage& tile, int cols, int rows, int gap, QColor bg)
{
    const QImage t = tile.convertToFormat(QImage::Format_RGBA8888);
    // There is a gap on the outside as well as between the tiles, so n tiles have n + 1 gaps. A 37
    // x 23 tile in 3 columns and 2 rows with a gap of 4 gives 3 * 37 + 4 * 4 = 127 by 2 * 23 + 3 *
    // 4 = 58.
    QImage canvas(cols * t.width() + (cols + 1) * gap, rows * t.height() + (rows + 1) * gap, QImage::Format_RGBA8888);
    canvas.fill(bg);
    // Tile rows are copied over the canvas, not blended, so a transparent pixel of the tile stays
    // transparent and does not show the background. With 37 x 23 tiles and a gap of 4, the tile at
    // row 1, column 2 starts at y = 4 + 27 = 31 and x = 4 + 2 * 41 = 86.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int y = 0; y < t.height(); ++y)
                std::memcpy(canvas.scanLine(gap + r * (t.height() + gap) + y) + std::size_t(gap + c * (t.width() + gap)) * 4,
                            t.constScanLine(y), std::size_t(t.width()) * 4);
    return canvas;
}

// The samples alone: QImage's == also weighs the colour spaces.
bool same_pixels(const QImage& a, const QImage& b)
{
    // In this common format grey becomes three equal samples and a picture without alpha becomes
    // opaque, so a grid stored as RGB can equal an opaque RGBA one. A difference in alpha still
    // counts as a difference.
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888);
    if (x.size() != y.size()) return false;
    for (int row = 0; row < x.height(); ++row)
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), std::size_t(x.width()) * 4) != 0) return false;
    return true;
}

// The mean difference of two pictures' samples, for lossy paths.
double mean_difference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    // Pictures of different sizes have no samples to pair, so the answer is a number far above any
    // limit a test would set.
    if (x.size() != y.size()) return 1e9;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i) sum += std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i]));
    // The mean is over samples, not pixels, on the scale of 0 to 255. Alpha has been dropped by
    // the conversion and plays no part.
    return sum / double(x.width() * x.height() * 3);
}

// Flat areas of distinct colours, so that a lossy JPEG keeps them and any
// turn or mirror shows.
QImage blocks(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta,
                                Qt::white, Qt::black, Qt::gray, Qt::darkRed, Qt::darkGreen, Qt::darkBlue};
    // The picture is cut into 4 columns and 3 rows, and integer division picks the colour. At 24 x
    // 16, the pixel 13, 6 gives row 6 * 3 / 16 = 1 and column 13 * 4 / 24 = 2, so colour 1 * 4 + 2
    // = 6, white. The last pixel, 23, 15, gives 2 * 4 + 3 = 11, so the index stays within the
    // twelve.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixelColor(x, y, colours[(y * 3 / height) * 4 + (x * 4 / width)]);
    return image;
}

QImage reduced_as_image(const tesslib::ReducedImage& r)
{
    // Any count of channels other than 1 or 3 is taken to be 4.
    const QImage::Format f = r.channels == 1 ? QImage::Format_Grayscale8
                             : r.channels == 3 ? QImage::Format_RGB888
                                               : QImage::Format_RGBA8888;
    QImage image(r.width, r.height, f);
    // The reduced pixels are packed with no padding, while QImage rows may be padded, so each row
    // is copied by itself: row y starts at y * width * channels in the source.
    for (int y = 0; y < r.height; ++y)
        std::memcpy(image.scanLine(y), r.pixels.data() + std::size_t(y) * std::size_t(r.width * r.channels),
                    std::size_t(r.width * r.channels));
    return image;
}

// What Pillow reads of a file: its size, its profile's SHA-256 (empty for
// none) and its density in dots per inch (0 for none), from the format's
// own field or an EXIF block's. An ICNS's largest size is the PNG it holds.
struct PillowFacts {
    bool ok = false;
    QString error;
    QSize size;
    QByteArray icc_sha;
    double dpi_x = 0;
    double dpi_y = 0;
};

PillowFacts read_with_pillow(const QString& path)
{
    static const char* const script =
        "import hashlib, io, struct, sys\n"
        "from PIL import Image\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "if data[:4] == b'icns':\n"
        "    at, pngs = 8, []\n"
        "    while at + 8 <= len(data):\n"
        "        size = struct.unpack('>I', data[at + 4:at + 8])[0]\n"
        "        if data[at + 8:at + 16] == b'\\x89PNG\\r\\n\\x1a\\n': pngs.append(data[at + 8:at + size])\n"
        "        if size < 8: break\n"
        "        at += size\n"
        "    data = max(pngs, key=len)\n"
        "im = Image.open(io.BytesIO(data))\n"
        "icc = im.info.get('icc_profile') or b''\n"
        "dpi = im.info.get('dpi')\n"
        "exif = im.getexif()\n"
        "if not dpi and 282 in exif and 283 in exif:\n"
        "    per = 2.54 if exif.get(296, 2) == 3 else 1.0\n"
        "    dpi = (float(exif[282]) * per, float(exif[283]) * per)\n"
        "dpi = dpi or (0, 0)\n"
        "print(im.size[0], im.size[1], hashlib.sha256(icc).hexdigest() if icc else '-', float(dpi[0]), float(dpi[1]))\n";
    PillowFacts facts;
    QProcess python;
    python.start(TESSIO_PYTHON, {"-c", script, path});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        facts.error = QString::fromUtf8(python.readAllStandardError()).trimmed();
        return facts;
    }
    const QStringList words = QString::fromUtf8(python.readAllStandardOutput()).split(' ');
    if (words.size() != 5) {
        facts.error = "Pillow's reading was not understood: " + words.join(' ');
        return facts;
    }
    facts.ok = true;
    facts.size = QSize(words[0].toInt(), words[1].toInt());
    if (words[2] != "-") facts.icc_sha = words[2].toLatin1();
    facts.dpi_x = words[3].toDouble();
    facts.dpi_y = words[4].trimmed().toDouble();
    return facts;
}

// A WBMP's size from its header (type 0, fixed header, then the width and
// height as 7-bit groups, high first), which Pillow does not read.
QSize wbmp_size(const QString& path)
{
    const QByteArray bytes = tessio::test::read_all(path);
    qsizetype at = 2;
    const auto number = [&]() {
        qint64 n = 0;
        while (at < bytes.size()) {
            const auto c = std::uint8_t(bytes[at++]);
            n = n << 7 | (c & 0x7f);
            if (!(c & 0x80)) return n;
        }
        return qint64(-1);
    };
    const qint64 width = number();
    const qint64 height = number();
    if (bytes.size() < 2 || bytes[0] != 0 || bytes[1] != 0 || width < 0 || height < 0) return {};
    // Its rows of bits follow, every byte of them.
    if (bytes.size() - at != (width + 7) / 8 * height) return {};
    return QSize(int(width), int(height));
}

// The size the file at `path` says it is, read by Pillow, or where Pillow
// does not know the format, from a WBMP's header or by Qt.
QSize stored_size(const QString& path)
{
    if (path.endsWith(".wbmp")) return wbmp_size(path);
    const PillowFacts facts = read_with_pillow(path);
    if (facts.ok) return facts.size;
    return QImageReader(path).size();
}

// tessgrid --dry-run's answer: its standard output when it plans the grid,
// else what it says on standard error; `refused` tells which.
QString dry_run(const QStringList& args, bool* refused)
{
    QProcess tessgrid;
    tessgrid.start(TESSGRID, QStringList{"--dry-run"} + args);
    if (!tessgrid.waitForFinished(60000)) return "tessgrid did not finish";
    *refused = tessgrid.exitCode() != 0;
    return QString::fromUtf8(*refused ? tessgrid.readAllStandardError() : tessgrid.readAllStandardOutput()).trimmed();
}

QByteArray sha256(const Bytes& b)
{
    return QCryptographicHash::hash(as_qbytes(b), QCryptographicHash::Sha256).toHex();
}

// A 14 x 14 PNG of 1 to 4 channels, by libpng: a red, or its grey, with
// where it has alpha columns of alpha 0, 128 and 255 in turn.
void write_alpha_levels(const QString& path, int channels)
{
    const int side = 14;
    const bool alpha = channels == 2 || channels == 4;
    Bytes samples;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            if (channels <= 2) samples.push_back(90);
            else samples.insert(samples.end(), {200, 30, 40});
            if (alpha) samples.push_back(std::uint8_t(x % 3 == 0 ? 0 : x % 3 == 1 ? 128 : 255));
        }
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    QVERIFY(f);
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_init_io(p, f);
    const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA};
    png_set_IHDR(p, info, side, side, 8, types[channels - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    for (int y = 0; y < side; ++y) png_write_row(p, samples.data() + std::size_t(y * side * channels));
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    std::fclose(f);
}

// The RGBA of a few pixels of a file as Pillow reads it, whatever mode it
// reads: false where Pillow cannot read the format.
bool pillow_rgba(const QString& path, const QList<QPoint>& points, QList<QColor>* colours, QString* error)
{
    static const char* const script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1]).convert('RGBA')\n"
        "for p in sys.argv[2:]:\n"
        "    x, y = map(int, p.split(','))\n"
        "    print(*im.getpixel((x, y)))\n";
    QStringList args{"-c", script, path};
    for (const QPoint& p : points) args << QString("%1,%2").arg(p.x()).arg(p.y());
    QProcess python;
    python.start(TESSIO_PYTHON, args);
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        *error = QString::fromUtf8(python.readAllStandardError()).trimmed();
        return false;
    }
    colours->clear();
    for (const QString& line : QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList v = line.split(' ');
        if (v.size() != 4) break;
        colours->append(QColor(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()));
    }
    if (colours->size() != points.size()) {
        *error = "Pillow's reading was not understood";
        return false;
    }
    return true;
}

}  // namespace

class TestFaithful : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each data row and does not run the test if it fails, so no test
    // goes on without a directory to write to.
    void init() { QVERIFY(dir_.isValid()); }

    // QtTest pairs a test with its rows by name: the slot ending in _data runs first and fills the
    // table, then the test runs once for each row. A test without such a slot, like
    // cmyk_through_its_profile(), runs once.
    void orientation_data();
    void orientation();
    void dry_run_sizes_data();
    void dry_run_sizes();
    void tessgrid_switches_data();
    void tessgrid_switches();
    void reduced_read_upright_data();
    void reduced_read_upright();

    void profiles_data();
    void profiles();
    void cmyk_through_its_profile();
    void background_in_profile_data();
    void background_in_profile();
    void resolution_data();
    void resolution();
    void qt_sources_data();
    void qt_sources();
    void nothing_private_data();
    void nothing_private();
    void carried_as_the_table_says_data();
    void carried_as_the_table_says();
    void promised_by_the_table_data();
    void promised_by_the_table();
    void qt_writers_keep_the_size_data();
    void qt_writers_keep_the_size();
    void qt_writers_refuse_what_they_would_resize_data();
    void qt_writers_refuse_what_they_would_resize();
    void qt_writers_keep_transparency_data();
    void qt_writers_keep_transparency();

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    // One directory serves all the tests and their rows, and is removed with the object. Names
    // such as src.png and grid.png are used again and again, so each test must write its source
    // before it reads it.
    QTemporaryDir dir_;
};

void TestFaithful::orientation_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("orientation");
    // Two formats by eight orientations make sixteen rows. ext + 1 steps over the dot, so a row is
    // called "jpg 6".
    for (const char* ext : {".jpg", ".png"})
        for (int o = 1; o <= 8; ++o) QTest::addRow("%s %d", ext + 1, o) << QString(ext) << o;
}

// The grid equals the naive grid of the upright picture, as Qt turns it
// (JPEG) or as it was before it was stored turned (PNG); with the
// orientation ignored, that of the stored pixels. No output says how to
// turn it.
void TestFaithful::orientation()
{
    QFETCH(QString, extension);
    QFETCH(int, orientation);
    // The sides differ, so a quarter turn that is missed or made twice shows in the size alone,
    // before any pixel is compared.
    const QImage upright = asymmetric(37, 23, QImage::Format_RGB888);
    Extras e;
    // Odd and even orientations set the first flag differently, so both forms of the block are
    // read. The prefix is asked for only in a JPEG.
    e.exif = exif_block(orientation % 2 == 1, {orientation_entry(orientation)}, extension == ".jpg");
    const QString src = path("src" + extension);
    write_source(src, stored_for(upright, orientation), e);

    // PNG loses nothing, so the original picture itself is expected. JPEG changes the samples, so
    // what is expected is Qt's own decoding of the same file, and the exact comparison below needs
    // the library to decode to the same samples.
    const QImage expected_tile = extension == ".png" ? upright : read_with_qt(src, true);
    const QImage stored_tile = read_with_qt(src, false);
    QCOMPARE(expected_tile.size(), upright.size());

    const tesslib::ImageInfo info = tesslib::read_image_info(src.toStdString());
    // The size reported is that of the upright picture, although orientation still gives the
    // number found in the file. Code that uses the size must not swap the sides again.
    QCOMPARE(info.width, upright.width());
    QCOMPARE(info.height, upright.height());
    QCOMPARE(info.orientation, orientation);

    for (const char* out_ext : {".png", ".jpg", ".bmp"}) {
        const QString dst = path(QString("grid") + out_ext);
        tesslib::create_image(src.toStdString(), dst.toStdString(), 3, 2, 4, std::string("#204060"));
        const QByteArray bytes = as_qbytes(read_bytes(dst));
        QVERIFY(!bytes.contains("Exif"));
        QVERIFY(!bytes.contains("eXIf"));
        const QImage grid = read_with_qt(dst);
        QCOMPARE(grid.size(), naive_grid(expected_tile, 3, 2, 4, QColor("#204060")).size());
        // The size worked out without making the grid has to agree with the file just written, for
        // every output format.
        const tesslib::GridInfo g = tesslib::grid_info(info, dst.toStdString(), 3, 2, 4, std::string("#204060"));
        QCOMPARE(g.width, grid.width());
        QCOMPARE(g.height, grid.height());
        // A JPEG grid has been through lossy coding, so only its size is checked and not its
        // pixels.
        if (QByteArray(out_ext) != ".jpg")
            QVERIFY(same_pixels(grid, naive_grid(expected_tile, 3, 2, 4, QColor("#204060"))));
    }

    tesslib::Options stored;
    stored.apply_orientation = false;
    const QString dst = path("stored.png");
    tesslib::create_image(src.toStdString(), dst.toStdString(), 3, 2, 4, std::string("#204060"), stored);
    QVERIFY(same_pixels(read_with_qt(dst), naive_grid(stored_tile, 3, 2, 4, QColor("#204060"))));
    // info was read without these options and holds the upright size, so grid_info() has to find
    // the stored size from it. For orientation 6 the upright 37 x 23 is stored as 23 x 37, giving
    // 23 * 3 + 16 = 85 by 37 * 2 + 12 = 86.
    const tesslib::GridInfo g = tesslib::grid_info(info, dst.toStdString(), 3, 2, 4, std::string("#204060"), stored);
    QCOMPARE(g.width, stored_tile.width() * 3 + 16);
    QCOMPARE(g.height, stored_tile.height() * 2 + 12);
}

void TestFaithful::dry_run_sizes_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("printed");
    // A 37 x 23 picture stored as 23 x 37, to be turned a quarter.
    QTest::newRow("upright") << QStringList{} << "127 x 58 PNG\n";
    // 3 * 23 + 4 * 4 = 85 and 2 * 37 + 3 * 4 = 86, from the sides as stored; the rows that turn
    // the picture give 3 * 37 + 16 = 127 and 2 * 23 + 12 = 58. Stripping leaves the turn in force,
    // so its size equals that of the first row.
    QTest::newRow("as stored") << QStringList{"--ignore-orientation"} << "85 x 86 PNG\n";
    QTest::newRow("stripped, upright") << QStringList{"--strip"} << "127 x 58 PNG\n";
}

void TestFaithful::dry_run_sizes()
{
    QFETCH(QStringList, options);
    QFETCH(QString, printed);
    Extras e;
    e.exif = exif_block(false, {orientation_entry(6)}, true);
    const QString src = path("src.jpg");
    write_source(src, stored_for(blocks(37, 23), 6), e);
    QProcess tessgrid;
    tessgrid.start(TESSGRID, QStringList{"-c", "3", "-r", "2", "-g", "4", "--dry-run"} + options
                                 + QStringList{src, path("grid.png")});
    // False if the program could not be started or did not end within Qt's time limit, so a hang
    // fails the test and does not block it for good.
    QVERIFY(tessgrid.waitForFinished());
    QCOMPARE(tessgrid.exitCode(), 0);
    // The whole output is compared, the line's end included, so any extra line on standard output
    // fails the test.
    QCOMPARE(QString(tessgrid.readAllStandardOutput()), printed);
}

void TestFaithful::tessgrid_switches_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("profile_and_density");
    QTest::addColumn<bool>("upright");
    // The two switches are independent: stripping drops the profile and the density but still
    // turns the picture, and ignoring the orientation keeps both. The last row puts them together.
    QTest::newRow("none") << QStringList{} << true << true;
    QTest::newRow("--strip") << QStringList{"--strip"} << false << true;
    QTest::newRow("-s") << QStringList{"-s"} << false << true;
    QTest::newRow("--ignore-orientation") << QStringList{"--ignore-orientation"} << true << false;
    QTest::newRow("both") << QStringList{"--ignore-orientation", "--strip"} << false << false;
}

// tessgrid's switches reach the library: a real run, read back.
void TestFaithful::tessgrid_switches()
{
    QFETCH(QStringList, options);
    QFETCH(bool, profile_and_density);
    QFETCH(bool, upright);
    const QImage picture = asymmetric(21, 13, QImage::Format_RGB888);
    Extras e;
    e.exif = exif_block(false, {orientation_entry(8)}, false);
    e.icc = ghostscript_profile("a98.icc");
    e.jfif_unit = 1;
    // 300 dpi as pixels per metre, the unit write_png() expects.
    e.x = e.y = 11811;
    const QString src = path("src.png");
    write_source(src, stored_for(picture, 8), e);
    const QString dst = path("grid.png");
    QProcess tessgrid;
    tessgrid.start(TESSGRID, QStringList{"-c", "2", "-r", "2", "-g", "3", "--bg", "#336699"} + options
                                 + QStringList{src, dst});
    QVERIFY(tessgrid.waitForFinished());
    QCOMPARE(tessgrid.exitCode(), 0);
    const PngFacts facts = read_png_facts(dst);
    QVERIFY(facts.ok);
    // These two lines together allow just two outcomes: the source's profile byte for byte, or
    // none at all. A different profile put in its place would fail the first when it should be
    // kept and the second when it should be dropped.
    QCOMPARE(facts.icc == e.icc, profile_and_density);
    QCOMPARE(facts.icc.empty(), !profile_and_density);
    QCOMPARE(facts.phys, profile_and_density);
    const QImage grid = read_with_qt(dst);
    const QImage tile = upright ? picture : stored_for(picture, 8);
    // Two tiles with three gaps of 3 make 9 pixels of bands each way. The upright 21 x 13 tile
    // gives 51 x 35, the stored 13 x 21 one gives 35 x 51.
    QCOMPARE(grid.size(), QSize(2 * tile.width() + 9, 2 * tile.height() + 9));
    // The first tile starts one gap in from the corner. Its pixels must be the source's own in
    // every row: keeping or dropping the profile does not convert them, and PNG to PNG loses
    // nothing.
    QVERIFY(same_pixels(grid.copy(3, 3, tile.width(), tile.height()), tile));
    // The bands: the colour in Adobe RGB, or its bytes as given.
    QCOMPARE(grid.pixelColor(0, 0) == QColor("#336699"), !profile_and_density);
}

void TestFaithful::reduced_read_upright_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<QSize>("reduced");  // within 40 x 40
    // Orientation 3 is a half turn and the others are quarter turns, with 5 and 7 also mirrored. A
    // quarter turn stores the picture as 96 x 160, so fitting the stored sides into 40 x 40
    // without turning would give 24 x 40.
    for (int o : {3, 5, 6, 8}) {
        QTest::addRow("PNG %d", o) << ".png" << o << 160 << 96 << false << QSize(40, 24);
        QTest::addRow("JPEG %d", o) << ".jpg" << o << 160 << 96 << false << QSize(40, 24);
    }
    // Past the budget of coefficients that sends a progressive JPEG to the
    // reader of its DC scans.
    QTest::newRow("progressive JPEG, DC scans, 6") << ".jpg" << 6 << 4800 << 3200 << true << QSize(40, 27);
    QTest::newRow("progressive JPEG, DC scans, 7") << ".jpg" << 7 << 4800 << 3200 << true << QSize(40, 27);
}

// Whatever way the reduced read takes, it is of the upright picture: near
// the reduction of the same picture stored upright, and of its size.
void TestFaithful::reduced_read_upright()
{
    QFETCH(QString, extension);
    QFETCH(int, orientation);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, progressive);
    QFETCH(QSize, reduced);
    const QImage upright = blocks(width, height);
    Extras e;
    e.progressive = progressive;
    const QString plain = path("plain" + extension);
    // The plain file is written before the EXIF is added to e. The two sources share every other
    // setting, so the turn is the only thing that sets them apart.
    write_source(plain, upright, e);
    e.exif = exif_block(true, {orientation_entry(orientation)}, extension == ".jpg");
    const QString turned = path("turned" + extension);
    write_source(turned, stored_for(upright, orientation), e);

    const tesslib::ReducedImage expected = tesslib::read_reduced(plain.toStdString(), 40);
    const tesslib::ReducedImage actual = tesslib::read_reduced(turned.toStdString(), 40);
    // The full size is also given upright, though the turned file of a quarter turn has these two
    // the other way round.
    QCOMPARE(actual.full_width, width);
    QCOMPARE(actual.full_height, height);
    QCOMPARE(QSize(actual.width, actual.height), reduced);
    QCOMPARE(QSize(expected.width, expected.height), reduced);
    const double difference = mean_difference(reduced_as_image(actual), reduced_as_image(expected));
    // Exact equality cannot be asked for, since the two JPEGs are coded from different
    // arrangements of the pixels. The limit of 6 levels out of 255 leaves room for that, while a
    // wrong turn would put whole blocks of other colours against each other.
    QVERIFY2(difference < 6, qPrintable(QString::number(difference)));
}

void TestFaithful::profiles_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<Bytes>("icc");
    QTest::addColumn<int>("format");  // of the source's pixels; -1 for CMYK
    QTest::addColumn<QString>("bg");
    QTest::addColumn<bool>("carried");
    const Bytes adobe = ghostscript_profile("a98.icc");
    const Bytes grey = ghostscript_profile("default_gray.icc");
    const Bytes large = large_profile();
    // One APP2 marker holds at most 65535 bytes, less 2 for the length and 14 for the profile's
    // header, which leaves 65519. A profile longer than that has to be split and joined again, and
    // the rows named large depend on it.
    QVERIFY(large.size() > 65519);
    const int rgb = QImage::Format_RGB888;
    const int g8 = QImage::Format_Grayscale8;
    QTest::newRow("Adobe RGB, JPEG to PNG") << ".jpg" << ".png" << adobe << rgb << "" << true;
    QTest::newRow("Adobe RGB, PNG to JPEG") << ".png" << ".jpg" << adobe << rgb << "#336699" << true;
    QTest::newRow("Adobe RGB, JPEG to TIFF") << ".jpg" << ".tif" << adobe << rgb << "#336699" << true;
    QTest::newRow("Adobe RGB, PNG to PNG, RGBA") << ".png" << ".png" << adobe << rgb << "" << true;
    QTest::newRow("large, JPEG to JPEG") << ".jpg" << ".jpg" << large << rgb << "" << true;
    QTest::newRow("large, PNG to JPEG") << ".png" << ".jpg" << large << rgb << "" << true;
    QTest::newRow("large, JPEG to PNG") << ".jpg" << ".png" << large << rgb << "" << true;
    // A grey background keeps the grid grey, so the grey profile still describes it.
    QTest::newRow("grey, JPEG to PNG") << ".jpg" << ".png" << grey << g8 << "#808080" << true;
    QTest::newRow("grey, PNG to JPEG") << ".png" << ".jpg" << grey << g8 << "" << true;
    QTest::newRow("grey, PNG to PNG with alpha") << ".png" << ".png" << grey << g8 << "" << true;
    // Red cannot be shown in a grey grid, so the grid becomes RGB and a grey profile no longer
    // fits it. The CMYK row below is the same case: the grid's pixels are RGB, so a profile for
    // inks has to go.
    QTest::newRow("grey made RGB by a colour") << ".jpg" << ".png" << grey << g8 << "#ff0000" << false;
    QTest::newRow("CMYK JPEG made RGB") << ".jpg" << ".png" << ghostscript_profile("default_cmyk.icc")
                                        << -1 << "" << false;
}

// The profile's bytes in the grid are the source's own, where it fits.
void TestFaithful::profiles()
{
    QFETCH(QString, source);
    QFETCH(QString, grid);
    QFETCH(Bytes, icc);
    QFETCH(int, format);
    QFETCH(QString, bg);
    QFETCH(bool, carried);
    Extras e;
    e.icc = icc;
    e.cmyk = format < 0;
    const QString src = path("src" + source);
    // A CMYK source starts from an RGB picture, which write_jpeg() turns into inks. The format of
    // -1 only marks such a row and is never used as a QImage format.
    write_source(src, blocks(24, 16).convertToFormat(e.cmyk ? QImage::Format_RGB888 : QImage::Format(format)), e);
    const QString dst = path("grid" + grid);
    // An empty bg in the table means no background colour is given to the library, which is not
    // the same as giving it an empty string.
    const std::optional<std::string> colour = bg.isEmpty() ? std::nullopt : std::optional(bg.toStdString());
    tesslib::create_image(src.toStdString(), dst.toStdString(), 2, 2, 3, colour);
    const Bytes out = output_profile(dst);
    // Whether there is a profile is checked first, so a row that must not carry one also fails on
    // a profile of some other kind.
    QCOMPARE(!out.empty(), carried);
    if (carried) QVERIFY(out == icc);

    tesslib::Options strip;
    strip.keep_profile_and_resolution = false;
    // The same grid is written again over the first, now stripped, so every row also shows that
    // the option leaves no profile behind.
    tesslib::create_image(src.toStdString(), dst.toStdString(), 2, 2, 3, colour, strip);
    QVERIFY(output_profile(dst).empty());
}

// A CMYK JPEG with its profile shows as the profile says: its pixels turned
// into sRGB by Little CMS (relative colorimetric, black point compensated),
// not by the plain formula used where there is no profile.
void TestFaithful::cmyk_through_its_profile()
{
    const Bytes icc = ghostscript_profile("default_cmyk.icc");
    Extras e;
    e.icc = icc;
    e.cmyk = true;
    const QString src = path("cmyk.jpg");
    write_source(src, blocks(24, 16), e);

    // The file's own CMYK samples, as libjpeg decodes them, with no ink at 0.
    std::FILE* f = std::fopen(src.toLocal8Bit().constData(), "rb");
    QVERIFY(f);
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header() sets a default here and jpeg_start_decompress() acts on it, so the choice
    // has to be made between the two.
    cinfo.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    const int width = int(cinfo.output_width);
    const int height = int(cinfo.output_height);
    std::vector<std::uint8_t> cmyk(std::size_t(width) * std::size_t(height) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = cmyk.data() + std::size_t(cinfo.output_scanline) * std::size_t(width) * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // libjpeg passes CMYK samples on as the file stores them, so this marker decides whether they
    // must be inverted. Little CMS takes 0 as no ink in TYPE_CMYK_8, and without the inversion an
    // Adobe file would be read as its negative.
    const bool adobe = cinfo.saw_Adobe_marker;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    if (adobe)  // Adobe's convention: 0 is full ink
        for (std::uint8_t& v : cmyk) v = std::uint8_t(255 - v);

    cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The pixels are compared exactly further down, so a change of intent or of flags in the
    // library has to be made here too.
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION);
    // Null if the profile could not be opened or is not one for CMYK.
    QVERIFY(t);
    std::vector<std::uint8_t> expected(std::size_t(width) * std::size_t(height) * 3);
    // The count is in pixels, not bytes: each takes four bytes in and gives three out.
    cmsDoTransform(t, cmyk.data(), expected.data(), cmsUInt32Number(width * height));
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(from);

    const QString dst = path("grid.png");
    tesslib::create_image(src.toStdString(), dst.toStdString(), 2, 1, 3, std::nullopt);
    const QImage grid = read_with_qt(dst).convertToFormat(QImage::Format_RGB888);
    QCOMPARE(grid.size(), QSize(2 * width + 3 * 3, height + 2 * 3));  // bands around the tiles too
    int away_from_plain = 0;  // how far the plain formula would be, at worst
    for (int tile = 0; tile < 2; ++tile) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The grid is one row of two tiles with a gap of 3 all round. At a width of 24,
                // the second tile starts at x = 3 + 27 = 30, which is byte 90 of the row.
                const std::uint8_t* got = grid.constScanLine(3 + y) + (3 + tile * (width + 3) + x) * 3;
                const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
                for (int c = 0; c < 3; ++c) {
                    QVERIFY2(got[c] == expected[i * 3 + c],
                             qPrintable(QString("tile %1, pixel %2, %3, channel %4: %5, the profile gives %6")
                                            .arg(tile).arg(x).arg(y).arg(c).arg(got[c]).arg(expected[i * 3 + c])));
                    // The plain formula scales what each ink leaves by what black leaves: an ink
                    // of 55 with a black of 51 gives 200 * 204 / 255 = 160.
                    const int plain = (255 - cmyk[i * 4 + c]) * (255 - cmyk[i * 4 + 3]) / 255;
                    away_from_plain = std::max(away_from_plain, std::abs(plain - int(got[c])));
                }
            }
        }
    }
    // If the profile and the plain formula gave nearly the same colours, the comparison above
    // could not tell which of them the library had used. At least one sample must differ by more
    // than 20 levels for the test to mean anything.
    QVERIFY2(away_from_plain > 20, qPrintable(QString("at most %1 levels from the plain formula").arg(away_from_plain)));
}

void TestFaithful::background_in_profile_data()
{
    QTest::addColumn<QString>("profile_name");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<bool>("keep");
    QTest::newRow("Adobe RGB, PNG") << "a98.icc" << ".png" << true;
    QTest::newRow("Adobe RGB, TIFF") << "a98.icc" << ".tif" << true;
    QTest::newRow("Adobe RGB, stripped") << "a98.icc" << ".png" << false;
    // Converting from sRGB to sRGB changes nothing, so the given bytes are expected here, as they
    // are where the profile is stripped or there is none.
    QTest::newRow("sRGB") << "srgb.icc" << ".png" << true;
    QTest::newRow("no profile") << "" << ".png" << true;
}

// sRGB #336699 in the bands is that colour in the grid's profile, by Little
// CMS's own numbers; the given bytes where there is nothing to convert.
void TestFaithful::background_in_profile()
{
    QFETCH(QString, profile_name);
    QFETCH(QString, grid);
    QFETCH(bool, keep);
    const Bytes icc = ghostscript_profile(profile_name);
    Extras e;
    e.icc = icc;
    const QString src = path("src.png");
    write_source(src, blocks(24, 16), e);
    const QString dst = path("grid" + grid);
    tesslib::Options options;
    options.keep_profile_and_resolution = keep;
    tesslib::create_image(src.toStdString(), dst.toStdString(), 2, 2, 3, std::string("#336699"), options);
    // The corner pixel lies in the outer gap of 3, so it is pure background in every format
    // tested.
    const QColor band = read_with_qt(dst).pixelColor(0, 0);

    QColor expected("#336699");
    // Only this profile, and only when it is kept, changes the numbers; in every other row
    // expected stays as given.
    if (keep && profile_name == "a98.icc") {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE to = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
        // No flags here, unlike the CMYK test, which asks for black point compensation.
        cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
        const std::uint8_t in[3] = {0x33, 0x66, 0x99};
        std::uint8_t out[3] = {};
        cmsDoTransform(t, in, out, 1);
        cmsDeleteTransform(t);
        cmsCloseProfile(to);
        cmsCloseProfile(srgb);
        expected = QColor(out[0], out[1], out[2]);
        // A check on the expected value itself, against fixed numbers: 51, 102, 153 in sRGB comes
        // to about 72, 102, 150 in Adobe RGB. If the transform had failed or done nothing, this
        // would fail instead of passing a wrong value on to the comparison.
        QVERIFY(std::abs(out[0] - 72) <= 1 && std::abs(out[1] - 102) <= 1 && std::abs(out[2] - 150) <= 1);
    }
    QCOMPARE(band, expected);
}

void TestFaithful::resolution_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<bool>("jfif");
    QTest::addColumn<int>("unit");  // JFIF's, or 1 for a PNG's pHYs in metres
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<Bytes>("exif");
    QTest::addColumn<int>("per_metre_x");  // what the grid says, 0 for nothing
    QTest::addColumn<int>("per_metre_y");
    // The tags are the horizontal and vertical resolution as fractions, 200 / 1 and 400 / 2. Both
    // are 200, so a reader that forgot the denominator would get different densities for the two.
    // No unit is given, and EXIF then means inches: 200 / 0.0254 is 7874 per metre.
    const Bytes exif_200 = exif_block(true, {{0x011a, 5, 1, 200, 1}, {0x011b, 5, 1, 400, 2}}, true);
    QTest::newRow("JFIF 300 dpi to PNG") << ".jpg" << ".png" << true << 1 << 300 << 300 << Bytes{} << 11811 << 11811;
    // The two directions differ, so swapping them would show: 72 / 0.0254 is 2834.6 and 96 /
    // 0.0254 is 3779.5, both rounded up.
    QTest::newRow("JFIF 72 x 96 dpi to BMP") << ".jpg" << ".bmp" << true << 1 << 72 << 96 << Bytes{} << 2835 << 3780;
    QTest::newRow("JFIF per cm to PNG") << ".jpg" << ".png" << true << 2 << 40 << 40 << Bytes{} << 4000 << 4000;
    QTest::newRow("EXIF alone to PNG") << ".jpg" << ".png" << false << 0 << 1 << 1 << exif_200 << 7874 << 7874;
    // Unit 0 gives only the shape of a pixel, so the JFIF header has no density to offer and the
    // EXIF one is used. In the next row JFIF does have one, and it wins: 150 / 0.0254 is 5905.5,
    // rounded to 5906 and not the 7874 of the EXIF.
    QTest::newRow("JFIF aspect only, EXIF") << ".jpg" << ".png" << true << 0 << 1 << 1 << exif_200 << 7874 << 7874;
    QTest::newRow("JFIF over EXIF") << ".jpg" << ".png" << true << 1 << 150 << 150 << exif_200 << 5906 << 5906;
    QTest::newRow("none") << ".jpg" << ".png" << true << 0 << 1 << 1 << Bytes{} << 0 << 0;
    QTest::newRow("pHYs to JPEG") << ".png" << ".jpg" << false << 1 << 11811 << 11811 << Bytes{} << 11811 << 11811;
    QTest::newRow("pHYs to PNG") << ".png" << ".png" << false << 1 << 3000 << 4000 << Bytes{} << 3000 << 4000;
}

// The grid prints a tile at the size the source prints at.
void TestFaithful::resolution()
{
    QFETCH(QString, source);
    QFETCH(QString, grid);
    QFETCH(bool, jfif);
    QFETCH(int, unit);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(Bytes, exif);
    QFETCH(int, per_metre_x);
    QFETCH(int, per_metre_y);
    Extras e;
    e.jfif = jfif;
    e.jfif_unit = unit;
    e.x = x;
    e.y = y;
    e.exif = exif;
    const QString src = path("src" + source);
    write_source(src, blocks(24, 16), e);
    const QString dst = path("grid" + grid);
    tesslib::create_image(src.toStdString(), dst.toStdString(), 2, 2, 3, std::nullopt);
    if (grid == ".png") {
        const PngFacts facts = read_png_facts(dst);
        QVERIFY(facts.ok);
        // Presence is checked before the values, so the row with no density fails if the grid
        // makes one up.
        QCOMPARE(facts.phys, per_metre_x != 0);
        if (facts.phys) {
            QCOMPARE(facts.unit, PNG_RESOLUTION_METER);
            QCOMPARE(int(facts.x), per_metre_x);
            QCOMPARE(int(facts.y), per_metre_y);
        }
    } else if (grid == ".jpg") {
        const JpegHeader facts = read_jpeg_facts(dst);
        QVERIFY(facts.jfif);
        QCOMPARE(facts.unit, 1);
        // A JPEG grid gives its density in dots per inch, as whole numbers, so the metres are
        // turned back: 11811 * 0.0254 is 299.9994, which rounds to 300.
        QCOMPARE(facts.x, int(std::lround(per_metre_x * 0.0254)));
        QCOMPARE(facts.y, int(std::lround(per_metre_y * 0.0254)));
    } else {
        const QImage image = read_with_qt(dst);
        QCOMPARE(image.dotsPerMeterX(), per_metre_x);
        QCOMPARE(image.dotsPerMeterY(), per_metre_y);
    }

    tesslib::Options strip;
    strip.keep_profile_and_resolution = false;
    tesslib::create_image(src.toStdString(), dst.toStdString(), 2, 2, 3, std::nullopt, strip);
    // Stripped, a PNG has no pHYs chunk at all, while a JPEG's header always has the fields and
    // says with unit 0 that there is no density.
    if (grid == ".png") QVERIFY(!read_png_facts(dst).phys);
    if (grid == ".jpg") QCOMPARE(read_jpeg_facts(dst).unit, 0);
}

void TestFaithful::qt_sources_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("profile_and_density");
    for (int o : {1, 3, 6, 7}) QTest::addRow("TIFF %d", o) << ".tif" << o << true;
    QTest::newRow("PPM, nothing to carry") << ".ppm" << 1 << false;
}

// Formats Qt reads: the orientation its reader reports, the colour space
// and density of what it decodes, as for PNG and JPEG.
void TestFaithful::qt_sources()
{
    QFETCH(QString, extension);
    QFETCH(int, orientation);
    QFETCH(bool, profile_and_density);
    const Bytes icc = ghostscript_profile("a98.icc");
    QImage stored = asymmetric(19, 11, QImage::Format_RGB888);
    if (profile_and_density) {
        stored.setColorSpace(QColorSpace::fromIccProfile(as_qbytes(icc)));
        stored.setDotsPerMeterX(11811);
        stored.setDotsPerMeterY(3937);
    }
    const QString src = path("src" + extension);
    QImageWriter writer(src);
    // The order of this table is that of the EXIF orientations 1 to 8, which start at 1, so
    // orientation 6 takes entry 5, a rotation by 90 degrees. Moving an entry would make the file
    // say something other than what the test checks.
    const QImageIOHandler::Transformations turns[] = {
        QImageIOHandler::TransformationNone,          QImageIOHandler::TransformationMirror,
        QImageIOHandler::TransformationRotate180,     QImageIOHandler::TransformationFlip,
        QImageIOHandler::TransformationFlipAndRotate90, QImageIOHandler::TransformationRotate90,
        QImageIOHandler::TransformationMirrorAndRotate90, QImageIOHandler::TransformationRotate270};
    writer.setTransformation(turns[orientation - 1]);
    QVERIFY2(writer.write(stored), qPrintable(writer.errorString()));
    // Qt's own upright reading of the file is what the library is held to, both for the size and
    // for the pixels.
    const QImage upright = read_with_qt(src, true);

    const tesslib::ImageInfo info = tesslib::read_image_info(src.toStdString());
    QCOMPARE(info.orientation, orientation);
    QCOMPARE(QSize(info.width, info.height), upright.size());
    const QString dst = path("grid.png");
    tesslib::create_image(src.toStdString(), dst.toStdString(), 2, 1, 2, std::nullopt);
    // With no background given, the bands of a PNG grid are fully transparent, which the
    // comparison of alpha checks along with the tiles.
    QVERIFY(same_pixels(read_with_qt(dst), naive_grid(upright, 2, 1, 2, Qt::transparent)));
    const PngFacts facts = read_png_facts(dst);
    QCOMPARE(facts.icc == icc, profile_and_density);
    QCOMPARE(facts.phys, profile_and_density);
    if (profile_and_density) {
        QCOMPARE(int(facts.x), 11811);
        QCOMPARE(int(facts.y), 3937);
    }
}

void TestFaithful::nothing_private_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("grid");
    // Each of the two sources goes to each of five outputs, ten rows in all.
    for (const char* s : {".jpg", ".png"})
        for (const char* g : {".png", ".jpg", ".tif", ".bmp", ".webp"})
            QTest::addRow("%s to %s", s + 1, g + 1) << QString(s) << QString(g);
}

// A source with a camera, a date, a GPS directory, a comment, XMP and text:
// none of their bytes anywhere in the grid, which still keeps its profile.
void TestFaithful::nothing_private()
{
    QFETCH(QString, source);
    QFETCH(QString, grid);
    Extras e;
    e.exif = private_exif(1);
    // private_exif() puts "Exif\0\0" in front for a JPEG; those six bytes come off because a PNG's
    // eXIf chunk starts straight at the TIFF block.
    if (source == ".png") e.exif.erase(e.exif.begin(), e.exif.begin() + 6);
    e.private_blocks = true;
    e.icc = ghostscript_profile("a98.icc");
    e.jfif_unit = 1;
    e.x = e.y = 300;
    const QString src = path("src" + source);
    write_source(src, blocks(24, 16), e);
    // The source must really hold the private text, or its absence from the grid would prove
    // nothing.
    QVERIFY(as_qbytes(read_bytes(src)).contains("SECRETCAMERA"));
    QVERIFY(as_qbytes(read_bytes(src)).contains("SECRETXMP"));
    const QString dst = path("grid" + grid);
    tesslib::create_image(src.toStdString(), dst.toStdString(), 3, 2, 5, std::string("#ff8000"));
    const QByteArray out = as_qbytes(read_bytes(dst));
    // The search is over the raw bytes of the file. Text in a compressed chunk would not be found
    // by its words, but the chunk's type, such as zTXt, is in the list too and gives it away.
    for (const QByteArray& secret : kSecrets) QVERIFY2(!out.contains(secret), secret.constData());
}

void TestFaithful::carried_as_the_table_says_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("profile");
    QTest::addColumn<bool>("resolution");
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats())
        for (const std::string& ext : format.extensions)
            QTest::addRow("%s %s", format.name.c_str(), ext.c_str())
                << QString::fromStdString(ext) << format.profile << format.resolution;
}

// Every output carries the source's profile and density where its entry in
// the table says so, and neither where it says not, as Pillow reads the
// file; so a format joins this test by joining the table. 64 x 64 pixels
// fit every writer, an ICNS's sizes among them.
void TestFaithful::carried_as_the_table_says()
{
    QFETCH(QString, extension);
    QFETCH(bool, profile);
    QFETCH(bool, resolution);
    Extras e;
    e.icc = ghostscript_profile("a98.icc");
    e.jfif_unit = 1;  // a pHYs in metres: 300 x 100 dpi, unequal, so that a swap shows
    e.x = 11811;
    e.y = 3937;
    const QString src = path("src.png");
    write_source(src, blocks(29, 29), e);
    const QString dst = path("grid" + extension);
    for (const bool keep : {true, false}) {
        tesslib::Options options;
        options.keep_profile_and_resolution = keep;
        tesslib::create_image(src.toStdString(), dst.toStdString(), 2, 2, 2, std::nullopt, options);
        const PillowFacts facts = read_with_pillow(dst);
        if (!facts.ok) {
            // Only a format that claims nothing may be one Pillow cannot read.
            QVERIFY2(!profile && !resolution, qPrintable(facts.error));
            QVERIFY(QFile::exists(dst));
            continue;
        }
        QCOMPARE(facts.size, QSize(64, 64));
        QCOMPARE(facts.icc_sha, keep && profile ? sha256(e.icc) : QByteArray());
        const bool density = std::abs(facts.dpi_x - 300) < 0.01 && std::abs(facts.dpi_y - 100) < 0.01;
        QVERIFY2(density == (keep && resolution),
                 qPrintable(QString("%1 x %2 dpi").arg(facts.dpi_x).arg(facts.dpi_y)));
    }
}

void TestFaithful::promised_by_the_table_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("profile");  // 1 carried, 0 not, -1 either
    QTest::addColumn<int>("resolution");
    QTest::newRow("PNG") << ".png" << 1 << 1;
    QTest::newRow("JPEG") << ".jpg" << 1 << 1;
    QTest::newRow("TIFF") << ".tif" << 1 << 1;
    QTest::newRow("WebP") << ".webp" << 1 << -1;
    QTest::newRow("BMP") << ".bmp" << 0 << 1;
}

// What the help and the manual promise of the formats: an entry that stops
// carrying what it carried is a change of the table, and shows here.
void TestFaithful::promised_by_the_table()
{
    QFETCH(QString, extension);
    QFETCH(int, profile);
    QFETCH(int, resolution);
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats()) {
        const auto& exts = format.extensions;
        if (std::find(exts.begin(), exts.end(), extension.toStdString()) == exts.end()) continue;
        if (profile >= 0) QCOMPARE(format.profile, profile == 1);
        if (resolution >= 0) QCOMPARE(format.resolution, resolution == 1);
        return;
    }
    if (extension == ".bmp") QSKIP("Qt's BMP writer is not on this machine");
    QFAIL("not in the table");
}

void TestFaithful::qt_writers_keep_the_size_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QSize>("tile");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");
    struct Grid {
        QSize tile;
        int cols, rows, gap;
    };
    // 300 x 200, 3055 x 2055, 128 x 128 and 127 x 127 pixels.
    const Grid grids[] = {{{300, 200}, 1, 1, 0}, {{300, 200}, 10, 10, 5}, {{61, 61}, 2, 2, 2}, {{127, 127}, 1, 1, 0}};
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats()) {
        if (!format.qt_plugin) continue;
        for (const Grid& g : grids) {
            const int width = g.cols * g.tile.width() + (g.cols + 1) * g.gap;
            const int height = g.rows * g.tile.height() + (g.rows + 1) * g.gap;
            QTest::addRow("%s %d x %d", format.name.c_str(), width, height)
                << QString::fromStdString(format.extensions.front()) << g.tile << g.cols << g.rows << g.gap;
        }
    }
}

// Every Qt writer of this machine writes the grid at the size --dry-run
// tells, as another reader finds it, or the grid is refused before anything
// is read, with a sentence that names its size and the way out, the same
// from the dry run and the call.
void TestFaithful::qt_writers_keep_the_size()
{
    QFETCH(QString, extension);
    QFETCH(QSize, tile);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);
    const int width = cols * tile.width() + (cols + 1) * gap;
    const int height = rows * tile.height() + (rows + 1) * gap;
    const QString src = path("src.png");
    QVERIFY(blocks(tile.width(), tile.height()).save(src));
    const QString dst = path("grid" + extension);
    QFile::remove(dst);
    bool refused = false;
    const QString planned = dry_run({"-c", QString::number(cols), "-r", QString::number(rows), "-g",
                                     QString::number(gap), src, dst}, &refused);
    QString error;
    try {
        tesslib::create_image(src.toStdString(), dst.toStdString(), cols, rows, gap, std::nullopt);
    } catch (const tesslib::Error& e) {
        error = QString::fromStdString(e.what());
    }
    if (refused) {
        QCOMPARE("tessgrid: " + error, planned);
        QVERIFY2(error.contains(QString("%1 x %2 pixels").arg(width).arg(height)), qPrintable(error));
        QVERIFY2(error.contains("save as PNG"), qPrintable(error));
        QVERIFY(!QFile::exists(dst));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(planned, QString("%1 x %2 %3").arg(width).arg(height).arg(extension.mid(1).toUpper()));
    QCOMPARE(stored_size(dst), QSize(width, height));
}

void TestFaithful::qt_writers_refuse_what_they_would_resize_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QSize>("tile");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("message");
    QTest::newRow("ICO, 10 x 10 copies") << ".ico" << QSize(300, 200) << 10 << 10 << 5
        << "ICO cannot store an image of 3055 x 2055 pixels (at most 256 per side): save as PNG";
    QTest::newRow("CUR, a pixel too wide") << ".cur" << QSize(255, 10) << 1 << 1 << 1
        << "CUR cannot store an image of 257 x 12 pixels (at most 256 per side): save as PNG";
    QTest::newRow("ICNS, not square") << ".icns" << QSize(300, 200) << 1 << 1 << 0
        << "ICNS cannot store an image of 300 x 200 pixels (only a square of 16, 32, 64, 128, 256, 512 or 1,024 "
           "per side): save as PNG";
    QTest::newRow("ICNS, a square of 100") << ".icns" << QSize(98, 98) << 1 << 1 << 1
        << "ICNS cannot store an image of 100 x 100 pixels (only a square of 16, 32, 64, 128, 256, 512 or 1,024 "
           "per side): save as PNG";
    QTest::newRow("ICNS, over 1024") << ".icns" << QSize(1025, 1025) << 1 << 1 << 0
        << "ICNS cannot store an image of 1025 x 1025 pixels (at most 1,024 per side): save as PNG";
    QTest::newRow("WBMP, 256 wide") << ".wbmp" << QSize(254, 10) << 1 << 1 << 1
        << "WBMP cannot store an image of 256 x 12 pixels (Qt's writer damages a side that is a multiple of 128): "
           "save as PNG";
}

// What a Qt writer would scale, stretch or damage is refused from the
// table, as WebP's limit is, from the source's size alone: the same
// sentence from the call, from the dry run (which reads a header) and from
// grid_info (which reads nothing).
void TestFaithful::qt_writers_refuse_what_they_would_resize()
{
    QFETCH(QString, extension);
    QFETCH(QSize, tile);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);
    QFETCH(QString, message);
    if (!QImageWriter::supportedImageFormats().contains(extension.mid(1).toLatin1()))
        QSKIP("no Qt writer of this format on this machine");
    const QString src = path("src.png");
    QVERIFY(blocks(tile.width(), tile.height()).save(src));
    const QString dst = path("grid" + extension);
    QFile::remove(dst);
    try {
        tesslib::create_image(src.toStdString(), dst.toStdString(), cols, rows, gap, std::nullopt);
        QFAIL("written");
    } catch (const tesslib::Error& e) {
        QCOMPARE(QString::fromStdString(e.what()), message);
    }
    QVERIFY(!QFile::exists(dst));
    bool refused = false;
    QCOMPARE(dry_run({"-c", QString::number(cols), "-r", QString::number(rows), "-g", QString::number(gap), src,
                      dst}, &refused),
             "tessgrid: " + message);
    QVERIFY(refused);
    const tesslib::GridInfo grid =
        tesslib::grid_info({tile.width(), tile.height(), 3}, dst.toStdString(), cols, rows, gap);
    QCOMPARE(QString::fromStdString(grid.refusal), message);
}

void TestFaithful::qt_writers_keep_transparency_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("alpha");  // the table's word: its writer keeps an alpha channel
    QTest::addColumn<int>("channels");  // the source's
    QTest::addColumn<QString>("bg");
    const char* const kinds[] = {"grey", "grey + alpha", "RGB", "RGBA"};
    for (const tesslib::OutputFormatInfo& format : tesslib::output_formats()) {
        if (!format.qt_plugin) continue;
        for (int channels = 1; channels <= 4; ++channels)
            for (const char* bg : {"", "#336699"})
                QTest::addRow("%s %s%s", format.name.c_str(), kinds[channels - 1], *bg ? ", --bg" : "")
                    << QString::fromStdString(format.extensions.front()) << QString::fromStdString(format.name)
                    << format.alpha << channels << QString(bg);
    }
}

// A Qt writer said to keep alpha writes a source's alpha levels (0, 128,
// 255) as they are, read back by Pillow and by Qt; one said not to refuses
// a grid with transparency before anything is read, in the call and the
// dry run alike, as JPEG does, where it wrote the grid opaque. A --bg
// colour leaves a source's transparency in its tiles, so it changes
// nothing of that; an opaque source is written by every one. 16 x 16
// pixels fit every writer, an ICNS's smallest size among them.
void TestFaithful::qt_writers_keep_transparency()
{
    QFETCH(QString, extension);
    QFETCH(QString, name);
    QFETCH(bool, alpha);
    QFETCH(int, channels);
    QFETCH(QString, bg);
    const bool transparent = channels == 2 || channels == 4;
    const QString src = path("src.png");
    write_alpha_levels(src, channels);
    const QString dst = path("grid" + extension);
    QFile::remove(dst);
    const std::optional<std::string> colour = bg.isEmpty() ? std::nullopt : std::optional(bg.toStdString());
    QStringList args{"-c", "1", "-r", "1", "-g", "1", src, dst};
    if (colour) args << "--bg" << bg;
    bool refused = false;
    const QString planned = dry_run(args, &refused);
    QString error;
    try {
        tesslib::create_image(src.toStdString(), dst.toStdString(), 1, 1, 1, colour);
    } catch (const tesslib::Error& e) {
        error = QString::fromStdString(e.what());
    }
    if (transparent && !alpha) {
        const QString message = name + " cannot store transparency: save as PNG";
        QCOMPARE(error, message);
        QVERIFY(refused);
        QCOMPARE(planned, "tessgrid: " + message);
        QCOMPARE(QString::fromStdString(tesslib::grid_info({14, 14, channels}, dst.toStdString(), 1, 1, 1, colour)
                                            .refusal),
                 message);
        QVERIFY(!QFile::exists(dst));
        // Nor is it refused for nothing: handed the canvas as the library
        // hands it, 8-bit RGBA, the writer loses the levels.
        QImage canvas(16, 16, QImage::Format_RGBA8888);
        canvas.fill(Qt::white);
        const QImage tile = QImage(src).convertToFormat(QImage::Format_RGBA8888);
        for (int y = 0; y < tile.height(); ++y)
            std::memcpy(canvas.scanLine(y + 1) + 4, tile.constScanLine(y), std::size_t(tile.width()) * 4);
        const QString direct = path("direct" + extension);
        QVERIFY(QImageWriter(direct, extension.mid(1).toLatin1()).write(canvas));
        QList<QColor> read;
        QString why;
        QList<int> kept;
        if (pillow_rgba(direct, {{1, 1}, {2, 1}, {3, 1}}, &read, &why)) {
            for (const QColor& c : read) kept << c.alpha();
        } else {
            const QImage back = read_with_qt(direct);
            for (const int x : {1, 2, 3}) kept << back.pixelColor(x, 1).alpha();
        }
        QVERIFY2(kept != (QList<int>{0, 128, 255}), "refused, though its writer keeps the alpha");
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(planned, "16 x 16 " + name);

    // A band's corner, then the tile's first columns: alpha 0, 128, 255.
    const QList<QPoint> points{{0, 0}, {1, 1}, {2, 1}, {3, 1}};
    const QList<int> alphas = transparent ? QList<int>{255, 0, 128, 255} : QList<int>{255, 255, 255, 255};
    const QImage qt = read_with_qt(dst);
    QCOMPARE(qt.size(), QSize(16, 16));
    QList<QColor> read;
    QString why;
    if (!pillow_rgba(dst, points, &read, &why)) {
        // Only a format that keeps no alpha may be one Pillow cannot read.
        QVERIFY2(!alpha, qPrintable(why));
    } else {
        for (qsizetype i = 0; i < points.size(); ++i) QCOMPARE(read[i].alpha(), alphas[i]);
    }
    for (qsizetype i = 0; i < points.size(); ++i) QCOMPARE(qt.pixelColor(points[i]).alpha(), alphas[i]);
    if (transparent) {
        // The tile's colour kept under its half and its full alpha.
        const QColor tile = channels == 2 ? QColor(90, 90, 90) : QColor(200, 30, 40);
        for (const QColor& c : {read[2], read[3]})
            QVERIFY2(std::abs(c.red() - tile.red()) <= 2 && std::abs(c.green() - tile.green()) <= 2
                         && std::abs(c.blue() - tile.blue()) <= 2,
                     qPrintable(c.name()));
    }
}

// Supplies main(), which makes the application object and runs the private slots. The .moc file
// has to be included after the class because a class with Q_OBJECT in a .cpp file gets its
// generated code that way.
QTEST_MAIN(TestFaithful)
#include "test_faithful.moc"
