// Whole files for the tests. A file that cannot be read or written fails the
// running test with its path and the system's reason, at the line of the
// call, and the call returns an empty array or false; so the helpers work in
// any function, even one that returns a value, where QVERIFY cannot.
#pragma once

#include <QByteArray>
#include <QString>

#include <source_location>

namespace tessio::test {

// The bytes of the file at `path`.
QByteArray read_all(const QString& path, std::source_location at = std::source_location::current());

// Replaces the file at `path` by `bytes`; true when all of them were written.
// A caller may stop at a failure with QVERIFY(write_all(...)).
bool write_all(const QString& path, const QByteArray& bytes,
               std::source_location at = std::source_location::current());

}  // namespace tessio::test
