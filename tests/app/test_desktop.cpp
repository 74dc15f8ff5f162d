// Handing a saved grid to the desktop: which file manager, with which
// arguments, started how; and the default handlers for folders and images.
#include "app.h"
#include "app_probe.h"
#include "desktop.h"
#include "tessio.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>
#include <unistd.h>

using namespace tessio;

namespace {

// Stands in for the desktop's default URL handler.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, given as a string in init(). It must stay a slot
    // called "open" that takes a QUrl.
    void open(const QUrl& url) { urls.append(url); }
};

// The order to expect when the desktop has no file manager of its own in the table. A desktop that
// has one moves it to the front and leaves the rest in this order.
const QStringList ALL_FILE_MANAGERS = {"nautilus", "dolphin", "nemo", "thunar", "pcmanfm-qt", "pcmanfm"};

// What each file manager is given to show `path`.
QStringList expected_arguments(const QString& program, const QString& path)
{
    // These two need an option to highlight a file inside its folder.
    if (program == "nautilus" || program == "dolphin")
        return {"--select", path};
    // These two take the bare path of the file.
    if (program == "nemo" || program == "thunar")
        return {path};
    // Both pcmanfm programs get the folder instead: /home/u/Pictures for
    // /home/u/Pictures/cat_3x2.png.
    return {QFileInfo(path).absolutePath()};
}

// A file that can't be opened gives an empty list, the same as an empty file.
QStringList read_lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // The closing newline leaves one empty piece at the end: "a\nb\n" splits into "a", "b" and "".
    // Only that one is dropped, so real blank lines still count.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reveal_candidates_order_data();
    void reveal_candidates_order();
    void reveal_candidates_other_systems();

    void open_folder_data();
    void open_folder();
    void open_folder_reports_a_program_that_fails_to_start_data();
    void open_folder_reports_a_program_that_fails_to_start();
    void nothing_before_a_save();
    void view_image_opens_the_saved_file();

private:
    // A stand-in for `program` on PATH that records its arguments, its
    // session and where its standard streams go.
    void install_stand_in(const QString& program, bool runnable = true);
    // Returns the path that the window reports as its output, or an empty string if the tile could
    // not be written or the job did not end.
    QString save_grid();

    std::unique_ptr<QTemporaryDir> _dir;
    QString _bin;
    QString _log;
    QByteArray _saved_path_env;
    QByteArray _saved_desktop_env;
    // qgetenv() gives an empty value both for an unset variable and for an empty one; this keeps
    // the two apart for cleanup().
    bool _had_desktop_env = false;
    // A member rather than a local of init(), because it stays registered as the handler
    // throughout the test.
    UrlRecorder _recorder;
    std::unique_ptr<App> _app;
    ScriptedDialogs* _dialogs = nullptr;
};

void TestDesktop::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _bin = _dir->filePath("bin");
    QVERIFY(QDir().mkpath(_bin));
    _log = _dir->filePath("launches.log");

    _saved_path_env = qgetenv("PATH");
    _had_desktop_env = qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP");
    _saved_desktop_env = qgetenv("XDG_CURRENT_DESKTOP");
    // Only the stand-ins can be found, never a real file manager.
    qputenv("PATH", _bin.toLocal8Bit());

    // The recorder lives as long as the test object, so URLs from the previous test have to be
    // dropped.
    _recorder.urls.clear();
    // From here on, opening a file URL ends in the recorder and no real program starts. cleanup()
    // takes the handler away again.
    QDesktopServices::setUrlHandler("file", &_recorder, "open");

    _app = std::make_unique<App>();
    auto dialogs = std::make_unique<ScriptedDialogs>();
    _dialogs = dialogs.get();
    _app->set_dialogs(std::move(dialogs));
    _app->show();
}

void TestDesktop::cleanup()
{
    _app->close();
    _app.reset();
    QDesktopServices::unsetUrlHandler("file");
    qputenv("PATH", _saved_path_env);
    // A variable that was unset before must be unset again, not left empty.
    if (_had_desktop_env)
        qputenv("XDG_CURRENT_DESKTOP", _saved_desktop_env);
    else
        qunsetenv("XDG_CURRENT_DESKTOP");
    _dir.reset();
}

void TestDesktop::install_stand_in(const QString& program, bool runnable)
{
    // The script logs its name, then writes its arguments, the targets of its three standard
    // streams and its session id, which is field 6 of /proc/PID/stat. "set --" overwrites the
    // arguments, so they are saved first. The .done file comes last: once it exists, the others
    // are complete. The variant that isn't runnable has an interpreter that doesn't exist, so it
    // is found on PATH but can't be started.
    const QString out = _bin + "/" + program;
    // Absolute tool paths: PATH holds nothing but the stand-ins.
    const QString script = runnable ? QStringLiteral(R"(#!/bin/sh
echo '%1' >> '%2'
for a in "$@"; do printf '%s\n' "$a"; done > '%3.args'
f0=$(/usr/bin/readlink /proc/$$/fd/0)
f1=$(/usr/bin/readlink /proc/$$/fd/1)
f2=$(/usr/bin/readlink /proc/$$/fd/2)
printf '%s\n%s\n%s\n' "$f0" "$f1" "$f2" > '%3.fds'
read -r stat < /proc/$$/stat
set -- $stat
printf '%s\n' "$6" > '%3.sid'
: > '%3.done'
)")
                                               .arg(program, _log, _dir->filePath(program))
                                     : QStringLiteral("#!/nonexistent/interpreter\n");
    QFile file(out);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    file.close();
    // Without the execute bit the search along PATH would pass the file over, and even the broken
    // variant has to be found.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Saves a small grid under a name full of shell syntax, so that any shell
// on the way would show.
QString TestDesktop::save_grid()
{
    QImage tile(8, 6, QImage::Format_RGB32);
    tile.fill(QColor(20, 120, 220));
    const QString input = _dir->filePath("tile.png");
    if (!tile.save(input))
        return {};
    _app->_load_image(input);
    // If a shell read this name it would create "pwned" or "pwned2". The spaces, quotes and "-n"
    // would also show if the name were split into several arguments.
    _dialogs->save_answer = _dir->filePath("grid $(touch pwned); `touch pwned2` 'x' & -n.png");
    AppProbe(*_app).widget<QPushButton>("_btn_gen")->click();
    if (!AppProbe(*_app).job_ends())
        return {};
    return AppProbe(*_app).output_path();
}

void TestDesktop::reveal_candidates_order_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QStringList>("order");

    const QStringList plain = ALL_FILE_MANAGERS;
    QTest::newRow("unset") << "" << plain;
    // Dolphin moves to the front and the other five keep their usual order.
    QTest::newRow("KDE") << "KDE" << QStringList{"dolphin", "nautilus", "nemo", "thunar", "pcmanfm-qt", "pcmanfm"};
    QTest::newRow("plasma") << "Plasma" << QStringList{"dolphin", "nautilus", "nemo", "thunar", "pcmanfm-qt", "pcmanfm"};
    // The value is a list separated by colons, and one matching word is enough. Nautilus leads the
    // usual order already, so nothing moves.
    QTest::newRow("ubuntu:GNOME") << "ubuntu:GNOME" << plain;
    QTest::newRow("Unity") << "Unity" << plain;
    QTest::newRow("X-Cinnamon") << "X-Cinnamon" << QStringList{"nemo", "nautilus", "dolphin", "thunar", "pcmanfm-qt", "pcmanfm"};
    QTest::newRow("XFCE") << "XFCE" << QStringList{"thunar", "nautilus", "dolphin", "nemo", "pcmanfm-qt", "pcmanfm"};
    QTest::newRow("LXQt") << "LXQt" << QStringList{"pcmanfm-qt", "nautilus", "dolphin", "nemo", "thunar", "pcmanfm"};
    QTest::newRow("LXDE") << "LXDE" << QStringList{"pcmanfm", "nautilus", "dolphin", "nemo", "thunar", "pcmanfm-qt"};
    QTest::newRow("unknown") << "sway" << plain;
    // The first rule in the table decides, not the first word in the value.
    QTest::newRow("XFCE:KDE") << "XFCE:KDE" << QStringList{"dolphin", "nautilus", "nemo", "thunar", "pcmanfm-qt", "pcmanfm"};
    // Only "X-Cinnamon" puts nemo first; the bare word counts as an unknown desktop.
    QTest::newRow("cinnamon alone") << "Cinnamon" << plain;
}

void TestDesktop::reveal_candidates_order()
{
    QFETCH(QString, desktop);
    QFETCH(QStringList, order);
    const QString path = "/home/u/Pictures/cat_3x2.png";

    // This only builds the list of commands and starts nothing, so the path doesn't have to exist.
    const QList<Launch> launches = reveal_candidates("Linux", desktop, path);
    QStringList programs;
    for (const Launch& launch : launches) {
        programs << launch.program;
        QCOMPARE(launch.arguments, expected_arguments(launch.program, path));
    }
    QCOMPARE(programs, order);
    // Spelled out once in full, so the folder rule doesn't rest on expected_arguments() alone.
    QCOMPARE(launches.at(programs.indexOf("pcmanfm")).arguments, QStringList{"/home/u/Pictures"});
}

void TestDesktop::reveal_candidates_other_systems()
{
    // The desktop value plays no part here: "KDE" still gives explorer, as the single candidate.
    QCOMPARE(reveal_candidates("Windows", "KDE", "C:\\Users\\u\\grid.png"),
             (QList<Launch>{{"explorer", {"/select,", "C:\\Users\\u\\grid.png"}}}));
    QCOMPARE(reveal_candidates("Darwin", "GNOME", "/Users/u/grid.png"),
             (QList<Launch>{{"open", {"-R", "/Users/u/grid.png"}}}));
    // Any other system is treated as a freedesktop one.
    QCOMPARE(reveal_candidates("FreeBSD", "XFCE", "/home/u/g.png").first(),
             (Launch{"thunar", {"/home/u/g.png"}}));
}

void TestDesktop::open_folder_data()
{
    QTest::addColumn<QString>("desktop");  // null: unset
    QTest::addColumn<QStringList>("installed");
    // The expected program is the first candidate for that desktop that is installed; the order in
    // the installed column doesn't matter.
    QTest::addColumn<QString>("started");  // empty: the default handler

    QTest::newRow("KDE, dolphin and nautilus") << "KDE" << QStringList{"nautilus", "dolphin"} << "dolphin";
    QTest::newRow("ubuntu:GNOME, all") << "ubuntu:GNOME" << ALL_FILE_MANAGERS << "nautilus";
    QTest::newRow("X-Cinnamon") << "X-Cinnamon" << QStringList{"nautilus", "nemo"} << "nemo";
    QTest::newRow("XFCE") << "XFCE" << QStringList{"dolphin", "thunar"} << "thunar";
    QTest::newRow("LXQt, only pcmanfm-qt") << "LXQt" << QStringList{"pcmanfm-qt"} << "pcmanfm-qt";
    QTest::newRow("LXDE") << "LXDE" << QStringList{"pcmanfm-qt", "pcmanfm"} << "pcmanfm";
    QTest::newRow("unset, only thunar") << QString() << QStringList{"thunar"} << "thunar";
    // Unknown desktops use the plain order: nautilus is missing, so dolphin comes next, although
    // it is listed last here.
    QTest::newRow("unknown desktop") << "sway" << QStringList{"pcmanfm", "nemo", "dolphin"} << "dolphin";
    // Dolphin and the four after it are missing, so the search runs down to the last candidate.
    QTest::newRow("own one missing") << "KDE" << QStringList{"pcmanfm"} << "pcmanfm";
    QTest::newRow("none installed") << "ubuntu:GNOME" << QStringList{} << "";
}

void TestDesktop::open_folder()
{
    QFETCH(QString, desktop);
    QFETCH(QStringList, installed);
    QFETCH(QString, started);

    // A null string stands for an unset variable, which is not the same as one set to nothing.
    if (desktop.isNull())
        qunsetenv("XDG_CURRENT_DESKTOP");
    else
        qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());
    for (const QString& program : installed)
        install_stand_in(program);
    const QString saved = save_grid();
    QVERIFY(QFileInfo::exists(saved));

    AppProbe probe(*_app);
    probe.widget<QPushButton>("_btn_open_folder")->click();
    // A launch that works leaves the message of the save in place.
    QCOMPARE(probe.widget<QLabel>("_lbl_status")->text(), tk_msg("ok_msg"));

    if (started.isEmpty()) {
        QCOMPARE(_recorder.urls, QList<QUrl>{QUrl::fromLocalFile(_dir->path())});
        QVERIFY(!QFile::exists(_log));
        return;
    }
    const QString out = _dir->filePath(started);
    // The program runs on its own and the click doesn't wait for it. Its other files can be read
    // only once this marker is there.
    QTRY_VERIFY(QFile::exists(out + ".done"));
    // Exactly one launch: the candidates further down the list must not be started as well.
    QCOMPARE(read_lines(_log), QStringList{started});
    QCOMPARE(read_lines(out + ".args"), expected_arguments(started, saved));
    QVERIFY(_recorder.urls.isEmpty());

    // Detached for good: a session of its own, nothing shared with us.
    const QStringList sid = read_lines(out + ".sid");
    QCOMPARE(sid.size(), 1);
    // toLongLong() gives 0 for text that isn't a number, so this also rejects a garbled record.
    QVERIFY(sid.first().toLongLong() > 0);
    QVERIFY(sid.first().toLongLong() != ::getsid(0));
    QCOMPARE(read_lines(out + ".fds"), (QStringList{"/dev/null", "/dev/null", "/dev/null"}));

    // No shell ever read the file name.
    QVERIFY(!QFile::exists(_dir->filePath("pwned")));
    QVERIFY(!QFile::exists(_dir->filePath("pwned2")));
    // A relative path: a shell started from here would have worked in the current directory, not
    // in the test's folder.
    QVERIFY(!QFile::exists("pwned"));
}

void TestDesktop::open_folder_reports_a_program_that_fails_to_start_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("message");
    // Its interpreter is missing: the system's reason, in the window's words.
    QTest::newRow("Spanish") << QStringLiteral("es")
                             << QStringLiteral("no se puede iniciar 'nautilus': No existe el archivo o la carpeta");
    QTest::newRow("French") << QStringLiteral("fr")
                            << QStringLiteral("cannot start 'nautilus': No such file or directory");
}

void TestDesktop::open_folder_reports_a_program_that_fails_to_start()
{
    QFETCH(QString, lang);
    QFETCH(QString, message);
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    install_stand_in("nautilus", false);
    // A working program is also on PATH. The expected message still names nautilus, so a failed
    // start is reported and not covered up by the next candidate.
    install_stand_in("dolphin");
    QVERIFY(!save_grid().isEmpty());

    AppProbe probe(*_app);
    // Switched after the save, so only the message of the failed launch is made in this language.
    set_lang(lang);
    const auto restore = qScopeGuard([] { set_lang(QStringLiteral("en")); });
    probe.widget<QPushButton>("_btn_open_folder")->click();
    const QLabel* status = probe.widget<QLabel>("_lbl_status");
    QCOMPARE(status->text(), message);
    QVERIFY(status->styleSheet().contains(App::ERROR_COLOR));
    QVERIFY(probe.widget<QPushButton>("_btn_open_folder")->isHidden());
    // The default handler isn't a way out either: it serves only when no file manager is found.
    QVERIFY(_recorder.urls.isEmpty());
}

void TestDesktop::nothing_before_a_save()
{
    for (const QString& program : ALL_FILE_MANAGERS)
        install_stand_in(program);
    AppProbe probe(*_app);
    QVERIFY(probe.output_path().isEmpty());

    // click() works on a hidden button too, so both handlers really run here without a saved file.
    probe.widget<QPushButton>("_btn_open_folder")->click();
    probe.widget<QPushButton>("_btn_view_image")->click();
    QVERIFY(_recorder.urls.isEmpty());
    QVERIFY(probe.widget<QLabel>("_lbl_status")->text().isEmpty());

    // A launch after a save is the yardstick: anything started by the clicks
    // above would have logged itself before it.
    QVERIFY(!save_grid().isEmpty());
    probe.widget<QPushButton>("_btn_open_folder")->click();
    QTRY_VERIFY(QFile::exists(_dir->filePath("nautilus.done")));
    // One line in the log: the launch just made and nothing from the earlier clicks.
    QCOMPARE(read_lines(_log), QStringList{"nautilus"});
    QVERIFY(_recorder.urls.isEmpty());
}

void TestDesktop::view_image_opens_the_saved_file()
{
    for (const QString& program : ALL_FILE_MANAGERS)
        install_stand_in(program);
    const QString saved = save_grid();
    QVERIFY(QFileInfo::exists(saved));

    AppProbe(*_app).widget<QPushButton>("_btn_view_image")->click();
    // The image goes to the default handler as a file URL, even with every file manager installed.
    // The odd characters of the name must survive the trip into the URL.
    QCOMPARE(_recorder.urls, QList<QUrl>{QUrl::fromLocalFile(saved)});
    QCOMPARE(AppProbe(*_app).widget<QLabel>("_lbl_status")->text(), tk_msg("ok_msg"));
}

// The class and its recorder both use Q_OBJECT in this source file, so the generated .moc file has
// to be included below.
QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
