// tesslib's failures in the window's language: each kind worded by the
// catalogue from its values, where what() is the library's English.
#pragma once

#include <tesslib/tesslib.h>

#include <QHash>
#include <QString>

namespace tessio {

// The failure as the window tells it: its kind's sentence in the interface
// language, numbers as that language writes them (QLocale), the system's
// reason in the same language; what() for a kind the catalogue does not word.
QString error_text(const tesslib::ErrorDetails& details, const QString& what);
QString error_text(const tesslib::Error& error);

// The system's reason for the error number `err` in the interface language:
// the catalogue's words for the common ones (a full disk, no permission, a
// read-only file system, ...), else the C library's in a locale of that
// language (strerror_l), else its English; `fallback` when `err` is 0.
QString system_reason_text(int err, const QString& fallback);

// The catalogue's error texts for `lang` ("es", "en"), message key -> text,
// merged into messages().
QHash<QString, QString> error_messages(const QString& lang);

}  // namespace tessio
