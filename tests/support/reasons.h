// The system's reason for an errno value, worded as the library passes it on,
// in this process's locale: a test expects it rather than English, so that it
// holds under es_AR as under C and still proves the reason is the system's.
// The library words a failure two ways, and they differ in a few cases:
// Qt's files keep English for ENOENT, EACCES, EMFILE and ENOSPC, whatever
// the locale, where the C library translates everything.
#pragma once

#include <QString>

#include <cerrno>  // the values callers name

namespace tessio::test {

// What the C library says (strerror), as the sources' fopen and fread
// failures give it: "No existe el fichero o el directorio" under es_AR.
QString system_reason(int errno_value);

// What Qt's files say (QFile::errorString(), QSaveFile's), as the writers'
// failures give it: "No such file or directory" under es_AR too.
QString file_reason(int errno_value);

// What the C library says in English, whatever this process's locale
// (strerror_l in the C locale): the window's words for a system error when it
// speaks English, as under fr_FR, whose words it does not have.
QString english_reason(int errno_value);

}  // namespace tessio::test
