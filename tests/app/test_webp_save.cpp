// A WebP saved from the window: lossless when its box is checked, every
// pixel of the grid as composed by hand, lossy otherwise, as the file's own
// chunk says and libwebp's dwebp decodes it; the choice kept between runs.
#include "settings.h"
#include "tessio.h"
#include "test_support.h"

#include <QCheckBox>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtEndian>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

namespace {

// The fourcc of the chunk holding a WebP's picture: "VP8 " (lossy) or
// "VP8L" (lossless), walking the RIFF chunks past VP8X and metadata; ""
// when there is none.
QByteArray picture_chunk(const QByteArray& file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WEBP")
        return {};
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const QByteArray fourcc = file.mid(at, 4);
        if (fourcc == "VP8 " || fourcc == "VP8L")
            return fourcc;
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + at + 4);
        at += 8 + size + (size & 1);
    }
    return {};
}

// A tile whose every pixel differs from its neighbours, which no lossy
// coding keeps whole.
QImage busy_tile()
{
    QImage tile(23, 17, QImage::Format_RGB32);
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x)
            tile.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 71) % 256, (x * y * 13) % 256));
    return tile;
}

const QColor BAND(51, 102, 204);

// The grid drawn the plain way: copies of `tile` in `cols` x `rows`, `gap`
// pixels of BAND between and around them.
QImage naive_grid(const QImage& tile, int cols, int rows, int gap)
{
    QImage grid(cols * tile.width() + (cols + 1) * gap, rows * tile.height() + (rows + 1) * gap,
                QImage::Format_RGB32);
    grid.fill(BAND);
    QPainter painter(&grid);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            painter.drawImage(gap + c * (tile.width() + gap), gap + r * (tile.height() + gap), tile);
    return grid;
}

}  // namespace

class TestWebpSave : public QObject, public WindowFixture {
    Q_OBJECT

    QTemporaryDir _settings_dir;
    QString _dwebp;

    // `file` as dwebp decodes it.
    QImage decoded(const QString& file)
    {
        const QString png = file + u".png"_s;
        QProcess dwebp;
        dwebp.start(_dwebp, {file, u"-o"_s, png});
        if (!dwebp.waitForFinished(60000) || dwebp.exitStatus() != QProcess::NormalExit || dwebp.exitCode() != 0)
            return {};
        return QImage(png).convertToFormat(QImage::Format_ARGB32);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_settings_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _settings_dir.path());
        _dwebp = QStandardPaths::findExecutable(u"dwebp"_s);
        QVERIFY2(!_dwebp.isEmpty(), "dwebp (Debian's webp) is needed");
    }

    void init()
    {
        set_lang(u"en"_s);
        QSettings(u"tessio"_s, u"tessio"_s).clear();
        open_window();
    }
    void cleanup() { close_window(); }

    void saved_as_checked_data()
    {
        QTest::addColumn<bool>("lossless");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("chunk");
        QTest::newRow("lossless") << true << u"grid.webp"_s << QByteArray("VP8L");
        QTest::newRow("lossy") << false << u"grid.webp"_s << QByteArray("VP8 ");
        QTest::newRow("lossless, upper-case name") << true << u"GRID.WEBP"_s << QByteArray("VP8L");
    }

    void saved_as_checked()
    {
        QFETCH(bool, lossless);
        QFETCH(QString, name);
        QFETCH(QByteArray, chunk);
        const QImage tile = busy_tile();
        QVERIFY(tile.save(path(u"tile.png"_s)));
        _app->_load_image(path(u"tile.png"_s));
        w<QSpinBox>("_spin_cols")->setValue(3);
        w<QSpinBox>("_spin_rows")->setValue(2);
        w<QSpinBox>("_spin_gap")->setValue(4);
        _dialogs->color_answer = BAND;
        QTest::mouseClick(w<QPushButton>("_btn_bg"), Qt::LeftButton);
        w<QCheckBox>("_check_lossless")->setChecked(lossless);
        _dialogs->save_answer = path(name);
        QTest::mouseClick(w<QPushButton>("_btn_gen"), Qt::LeftButton);
        QVERIFY(probe().job_ends());
        QCOMPARE(w<QLabel>("_lbl_status")->text(), u"Image saved"_s);

        QFile file(path(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(picture_chunk(file.readAll()), chunk);
        const QImage got = decoded(path(name));
        const QImage want = naive_grid(tile, 3, 2, 4).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(got.size(), want.size());
        // Lossy coding of such a tile changes pixels; lossless keeps them all.
        QCOMPARE(got == want, lossless);
    }

    // The box beside the quality names the formats it is for, in the
    // interface language, and is kept for the next window and the next run.
    void worded_and_remembered_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QTest::newRow("en") << u"en"_s << u"Lossless WEBP"_s
                            << u"Save a WEBP file losslessly, every pixel as the grid has it; the quality then "
                               u"says how hard to work for a smaller file"_s;
        QTest::newRow("es") << u"es"_s << u"WEBP sin pérdida"_s
                            << u"Guardar un archivo WEBP sin pérdida, cada píxel como lo tiene la cuadrícula; la "
                               u"calidad indica entonces cuánto se trabaja por un archivo más chico"_s;
    }

    void worded_and_remembered()
    {
        QFETCH(QString, lang);
        QFETCH(QString, text);
        QFETCH(QString, tip);
        close_window();
        set_lang(lang);
        open_window();
        auto* box = w<QCheckBox>("_check_lossless");
        QCOMPARE(box->text(), text);
        QCOMPARE(box->toolTip(), tip);
        QVERIFY(!box->isChecked());
        QCOMPARE(Settings().lossless(), false);

        box->setChecked(true);
        QCOMPARE(Settings().lossless(), true);
        QCOMPARE(QSettings(u"tessio"_s, u"tessio"_s).value(u"webp/lossless"_s).toBool(), true);
        close_window();
        open_window();
        QVERIFY(w<QCheckBox>("_check_lossless")->isChecked());
        w<QCheckBox>("_check_lossless")->setChecked(false);
        close_window();
        open_window();
        QVERIFY(!w<QCheckBox>("_check_lossless")->isChecked());
    }
};

QTEST_MAIN(TestWebpSave)
#include "test_webp_save.moc"
