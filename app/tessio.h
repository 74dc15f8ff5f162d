// Program-wide pieces: version, accepted inputs, language and messages, paths.
#pragma once

#include <QHash>
#include <QLocale>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tessio {

inline const QString VERSION = QStringLiteral(TESSIO_VERSION);

// The extensions of every format tesslib reads (tesslib::input_formats()),
// lower-case with their dot: the open dialog, a drop, a pasted file and the
// command line go by them, so that the window opens what tessgrid reads.
QStringList valid_extensions();
// True when `path`, lower-cased, ends with one of valid_extensions().
bool has_valid_extension(const QString& path);
// The names of the formats tesslib reads, as a list in a sentence: "PNG,
// JPEG, ...".
QString readable_format_names();

// The interface language, detected once at start ("es", "en", ...).
QString _detect_lang();
#ifdef Q_OS_WIN
QString _get_windows_lang();
#endif
// The language part of a locale name: "es_AR.UTF-8" gives "es"; the C and
// POSIX locales and an empty name give "en".
QString lang_from_locale_name(const QString& name);
// The language part of a Windows locale name: "es-AR" gives "es", "" gives "en".
QString lang_from_windows_name(const QString& name);

// Sets the active language; the program calls it once, before the window.
void set_lang(const QString& lang);

// The language the window speaks: the active language when the catalogue
// has it, else "en".
QString interface_lang();

// Numbers as the window's language writes them, its decimal sign and digit
// grouping ("14.000" and "3,5" in Spanish), whatever the system's locale.
QLocale interface_locale();

// A count as the interface language writes it: "4,294,967,296",
// "4.294.967.296"; Spanish leaves four digits ungrouped ("9999").
QString whole_number(qlonglong value);

// `value` to at most `decimals` decimals, none trailing, its integer part
// grouped as whole_number() groups a count: "63.5", "1,234,567.5",
// "1.234.567,5" in Spanish.
QString decimal_number(double value, int decimals);

// Puts Qt's own translations for interface_lang() (qtbase_<lang>.qm in
// `folder`, Qt's translations folder unless told) in place of any installed
// here before, so that the dialogs Qt draws speak the window's language,
// whatever the system's. Needs the application object. English needs none; a
// missing file leaves Qt's texts in English. Returns whether a translation
// is installed.
bool install_qt_translations(const QString& folder = {});

// The text of `key` in the active language: English for an unknown language,
// the key itself for an unknown key.
QString tk_msg(const QString& key);

// The catalogue: language code -> (message key -> text), "es" and "en".
const QHash<QString, QHash<QString, QString>>& messages();

// The first of ~/Imágenes, ~/Images, ~/Pictures that is a directory, else home.
QString _get_pictures_dir();
// Where tessio.svg and the other shipped data lie.
QString _get_base_path();
// The same decision for a program whose executable lies in `app_dir`: its
// installed data folder when that exists, else the source tree's root.
QString _resolve_base_path(const QString& app_dir);

// True for exactly "-v" and "--version".
bool is_version_option(const QString& arg);
// True for exactly "-h" and "--help".
bool is_help_option(const QString& arg);
// "<executable name without folder and extension> <VERSION>".
QString program_name(const QString& argv0);
QString version_line(const QString& argv0);
// What --help prints, in the interface language, ending in a newline.
QString usage_text(const QString& argv0);
// The initial image named by the arguments (program name excluded): the
// first one when it has a valid extension, else "".
QString initial_image(const QStringList& args);
// The file the arguments name, readable or not: the first argument unless
// it is an option ("-..."), else "".
QString command_line_file(const QStringList& args);

// Whether the window would have no display to open on: on a system whose Qt
// finds its display through DISPLAY or WAYLAND_DISPLAY (every kernel but
// "winnt" and "darwin", as QSysInfo::kernelType() names them), neither is set
// and no platform is named (QT_QPA_PLATFORM, or -platform among `args`).
bool lacks_display(const QString& kernel, const QProcessEnvironment& env, const QStringList& args);

// The whole program: version option, language, window, event loop.
int run(int argc, char* argv[]);

}  // namespace tessio
