// Hostile sources through create_image: broken, truncated and corrupted files,
// files that are not images, sizes that claim gigabytes, decompression bombs,
// and grids too large for any file. Each must compose or fail with an Error
// that names the cause, and a failure must leave the destination as it was.
#include <tesslib/tesslib.h>
#include "heap_fill.h"
#include "sources/heif.h"
#include "sources/sources.h"
#include "support/files.h"
#include "support/memory_limit.h"
#include "support/png_bytes.h"
#include "support/reasons.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

#include <sys/stat.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>

using namespace tessio::test;

namespace {

const QString kData = QStringLiteral(TESSIO_TEST_DATA);
const QByteArray kPrevious = "the grid saved last time";

// A zlib stream that inflates to `total` zero bytes (a multiple of `block`),
// a thousand times smaller: one compressed block, ended by a full flush so
// that it stands alone, repeated.
QByteArray zeros_stream(quint64 total, quint64 block)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray in(qsizetype(block), '\0');
    QByteArray out(qsizetype(deflateBound(&z, uLong(block)) + 64), '\0');
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = uInt(block);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FULL_FLUSH);
    out.truncate(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);

    QByteArray stream("\x78\xda", 2);
    stream.reserve(qsizetype(total / block) * out.size() + 8);
    for (quint64 done = 0; done < total; done += block) stream += out;
    stream += QByteArray("\x03\x00", 2);  // an empty final block
    // Adler-32 of zeros: s1 stays 1, s2 gains 1 per byte.
    return stream + be32(quint32((total % 65521) << 16 | 1));
}

// The file with `length` bytes at `offset` replaced by a big-endian value.
QByteArray patched(QByteArray bytes, qsizetype offset, quint32 value, int length)
{
    for (int i = 0; i < length; ++i) bytes[offset + i] = char(value >> (8 * (length - 1 - i)));
    return bytes;
}

// The offset of a JPEG marker's segment, just after its two marker bytes.
qsizetype jpeg_segment(const QByteArray& jpeg, uchar marker)
{
    const qsizetype at = jpeg.indexOf(QByteArray("\xff", 1) + char(marker));
    if (at < 0) qFatal("no marker %02x", marker);
    return at + 2;
}

struct Outcome {
    bool written = false;
    QString error;
};

Outcome compose(const QString& src, const QString& dst, int cols = 2, int rows = 2, int gap = 1,
                const std::optional<std::string>& bg = std::nullopt)
{
    Outcome o;
    try {
        tesslib::create_image(src.toStdString(), dst.toStdString(), cols, rows, gap, bg);
        o.written = true;
    } catch (const tesslib::Error& e) {
        o.error = QString::fromUtf8(e.what());
        if (o.error.isEmpty()) o.error = QStringLiteral("(an Error without a message)");
    }
    return o;
}

}  // namespace

class TestHostile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();

    void broken_suite_files_fail_data();
    void broken_suite_files_fail();
    void truncated_files_fail_data();
    void truncated_files_fail();
    void changed_bytes_data();
    void changed_bytes();
    void not_images_data();
    void not_images();
    void special_sources_data();
    void special_sources();
    void huge_claims_refused_data();
    void huge_claims_refused();
    void huge_claims_allocate_nothing_data();
    void huge_claims_allocate_nothing();
    void metadata_bombs_compose_data();
    void metadata_bombs_compose();
    void palette_index_out_of_range_is_black_data();
    void palette_index_out_of_range_is_black();
    void canvas_sizes_data();
    void canvas_sizes();
    void damaged_heic_refused_data();
    void damaged_heic_refused();
    void damaged_heic_differs_by_heap_without_strict_decoding();
    void heic_left_partly_undecoded_refused_data();
    void heic_left_partly_undecoded_refused();
    void heic_left_partly_undecoded_differs_by_heap_without_strict_decoding();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    // Writes `bytes` as the source and the previous grid at out.png.
    QString stage(const QByteArray& bytes, const QString& name = QStringLiteral("src.bin"));
    // The destination holds the previous grid, byte for byte, and nothing
    // else has appeared beside it.
    void expect_untouched(const QString& dst, const QString& context);
    // A failure that names the source and leaves the destination alone.
    void expect_refused(const Outcome& o, const QString& src, const QString& context);

    std::unique_ptr<QTemporaryDir> dir_;
    QStringList expected_files_;
    static inline int tried_ = 0;
};

void TestHostile::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    expected_files_.clear();
}

void TestHostile::cleanupTestCase() { qInfo("hostile inputs tried: %d", tried_); }

QString TestHostile::stage(const QByteArray& bytes, const QString& name)
{
    write_all(path(name), bytes);
    write_all(path(QStringLiteral("out.png")), kPrevious);
    expected_files_ = QStringList{name, QStringLiteral("out.png")};
    expected_files_.sort();
    ++tried_;
    return path(name);
}

void TestHostile::expect_untouched(const QString& dst, const QString& context)
{
    QVERIFY2(read_all(dst) == kPrevious, qPrintable(context + ": the previous grid was changed"));
    QStringList present =
        QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    present.sort();
    QVERIFY2(present == expected_files_, qPrintable(context + ": left behind " + present.join(u' ')));
}

void TestHostile::expect_refused(const Outcome& o, const QString& src, const QString& context)
{
    QVERIFY2(!o.written, qPrintable(context + ": composed"));
    QVERIFY2(o.error.contains(src), qPrintable(context + ": the message does not name the file: " + o.error));
    expect_untouched(path(QStringLiteral("out.png")), context);
}

// ---------------------------------------------------------------------------

void TestHostile::broken_suite_files_fail_data()
{
    QTest::addColumn<QString>("file");
    const QDir suite(kData + QStringLiteral("/pngsuite"));
    const QStringList names = suite.entryList({QStringLiteral("x*.png")}, QDir::Files, QDir::Name);
    QVERIFY(names.size() >= 14);
    for (const QString& name : names) QTest::newRow(qPrintable(name)) << suite.filePath(name);
}

void TestHostile::broken_suite_files_fail()
{
    QFETCH(QString, file);
    for (const char* ext : {".png", ".jpg"}) {
        const QString src = stage(read_all(file), QStringLiteral("broken.png"));
        const QString dst = ext == QByteArray(".png") ? path(QStringLiteral("out.png")) : path(QStringLiteral("new.jpg"));
        expect_refused(compose(src, dst), src, QFileInfo(file).fileName() + QLatin1String(ext));
        QVERIFY(!QFile::exists(path(QStringLiteral("new.jpg"))));
    }
}

// Every cut of a good file: PNG and JPEG files are complete only with their
// end marker, so every cut fails; a GIF cut after its first frame still holds
// that frame, and then the grid must be exactly that of the whole file.
void TestHostile::truncated_files_fail_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("every_cut_fails");
    const QString suite = kData + QStringLiteral("/pngsuite/");
    const QString jpeg = kData + QStringLiteral("/jpeg/");
    QTest::newRow("grey 1-bit") << suite + "basn0g01.png" << true;
    QTest::newRow("palette, interlaced") << suite + "basi3p08.png" << true;
    QTest::newRow("RGBA 16-bit") << suite + "basn6a16.png" << true;
    QTest::newRow("tRNS and a gamma chunk") << suite + "tbrn2c08.png" << true;
    QTest::newRow("zlib in many IDATs") << suite + "oi9n2c16.png" << true;
    QTest::newRow("baseline JPEG") << jpeg + "testorig.jpg" << true;
    QTest::newRow("progressive JPEG") << jpeg + "testprog.jpg" << true;
    QTest::newRow("arithmetic JPEG") << jpeg + "testimgari.jpg" << true;
    QTest::newRow("CMYK JPEG") << jpeg + "cmyk.jpg" << true;
    QTest::newRow("GIF") << kData + "/gif/palette.gif" << false;
    QTest::newRow("GIF with transparency") << kData + "/gif/transparent.gif" << false;
}

void TestHostile::truncated_files_fail()
{
    QFETCH(QString, file);
    QFETCH(bool, every_cut_fails);
    const QByteArray whole = read_all(file);
    const QString full_grid = path(QStringLiteral("whole.png"));
    QVERIFY(compose(file, full_grid).written);
    const QByteArray expected = read_all(full_grid);
    QFile::remove(full_grid);

    // Every cut in the first 100 bytes and the last 40, and 150 spread between.
    QList<qsizetype> cuts;
    for (qsizetype n = 0; n < whole.size(); ++n)
        if (n < 100 || n >= whole.size() - 40 || n % qMax<qsizetype>(1, whole.size() / 150) == 0) cuts.append(n);

    for (const qsizetype n : cuts) {
        const QString context = QStringLiteral("cut at %1 of %2").arg(n).arg(whole.size());
        const QString src = stage(whole.left(n));
        const QString dst = path(QStringLiteral("out.png"));
        const Outcome o = compose(src, dst);
        if (!o.written) {
            expect_refused(o, src, context);
            continue;
        }
        QVERIFY2(!every_cut_fails, qPrintable(context + ": composed from a truncated file"));
        QVERIFY2(read_all(dst) == expected, qPrintable(context + ": composed a different grid"));
    }
}

// Each file with one byte changed at a time. A PNG has a checksum on every
// chunk, so any change is damage. A JPEG has none: a change either fails or
// still decodes, and then the grid must have the size of what it decodes to.
void TestHostile::changed_bytes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("every_change_fails");
    const QString suite = kData + QStringLiteral("/pngsuite/");
    const QString jpeg = kData + QStringLiteral("/jpeg/");
    QTest::newRow("grey 4-bit") << suite + "basn0g04.png" << true;
    QTest::newRow("palette with tRNS") << suite + "tbbn3p08.png" << true;
    QTest::newRow("RGB interlaced") << suite + "basi2c08.png" << true;
    QTest::newRow("grey + alpha 16-bit") << suite + "basn4a16.png" << true;
    QTest::newRow("baseline JPEG") << jpeg + "testorig.jpg" << false;
    QTest::newRow("progressive JPEG") << jpeg + "testprog.jpg" << false;
    QTest::newRow("arithmetic JPEG") << jpeg + "testimgari.jpg" << false;
    QTest::newRow("GIF") << kData + "/gif/transparent.gif" << false;
}

void TestHostile::changed_bytes()
{
    QFETCH(QString, file);
    QFETCH(bool, every_change_fails);
    const QByteArray whole = read_all(file);
    const qsizetype step = qMax<qsizetype>(1, whole.size() / 300);
    for (qsizetype at = 0; at < whole.size(); at += (at < 64 ? 1 : step)) {
        QByteArray changed = whole;
        // Every bit pattern in turn, never zero: the byte always changes.
        changed[at] = char(uchar(changed[at]) ^ uchar(1 + at % 255));
        const QString context = QStringLiteral("byte %1 of %2").arg(at).arg(whole.size());
        const QString src = stage(changed);
        const QString dst = path(QStringLiteral("out.png"));
        const Outcome o = compose(src, dst, 1, 1, 1);
        if (!o.written) {
            expect_refused(o, src, context);
            continue;
        }
        QVERIFY2(!every_change_fails, qPrintable(context + ": composed from a damaged file"));
        const tesslib::Image source = tesslib::decode_image(src.toStdString());
        const QImage grid(dst);
        QVERIFY2(grid.size() == QSize(source.width + 2, source.height + 2), qPrintable(context));
    }
}

// ---------------------------------------------------------------------------

void TestHostile::not_images_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QByteArray random(100000, '\0');
    quint32 seed = 12345;
    for (char& c : random) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    QTest::newRow("empty .png") << QByteArray() << "empty.png";
    QTest::newRow("empty .jpg") << QByteArray() << "empty.jpg";
    QTest::newRow("one byte") << QByteArray("\x89") << "one.png";
    QTest::newRow("text") << QByteArray("shopping list: eggs, milk\n") << "notes.txt";
    QTest::newRow("text named .png") << QByteArray("not a picture at all\n") << "photo.png";
    QTest::newRow("HTML page") << QByteArray("<!DOCTYPE html><html><body><img src=x.png></body></html>") << "page.png";
    QTest::newRow("PDF") << QByteArray("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj << >> endobj\n") << "doc.jpg";
    QTest::newRow("ZIP") << QByteArray("PK\x03\x04\x14\0\0\0\x08\0", 10) + random.left(500) << "archive.png";
    QTest::newRow("UTF-16 text") << QByteArray("\xff\xfeh\0i\0", 6) << "bom.jpg";
    QTest::newRow("random bytes") << random << "noise.png";
    QTest::newRow("zeros") << QByteArray(100000, '\0') << "zeros.png";
    QTest::newRow("0xff bytes") << QByteArray(100000, '\xff') << "ff.jpg";
    QTest::newRow("PNG signature only") << png_signature() << "sig.png";
    QTest::newRow("PNG signature, then random") << png_signature() + random.left(1000) << "sig-noise.png";
    QTest::newRow("PNG without IHDR") << png_signature() + png_chunk("IEND", {}) << "noihdr.png";
    QTest::newRow("PNG without IDAT") << png_signature() + png_ihdr(1, 1, 8, 2) + png_chunk("IEND", {}) << "noidat.png";
    QTest::newRow("PNG, zero width") << png_file(png_ihdr(0, 5, 8, 2), {}, zlib_stream(QByteArray(5, '\0')))
                                     << "w0.png";
    QTest::newRow("PNG, bad colour type") << png_file(png_ihdr(1, 1, 8, 5), {}, zlib_stream(QByteArray(4, '\0')))
                                          << "ct5.png";
    QTest::newRow("PNG, IDAT not zlib") << png_file(png_ihdr(2, 2, 8, 2), {}, random.left(40)) << "notzlib.png";
    QTest::newRow("PNG, IDAT too short") << png_file(png_ihdr(4, 4, 8, 2), {}, zlib_stream(QByteArray(13, '\0')))
                                         << "short.png";
    QTest::newRow("PNG, bad filter type")
        << png_file(png_ihdr(1, 1, 8, 0), {}, zlib_stream(QByteArray("\x07\x10", 2))) << "filter.png";
    QTest::newRow("JPEG SOI only") << QByteArray("\xff\xd8", 2) << "soi.jpg";
    QTest::newRow("JPEG SOI, then random") << QByteArray("\xff\xd8", 2) + random.left(5000) << "soi-noise.jpg";
    QTest::newRow("JPEG SOI then EOI") << QByteArray("\xff\xd8\xff\xd9", 4) << "empty-jpeg.jpg";
    QTest::newRow("GIF header only") << QByteArray("GIF89a") << "gif.png";
    QTest::newRow("GIF, no image") << QByteArray("GIF89a\x01\0\x01\0\0\0\0;", 14) << "noimage.gif";
    QTest::newRow("BMP header only") << QByteArray("BM") << "bmp.png";
    QTest::newRow("WebP header only") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << "webp.png";
    QTest::newRow("TIFF header only") << QByteArray("II*\0\x08\0\0\0", 8) << "tiff.png";
    QTest::newRow("SVG without size") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>") << "empty.svg";
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    laughs += "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><text>&l9;</text></svg>";
    QTest::newRow("SVG entity bomb") << laughs << "laughs.svg";
}

void TestHostile::not_images()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    const QString src = stage(bytes, name);
    for (const char* dst : {"out.png", "new.jpg", "new.bmp"}) {
        const Outcome o = compose(src, path(QLatin1String(dst)));
        expect_refused(o, src, QLatin1String(dst));
        QVERIFY(!QFile::exists(path(QStringLiteral("new.jpg"))) && !QFile::exists(path(QStringLiteral("new.bmp"))));
    }
}

// Sources that are not files of bytes at all. A FIFO or a device would block
// or never end if it were read; each is refused before it is opened.
void TestHostile::special_sources_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");
    QTest::newRow("folder") << "folder" << "is a directory";
    QTest::newRow("folder named like a picture") << "folder.png" << "is a directory";
    QTest::newRow("FIFO") << "fifo" << "is not a regular file";
    QTest::newRow("endless device") << "/dev/zero" << "is not a regular file";
    QTest::newRow("link to a device") << "link" << "is not a regular file";
    QTest::newRow("link to itself") << "loop" << "cannot open";
    QTest::newRow("missing") << "missing" << system_reason(ENOENT);
}

void TestHostile::special_sources()
{
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    write_all(path(QStringLiteral("out.png")), kPrevious);
    const QString src = kind.startsWith(u'/') ? kind : path(kind);
    if (kind.startsWith(u"folder")) {
        QVERIFY(QDir().mkdir(src));
    } else if (kind == u"fifo") {
        QCOMPARE(mkfifo(qPrintable(src), 0600), 0);
    } else if (kind == u"link") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), src));
    } else if (kind == u"loop") {
        QVERIFY(QFile::link(src, src));
    }
    expected_files_ =
        QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    expected_files_.sort();
    ++tried_;
    const Outcome o = compose(src, path(QStringLiteral("out.png")));
    expect_refused(o, src, kind);
    QVERIFY2(o.error.contains(cause), qPrintable(o.error));
}

// ---------------------------------------------------------------------------

namespace {

// Sources that claim far more pixels than the 1 GiB the decoder allows, in
// files of a few bytes to a few megabytes.
void add_huge_claims()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    const QByteArray jpeg = read_all(kData + QStringLiteral("/jpeg/testorig.jpg"));
    const qsizetype sof = jpeg_segment(jpeg, 0xc0);  // length, precision, height, width
    const QByteArray tiny_idat = zlib_stream(QByteArray(64, '\0'));

    QTest::newRow("PNG 2^31-1 square") << png_file(png_ihdr(0x7fffffff, 0x7fffffff, 8, 6), {}, tiny_idat) << "max.png";
    QTest::newRow("PNG 1 x 2^31-1") << png_file(png_ihdr(1, 0x7fffffff, 8, 0), {}, tiny_idat) << "tall.png";
    QTest::newRow("PNG 20000^2 RGBA 16-bit") << png_file(png_ihdr(20000, 20000, 16, 6), {}, tiny_idat) << "deep.png";
    // 2.7 GB of zeros in a 3 MB file: a genuine image, only too large.
    QTest::newRow("PNG 30000^2 of zeros")
        << png_file(png_ihdr(30000, 30000, 8, 2), {}, zeros_stream(30000ull * 90001, 90001))
                                         << "bomb.png";
    QTest::newRow("JPEG 65500^2") << patched(patched(jpeg, sof + 3, 65500, 2), sof + 5, 65500, 2) << "huge.jpg";
    QTest::newRow("JPEG 65535 wide") << patched(jpeg, sof + 5, 65535, 2) << "wide.jpg";
    QTest::newRow("GIF 65535^2") << QByteArray("GIF89a\xff\xff\xff\xff\0\0\0,\0\0\0\0\xff\xff\xff\xff\0\x02\x02\x44\x01\0;", 28)
                                 << "huge.gif";
    QByteArray bmp("BM", 2);
    bmp += QByteArray("\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 16);
    bmp += QByteArray("\xa0\x86\x01\0\xa0\x86\x01\0\x01\0\x18\0\0\0\0\0", 16);  // 100000 x 100000, 24-bit
    bmp += QByteArray(20, '\0');
    QTest::newRow("BMP 100000^2") << bmp << "huge.bmp";
    QTest::newRow("SVG 100000^2") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"100000\">"
                                                "<rect width=\"5\" height=\"5\"/></svg>")
                                  << "huge.svg";
}

}  // namespace

void TestHostile::huge_claims_refused_data() { add_huge_claims(); }

void TestHostile::huge_claims_refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    const QString src = stage(bytes, name);
    const Outcome o = compose(src, path(QStringLiteral("out.png")));
    expect_refused(o, src, name);
    QVERIFY2(!o.error.contains(QLatin1String("memory")), qPrintable(o.error));
}

// The same files through tessgrid with its address space capped far below
// what the pictures claim: 128 MiB over what a 1 x 1 PNG's grid needs here.
// A refusal that came from a failed allocation would read "not enough
// memory", or crash.
void TestHostile::huge_claims_allocate_nothing_data() { add_huge_claims(); }

void TestHostile::huge_claims_allocate_nothing()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizer reserves terabytes of address space, so it cannot be capped");
#endif
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    const QString dot = path(QStringLiteral("dot.png"));
    QVERIFY(write_all(dot, png_file(png_ihdr(1, 1, 8, 2), {}, zlib_stream(QByteArray("\0\x10\x20\x30", 4)))));
    const qint64 need = measured_memory_need(QStringLiteral(TESSGRID), {dot, path(QStringLiteral("dot-grid.png"))},
                                             dir_->path());
    QVERIFY(need > 0);
    QVERIFY(QFile::remove(dot) && QFile::remove(path(QStringLiteral("dot-grid.png"))));
    const QString src = stage(bytes, name);
    const LimitedRun r = run_with_memory_limit(QStringLiteral(TESSGRID), {src, path(QStringLiteral("out.png"))},
                                               dir_->path(), need + (qint64(128) << 20));
    QVERIFY2(r.exited, qPrintable(r.err));
    QVERIFY2(r.exit_code == 1, qPrintable(r.err));
    QVERIFY2(r.err.contains(src) && !r.err.contains(QLatin1String("memory")), qPrintable(r.err));
    expect_untouched(path(QStringLiteral("out.png")), name);
}

// Metadata the grid has no use for is skipped unread, however far it would
// inflate: a text chunk, an international text chunk and a colour profile,
// each a gigabyte of zeros, in front of a 1 x 1 picture.
void TestHostile::metadata_bombs_compose_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray gigabyte = zeros_stream(1ull << 30, 1 << 20);
    const QByteArray head = png_ihdr(1, 1, 8, 2);
    const QByteArray pixel = zlib_stream(QByteArray("\0\x10\x20\x30", 4));
    QTest::newRow("zTXt") << png_file(head, png_chunk("zTXt", QByteArray("Comment\0\0", 9) + gigabyte), pixel);
    QTest::newRow("iTXt") << png_file(head, png_chunk("iTXt", QByteArray("XML:com.adobe.xmp\0\x01\0\0\0", 22) + gigabyte),
                                      pixel);
    QTest::newRow("iCCP") << png_file(head, png_chunk("iCCP", QByteArray("ICC\0\0", 5) + gigabyte), pixel);
}

void TestHostile::metadata_bombs_compose()
{
    QFETCH(QByteArray, bytes);
    const QString src = stage(bytes, QStringLiteral("bomb.png"));
    const QString dst = path(QStringLiteral("out.png"));
    const Outcome o = compose(src, dst, 2, 2, 1, std::string("#ffffff"));
    QVERIFY2(o.written, qPrintable(o.error));
    const QImage grid(dst);
    QCOMPARE(grid.size(), QSize(5, 5));
    QCOMPARE(grid.pixel(1, 1), qRgb(0x10, 0x20, 0x30));
    QCOMPARE(grid.pixel(2, 2), qRgb(255, 255, 255));

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // And within an address space 128 MiB over what the same grid of a plain
    // 1 x 1 PNG needs here: room for the program and its libraries (qpdf's
    // among them), none for inflating a gigabyte.
    const QString plain = path(QStringLiteral("plain.png"));
    QVERIFY(write_all(plain, png_file(png_ihdr(1, 1, 8, 2), {}, zlib_stream(QByteArray("\0\x10\x20\x30", 4)))));
    const qint64 need = measured_memory_need(QStringLiteral(TESSGRID), {plain, path(QStringLiteral("plain-grid.png"))},
                                             dir_->path());
    QVERIFY(need > 0);
    const LimitedRun r = run_with_memory_limit(QStringLiteral(TESSGRID), {src, path(QStringLiteral("small.png"))},
                                               dir_->path(), need + (qint64(128) << 20));
    QVERIFY2(r.exited && r.exit_code == 0, qPrintable(r.err));
    QCOMPARE(QImage(path(QStringLiteral("small.png"))).size(), QSize(3 * 1 + 4 * 5, 2 * 1 + 3 * 5));
#endif
}

// An index beyond the palette's last entry breaks the PNG rules, but libpng,
// Qt and the browsers all draw it black; the grid does too, never whatever
// lay in memory past the palette.
void TestHostile::palette_index_out_of_range_is_black_data()
{
    QTest::addColumn<int>("bit_depth");
    QTest::addColumn<QByteArray>("row");  // filter byte, then four indices packed
    QTest::newRow("8-bit") << 8 << QByteArray("\0\x00\x01\x02\xff", 5);
    QTest::newRow("2-bit") << 2 << QByteArray("\0\x1b", 2);  // 0, 1, 2, 3
}

void TestHostile::palette_index_out_of_range_is_black()
{
    QFETCH(int, bit_depth);
    QFETCH(QByteArray, row);
    const QByteArray plte = png_chunk("PLTE", QByteArray("\xff\0\0\0\xff\0", 6));  // red, green
    const QString src =
        stage(png_file(png_ihdr(4, 1, bit_depth, 3), plte, zlib_stream(row)), QStringLiteral("palette.png"));
    const QString dst = path(QStringLiteral("out.png"));
    const Outcome o = compose(src, dst, 1, 1, 0, std::string("#808080"));
    QVERIFY2(o.written, qPrintable(o.error));
    const tesslib::Image grid = tesslib::decode_image(dst.toStdString());
    QCOMPARE(grid.channels, 3);
    const QByteArray pixels(reinterpret_cast<const char*>(grid.pixels.data()), qsizetype(grid.pixels.size()));
    QCOMPARE(pixels, QByteArray("\xff\0\0\0\xff\0\0\0\0\0\0\0", 12));
}

// ---------------------------------------------------------------------------

// Grids at and beyond what the window allows (9999 columns, rows and gap),
// and beyond what an int holds. Each is refused at once, before any row is
// written, or composed; never attempted and left to run for hours.
void TestHostile::canvas_sizes_data()
{
    QTest::addColumn<QSize>("tile");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("dst");
    QTest::addColumn<QString>("refusal");  // empty: it composes

    const QSize dot(1, 1);
    const QString limit = QStringLiteral("over the limit of 4294967296 pixels");
    // 99,999,999 pixels square: a PNG could name that size, nothing could write it.
    QTest::newRow("window's maximum to PNG") << dot << 9999 << 9999 << 9999 << "out.png" << limit;
    QTest::newRow("window's maximum to JPEG") << dot << 9999 << 9999 << 9999 << "new.jpg" << limit;
    QTest::newRow("window's maximum to BMP") << dot << 9999 << 9999 << 9999 << "new.bmp" << limit;
    QTest::newRow("9999 columns, gap 9999, one row") << dot << 9999 << 1 << 9999 << "out.png" << limit;
    QTest::newRow("every count INT_MAX") << dot << INT_MAX << INT_MAX << INT_MAX << "out.png"
                                         << "too wide to hold one row in memory";
    // 134,217,729 x 144,115,190,223,339,519: the pixel count alone overflows 64 bits.
    QTest::newRow("pixels beyond 64 bits") << dot << 1 << INT_MAX << (1 << 26) << "out.png" << limit;
    QTest::newRow("a gap of INT_MAX") << dot << 1 << 1 << INT_MAX << "out.png" << "too wide to hold one row in memory";
    QTest::newRow("INT_MAX rows of two") << QSize(1, 2) << 1 << INT_MAX << 0 << "out.png"
                                         << "PNG cannot store an image of 1 x 4294967294 pixels";
    // 2,999,700,000 rows: beyond 32 bits, yet below the pixel limit.
    QTest::newRow("taller than PNG allows") << QSize(1, 300000) << 1 << 9999 << 0 << "out.png"
                                            << "PNG cannot store an image of 1 x 2999700000 pixels";
    QTest::newRow("taller than JPEG allows") << QSize(1, 300000) << 1 << 9999 << 0 << "new.jpg"
                                             << "JPEG cannot store an image of 1 x 2999700000 pixels";
    QTest::newRow("too large for Qt's writers") << QSize(1, 300000) << 1 << 9999 << 0 << "new.bmp"
                                                << "too large to build in memory";
    QTest::newRow("no columns") << dot << 0 << 1 << 0 << "out.png" << "at least one column";
    QTest::newRow("negative rows") << dot << 1 << -1 << 0 << "out.png" << "at least one column";
    QTest::newRow("negative gap") << dot << 1 << 1 << -5 << "out.png" << "a gap of 0 or more";
    QTest::newRow("INT_MIN columns") << dot << INT_MIN << 1 << 0 << "out.png" << "at least one column";
    // The largest grid the window allows without a gap: 100 megapixels.
    QTest::newRow("9999 x 9999 tiles to JPEG") << dot << 9999 << 9999 << 0 << "new.jpg" << QString();
    QTest::newRow("one tile in a 9999 frame to JPEG") << dot << 1 << 1 << 9999 << "new.jpg" << QString();
}

void TestHostile::canvas_sizes()
{
    QFETCH(QSize, tile);
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, gap);
    QFETCH(QString, dst);
    QFETCH(QString, refusal);

    // A grey picture whose rows are all zeros compresses to almost nothing.
    const quint64 raw = quint64(tile.height()) * quint64(tile.width() + 1);
    const QByteArray source =
        png_file(png_ihdr(quint32(tile.width()), quint32(tile.height()), 8, 0), {}, zeros_stream(raw, raw));
    const QString src = stage(source, QStringLiteral("tile.png"));
    const Outcome o = compose(src, path(dst), cols, rows, gap, std::string("#102030"));
    if (!refusal.isEmpty()) {
        QVERIFY2(!o.written, "composed");
        QVERIFY2(o.error.contains(refusal), qPrintable(o.error));
        expect_untouched(path(QStringLiteral("out.png")), dst);
        return;
    }
    QVERIFY2(o.written, qPrintable(o.error));
    QImageReader written(path(dst));
    QCOMPARE(written.size(), QSize(int(qint64(tile.width()) * cols + qint64(gap) * (cols + 1)),
                                   int(qint64(tile.height()) * rows + qint64(gap) * (rows + 1))));
}

// ---------------------------------------------------------------------------

namespace {

// A HEIC that heif-enc makes of `picture` (a file, or a QImage saved first)
// in `dir`; empty, with `why`, where heif-enc is missing or fails.
QByteArray heif_enc(const QString& dir, const QString& picture, const QStringList& options, QString* why)
{
    if (QStandardPaths::findExecutable(QStringLiteral("heif-enc")).isEmpty()) {
        *why = QStringLiteral("heif-enc is not installed (Debian's libheif-examples)");
        return {};
    }
    const QString out = dir + QStringLiteral("/encoded.heic");
    QProcess enc;
    enc.start(QStringLiteral("heif-enc"), options + QStringList{QStringLiteral("-q"), QStringLiteral("50"),
                                                                 QStringLiteral("-o"), out, picture});
    if (!enc.waitForFinished(60000) || enc.exitCode() != 0 || !QFile::exists(out)) {
        *why = QStringLiteral("heif-enc failed: ") + QString::fromLocal8Bit(enc.readAllStandardError());
        return {};
    }
    const QByteArray bytes = read_all(out);
    QFile::remove(out);
    return bytes;
}

// Where the coded pictures are: the payload of the top-level 'mdat' box.
std::pair<qsizetype, qsizetype> mdat_payload(const QByteArray& file)
{
    for (qsizetype at = 0; at + 8 <= file.size();) {
        const qsizetype size = qFromBigEndian<quint32>(file.constData() + at);
        if (file.mid(at + 4, 4) == "mdat") return {at + 8, at + size};
        if (size < 8) break;
        at += size;
    }
    qFatal("no mdat box");
}

// `bytes` with the two bytes in the middle of [from, to) inverted: inside
// the slice data, past its NAL unit's length and header.
QByteArray inverted_middle(QByteArray bytes, qsizetype from, qsizetype to)
{
    const qsizetype at = from + (to - from) / 2;
    bytes[at] = char(~bytes[at]);
    bytes[at + 1] = char(~bytes[at + 1]);
    return bytes;
}

// `bytes` with one to four bits flipped at places in [from, to) that
// `seed` picks.
QByteArray flipped_bits(QByteArray bytes, qsizetype from, qsizetype to, quint32 seed)
{
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const int flips = 1 + int(next() % 4);
    for (int i = 0; i < flips; ++i) {
        const qsizetype at = from + qsizetype(next() % quint32(to - from));
        bytes[at] = char(uchar(bytes[at]) ^ (1u << (next() % 8)));
    }
    return bytes;
}

}  // namespace

// A HEIC whose coded data is damaged: libde265 decodes what it can and
// leaves the rest of the picture unwritten, and libheif hands the picture
// over. Every way in refuses it as damaged; a damaged thumbnail gives way to
// the picture, which is then read (or refused) for itself.
void TestHostile::damaged_heic_refused_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<bool>("thumbnail");          // the file has one (48 pixels)
    QTest::addColumn<bool>("thumbnail_damaged");
    QTest::addColumn<bool>("picture_damaged");
    QTest::newRow("create_image") << "create_image" << false << false << true;
    QTest::newRow("decode_image") << "decode_image" << false << false << true;
    QTest::newRow("read_reduced") << "read_reduced" << false << false << true;
    QTest::newRow("tessgrid") << "tessgrid" << false << false << true;
    QTest::newRow("read_reduced, thumbnail and picture damaged") << "read_reduced" << true << true << true;
    QTest::newRow("read_reduced, picture damaged, thumbnail serves") << "read_reduced" << true << false << true;
    QTest::newRow("read_reduced, thumbnail damaged") << "read_reduced" << true << true << false;
    QTest::newRow("create_image, thumbnail damaged") << "create_image" << true << true << false;
}

void TestHostile::damaged_heic_refused()
{
    QFETCH(QString, read);
    QFETCH(bool, thumbnail);
    QFETCH(bool, thumbnail_damaged);
    QFETCH(bool, picture_damaged);
    const QString photo = kData + QStringLiteral("/jpeg/testorig.jpg");
    QString why;
    const QByteArray plain = heif_enc(dir_->path(), photo, {}, &why);
    if (plain.isEmpty()) QSKIP(qPrintable(why));
    const QByteArray whole =
        thumbnail ? heif_enc(dir_->path(), photo, {QStringLiteral("-t"), QStringLiteral("48")}, &why) : plain;
    QVERIFY2(!whole.isEmpty(), qPrintable(why));

    // heif-enc writes the picture's coded data first, the thumbnail's after
    // it: the picture's is that of the file without a thumbnail.
    const auto [data, data_end] = mdat_payload(whole);
    const auto [plain_data, plain_end] = mdat_payload(plain);
    const QByteArray picture_data = plain.mid(plain_data, plain_end - plain_data);
    QCOMPARE(whole.mid(data, picture_data.size()), picture_data);
    const qsizetype picture_end = data + picture_data.size();
    QByteArray damaged = whole;
    if (picture_damaged) damaged = inverted_middle(damaged, data, picture_end);
    if (thumbnail_damaged) damaged = inverted_middle(damaged, picture_end, data_end);
    const QString src = stage(damaged, QStringLiteral("damaged.heic"));
    const QString dst = path(QStringLiteral("out.png"));
    const std::string source = src.toStdString();
    const int bound = 32;  // within the thumbnail: it serves where it decodes

    QString error;
    tesslib::ReducedImage reduced;
    try {
        if (read == u"create_image") {
            tesslib::create_image(source, dst.toStdString(), 2, 2, 1, std::nullopt);
        } else if (read == u"decode_image") {
            tesslib::decode_image(source);
        } else if (read == u"read_reduced") {
            reduced = tesslib::read_reduced(source, bound);
        } else {
            QProcess tessgrid;
            tessgrid.start(QStringLiteral(TESSGRID), {QStringLiteral("-q"), src, dst});
            QVERIFY(tessgrid.waitForFinished(60000));
            QCOMPARE(tessgrid.exitCode(), 1);
            error = QString::fromLocal8Bit(tessgrid.readAllStandardError());
        }
    } catch (const tesslib::Error& e) {
        error = QString::fromUtf8(e.what());
    }
    // The reduced read of a file whose thumbnail serves leaves the
    // picture's coded data unread; the composer reads only the picture.
    const bool thumbnail_read = thumbnail && read == u"read_reduced";
    const bool refused = thumbnail_read ? picture_damaged && thumbnail_damaged : picture_damaged;
    if (refused) {
        QVERIFY2(!error.isEmpty(), "read");
        QVERIFY2(error.contains(QStringLiteral("'%1' is damaged: ").arg(src)), qPrintable(error));
        expect_untouched(dst, read);
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (read == u"read_reduced") {
        // The picture stood in for its damaged thumbnail, or the thumbnail
        // for its damaged picture: the full size is the picture's either way.
        QCOMPARE(QSize(reduced.full_width, reduced.full_height), QSize(227, 149));
        QCOMPARE(QSize(reduced.width, reduced.height), QSize(32, 21));
        // Its pixels are those of the same read of the undamaged file
        // without a thumbnail, which reads the very same picture data.
        if (thumbnail_damaged) {
            const QString clean = path(QStringLiteral("plain.heic"));
            write_all(clean, plain);
            expected_files_ << QStringLiteral("plain.heic");
            const tesslib::ReducedImage reference = tesslib::read_reduced(clean.toStdString(), bound);
            QVERIFY(reduced.pixels == reference.pixels);
        }
    } else {
        QCOMPARE(QImage(dst).size(), QSize(227 * 2 + 3, 149 * 2 + 3));
    }
}

// The fault the strict decoding refuses, shown as the fuzz targets' check
// sees it: without it, a damaged HEIC makes a grid whose bytes depend on what
// the heap held before. Of HEICs with a few bits of their coded data
// flipped, one at least composes differently under two fillings of the heap;
// decoded strictly, it is refused.
void TestHostile::damaged_heic_differs_by_heap_without_strict_decoding()
{
    if (!tessio::fuzz::heap_fill_works()) QSKIP("this build's allocator cannot be filled (ThreadSanitizer)");
    // A picture of a few coding blocks' rows.
    const QString picture = path(QStringLiteral("large.png"));
    QVERIFY(QImage(kData + QStringLiteral("/jpeg/testorig.jpg"))
                .scaled(640, 420, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .save(picture));
    QString why;
    const QByteArray whole = heif_enc(dir_->path(), picture, {}, &why);
    if (whole.isEmpty()) QSKIP(qPrintable(why));
    QFile::remove(picture);
    const auto [data, data_end] = mdat_payload(whole);

    const auto grid = [&](const QString& src, unsigned char fill) {
        tessio::fuzz::fill_new_memory(fill);
        const QString dst = path(QStringLiteral("grid.png"));
        const Outcome o = compose(src, dst);
        tessio::fuzz::stop_filling_memory();
        const QByteArray bytes = o.written ? read_all(dst) : QByteArray();
        QFile::remove(dst);
        return std::make_pair(o, bytes);
    };
    tesslib::detail::set_heif_strict_decoding(false);
    auto strict_again = qScopeGuard([] { tesslib::detail::set_heif_strict_decoding(true); });
    QString src;
    quint32 seed = 1;
    for (; seed <= 200 && src.isEmpty(); ++seed) {
        const QString candidate = stage(flipped_bits(whole, data + 8, data_end, seed), QStringLiteral("damaged.heic"));
        const auto [first, first_bytes] = grid(candidate, 0x55);
        const auto [second, second_bytes] = grid(candidate, 0xaa);
        QCOMPARE(first.written, second.written);
        if (first.written && first_bytes != second_bytes) src = candidate;
    }
    QVERIFY2(!src.isEmpty(), "no damaged HEIC composed differently under two fillings of the heap");
    qInfo("damaged HEIC %u: its grid depends on the heap", seed - 1);

    strict_again.dismiss();
    tesslib::detail::set_heif_strict_decoding(true);
    for (const unsigned char fill : {0x55, 0xaa}) {
        const auto [o, bytes] = grid(src, fill);
        expect_refused(o, src, QStringLiteral("strict"));
        QVERIFY2(o.error.contains(QStringLiteral("'%1' is damaged: ").arg(src)), qPrintable(o.error));
    }
}

// A HEIC (found by fuzz_read_reduced) whose only slice ends, by the flag its
// damaged data gives, after the first of the picture's two coding tree
// blocks: libde265 reports nothing and leaves the second block unwritten.
// The fuzzer's input is its bound's byte and the file, whose last box runs
// past its end; cut after its 'mdat' box, the file is whole.
namespace {

QByteArray heic_left_partly_undecoded()
{
    QByteArray file =
        read_all(kData + QStringLiteral("/fuzz-regressions-read_reduced/heap-dependent-heic-8c5a1a31")).mid(1);
    file.truncate(mdat_payload(file).second);
    return file;
}

}  // namespace

void TestHostile::heic_left_partly_undecoded_refused_data()
{
    QTest::addColumn<QString>("read");
    for (const char* read : {"create_image", "decode_image", "read_reduced", "tessgrid"})
        QTest::newRow(read) << QString::fromLatin1(read);
}

void TestHostile::heic_left_partly_undecoded_refused()
{
    QFETCH(QString, read);
    const QString src = stage(heic_left_partly_undecoded(), QStringLiteral("undecoded.heic"));
    const QString dst = path(QStringLiteral("out.png"));
    const std::string source = src.toStdString();
    // Its header is whole: only the pictures are refused.
    const tesslib::ImageInfo info = tesslib::read_image_info(source);
    QCOMPARE(QSize(info.width, info.height), QSize(96, 64));
    QString error;
    try {
        if (read == u"create_image") {
            tesslib::create_image(source, dst.toStdString(), 2, 2, 1, std::nullopt);
        } else if (read == u"decode_image") {
            tesslib::decode_image(source);
        } else if (read == u"read_reduced") {
            tesslib::read_reduced(source, 7);
        } else {
            QProcess tessgrid;
            tessgrid.start(QStringLiteral(TESSGRID), {QStringLiteral("-q"), src, dst});
            QVERIFY(tessgrid.waitForFinished(60000));
            QCOMPARE(tessgrid.exitCode(), 1);
            error = QString::fromLocal8Bit(tessgrid.readAllStandardError());
        }
    } catch (const tesslib::Error& e) {
        error = QString::fromUtf8(e.what());
    }
    QVERIFY2(error.contains(QStringLiteral("'%1' is damaged: ").arg(src)), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("part of its picture is missing")), qPrintable(error));
    expect_untouched(dst, read);
}

// The same file without the check: it composes, and its grid depends on what
// the heap held, as the fuzz target saw it.
void TestHostile::heic_left_partly_undecoded_differs_by_heap_without_strict_decoding()
{
    if (!tessio::fuzz::heap_fill_works()) QSKIP("this build's allocator cannot be filled (ThreadSanitizer)");
    const QString src = stage(heic_left_partly_undecoded(), QStringLiteral("undecoded.heic"));
    tesslib::detail::set_heif_strict_decoding(false);
    auto strict_again = qScopeGuard([] { tesslib::detail::set_heif_strict_decoding(true); });
    QByteArray grids[2];
    for (int i = 0; i < 2; ++i) {
        tessio::fuzz::fill_new_memory(i == 0 ? 0x55 : 0xaa);
        const QString dst = path(QStringLiteral("grid.png"));
        const Outcome o = compose(src, dst);
        tessio::fuzz::stop_filling_memory();
        QVERIFY2(o.written, qPrintable(o.error));
        grids[i] = read_all(dst);
        QFile::remove(dst);
    }
    QVERIFY(grids[0] != grids[1]);
}

QTEST_GUILESS_MAIN(TestHostile)
#include "test_hostile.moc"
