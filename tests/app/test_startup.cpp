// Start-up: the message catalogue, the language, the command line and the
// standard folders; the real program is run as a process, under Xvfb where it
// must show its window.
#include "error_text.h"
#include "support/files.h"
#include "support/png_bytes.h"
#include "support/xsession.h"
#include "tessio.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <clocale>
#include <memory>

using namespace tessio;
using namespace tessio::test;
using namespace Qt::StringLiterals;

// The tests that show the window skip without Xvfb and xdotool, and fail when
// the server is there but did not come up.
#define NEED_X_SERVER()                                          \
    do {                                                         \
        if (!_x_missing.isEmpty())                               \
            QSKIP(qPrintable(u"needs "_s + _x_missing));         \
        QVERIFY2(!_x.display().isEmpty(), qPrintable(_x_error)); \
    } while (false)

namespace {

// How long the real program and xdotool may take to start, show a window,
// answer or end: far more than they need, so that only one that hangs meets
// it, on a loaded machine too (every core busy, another tree building
// beside), where 20 seconds were once too few for the window to show.
constexpr int DEADLINE_MS = 120000;

// The version the program must report: the project's, as CMake has it.
const QString VERSION_TEXT = QStringLiteral(TESSIO_PROJECT_VERSION);

// tests/data lies two levels below the root.
const QString SOURCE_ROOT = QStringLiteral(TESSIO_TEST_DATA) + u"/../.."_s;

const QStringList LOCALE_VARS = {u"LANG"_s, u"LANGUAGE"_s, u"LC_ALL"_s, u"LC_CTYPE"_s, u"LC_MESSAGES"_s};

// The process environment without any locale or display settings.
QProcessEnvironment bare_environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : LOCALE_VARS)
        env.remove(name);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The work files a program made in `tmp`, by their prefix.
QFileInfoList work_files(const QString& tmp, const QString& prefix)
{
    return QDir(tmp).entryInfoList({prefix + u"*.png"_s}, QDir::Files);
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT

private:
    XSession _x;
    QString _x_missing;  // the X tools not installed
    QString _x_error;    // why the X server did not come up

    // Starts the real program on the test's X server and returns once its
    // window is on screen, with the window's id; "" when it never showed.
    QString start_window(QProcess& program, const QStringList& args, const QProcessEnvironment& locale,
                         const QString& cwd, const QString& tmp)
    {
        QProcessEnvironment env = bare_environment();
        for (const QString& name : locale.keys())
            env.insert(name, locale.value(name));
        env.insert(u"DISPLAY"_s, _x.display());
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"TMPDIR"_s, tmp);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(cwd);
        program.start(QStringLiteral(TESSIO_BINARY), args);
        if (!program.waitForStarted(DEADLINE_MS))
            return {};

        // xdotool waits for the window (--sync), and is asked again while the
        // program runs: this xdotool's search (before 3.20210804) ends with
        // BadWindow when a window it listed is destroyed before it reads it,
        // as the windows a starting program makes and drops are.
        QProcessEnvironment search_env = QProcessEnvironment::systemEnvironment();
        search_env.insert(u"DISPLAY"_s, _x.display());
        const QDeadlineTimer deadline(DEADLINE_MS);
        while (program.state() == QProcess::Running && !deadline.hasExpired()) {
            QProcess search;
            search.setProcessEnvironment(search_env);
            search.start(u"xdotool"_s, {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--pid"_s,
                                        QString::number(program.processId())});
            if (!search.waitForFinished(int(std::max<qint64>(1, deadline.remainingTime())))) {
                search.kill();
                search.waitForFinished();
                return {};
            }
            const QString id =
                QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).value(0);
            if (!id.isEmpty())
                return id;
        }
        return {};
    }

    QString window_name(const QString& id)
    {
        QProcess query;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, _x.display());
        query.setProcessEnvironment(env);
        query.start(u"xdotool"_s, {u"getwindowname"_s, id});
        query.waitForFinished(DEADLINE_MS);
        return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    }

    static void stop(QProcess& program)
    {
        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished();
        }
    }

    // Runs a copy of the program named `exe_name` with `args`, no display
    // and `locale` (empty: none), and gives what it printed; it must end
    // with status 0, write no error and build no window.
    static void run_alone(const QString& exe_name, const QStringList& args, const QString& locale, QString& out)
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = dir.filePath(exe_name);
        QVERIFY(QFile::copy(QStringLiteral(TESSIO_BINARY), exe));
        QVERIFY(QDir(dir.path()).mkdir(u"tmp"_s));

        QProcess program;
        QProcessEnvironment env = bare_environment();
        env.insert(u"TMPDIR"_s, dir.filePath(u"tmp"_s));
        if (!locale.isEmpty())
            env.insert(u"LC_ALL"_s, locale);
        program.setProcessEnvironment(env);
        program.start(exe, args);
        QVERIFY(program.waitForFinished(DEADLINE_MS));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardError(), QByteArray());
        out = QString::fromUtf8(program.readAllStandardOutput());
        // No window was built: it would have made its work files.
        QVERIFY(QDir(dir.filePath(u"tmp"_s)).isEmpty());
    }

private slots:
    // A failure here would skip every test: the X tests report it instead.
    void initTestCase()
    {
        _x_missing = XSession::missing({u"Xvfb"_s, u"xdotool"_s});
        if (_x_missing.isEmpty())
            _x.start(u"800x600x24"_s, &_x_error);
    }

    void cleanupTestCase() { _x.stop(); }

    void init() { set_lang(u"en"_s); }

    void catalogue_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("es");
        QTest::addColumn<QString>("en");
        const QList<std::array<QString, 3>> rows = {
            {u"title"_s, u"Imagen a cuadrícula"_s, u"Image to grid"_s},
            {u"load_image"_s, u"CARGAR IMAGEN"_s, u"LOAD IMAGE"_s},
            {u"background"_s, u"FONDO"_s, u"BACKGROUND"_s},
            {u"save_image"_s, u"GUARDAR IMAGEN"_s, u"SAVE IMAGE"_s},
            {u"copy_image"_s, u"COPIAR"_s, u"COPY"_s},
            {u"color_title"_s, u"Elegir color de fondo"_s, u"Choose background color"_s},
            {u"open_title"_s, u"Seleccionar imagen"_s, u"Select image"_s},
            {u"open_types"_s, u"Imágenes"_s, u"Images"_s},
            {u"open_all"_s, u"Todos los archivos"_s, u"All files"_s},
            {u"save_title"_s, u"Guardar imagen generada"_s, u"Save generated image"_s},
            {u"lbl_cols"_s, u"COLUMNAS"_s, u"COLUMNS"_s},
            {u"lbl_rows"_s, u"FILAS"_s, u"ROWS"_s},
            {u"lbl_gap"_s, u"SEPARADOR"_s, u"SEPARATOR"_s},
            {u"err_no_img"_s, u"Seleccioná una imagen de entrada."_s, u"Please select an input image."_s},
            {u"sheet_calibrate"_s, u"Calibrar impresora…"_s, u"Calibrate printer…"_s},
            {u"sheet_turn_left"_s, u"Girar un cuarto a la izquierda"_s, u"Turn a quarter left"_s},
            {u"sheet_turn_right"_s, u"Girar un cuarto a la derecha"_s, u"Turn a quarter right"_s},
            {u"sheet_zoom"_s, u"Ampliación"_s, u"Zoom"_s},
            {u"sheet_crop_reset"_s, u"Restablecer"_s, u"Reset"_s},
            {u"calibration_up"_s, u"%1\u00a0mm arriba"_s, u"%1\u00a0mm up"_s},
            {u"ok_msg"_s, u"Imagen guardada"_s, u"Image saved"_s},
            {u"copy_ok"_s, u"Imagen copiada al portapapeles"_s, u"Image copied to clipboard"_s},
            {u"open_folder"_s, u"Abrir carpeta"_s, u"Open folder"_s},
            {u"view_image"_s, u"Ver imagen"_s, u"View image"_s},
            {u"transparent"_s, u"Transparente"_s, u"Transparent"_s},
            {u"preview_err"_s, u"No se pudo generar la vista previa."_s, u"Could not generate preview."_s},
            {u"job_cancelled"_s, u"Cancelado"_s, u"Cancelled"_s},
            {u"cancel"_s, u"Cancelar"_s, u"Cancel"_s},
            {u"progress_name"_s, u"Progreso de la cuadrícula"_s, u"Progress of the grid"_s},
            {u"reset_bg_name"_s, u"Quitar color de fondo"_s, u"Remove background color"_s},
            {u"tip_open"_s, u"Abrir una imagen (%1)"_s, u"Open an image (%1)"_s},
            {u"tip_save"_s, u"Guardar la cuadrícula en un archivo (%1)"_s, u"Save the grid to a file (%1)"_s},
            {u"tip_copy"_s, u"Copiar la cuadrícula al portapapeles (%1)"_s, u"Copy the grid to the clipboard (%1)"_s},
            {u"tip_cancel"_s, u"Detener el trabajo en curso (%1)"_s, u"Stop the running job (%1)"_s},
            {u"grid_size"_s, u"%1 × %2 px"_s, u"%1 × %2 px"_s},
            {u"print_sheet"_s, u"IMPRIMIR HOJA"_s, u"PRINT SHEET"_s},
            {u"tip_print"_s, u"Imprimir copias en papel o guardarlas como PDF (%1)"_s, u"Print copies on paper, or save them as PDF (%1)"_s},
            {u"sheet_title"_s, u"Imprimir hoja"_s, u"Print sheet"_s},
            {u"sheet_preview_name"_s, u"Vista previa de la hoja"_s, u"Preview of the sheet"_s},
            {u"sheet_print"_s, u"Imprimir…"_s, u"Print…"_s},
            {u"sheet_save_pdf"_s, u"Guardar PDF…"_s, u"Save PDF…"_s},
            {u"sheet_close"_s, u"Cerrar"_s, u"Close"_s},
            {u"sheet_width_of"_s, u"%1: ancho"_s, u"%1: width"_s},
            {u"sheet_height_of"_s, u"%1: alto"_s, u"%1: height"_s},
            {u"sheet_unit_of"_s, u"%1: unidad"_s, u"%1: unit"_s},
            {u"sheet_custom"_s, u"Tamaño personalizado"_s, u"Custom size"_s},
            {u"sheet_paper"_s, u"Papel"_s, u"Paper"_s},
            {u"sheet_orientation"_s, u"Orientación"_s, u"Orientation"_s},
            {u"sheet_automatic"_s, u"Automática (la que admite más)"_s, u"Automatic (the one that holds more)"_s},
            {u"sheet_portrait"_s, u"Vertical"_s, u"Portrait"_s},
            {u"sheet_landscape"_s, u"Horizontal"_s, u"Landscape"_s},
            {u"sheet_tile"_s, u"Tamaño de cada copia"_s, u"Tile size"_s},
            {u"sheet_tile_grid"_s, u"La cuadrícula de la imagen, %1 × %2"_s, u"The picture's grid, %1 × %2"_s},
            {u"sheet_tile_wallet"_s, u"Billetera, %1"_s, u"Wallet, %1"_s},
            {u"sheet_tile_natural"_s, u"El tamaño propio de la imagen"_s, u"The picture's own size"_s},
            {u"sheet_placement"_s, u"Imagen"_s, u"Picture"_s},
            {u"sheet_fit"_s, u"Entera, ajustada a la copia"_s, u"Whole, fitted to the tile"_s},
            {u"sheet_fill"_s, u"Llenando la copia, recortada"_s, u"Filling the tile, cut to it"_s},
            {u"sheet_copies"_s, u"Copias en la hoja"_s, u"Copies on the sheet"_s},
            {u"sheet_as_many"_s, u"Las que quepan"_s, u"As many as fit"_s},
            {u"sheet_skip"_s, u"Posiciones vacías al principio"_s, u"Empty positions first"_s},
            {u"sheet_margin"_s, u"Margen"_s, u"Margin"_s},
            {u"sheet_gap"_s, u"Separación"_s, u"Gap"_s},
            {u"sheet_marks"_s, u"Marcas de corte"_s, u"Cut marks"_s},
            {u"sheet_one_copy"_s, u"1 copia"_s, u"1 copy"_s},
            {u"sheet_n_copies"_s, u"%1 copias"_s, u"%1 copies"_s},
            {u"sheet_summary"_s, u"%1 de %2 en %3 %4"_s, u"%1 of %2 on %3 %4"_s},
            {u"sheet_skipped"_s, u"%1 saltadas"_s, u"%1 skipped"_s},
            {u"sheet_one_turned"_s, u"1 girada"_s, u"1 turned"_s},
            {u"sheet_turned"_s, u"%1 giradas"_s, u"%1 turned"_s},
            {u"sheet_turn_to_fill"_s, u"Llenar el resto con copias giradas"_s, u"Fill the rest with turned copies"_s},
            {u"sheet_ppi"_s, u"%1\u00a0ppp"_s, u"%1\u00a0ppi"_s},
            {u"unit_in"_s, u"pulg."_s, u"in"_s},
            {u"unit_mm"_s, u"mm"_s, u"mm"_s},
            {u"unit_cm"_s, u"cm"_s, u"cm"_s},
            {u"unit_pt"_s, u"pt"_s, u"pt"_s},
            {u"paper_letter"_s, u"Carta"_s, u"Letter"_s},
            {u"paper_legal"_s, u"Legal"_s, u"Legal"_s},
            {u"sheet_assumed"_s, u"La imagen no indica su resolución: se toma %1\u00a0ppp."_s, u"The picture states no resolution: taken as %1\u00a0ppi."_s},
            {u"sheet_portrait_word"_s, u"vertical"_s, u"portrait"_s},
            {u"sheet_landscape_word"_s, u"horizontal"_s, u"landscape"_s},
            {u"sheet_pages"_s, u"%1 páginas"_s, u"%1 pages"_s},
            {u"sheet_soft"_s, u"A %1\u00a0ppp las copias saldrán borrosas."_s, u"At %1\u00a0ppi the copies will print soft."_s},
            {u"sheet_save_title"_s, u"Guardar la hoja como PDF"_s, u"Save the sheet as PDF"_s},
            {u"sheet_saved"_s, u"Hoja guardada"_s, u"Sheet saved"_s},
            {u"sheet_saved_to"_s, u"Hoja guardada en %1"_s, u"Sheet saved to %1"_s},
            {u"sheet_printed"_s, u"Hoja enviada a la impresora"_s, u"Sheet sent to the printer"_s},
            {u"preview_hint"_s, u"Abrí una imagen, arrastrala hasta acá o pegala"_s,
             u"Open a picture, drop one here, or paste one"_s},
            {u"no_display"_s, u"tessio necesita una sesión gráfica: no están definidas ni DISPLAY ni WAYLAND_DISPLAY."_s,
             u"tessio needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set."_s},
            {u"lbl_quality"_s, u"CALIDAD %1"_s, u"%1 QUALITY"_s},
            {u"lbl_subsampling"_s, u"COLOR JPEG"_s, u"JPEG COLOR"_s},
            {u"lbl_lossless"_s, u"%1 sin pérdida"_s, u"Lossless %1"_s},
            {u"tip_lossless"_s,
             u"Guardar un archivo %1 sin pérdida, cada píxel como lo tiene la cuadrícula; la calidad indica entonces cuánto se trabaja por un archivo más chico"_s,
             u"Save a %1 file losslessly, every pixel as the grid has it; the quality then says how hard to work for a smaller file"_s},
            {u"tip_quality"_s, u"Calidad de un archivo %1 guardado, de 1 a 100 (75 por defecto)"_s,
             u"Quality of a saved %1 file, 1 to 100 (75 by default)"_s},
            {u"not_readable"_s,
             u"No se abrió: '%1' no termina en la extensión de un formato de imagen que tessio lea (%2)."_s,
             u"Not opened: '%1' does not end in the extension of a picture format tessio reads (%2)."_s},
            {u"title_of"_s, u"%1 — Imagen a cuadrícula"_s, u"%1 — Image to grid"_s},
            {u"pasted_image"_s, u"Imagen pegada"_s, u"Pasted image"_s},
            {u"pasted_stem"_s, u"pegada"_s, u"pasted"_s},
            {u"gap_unit"_s, u" px"_s, u" px"_s},
            {u"tip_subsampling"_s,
             u"Resolución del color de un JPEG: 4:4:4 mantiene nítidos los bordes de los separadores; 4:2:0 (por defecto) da archivos más pequeños"_s,
             u"Color resolution of a JPEG: 4:4:4 keeps the separators' edges sharp; 4:2:0 (the default) makes smaller files"_s},
        };
        for (const auto& row : rows)
            QTest::newRow(qPrintable(row[0])) << row[0] << row[1] << row[2];
    }

    void catalogue()
    {
        QFETCH(QString, key);
        QFETCH(QString, es);
        QFETCH(QString, en);
        set_lang(u"es"_s);
        QCOMPARE(tk_msg(key), es);
        set_lang(u"en"_s);
        QCOMPARE(tk_msg(key), en);
        // Any other language reads English.
        set_lang(u"fr"_s);
        QCOMPARE(tk_msg(key), en);
    }

    void catalogue_holds_every_key_in_two_languages()
    {
        const auto& all = messages();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.value(u"es"_s).size(), 314);
        QCOMPARE(all.value(u"en"_s).size(), 314);
        QStringList es = all.value(u"es"_s).keys();
        QStringList en = all.value(u"en"_s).keys();
        es.sort();
        en.sort();
        QCOMPARE(es, en);

        // Every key the window's code asks for by name is there in both: a
        // text shown without a Spanish entry would read as its key.
        const QRegularExpression call(uR"re(\b(?:tk_)?msg\()re"_s);
        const QRegularExpression literal(uR"re("([a-z][A-Za-z0-9_]*[A-Za-z0-9])")re"_s);
        QStringList missing;
        qsizetype asked = 0;
        const QString app = SOURCE_ROOT + u"/app"_s;
        for (QDirIterator file(app, {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
             file.hasNext();) {
            const QString name = QDir(app).relativeFilePath(file.next());
            const QString code = QString::fromUtf8(read_all(file.filePath()));
            for (auto found = call.globalMatch(code); found.hasNext();) {
                // The call's arguments, up to its closing parenthesis.
                const qsizetype begin = found.next().capturedEnd();
                qsizetype end = begin;
                for (int depth = 1; end < code.size() && depth > 0; ++end)
                    depth += code[end] == u'(' ? 1 : code[end] == u')' ? -1 : 0;
                for (auto key = literal.globalMatch(code.mid(begin, end - begin)); key.hasNext();) {
                    const QString k = key.next().captured(1);
                    ++asked;
                    for (const QString& lang : {u"es"_s, u"en"_s}) {
                        if (!all.value(lang).contains(k))
                            missing << name + u": "_s + k + u" ("_s + lang + u')';
                    }
                }
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", "_s)));
        // The walk found the calls: most of the catalogue is asked for so.
        QVERIFY2(asked > 200, qPrintable(QString::number(asked)));
    }

    void library_failures_in_the_window_language_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("request");  // what is asked of the library, below
        QTest::addColumn<QString>("text");     // {dir}: the test's folder
        QTest::newRow("missing source, Spanish")
            << u"es"_s << u"missing"_s << u"no se puede abrir '{dir}/gone.png': No existe el archivo o la carpeta"_s;
        QTest::newRow("missing source, French") << u"fr"_s << u"missing"_s
                                                << u"cannot open '{dir}/gone.png': No such file or directory"_s;
        QTest::newRow("not an image, Spanish")
            << u"es"_s << u"notes"_s << u"'{dir}/notes.png' no es una imagen en un formato conocido"_s;
        // A length with the language's decimal sign, a paper by its name there.
        QTest::newRow("margin, Spanish") << u"es"_s << u"margin"_s
                                         << u"un margen de 110,5\u00a0mm no deja lugar en Carta"_s;
        QTest::newRow("margin, English") << u"en"_s << u"margin"_s
                                         << u"a margin of 110.5\u00a0mm leaves no room on Letter"_s;
        QTest::newRow("option, Spanish") << u"es"_s << u"quality"_s << u"calidad: 1000 no está entre 1 y 100"_s;
        QTest::newRow("bleed, Spanish")
            << u"es"_s << u"bleed"_s
            << u"una copia de 90\u00a0×\u00a0130\u00a0mm con un sangrado de 2,5\u00a0mm alrededor ocupa 95\u00a0×\u00a0135\u00a0mm, "
               u"más que el área imprimible de A6 vertical (94\u00a0×\u00a0137\u00a0mm): elegí un sangrado o una copia más "
               u"chicos, o un margen menor"_s;
        QTest::newRow("crop, Spanish")
            << u"es"_s << u"crop"_s
            << u"el recorte de 1200 × 900 píxeles en (10, 20) se sale de la imagen, que tiene 1000 × 800 píxeles: "
               u"movelo o achicalo"_s;
        QTest::newRow("turn, Spanish") << u"es"_s << u"turn"_s
                                       << u"un giro de 45 grados no es un cuarto de vuelta: elegí 90 (horario) o 270 "
                                          u"(antihorario)"_s;
        // Groups of three however long the number, as in a count.
        QTest::newRow("scale, Spanish")
            << u"es"_s << u"scale"_s
            << u"una página se puede escalar del 90\u00a0% al 110\u00a0%, no al 1.234.567,5\u00a0%: el error de una "
               u"impresora es de un pequeño porcentaje, y el tamaño de las copias se elige en «Tamaño de cada copia»"_s;
        QTest::newRow("pixels, Spanish")
            << u"es"_s << u"huge"_s
            << u"'{dir}/huge.png' tiene 100.000 × 100.000 píxeles: es demasiado grande para abrirla (límite: 1\u00a0GiB "
               u"decodificados)"_s;
        QTest::newRow("document, Spanish")
            << u"es"_s << u"document"_s << u"'eu-pasport' no es un documento conocido: probá con eu-passport"_s;
    }

    // The library's failures as the window tells them: by their kinds, in its
    // language, the system's reason and the numbers too; what() stays English.
    void library_failures_in_the_window_language()
    {
        QFETCH(QString, lang);
        QFETCH(QString, request);
        QFETCH(QString, text);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string notes = dir.filePath(u"notes.png"_s).toStdString();
        QFile file(QString::fromStdString(notes));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("shopping: bread, milk\n");
        file.close();
        // A PNG header that claims 100000 x 100000 pixels: refused before a
        // pixel is read.
        const QString huge = dir.filePath(u"huge.png"_s);
        write_all(huge, png_file(png_ihdr(100000, 100000, 8, 2), {}, zlib_stream(QByteArray(4, '\0'))));
        set_lang(lang);
        const auto restore = qScopeGuard([] { set_lang(u"en"_s); });
        try {
            if (request == u"missing")
                tesslib::read_image_info(dir.filePath(u"gone.png"_s).toStdString());
            if (request == u"notes")
                tesslib::read_image_info(notes);
            if (request == u"huge")
                tesslib::read_image_info(huge.toStdString());
            if (request == u"document")
                tesslib::document_named("eu-pasport");
            if (request == u"margin") {
                tesslib::Sheet sheet;
                sheet.paper = tesslib::paper_named("Letter");
                sheet.margin_pt = 110.5 * 72 / 25.4;
                sheet.tile_width_pt = sheet.tile_height_pt = 72;
                tesslib::plan_sheet(sheet, 100, 100);
            }
            if (request == u"bleed") {
                tesslib::Sheet sheet;
                sheet.paper = tesslib::paper_named("A6");
                sheet.orientation = tesslib::SheetOrientation::Portrait;
                sheet.margin_pt = 5.5 * 72 / 25.4;
                sheet.tile_width_pt = 90 * 72 / 25.4;
                sheet.tile_height_pt = 130 * 72 / 25.4;
                sheet.placement = tesslib::Placement::Fill;
                sheet.bleed_pt = 2.5 * 72 / 25.4;
                tesslib::plan_sheet(sheet, 100, 100);
            }
            if (request == u"scale") {
                tesslib::Sheet sheet;
                sheet.paper = tesslib::paper_named("A4");
                sheet.tile_width_pt = sheet.tile_height_pt = 72;
                sheet.transform.scale_x = 12345.675;
                tesslib::plan_sheet(sheet, 100, 100);
            }
            if (request == u"crop" || request == u"turn") {
                tesslib::Sheet sheet;
                sheet.tile_width_pt = sheet.tile_height_pt = 72;
                if (request == u"crop") sheet.crop = tesslib::PixelRect{10, 20, 1200, 900};
                else sheet.turn = 45;
                tesslib::plan_sheet(sheet, 1000, 800);
            }
            if (request == u"quality") {
                tesslib::Options options;
                options.quality = 1000;
                tesslib::create_image(notes, dir.filePath(u"out.jpg"_s).toStdString(), 2, 2, 0, std::nullopt, options);
            }
            QFAIL("the library did not refuse");
        } catch (const tesslib::Error& e) {
            QCOMPARE(error_text(e), QString(text).replace(u"{dir}"_s, dir.path()));
            QVERIFY(e.kind() != tesslib::ErrorKind::Other);
        }
    }

    void unknown_key_reads_as_itself()
    {
        for (const QString& language : {u"es"_s, u"en"_s, u"de"_s}) {
            set_lang(language);
            QCOMPARE(tk_msg(u"no_such_key"_s), u"no_such_key"_s);
        }
    }

    void language_from_locale_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lang");
        QTest::newRow("es_AR.UTF-8") << u"es_AR.UTF-8"_s << u"es"_s;
        QTest::newRow("es_ES") << u"es_ES"_s << u"es"_s;
        QTest::newRow("fr_FR.UTF-8") << u"fr_FR.UTF-8"_s << u"fr"_s;
        QTest::newRow("pt_BR.utf8") << u"pt_BR.utf8"_s << u"pt"_s;
        QTest::newRow("ca_ES@valencia") << u"ca_ES@valencia"_s << u"ca"_s;
        QTest::newRow("C") << u"C"_s << u"en"_s;
        QTest::newRow("C.UTF-8") << u"C.UTF-8"_s << u"en"_s;
        QTest::newRow("POSIX") << u"POSIX"_s << u"en"_s;
        QTest::newRow("empty") << QString() << u"en"_s;
    }

    void language_from_locale_name()
    {
        QFETCH(QString, name);
        QFETCH(QString, lang);
        QCOMPARE(lang_from_locale_name(name), lang);
    }

    void language_from_windows_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lang");
        QTest::newRow("es-AR") << u"es-AR"_s << u"es"_s;
        QTest::newRow("en-US") << u"en-US"_s << u"en"_s;
        QTest::newRow("sr-Latn-RS") << u"sr-Latn-RS"_s << u"sr"_s;
        QTest::newRow("es") << u"es"_s << u"es"_s;
        QTest::newRow("empty") << QString() << u"en"_s;
    }

    void language_from_windows_name()
    {
        QFETCH(QString, name);
        QFETCH(QString, lang);
        QCOMPARE(lang_from_windows_name(name), lang);
    }

    // The real detection, reading the process locale from the environment.
    void detect_language_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("lang");
        QTest::newRow("LC_ALL es_AR") << u"LC_ALL"_s << u"es_AR.UTF-8"_s << u"es"_s;
        QTest::newRow("LANG es_AR") << u"LANG"_s << u"es_AR.UTF-8"_s << u"es"_s;
        QTest::newRow("LC_CTYPE pt_BR") << u"LC_CTYPE"_s << u"pt_BR.UTF-8"_s << u"pt"_s;
        QTest::newRow("LANG fr_FR") << u"LANG"_s << u"fr_FR.UTF-8"_s << u"fr"_s;
        QTest::newRow("LC_ALL C") << u"LC_ALL"_s << u"C"_s << u"en"_s;
        QTest::newRow("LC_ALL POSIX") << u"LC_ALL"_s << u"POSIX"_s << u"en"_s;
        QTest::newRow("LANG C.UTF-8") << u"LANG"_s << u"C.UTF-8"_s << u"en"_s;
        QTest::newRow("not installed") << u"LC_ALL"_s << u"xx_YY.UTF-8"_s << u"en"_s;
        QTest::newRow("nothing set") << QString() << QString() << u"en"_s;
    }

    void detect_language()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, lang);
        QHash<QString, QByteArray> saved;
        for (const QString& name : LOCALE_VARS) {
            if (qEnvironmentVariableIsSet(name.toLatin1().constData()))
                saved.insert(name, qgetenv(name.toLatin1().constData()));
            qunsetenv(name.toLatin1().constData());
        }
        const QByteArray old_locale = std::setlocale(LC_ALL, nullptr);
        const auto restore = qScopeGuard([&] {
            for (const QString& name : LOCALE_VARS) {
                if (saved.contains(name))
                    qputenv(name.toLatin1().constData(), saved.value(name));
                else
                    qunsetenv(name.toLatin1().constData());
            }
            std::setlocale(LC_ALL, old_locale.constData());
        });
        if (!variable.isEmpty())
            qputenv(variable.toLatin1().constData(), value.toUtf8());
        QCOMPARE(_detect_lang(), lang);
    }

    void pictures_dir_data()
    {
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{} << QStringList{} << QString();
        QTest::newRow("Pictures") << QStringList{u"Pictures"_s} << QStringList{} << u"Pictures"_s;
        QTest::newRow("Images beats Pictures") << QStringList{u"Pictures"_s, u"Images"_s} << QStringList{}
                                               << u"Images"_s;
        QTest::newRow("Imágenes beats Pictures") << QStringList{u"Pictures"_s, u"Imágenes"_s} << QStringList{}
                                                 << u"Imágenes"_s;
        QTest::newRow("all three") << QStringList{u"Pictures"_s, u"Images"_s, u"Imágenes"_s} << QStringList{}
                                   << u"Imágenes"_s;
        QTest::newRow("a file is no folder") << QStringList{u"Pictures"_s} << QStringList{u"Imágenes"_s}
                                             << u"Pictures"_s;
        QTest::newRow("only a file") << QStringList{} << QStringList{u"Pictures"_s} << QString();
    }

    void pictures_dir()
    {
        QFETCH(QStringList, dirs);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        for (const QString& name : dirs)
            QVERIFY(QDir(home.path()).mkdir(name));
        for (const QString& name : files) {
            QFile file(home.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QByteArray old_home = qgetenv("HOME");
        const auto restore = qScopeGuard([&] { qputenv("HOME", old_home); });
        qputenv("HOME", QFile::encodeName(home.path()));

        QCOMPARE(_get_pictures_dir(), expected.isEmpty() ? home.path() : home.filePath(expected));
    }

    void base_path()
    {
        // From the build tree: the source tree's root, where the icon lies.
        QCOMPARE(QFileInfo(_get_base_path()).canonicalFilePath(), QFileInfo(SOURCE_ROOT).canonicalFilePath());
        QVERIFY(QFileInfo(QDir(_get_base_path()).filePath(u"tessio.svg"_s)).isFile());

        // Installed: the data folder beside the executable's folder.
        QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkpath(u"bin"_s));
        const QString bin = prefix.filePath(u"bin"_s);
        QCOMPARE(QFileInfo(_resolve_base_path(bin)).canonicalFilePath(), QFileInfo(SOURCE_ROOT).canonicalFilePath());
        QVERIFY(QDir(prefix.path()).mkpath(u"share/tessio"_s));
        QCOMPARE(_resolve_base_path(bin), prefix.filePath(u"share/tessio"_s));
    }

    // `image`: what the window opens; `file`: what it is told of, and
    // refuses by name when it is not `image`.
    void command_line_rule_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("version");
        QTest::addColumn<bool>("help");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("file");
        QTest::newRow("none") << QStringList{} << false << false << QString() << QString();
        QTest::newRow("-v") << QStringList{u"-v"_s} << true << false << QString() << QString();
        QTest::newRow("--version") << QStringList{u"--version"_s} << true << false << QString() << QString();
        QTest::newRow("-V") << QStringList{u"-V"_s} << false << false << QString() << QString();
        QTest::newRow("-version") << QStringList{u"-version"_s} << false << false << QString() << QString();
        QTest::newRow("--VERSION") << QStringList{u"--VERSION"_s} << false << false << QString() << QString();
        QTest::newRow("-h") << QStringList{u"-h"_s} << false << true << QString() << QString();
        QTest::newRow("--help") << QStringList{u"--help"_s, u"x.png"_s} << false << true << QString() << QString();
        QTest::newRow("-help") << QStringList{u"-help"_s} << false << false << QString() << QString();
        QTest::newRow("PHOTO.JPG") << QStringList{u"PHOTO.JPG"_s} << false << false << u"PHOTO.JPG"_s << u"PHOTO.JPG"_s;
        QTest::newRow("relative jpeg") << QStringList{u"../a b/x.Jpeg"_s} << false << false << u"../a b/x.Jpeg"_s
                                       << u"../a b/x.Jpeg"_s;
        QTest::newRow("png then more") << QStringList{u"c.png"_s, u"-v"_s} << false << false << u"c.png"_s << u"c.png"_s;
        QTest::newRow("photo.gif") << QStringList{u"photo.gif"_s} << false << false << u"photo.gif"_s << u"photo.gif"_s;
        QTest::newRow("small.TIF") << QStringList{u"small.TIF"_s} << false << false << u"small.TIF"_s << u"small.TIF"_s;
        QTest::newRow("loop.mng") << QStringList{u"loop.mng"_s} << false << false << QString() << u"loop.mng"_s;
        QTest::newRow("a.txt b.png") << QStringList{u"a.txt"_s, u"b.png"_s} << false << false << QString() << u"a.txt"_s;
        QTest::newRow("png in the middle") << QStringList{u"x.png.txt"_s} << false << false << QString() << u"x.png.txt"_s;
    }

    void command_line_rule()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, version);
        QFETCH(bool, help);
        QFETCH(QString, image);
        QFETCH(QString, file);
        QCOMPARE(!args.isEmpty() && is_version_option(args.first()), version);
        QCOMPARE(!args.isEmpty() && is_help_option(args.first()), help);
        if (!version && !help) {
            QCOMPARE(initial_image(args), image);
            QCOMPARE(command_line_file(args), file);
        }
    }

    void version_line_names_the_executable_data()
    {
        QTest::addColumn<QString>("argv0");
        QTest::addColumn<QString>("line");
        QTest::newRow("bare") << u"tessio"_s << u"tessio %1"_s.arg(VERSION_TEXT);
        QTest::newRow("folder") << u"/usr/local/bin/tessio"_s << u"tessio %1"_s.arg(VERSION_TEXT);
        QTest::newRow("relative") << u"./build/app/tessio"_s << u"tessio %1"_s.arg(VERSION_TEXT);
        QTest::newRow("extension") << u"/opt/tessio.exe"_s << u"tessio %1"_s.arg(VERSION_TEXT);
        QTest::newRow("renamed") << u"/opt/grid-maker"_s << u"grid-maker %1"_s.arg(VERSION_TEXT);
    }

    void version_line_names_the_executable()
    {
        QFETCH(QString, argv0);
        QFETCH(QString, line);
        QCOMPARE(version_line(argv0), line);
    }

    // The real program with no display at all: a version line and nothing else.
    void version_process_data()
    {
        QTest::addColumn<QString>("exe_name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("line");
        QTest::newRow("-v") << u"tessio"_s << QStringList{u"-v"_s} << u"tessio %1\n"_s.arg(VERSION_TEXT);
        QTest::newRow("--version") << u"tessio"_s << QStringList{u"--version"_s} << u"tessio %1\n"_s.arg(VERSION_TEXT);
        QTest::newRow("--version x.png") << u"tessio"_s << QStringList{u"--version"_s, u"x.png"_s}
                                         << u"tessio %1\n"_s.arg(VERSION_TEXT);
        QTest::newRow("renamed copy") << u"gridder.bin"_s << QStringList{u"-v"_s}
                                      << u"gridder %1\n"_s.arg(VERSION_TEXT);
    }

    void version_process()
    {
        QFETCH(QString, exe_name);
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        QString out;
        run_alone(exe_name, args, QString(), out);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(out, line);
    }

    // --help with no display at all: a short usage in the interface
    // language, the formats read among it, and no window.
    void help_process_data()
    {
        QTest::addColumn<QString>("exe_name");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("lines");  // the usage's, the formats' line left out
        QTest::addColumn<QString>("reads");      // how the formats' line begins
        const QStringList english = {u"Usage: %1 [PICTURE]"_s,
                                     u"Makes a grid of copies of a picture: opens PICTURE, or starts with an empty window."_s,
                                     QString(), u"  -h, --help     print this help and exit"_s,
                                     u"  -v, --version  print the version and exit"_s};
        const QStringList spanish = {u"Uso: %1 [IMAGEN]"_s,
                                     u"Hace una cuadrícula de copias de una imagen: abre IMAGEN, o empieza con la ventana vacía."_s,
                                     QString(), u"  -h, --help     muestra esta ayuda y termina"_s,
                                     u"  -v, --version  muestra la versión y termina"_s};
        QTest::newRow("--help") << u"tessio"_s << u"--help"_s << u"C.UTF-8"_s << english << u"It reads PNG, JPEG, "_s;
        QTest::newRow("-h, es_AR") << u"tessio"_s << u"-h"_s << u"es_AR.UTF-8"_s << spanish << u"Lee PNG, JPEG, "_s;
        QTest::newRow("renamed copy") << u"gridder"_s << u"--help"_s << u"fr_FR.UTF-8"_s << english
                                      << u"It reads PNG, JPEG, "_s;
    }

    void help_process()
    {
        QFETCH(QString, exe_name);
        QFETCH(QString, option);
        QFETCH(QString, locale);
        QFETCH(QStringList, lines);
        QFETCH(QString, reads);
        QString out;
        run_alone(exe_name, {option}, locale, out);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(out.endsWith(u'\n'), qPrintable(out));
        QStringList got = out.chopped(1).split(u'\n');
        QCOMPARE(got.size(), 6);
        const QString formats = got.takeAt(2);
        QVERIFY2(formats.startsWith(reads) && formats.contains(u", GIF, "_s) && formats.contains(u", TIFF, "_s)
                     && formats.endsWith(u'.'),
                 qPrintable(formats));
        lines[0] = lines[0].arg(exe_name);
        QCOMPARE(got, lines);
    }

    void lacks_display_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<QStringList>("env");  // NAME=value
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("lacks");
        QTest::newRow("nothing set") << u"linux"_s << QStringList{} << QStringList{} << true;
        QTest::newRow("empty DISPLAY") << u"linux"_s << QStringList{u"DISPLAY="_s} << QStringList{} << true;
        QTest::newRow("an image argument") << u"linux"_s << QStringList{} << QStringList{u"a.png"_s} << true;
        QTest::newRow("FreeBSD") << u"freebsd"_s << QStringList{} << QStringList{} << true;
        QTest::newRow("X") << u"linux"_s << QStringList{u"DISPLAY=:0"_s} << QStringList{} << false;
        QTest::newRow("Wayland") << u"linux"_s << QStringList{u"WAYLAND_DISPLAY=wayland-0"_s} << QStringList{} << false;
        QTest::newRow("offscreen") << u"linux"_s << QStringList{u"QT_QPA_PLATFORM=offscreen"_s} << QStringList{}
                                   << false;
        QTest::newRow("xcb named") << u"linux"_s << QStringList{u"QT_QPA_PLATFORM=xcb"_s} << QStringList{} << false;
        QTest::newRow("-platform") << u"linux"_s << QStringList{} << QStringList{u"-platform"_s, u"vnc"_s} << false;
        QTest::newRow("--platform=") << u"linux"_s << QStringList{} << QStringList{u"--platform=offscreen"_s}
                                     << false;
        QTest::newRow("Windows") << u"winnt"_s << QStringList{} << QStringList{} << false;
        QTest::newRow("macOS") << u"darwin"_s << QStringList{} << QStringList{} << false;
    }

    void lacks_display()
    {
        QFETCH(QString, kernel);
        QFETCH(QStringList, env);
        QFETCH(QStringList, args);
        QFETCH(bool, lacks);
        QProcessEnvironment environment;
        for (const QString& pair : env)
            environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        QCOMPARE(tessio::lacks_display(kernel, environment, args), lacks);
    }

    // Started where there is no display: one line in the user's language and
    // status 1, where Qt would abort; no window, so no work files.
    void no_display_process_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("line");
        QTest::newRow("es_AR") << u"es_AR.UTF-8"_s
                               << u"tessio necesita una sesión gráfica: no están definidas ni DISPLAY ni WAYLAND_DISPLAY.\n"_s;
        QTest::newRow("C") << u"C.UTF-8"_s << u"tessio needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"_s;
    }

    void no_display_process()
    {
        QFETCH(QString, locale);
        QFETCH(QString, line);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess program;
        QProcessEnvironment env = bare_environment();
        env.insert(u"LC_ALL"_s, locale);
        env.insert(u"TMPDIR"_s, dir.path());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TESSIO_BINARY), {dir.filePath(u"photo.png"_s)});
        QVERIFY(program.waitForFinished(DEADLINE_MS));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), line);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        QVERIFY(work_files(dir.path(), u"tessio_"_s).isEmpty());
    }

    // A platform named on purpose still opens the window, with no display.
    void named_platform_needs_no_display_data()
    {
        QTest::addColumn<QString>("variable");  // empty: -platform on the command line
        QTest::newRow("QT_QPA_PLATFORM=offscreen") << u"QT_QPA_PLATFORM"_s;
        QTest::newRow("-platform offscreen") << QString();
    }

    void named_platform_needs_no_display()
    {
        QFETCH(QString, variable);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess program;
        const auto end = qScopeGuard([&] { stop(program); });
        QProcessEnvironment env = bare_environment();
        env.insert(u"TMPDIR"_s, dir.path());
        QStringList args;
        if (variable.isEmpty())
            args = {u"-platform"_s, u"offscreen"_s};
        else
            env.insert(variable, u"offscreen"_s);
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TESSIO_BINARY), args);
        QVERIFY(program.waitForStarted(DEADLINE_MS));
        // The window made its work files: it was built.
        QTRY_VERIFY_WITH_TIMEOUT(!work_files(dir.path(), u"tessio_preview_"_s).isEmpty(), DEADLINE_MS);
        QCOMPARE(program.state(), QProcess::Running);
    }

    // The real program's window title under real locales.
    void window_title_follows_locale_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("title");
        QTest::newRow("LC_ALL es_AR") << u"LC_ALL"_s << u"es_AR.UTF-8"_s << u"Imagen a cuadrícula"_s;
        QTest::newRow("LANG es_AR") << u"LANG"_s << u"es_AR.UTF-8"_s << u"Imagen a cuadrícula"_s;
        QTest::newRow("fr_FR") << u"LANG"_s << u"fr_FR.UTF-8"_s << u"Image to grid"_s;
        QTest::newRow("pt_BR") << u"LC_ALL"_s << u"pt_BR.UTF-8"_s << u"Image to grid"_s;
        QTest::newRow("unknown locale") << u"LANG"_s << u"xx_YY.UTF-8"_s << u"Image to grid"_s;
        QTest::newRow("C") << u"LC_ALL"_s << u"C"_s << u"Image to grid"_s;
    }

    void window_title_follows_locale()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, title);
        NEED_X_SERVER();
        QTemporaryDir dir;
        QProcessEnvironment locale;
        locale.insert(variable, value);
        QProcess program;
        const auto end = qScopeGuard([&] { stop(program); });
        const QString id = start_window(program, {}, locale, dir.path(), dir.path());
        QVERIFY2(!id.isEmpty(), program.readAllStandardError().constData());
        QCOMPARE(window_name(id), title);
    }

    // The program silences Qt's JPEG messages by replacing the logging rules
    // it was given; rules turning every debug category on would show.
    void logging_rules_replaced()
    {
        NEED_X_SERVER();
        QTemporaryDir dir;
        QProcessEnvironment env;
        env.insert(u"QT_LOGGING_RULES"_s, u"*.debug=true"_s);
        QProcess program;
        // Straight to a file: whatever start-up logged is there once the window shows.
        const QString log = dir.filePath(u"stderr.log"_s);
        program.setStandardErrorFile(log);
        const auto end = qScopeGuard([&] { stop(program); });
        const QString id = start_window(program, {}, env, dir.path(), dir.path());
        QVERIFY(!id.isEmpty());
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray errors = file.readAll();
        QVERIFY2(!errors.contains("qt."), errors.left(500).constData());
    }

    // The real program started with a command line: whether its window came up
    // with an image shows in the reduced copy it writes of a loaded input,
    // and in its title.
    void command_line_process_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QSize>("loaded");  // invalid: nothing loaded
        QTest::addColumn<QString>("title");
        const QString plain = u"Image to grid"_s;
        QTest::newRow("no arguments") << QStringList{} << QSize() << plain;
        QTest::newRow("-V") << QStringList{u"-V"_s} << QSize() << plain;
        QTest::newRow("-version") << QStringList{u"-version"_s} << QSize() << plain;
        QTest::newRow("PHOTO.JPG") << QStringList{u"PHOTO.JPG"_s} << QSize(40, 30) << u"PHOTO.JPG — Image to grid"_s;
        QTest::newRow("small.tif") << QStringList{u"small.tif"_s} << QSize(23, 17) << u"small.tif — Image to grid"_s;
        QTest::newRow("scan.bmp") << QStringList{u"scan.bmp"_s} << QSize(23, 17) << u"scan.bmp — Image to grid"_s;
        QTest::newRow("anim.gif") << QStringList{u"anim.gif"_s} << QSize(32, 32) << u"anim.gif — Image to grid"_s;
        // Qt's own options are taken out first.
        QTest::newRow("-platform xcb small.tif") << QStringList{u"-platform"_s, u"xcb"_s, u"small.tif"_s}
                                                 << QSize(23, 17) << u"small.tif — Image to grid"_s;
        QTest::newRow("photo.mng") << QStringList{u"photo.mng"_s} << QSize() << plain;
        QTest::newRow("a.txt b.png") << QStringList{u"a.txt"_s, u"b.png"_s} << QSize() << plain;
    }

    void command_line_process()
    {
        QFETCH(QStringList, args);
        QFETCH(QSize, loaded);
        QFETCH(QString, title);
        NEED_X_SERVER();
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"tmp"_s));
        const QString tmp = dir.filePath(u"tmp"_s);
        // Every file holds a decodable picture, so that only the name rule
        // decides whether one is loaded.
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(dir.filePath(u"PHOTO.JPG"_s), "JPEG"));
        for (const QString& name : {u"photo.mng"_s, u"a.txt"_s, u"b.png"_s})
            QVERIFY(picture.save(dir.filePath(name), "PNG"));
        for (const QString& name : {u"small.tif"_s, u"scan.bmp"_s, u"anim.gif"_s})
            QVERIFY(!write_plugin_picture(dir.filePath(name)).isNull());

        QProcess program;
        const auto end = qScopeGuard([&] { stop(program); });
        QProcessEnvironment locale;
        locale.insert(u"LANG"_s, u"C.UTF-8"_s);
        const QString id = start_window(program, args, locale, dir.path(), tmp);
        QVERIFY2(!id.isEmpty(), program.readAllStandardError().constData());
        QTRY_COMPARE_WITH_TIMEOUT(window_name(id), title, DEADLINE_MS);
        QCOMPARE(program.readAllStandardOutput(), QByteArray());

        // The work files are made with the window; a loaded input's reduced
        // copy is written into its file later, from a pool thread.
        const QFileInfoList src = work_files(tmp, u"tessio_src_"_s);
        QCOMPARE(src.size(), 1);
        QCOMPARE(work_files(tmp, u"tessio_preview_"_s).size(), 1);
        QCOMPARE(work_files(tmp, u"tessio_clip_"_s).size(), 1);
        QCOMPARE(work_files(tmp, u"tessio_copy_"_s).size(), 1);
        if (loaded.isValid())
            QTRY_COMPARE_WITH_TIMEOUT(QImage(src[0].filePath()).size(), loaded, DEADLINE_MS);
        else
            QCOMPARE(src[0].size(), 0);
    }

    // Ctrl+Q on the real window ends the program as closing it does: status
    // 0, and its work files gone.
    void ctrl_q_ends_the_program()
    {
        NEED_X_SERVER();
        QTemporaryDir dir;
        QProcess program;
        const auto end = qScopeGuard([&] { stop(program); });
        const QString id = start_window(program, {}, QProcessEnvironment(), dir.path(), dir.path());
        QVERIFY(!id.isEmpty());
        QCOMPARE(work_files(dir.path(), u"tessio_"_s).size(), 4);

        QProcess keys;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, _x.display());
        keys.setProcessEnvironment(env);
        keys.start(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, id, u"key"_s, u"ctrl+q"_s});
        QVERIFY(keys.waitForFinished(DEADLINE_MS));
        QCOMPARE(keys.exitCode(), 0);
        QVERIFY2(program.waitForFinished(DEADLINE_MS), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(work_files(dir.path(), u"tessio_"_s).isEmpty());
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
