// tesslib's failures in the window's language: each kind worded by the
// catalogue from its values, where what() is the library's English.
#pragma once

#include <tesslib/tesslib.h>

#include <QHash>
#include <QImageReader>
#include <QImageWriter>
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

// The system's reason for a failed call of Qt's on a file or a process,
// worded by system_reason_text: the call's error number `err` (errno just
// after it), else the one whose words (qt_error_string) Qt's `reason` is or
// ends with, else EISDIR for a folder at `path` (QSaveFile refuses one
// without a system call); Qt's own words where none is found.
QString qt_reason_text(const QString& reason, int err, const QString& path = {});

// Why Qt's PNG reader or writer failed on data in memory, by its error code
// rather than its English errorString().
QString png_reader_reason(QImageReader::ImageReaderError error);
QString png_writer_reason(QImageWriter::ImageWriterError error);

// The catalogue's error texts for `lang` ("es", "en"), message key -> text,
// merged into messages().
QHash<QString, QString> error_messages(const QString& lang);

}  // namespace tessio
