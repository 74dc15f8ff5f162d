// Progress, cancelling, and the two look-ahead calls (read_image_info and
// grid_info) against what create_image itself does with real files.
#include "sources/sources.h"
#include "support/files.h"
#include "support/gif_bytes.h"
#include <tesslib/tesslib.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tessio::test;

namespace {

const QString kData = QStringLiteral(TESSIO_TEST_DATA);

std::string utf8(const QString& s) { return s.toStdString(); }

// A picture that compresses neither to nothing nor to noise, with alpha
// where asked.
QImage sample(int w, int h, bool alpha)
{
    QImage image(w, h, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const quint32 n = quint32(x * 2654435761u) ^ quint32(y * 40503u);
            *p++ = uchar(x * 255 / w);
            *p++ = uchar(y * 255 / h);
            *p++ = uchar((n >> 13) & 63);
            if (alpha) *p++ = uchar(x < w / 2 ? 128 : 255);
        }
    }
    return image;
}

void save(const QImage& image, const QString& path, bool progressive = false)
{
    QImageWriter writer(path);
    writer.setProgressiveScanWrite(progressive);
    QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
}

// The messages of create_image's failure, or nothing when it succeeds.
std::optional<std::string> create_failure(const QString& src, const QString& dst, int cols, int rows, int gap,
                                          const std::optional<std::string>& bg)
{
    try {
        tesslib::create_image(utf8(src), utf8(dst), cols, rows, gap, bg);
    } catch (const tesslib::Error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// A GIF of one frame, `frame` inside a logical screen of `screen`, its one
// pixel of colour 1; with `transparent`, a graphic control extension names
// colour 0 transparent.
QByteArray gif(QSize screen, QRect frame, bool transparent)
{
    auto le16 = [](int v) { return QByteArray(1, char(v & 0xff)) + char((v >> 8) & 0xff); };
    QByteArray out("GIF89a");
    out += le16(screen.width()) + le16(screen.height()) + char(0x80) + char(0) + char(0);
    out += QByteArray("\x00\x00\x00\xff\x80\x00", 6);  // two colours
    if (transparent)
        out += QByteArray("\x21\xf9\x04\x01\x00\x00\x00\x00", 8);
    out += char(0x2c) + le16(frame.x()) + le16(frame.y()) + le16(frame.width()) + le16(frame.height()) + char(0);
    out += gif_index_1_data(frame.width() * frame.height());
    out += '\x3b';  // trailer
    return out;
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// When the callback sees the fraction reach `at`, the flag is set, either
// there or by another thread while the callback waits for it.
class CancelAt {
public:
    CancelAt(double at, bool from_thread) : at_(at), from_thread_(from_thread) {}
    ~CancelAt()
    {
        if (helper_.joinable()) helper_.join();
    }

    tesslib::Options options()
    {
        tesslib::Options o;
        o.cancel = &flag_;
        o.progress = [this](double f) { seen(f); };
        return o;
    }
    std::atomic<bool>& flag() { return flag_; }
    const std::vector<double>& fractions() const { return fractions_; }

private:
    void seen(double f)
    {
        fractions_.push_back(f);
        if (f < at_ || flag_ || helper_.joinable()) return;
        if (!from_thread_) {
            flag_ = true;
            return;
        }
        helper_ = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::lock_guard lock(mutex_);
            flag_ = true;
            set_.notify_all();
        });
        std::unique_lock lock(mutex_);
        set_.wait(lock, [this] { return flag_.load(); });
    }

    double at_;
    bool from_thread_;
    std::atomic<bool> flag_{false};
    std::vector<double> fractions_;  // the callback runs one call at a time
    std::thread helper_;
    std::mutex mutex_;
    std::condition_variable set_;
};

bool rising(const std::vector<double>& fractions)
{
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        if (fractions[i] < 0 || fractions[i] > 1) return false;
        if (i > 0 && fractions[i] <= fractions[i - 1]) return false;
    }
    return true;
}

}  // namespace

class TestCancel : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString png_source_;
    QString jpeg_source_;
    QString alpha_source_;

    QString path(const QString& name) const { return tmp_.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        png_source_ = path("source.png");
        jpeg_source_ = path("progressive.jpg");
        alpha_source_ = path("alpha.png");
        save(sample(160, 120, false), png_source_);
        save(sample(160, 120, false), jpeg_source_, true);
        save(sample(16, 12, true), alpha_source_);
    }

    void cancel_leaves_destination_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<double>("at");  // a negative fraction: set before the call
        QTest::addColumn<bool>("from_thread");
        struct Moment {
            const char* name;
            double at;
        };
        const Moment moments[] = {{"start", -1}, {"decoding", 0.1}, {"midway", 0.5}, {"last rows", 0.99}};
        for (const char* ext : {"png", "jpg", "bmp", "tif", "webp"})
            for (const Moment& m : moments)
                for (bool thread : {false, true}) {
                    if (m.at < 0 && thread) continue;
                    QTest::addRow("%s %s%s", ext, m.name, thread ? " by another thread" : "")
                        << QStringLiteral("png") << QString::fromLatin1(ext) << m.at << thread;
                }
        // A progressive JPEG, its scans decoded at once on every core as the grid takes its rows.
        for (const char* ext : {"png", "jpg"})
            QTest::addRow("%s from a progressive JPEG, decoding", ext)
                << QStringLiteral("jpg") << QString::fromLatin1(ext) << 0.05 << true;
    }

    void cancel_leaves_destination()
    {
        QFETCH(QString, source);
        QFETCH(QString, extension);
        QFETCH(double, at);
        QFETCH(bool, from_thread);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString src = dir.filePath("in." + source);
        QVERIFY(QFile::copy(source == "png" ? png_source_ : jpeg_source_, src));
        const QString dst = dir.filePath("grid." + extension);
        // The old destination: a valid picture of another size.
        save(sample(7, 5, false), dst);
        const QByteArray before = read_all(dst);
        QVERIFY(!before.isEmpty());
        const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);

        CancelAt cancel(at < 0 ? 0 : at, from_thread);
        if (at < 0) cancel.flag() = true;
        bool cancelled = false;
        try {
            tesslib::create_image(utf8(src), utf8(dst), 6, 30, 3, std::nullopt, cancel.options());
        } catch (const tesslib::Cancelled& e) {
            cancelled = true;
            QVERIFY2(QString::fromStdString(e.what()).contains("grid." + extension), e.what());
        } catch (const tesslib::Error& e) {
            QFAIL(e.what());
        }
        QVERIFY(cancelled);
        QCOMPARE(read_all(dst), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), files);
        QVERIFY(rising(cancel.fractions()));
        if (at >= 0) QVERIFY(!cancel.fractions().empty() && cancel.fractions().back() >= at);
        QVERIFY(cancel.fractions().empty() || cancel.fractions().back() < 1);
    }

    void progress_rises_to_one_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("extension");
        for (const char* ext : {"png", "jpg", "bmp", "tif", "webp"})
            for (const char* src : {"png", "jpg"})
                QTest::addRow("%s to %s", src, ext) << QString::fromLatin1(src) << QString::fromLatin1(ext);
    }

    void progress_rises_to_one()
    {
        QFETCH(QString, source);
        QFETCH(QString, extension);
        const QString src = source == "png" ? png_source_ : jpeg_source_;
        const QString dst = path("done." + extension);
        std::vector<double> fractions;
        std::atomic<bool> never{false};
        tesslib::Options options;
        options.cancel = &never;
        options.progress = [&](double f) { fractions.push_back(f); };
        tesslib::create_image(utf8(src), utf8(dst), 6, 30, 3, std::nullopt, options);

        QVERIFY(rising(fractions));
        QVERIFY(fractions.size() >= 5);  // told along the way, not only at the end
        QCOMPARE(fractions.back(), 1.0);
        const QImage written(dst);
        QCOMPARE(written.size(), QSize(6 * 160 + 7 * 3, 30 * 120 + 31 * 3));
        QVERIFY(QFile::remove(dst));
    }

    // The six-argument form and a call with empty options write the same bytes.
    void options_change_no_byte()
    {
        const QString plain = path("plain.png");
        const QString told = path("told.png");
        tesslib::create_image(utf8(png_source_), utf8(plain), 4, 3, 2, std::string("#336699"));
        std::atomic<bool> never{false};
        tesslib::Options options;
        options.cancel = &never;
        int calls = 0;
        options.progress = [&](double) { ++calls; };
        tesslib::create_image(utf8(png_source_), utf8(told), 4, 3, 2, std::string("#336699"), options);
        QVERIFY(calls > 0);
        QCOMPARE(read_all(told), read_all(plain));
    }

    void grid_info_worked_example_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "png" << "PNG";
        QTest::newRow("jpeg") << "jpeg" << "JPEG";
        QTest::newRow("JPG") << "JPG" << "JPEG";
        QTest::newRow("bmp") << "bmp" << "BMP";
        QTest::newRow("tif") << "tif" << "TIFF";
        QTest::newRow("TIFF") << "TIFF" << "TIFF";
        QTest::newRow("webp") << "webp" << "WEBP";
    }

    void grid_info_worked_example()
    {
        QFETCH(QString, extension);
        QFETCH(QString, format);
        const QString src = path("300x200.png");
        save(sample(300, 200, false), src);
        const QString dst = path("example." + extension);
        const tesslib::GridInfo info = tesslib::grid_info(tesslib::read_image_info(utf8(src)), utf8(dst), 3, 2, 5);
        QCOMPARE(info.width, 920);
        QCOMPARE(info.height, 415);
        QCOMPARE(QString::fromStdString(info.format), format);
        QVERIFY2(info.writable(), info.refusal.c_str());
        tesslib::create_image(utf8(src), utf8(dst), 3, 2, 5);
        QCOMPARE(QImage(dst).size(), QSize(920, 415));
    }

    // Small sources with large counts: every refusal comes before anything
    // is written.
    void grid_info_refuses_as_create_image_data()
    {
        QTest::addColumn<QSize>("tile");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("gap");
        QTest::addColumn<QString>("bg");  // empty: none
        QTest::addColumn<bool>("refused");
        QTest::newRow("over 2^32 pixels") << QSize(100, 100) << false << "big.png" << 700 << 700 << 0 << "" << true;
        QTest::newRow("just under 2^32 pixels")
            << QSize(64, 64) << false << "big.png" << 1024 << 1024 << 0 << "" << false;
        QTest::newRow("JPEG wider than 65500")
            << QSize(100, 10) << false << "wide.jpg" << 656 << 1 << 0 << "" << true;
        QTest::newRow("JPEG exactly 65500 wide")
            << QSize(100, 10) << false << "wide.jpg" << 655 << 1 << 0 << "#ffffff" << false;
        QTest::newRow("JPEG taller than 65500")
            << QSize(10, 100) << false << "tall.jpeg" << 1 << 655 << 1 << "" << true;
        QTest::newRow("alpha to JPEG") << QSize(16, 12) << true << "alpha.jpg" << 2 << 2 << 1 << "" << true;
        QTest::newRow("alpha to JPEG on a colour") << QSize(16, 12) << true << "alpha.jpg" << 2 << 2 << 1
                                                   << "#102030" << true;
        QTest::newRow("unknown extension") << QSize(16, 12) << false << "grid.xyz" << 2 << 2 << 1 << "" << true;
        QTest::newRow("no extension") << QSize(16, 12) << false << "grid" << 2 << 2 << 1 << "" << true;
        QTest::newRow("bad colour") << QSize(16, 12) << false << "grid.png" << 2 << 2 << 1 << "#12345" << true;
        QTest::newRow("no columns") << QSize(16, 12) << false << "grid.png" << 0 << 2 << 1 << "" << true;
        QTest::newRow("Qt canvas over the memory ceiling")
            << QSize(100, 100) << false << "big.bmp" << 200 << 200 << 0 << "" << true;
        QTest::newRow("writable") << QSize(16, 12) << false << "small.webp" << 3 << 2 << 1 << "#ff0000" << false;
    }

    void grid_info_refuses_as_create_image()
    {
        QFETCH(QSize, tile);
        QFETCH(bool, alpha);
        QFETCH(QString, dst);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, gap);
        QFETCH(QString, bg);
        QFETCH(bool, refused);
        const QString src = path(QStringLiteral("tile_%1x%2_%3.png").arg(tile.width()).arg(tile.height()).arg(alpha));
        save(sample(tile.width(), tile.height(), alpha), src);
        const std::optional<std::string> colour = bg.isEmpty() ? std::nullopt : std::optional(utf8(bg));
        const QString out = path(dst);
        const tesslib::GridInfo info =
            tesslib::grid_info(tesslib::read_image_info(utf8(src)), utf8(out), cols, rows, gap, colour);
        QCOMPARE(info.writable(), !refused);
        if (!refused) return;  // writing a 2^32-pixel grid is a benchmark, not a test
        const std::optional<std::string> failure = create_failure(src, out, cols, rows, gap, colour);
        QVERIFY(failure);
        QCOMPARE(QString::fromStdString(info.refusal), QString::fromStdString(*failure));
        QVERIFY(!QFile::exists(out));
    }

    void read_image_info_matches_decode_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* name : {"basn0g01.png", "basn0g16.png", "basn2c16.png", "basn3p08.png", "basn4a08.png",
                                 "basi6a16.png", "tbrn2c08.png", "tbbn3p08.png", "tp1n3p08.png"})
            QTest::newRow(name) << kData + "/pngsuite/" + name;
        for (const char* name : {"testorig.jpg", "testprog.jpg", "cmyk.jpg"})
            QTest::newRow(name) << kData + "/jpeg/" + name;
        for (const char* name : {"palette.gif", "transparent.gif"})
            QTest::newRow(name) << kData + "/gif/" + name;
        // Qt's reader announces the frame's extent where the screen dwarfs the
        // frame, and decodes the screen.
        const struct {
            const char* name;
            QSize screen;
            QRect frame;
            bool transparent;
        } gifs[] = {
            {"gif screen dwarfs the frame", {2010, 3}, {0, 0, 1, 1}, false},
            {"gif frame off the screen", {40, 30}, {100, 200, 2, 2}, false},
            {"gif without a screen", {0, 0}, {3, 2, 4, 5}, false},
            {"gif transparent", {20, 10}, {1, 1, 5, 5}, true},
        };
        for (const auto& g : gifs) {
            const QString file = path(QString::fromLatin1(g.name).replace(' ', '_') + ".gif");
            write_file(file, gif(g.screen, g.frame, g.transparent));
            QTest::newRow(g.name) << file;
        }
    }

    void read_image_info_matches_decode()
    {
        QFETCH(QString, file);
        const tesslib::ImageInfo info = tesslib::read_image_info(utf8(file));
        const tesslib::Image image = tesslib::decode_image(utf8(file));
        QCOMPARE(info.width, image.width);
        QCOMPARE(info.height, image.height);
        QCOMPARE(info.channels, image.channels);
    }

    void read_image_info_of_qt_formats_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("bmp") << "bmp" << false;
        QTest::newRow("tif") << "tif" << false;
        QTest::newRow("tif with alpha") << "tif" << true;
        QTest::newRow("webp with alpha") << "webp" << true;
    }

    void read_image_info_of_qt_formats()
    {
        QFETCH(QString, extension);
        QFETCH(bool, alpha);
        const QString file = path(QStringLiteral("qt_%1.%2").arg(alpha).arg(extension));
        save(sample(33, 21, alpha), file);
        const tesslib::ImageInfo info = tesslib::read_image_info(utf8(file));
        const tesslib::Image image = tesslib::decode_image(utf8(file));
        QCOMPARE(info.width, image.width);
        QCOMPARE(info.height, image.height);
        QCOMPARE(info.channels, image.channels);
    }

    // Palettes and bitmaps through Qt: their channels from what the plug-in
    // tells before decoding (XPM's from its decode).
    void read_image_info_of_palettes_and_bitmaps_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("format");
        QTest::newRow("bmp palette") << "bmp" << int(QImage::Format_Indexed8);
        QTest::newRow("bmp bitmap") << "bmp" << int(QImage::Format_Mono);
        QTest::newRow("tif palette") << "tif" << int(QImage::Format_Indexed8);
        QTest::newRow("tif bitmap") << "tif" << int(QImage::Format_Mono);
        QTest::newRow("pbm") << "pbm" << int(QImage::Format_Mono);
        QTest::newRow("xbm") << "xbm" << int(QImage::Format_Mono);
        // WBMP is no longer read (test_decode's qt_plugins_kept_and_refused).
        QTest::newRow("ico palette") << "ico" << int(QImage::Format_Indexed8);
        QTest::newRow("xpm palette") << "xpm" << int(QImage::Format_Indexed8);
    }

    void read_image_info_of_palettes_and_bitmaps()
    {
        QFETCH(QString, extension);
        QFETCH(int, format);
        const QString file = path(QStringLiteral("palette_%1.%2").arg(format).arg(extension));
        save(sample(33, 21, false).convertToFormat(QImage::Format(format)), file);
        const tesslib::ImageInfo info = tesslib::read_image_info(utf8(file));
        const tesslib::Image image = tesslib::decode_image(utf8(file));
        QCOMPARE(info.width, image.width);
        QCOMPARE(info.height, image.height);
        QCOMPARE(info.channels, image.channels);
    }

    // Cut inside the pixels, a GIF and a palette BMP still tell their size
    // and channels, where create_image refuses them: only the header is read.
    void read_image_info_of_qt_formats_reads_the_header_alone_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("channels");
        const QByteArray transparent = read_all(kData + "/gif/transparent.gif");
        QVERIFY(!transparent.isEmpty());
        write_file(path("cut.gif"), transparent.left(transparent.size() * 2 / 3));
        QTest::newRow("gif") << path("cut.gif") << 32 << 32 << 4;
        // Larger than the library decodes, from a file of a few bytes.
        write_file(path("huge_screen.gif"), gif({18016, 14648}, {0, 16000, 32, 375}, false));
        QTest::newRow("gif of a large screen") << path("huge_screen.gif") << 18016 << 14648 << 3;
        save(sample(40, 30, false).convertToFormat(QImage::Format_Indexed8), path("whole_palette.bmp"));
        const QByteArray bmp = read_all(path("whole_palette.bmp"));
        write_file(path("cut_palette.bmp"), bmp.left(bmp.size() - 100));
        QTest::newRow("bmp palette") << path("cut_palette.bmp") << 40 << 30 << 3;
    }

    void read_image_info_of_qt_formats_reads_the_header_alone()
    {
        QFETCH(QString, file);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, channels);
        const tesslib::ImageInfo info = tesslib::read_image_info(utf8(file));
        QCOMPARE(info.width, width);
        QCOMPARE(info.height, height);
        QCOMPARE(info.channels, channels);
        if (width * height < 1000000)
            QVERIFY(create_failure(file, path("cut_grid.png"), 2, 2, 1, std::nullopt));
    }

    // The pixel data are garbage, the header sound: only the header is read.
    void read_image_info_reads_the_header_alone()
    {
        QByteArray png = read_all(kData + "/pngsuite/basn2c08.png");
        const int idat = png.indexOf("IDAT");
        QVERIFY(idat > 0);
        for (int i = idat + 4; i < png.size() - 12; ++i) png[i] = char(0x5a ^ i);
        const QString file = path("garbage.png");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(png);
        f.close();
        const tesslib::ImageInfo info = tesslib::read_image_info(utf8(file));
        QCOMPARE(info.width, 32);
        QCOMPARE(info.height, 32);
        QCOMPARE(info.channels, 3);
        QVERIFY(create_failure(file, path("garbage_grid.png"), 2, 2, 1, std::nullopt));
    }

    void read_image_info_refuses_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing") << "no such file.png";
        QTest::newRow("not an image") << "text.png";
    }

    void read_image_info_refuses()
    {
        QFETCH(QString, file);
        QFile text(path("text.png"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("just some text, not a picture\n");
        text.close();
        const QString full = path(file);
        std::string info_error;
        try {
            tesslib::read_image_info(utf8(full));
        } catch (const tesslib::Error& e) {
            info_error = e.what();
        }
        const std::optional<std::string> failure = create_failure(full, path("out.png"), 2, 2, 1, std::nullopt);
        QVERIFY(failure);
        QCOMPARE(QString::fromStdString(info_error), QString::fromStdString(*failure));
    }
};

QTEST_MAIN(TestCancel)
#include "test_cancel.moc"
