// What a grid carries of its source, part by part: the EXIF reader, the ICC
// profile in JPEG segments, the eight orientations, the background colour in
// a profile, and the writers' chunks and markers, each read back by an
// independent decoder (libpng, libjpeg-turbo, Qt, Little CMS).
#include "base/image.h"
#include "grid/grid.h"
#include "job/progress.h"
#include "jpeg/jpeg_writer.h"
#include "metadata/colour.h"
#include "metadata/exif.h"
#include "metadata/icc_segments.h"
#include "metadata/carried.h"
#include "metadata/orientation.h"
#include "output/qt_writer.h"
#include "output/sink.h"
#include "png/png_writer.h"

#include "support/exif_pictures.h"
#include "support/files.h"
#include "support/jpeg_header.h"
#include "support/profiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTransform>
#include <QtEndian>
#include <QtTest>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Test tables hold Bytes in their columns, which Qt Test passes about as metatypes, so the vector
// is declared as one here.
Q_DECLARE_METATYPE(Bytes)

using tessio::test::JpegHeader;
using tessio::test::read_jpeg_header;
using tessio::test::ghostscript_profile;
using tessio::test::kIccDir;
using tessio::test::large_profile;

namespace {

// libjpeg-turbo's reading of a JPEG's header, its ICC profile and density.
// A JPEG written by libjpeg-turbo with its own ICC writer.
Bytes libjpeg_with_profile(const Bytes& icc)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // jpeg_std_error's handler ends the process on a fatal error, so a libjpeg failure in this
    // helper stops the whole test run and never comes back as an empty result.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself with malloc and updates
    // both variables when compression finishes. The buffer belongs to the caller, hence the copy
    // and std::free below.
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = 8;
    cinfo.image_height = 8;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // The profile's markers have to follow jpeg_start_compress, which writes the file's first
    // headers, and come before the first scanline. libjpeg raises an error at any other point.
    jpeg_write_icc_profile(&cinfo, icc.data(), unsigned(icc.size()));
    std::vector<std::uint8_t> row(8 * 3, 128);
    JSAMPROW rows[1] = {row.data()};
    for (int y = 0; y < 8; ++y) jpeg_write_scanlines(&cinfo, rows, 1);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes jpeg(out, out + out_size);
    std::free(out);
    return jpeg;
}

// The APP2 payloads of a JPEG, in file order, as libjpeg saves them.
QList<Bytes> app2_payloads(const Bytes& jpeg)
{
    // Saved markers live in memory owned by the decompress object, so each payload is copied out
    // before jpeg_destroy_decompress releases it. Only the header is read; no pixel is decoded.
    QList<Bytes> payloads;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // libjpeg skips APP2 markers unless told beforehand to keep them, so this has to precede
    // jpeg_read_header. The limit 0xffff is above the longest possible payload of 65533 bytes, so
    // none is cut short.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        payloads.append(Bytes(m->data, m->data + m->data_length));
    jpeg_destroy_decompress(&cinfo);
    return payloads;
}

// libpng's reading of a PNG's colour chunks and density.
struct PngHeader {
    // Set only at the very end of read_png_header, so that a PNG libpng gives up on halfway can't
    // pass for one without colour chunks.
    bool ok = false;
    Bytes icc;
    std::string icc_name;
    bool srgb = false;
    bool phys = false;
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    // -1 is none of libpng's units, which tells "no pHYs chunk" from a chunk whose unit is unknown
    // (0).
    int unit = -1;
};

// Reads from memory through a callback and stops before the image data: chunks that stand after
// the first IDAT are not seen. Any libpng error gives a default header with ok false.
PngHeader read_png_header(const Bytes& png)
{
    PngHeader header;
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    struct Reader {
        const Bytes* data;
        std::size_t at;
    } reader{&png, 0};
    // png_error jumps back to here. The result is a fresh PngHeader, because the local one may
    // have been changed since setjmp and its value can't be relied on after the jump.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        return PngHeader{};
    }
    png_set_read_fn(p, &reader, [](png_structp ps, png_bytep out, png_size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(ps));
        // A read past the end must not return, since libpng would take the unfilled buffer for
        // data. png_error leaves by the jump above, so a truncated PNG ends with ok false.
        if (r->at + n > r->data->size()) png_error(ps, "short");
        std::memcpy(out, r->data->data() + r->at, n);
        r->at += n;
    });
    png_read_info(p, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_size = 0;
    // The name and the profile point into libpng's info struct and die with it, so both are copied
    // before png_destroy_read_struct. The profile arrives already decompressed.
    if (png_get_iCCP(p, info, &name, &compression, &profile, &profile_size)) {
        header.icc.assign(profile, profile + profile_size);
        header.icc_name = name;
    }
    int intent = 0;
    header.srgb = png_get_sRGB(p, info, &intent) != 0;
    header.phys = png_get_pHYs(p, info, &header.x, &header.y, &header.unit) != 0;
    png_destroy_read_struct(&p, &info, nullptr);
    header.ok = true;
    return header;
}

// Densities are in dots per metre, so 300 dpi is 300 / 0.0254, about 11811. The srgb flag and the
// orientation keep Metadata's defaults; tests that need others set them afterwards.
tesslib::Metadata with(Bytes icc, double dpm_x, double dpm_y)
{
    tesslib::Metadata m;
    m.icc = std::move(icc);
    m.density = {dpm_x, dpm_y};
    return m;
}

// Drives the writer in the order it is used in: metadata, begin, one row() for each of the 2 rows,
// finish. The sink's bytes are taken only after finish, when the PNG is complete. Metadata comes
// before begin because its chunks belong ahead of the pixels.
Bytes png_with(const tesslib::Metadata& metadata, int channels)
{
    tesslib::MemorySink sink;
    tesslib::PngWriter writer(sink, 3, 2, channels);
    writer.set_metadata(metadata);
    writer.begin();
    const Bytes row(std::size_t(3 * channels), 90);
    writer.row(row.data());
    writer.row(row.data());
    writer.finish();
    return sink.bytes;
}

// The JPEG twin of png_with, with the same 3 x 2 flat picture and the same order of calls, so that
// a test can look at the markers alone.
Bytes jpeg_with(const tesslib::Metadata& metadata, int channels)
{
    tesslib::MemorySink sink;
    tesslib::JpegWriter writer(sink, 3, 2, channels);
    writer.set_metadata(metadata);
    writer.begin();
    const Bytes row(std::size_t(3 * channels), 90);
    writer.row(row.data());
    writer.row(row.data());
    writer.finish();
    return sink.bytes;
}

// Little CMS's own conversion of one sRGB colour, in double precision.
std::array<double, 3> lcms_srgb_to(const Bytes& icc, const std::array<std::uint8_t, 3>& rgb, bool grey)
{
    // Lcms's floating-point RGB and grey run from 0 to 1, hence the division by 255 going in and
    // the multiplication coming out. The results stay unrounded, so that the caller can measure
    // the error that 8-bit rounding adds.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE to = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_DBL, to, grey ? TYPE_GRAY_DBL : TYPE_RGB_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    const double in[3] = {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0};
    double out[3] = {};
    cmsDoTransform(t, in, out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(to);
    cmsCloseProfile(srgb);
    // A grey profile yields one number. It is repeated three times to match the three bytes that
    // srgb_in_profile returns, so the caller can compare channel by channel.
    if (grey) return {out[0] * 255.0, out[0] * 255.0, out[0] * 255.0};
    return {out[0] * 255.0, out[1] * 255.0, out[2] * 255.0};
}

}  // namespace

// Checks how colour profile, density and orientation get from a source's bytes into the written
// file. Qt Test runs initTestCase first, then each test slot once for every row that the slot of
// the same name ending in _data has put in its table. The slots share no state: each builds its
// own blocks, images and files with the helpers above. Readers are tested on made-up blocks, and
// writers by decoding their output with another library. The slots have to stay under "private
// slots", where Qt Test looks for them.
class TestMetadata : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void exif_fields_data();
    void exif_fields();
    void exif_damage_data();
    void exif_damage();

    void icc_segments_round_trip_data();
    void icc_segments_round_trip();
    void icc_segments_refused_data();
    void icc_segments_refused();

    void orientation_data();
    void orientation();
    void orientation_as_qt_reads_exif_data();
    void orientation_as_qt_reads_exif();

    void carried_profile_data();
    void carried_profile();

    void background_in_profile_data();
    void background_in_profile();

    void png_chunks_data();
    void png_chunks();
    void jpeg_markers_data();
    void jpeg_markers();
    void qt_writer_metadata_data();
    void qt_writer_metadata();
};

// A failure here makes Qt Test give up the remaining functions, so a missing profile is reported
// once, by its name, and not as a string of odd mismatches later.
void TestMetadata::initTestCase()
{
    // Ghostscript's profiles (package libgs10-common) are the test's real
    // Adobe RGB, grey and CMYK profiles.
    for (const char* name : {"a98.icc", "default_gray.icc", "sgray.icc", "srgb.icc", "default_cmyk.icc"})
        QVERIFY2(QFile::exists(kIccDir + "/" + name), name);
}

void TestMetadata::exif_fields_data()
{
    QTest::addColumn<bool>("big_endian");
    QTest::addColumn<bool>("prefix");
    QTest::addColumn<QList<ExifEntry>>("entries");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<double>("dpm_x");
    QTest::addColumn<double>("dpm_y");

    // An entry is a tag, a TIFF type, a count and a value; a RATIONAL (type 5) takes its
    // denominator last. 0x011a is the horizontal resolution and 0x011b the vertical one, so y150
    // below is 300 / 2 = 150.
    const ExifEntry x300{0x011a, 5, 1, 300, 1};
    const ExifEntry y300{0x011b, 5, 1, 300, 1};
    const ExifEntry y150{0x011b, 5, 1, 300, 2};
    // 0x0128 is the unit of both resolutions: 3 means per centimetre, and 1 means no absolute
    // unit, which leaves only the pixel's aspect ratio.
    const ExifEntry per_cm{0x0128, 3, 1, 3};
    const ExifEntry no_unit{0x0128, 3, 1, 1};
    const double per_inch_300 = 300 / 0.0254;
    // Each orientation is read in both byte orders, once with the "Exif" prefix and once without
    // it, so read_exif has to accept a block that starts straight at the TIFF header.
    for (int o = 1; o <= 8; ++o) {
        QTest::addRow("little-endian %d", o) << false << true << QList<ExifEntry>{orientation_entry(o)} << o
                                            << 0.0 << 0.0;
        QTest::addRow("big-endian %d", o) << true << false << QList<ExifEntry>{orientation_entry(o)} << o << 0.0
                                         << 0.0;
    }
    // Only 1 to 8 are orientations. Any other number counts as 1, which leaves the picture as
    // stored.
    QTest::newRow("orientation 9 is none") << false << true << QList<ExifEntry>{orientation_entry(9)} << 1 << 0.0
                                           << 0.0;
    QTest::newRow("orientation as LONG") << true << true << QList<ExifEntry>{{0x0112, 4, 1, 6}} << 6 << 0.0
                                         << 0.0;
    QTest::newRow("inches by default") << false << false << QList<ExifEntry>{orientation_entry(6), x300, y300}
                                       << 6 << per_inch_300 << per_inch_300;
    // 300 per centimetre is 30000 per metre and 300 / 2 = 150 is 15000, so the two sides also show
    // that x and y are not swapped.
    QTest::newRow("centimetres, uneven") << true << true << QList<ExifEntry>{x300, y150, per_cm} << 1 << 30000.0
                                         << 15000.0;
    QTest::newRow("aspect ratio only") << false << true << QList<ExifEntry>{x300, y300, no_unit} << 1 << 0.0
                                       << 0.0;
    // A density needs both sides. With one missing, or with a zero denominator as in the next row,
    // both come back as 0, and the good side is not kept.
    QTest::newRow("one side only") << false << true << QList<ExifEntry>{x300} << 1 << 0.0 << 0.0;
    QTest::newRow("zero denominator") << false << true << QList<ExifEntry>{{0x011a, 5, 1, 300, 0}, y300} << 1
                                      << 0.0 << 0.0;
}

void TestMetadata::exif_fields()
{
    QFETCH(bool, big_endian);
    QFETCH(bool, prefix);
    QFETCH(QList<ExifEntry>, entries);
    QFETCH(int, orientation);
    QFETCH(double, dpm_x);
    QFETCH(double, dpm_y);
    const Bytes block = exif_block(big_endian, entries, prefix);
    const tesslib::ExifFields fields = tesslib::read_exif(block.data(), block.size());
    QCOMPARE(fields.orientation, orientation);
    // QCOMPARE lets doubles differ by a tiny relative amount, so 300 / 0.0254 need not match to
    // the last bit. An expected 0.0 is matched only by zero.
    QCOMPARE(fields.density.x, dpm_x);
    QCOMPARE(fields.density.y, dpm_y);
}

// Every cut of a real block, and offsets that point outside it, give the
// defaults or what lies within reach; never a read past the end (the
// sanitizer build watches).
void TestMetadata::exif_damage_data()
{
    QTest::addColumn<Bytes>("block");
    QTest::addColumn<int>("orientation");

    const ExifEntry x300{0x011a, 5, 1, 300, 1};
    const ExifEntry y300{0x011b, 5, 1, 300, 1};
    // Built without the prefix, so that the TIFF header starts at byte 0 and the offsets patched
    // below count from there.
    const Bytes whole = exif_block(false, {orientation_entry(6), x300, y300}, false);
    // The directory is read only when all of it is there; the rationals
    // after it only when they are.
    const std::size_t directory_end = 8 + 2 + 3 * 12;
    // The directory ends at 8 + 2 + 36 = 46: cuts of 0 to 45 bytes expect the default 1, longer
    // ones expect 6. The uncut block is left out, because exif_damage demands an unknown density
    // in every row and the whole block has a known one.
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
        QTest::addRow("cut at %zu", cut) << Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut))
                                         << (cut >= directory_end ? 6 : 1);
    Bytes far_directory = whole;
    // Bytes 4 to 7 hold the directory's offset, lowest byte first, so this points it at 240, well
    // past the block's end.
    far_directory[4] = 0xf0;
    QTest::newRow("directory past the end") << far_directory << 1;
    Bytes many_entries = whole;
    // The entry count becomes 65535, far more than the block can hold. The first entry is still
    // intact, yet nothing is taken from such a directory.
    many_entries[8] = 0xff;
    many_entries[9] = 0xff;
    QTest::newRow("more entries than bytes") << many_entries << 1;
    Bytes far_rational = whole;
    // Skips the header, the count, the first entry and the second entry's tag, type and count, to
    // byte 30. The offset turns into 0xffff, so the density is lost while the orientation, stored
    // in its entry, is still read.
    far_rational[8 + 2 + 12 + 8] = 0xff;  // XResolution's offset
    far_rational[8 + 2 + 12 + 9] = 0xff;
    QTest::newRow("rational past the end") << far_rational << 6;
    // The prefix is right but no byte order mark follows it, so no number after it can be read and
    // the defaults stand.
    QTest::newRow("not TIFF") << Bytes{'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 0, 0, 0, 8} << 1;
}

void TestMetadata::exif_damage()
{
    QFETCH(Bytes, block);
    QFETCH(int, orientation);
    // A copy of exactly the block's size, so that a read past it is caught.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[block.size() + 1]);
    // The cut at 0 gives an empty vector, whose data() may be null, and memcpy must not be given a
    // null pointer even for zero bytes.
    if (!block.empty())
        std::memcpy(exact.get(), block.data(), block.size());
    const tesslib::ExifFields fields = tesslib::read_exif(exact.get(), block.size());
    QCOMPARE(fields.orientation, orientation);
    QVERIFY(!fields.density.known());
}

void TestMetadata::icc_segments_round_trip_data()
{
    QTest::addColumn<Bytes>("icc");
    QTest::addColumn<int>("segments");
    QTest::newRow("Adobe RGB") << ghostscript_profile("a98.icc") << 1;
    QTest::newRow("grey") << ghostscript_profile("default_gray.icc") << 1;
    // 187 KB over 65519 bytes a segment is a little under three, so the last of the three segments
    // is only partly filled.
    QTest::newRow("CMYK, 187 KB") << ghostscript_profile("default_cmyk.icc") << 3;
    const Bytes large = large_profile();
    // Makes sure the profile needs exactly two segments. If it shrank to one, the refusal tests
    // that take it apart would no longer test anything about joining pieces.
    QVERIFY(large.size() > tesslib::kIccSegmentData && large.size() < 2 * tesslib::kIccSegmentData);
    QTest::newRow("RGB, two segments") << large << 2;
}

// Our segments, read by libjpeg-turbo; libjpeg-turbo's, gathered by us.
void TestMetadata::icc_segments_round_trip()
{
    QFETCH(Bytes, icc);
    QFETCH(int, segments);
    // A marker's 16-bit length counts its own two bytes, leaving 65535 - 2 = 65533 for the
    // payload. The ICC signature takes 12 of them, and the piece's number and the count one each:
    // 65533 - 14 = 65519.
    QCOMPARE(tesslib::kIccSegmentData, std::size_t(65519));

    const auto ours = tesslib::icc_segments_for(icc);
    QCOMPARE(int(ours.size()), segments);
    for (const Bytes& s : ours) QVERIFY(s.size() <= 65533);

    tesslib::Metadata m;
    m.icc = icc;
    // Goes through the real JPEG writer, so this also checks that the segments land in the file
    // where a decoder finds them.
    const JpegHeader header = read_jpeg_header(jpeg_with(m, 3));
    QVERIFY(header.ok);
    QVERIFY(header.icc == icc);

    // The other direction. Equal segment counts show that both sides cut a profile at the same
    // size.
    const QList<Bytes> theirs = app2_payloads(libjpeg_with_profile(icc));
    QCOMPARE(int(theirs.size()), segments);
    tesslib::IccSegments gathered;
    // Backwards: the numbers, not the order, say where each piece goes.
    for (auto it = theirs.rbegin(); it != theirs.rend(); ++it) gathered.add(it->data(), it->size());
    QVERIFY(gathered.profile() == icc);
}

void TestMetadata::icc_segments_refused_data()
{
    QTest::addColumn<QList<Bytes>>("segments");
    const auto pieces = tesslib::icc_segments_for(large_profile());
    QCOMPARE(int(pieces.size()), 2);
    const Bytes first = pieces[0];
    const Bytes second = pieces[1];
    // Takes the segment by value, so first and second stay as they were for the later rows. Bytes
    // 12 and 13, right after the signature, are the piece's number, counted from 1, and the number
    // of pieces.
    const auto renumbered = [](Bytes s, int number, int count) {
        s[12] = std::uint8_t(number);
        s[13] = std::uint8_t(count);
        return s;
    };
    QTest::newRow("one missing") << QList<Bytes>{first};
    // Both pieces are there, so a profile could be put together, but a repeated number makes the
    // whole set doubtful and it is refused.
    QTest::newRow("one twice") << QList<Bytes>{first, first, second};
    QTest::newRow("counts differ") << QList<Bytes>{first, renumbered(second, 2, 3)};
    QTest::newRow("number 0") << QList<Bytes>{renumbered(first, 0, 2), second};
    QTest::newRow("number past the count") << QList<Bytes>{first, renumbered(second, 3, 2)};
    // Numbers and counts are all in order here. Only the size that the profile states in its own
    // header shows that the last byte is gone.
    Bytes cut = second;
    cut.pop_back();
    QTest::newRow("shorter than it says") << QList<Bytes>{first, cut};
    Bytes not_icc = ghostscript_profile("a98.icc");
    // Bytes 36 to 39 of an ICC profile hold its fixed signature. With one of them changed, the
    // segment is well formed but what it carries is no profile.
    not_icc[36] = 'x';
    QTest::newRow("no ICC signature") << QList<Bytes>{tesslib::icc_segments_for(not_icc)[0]};
    QTest::newRow("none") << QList<Bytes>{};
}

void TestMetadata::icc_segments_refused()
{
    QFETCH(QList<Bytes>, segments);
    tesslib::IccSegments gathered;
    // APP2 is shared with other formats. At 7 bytes this payload is shorter than the 14-byte ICC
    // header, so add() has to tell it apart without reading the number and count at 12 and 13.
    const Bytes other{'M', 'P', 'F', 0, 1, 2, 3};
    gathered.add(other.data(), other.size());
    for (const Bytes& s : segments) gathered.add(s.data(), s.size());
    // An empty profile is how a refusal shows: a damaged set yields nothing, not the part that did
    // arrive.
    QVERIFY(gathered.profile().empty());
}

void TestMetadata::orientation_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("orientation");
    // The formats take 1, 2, 3, 4 and 8 bytes a pixel, so with eight orientations each there are
    // 40 rows.
    const QList<QPair<const char*, QImage::Format>> formats{
        {"grey", QImage::Format_Grayscale8},  {"grey 16", QImage::Format_Grayscale16},
        {"RGB", QImage::Format_RGB888},       {"RGBA", QImage::Format_RGBA8888},
        {"RGBA 16", QImage::Format_RGBA64},
    };
    for (const auto& [name, format] : formats)
        for (int o = 1; o <= 8; ++o) QTest::addRow("%s %d", name, o) << int(format) << o;
}

// Every orientation on every pixel size, whole and a band of rows at a
// time, against Qt's own mirrors and turns.
void TestMetadata::orientation()
{
    QFETCH(int, format);
    QFETCH(int, orientation);
    const QImage stored = asymmetric(75, 131, QImage::Format(format));  // over two blocks each way
    const QImage expected = qt_upright(stored, orientation);

    const std::size_t pixel_bytes = std::size_t(stored.depth() / 8);
    tesslib::Image image;
    image.width = stored.width();
    image.height = stored.height();
    // Here channels is the number of bytes in a pixel, 8 for 16-bit RGBA. Turning a picture moves
    // whole pixels and does not look into them, so the sample's depth doesn't matter.
    image.channels = int(pixel_bytes);
    image.pixels.resize(image.stride() * std::size_t(image.height));
    // Copied row by row because QImage pads its rows to a multiple of 4 bytes: 75 RGB pixels are
    // 225 bytes in a 228-byte row, while the library's rows are stride() apart.
    for (int y = 0; y < stored.height(); ++y)
        std::memcpy(image.row(y), stored.constScanLine(y), image.stride());
    const tesslib::Image whole = tesslib::upright(image, orientation);
    int width = stored.width();
    int height = stored.height();
    // Changes width and height in place. They have to agree with what upright() produced, since a
    // caller placing bands needs the final size before any pixel is there.
    tesslib::upright_size(width, height, orientation);
    QCOMPARE(whole.width, expected.width());
    QCOMPARE(whole.height, expected.height());
    QCOMPARE(width, expected.width());
    QCOMPARE(height, expected.height());

    // A turn moves pixels but adds none, so the destination is as large as the source. Each band
    // writes its own share of it, in whatever places the orientation sends the rows to.
    Bytes banded(image.pixels.size());
    // 131 rows are 18 bands of 7 and one of 5, which is why the height is cut with std::min.
    // Without it the last band would read two rows past the image.
    for (int first = 0; first < image.height; first += 7)
        tesslib::place_rows(image.row(first), first, std::min(7, image.height - first), image.width, image.height,
                            pixel_bytes, orientation, banded.data());
    QVERIFY(std::memcmp(banded.data(), whole.pixels.data(), banded.size()) == 0);

    // Only the pixels' bytes are compared: after a quarter turn, a grey row of 131 bytes has a
    // padding byte in QImage whose value means nothing.
    for (int y = 0; y < expected.height(); ++y)
        QVERIFY2(std::memcmp(whole.pixels.data() + std::size_t(y) * std::size_t(whole.width) * pixel_bytes,
                             expected.constScanLine(y), std::size_t(expected.width()) * pixel_bytes)
                     == 0,
                 qPrintable(QString("row %1").arg(y)));
}

void TestMetadata::orientation_as_qt_reads_exif_data()
{
    QTest::addColumn<int>("orientation");
    for (int o = 1; o <= 8; ++o) QTest::addRow("%d", o) << o;
}

// What EXIF means by each number, as Qt's JPEG reader applies it: a JPEG
// with an APP1 block, read upright by Qt, equals our reading of the block
// applied to Qt's decode of the stored pixels.
void TestMetadata::orientation_as_qt_reads_exif()
{
    QFETCH(int, orientation);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(asymmetric(48, 32, QImage::Format_RGB888).save(&buffer, "JPEG", 95));
    }
    // Even orientations are written big-endian and odd ones little-endian, so both byte orders
    // meet Qt's reader. The prefix is needed this time, as it is what marks an APP1 segment as
    // EXIF.
    const Bytes block = exif_block(orientation % 2 == 0, {orientation_entry(orientation)}, true);
    QByteArray app1("\xff\xe1", 2);
    // A JPEG segment's length is big-endian and includes its own two bytes, hence the + 2,
    // whatever the byte order inside the block.
    app1.append(char((block.size() + 2) >> 8)).append(char((block.size() + 2) & 0xff));
    app1.append(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
    // The first two bytes are the start-of-image marker, which has to stay in front. The segment
    // goes directly after it.
    jpeg.insert(2, app1);

    QBuffer in(&jpeg);
    QImageReader stored_reader(&in);
    // Both decodes come from the same JPEG bytes, so the compression loss is the same in each, and
    // the turned pixels can be compared exactly.
    stored_reader.setAutoTransform(false);
    const QImage stored = stored_reader.read().convertToFormat(QImage::Format_RGB888);
    // The first reader has moved the buffer's position, and the second one has to start at the
    // beginning of the JPEG.
    in.seek(0);
    QImageReader upright_reader(&in);
    upright_reader.setAutoTransform(true);
    const QImage qt_upright_image = upright_reader.read().convertToFormat(QImage::Format_RGB888);

    const tesslib::ExifFields fields = tesslib::read_exif(block.data(), block.size());
    QCOMPARE(fields.orientation, orientation);
    tesslib::Image image;
    image.width = stored.width();
    image.height = stored.height();
    image.channels = 3;
    image.pixels.resize(image.stride() * std::size_t(image.height));
    for (int y = 0; y < stored.height(); ++y)
        std::memcpy(image.row(y), stored.constScanLine(y), image.stride());
    const tesslib::Image ours = tesslib::upright(image, fields.orientation);
    QCOMPARE(ours.width, qt_upright_image.width());
    QCOMPARE(ours.height, qt_upright_image.height());
    for (int y = 0; y < ours.height; ++y)
        QVERIFY(std::memcmp(ours.row(y), qt_upright_image.constScanLine(y), std::size_t(ours.width) * 3) == 0);
}

void TestMetadata::carried_profile_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("carried");
    // One and two channels are grey without and with alpha, three and four are RGB likewise. A
    // profile is carried only where its colour space fits. CMYK has four components, but four
    // channels here mean RGBA, so it never fits.
    for (int channels = 1; channels <= 4; ++channels) {
        QTest::addRow("Adobe RGB on %d", channels) << "a98.icc" << channels << (channels >= 3);
        QTest::addRow("grey on %d", channels) << "default_gray.icc" << channels << (channels <= 2);
        QTest::addRow("CMYK on %d", channels) << "default_cmyk.icc" << channels << false;
    }
}

void TestMetadata::carried_profile()
{
    QFETCH(QString, profile);
    QFETCH(int, channels);
    QFETCH(bool, carried);
    tesslib::Metadata source = with(ghostscript_profile(profile), 11811, 5000);
    // Orientation 6 is a quarter turn, yet the result must say 1 and keep 11811 and 5000 on their
    // own sides: carried_into resets the orientation and does not swap the densities.
    source.orientation = 6;
    const tesslib::Metadata out = tesslib::carried_into(source, channels);
    QCOMPARE(!out.icc.empty(), carried);
    if (carried) QVERIFY(out.icc == source.icc);
    QCOMPARE(out.orientation, 1);
    QCOMPARE(out.density.x, 11811.0);
    QCOMPARE(out.density.y, 5000.0);
    QVERIFY(!out.srgb);
}

void TestMetadata::background_in_profile_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<bool>("exact");  // the bytes as given
    const QStringList colours{"#336699", "#ff0000", "#ffffff", "#000000", "#808080", "#0a0b0c"};
    for (const QString& c : colours) {
        // White and black are the same bytes in both spaces. The other colours get new numbers in
        // Adobe RGB, whose green primary and tone curve differ from sRGB's.
        QTest::addRow("Adobe RGB %s", qPrintable(c)) << "a98.icc" << c << (c == "#ffffff" || c == "#000000");
        QTest::addRow("sRGB %s", qPrintable(c)) << "srgb.icc" << c << true;
        QTest::addRow("none %s", qPrintable(c)) << "" << c << true;
        // Three RGB bytes can't be expressed in a four-component CMYK profile, so the colour stays
        // as it was given.
        QTest::addRow("CMYK %s", qPrintable(c)) << "default_cmyk.icc" << c << true;
    }
    for (const QString& c : {QString("#808080"), QString("#202020"), QString("#ffffff")}) {
        // Ghostscript's default grey has sRGB's tone curve; its "sgray" has another.
        QTest::addRow("grey, another curve %s", qPrintable(c)) << "sgray.icc" << c << (c == "#ffffff");
        QTest::addRow("grey, sRGB's curve %s", qPrintable(c)) << "default_gray.icc" << c << true;
    }
}

// Against Little CMS's own numbers in double precision: within the rounding
// of 8 bits; exactly the given bytes where no conversion is due.
void TestMetadata::background_in_profile()
{
    QFETCH(QString, profile);
    QFETCH(QString, colour);
    QFETCH(bool, exact);
    const Bytes icc = ghostscript_profile(profile);
    const QColor c(colour);
    const std::array<std::uint8_t, 3> rgb{std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue())};
    const std::array<std::uint8_t, 3> ours = tesslib::srgb_in_profile(rgb, icc);
    // Compared without any tolerance: where no conversion is due, a difference of even 1 would
    // shift a colour the user typed in.
    if (exact) {
        QCOMPARE(ours, rgb);
        return;
    }
    // Judged by the file's name. Of the rows that get this far, only those with sgray.icc are
    // grey, as default_gray.icc expects exact bytes and has returned above.
    const bool grey = profile.contains("gray");
    const std::array<double, 3> theirs = lcms_srgb_to(icc, rgb, grey);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(std::abs(double(ours[std::size_t(i)]) - theirs[std::size_t(i)]) <= 1.0,
                 qPrintable(QString("channel %1: %2 against %3").arg(i).arg(ours[std::size_t(i)]).arg(theirs[std::size_t(i)])));
    // The tolerance alone could let an unconverted colour pass if it lay close to its converted
    // value. This demands that something was converted.
    QVERIFY(ours != rgb);
    if (profile == "a98.icc" && colour == "#336699") {
        // The figure a colour-managed editor shows for it.
        QVERIFY(std::abs(ours[0] - 72) <= 1 && std::abs(ours[1] - 102) <= 1 && std::abs(ours[2] - 150) <= 1);
    }
}

void TestMetadata::png_chunks_data()
{
    QTest::addColumn<Bytes>("icc");
    QTest::addColumn<bool>("srgb");
    QTest::addColumn<double>("dpm");
    QTest::addColumn<int>("channels");
    // 300 / 0.0254 is 11811.02, stored as 11811. In the next row 72 dpi is 2834.65, stored as
    // 2835, and half of it, 1417.32, as 1417, so rounding is tested both up and down.
    QTest::newRow("Adobe RGB, 300 dpi") << ghostscript_profile("a98.icc") << false << 300 / 0.0254 << 3;
    QTest::newRow("grey, 72 dpi") << ghostscript_profile("default_gray.icc") << false << 72 / 0.0254 << 1;
    QTest::newRow("large profile") << large_profile() << false << 0.0 << 4;
    QTest::newRow("sRGB") << Bytes{} << true << 1000.0 << 2;
    QTest::newRow("nothing") << Bytes{} << false << 0.0 << 3;
}

void TestMetadata::png_chunks()
{
    QFETCH(Bytes, icc);
    QFETCH(bool, srgb);
    QFETCH(double, dpm);
    QFETCH(int, channels);
    // The vertical density is half the horizontal one, so that a writer that swaps the two or
    // writes one twice is caught.
    tesslib::Metadata m = with(icc, dpm, dpm / 2);
    m.srgb = srgb;
    const PngHeader header = read_png_header(png_with(m, channels));
    QVERIFY(header.ok);
    QVERIFY(header.icc == icc);
    if (!icc.empty()) QCOMPARE(header.icc_name, std::string("ICC profile"));
    QCOMPARE(header.srgb, srgb);
    // An unknown density must leave the chunk out altogether; a pHYs chunk with zeros would state
    // a resolution that doesn't exist.
    QCOMPARE(header.phys, dpm > 0);
    if (dpm > 0) {
        QCOMPARE(header.unit, PNG_RESOLUTION_METER);
        QCOMPARE(header.x, png_uint_32(std::lround(dpm)));
        QCOMPARE(header.y, png_uint_32(std::lround(dpm / 2)));
    }
}

void TestMetadata::jpeg_markers_data()
{
    QTest::addColumn<Bytes>("icc");
    QTest::addColumn<double>("dpm_x");
    QTest::addColumn<double>("dpm_y");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    // A PNG's 300 dpi is 11811 per metre, not quite 300 per inch.
    QTest::newRow("Adobe RGB, 300 dpi from PNG") << ghostscript_profile("a98.icc") << 11811.0 << 11811.0 << 3 << 1
                                                 << 300 << 300;
    // 72 x 144 has different sides, which shows that each one is converted and stored in its own
    // field.
    QTest::newRow("grey, 72 x 144 dpi") << ghostscript_profile("default_gray.icc") << 72 / 0.0254 << 144 / 0.0254
                                        << 1 << 1 << 72 << 144;
    // 4000 per metre is exactly 40 per centimetre but 101.6 per inch. JFIF stores whole numbers,
    // so unit 2 keeps the value where unit 1 would round it.
    QTest::newRow("40 per cm") << Bytes{} << 4000.0 << 4000.0 << 3 << 2 << 40 << 40;
    // JFIF's density fields can't be left out, so an unknown density is written as unit 0 with 1
    // to 1, which says only that the pixels are square.
    QTest::newRow("none: JFIF's default") << Bytes{} << 0.0 << 0.0 << 3 << 0 << 1 << 1;
}

void TestMetadata::jpeg_markers()
{
    QFETCH(Bytes, icc);
    QFETCH(double, dpm_x);
    QFETCH(double, dpm_y);
    QFETCH(int, channels);
    QFETCH(int, unit);
    QFETCH(int, x);
    QFETCH(int, y);
    const JpegHeader header = read_jpeg_header(jpeg_with(with(icc, dpm_x, dpm_y), channels));
    QVERIFY(header.ok);
    QVERIFY(header.icc == icc);
    QVERIFY(header.jfif);
    QCOMPARE(header.unit, unit);
    QCOMPARE(header.x, x);
    QCOMPARE(header.y, y);
}

void TestMetadata::qt_writer_metadata_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("stores_profile");
    QTest::addColumn<bool>("stores_density");
    QTest::newRow("TIFF") << ".tif" << true << true;
    // False means that the profile is not looked at, not that its absence is checked.
    QTest::newRow("BMP") << ".bmp" << false << true;
}

// Qt's writers store what the canvas is given, where their format has
// room: a grid written through them, read back by Qt.
void TestMetadata::qt_writer_metadata()
{
    QFETCH(QString, extension);
    QFETCH(bool, stores_profile);
    QFETCH(bool, stores_density);
    const Bytes icc = ghostscript_profile("a98.icc");
    tesslib::Image source;
    source.width = source.height = 2;
    source.channels = 3;
    // 2 x 2 pixels of 3 channels are 12 bytes.
    source.pixels.assign(12, 77);
    const tesslib::GridLayout layout = tesslib::plan_grid(2, 2, 3, 2, 1, 1, std::string("#336699"), false);
    tesslib::RowSource rows(source, layout);
    QTemporaryDir dir;
    QFile file(dir.filePath("grid" + extension));
    QVERIFY(file.open(QIODevice::ReadWrite));
    tesslib::Progress progress;
    tesslib::write_with_qt(rows, extension.toStdString(), file, "grid", progress, with(icc, 11811, 3937));
    // The reader opens the file again by its name, so everything written has to be out of this
    // QFile's buffer first.
    file.close();

    QImageReader reader(file.fileName());
    const QImage back = reader.read();
    QVERIFY2(!back.isNull(), qPrintable(reader.errorString()));
    // 7 x 4 is two copies of the 2 x 2 source side by side, with lines one pixel wide between and
    // around them: 1 + 2 + 1 + 2 + 1 across and 1 + 2 + 1 down.
    QCOMPARE(back.size(), QSize(7, 4));
    if (stores_profile)
        QCOMPARE(back.colorSpace().iccProfile(),
                 QByteArray(reinterpret_cast<const char*>(icc.data()), qsizetype(icc.size())));
    if (stores_density) {
        // Both densities were given as whole dots per metre and must come back unchanged, even
        // from a format that stores them in another unit. They differ, so a swap would show.
        QCOMPARE(back.dotsPerMeterX(), 11811);
        QCOMPARE(back.dotsPerMeterY(), 3937);
    }
}

QTEST_MAIN(TestMetadata)
#include "test_metadata.moc"
